// Vorn software environments: the VSE list, the validity test, the porting
// version, the readers of the VSE's configuration files, the query tool runs
// and the record of one VSE.  The parsing is done by pure functions over
// lines; the operations after them only read files, run the tool and hand
// the lines to them.
#include "ext/ExtSupportVORN.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <strings.h>

#include "containers/TStrings.h"
#include "containers/TText.h"
#include "ext/ExtErrors.h"
#include "ext/ExtFiles.h"
#include "ext/ExtGuards.h"
#include "ext/ExtLibVORN.h"
#include "ext/ExtProcess.h"
#include "ext/ExtProgs.h"
#include "ext/ExtReadOnce.h"
#include "ext/ExtStrings.h"
#include "ext/ExtSupportDB2.h"
#include "ext/ExtSupportINFORMIX.h"
#include "ext/ExtSupportMSSQL.h"
#include "ext/ExtSupportMYSQL.h"
#include "ext/ExtSupportORACLE.h"
#include "ext/ExtUtils.h"
#include "util/ShellCommand.h"

namespace {

// The cast to unsigned char keeps std::isspace defined for chars with the high bit set.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Returns a trimmed copy, so views into the caller's text stay untouched.
std::string Trimmed(std::string_view text) {
  std::string s(text);
  Trim(s);
  return s;
}

/// A comment line: its first non-blank character is "#".
bool IsCommentLine(std::string_view line) {
  // "   # note" is a comment line. An empty or all-blank line is not.
  auto first = std::find_if_not(line.begin(), line.end(), IsSpace);
  return first != line.end() && *first == '#';
}

/// The whitespace-separated words of a line.
std::vector<std::string_view> Words(std::string_view line) {
  // The words are views into line, so the line must outlive them. For example "  a  b\t" gives "a"
  // and "b"; a blank line gives none.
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
  // For example " /opt/ora/ " gives "/opt/ora". Only one slash goes, so "/opt//" gives "/opt/" and
  // "/" gives "".
  std::string value = Trimmed(text);
  if (!value.empty() && value.back() == '/') value.pop_back();
  return value;
}

/// Adds value unless the list already holds it (exact comparison).
void AddOnce(TText* list, const std::string& value) {
  // The check uses TText__IndexOf, so "A" and "a" are both kept.
  if (TText__IndexOf(list, value.c_str()) < 0) TText__Add(list, value.c_str());
}

/// A fresh text buffer, or none when memory runs out.
TTextPtr NewText() {
  // A failed TText__Create gives a null pointer rather than a half-made buffer.
  TTextPtr text;
  if (!TText__Create(&text)) text.reset();
  return text;
}

/// The lines of a product file (bounded, regular files only), or none when
/// it cannot be read.
TTextPtr LoadLines(const std::string& path) {
  // The read error is dropped: callers only need to know whether lines exist.
  TTextPtr text = NewText();
  ExtError error;
  if (!text || !ReadProductLines(path.c_str(), text.get(), &error)) return nullptr;
  return text;
}

/// An error record kept small: what a cached failure gives back.
struct KeptError {
  // 0 means no failure; context and message are then empty.
  int code = 0;
  std::string context;
  std::string message;

  // Copies the strings, so the kept error outlives the ExtError it came from. A null error or code
  // 0 keeps nothing.
  void Keep(const ExtError* error) {
    code = error != nullptr ? error->code : 0;
    context = code != 0 ? error->context : "";
    message = code != 0 ? error->message : "";
  }
  // The caller's error is cleared first, so a cached success also hands back a cleared error.
  void GiveBack(ExtError* error) const {
    ClearExtError(error);
    if (code == 0) return;
    SetExtError(code, context.c_str(), error);
    SetExtErrorMessage(message.c_str(), error);
  }
};

/// A porting version as its derivation left it.
struct KnownPortingVersion {
  // 1 or 0 as DerivePortingVersion returned it. The version is meaningful only when it is 1.
  int result = 0;
  std::string version;
  KeptError error;
};

/// A tool search path as BuildVSEToolPath left it.
struct KnownToolPath {
  // BuildVSEToolPath's 1 or 0. The path is handed out only with 1, the kept error with either.
  int result = 0;
  std::string path;
  KeptError error;
};

/// A query as the tool answered it.
struct KnownQuery {
  // RunVSEQueryTool's 1 or 0, with the rows it produced as plain lines.
  int result = 0;
  std::vector<std::string> rows;
  KeptError error;
};

/// What the machine's VSEs were found to be in one reading of the machine.
struct VSEMemory {
  // Failures are kept like results, so within one reading a failing derivation, path or query is
  // not tried again. The tool path and query keys join their parts with kFieldSeparator.
  std::map<std::string, std::vector<std::string>> lists;        // vselist path -> valid VSEs
  std::map<std::string, KnownPortingVersion> portingVersions;    // VSE -> its porting version
  std::map<std::string, std::shared_ptr<const TText>> files;     // path -> lines (null: unreadable)
  std::map<std::string, KnownToolPath> toolPaths;                // VSE 0x01 V -> tool search path
  std::map<std::string, KnownQuery> queries;                     // environment 0x01 command line -> rows
};

/// The VSEs as this module read them; see ReadMachineOnce.
ReadOnceMemory<VSEMemory> gVSEMemory;

/// The lines of a VSE configuration file, read once per reading of the
/// machine.  Null when the file cannot be read.
std::shared_ptr<const TText> ConfigurationLines(const std::string& path) {
  // Outside a reading, every call reads the file afresh. Within one, the first result is stored
  // even when it is null, so an unreadable file is not retried until the next reading.
  VSEMemory* memory = gVSEMemory.Current();
  if (memory == nullptr) return LoadLines(path);
  auto known = memory->files.find(path);
  if (known == memory->files.end()) known = memory->files.emplace(path, LoadLines(path)).first;
  return known->second;
}

/// The identification bytes at the start of an ELF object: the magic
/// number, then the class, 2 for a 64-bit object.
constexpr std::size_t kElfIdentSize = 5;
// Written as two literals so that the hex escape ends after 7f; "\x7fELF" would take E and F as
// further hex digits.
constexpr std::string_view kElfMagic = "\x7f" "ELF";
constexpr char kElfClass64 = 2;

// Checks the four magic bytes, then the class byte at index 4. A file shorter than five bytes is
// never taken as 64-bit.
bool IsElf64Ident(std::string_view header) {
  return header.size() >= kElfIdentSize && header.substr(0, kElfMagic.size()) == kElfMagic &&
         header[kElfMagic.size()] == kElfClass64;
}

// Accepts null so callers can clear optional output lists without a check.
void ClearText(TText* text) {
  if (text != nullptr) TText__Clear(text);
}

/// The directory when it exists, else none.
int ExistingDirectory(const char* directory, std::optional<std::string>* home) {
  // The optional is reset first, so a missing directory leaves it empty along with the 0.
  if (home == nullptr) return 0;
  home->reset();
  if (!IsDirectory(directory)) return 0;
  *home = directory;
  return 1;
}

}  // namespace

// ---------------------------------------------------------------- parsers

std::optional<std::string> ParseVSEListLine(std::string_view line) {
  // Comment lines and blank lines give none. Everything from the first "#" is dropped and only the
  // first word counts: "/u/vse1/  x # n" gives "/u/vse1". A lone "/" keeps its slash.
  if (IsCommentLine(line)) return std::nullopt;
  line = line.substr(0, line.find('#'));
  auto words = Words(line);
  if (words.empty()) return std::nullopt;
  std::string directory = Trimmed(words.front());
  if (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  return directory;
}

// The length check runs first, so text[1] is read only from text of kPortingVersionLength
// characters.
int IsPortingVersion(std::string_view text) { return text.size() == kPortingVersionLength && text[1] == '.'; }

// The whole rest of the name after the prefix must be the porting version; a name with extra
// characters after it gives none.
std::optional<std::string> PortingVersionOfName(std::string_view prefix, std::string_view name) {
  if (name.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view suffix = name.substr(prefix.size());
  if (!IsPortingVersion(suffix)) return std::nullopt;
  return std::string(suffix);
}

// Needs at least three colons. The table lies before the first colon, the company between the
// first and second, and the trailing field after the last, trimmed. The driver field between the
// second and last colon keeps any further colons. Example: "*:100:ora(H=/o, X=1):y" gives table
// "*", company "100", driver "ora", parameters "H=/o" and "X=1", trailing "y".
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
  // Without a well-ordered pair of parentheses the whole driver field, untrimmed, is the driver
  // and there are no parameters.
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    result.driver = std::string(driver);
    return result;
  }
  result.driver = std::string(driver.substr(0, open));
  std::string_view list = driver.substr(open + 1, close - open - 1);
  // An empty pair of parentheses holds no parameter.
  if (Trimmed(list).empty()) return result;
  // Each comma-separated item is trimmed. "a,,b" gives an empty middle parameter, and a trailing
  // comma gives an empty last one.
  std::size_t start = 0;
  while (true) {
    std::size_t comma = list.find(',', start);
    result.parameters.push_back(Trimmed(list.substr(start, comma == std::string_view::npos ? comma : comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return result;
}

// A null text gives an empty result. Comment lines and lines with fewer than three colons are
// skipped, and file order is kept.
std::vector<TabledefLine> ParseTabledef(const TText* lines) {
  std::vector<TabledefLine> result;
  if (lines == nullptr) return result;
  for (int64_t i = 0; i < lines->count; ++i) {
    if (auto parsed = ParseTabledefLine(lines->str(i))) result.push_back(std::move(*parsed));
  }
  return result;
}

// The company's own lines are recorded first, in file order and from any table. Only when none of
// them is for table kTabledefAll is the first line whose table and company are both kTabledefAll
// added.
std::vector<VSEDriver> SelectVSEDatabaseDrivers(const std::vector<TabledefLine>& lines, std::string_view company) {
  std::vector<VSEDriver> drivers;
  std::set<std::string> recorded;
  auto record = [&](const TabledefLine& line) {
    // Parameters are sorted before joining so the same set in another order counts once. Company
    // "100" lines with "d(b,a)" and "d(a,b)" record one driver "d" with "a" and "b" joined by
    // kFieldSeparator.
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

// Split at the first colon without trimming. A line without a colon gives none. The value is
// trimmed later by ConfiguredValue, and the name is compared without case.
std::optional<std::pair<std::string, std::string>> ParseDbResourceLine(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return std::pair{std::string(line.substr(0, colon)), std::string(line.substr(colon + 1))};
}

// A line needs exactly one "="; "A=B=C" and a line without "=" give none. Both sides are trimmed.
std::optional<std::pair<std::string, std::string>> ParseVseVarsLine(std::string_view line) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos || line.find('=', equals + 1) != std::string_view::npos) return std::nullopt;
  return std::pair{Trimmed(line.substr(0, equals)), Trimmed(line.substr(equals + 1))};
}

// Only three or six words make an entry. With three words the third field is empty; with six the
// last three words are ignored.
std::optional<RemoteUserEntry> ParseRemoteUserLine(std::string_view line) {
  auto words = Words(line);
  if (words.size() == 3) return RemoteUserEntry{std::string(words[0]), std::string(words[1]), std::string()};
  if (words.size() == 6) {
    return RemoteUserEntry{std::string(words[0]), std::string(words[1]), std::string(words[2])};
  }
  return std::nullopt;
}

// "ORACLE_HOME = /x" gives "ORACLE_HOME". Text without "=" is returned untrimmed.
std::string VSEVariableName(std::string_view variable) {
  const std::size_t equals = variable.find('=');
  if (equals == std::string_view::npos) return std::string(variable);
  return Trimmed(variable.substr(0, equals));
}

// Values come in a fixed order: tabledef parameters, then db resource entries, then vse vars.
// AddOnce keeps each configured value once. A missing file adds nothing.
void CollectVSEVariableValues(std::string_view name, const TText* tabledef, const TText* dbResource,
                              const TText* vseVars, TText* values) {
  if (values == nullptr) return;
  TText__Clear(values);
  for (const auto& line : ParseTabledef(tabledef)) {
    for (const auto& parameter : line.parameters) {
      const std::size_t equals = parameter.find('=');
      // The name must equal the parameter's text before "=" exactly, with case and any blanks, as
      // ParseTabledefLine left it.
      if (equals != std::string::npos && std::string_view(parameter).substr(0, equals) == name) {
        AddOnce(values, ConfiguredValue(std::string_view(parameter).substr(equals + 1)));
      }
    }
  }
  const std::string nameText(name);
  for (int64_t i = 0; dbResource != nullptr && i < dbResource->count; ++i) {
    auto entry = ParseDbResourceLine(dbResource->str(i));
    // Only the db resource names are compared without case; tabledef and vse vars names are
    // compared exactly.
    if (entry && ::strcasecmp(entry->first.c_str(), nameText.c_str()) == 0) {
      AddOnce(values, ConfiguredValue(entry->second));
    }
  }
  for (int64_t i = 0; vseVars != nullptr && i < vseVars->count; ++i) {
    auto entry = ParseVseVarsLine(vseVars->str(i));
    if (entry && entry->first == name) AddOnce(values, ConfiguredValue(entry->second));
  }
}

namespace {

/// The separator that stands for a blank inside quotes while a row is cut
/// into words; it is the field separator of the joined row as well.
constexpr char kQuotedBlank = kFieldSeparator;

}  // namespace

// Blanks inside single quotes become kQuotedBlank before cutting, so a quoted value stays one
// word. For example "'A B'  'C' 12" gives "A B", "C" and "12".
std::vector<std::string> ParseVSEQueryRowFields(std::string_view line) {
  std::string text = Trimmed(line);
  bool inQuotes = false;
  for (char& c : text) {
    if (c == '\'') {
      inQuotes = !inQuotes;
    } else if (inQuotes && c == ' ') {
      c = kQuotedBlank;
    }
  }
  std::vector<std::string> fields;
  for (std::string_view word : Words(text)) {
    while (word.size() >= 2 && word.front() == '\'' && word.back() == '\'') word = word.substr(1, word.size() - 2);
    std::string field(word);
    std::replace(field.begin(), field.end(), kQuotedBlank, ' ');
    while (!field.empty() && IsSpace(field.back())) field.pop_back();
    fields.push_back(std::move(field));
  }
  return fields;
}

// The fields are joined with kFieldSeparator; SplitVSEQueryRow reverses this.
std::string ParseVSEQueryRow(std::string_view line) {
  std::string row;
  bool first = true;
  for (const std::string& field : ParseVSEQueryRowFields(line)) {
    if (!first) row += kFieldSeparator;
    row += field;
    first = false;
  }
  return row;
}

// An empty row gives no fields rather than one empty field. Adjacent separators give empty fields:
// "a", "", "b".
std::vector<std::string> SplitVSEQueryRow(std::string_view row) {
  std::vector<std::string> fields;
  if (row.empty()) return fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = row.find(kFieldSeparator, start);
    fields.emplace_back(row.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return fields;
}

// Doubles each single quote, e.g. "O'Hara" gives "O''Hara". No surrounding quotes are added; the
// query format holds them.
std::string VSEQuerySqlLiteral(std::string_view value) {
  std::string literal;
  for (char c : value) {
    literal += c;
    if (c == '\'') literal += '\'';
  }
  return literal;
}

// Each "%s" takes the next value, escaped by VSEQuerySqlLiteral. A "%s" with no value left
// produces nothing, surplus values are ignored, any other "%" is copied, and a null format gives
// "".
std::string FormatVSEQuery(const char* format, std::initializer_list<std::string_view> values) {
  std::string sql;
  auto next = values.begin();
  for (const char* p = format; p != nullptr && *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      if (next != values.end()) sql += VSEQuerySqlLiteral(*next++);
      ++p;
    } else {
      sql += *p;
    }
  }
  return sql;
}

std::string VSEQueryCommandLine(std::string_view tool, int company, std::string_view sql) {
  // kVSEQueryCommandFormat, with the two quoted values escaped for their place.
  return "\"" + ShellEscapeInQuotes(tool) + "\" -c " + std::to_string(company) + " -q \"" + ShellEscapeInQuotes(sql) +
         "\"";
}

// Success needs exit code 0 and no standard output. The rows are then read from standard error,
// except when it is null or is the single kVSENoRowsSelected line.
int EvaluateVSEQueryOutput(const char* commandLine, int exitCode, const TText* output, const TText* errors,
                           TText* rows, ExtError* error) {
  ClearExtError(error);
  ClearText(rows);
  const bool quiet = output == nullptr || output->count == 0;
  if (exitCode == 0 && quiet) {
    if (errors == nullptr || (errors->count == 1 && errors->str(0) == kVSENoRowsSelected)) return 1;
    for (int64_t i = 0; rows != nullptr && i < errors->count; ++i) {
      TText__Append(rows, ParseVSEQueryRow(errors->str(i)).c_str());
    }
    return 1;
  }
  // On failure the message is the standard output lines, or the standard error lines when there
  // was no output, joined with kVSEQueryMessageSeparator. The code is -1 with the command line as
  // context.
  const TText* said = quiet ? errors : output;
  std::string message;
  for (int64_t i = 0; said != nullptr && i < said->count; ++i) {
    if (i > 0) message += kVSEQueryMessageSeparator;
    message += said->str(i);
  }
  SetExtError(-1, commandLine, error);
  SetExtErrorMessage(message.c_str(), error);
  return 0;
}

// ---------------------------------------------------------------- operations

void GetVSEList(TText* list) { GetVSEListFromFile(kVseListPath, list); }

// A null path is treated as "". Within a reading, a list found before is replayed without reading
// the file or checking a directory again.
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
  // An unreadable file gives no lines, so the list stays empty, and that empty list is stored too.
  for (int64_t i = 0; lines && i < lines->count; ++i) {
    auto directory = ParseVSEListLine(lines->str(i));
    if (!directory || TText__IndexOf(list, directory->c_str()) >= 0) continue;
    ExtError error;
    // A listed directory is kept once, and only when it exists and passes CheckVSE.
    if (CheckVSE(directory->c_str(), &error) && IsDirectory(directory->c_str())) {
      TText__Add(list, directory->c_str());
    }
  }
  if (memory != nullptr) {
    std::vector<std::string>& kept = memory->lists[file];
    for (int64_t i = 0; i < list->count; ++i) kept.emplace_back(list->line(i));
  }
}

// A VSE is an existing directory whose porting version can be derived and whose bin directory
// holds the query tool for that version. The error names whichever check failed first.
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
  // Prefix order wins over listing order. When no name matches, the result is 0 without an error
  // code; GetVornHomeInfo supplies one.
  const std::string lib = GetVSELibDir(vse);
  TStrings files;
  if (!ListFiles(lib.c_str(), "*", 1, files, error)) return 0;
  for (const char* prefix : kPortingPrefixes) {
    const std::string pattern = std::string(prefix) + "*";
    for (const auto& file : files.items) {
      const std::string name = BaseName(file.c_str());
      // The wildcard match is case-sensitive. PortingVersionOfName then demands that the rest of
      // the name is exactly a porting version.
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

// Within a reading, the derivation runs once per VSE and its result and error are stored,
// including failures. A null VSE uses the key "". The version is written only on success.
int GetVSEPortingVersion(const char* vse, std::string* version, ExtError* error) {
  ClearExtError(error);
  if (version != nullptr) version->clear();
  KnownPortingVersion derived;
  const std::string key = vse == nullptr ? std::string() : std::string(vse);
  if (VSEMemory* memory = gVSEMemory.Current()) {
    if (auto known = memory->portingVersions.find(key); known != memory->portingVersions.end()) {
      derived = known->second;
    } else {
      // The error goes through a scratch record so that the same record can be stored and then
      // handed to this caller and later ones.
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

// Any failure, a missing porting version or an unreadable shell, gives 0, the same as a 32-bit
// shell.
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

// Fills home only when kVornSharedHome exists as a directory.
int GetVornSharedHome(std::optional<std::string>* home) { return ExistingDirectory(kVornSharedHome, home); }

// Fills home only when kWamHome exists as a directory.
int GetWamHome(std::optional<std::string>* home) { return ExistingDirectory(kWamHome, home); }

// The three files come through ConfigurationLines, so each is read once per reading. A missing
// file is passed as null and adds nothing.
void GetVSEVariableValues(const char* vse, const char* version, const char* variable, TText* values) {
  if (values == nullptr) return;
  const std::string name = VSEVariableName(variable == nullptr ? "" : variable);
  const auto tabledef = ConfigurationLines(GetVSETabledefFile(vse, version));
  const auto dbResource = ConfigurationLines(GetVSEDbResourceFile(vse));
  const auto vseVars = ConfigurationLines(GetVSEVarsFile(vse));
  CollectVSEVariableValues(name, tabledef.get(), dbResource.get(), vseVars.get(), values);
}

// Values are appended VSE by VSE with no duplicate check here, so two VSEs naming the same home
// both add it. A VSE without a porting version is skipped.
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

// A failed allocation clears values, so the caller never keeps an old result.
void GetAllVSEVariableValues(const char* variable, TText* values) {
  TTextPtr vses = NewText();
  if (!vses) {
    ClearText(values);
    return;
  }
  GetVSEList(vses.get());
  GetVSEListVariableValues(vses.get(), variable, values);
}

// The tabledef is read directly, not through the cache, so a read failure becomes this call's
// error. Drivers and parameters stay in step: item i of each belongs to one driver.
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

// Any non-empty VSE succeeds; the path stays none in every case.
int GetVSELibraryPath(const char* vse, std::optional<std::string>* path, ExtError* error) {
  ClearExtError(error);
  if (path != nullptr) path->reset();
  if (vse == nullptr || *vse == '\0') {
    SetExtError(ENOENT, vse, error);
    return 0;
  }
  return 1;
}

// An empty or null VSE or user gives code -1 with the user as context. Each parsed line adds one
// item to each of the three lists, so they stay in step.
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

// Every r* file of the user directory is read as one user's remote file. Unreadable ones are
// skipped, and systems are kept once without case, the first spelling winning.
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
    // The user part is the name after its leading "r". Names with "." or a trailing "-" are taken
    // as backups, and the bare "r" is skipped.
    if (user.empty() || user.find('.') != std::string::npos || user.back() == '-') continue;
    if (!ReadVSERemoteUserFile(vse, user.c_str(), found.get(), nullptr, nullptr, &error)) continue;
    for (int64_t i = 0; i < found->count; ++i) {
      if (TText__IndexOfNoCase(systems, found->line(i)) < 0) TText__Add(systems, found->line(i));
    }
  }
}

// ---------------------------------------------------------------- queries

namespace {

/// A database product whose directories the query tool's search path takes:
/// the variable a VSE names its homes with, the library list of one home,
/// and the combined list over the machine's installations.
struct ToolPathProduct {
  // The VSE variable naming this product's homes; null when only the machine-wide list counts.
  const char* variable;
  // Given a home, the directories to put in front; none when the home gives nothing, and then the
  // product counts as unconfigured.
  std::optional<std::string> (*libraries)(int is64Bit, const char* home);
  // The list over the machine's installations, used for every product the VSE does not configure.
  int (*machine)(int is64Bit, std::string* path, ExtError* error);
};

/// The products in the order their lists are put in front; the first three
/// may be named by the VSE, the last two are always taken from the machine.
const std::array<ToolPathProduct, 5> kToolPathProducts{{
    {"ORACLE_HOME",
     [](int is64Bit, const char* home) {
       // The result is whatever GetOracleLibraryPath put there; it stays none when that call fills
       // nothing.
       std::optional<std::string> path;
       GetOracleLibraryPath(is64Bit, home, &path);
       return path;
     },
     [](int is64Bit, std::string* path, ExtError* error) { return GetOracleToolPath(is64Bit, path, error); }},
    {"INFORMIXDIR",
     [](int, const char* home) {
       std::optional<std::string> path;
       GetInformixClientLibraryPath(home, &path);
       return path;
     },
     [](int, std::string* path, ExtError* error) { return GetInformixToolPath(path, error); }},
    {"DB2DIR",
     [](int, const char* home) {
       std::optional<std::string> path;
       GetDB2LibraryDir(home, &path);
       return path;
     },
     [](int, std::string* path, ExtError* error) { return GetDB2ToolPath(path, error); }},
    {nullptr, nullptr, [](int, std::string* path, ExtError* error) { return GetSqlServerToolPath(path, error); }},
    {nullptr, nullptr, [](int, std::string* path, ExtError* error) { return GetMySQLToolPath(path, error); }},
}};

/// Puts addition in front of path ("addition:path"); an empty addition
/// changes nothing.
int PutInFront(const std::string& addition, std::string* path, ExtError* error) {
  // JoinSearchPath takes the existing path first and the addition second; for path "/a" and
  // addition "/b" the result is "/b:/a".
  if (addition.empty()) return 1;
  std::string joined;
  if (!JoinSearchPath(path->c_str(), addition.c_str(), &joined, error)) return 0;
  *path = std::move(joined);
  return 1;
}

// Each addition goes in front, so what is added last is searched first. With bin "/v/bin", an
// ORACLE_HOME giving "/o/lib" and a MySQL machine list "/y" (other machine lists empty), the
// result is "/y:/o/lib:/v/bin".
int ComposeVSEToolPath(const char* vse, const char* version, std::string* path, ExtError* error) {
  std::string list;
  const std::string bin = GetVSEBinDir(vse);
  // A bin directory holding ":" is left out, since in a search path it would read as two entries.
  if (bin.find(':') == std::string::npos && !PutInFront(bin, &list, error)) return 0;
  const int is64Bit = IsVSE64Bit(vse);
  TTextPtr values = NewText();
  if (!values) {
    SetExtError(ENOMEM, "BuildVSEToolPath", error);
    return 0;
  }
  // A product counts as configured only when at least one of its homes gives libraries. Otherwise
  // its machine list is added in the second loop.
  std::array<bool, kToolPathProducts.size()> configured{};
  for (std::size_t p = 0; p < kToolPathProducts.size(); ++p) {
    const ToolPathProduct& product = kToolPathProducts[p];
    if (product.variable == nullptr) continue;
    GetVSEVariableValues(vse, version, product.variable, values.get());
    for (int64_t i = 0; i < values->count; ++i) {
      const std::optional<std::string> libraries = product.libraries(is64Bit, values->line(i));
      if (!libraries) continue;
      configured[p] = true;
      if (!PutInFront(*libraries, &list, error)) return 0;
    }
  }
  for (std::size_t p = 0; p < kToolPathProducts.size(); ++p) {
    if (configured[p]) continue;
    std::string machine;
    if (!kToolPathProducts[p].machine(is64Bit, &machine, error)) return 0;
    if (!PutInFront(machine, &list, error)) return 0;
  }
  *path = std::move(list);
  return 1;
}

/// The environment a query runs in besides the fixed values: the directory
/// and the remote system the tool is told about ("-" when it is told none).
std::string QueryEnvironmentKey(const char* vse, const std::optional<std::string>& remote) {
  // A named remote is marked with "+", so a remote literally called "-" gives "+-" and cannot
  // match the key of no remote.
  return std::string(vse) + kFieldSeparator + (remote ? "+" + *remote : std::string("-"));
}

/// One run of the tool in the prepared environment.
int RunVSEQueryTool(const char* vse, const std::optional<std::string>& remote, const char* version, int company,
                    const char* sql, TText* rows, ExtError* error) {
  // The order matters: VSE, VSE_REM and the trace variables are set before BuildVSEToolPath runs.
  // PATH is then set from the result, and only after that is the tool checked and started.
  const std::string tool = GetVSEBinDir(vse, GetVSEQueryToolName(version).c_str());
  // Declared in reverse: the guards put the variables back in the order
  // VSE, VSE_REM, PATH, then the trace variables.
  std::array<std::optional<EnvironmentVariableGuard>, kVSETraceVariables.size()> traces;
  for (std::size_t i = traces.size(); i-- > 0;) traces[i].emplace(kVSETraceVariables[i]);
  EnvironmentVariableGuard searchPath("PATH");
  EnvironmentVariableGuard remoteSystem(kVSERemoteVariable);
  EnvironmentVariableGuard directory(kVSEVariable);
  if (!directory.Set(vse, error)) return 0;
  if (remote && !remoteSystem.Set(remote->c_str(), error)) return 0;
  for (auto& trace : traces) {
    if (!trace->Set("0", error)) return 0;
  }
  std::string toolPath;
  if (!BuildVSEToolPath(vse, version, &toolPath, error)) return 0;
  if (!searchPath.Set(BuildSafePath(toolPath.c_str()).c_str(), error)) return 0;
  // The tool is checked after the environment is prepared; a missing tool returns ENOENT naming
  // it.
  if (!IsRegularFile(tool.c_str())) {
    SetExtError(ENOENT, tool.c_str(), error);
    return 0;
  }
  // Company is always 0 from this module's queries; see QueryFields.
  const std::string commandLine = VSEQueryCommandLine(tool, company, sql);
  TTextPtr output = NewText();
  TTextPtr errors = NewText();
  if (!output || !errors) {
    SetExtError(ENOMEM, "RunVSEQuery", error);
    return 0;
  }
  int exitCode = -1;
  // Any earlier return skips the explicit restores below.
  if (!ExecuteCommandCapture(commandLine.c_str(), output.get(), errors.get(), &exitCode, error)) return 0;
  if (!EvaluateVSEQueryOutput(commandLine.c_str(), exitCode, output.get(), errors.get(), rows, error)) return 0;
  if (!directory.Restore(error) || !remoteSystem.Restore(error) || !searchPath.Restore(error)) return 0;
  for (auto& trace : traces) {
    if (!trace->Restore(error)) return 0;
  }
  return 1;
}

/// The rows of one query, each cut into its fields.
int QueryFields(const char* vse, const char* remote, const char* sql, std::vector<std::vector<std::string>>* rows,
                ExtError* error) {
  // The rows are cleared first, so a failure leaves none. Company 0 is used and the version is the
  // VSE's porting version.
  rows->clear();
  std::string version;
  if (!GetVSEPortingVersion(vse, &version, error)) return 0;
  TTextPtr lines = NewText();
  if (!lines) {
    SetExtError(ENOMEM, "RunVSEQuery", error);
    return 0;
  }
  if (!RunVSEQuery(vse, remote, version.c_str(), 0, sql, lines.get(), error)) return 0;
  for (int64_t i = 0; i < lines->count; ++i) rows->push_back(SplitVSEQueryRow(lines->str(i)));
  return 1;
}

/// A query whose rows of two fields fill two parallel lists.
int QueryPairs(const char* vse, const char* remote, const char* sql, TText* first, TText* second, ExtError* error) {
  ClearExtError(error);
  ClearText(first);
  ClearText(second);
  std::vector<std::vector<std::string>> rows;
  if (!QueryFields(vse, remote, sql, &rows, error)) return 0;
  for (const auto& row : rows) {
    if (row.size() != 2) continue;
    if (first != nullptr) TText__Append(first, row[0].c_str());
    if (second != nullptr) TText__Append(second, row[1].c_str());
  }
  return 1;
}

// Null and "" both count as not given.
bool IsGiven(const char* text) { return text != nullptr && *text != '\0'; }

/// A company number as the ERP prints it: the field read as a decimal
/// number the way atoi reads it (kept within the range of an int) and
/// printed with at least three digits.
std::string CompanyNumber(const std::string& field) {
  // Read like atoi and clamped to the int range, then printed with at least three characters: "7"
  // gives "007", "1234" gives "1234", "-5" gives "-05" and "abc" gives "000".
  const long long value = std::strtoll(field.c_str(), nullptr, 10);
  const int number = static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
  char text[16];
  std::snprintf(text, sizeof text, "%03d", number);
  return text;
}

}  // namespace

// Within a reading, the path is composed once per VSE and version, failures included, and the
// stored error is handed back each time. The path is written only on success.
int BuildVSEToolPath(const char* vse, const char* version, std::string* path, ExtError* error) {
  ClearExtError(error);
  if (path == nullptr) return 0;
  path->clear();
  if (vse == nullptr || version == nullptr) {
    SetExtError(EINVAL, "BuildVSEToolPath", error);
    return 0;
  }
  VSEMemory* memory = gVSEMemory.Current();
  if (memory == nullptr) return ComposeVSEToolPath(vse, version, path, error);
  // kFieldSeparator keeps the key of VSE "a" with version "bc" apart from VSE "ab" with version
  // "c".
  const std::string key = std::string(vse) + kFieldSeparator + version;
  auto known = memory->toolPaths.find(key);
  if (known == memory->toolPaths.end()) {
    KnownToolPath built;
    ExtError scratch;
    ClearExtError(&scratch);
    built.result = ComposeVSEToolPath(vse, version, &built.path, &scratch);
    built.error.Keep(&scratch);
    // The lookup again: composing the path asks other modules, which may
    // have found a new reading of the machine.
    memory = gVSEMemory.Current();
    if (memory == nullptr) return 0;
    known = memory->toolPaths.insert_or_assign(key, std::move(built)).first;
  }
  known->second.error.GiveBack(error);
  if (known->second.result) *path = known->second.path;
  return known->second.result;
}

// The cache key holds the environment and the whole command line. The same SQL for another VSE,
// company, remote or tool is therefore answered separately, and a stored failure is handed back
// without running the tool again.
int RunVSEQuery(const char* vse, const char* remote, const char* version, int company, const char* sql, TText* rows,
                ExtError* error) {
  ClearExtError(error);
  ClearText(rows);
  if (vse == nullptr || version == nullptr || sql == nullptr) {
    SetExtError(EINVAL, "RunVSEQuery", error);
    return 0;
  }
  // The tool hears of the remote system only where the user's environment
  // already works with remote systems (it holds VSE_REM).
  std::optional<std::string> told;
  // An empty remote, or a user environment without VSE_REM, leaves the tool untold; the key then
  // says so with "-".
  if (IsGiven(remote) && std::getenv(kVSERemoteVariable) != nullptr) told = remote;
  VSEMemory* memory = gVSEMemory.Current();
  if (memory == nullptr) return RunVSEQueryTool(vse, told, version, company, sql, rows, error);
  const std::string key = QueryEnvironmentKey(vse, told) + kFieldSeparator +
                          VSEQueryCommandLine(GetVSEBinDir(vse, GetVSEQueryToolName(version).c_str()), company, sql);
  auto known = memory->queries.find(key);
  if (known == memory->queries.end()) {
    KnownQuery answer;
    TTextPtr lines = NewText();
    ExtError scratch;
    ClearExtError(&scratch);
    // A failed allocation returns before anything is stored, so the next call tries again.
    if (!lines) {
      SetExtError(ENOMEM, "RunVSEQuery", error);
      return 0;
    }
    answer.result = RunVSEQueryTool(vse, told, version, company, sql, lines.get(), &scratch);
    answer.error.Keep(&scratch);
    for (int64_t i = 0; i < lines->count; ++i) answer.rows.push_back(lines->str(i));
    memory = gVSEMemory.Current();
    if (memory == nullptr) return 0;
    known = memory->queries.insert_or_assign(key, std::move(answer)).first;
  }
  known->second.error.GiveBack(error);
  if (!known->second.result) return 0;
  for (const std::string& row : known->second.rows) {
    if (rows != nullptr) TText__Append(rows, row.c_str());
  }
  return 1;
}

// Init and clear do the same: the three parallel lists are emptied.
void InitCompanyTable(CompanyTable* table) { ClearCompanyTable(table); }

// The three lists are emptied together so that index i still names one company.
void ClearCompanyTable(CompanyTable* table) {
  if (table == nullptr) return;
  table->packageCombinations.clear();
  table->numbers.clear();
  table->names.clear();
}

// Replacing the table with a fresh one drops the lists' storage as well as their contents.
void DestroyCompanyTable(CompanyTable* table) {
  if (table == nullptr) return;
  // Swapped with empty lists so the storage itself is given back.
  *table = CompanyTable();
}

// Each row of exactly three fields becomes package combination, company number and name at one
// index. The number is normalized by CompanyNumber. With a null table the query still runs and the
// result is 1.
int GetVSECompanies(const char* vse, const char* remote, CompanyTable* table, ExtError* error) {
  ClearExtError(error);
  ClearCompanyTable(table);
  std::vector<std::vector<std::string>> rows;
  if (!QueryFields(vse, remote, kVSECompaniesQuery, &rows, error)) return 0;
  for (const auto& row : rows) {
    if (row.size() != 3 || table == nullptr) continue;
    table->packageCombinations.push_back(row[0]);
    table->numbers.push_back(CompanyNumber(row[1]));
    table->names.push_back(row[2]);
  }
  return 1;
}

// The package combination must match exactly. Companies come in table order, and both lists are
// cleared even when nothing matches.
void SelectCompaniesOfPackageComb(const char* packageCombination, const CompanyTable* table, TText* numbers,
                                  TText* names) {
  ClearText(numbers);
  ClearText(names);
  if (packageCombination == nullptr || table == nullptr) return;
  for (std::size_t i = 0; i < table->packageCombinations.size(); ++i) {
    if (table->packageCombinations[i] != packageCombination) continue;
    if (numbers != nullptr && i < table->numbers.size()) TText__Append(numbers, table->numbers[i].c_str());
    if (names != nullptr && i < table->names.size()) TText__Append(names, table->names[i].c_str());
  }
}

// Codes and descriptions come from the rows of two fields, in step.
int GetVSEPackageCombinations(const char* vse, const char* remote, TText* codes, TText* descriptions,
                              ExtError* error) {
  return QueryPairs(vse, remote, kVSEPackageCombinationsQuery, codes, descriptions, error);
}

// Codes and descriptions come from the rows of two fields, in step.
int GetVSELanguages(const char* vse, const char* remote, TText* codes, TText* descriptions, ExtError* error) {
  return QueryPairs(vse, remote, kVSELanguagesQuery, codes, descriptions, error);
}

// The login is the real user name in lower case. With a remote system the remote query takes both
// the login and the remote name, each escaped as a SQL literal.
int GetVSEUsers(const char* vse, const char* remote, TText* users, TText* names, ExtError* error) {
  ClearExtError(error);
  ClearText(users);
  ClearText(names);
  std::string version;
  if (!GetVSEPortingVersion(vse, &version, error)) return 0;
  UserProperties identity;
  if (!__GetUserProperties(&identity, error)) return 0;
  std::string login = identity.realUserName;
  ToLower(login);
  const std::string sql = IsGiven(remote) ? FormatVSEQuery(kVSERemoteUsersQuery, {login, remote})
                                          : FormatVSEQuery(kVSEUsersQuery, {login});
  return QueryPairs(vse, remote, sql.c_str(), users, names, error);
}

// The first three-field row gives version, release and customization. These feed the package
// query, whose first one-field row gives the package. The result is "V_R_C_P", or "___" when
// neither query returns matching rows.
int GetVSEVersion(const char* vse, const char* remote, std::string* version, ExtError* error) {
  ClearExtError(error);
  if (version != nullptr) version->clear();
  std::vector<std::vector<std::string>> rows;
  if (!QueryFields(vse, remote, kVSEVersionQuery, &rows, error)) return 0;
  std::array<std::string, 3> release;  // vers, rele, cust
  for (const auto& row : rows) {
    if (row.size() != release.size()) continue;
    std::copy(row.begin(), row.end(), release.begin());
    break;
  }
  const std::string sql = FormatVSEQuery(kVSEPackageQuery, {release[0], release[1], release[2]});
  // QueryFields clears rows before refilling, so the first query's rows do not remain.
  if (!QueryFields(vse, remote, sql.c_str(), &rows, error)) return 0;
  std::string package;
  for (const auto& row : rows) {
    if (row.size() != 1) continue;
    package = row[0];
    break;
  }
  if (version != nullptr) *version = release[0] + "_" + release[1] + "_" + release[2] + "_" + package;
  return 1;
}

// ---------------------------------------------------------------- the record

namespace {

/// The ERP data of one system; a query that fails leaves its part empty.
/// The drivers of each company come from the VSE's tabledef lines, read
/// once for the whole record.
VornSystemInfo CollectVornSystem(const char* vse, const char* remote, const std::vector<TabledefLine>* tabledef) {
  // Each query's failure lands in scratch and only leaves its part empty. The lists first and
  // second are reused, each query clearing them first.
  VornSystemInfo system;
  ExtError scratch;
  std::string version;
  if (GetVSEVersion(vse, remote, &version, &scratch)) system.version = version;
  GetVSELibraryPath(vse, &system.libraryPath, &scratch);
  TTextPtr first = NewText();
  TTextPtr second = NewText();
  TTextPtr numbers = NewText();
  TTextPtr names = NewText();
  if (!first || !second || !numbers || !names) return system;
  if (GetVSEUsers(vse, remote, first.get(), second.get(), &scratch)) {
    for (int64_t i = 0; i < first->count && i < second->count; ++i) {
      system.users.push_back({first->str(i), second->str(i)});
    }
  }
  CompanyTable companies;
  InitCompanyTable(&companies);
  // Without companies, package combinations are still listed, each with no companies.
  const bool haveCompanies = GetVSECompanies(vse, remote, &companies, &scratch) != 0;
  if (GetVSEPackageCombinations(vse, remote, first.get(), second.get(), &scratch)) {
    for (int64_t i = 0; i < first->count && i < second->count; ++i) {
      VornPackageCombinationInfo combination{first->str(i), second->str(i), {}};
      if (haveCompanies) SelectCompaniesOfPackageComb(first->line(i), &companies, numbers.get(), names.get());
      for (int64_t c = 0; haveCompanies && c < numbers->count && c < names->count; ++c) {
        VornCompanyInfo company{numbers->str(c), names->str(c), {}};
        // Drivers are matched on the company number as CompanyNumber printed it, such as "007",
        // against the tabledef company field exactly.
        if (tabledef != nullptr) company.drivers = SelectVSEDatabaseDrivers(*tabledef, company.number);
        combination.companies.push_back(std::move(company));
      }
      system.packageCombinations.push_back(std::move(combination));
    }
  }
  DestroyCompanyTable(&companies);
  if (GetVSELanguages(vse, remote, first.get(), second.get(), &scratch)) {
    for (int64_t i = 0; i < first->count && i < second->count; ++i) {
      system.languages.push_back({first->str(i), second->str(i)});
    }
  }
  return system;
}

}  // namespace

// The record is reset first. Scope 0 collects the local system, 1 the remote systems, 2 both; any
// other scope fills only the two homes.
int GetVornHomeInfo(const char* vse, int scope, VornHomeInfo* info, ExtError* error) {
  ClearExtError(error);
  if (info == nullptr) {
    SetExtError(EINVAL, "GetVornHomeInfo", error);
    return 0;
  }
  *info = VornHomeInfo();
  // CheckVSE can fail with code 0 when DerivePortingVersion finds no matching file name; the lines
  // below supply ENOENT.
  if (!CheckVSE(vse, error)) {
    // A directory without any file that carries a porting version is no VSE
    // either; the caller is told so instead of getting a silent failure.
    if (error != nullptr && error->code == 0) SetExtError(ENOENT, vse, error);
    return 0;
  }
  GetVornSharedHome(&info->vornHome);
  GetWamHome(&info->wamHome);
  // The tabledef file names the drivers of every company of every system;
  // it is read and parsed once (an unreadable one gives no drivers).
  ExtError scratch;
  std::string version;
  std::optional<std::vector<TabledefLine>> tabledef;
  if (GetVSEPortingVersion(vse, &version, &scratch)) {
    // The same lines the variable look-ups of other products read.
    if (const auto lines = ConfigurationLines(GetVSETabledefFile(vse, version.c_str()))) {
      tabledef = ParseTabledef(lines.get());
    }
  }
  // Null when the porting version or the tabledef could not be read; every company then gets no
  // drivers.
  const std::vector<TabledefLine>* drivers = tabledef ? &*tabledef : nullptr;
  if (scope == 0 || scope == 2) info->local = CollectVornSystem(vse, nullptr, drivers);
  if (scope == 1 || scope == 2) {
    TTextPtr systems = NewText();
    if (systems) GetVSERemoteSystems(vse, systems.get());
    for (int64_t i = 0; systems && i < systems->count; ++i) {
      // Each remote system is queried with its own name as the remote, sharing the local tabledef
      // lines.
      info->remotes.push_back({systems->str(i), CollectVornSystem(vse, systems->line(i), drivers)});
    }
  }
  return 1;
}
