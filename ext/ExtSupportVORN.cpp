// Vorn software environments: the VSE list, the validity test, the porting
// version, and the readers of the VSE's configuration files.  The parsing is
// done by pure functions over lines; the operations at the end of this file
// only read files and directories and hand the lines to them.
#include "ext/ExtSupportVORN.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <strings.h>

#include "containers/TStrings.h"
#include "containers/TText.h"
#include "ext/ExtErrors.h"
#include "ext/ExtFiles.h"
#include "ext/ExtLibVORN.h"
#include "ext/ExtReadOnce.h"
#include "ext/ExtStrings.h"
#include "ext/ExtUtils.h"

namespace {

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string Trimmed(std::string_view text) {
  std::string s(text);
  Trim(s);
  return s;
}

/// A comment line: its first non-blank character is "#".
bool IsCommentLine(std::string_view line) {
  auto first = std::find_if_not(line.begin(), line.end(), IsSpace);
  return first != line.end() && *first == '#';
}

/// The whitespace-separated words of a line.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsSpace(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !IsSpace(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

/// A configured value: trimmed, one trailing slash removed.
std::string ConfiguredValue(std::string_view text) {
  std::string value = Trimmed(text);
  if (!value.empty() && value.back() == '/') value.pop_back();
  return value;
}

/// Adds value unless the list already holds it (exact comparison).
void AddOnce(TText* list, const std::string& value) {
  if (TText__IndexOf(list, value.c_str()) < 0) TText__Add(list, value.c_str());
}

/// A fresh text buffer, or none when memory runs out.
TTextPtr NewText() {
  TTextPtr text;
  if (!TText__Create(&text)) text.reset();
  return text;
}

/// The lines of a product file (bounded, regular files only), or none when
/// it cannot be read.
TTextPtr LoadLines(const std::string& path) {
  TTextPtr text = NewText();
  ExtError error;
  if (!text || !ReadProductLines(path.c_str(), text.get(), &error)) return nullptr;
  return text;
}

/// An error record kept small: what a cached failure gives back.
struct KeptError {
  int code = 0;
  std::string context;
  std::string message;

  void Keep(const ExtError* error) {
    code = error != nullptr ? error->code : 0;
    context = code != 0 ? error->context : "";
    message = code != 0 ? error->message : "";
  }
  void GiveBack(ExtError* error) const {
    ClearExtError(error);
    if (code == 0) return;
    SetExtError(code, context.c_str(), error);
    SetExtErrorMessage(message.c_str(), error);
  }
};

/// A porting version as its derivation left it.
struct KnownPortingVersion {
  int result = 0;
  std::string version;
  KeptError error;
};

/// What the machine's VSEs were found to be in one reading of the machine.
struct VSEMemory {
  std::map<std::string, std::vector<std::string>> lists;        // vselist path -> valid VSEs
  std::map<std::string, KnownPortingVersion> portingVersions;    // VSE -> its porting version
  std::map<std::string, std::shared_ptr<const TText>> files;     // path -> lines (null: unreadable)
};

/// The VSEs as this module read them; see ReadMachineOnce.
ReadOnceMemory<VSEMemory> gVSEMemory;

/// The lines of a VSE configuration file, read once per reading of the
/// machine.  Null when the file cannot be read.
std::shared_ptr<const TText> ConfigurationLines(const std::string& path) {
  VSEMemory* memory = gVSEMemory.Current();
  if (memory == nullptr) return LoadLines(path);
  auto known = memory->files.find(path);
  if (known == memory->files.end()) known = memory->files.emplace(path, LoadLines(path)).first;
  return known->second;
}

/// The identification bytes at the start of an ELF object: the magic
/// number, then the class, 2 for a 64-bit object.
constexpr std::size_t kElfIdentSize = 5;
constexpr std::string_view kElfMagic = "\x7f" "ELF";
constexpr char kElfClass64 = 2;

bool IsElf64Ident(std::string_view header) {
  return header.size() >= kElfIdentSize && header.substr(0, kElfMagic.size()) == kElfMagic &&
         header[kElfMagic.size()] == kElfClass64;
}

void ClearText(TText* text) {
  if (text != nullptr) TText__Clear(text);
}

/// The directory when it exists, else none.
int ExistingDirectory(const char* directory, std::optional<std::string>* home) {
  if (home == nullptr) return 0;
  home->reset();
  if (!IsDirectory(directory)) return 0;
  *home = directory;
  return 1;
}

}  // namespace

// ---------------------------------------------------------------- parsers

std::optional<std::string> ParseVSEListLine(std::string_view line) {
  if (IsCommentLine(line)) return std::nullopt;
  line = line.substr(0, line.find('#'));
  auto words = Words(line);
  if (words.empty()) return std::nullopt;
  std::string directory = Trimmed(words.front());
  if (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  return directory;
}

int IsPortingVersion(std::string_view text) { return text.size() == kPortingVersionLength && text[1] == '.'; }

std::optional<std::string> PortingVersionOfName(std::string_view prefix, std::string_view name) {
  if (name.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view suffix = name.substr(prefix.size());
  if (!IsPortingVersion(suffix)) return std::nullopt;
  return std::string(suffix);
}

std::optional<TabledefLine> ParseTabledefLine(std::string_view line) {
  if (IsCommentLine(line) || std::count(line.begin(), line.end(), ':') < 3) return std::nullopt;
  const std::size_t first = line.find(':');
  const std::size_t second = line.find(':', first + 1);
  const std::size_t last = line.rfind(':');
  TabledefLine result;
  result.table = std::string(line.substr(0, first));
  result.company = std::string(line.substr(first + 1, second - first - 1));
  result.trailing = Trimmed(line.substr(last + 1));
  std::string_view driver = line.substr(second + 1, last - second - 1);
  const std::size_t open = driver.find('(');
  const std::size_t close = driver.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    result.driver = std::string(driver);
    return result;
  }
  result.driver = std::string(driver.substr(0, open));
  std::string_view list = driver.substr(open + 1, close - open - 1);
  // An empty pair of parentheses holds no parameter.
  if (Trimmed(list).empty()) return result;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = list.find(',', start);
    result.parameters.push_back(Trimmed(list.substr(start, comma == std::string_view::npos ? comma : comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return result;
}

std::vector<TabledefLine> ParseTabledef(const TText* lines) {
  std::vector<TabledefLine> result;
  if (lines == nullptr) return result;
  for (int64_t i = 0; i < lines->count; ++i) {
    if (auto parsed = ParseTabledefLine(lines->str(i))) result.push_back(std::move(*parsed));
  }
  return result;
}

std::vector<VSEDriver> SelectVSEDatabaseDrivers(const std::vector<TabledefLine>& lines, std::string_view company) {
  std::vector<VSEDriver> drivers;
  std::set<std::string> recorded;
  auto record = [&](const TabledefLine& line) {
    std::vector<std::string> parameters = line.parameters;
    std::sort(parameters.begin(), parameters.end());
    std::string joined;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      if (i > 0) joined += kFieldSeparator;
      joined += parameters[i];
    }
    if (recorded.insert(line.driver + kLevelSeparator + joined).second) drivers.push_back({line.driver, joined});
  };
  bool ownDefault = false;
  for (const auto& line : lines) {
    if (line.company != company) continue;
    record(line);
    if (line.table == kTabledefAll) ownDefault = true;
  }
  if (!ownDefault) {
    auto common = std::find_if(lines.begin(), lines.end(), [](const TabledefLine& line) {
      return line.table == kTabledefAll && line.company == kTabledefAll;
    });
    if (common != lines.end()) record(*common);
  }
  return drivers;
}

std::optional<std::pair<std::string, std::string>> ParseDbResourceLine(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return std::pair{std::string(line.substr(0, colon)), std::string(line.substr(colon + 1))};
}

std::optional<std::pair<std::string, std::string>> ParseVseVarsLine(std::string_view line) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos || line.find('=', equals + 1) != std::string_view::npos) return std::nullopt;
  return std::pair{Trimmed(line.substr(0, equals)), Trimmed(line.substr(equals + 1))};
}

std::optional<RemoteUserEntry> ParseRemoteUserLine(std::string_view line) {
  auto words = Words(line);
  if (words.size() == 3) return RemoteUserEntry{std::string(words[0]), std::string(words[1]), std::string()};
  if (words.size() == 6) {
    return RemoteUserEntry{std::string(words[0]), std::string(words[1]), std::string(words[2])};
  }
  return std::nullopt;
}

std::string VSEVariableName(std::string_view variable) {
  const std::size_t equals = variable.find('=');
  if (equals == std::string_view::npos) return std::string(variable);
  return Trimmed(variable.substr(0, equals));
}

void CollectVSEVariableValues(std::string_view name, const TText* tabledef, const TText* dbResource,
                              const TText* vseVars, TText* values) {
  if (values == nullptr) return;
  TText__Clear(values);
  for (const auto& line : ParseTabledef(tabledef)) {
    for (const auto& parameter : line.parameters) {
      const std::size_t equals = parameter.find('=');
      if (equals != std::string::npos && std::string_view(parameter).substr(0, equals) == name) {
        AddOnce(values, ConfiguredValue(std::string_view(parameter).substr(equals + 1)));
      }
    }
  }
  const std::string nameText(name);
  for (int64_t i = 0; dbResource != nullptr && i < dbResource->count; ++i) {
    auto entry = ParseDbResourceLine(dbResource->str(i));
    if (entry && ::strcasecmp(entry->first.c_str(), nameText.c_str()) == 0) {
      AddOnce(values, ConfiguredValue(entry->second));
    }
  }
  for (int64_t i = 0; vseVars != nullptr && i < vseVars->count; ++i) {
    auto entry = ParseVseVarsLine(vseVars->str(i));
    if (entry && entry->first == name) AddOnce(values, ConfiguredValue(entry->second));
  }
}

// ---------------------------------------------------------------- operations

void GetVSEList(TText* list) { GetVSEListFromFile(kVseListPath, list); }

void GetVSEListFromFile(const char* path, TText* list) {
  if (list == nullptr) return;
  TText__Clear(list);
  const std::string file = path == nullptr ? std::string() : std::string(path);
  VSEMemory* memory = gVSEMemory.Current();
  if (memory != nullptr) {
    if (auto known = memory->lists.find(file); known != memory->lists.end()) {
      for (const std::string& vse : known->second) TText__Add(list, vse.c_str());
      return;
    }
  }
  TTextPtr lines = LoadLines(file);
  for (int64_t i = 0; lines && i < lines->count; ++i) {
    auto directory = ParseVSEListLine(lines->str(i));
    if (!directory || TText__IndexOf(list, directory->c_str()) >= 0) continue;
    ExtError error;
    if (CheckVSE(directory->c_str(), &error) && IsDirectory(directory->c_str())) {
      TText__Add(list, directory->c_str());
    }
  }
  if (memory != nullptr) {
    std::vector<std::string>& kept = memory->lists[file];
    for (int64_t i = 0; i < list->count; ++i) kept.emplace_back(list->line(i));
  }
}

int CheckVSE(const char* vse, ExtError* error) {
  ClearExtError(error);
  if (!IsDirectory(vse)) {
    SetExtError(ENOENT, vse, error);
    return 0;
  }
  std::string version;
  if (!GetVSEPortingVersion(vse, &version, error)) return 0;
  const std::string tool = GetVSEBinDir(vse, GetVSEQueryToolName(version.c_str()).c_str());
  if (IsRegularFile(tool.c_str())) return 1;
  SetExtError(ENOENT, tool.c_str(), error);
  return 0;
}

namespace {

/// The porting version from one listing of lib/: the prefixes in order, and
/// for each the names in listing order.
int DerivePortingVersion(const char* vse, std::string* version, ExtError* error) {
  const std::string lib = GetVSELibDir(vse);
  TStrings files;
  if (!ListFiles(lib.c_str(), "*", 1, files, error)) return 0;
  for (const char* prefix : kPortingPrefixes) {
    const std::string pattern = std::string(prefix) + "*";
    for (const auto& file : files.items) {
      const std::string name = BaseName(file.c_str());
      if (!WildcardMatch(kMatchCase, pattern.c_str(), name.c_str())) continue;
      if (auto found = PortingVersionOfName(prefix, name)) {
        *version = *found;
        return 1;
      }
    }
  }
  return 0;
}

}  // namespace

int GetVSEPortingVersion(const char* vse, std::string* version, ExtError* error) {
  ClearExtError(error);
  if (version != nullptr) version->clear();
  KnownPortingVersion derived;
  const std::string key = vse == nullptr ? std::string() : std::string(vse);
  if (VSEMemory* memory = gVSEMemory.Current()) {
    if (auto known = memory->portingVersions.find(key); known != memory->portingVersions.end()) {
      derived = known->second;
    } else {
      ExtError scratch;
      derived.result = DerivePortingVersion(vse, &derived.version, &scratch);
      derived.error.Keep(&scratch);
      memory->portingVersions.emplace(key, derived);
    }
    derived.error.GiveBack(error);
  } else {
    derived.result = DerivePortingVersion(vse, &derived.version, error);
  }
  if (derived.result && version != nullptr) *version = derived.version;
  return derived.result;
}

int IsVSE64Bit(const char* vse) {
  ExtError error;
  std::string version;
  if (!GetVSEPortingVersion(vse, &version, &error)) return 0;
  const std::string shell = GetVSEBinDir(vse, GetVSEShellName(version.c_str()).c_str());
  // The identification bytes of the ELF header say whether the object is
  // 64-bit; they are read directly (following a symbolic link, as installers
  // link the shell to the build in use) instead of asking a tool, so nothing
  // is run and a pipe or device named vshell cannot block the probe.
  std::string header;
  if (!ReadProductFileStart(shell.c_str(), kElfIdentSize, &header, &error)) return 0;
  return IsElf64Ident(header) ? 1 : 0;
}

int GetVornSharedHome(std::optional<std::string>* home) { return ExistingDirectory(kVornSharedHome, home); }

int GetWamHome(std::optional<std::string>* home) { return ExistingDirectory(kWamHome, home); }

void GetVSEVariableValues(const char* vse, const char* version, const char* variable, TText* values) {
  if (values == nullptr) return;
  const std::string name = VSEVariableName(variable == nullptr ? "" : variable);
  const auto tabledef = ConfigurationLines(GetVSETabledefFile(vse, version));
  const auto dbResource = ConfigurationLines(GetVSEDbResourceFile(vse));
  const auto vseVars = ConfigurationLines(GetVSEVarsFile(vse));
  CollectVSEVariableValues(name, tabledef.get(), dbResource.get(), vseVars.get(), values);
}

void GetVSEListVariableValues(const TText* vses, const char* variable, TText* values) {
  if (values == nullptr) return;
  TText__Clear(values);
  TTextPtr one = NewText();
  if (vses == nullptr || !one) return;
  for (int64_t i = 0; i < vses->count; ++i) {
    ExtError error;
    std::string version;
    if (!GetVSEPortingVersion(vses->line(i), &version, &error)) continue;
    GetVSEVariableValues(vses->line(i), version.c_str(), variable, one.get());
    for (int64_t j = 0; j < one->count; ++j) TText__Add(values, one->line(j));
  }
}

void GetAllVSEVariableValues(const char* variable, TText* values) {
  TTextPtr vses = NewText();
  if (!vses) {
    ClearText(values);
    return;
  }
  GetVSEList(vses.get());
  GetVSEListVariableValues(vses.get(), variable, values);
}

int GetVSEDatabaseDrivers(const char* vse, const char* company, TText* drivers, TText* parameters,
                          ExtError* error) {
  ClearExtError(error);
  ClearText(drivers);
  ClearText(parameters);
  std::string version;
  if (!GetVSEPortingVersion(vse, &version, error)) return 0;
  TTextPtr lines = NewText();
  if (!lines) {
    SetExtError(ENOMEM, "GetVSEDatabaseDrivers", error);
    return 0;
  }
  if (!ReadProductLines(GetVSETabledefFile(vse, version.c_str()).c_str(), lines.get(), error)) return 0;
  for (const auto& found : SelectVSEDatabaseDrivers(ParseTabledef(lines.get()), company == nullptr ? "" : company)) {
    if (drivers != nullptr) TText__Add(drivers, found.driver.c_str());
    if (parameters != nullptr) TText__Add(parameters, found.parameters.c_str());
  }
  return 1;
}

int GetVSELibraryPath(const char* vse, std::optional<std::string>* path, ExtError* error) {
  ClearExtError(error);
  if (path != nullptr) path->reset();
  if (vse == nullptr || *vse == '\0') {
    SetExtError(ENOENT, vse, error);
    return 0;
  }
  return 1;
}

int ReadVSERemoteUserFile(const char* vse, const char* user, TText* systems, TText* second, TText* third,
                          ExtError* error) {
  ClearExtError(error);
  ClearText(systems);
  ClearText(second);
  ClearText(third);
  if (vse == nullptr || *vse == '\0' || user == nullptr || *user == '\0') {
    SetExtError(-1, user, error);
    SetExtErrorMessage(kInvalidVornUser, error);
    return 0;
  }
  TTextPtr lines = NewText();
  if (!lines) {
    SetExtError(ENOMEM, "ReadVSERemoteUserFile", error);
    return 0;
  }
  if (!ReadProductLines(GetVSEUserRFile(vse, user).c_str(), lines.get(), error)) return 0;
  for (int64_t i = 0; i < lines->count; ++i) {
    auto entry = ParseRemoteUserLine(lines->str(i));
    if (!entry) continue;
    if (systems != nullptr) TText__Add(systems, entry->system.c_str());
    if (second != nullptr) TText__Add(second, entry->second.c_str());
    if (third != nullptr) TText__Add(third, entry->third.c_str());
  }
  return 1;
}

void GetVSERemoteSystems(const char* vse, TText* systems) {
  if (systems == nullptr) return;
  TText__Clear(systems);
  ExtError error;
  TStrings files;
  if (!ListFiles(GetVSEUserDir(vse).c_str(), "r*", 1, files, &error)) return;
  TTextPtr found = NewText();
  if (!found) return;
  for (const auto& file : files.items) {
    // r<user>; backups ("rjohn.old", "rjohn-") and the bare "r" are no user files.
    const std::string user = BaseName(file.c_str()).substr(1);
    if (user.empty() || user.find('.') != std::string::npos || user.back() == '-') continue;
    if (!ReadVSERemoteUserFile(vse, user.c_str(), found.get(), nullptr, nullptr, &error)) continue;
    for (int64_t i = 0; i < found->count; ++i) {
      if (TText__IndexOfNoCase(systems, found->line(i)) < 0) TText__Add(systems, found->line(i));
    }
  }
}
