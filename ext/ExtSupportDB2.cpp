// DB2 installations: the installations and instances of the instance
// registry, the command line processor and db2level with their output
// readers, the ODBC data sources, and the home record for the property
// collector.  The reading of tool output is done by pure functions; the
// operations below them only run the tools and hand the lines over.
#include "ext/ExtSupportDB2.h"

#include <pwd.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

#include "containers/TStrings.h"
#include "ext/ExtFiles.h"
#include "ext/ExtGuards.h"
#include "ext/ExtProcess.h"
#include "ext/ExtStrings.h"
#include "ext/ExtSupportCommon.h"
#include "ext/ExtSupportORACLE.h"
#include "ext/ExtSupportVORN.h"
#include "ext/ExtUtils.h"
#include "util/ShellCommand.h"

namespace {

// kScopeBoth counts as both local and remote, so GetDB2HomeInfoParts fills both halves of the
// record for it.
bool ScopeHasLocal(int scope) { return scope == kScopeLocal || scope == kScopeBoth; }
bool ScopeHasRemote(int scope) { return scope == kScopeRemote || scope == kScopeBoth; }

/// The two trimmed parts of a line split at "=", when there are exactly two.
std::optional<std::pair<std::string, std::string>> SplitPair(const std::string& line) {
  TStrings parts;
  SplitByChar('=', line.c_str(), parts, 1);
  // Only a split that gives exactly two parts is taken; for example "Database alias = SAMPLE"
  // gives ("Database alias", "SAMPLE"), the trimmed parts the header describes.
  if (parts.count() != 2) return std::nullopt;
  return std::make_pair(parts.items[0], parts.items[1]);
}

/// A canonical positive decimal number ("1", "12", never "01" or "+1") that
/// fits an int, or 0.
int PositiveNumber(std::string_view word) {
  // Ten digits is the length of INT_MAX, and any ten-digit value fits a long long without
  // overflow, so the loop cannot overflow; a leading '0' rejects "0" as well as "01". Example:
  // "2147483648" passes the length test, but the value exceeds INT_MAX and gives 0.
  if (word.empty() || word.size() > 10 || word[0] == '0') return 0;
  long long value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value <= INT_MAX ? static_cast<int>(value) : 0;
}

/// The entry count of the fourth line as atoi reads the text after "=":
/// leading blanks, a sign and digits; clamped to int.
long long EntryCount(const TText* lines) {
  // The count is on the fourth line, index 3, so a listing shorter than four lines has no entries.
  // strtoll skips leading blanks, reads an optional sign and stops at the first non-digit, so "2 "
  // gives 2 and a word gives 0.
  if (lines == nullptr || lines->count < kDB2CountLine) return 0;
  auto pair = SplitPair(lines->str(kDB2CountLine - 1));
  if (!pair) return 0;
  return std::strtoll(pair->second.c_str(), nullptr, 10);
}

/// A header line holds a ":" and a blank, and does not start with a blank.
bool MayBeHeader(const std::string& line) {
  // A cheap filter before the word scan: indented value lines such as " Database alias = X" start
  // with a blank and are never taken as headers.
  return !line.empty() && line[0] != ' ' && line.find(':') != std::string::npos &&
         line.find(' ') != std::string::npos;
}

}  // namespace

// ---------------------------------------------------------------- the home record

namespace {

// The seven list members in one array, so that init, clear and free treat them alike; a new list
// member must be added here and the array size raised.
std::array<TTextPtr*, 7> ListsOf(DB2HomeInfo* info) {
  return {&info->localInstances, &info->cliIniPaths,     &info->localDSNs,           &info->localDSNDescriptions,
          &info->remoteInstances, &info->remoteDSNs,     &info->remoteDSNDescriptions};
}

// The optional strings and database vectors are not text buffers, so they are reset apart from the
// lists.
void ResetValues(DB2HomeInfo* info) {
  info->installation.reset();
  info->version.reset();
  info->libraryDirectory.reset();
  info->odbcIniPath.reset();
  info->localDatabases.clear();
  info->remoteDatabases.clear();
}

}  // namespace

int InitDB2HomeInfo(DB2HomeInfo* info) {
  if (info == nullptr) return 0;
  ResetValues(info);
  // When a list cannot be created, CreateOrClearTexts has already freed all seven, so the record
  // holds no lists.
  return CreateOrClearTexts(ListsOf(info));
}

void ClearDB2HomeInfo(DB2HomeInfo* info) {
  if (info == nullptr) return;
  ResetValues(info);
  ClearTexts(ListsOf(info));
}

void FreeDB2HomeInfo(DB2HomeInfo* info) {
  if (info == nullptr) return;
  ResetValues(info);
  FreeTexts(ListsOf(info));
}

// ---------------------------------------------------------------- parsers

std::vector<DB2DirectoryEntry> ParseDB2DirectoryEntries(const TText* lines) {
  std::vector<DB2DirectoryEntry> entries;
  const long long count = EntryCount(lines);
  // A missing, zero or negative count gives no entries, whatever headers the listing holds.
  if (count <= 0) return entries;
  // The first header line of every entry number, found in one pass: the
  // words of a candidate line that have a blank on each side.  Walking the
  // numbers that have a header (instead of 1 .. count) keeps a hostile count
  // from costing anything.
  std::map<int, int64_t> headers;
  // Example: "Database 2 entry:" has its first blank at 8 and the next at 10, so the word "2" is
  // tested and gives 2; no blank follows "entry:", so that last word is never tested.
  for (int64_t i = 0; i < lines->count; ++i) {
    const std::string& line = lines->str(i);
    if (!MayBeHeader(line)) continue;
    std::size_t start = line.find(' ');
    while (start != std::string::npos) {
      const std::size_t end = line.find(' ', start + 1);
      if (end == std::string::npos) break;
      const int number = PositiveNumber(std::string_view(line).substr(start + 1, end - start - 1));
      // emplace does not overwrite, so a later line holding the same number keeps the first
      // header; numbers above the count are ignored.
      if (number > 0 && number <= count) headers.emplace(number, i);
      start = end;
    }
  }
  // The map iterates in ascending number order, which gives the entry-number order of the result.
  for (const auto& [number, header] : headers) {
    DB2DirectoryEntry entry;
    for (int position = 1; position <= kDB2EntryLines; ++position) {
      // Positions count lines, not matched values. With a header at index 10, positions 1 to 7
      // examine indexes 12 to 18, and the scan stops early at the end of the output.
      const int64_t index = header + 1 + position;
      if (index >= lines->count) break;
      auto pair = SplitPair(lines->str(index));
      // A line that does not split into two parts still uses up its position, so the fields stay
      // tied to fixed offsets below the header.
      if (!pair) continue;
      if (position == 1) {
        entry.alias = pair->second;
      } else if (position == 2) {
        entry.name = pair->second;
      } else if (position == 5) {
        entry.comment = pair->second;
      } else if (position == 6) {
        entry.type = pair->second;
        // typeRead marks that a type line was found, so an entry with no type line is not taken as
        // remote; the break means position 7 is never used.
        entry.typeRead = true;
        break;
      }
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

void SelectDB2Databases(const std::vector<DB2DirectoryEntry>& entries, int selection,
                        std::vector<std::string>* aliases, std::vector<std::string>* names) {
  if (aliases == nullptr || names == nullptr) return;
  aliases->clear();
  names->clear();
  for (const DB2DirectoryEntry& entry : entries) {
    // An entry whose type was never read counts as not remote, so the local selection keeps it.
    const bool remote = entry.typeRead && entry.type == kDB2RemoteEntryType;
    if (selection == kDB2SelectLocal && remote) continue;
    // Only an entry known to be remote is a remote database.
    if (selection == kDB2SelectRemote && !remote) continue;
    aliases->push_back(entry.alias);
    // Example: name "SAMPLE" with comment "test" gives "SAMPLE [test]"; with no comment it gives
    // "SAMPLE".
    names->push_back(entry.comment.empty() ? entry.name : entry.name + " [" + entry.comment + "]");
  }
}

void ParseDB2DatabaseDirectory(const TText* lines, int selection, TText* aliases, TText* names) {
  // Both buffers are cleared before the null check, so one that is given is emptied even when the
  // other is null.
  ClearTextIfAny(aliases);
  ClearTextIfAny(names);
  if (aliases == nullptr || names == nullptr) return;
  std::vector<std::string> a, n;
  SelectDB2Databases(ParseDB2DirectoryEntries(lines), selection, &a, &n);
  for (std::size_t i = 0; i < a.size(); ++i) {
    TText__Add(aliases, a[i].c_str());
    TText__Add(names, n[i].c_str());
  }
}

// Example: a line holding DB2 code release "SQL11058" gives the code "11058", which becomes
// "11.05.0008". The characters are not checked to be digits.
std::optional<std::string> ParseDB2LevelLine(std::string_view line) {
  const std::string_view marker(kDB2CodeReleaseMarker);
  const std::size_t at = line.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view code = line.substr(at + marker.size());
  const std::size_t quote = code.find('"');
  if (quote == std::string_view::npos) return std::nullopt;
  code = code.substr(0, quote);
  if (code.size() != kDB2CodeReleaseLength) return std::nullopt;
  std::string version;
  version += code[0];
  version += code[1];
  version += '.';
  version += code[2];
  version += code[3];
  version += ".000";
  version += code[4];
  return version;
}

// ---------------------------------------------------------------- installations and instances

namespace {

/// A parsed registry file and the stamp of the file it was read from.
struct RegistryFile {
  // The stamp decides whether a cached entry can stand for the file as it is now.
  FileStamp stamp;
  std::vector<std::string> names;
};
/// The registry files read in this run, by path; owned by RegistryNames,
/// emptied by ForgetDB2Files.
std::map<std::string, RegistryFile> gRegistryFiles;

/// The names of one registry file (empty lines name nobody), read again
/// only when the file changed.
const std::vector<std::string>* RegistryFileNames(const std::string& path) {
  FileStamp stamp;
  // A file that cannot be stamped loses its cache entry, so if it comes back later it is read
  // fresh rather than matched against a stale stamp.
  if (!GetFileStamp(path.c_str(), &stamp)) {
    gRegistryFiles.erase(path);
    return nullptr;
  }
  auto cached = gRegistryFiles.find(path);
  // The returned pointer points into the map and stays valid only until this path's entry is
  // erased or replaced, or ForgetDB2Files runs; RegistryNames copies the names out at once.
  if (cached != gRegistryFiles.end() && cached->second.stamp == stamp) return &cached->second.names;
  TTextPtr lines = MakeText();
  ExtError error;
  if (!lines || !ReadProductLines(path.c_str(), lines.get(), &error)) {
    // A read failure also drops the entry, so the old names are not reported for a file that can
    // no longer be read.
    gRegistryFiles.erase(path);
    return nullptr;
  }
  RegistryFile file{stamp, {}};
  for (int64_t i = 0; i < lines->count; ++i) {
    if (!lines->str(i).empty()) file.names.push_back(lines->str(i));
  }
  // The assignment replaces any entry with an older stamp.
  return &(gRegistryFiles[path] = std::move(file)).names;
}

/// Every registered name of every registry file below the directory, in
/// subdirectory-name order, then file order.  false when the directory
/// cannot be listed.
bool RegistryNames(const char* registryDirectory, std::vector<std::string>* names) {
  names->clear();
  if (registryDirectory == nullptr) return false;
  TStrings subdirectories;
  ExtError error;
  if (!ListSubdirectories(registryDirectory, "*", 1, subdirectories, &error)) return false;
  // readdir order differs between file systems; the report should not.
  std::vector<std::string> sorted = subdirectories.items;
  std::sort(sorted.begin(), sorted.end());
  for (const std::string& subdirectory : sorted) {
    // A subdirectory whose registry file is missing or unreadable adds nothing and does not fail
    // the whole look-up.
    if (const auto* file = RegistryFileNames(subdirectory + "/" + kDB2ProfilesReg)) {
      names->insert(names->end(), file->begin(), file->end());
    }
  }
  return true;
}

/// <home of login>/sqllib/lib, or none when the login does not exist.
std::optional<std::string> InstanceLibLink(const DB2OwnerLookup& ownerHome, const std::string& login) {
  // With no look-up function set, no owner can be resolved, so every name is skipped.
  if (!ownerHome) return std::nullopt;
  auto home = ownerHome(login.c_str());
  if (!home) return std::nullopt;
  return *home + "/" + kDB2InstanceLibLink;
}

/// The real path of a path, or none.
std::optional<std::string> RealPath(const std::string& path) {
  // Called with a null buffer, realpath allocates the result with malloc, so it is copied and
  // freed here.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

}  // namespace

std::optional<std::string> DB2OwnerHome(const char* login) {
  // An empty or null login is refused before getpwnam is called.
  if (login == nullptr || *login == '\0') return std::nullopt;
  const passwd* entry = getpwnam(login);
  if (entry == nullptr || entry->pw_dir == nullptr) return std::nullopt;
  return std::string(entry->pw_dir);
}

void GetDB2Homes(TText* homes) { GetDB2HomesFromRegistry(kDB2RegistryDirectory, DB2OwnerHome, homes); }

void GetDB2HomesFromRegistry(const char* registryDirectory, const DB2OwnerLookup& ownerHome, TText* homes) {
  ClearTextIfAny(homes);
  if (homes == nullptr) return;
  std::vector<std::string> names;
  // A registry directory that cannot be listed returns before the VSE values are read, leaving
  // homes empty.
  if (!RegistryNames(registryDirectory, &names)) return;
  std::vector<std::string> candidates;
  for (const std::string& name : names) {
    auto link = InstanceLibLink(ownerHome, name);
    if (!link) continue;
    auto real = RealPath(*link);
    if (!real) continue;
    // The parent of the resolved link is the installation; for example a link resolving to
    // /opt/db2/lib gives /opt/db2.
    candidates.push_back(DirName(real->c_str()));
  }
  TTextPtr vseHomes = MakeText();
  // When the buffer cannot be allocated, the VSE values are skipped without an error and only the
  // registry candidates are checked.
  if (vseHomes) {
    GetAllVSEVariableValues(kDB2HomeVariable, vseHomes.get());
    for (int64_t i = 0; i < vseHomes->count; ++i) candidates.push_back(vseHomes->str(i));
  }
  ExtError error;
  for (const std::string& candidate : candidates) {
    if (CheckDB2Home(candidate.c_str(), &error) && IsDirectory(candidate.c_str()) &&
        TText__IndexOf(homes, candidate.c_str()) < 0) {
      TText__Add(homes, candidate.c_str());
    }
  }
}

int CheckDB2Home(const char* directory, ExtError* error) {
  ClearExtError(error);
  if (directory == nullptr || !IsDirectory(directory)) {
    // A null directory is reported with a null context.
    SetExtError(ENOENT, directory, error);
    return 0;
  }
  const std::string tool = std::string(directory) + "/" + kDB2HomeTool;
  if (!IsRegularFile(tool.c_str())) {
    SetExtError(ENOENT, tool.c_str(), error);
    return 0;
  }
  return 1;
}

int GetDB2LibraryDir(const char* installation, std::optional<std::string>* directory) {
  if (directory == nullptr) return 0;
  directory->reset();
  if (installation == nullptr) return 0;
  const std::string lib = std::string(installation) + "/lib";
  // On every failure the optional stays empty, because it is reset before the checks.
  if (!IsDirectory(lib.c_str())) return 0;
  *directory = lib;
  return 1;
}

int GetDB2ToolPath(std::string* path, ExtError* error) {
  // Homes without a lib directory give no directory and are skipped by BuildToolPath;
  // "GetDB2ToolPath" is the context of an ENOMEM failure.
  return BuildToolPath("GetDB2ToolPath", ListedBy(GetDB2Homes), [](const char* home) {
    std::optional<std::string> lib;
    GetDB2LibraryDir(home, &lib);
    return lib;
  }, path, error);
}

void GetDB2Instances(const char* installation, TText* instances) {
  GetDB2InstancesFromRegistry(kDB2RegistryDirectory, DB2OwnerHome, installation, instances);
}

void GetDB2InstancesFromRegistry(const char* registryDirectory, const DB2OwnerLookup& ownerHome,
                                 const char* installation, TText* instances) {
  ClearTextIfAny(instances);
  if (instances == nullptr || installation == nullptr) return;
  std::vector<std::string> names;
  if (!RegistryNames(registryDirectory, &names)) return;
  const std::string lib = std::string(installation) + "/lib";
  for (const std::string& name : names) {
    if (name == kDB2AdminInstance) continue;
    auto link = InstanceLibLink(ownerHome, name);
    if (!link) continue;
    int same = 0;
    ExtError error;
    // SameFile compares the files themselves rather than the path strings, so a link reaching
    // <installation>/lib by another spelling still matches. A SameFile failure only skips that
    // name.
    if (SameFile(link->c_str(), lib.c_str(), &same, &error) && same) TText__Add(instances, name.c_str());
  }
}

void ForgetDB2Files() { gRegistryFiles.clear(); }

// ---------------------------------------------------------------- tools

int RunDB2Command(const char* installation, const char* instance, const char* command, TText* output,
                  ExtError* error) {
  ClearExtError(error);
  // Output is cleared first, so every failing return leaves it empty.
  ClearTextIfAny(output);
  if (installation == nullptr || instance == nullptr || command == nullptr || output == nullptr) {
    SetExtError(EINVAL, "RunDB2Command", error);
    return 0;
  }
  const std::string bin = std::string(installation) + "/bin";
  // A ":" would split the directory into two search-path entries, one of
  // them a directory nobody chose.
  if (bin.find(':') != std::string::npos) {
    SetExtError(EINVAL, installation, error);
    return 0;
  }
  const std::string commandLine = std::string(kDB2Command) + " " + command;
  // The guards are declared before Set, so an early return after a failed Set still puts both
  // variables back when the guards go out of scope.
  EnvironmentVariableGuard path("PATH");
  EnvironmentVariableGuard db2instance(kDB2InstanceVariable);
  const std::string safePath = BuildSafePath(bin.c_str());
  if (!path.Set(safePath.c_str(), error) || !db2instance.Set(instance, error)) return 0;
  TTextPtr errors = MakeText();
  if (!errors) {
    SetExtError(ENOMEM, "RunDB2Command", error);
    return 0;
  }
  int exitCode = -1;
  if (!ExecuteCommandCapture(commandLine.c_str(), output, errors.get(), &exitCode, error)) {
    // Lines captured before the failure are dropped, keeping the rule that a failed run leaves
    // output empty.
    TText__Clear(output);
    return 0;
  }
  if (exitCode == 0) return 1;
  std::string message = ToolComplaint(output, errors.get());
  // Example: exit status 4 with nothing on either stream gives the message "exit status 4".
  if (message.empty()) message = "exit status " + std::to_string(exitCode);
  TText__Clear(output);
  SetExtError(-1, commandLine.c_str(), error);
  SetExtErrorMessage(message.c_str(), error);
  return 0;
}

namespace {

/// Lists the directory of an instance and keeps the parsed entries.
int ListDirectoryEntries(const char* installation, const char* instance, std::vector<DB2DirectoryEntry>* entries,
                         ExtError* error) {
  entries->clear();
  TTextPtr output = MakeText();
  if (!output) {
    // The context names GetDB2Databases, whose listings this helper produces.
    SetExtError(ENOMEM, "GetDB2Databases", error);
    return 0;
  }
  if (!RunDB2Command(installation, instance, kListDatabaseDirectory, output.get(), error)) return 0;
  *entries = ParseDB2DirectoryEntries(output.get());
  return 1;
}

}  // namespace

int GetDB2Databases(const char* installation, const char* instance, int selection, TText* aliases, TText* names,
                    ExtError* error) {
  ClearExtError(error);
  ClearTextIfAny(aliases);
  ClearTextIfAny(names);
  if (aliases == nullptr || names == nullptr) return 0;
  std::vector<DB2DirectoryEntry> entries;
  if (!ListDirectoryEntries(installation, instance, &entries, error)) return 0;
  std::vector<std::string> a, n;
  SelectDB2Databases(entries, selection, &a, &n);
  for (std::size_t i = 0; i < a.size(); ++i) {
    TText__Add(aliases, a[i].c_str());
    TText__Add(names, n[i].c_str());
  }
  return 1;
}

int GetDB2Version(const char* installation, DB2HomeInfo* info, ExtError* error) {
  ClearExtError(error);
  if (info == nullptr) return 0;
  info->version.reset();
  // The path is built even for a null installation (as "/bin/db2level") only to keep it constant;
  // the null test just below rejects that case.
  const std::string tool = std::string(installation != nullptr ? installation : "") + "/" + kDB2LevelTool;
  if (installation == nullptr || !IsRegularFile(tool.c_str())) {
    SetExtError(ENOENT, kDB2LevelName, error);
    return 0;
  }
  // Quoted, so an installation path with blanks or shell characters stays one word of the command
  // line.
  const std::string commandLine = ShellQuoted(tool);
  EnvironmentVariableGuard db2instance(kDB2InstanceVariable);
  TTextPtr output = MakeText(), errors = MakeText();
  if (!output || !errors) {
    SetExtError(ENOMEM, kGetDB2Version, error);
    return 0;
  }
  // The local instances must already be in the record; with none, the loop does not run and the
  // version look-up fails.
  const TText* instances = info->localInstances.get();
  for (int64_t i = 0; instances != nullptr && i < instances->count; ++i) {
    if (!db2instance.Set(instances->line(i), error)) return 0;
    int exitCode = -1;
    if (!ExecuteCommandCapture(commandLine.c_str(), output.get(), errors.get(), &exitCode, error)) return 0;
    // A run that exits non-zero or prints nothing only moves on to the next instance, while a run
    // that cannot be started fails the whole look-up.
    if (exitCode != 0 || output->count == 0) continue;
    if (auto version = ParseDB2LevelLine(output->str(0))) {
      info->version = std::move(version);
      // The result is that of putting DB2INSTANCE back, so a failed restore turns a found version
      // into a failure, with the version already set.
      return db2instance.Restore(error);
    }
  }
  SetExtError(-1, kGetDB2Version, error);
  SetExtErrorMessage(kUnableToDetermineVersion, error);
  return 0;
}

void GetDB2DSNs(TText* dsns, TText* descriptions) {
  SelectDSNsByDriver(kDB2DriverPattern, nullptr, nullptr, dsns, descriptions);
}

int GetDB2DatabaseForDSN(const char* installation, const char* instance, const char* dsn, std::string* alias,
                         ExtError* error) {
  ClearExtError(error);
  if (alias == nullptr) return 0;
  alias->clear();
  auto given = [](const char* text) { return text != nullptr && *text != '\0'; };
  // Any missing part, including an empty string, gives the not-found error with the DSN as
  // context.
  if (!given(installation) || !given(instance) || !given(dsn)) {
    SetExtError(-1, dsn, error);
    SetExtErrorMessage(kDSNNotFound, error);
    return 0;
  }
  *alias = dsn;
  return 1;
}

// ---------------------------------------------------------------- the whole installation

namespace {

/// The directory entries of each instance, listed once per record even when
/// the instance is registered twice or is both local and remote.
class InstanceListings {
 public:
  // installation_ is borrowed and must outlive the object; GetDB2HomeInfoParts keeps both on its
  // stack.
  explicit InstanceListings(const char* installation) : installation_(installation) {}

  /// The database list of the instance for a selection.
  DB2DatabaseList Databases(const char* instance, int selection) {
    // Keyed by instance name: the first request runs the listing and keeps its result, failure
    // included; later requests, with any selection, reuse it. An instance that is both local and
    // remote is listed once.
    auto found = listings_.find(instance);
    if (found == listings_.end()) {
      Listing listing;
      listing.listed = ListDirectoryEntries(installation_, instance, &listing.entries, &listing.error);
      found = listings_.emplace(instance, std::move(listing)).first;
    }
    DB2DatabaseList list;
    list.listed = found->second.listed;
    if (list.listed) {
      SelectDB2Databases(found->second.entries, selection, &list.aliases, &list.names);
    } else {
      list.error = found->second.error;
    }
    return list;
  }

 private:
  struct Listing {
    int listed = 0;
    // Holds the listing's failure, which is copied into each database list built from it.
    ExtError error{};
    std::vector<DB2DirectoryEntry> entries;
  };
  const char* installation_;
  std::map<std::string, Listing> listings_;
};

}  // namespace

int GetDB2HomeInfo(const char* installation, int scope, DB2HomeInfo* info, ExtError* error) {
  return GetDB2HomeInfoParts(installation, scope, kDB2InfoDataSources, info, error);
}

int GetDB2HomeInfoParts(const char* installation, int scope, int parts, DB2HomeInfo* info, ExtError* error) {
  ClearExtError(error);
  if (info == nullptr) return 0;
  // Creates any missing lists and empties the rest, so the record never keeps data from an earlier
  // installation.
  if (!InitDB2HomeInfo(info)) {
    SetExtError(ENOMEM, "GetDB2HomeInfo", error);
    return 0;
  }
  // The check comes before any field is set, so a rejected directory leaves an empty record.
  if (!CheckDB2Home(installation, error)) return 0;
  info->installation = installation;
  // A missing lib directory is not a failure; libraryDirectory just stays empty.
  GetDB2LibraryDir(installation, &info->libraryDirectory);
  const bool dataSources = (parts & kDB2InfoDataSources) != 0;
  if (dataSources) {
    std::string path;
    // The path is kept only when the configuration file exists as a regular file.
    if (GetODBCIniPath(&path) && IsRegularFile(path.c_str())) info->odbcIniPath = path;
  }
  InstanceListings listings(installation);
  if (ScopeHasLocal(scope)) {
    GetDB2Instances(installation, info->localInstances.get());
    // One empty CLI ini path per local instance keeps cliIniPaths in step with localInstances.
    for (int64_t i = 0; i < info->localInstances->count; ++i) TText__Add(info->cliIniPaths.get(), "");
    if (dataSources) GetDB2DSNs(info->localDSNs.get(), info->localDSNDescriptions.get());
    // This must follow GetDB2Instances, because GetDB2Version runs db2level once for each local
    // instance in the record; when it fails, the record is returned half filled.
    if (!GetDB2Version(installation, info, error)) return 0;
    for (int64_t i = 0; i < info->localInstances->count; ++i) {
      // One database list is pushed per instance, in the same order, keeping localDatabases in
      // step with localInstances.
      info->localDatabases.push_back(listings.Databases(info->localInstances->line(i), kDB2SelectLocal));
    }
  }
  if (ScopeHasRemote(scope)) {
    // The remote instances are looked up the same way as the local ones, so with scope both each
    // instance is found in listings and its directory is not listed a second time.
    GetDB2Instances(installation, info->remoteInstances.get());
    for (int64_t i = 0; i < info->remoteInstances->count; ++i) {
      // Selection 0 keeps only the entries whose type was read as Remote.
      info->remoteDatabases.push_back(listings.Databases(info->remoteInstances->line(i), kDB2SelectRemote));
    }
    if (dataSources) GetDB2DSNs(info->remoteDSNs.get(), info->remoteDSNDescriptions.get());
  }
  return 1;
}
