// Planner installations: the manager table and the platform it names, the
// client directory, the registry data (homes, schema, applications), the
// manager run that lists a server's databases, and the home record for the
// property collector.  The reader of the manager's output is a function over
// lines; the operations below it run the tool and hand the lines over.
#include "ext/ExtSupportPLANNER.h"

#include <strings.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "ext/ExtFiles.h"
#include "ext/ExtGuards.h"
#include "ext/ExtProcess.h"
#include "ext/ExtRegistry.h"
#include "ext/ExtStrings.h"
#include "ext/ExtSupportCommon.h"
#include "util/ShellCommand.h"

namespace {

/// Removes the trailing "/" of a directory (not of "/" itself), so that two
/// spellings of one directory compare equal.
std::string WithoutTrailingSlash(std::string text) {
  while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  // For example "D:/Planner/" and "D:/Planner\\" both give "D:/Planner". The size check keeps a
  // lone "/" as it is, and "//" shrinks only to "/".
  return text;
}

// False for a null b or an empty a. Otherwise the comparison is exact after trailing separators
// are dropped: "D:/Planner/" equals "D:/Planner", but case and the kind of inner separator still
// count.
bool SameDirectory(const std::string& a, const char* b) {
  return b != nullptr && !a.empty() && WithoutTrailingSlash(a) == WithoutTrailingSlash(b);
}

/// A registry value, looked up in the default view and then in the 32-bit
/// view; empty when neither holds it.
std::string RegistryText(int root, const std::string& key, const char* valueName) {
  // The value is filled only by a successful read. An empty value in the default view falls
  // through to the 32-bit view, and read errors are dropped.
  std::string value;
  ExtError ignored;
  // The default view comes first, so a value present in both views is taken from the default view.
  for (int view : {kRegistryDefaultView, kRegistry32BitView}) {
    if (ReadRegistryValue(root, key.c_str(), valueName, view, &value, &ignored) && !value.empty()) return value;
  }
  return {};
}

// Replaces the first "%s" of the format with the class id. For example "CLSID\\%s\\ProgID" with id
// "X" gives "CLSID\\X\\ProgID".
std::string ClassKey(const char* format, const std::string& classId) {
  std::string key(format);
  key.replace(key.find("%s"), 2, classId);
  return key;
}

/// The directory of an executable path as a registry value holds it: quotes
/// removed, arguments after the program ignored when the program is quoted.
std::string ServerDirectory(std::string value) {
  // Leading and trailing blanks are trimmed first, so a quote after a blank is still seen as the
  // opening quote.
  Trim(value);
  if (!value.empty() && value.front() == '"') {
    const std::size_t end = value.find('"', 1);
    // Without a closing quote, everything after the opening quote is taken as the program path.
    value = value.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  }
  NormalizeSeparators(value);
  const std::size_t slash = value.rfind('/');
  // The result is everything before the last "/". A path with no "/" gives "", and a program at
  // the root such as "/srv.exe" gives "/".
  return slash == std::string::npos ? std::string() : value.substr(0, slash == 0 ? 1 : slash);
}

// Scopes 0 and 2 include this machine's local data; any other scope gets only the client directory
// in GetPlannerHomeInfo.
bool ScopeHasLocal(int scope) { return scope == 0 || scope == 2; }

}  // namespace

// ---------------------------------------------------------------- the home record

namespace {

/// Every list of the record, for creating, clearing and releasing them.
std::array<TTextPtr*, 2> ListsOf(PlannerHomeInfo* info) {
  // Only the two TText lists are returned. The vector serverDatabases and the optionals are
  // emptied by ResetValues instead, so every release path calls both helpers.
  return {&info->applicationNames, &info->applicationModels};
}

// Shared by init, clear and free, so the optionals and server results are emptied the same way
// whatever happens to the lists.
void ResetValues(PlannerHomeInfo* info) {
  info->version.reset();
  info->clientDirectory.reset();
  info->serverDatabases.clear();
}

}  // namespace

// A null record gives 0, the same as running out of memory. Otherwise the result is whatever
// CreateOrClearTexts reports for the two lists.
int InitPlannerHomeInfo(PlannerHomeInfo* info) {
  if (info == nullptr) return 0;
  ResetValues(info);
  return CreateOrClearTexts(ListsOf(info));
}

// A null record is ignored. The lists stay allocated but empty, unlike FreePlannerHomeInfo.
void ClearPlannerHomeInfo(PlannerHomeInfo* info) {
  if (info == nullptr) return;
  ResetValues(info);
  ClearTexts(ListsOf(info));
}

// A null record is ignored. After this the lists are released, so InitPlannerHomeInfo must run
// before the record is filled again.
void FreePlannerHomeInfo(PlannerHomeInfo* info) {
  if (info == nullptr) return;
  ResetValues(info);
  FreeTexts(ListsOf(info));
}

// ---------------------------------------------------------------- readers

bool ParsePlannerDatabaseList(const TText* lines, std::vector<std::string>* databases) {
  // Databases are appended, never cleared here. GetPlannerDatabases relies on this to keep the
  // default database in front.
  if (lines == nullptr || databases == nullptr) return false;
  int64_t i = 0;
  while (i < lines->count && lines->str(i).rfind(kPlannerDatabasesHeading, 0) != 0) ++i;
  // No line starts with the heading (prefix match at position 0), so there is no list.
  if (i == lines->count) return false;
  // Every later line counts, including lines after blank ones. For "  - PROD " the text after the
  // first "-" trimmed gives "PROD"; "A-B" gives "B"; "x - " gives nothing.
  for (++i; i < lines->count; ++i) {
    const std::string& line = lines->str(i);
    const std::size_t dash = line.find('-');
    if (dash == std::string::npos) continue;
    std::string name = line.substr(dash + 1);
    Trim(name);
    if (!name.empty()) databases->push_back(std::move(name));
  }
  return true;
}

// kPlannerPlatformNone (0) and any unknown code fall to "unknown". Per the manager table, the
// "-64" and "-ia64" executables both map to ia64.
const char* PlannerPlatformName(int platformCode) {
  switch (platformCode) {
    case kPlannerPlatformIa32:
      return "ia32";
    case kPlannerPlatformX64:
      return "x64";
    case kPlannerPlatformIa64:
      return "ia64";
    default:
      return kPlannerPlatformUnknown;
  }
}

// Only the first ";"-item starting with kPlannerLoadPrefix decides, and the prefix match is
// case-sensitive. For "/a;/load:C:\\m\\plan.mdl", if that file exists, the result is "plan". Empty
// arguments give "".
std::string PlannerModelFromArguments(std::string_view arguments) {
  const std::string_view prefix(kPlannerLoadPrefix);
  while (true) {
    const std::size_t end = arguments.find(';');
    const std::string_view item = arguments.substr(0, end);
    if (item.substr(0, prefix.size()) == prefix) {
      std::string path(item.substr(prefix.size()));
      NormalizeSeparators(path);
      // A path ending in "/" names a model directory. The slash is dropped so that BaseName
      // returns the last directory name; for "/load:/m/plan/" that is "plan".
      if (!path.empty() && path.back() == '/') {
        path.pop_back();
        return BaseName(path.c_str());
      }
      if (!path.empty() && IsRegularFile(path.c_str())) return StripExtension(BaseName(path.c_str()).c_str());
      return {};
    }
    // The last item was checked and no "/load:" item was found.
    if (end == std::string_view::npos) return {};
    arguments.remove_prefix(end + 1);
  }
}

// ---------------------------------------------------------------- homes

void GetPlannerHomes(TText* homes) {
  // The registry keys are consulted newest release first. A path is added once, after trailing
  // separators are dropped, and only when it holds a manager executable.
  if (homes == nullptr) return;
  TText__Clear(homes);
  for (const char* key : kPlannerApplicationKeys) {
    const std::string path = WithoutTrailingSlash(RegistryText(kRegistryLocalMachine, key, kPlannerPathValue));
    ExtError ignored;
    if (path.empty() || TText__IndexOf(homes, path.c_str()) >= 0) continue;
    if (CheckPlannerHome(path.c_str(), &ignored)) TText__Append(homes, path.c_str());
  }
}

// Every output is reset before the search, so a failed search leaves platform code
// kPlannerPlatformNone and empty strings. The table is tried in order, debug builds first, and the
// first regular file wins. A null directory is joined as "". When nothing matches, the ENOENT
// context is the last candidate, the directory joined with "Quorvat-x64".
int FindPlannerManager(const char* directory, int* platformCode, std::string* suffix, std::string* name,
                       std::string* path, ExtError* error) {
  ClearExtError(error);
  if (platformCode != nullptr) *platformCode = kPlannerPlatformNone;
  if (suffix != nullptr) suffix->clear();
  if (name != nullptr) name->clear();
  if (path != nullptr) path->clear();
  std::string candidate;
  for (const PlannerManager& manager : kPlannerManagers) {
    candidate = JoinPath(directory != nullptr ? directory : "", manager.name);
    if (!IsRegularFile(candidate.c_str())) continue;
    if (platformCode != nullptr) *platformCode = manager.platformCode;
    if (suffix != nullptr) *suffix = manager.suffix;
    if (name != nullptr) *name = manager.name;
    if (path != nullptr) *path = candidate;
    return 1;
  }
  SetExtError(ENOENT, candidate.c_str(), error);
  return 0;
}

// A null directory is reported with the context "NULL". An existing directory without a manager
// gets FindPlannerManager's ENOENT naming the last candidate.
int CheckPlannerHome(const char* directory, ExtError* error) {
  ClearExtError(error);
  if (directory == nullptr || !IsDirectory(directory)) {
    SetExtError(ENOENT, directory != nullptr ? directory : "NULL", error);
    return 0;
  }
  return FindPlannerManager(directory, nullptr, nullptr, nullptr, nullptr, error);
}

// Errors are dropped. A directory without a manager leaves the code at kPlannerPlatformNone, which
// gives "unknown", and the manager name stays "".
void GetPlannerPlatform(const char* directory, std::string* platformName, std::string* managerName) {
  int code = kPlannerPlatformNone;
  std::string name;
  ExtError ignored;
  FindPlannerManager(directory, &code, nullptr, &name, nullptr, &ignored);
  if (platformName != nullptr) *platformName = PlannerPlatformName(code);
  if (managerName != nullptr) *managerName = name;
}

// The result is the directory text unchanged whenever it holds one of the client libraries or
// exists as a directory. A missing path gives none.
std::optional<std::string> GetPlannerClientDir(const char* directory) {
  if (directory == nullptr) return std::nullopt;
  for (const char* library : kPlannerClientLibraries) {
    if (IsRegularFile(JoinPath(directory, library).c_str())) return std::string(directory);
  }
  if (IsDirectory(directory)) return std::string(directory);
  return std::nullopt;
}

// The schema values come from the first application key, newest release first, whose Path names
// this directory. Example: "x64;;PLAN;9.0". Without such a key the result is "x64;;;".
std::string GetPlannerVersion(const char* directory) {
  std::string platform;
  GetPlannerPlatform(directory, &platform, nullptr);
  std::string schemaName;
  std::string schemaVersion;
  for (const char* key : kPlannerApplicationKeys) {
    if (!SameDirectory(RegistryText(kRegistryLocalMachine, key, kPlannerPathValue), directory)) continue;
    schemaName = RegistryText(kRegistryLocalMachine, key, kPlannerSchemaNameValue);
    schemaVersion = RegistryText(kRegistryLocalMachine, key, kPlannerSchemaVersionValue);
    break;
  }
  // The build field is kept for the layout of the text; nothing fills it.
  return platform + ";" + "" + ";" + schemaName + ";" + schemaVersion;
}

// Both lists are cleared even when the registry cannot be listed. Every CLSID subkey is examined,
// and "" reads each key's default value.
void GetPlannerApplications(const char* directory, TText* names, TText* models) {
  if (names == nullptr || models == nullptr) return;
  TText__Clear(names);
  TText__Clear(models);
  TStrings classes;
  ExtError ignored;
  if (directory == nullptr || !ListRegistryKeys(kRegistryClassesRoot, kClassIdKey, kRegistryDefaultView, classes,
                                                &ignored)) {
    return;
  }
  for (const std::string& classId : classes.items) {
    const std::string server = RegistryText(kRegistryClassesRoot, ClassKey(kLocalServerKeyFormat, classId), "");
    // Only classes whose local server executable lies directly in this directory count.
    if (!SameDirectory(ServerDirectory(server), directory)) continue;
    std::string name = RegistryText(kRegistryClassesRoot, ClassKey(kProgIdKeyFormat, classId), "");
    const std::size_t dot = name.find('.');
    // A ProgID such as "Quorvat.Planner.1" gives "Planner.1". A ProgID without "." is kept whole.
    if (dot != std::string::npos) name = name.substr(dot + 1);
    // Names are kept once, compared without case. The name and its model are appended together so
    // that item i of both lists belongs to the same class.
    if (name.empty() || TText__IndexOfNoCase(names, name.c_str()) >= 0) continue;
    const std::string arguments =
        RegistryText(kRegistryClassesRoot, ClassKey(kServerArgumentsKeyFormat, classId), "");
    TText__Append(names, name.c_str());
    TText__Append(models, PlannerModelFromArguments(arguments).c_str());
  }
}

// Succeeds even when no home is registered; the path is then "". The client directories are joined
// with ":" in the order of GetPlannerHomes.
int GetPlannerToolPath(std::string* path, ExtError* error) {
  ClearExtError(error);
  if (path == nullptr) return 0;
  path->clear();
  TTextPtr homes = MakeText();
  if (!homes) {
    SetExtError(ENOMEM, "GetPlannerToolPath", error);
    return 0;
  }
  GetPlannerHomes(homes.get());
  for (int64_t i = 0; i < homes->count; ++i) {
    const auto client = GetPlannerClientDir(homes->line(i));
    if (!client) continue;
    if (!path->empty()) *path += ":";
    *path += *client;
  }
  return 1;
}

// ---------------------------------------------------------------- the manager

std::string PlannerManagerCommand(const std::string& managerPath, const char* host, const char* registryName,
                                  const char* arguments) {
  // Each option and its value are quoted as one word, so a host or name holding blanks stays one
  // argument. The trailing blank is added even when arguments is null.
  std::string command = ShellWord(managerPath);
  if (host != nullptr && *host != '\0') command += " " + ShellWord(std::string(kPlannerHostOption) + host);
  if (registryName != nullptr && *registryName != '\0') {
    command += " " + ShellWord(std::string(kPlannerRegNameOption) + registryName);
  }
  command += " ";
  if (arguments != nullptr) command += arguments;
  return command;
}

// The caller's output is cleared first and filled only after a complete success, so any failure
// leaves it empty.
int RunPlannerManager(const char* installation, const char* host, const char* registryName, const char* arguments,
                      TText* output, ExtError* error) {
  ClearExtError(error);
  if (output != nullptr) TText__Clear(output);
  TTextPtr out = MakeText();
  TTextPtr err = MakeText();
  if (!out || !err) {
    SetExtError(ENOMEM, "RunPlannerManager", error);
    return 0;
  }
  std::string managerPath;
  // Checks that a manager executable exists before PATH is touched; the error then names the last
  // candidate path.
  if (!FindPlannerManager(installation, nullptr, nullptr, nullptr, &managerPath, error)) return 0;

  // The manager may start helpers of its own directory: it runs with that
  // directory in its search path, after the system directories.
  EnvironmentVariableGuard searchPath("PATH");
  // If PATH cannot be set, nothing is run.
  if (!searchPath.Set(BuildSafePath(installation).c_str(), error)) return 0;

  // The manager is started by its path, so that no tool of the same name in
  // a system directory, nor a directory name holding ":", decides what runs.
  const std::string command = PlannerManagerCommand(managerPath, host, registryName, arguments);
  // Starts at -1 so that a run that never reports an exit status counts as a failure.
  int exitCode = -1;
  if (!ExecuteCommandCapture(command.c_str(), out.get(), err.get(), &exitCode, error)) return 0;
  if (exitCode != 0) {
    FailWithToolComplaint(command.c_str(), out.get(), err.get(), error);
    return 0;
  }
  // PATH is put back before the output is copied. A failed restore gives 0 even though the tool
  // succeeded.
  if (!searchPath.Restore(error)) return 0;
  if (output != nullptr) {
    for (int64_t i = 0; i < out->count; ++i) {
      // A failed append clears what was copied so far, so the caller never sees a partial list.
      if (!TText__Append(output, out->line(i))) {
        TText__Clear(output);
        SetExtError(ENOMEM, "RunPlannerManager", error);
        return 0;
      }
    }
  }
  return 1;
}

// The default database is stored before any check. A failure, even for a missing registry name,
// still leaves it as the first item. An empty but non-null registry name runs the manager without
// /RegName.
int GetPlannerDatabases(const char* installation, const char* host, const char* registryName,
                        const char* defaultDatabase, std::vector<std::string>* databases, ExtError* error) {
  ClearExtError(error);
  if (databases == nullptr) return 0;
  databases->clear();
  if (defaultDatabase != nullptr && *defaultDatabase != '\0') databases->emplace_back(defaultDatabase);
  if (registryName == nullptr) {
    SetExtError(EINVAL, kGetPlannerDatabases, error);
    SetExtErrorMessage(kPlannerNoRegistryName, error);
    return 0;
  }
  TTextPtr output = MakeText();
  if (!output) {
    SetExtError(ENOMEM, kGetPlannerDatabases, error);
    return 0;
  }
  if (!RunPlannerManager(installation, host, registryName, kPlannerListArgument, output.get(), error)) return 0;
  if (!ParsePlannerDatabaseList(output.get(), databases)) {
    // A run that succeeded but printed no heading line gets code -1 with the installation as
    // context.
    SetExtError(-1, installation, error);
    SetExtErrorMessage(kPlannerNoDatabaseList, error);
    return 0;
  }
  return 1;
}

// ---------------------------------------------------------------- the whole home

void GetPlannerServerDatabases(const char* installation, PlannerHomeInfo* info) {
  // Each application is listed on this machine: host "" leaves /Host out of the command. An
  // application whose model is missing from the shorter model list gets "" as its default.
  if (info == nullptr) return;
  info->serverDatabases.clear();
  const TText* names = info->applicationNames.get();
  const TText* models = info->applicationModels.get();
  for (int64_t i = 0; names != nullptr && i < names->count; ++i) {
    const char* model = models != nullptr && i < models->count ? models->line(i) : "";
    PlannerServerDatabases server;
    server.listed = GetPlannerDatabases(installation, "", names->line(i), model, &server.databases,
                                        &server.failure) != 0;
    // Success resets the failure, so a listed server always carries code 0.
    if (server.listed) ClearExtError(&server.failure);
    info->serverDatabases.push_back(std::move(server));
  }
}

// The record is reset before the home is checked, so a home that fails the check leaves an empty
// record. The client directory is filled for every scope.
int GetPlannerHomeInfo(const char* installation, int scope, PlannerHomeInfo* info, ExtError* error) {
  ClearExtError(error);
  if (info == nullptr) return 0;
  if (!InitPlannerHomeInfo(info)) {
    SetExtError(ENOMEM, "GetPlannerHomeInfo", error);
    return 0;
  }
  if (!CheckPlannerHome(installation, error)) return 0;
  info->clientDirectory = GetPlannerClientDir(installation);
  if (ScopeHasLocal(scope)) {
    info->version = GetPlannerVersion(installation);
    GetPlannerApplications(installation, info->applicationNames.get(), info->applicationModels.get());
    GetPlannerServerDatabases(installation, info);
  }
  return 1;
}
