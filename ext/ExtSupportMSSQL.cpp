// SQL Server installations: the registry readers that find installations,
// instances, versions, remote servers and the servers of ODBC data sources;
// the query tool's command line and the reader of its output; and the
// installation record for the property collector.
#include "ext/ExtSupportMSSQL.h"

#include <strings.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "ext/ExtErrors.h"
#include "ext/ExtFiles.h"
#include "ext/ExtProcess.h"
#include "ext/ExtProgs.h"
#include "ext/ExtRegEx.h"
#include "ext/ExtRegistry.h"
#include "ext/ExtStrings.h"
#include "ext/ExtSupportCommon.h"
#include "ext/ExtSupportORACLE.h"
#include "ext/ExtUtils.h"
#include "util/ShellCommand.h"

namespace {

/// The registry the readers consult; empty functions mean the platform's.
/// Owned by this module, replaced by SetSqlServerRegistry.
SqlServerRegistry gRegistry;

/// The views every lookup is made in, in order.
constexpr int kViews[] = {kRegistryDefaultView, kRegistry32BitView};

// Uses the injected reader when one is set, otherwise reads the value below the local machine from
// the platform registry. The read's error is dropped, so callers see only 1 or 0.
int ReadInView(const char* key, const char* valueName, int view, std::string* value) {
  if (gRegistry.read) return gRegistry.read(key, valueName, view, value);
  ExtError ignored;
  return ReadRegistryValue(kRegistryLocalMachine, key, valueName, view, value, &ignored);
}

// Clears names first. With the platform registry, the names are the key's subkeys followed by what
// the value listing puts into found. When either listing fails the result is 0, even if names
// already holds some entries.
int ListInView(const char* key, int view, std::vector<std::string>* names) {
  names->clear();
  if (gRegistry.list) return gRegistry.list(key, view, names);
  ExtError ignored;
  TStrings found;
  if (!ListRegistryKeys(kRegistryLocalMachine, key, view, found, &ignored)) return 0;
  names->insert(names->end(), found.items.begin(), found.items.end());
  if (!ListRegistryValues(kRegistryLocalMachine, key, view, found, &ignored)) return 0;
  names->insert(names->end(), found.items.begin(), found.items.end());
  return 1;
}

/// The value under key in the first view that answers; none when no view does.
std::optional<std::string> ReadRegistry(const std::string& key, const char* valueName) {
  // Tries the default view, then the 32-bit view. The first view that answers wins, even when its
  // value is empty.
  for (int view : kViews) {
    std::string value;
    if (ReadInView(key.c_str(), valueName, view, &value)) return value;
  }
  return std::nullopt;
}

// Comparing the sizes first lets strncasecmp look at exactly that many bytes. For example, "BOX"
// and "box" are equal, while "box" and "box1" differ by length alone.
bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

/// 1 when both paths name the same file (device and inode).
bool IsSameFile(const std::string& a, const char* b) {
  // An empty or null path never matches and SameFile is not asked. A failing SameFile also counts
  // as different files.
  if (a.empty() || b == nullptr || *b == '\0') return false;
  int same = 0;
  ExtError error;
  return SameFile(a.c_str(), b, &same, &error) != 0 && same != 0;
}

// Gives an empty name when the host name cannot be read. Callers then see every data source as
// non-local, and the server name of a named instance becomes "\" followed by the instance.
std::string HostName() {
  std::string host;
  ExtError error;
  if (!GetHostName(&host, &error)) host.clear();
  return host;
}

/// The part of a server name before its first "\".
std::string_view HostPart(std::string_view server) { return server.substr(0, server.find('\\')); }

/// The setup key of an instance: the instance-names entry appended to the
/// product key, or the instance key when that entry cannot be read.
std::string SetupKeyOf(const std::string& instance, const std::string& instanceKey) {
  // For example, an entry "E" gives "<root key>\E". An instance without an entry keeps the
  // instance key it was given.
  auto entry = ReadRegistry(kSqlServerInstanceNamesKey, instance.c_str());
  if (!entry) return instanceKey;
  return std::string(kSqlServerRootKey) + "\\" + *entry;
}

/// The installation directories the registry names: each installed
/// instance's SQLPath, then the default instance's.
std::vector<std::pair<std::string, std::string>> RegisteredInstances() {
  // A default instance and an installed instance can name the same SQLPath, so callers must expect
  // duplicate paths.
  std::vector<std::pair<std::string, std::string>> instances;  // instance, SQLPath
  if (auto installed = ReadRegistry(kSqlServerRootKey, kSqlServerInstalledInstances)) {
    TStrings names;
    SplitByChar('\n', installed->c_str(), names, 1);
    for (const std::string& name : names.items) {
      // Empty items, such as the one a trailing newline leaves, are skipped.
      if (name.empty()) continue;
      // Each instance's setup key is "<root>\<name>\<setup subkey>". An instance without a SQLPath
      // there is left out.
      const std::string setup = std::string(kSqlServerRootKey) + "\\" + name + "\\" + kSqlServerSetupSubkey;
      if (auto path = ReadRegistry(setup, kSqlServerSqlPath)) instances.emplace_back(name, *path);
    }
  }
  // The default instance comes last and uses its own key, not a key below the root.
  const std::string setup = std::string(kSqlServerDefaultInstanceKey) + "\\" + kSqlServerSetupSubkey;
  if (auto path = ReadRegistry(setup, kSqlServerSqlPath)) instances.emplace_back(kSqlServerDefaultInstance, *path);
  return instances;
}

/// A SQL Server data source of the ODBC configuration and its server.
struct SqlServerSource {
  std::string name;
  std::string description;
  std::string server;  // "(local)" replaced by the host name; empty when none
  // True when the part of server before the first "\" equals this host's name, case ignored.
  bool local = false;
};

/// The data sources whose driver matches the patterns, with their servers
/// read from the registry.
std::vector<SqlServerSource> SelectSources(const char* pattern3) {
  std::vector<SqlServerSource> sources;
  TTextPtr dsns = MakeText(), descriptions = MakeText();
  // When a text buffer cannot be created, the result is no sources rather than a failure.
  if (!dsns || !descriptions) return sources;
  // The third driver pattern is passed as given. Local lookups pass kSqlServerDriverPattern3 and
  // remote ones pass null, so the two selections can differ.
  SelectDSNsByDriver(kSqlServerDriverPattern1, kSqlServerDriverPattern2, pattern3, dsns.get(), descriptions.get());
  const std::string host = HostName();
  // descriptions is in step with dsns, so item i describes data source i.
  for (int64_t i = 0; i < dsns->count; ++i) {
    SqlServerSource source{dsns->str(i), descriptions->str(i), {}, false};
    char key[kExtContextSize];
    // The registry key is formatted into a buffer of kExtContextSize; snprintf cuts off a longer
    // DSN name.
    std::snprintf(key, sizeof key, kSqlServerDsnKeyFormat, source.name.c_str());
    // The first server value is preferred and the second is the fallback. When neither exists,
    // server stays empty.
    auto server = ReadRegistry(key, kSqlServerDsnServer);
    if (!server) server = ReadRegistry(key, kSqlServerDsnServerName);
    if (server) {
      std::optional<std::string> replaced;
      ExtError error;
      // For example, with host "box", "(local)\INST" becomes "box\INST". When the replacement
      // fails or yields nothing, the value read is kept unchanged.
      if (ReplacePattern(1, kRegExPosix, kSqlServerLocalPattern, host.c_str(), server->c_str(), &replaced, &error) &&
          replaced) {
        source.server = *replaced;
      } else {
        source.server = *server;
      }
    }
    // For example, server "BOX\INST" on host "box" is local. With an empty host name, no source is
    // local.
    source.local = !host.empty() && EqualNoCase(HostPart(source.server), host);
    sources.push_back(std::move(source));
  }
  return sources;
}

/// Appends the sources that reach the server: local ones or remote ones.
template <class Out>
void KeepSources(const std::vector<SqlServerSource>& sources, bool local, const char* server, Out&& add) {
  // A null server acts as the empty name, so only sources without a server match it.
  const std::string_view wanted = server != nullptr ? server : "";
  for (const SqlServerSource& source : sources) {
    // The kind and the whole server name (case ignored) must both match. For example, a local
    // source "box\INST" matches "BOX\inst" but not "box".
    if (source.local == local && EqualNoCase(source.server, wanted)) add(source);
  }
}

/// The servers this machine connects to, once each (case ignored), that are
/// not this machine.
std::vector<std::string> RemoteServers() {
  std::vector<std::string> servers;
  for (const char* key : kSqlServerRemoteServerKeys) {
    for (int view : kViews) {
      std::vector<std::string> names;
      // A key that cannot be listed in a view is skipped, not treated as a failure.
      if (!ListInView(key, view, &names)) continue;
      for (std::string& name : names) {
        // Names IsSqlServerNameRemote rejects, such as this host or empty names, are left out.
        if (!IsSqlServerNameRemote(name.c_str())) continue;
        bool known = false;
        // A linear scan, case ignored: the first spelling met, in key then view order, is kept.
        for (const std::string& server : servers) known = known || EqualNoCase(server, name);
        if (!known) servers.push_back(std::move(name));
      }
    }
  }
  return servers;
}

/// The databases of a server into a record's list; the failure stays in
/// firstError when that holds none yet.
void ListDatabases(const char* installation, const char* server, SqlServerDatabaseList* list, ExtError* firstError) {
  // The list is reset before any work, so every early return leaves listed 0 and no names.
  list->listed = 0;
  list->names.clear();
  TTextPtr rows = MakeText();
  ExtError error;
  // Running out of memory here leaves listed 0 without recording any error.
  if (!rows) return;
  if (!GetSqlServerDatabases(installation, server, rows.get(), &error)) {
    // Only the first failure of a whole record is kept; later ones are dropped.
    if (firstError != nullptr && firstError->code == 0) *firstError = error;
    return;
  }
  // listed is 1 even when there are no rows, which keeps an empty server apart from a failed
  // listing.
  list->listed = 1;
  for (int64_t i = 0; i < rows->count; ++i) list->names.push_back(rows->str(i));
}

bool ScopeHasLocal(int scope) { return scope == kScopeLocal || scope == kScopeBoth; }
bool ScopeHasRemote(int scope) { return scope == kScopeRemote || scope == kScopeBoth; }

}  // namespace

// Passing empty functions makes ReadInView and ListInView fall back to the platform registry
// again.
void SetSqlServerRegistry(SqlServerRegistry registry) { gRegistry = std::move(registry); }

// ---------------------------------------------------------------- the installation record

namespace {

// Init, Clear and Free all walk this one array, so they always treat the same three text lists.
std::array<TTextPtr*, 3> ListsOf(SqlServerHomeInfo* info) {
  return {&info->localDSNs, &info->localDSNDescriptions, &info->remoteServers};
}

// Empties the optional strings, the local database list and the per-server vectors; the text lists
// are handled by the callers.
void ResetFields(SqlServerHomeInfo* info) {
  for (std::optional<std::string>* field : {&info->version, &info->toolDirectory, &info->instanceName,
                                            &info->serverName, &info->instanceKey, &info->setupKey,
                                            &info->odbcIniPath}) {
    field->reset();
  }
  info->localDatabases = SqlServerDatabaseList{};
  info->remoteDatabases.clear();
  info->remoteDSNs.clear();
}

}  // namespace

// A null record gives 0. Otherwise the result is what CreateOrClearTexts gives for the three
// lists.
int InitSqlServerHomeInfo(SqlServerHomeInfo* info) {
  if (info == nullptr) return 0;
  ResetFields(info);
  return CreateOrClearTexts(ListsOf(info));
}

void ClearSqlServerHomeInfo(SqlServerHomeInfo* info) {
  if (info == nullptr) return;
  ResetFields(info);
  ClearTexts(ListsOf(info));
}

void FreeSqlServerHomeInfo(SqlServerHomeInfo* info) {
  if (info == nullptr) return;
  ResetFields(info);
  FreeTexts(ListsOf(info));
}

// ---------------------------------------------------------------- parsers

void ParseSqlServerQueryOutput(const TText* lines, int trimFlag, TText* rows) {
  // rows is emptied before the null check, so null lines still leave rows empty.
  ClearTextIfAny(rows);
  if (lines == nullptr || rows == nullptr) return;
  // Lines the tool wrapped are joined back first.
  std::vector<std::string> joined;
  // For example, the lines "ab" and "<continuation>cd" become "abcd". A continuation line with
  // nothing before it becomes a line of its own, without the marker.
  for (int64_t i = 0; i < lines->count; ++i) {
    const std::string& line = lines->str(i);
    if (!line.empty() && line.front() == kSqlServerContinuation && !joined.empty()) {
      joined.back().append(line, 1);
    } else if (!line.empty() && line.front() == kSqlServerContinuation) {
      joined.push_back(line.substr(1));
    } else {
      joined.push_back(line);
    }
  }
  // The heading and its underline are no rows.
  std::vector<std::string> result;
  TStrings fields;
  // Starting at index 2 skips the heading and its underline, so output of fewer than three lines
  // gives no rows.
  for (std::size_t i = 2; i < joined.size(); ++i) {
    TStrings__Clear(fields);
    // Each row is split at the column separator and joined again with it.
    SplitByChar(kSqlServerColumnSeparator, joined[i].c_str(), fields, 1);
    result.push_back(JoinWithChar(kSqlServerColumnSeparator, 0, fields));
  }
  // A blank line and the row count end the output.
  if (trimFlag != 0 && result.size() >= 2 && result[result.size() - 2].empty()) result.resize(result.size() - 2);
  for (const std::string& row : result) TText__Append(rows, row.c_str());
}

// For example, "8.0.760" becomes " 8. 0. 760", because %2s and %4s pad on the left with spaces. A
// value of any other part count, such as "9.00", is returned unchanged.
std::string FormatSqlServerVersion(std::string_view value) {
  TStrings parts;
  const std::string text(value);
  SplitByChar('.', text.c_str(), parts, 0);
  char formatted[kExtContextSize];
  if (parts.count() == 3) {
    std::snprintf(formatted, sizeof formatted, "%2s.%2s.%4s", parts[0], parts[1], parts[2]);
    return formatted;
  }
  if (parts.count() == 4) {
    std::snprintf(formatted, sizeof formatted, "%2s.%2s.%4s.%2s", parts[0], parts[1], parts[2], parts[3]);
    return formatted;
  }
  return text;
}

int IsSqlServerNameRemote(const char* name) {
  // A null or empty name is never remote.
  if (name == nullptr || *name == '\0') return 0;
  for (const char* local : kSqlServerLocalNames) {
    if (strcasecmp(name, local) == 0) return 0;
  }
  const std::string_view text(name);
  // A name holding "$" or "^" is never remote.
  if (text.find_first_of("$^") != std::string_view::npos) return 0;
  // Only the part before the first "\" is checked. For example, "box\INST" on host box gives 0.
  const std::string host(HostPart(text));
  return IsLocalHost(host.c_str()) ? 0 : 1;
}

// ---------------------------------------------------------------- installations

void GetSqlServerHomes(TText* homes) {
  // homes is emptied before the null check.
  ClearTextIfAny(homes);
  if (homes == nullptr) return;
  for (const auto& [instance, path] : RegisteredInstances()) {
    ExtError error;
    // Instances whose path is empty or lacks the home tool are skipped, and their error is
    // dropped.
    if (path.empty() || !CheckSqlServerHome(path.c_str(), &error)) continue;
    // A path named by several instances is added once, at its first place in registry order.
    if (TText__IndexOf(homes, path.c_str()) < 0) TText__Add(homes, path.c_str());
  }
}

// A null directory is checked as "". When it is not a directory, the ENOENT error names the
// directory; otherwise it names the missing tool path.
int CheckSqlServerHome(const char* directory, ExtError* error) {
  ClearExtError(error);
  const std::string home = directory != nullptr ? directory : "";
  if (!IsDirectory(home.c_str())) {
    SetExtError(ENOENT, home.c_str(), error);
    return 0;
  }
  const std::string tool = JoinPath(home.c_str(), kSqlServerHomeTool);
  if (!IsRegularFile(tool.c_str())) {
    SetExtError(ENOENT, tool.c_str(), error);
    return 0;
  }
  return 1;
}

// The output is reset first, so it holds a value only when 1 is returned. A null output gives 0
// and nothing else happens.
int GetSqlServerToolDir(const char* installation, std::optional<std::string>* toolDirectory) {
  if (toolDirectory == nullptr) return 0;
  toolDirectory->reset();
  if (installation == nullptr || *installation == '\0') return 0;
  std::string directory = JoinPath(installation, kSqlServerToolDirectory);
  if (!IsDirectory(directory.c_str())) return 0;
  *toolDirectory = std::move(directory);
  return 1;
}

// Hands BuildToolPath the installations GetSqlServerHomes lists and a lookup of each one's tool
// directory, with this function's name as context.
int GetSqlServerToolPath(std::string* path, ExtError* error) {
  return BuildToolPath("GetSqlServerToolPath", ListedBy(GetSqlServerHomes), [](const char* home) {
    std::optional<std::string> tools;
    GetSqlServerToolDir(home, &tools);
    return tools;
  }, path, error);
}

int FindSqlServerInstance(const char* installation, std::string* instance, std::string* server,
                          std::string* instanceKey, std::string* setupKey, ExtError* error) {
  ClearExtError(error);
  // Null outputs are skipped, so callers may ask for only some of the four.
  for (std::string* out : {instance, server, instanceKey, setupKey}) {
    if (out != nullptr) out->clear();
  }
  const std::string host = HostName();
  for (const auto& [name, path] : RegisteredInstances()) {
    // Paths are compared by file identity, so two spellings of one directory match. The first
    // registered match wins, and installed instances come before the default.
    if (!IsSameFile(path, installation)) continue;
    const bool isDefault = name == kSqlServerDefaultInstance;
    const std::string key =
        isDefault ? std::string(kSqlServerDefaultInstanceKey) : std::string(kSqlServerRootKey) + "\\" + name;
    if (instance != nullptr) *instance = name;
    // For example, host "box" gives "box" for the default instance and "box\INST" for instance
    // INST.
    if (server != nullptr) *server = isDefault ? host : host + "\\" + name;
    if (instanceKey != nullptr) *instanceKey = key;
    if (setupKey != nullptr) *setupKey = SetupKeyOf(name, key);
    return 1;
  }
  // When no registered instance matches, the result is ENOENT with the installation as context and
  // the no-instance message.
  SetExtError(ENOENT, installation != nullptr ? installation : "", error);
  SetExtErrorMessage(kSqlServerNoInstance, error);
  return 0;
}

int GetSqlServerVersion(const char* instanceKey, SqlServerHomeInfo* info, ExtError* error) {
  ClearExtError(error);
  if (info == nullptr) return 0;
  info->version.reset();
  // A null instance key leaves the key starting with "\".
  const std::string key = std::string(instanceKey != nullptr ? instanceKey : "") + "\\" + kSqlServerVersionSubkey;
  // The CSD version is preferred over the current version, and the value found is stored formatted
  // by FormatSqlServerVersion.
  auto value = ReadRegistry(key, kSqlServerCSDVersion);
  if (!value) value = ReadRegistry(key, kSqlServerCurrentVersion);
  if (!value) {
    SetExtError(ENOENT, key.c_str(), error);
    return 0;
  }
  info->version = FormatSqlServerVersion(*value);
  return 1;
}

// ---------------------------------------------------------------- queries

int RunSqlServerQuery(const char* installation, const char* server, const char* sql, int trimFlag, TText* rows,
                      ExtError* error) {
  ClearExtError(error);
  ClearTextIfAny(rows);
  if (rows == nullptr) return 0;
  // isql is preferred. When neither isql nor osql is a regular file, the error names osql.
  const std::string tools = JoinPath(installation != nullptr ? installation : "", kSqlServerToolDirectory);
  std::string tool = JoinPath(tools.c_str(), kSqlServerIsql);
  if (!IsRegularFile(tool.c_str())) {
    tool = JoinPath(tools.c_str(), kSqlServerOsql);
    if (!IsRegularFile(tool.c_str())) {
      SetExtError(ENOENT, kSqlServerOsql, error);
      return 0;
    }
  }
  // Tool, server and SQL text stand between double quotes; the escaping
  // keeps any name from ending its word.
  const std::string escapedTool = ShellEscapeInQuotes(tool);
  const std::string escapedServer = ShellEscapeInQuotes(server != nullptr ? server : "");
  const std::string escapedSql = ShellEscapeInQuotes(sql != nullptr ? sql : "");
  // The command is measured first, then written into a buffer one byte longer for the terminating
  // NUL, which the resize removes. A negative length leaves the command empty.
  const int length = std::snprintf(nullptr, 0, kSqlServerQueryFormat, escapedTool.c_str(), escapedServer.c_str(),
                                   kSqlServerColumnSeparator, escapedSql.c_str());
  std::string command(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
  std::snprintf(command.data(), command.size(), kSqlServerQueryFormat, escapedTool.c_str(), escapedServer.c_str(),
                kSqlServerColumnSeparator, escapedSql.c_str());
  command.resize(command.size() - 1);

  TTextPtr output = MakeText(), errors = MakeText();
  if (!output || !errors) {
    SetExtError(ENOMEM, "RunSqlServerQuery", error);
    return 0;
  }
  int exitCode = -1;
  // When the command cannot run at all, ExecuteCommandCapture's error is returned as it is.
  if (!ExecuteCommandCapture(command.c_str(), output.get(), errors.get(), &exitCode, error)) return 0;
  // Success needs exit status 0 and no standard error lines. Any standard error line fails the
  // query even with status 0.
  if (exitCode == 0 && errors->count == 0) {
    ParseSqlServerQueryOutput(output.get(), trimFlag, rows);
    return 1;
  }
  FailWithToolComplaint(command.c_str(), output.get(), errors.get(), error);
  return 0;
}

int GetSqlServerDatabases(const char* installation, const char* server, TText* databases, ExtError* error) {
  ClearExtError(error);
  ClearTextIfAny(databases);
  // An empty or null server fails with EINVAL before any tool runs.
  if (server == nullptr || *server == '\0') {
    SetExtError(EINVAL, "GetSqlServerDatabases", error);
    return 0;
  }
  // Trim flag 1 drops the blank line and the row count that end the listing.
  return RunSqlServerQuery(installation, server, kSqlServerDatabasesQuery, 1, databases, error);
}

// ---------------------------------------------------------------- ODBC data sources

void GetSqlServerLocalDSNs(const char* server, TText* dsns, TText* descriptions) {
  ClearTextIfAny(dsns);
  ClearTextIfAny(descriptions);
  if (dsns == nullptr || descriptions == nullptr) return;
  // Local sources are selected with the third driver pattern and must name exactly the given
  // server.
  KeepSources(SelectSources(kSqlServerDriverPattern3), true, server, [&](const SqlServerSource& source) {
    TText__Add(dsns, source.name.c_str());
    TText__Add(descriptions, source.description.c_str());
  });
}

void GetSqlServerRemoteDSNs(const char* server, TText* dsns, TText* descriptions) {
  ClearTextIfAny(dsns);
  ClearTextIfAny(descriptions);
  if (dsns == nullptr || descriptions == nullptr) return;
  // Remote sources are selected without the third pattern.
  KeepSources(SelectSources(nullptr), false, server, [&](const SqlServerSource& source) {
    TText__Add(dsns, source.name.c_str());
    TText__Add(descriptions, source.description.c_str());
  });
}

// ---------------------------------------------------------------- the whole installation

int GetSqlServerHomeInfo(const char* installation, int scope, SqlServerHomeInfo* info, ExtError* error) {
  // The data-source part is always asked for here.
  return GetSqlServerHomeInfoParts(installation, scope, kSqlServerInfoDataSources, info, error);
}

int GetSqlServerHomeInfoParts(const char* installation, int scope, int parts, SqlServerHomeInfo* info,
                              ExtError* error) {
  ClearExtError(error);
  if (info == nullptr) return 0;
  // InitSqlServerHomeInfo also empties the record, so each call starts from a blank one.
  if (!InitSqlServerHomeInfo(info)) {
    SetExtError(ENOMEM, "GetSqlServerHomeInfo", error);
    return 0;
  }
  // When the installation check fails, the record stays initialized and empty, and the check's
  // error is returned.
  if (!CheckSqlServerHome(installation, error)) return 0;
  // A missing tool directory leaves the field empty without failing.
  GetSqlServerToolDir(installation, &info->toolDirectory);
  const bool dataSources = (parts & kSqlServerInfoDataSources) != 0;
  if (dataSources) {
    std::string path;
    // The configuration path is kept only when data sources are asked for and the file exists.
    if (GetODBCIniPath(&path) && IsRegularFile(path.c_str())) info->odbcIniPath = path;
  }
  // A failed database listing is kept here and handed to the caller at the end.
  ExtError firstFailure;
  ClearExtError(&firstFailure);
  if (ScopeHasLocal(scope)) {
    std::string instance, server, instanceKey, setupKey;
    // When the instance or its version cannot be found, the record is cleared and 0 returned with
    // that error, so the remote part never runs.
    if (!FindSqlServerInstance(installation, &instance, &server, &instanceKey, &setupKey, error) ||
        !GetSqlServerVersion(instanceKey.c_str(), info, error)) {
      ClearSqlServerHomeInfo(info);
      return 0;
    }
    info->instanceName = instance;
    info->serverName = server;
    info->instanceKey = instanceKey;
    info->setupKey = setupKey;
    if (dataSources) {
      // Local data sources are kept only when their server equals the instance's server name, for
      // example "box\INST".
      KeepSources(SelectSources(kSqlServerDriverPattern3), true, server.c_str(), [&](const SqlServerSource& source) {
        TText__Add(info->localDSNs.get(), source.name.c_str());
        TText__Add(info->localDSNDescriptions.get(), source.description.c_str());
      });
    }
    // The local databases are listed whatever parts asks for.
    ListDatabases(installation, server.c_str(), &info->localDatabases, &firstFailure);
  }
  if (ScopeHasRemote(scope)) {
    // The data sources are selected once and shared out among the servers.
    std::vector<SqlServerSource> sources;
    if (dataSources) sources = SelectSources(nullptr);
    // Each server adds one item to remoteServers, remoteDSNs and remoteDatabases, so item i of all
    // three belongs to server i. Without data sources, each server's data-source lists are empty.
    for (const std::string& server : RemoteServers()) {
      TText__Add(info->remoteServers.get(), server.c_str());
      SqlServerDataSources reaching;
      KeepSources(sources, false, server.c_str(), [&](const SqlServerSource& source) {
        reaching.names.push_back(source.name);
        reaching.descriptions.push_back(source.description);
      });
      info->remoteDSNs.push_back(std::move(reaching));
      info->remoteDatabases.emplace_back();
      ListDatabases(installation, server.c_str(), &info->remoteDatabases.back(), &firstFailure);
    }
  }
  // A failed database listing still gives 1; the caller learns of the first such failure through
  // error.
  if (firstFailure.code != 0) *error = firstFailure;
  return 1;
}
