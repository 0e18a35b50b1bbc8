// MySQL installations: the client installation of the machine, the client
// runs that ask the default server for its version and data directory, the
// readers of their output, the databases below the data directory, the
// MySQL data sources of the ODBC configuration, and the installation record
// for the property collector.
#include "ext/ExtSupportMYSQL.h"

#include <array>
#include <cerrno>
#include <string>
#include <utility>

#include "containers/TStrings.h"
#include "ext/ExtErrors.h"
#include "ext/ExtFiles.h"
#include "ext/ExtGuards.h"
#include "ext/ExtProcess.h"
#include "ext/ExtProgs.h"
#include "ext/ExtRegEx.h"
#include "ext/ExtStrings.h"
#include "ext/ExtSupportCommon.h"
#include "ext/ExtSupportORACLE.h"
#include "util/ShellCommand.h"

namespace {

std::string Trimmed(std::string_view text) {
  std::string s(text);
  Trim(s);
  return s;
}

/// The text after label when line starts with it.
std::optional<std::string_view> AfterLabel(std::string_view line, std::string_view label) {
  // Compares only the first label.size() characters; a line shorter than the label gives a shorter
  // prefix that never equals it, and a line that is exactly the label gives an empty rest.
  if (line.substr(0, label.size()) != label) return std::nullopt;
  return line.substr(label.size());
}

/// Every list of the record, for creating, clearing and releasing them.
std::array<TTextPtr*, 3> ListsOf(MySQLHomeInfo* info) {
  // Init, Clear and Free all go through this array, so a list added to MySQLHomeInfo must be added
  // here and to the array size, or those three miss it.
  return {&info->dsns, &info->dsnDescriptions, &info->databases};
}

void ResetStrings(MySQLHomeInfo* info) {
  info->version.reset();
  info->binDirectory.reset();
  info->libraryPath.reset();
  info->host.reset();
  info->odbcIniPath.reset();
}

// Scopes 0 and 2 make GetMySQLHomeInfoParts run the client; any other value, such as 1, stops
// after the file checks.
bool ScopeHasLocal(int scope) { return scope == 0 || scope == 2; }

}  // namespace

// ---------------------------------------------------------------- the installation record

int InitMySQLHomeInfo(MySQLHomeInfo* info) {
  if (info == nullptr) return 0;
  ResetStrings(info);
  return CreateOrClearTexts(ListsOf(info));
}

void ClearMySQLHomeInfo(MySQLHomeInfo* info) {
  if (info == nullptr) return;
  ResetStrings(info);
  ClearTexts(ListsOf(info));
}

// Unlike ClearMySQLHomeInfo, the lists are released rather than emptied, so InitMySQLHomeInfo must
// run again before the record is filled.
void FreeMySQLHomeInfo(MySQLHomeInfo* info) {
  if (info == nullptr) return;
  ResetStrings(info);
  FreeTexts(ListsOf(info));
}

// ---------------------------------------------------------------- readers of the client's output

MySQLStatus ParseMySQLStatusLines(const TText* lines) {
  MySQLStatus status;
  bool versionSeen = false, connectionSeen = false;
  for (int64_t i = 0; lines != nullptr && i < lines->count && !(versionSeen && connectionSeen); ++i) {
    const std::string_view line = lines->line(i);
    // Only the first line with each label counts, even when its value turns out empty; a later
    // line with the same label is then ignored.
    if (!versionSeen) {
      if (auto rest = AfterLabel(line, kMySQLVersionLabel)) {
        versionSeen = true;
        if (std::string version = Trimmed(*rest); !version.empty()) status.version = std::move(version);
        continue;
      }
    }
    if (!connectionSeen) {
      if (auto rest = AfterLabel(line, kMySQLConnectionLabel)) {
        connectionSeen = true;
        // For "Connection: localhost via TCP/IP" the rest is " localhost via TCP/IP", the text
        // before " via " is " localhost", and trimming gives the host "localhost".
        const std::size_t via = rest->find(kMySQLConnectionVia);
        // A connection line without " via " still counts as seen, so the host stays none for the
        // whole report.
        if (via == std::string_view::npos) continue;
        if (std::string host = Trimmed(rest->substr(0, via)); !host.empty()) status.host = std::move(host);
      }
    }
  }
  return status;
}

std::optional<std::string> ParseMySQLDatadirLines(const TText* lines) {
  for (int64_t i = 0; lines != nullptr && i < lines->count; ++i) {
    const std::string_view line = lines->line(i);
    // For "datadir<TAB>/data/db" the name part before the tab is compared and "/data/db" becomes
    // the result; a line with a second tab is skipped.
    const std::size_t tab = line.find('\t');
    // Exactly two parts: one TAB and no second one.
    if (tab == std::string_view::npos || line.find('\t', tab + 1) != std::string_view::npos) continue;
    if (Trimmed(line.substr(0, tab)) != kMySQLDatadirVariable) continue;
    std::string directory = Trimmed(line.substr(tab + 1));
    // The first line naming datadir decides: an empty value ends the search with none instead of
    // trying later lines.
    if (directory.empty()) return std::nullopt;
    return directory;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- installations

void GetMySQLHomes(TText* homes) { GetMySQLHomesFrom(kMySQLHomeCandidate, homes); }

void GetMySQLHomesFrom(const char* candidate, TText* homes) {
  // The list is emptied before the null checks, so a null or rejected candidate always leaves it
  // empty.
  ClearTextIfAny(homes);
  if (homes == nullptr || candidate == nullptr) return;
  ExtError error;
  if (CheckMySQLHome(candidate, &error)) TText__Add(homes, candidate);
}

int CheckMySQLHome(const char* directory, ExtError* error) {
  ClearExtError(error);
  if (directory == nullptr || !IsDirectory(directory)) {
    SetExtError(ENOENT, directory, error);
    return 0;
  }
  const std::string tool = JoinPath(directory, kMySQLHomeTool);
  if (!IsRegularFile(tool.c_str())) {
    SetExtError(ENOENT, tool.c_str(), error);
    return 0;
  }
  return 1;
}

int GetMySQLBinDir(const char* installation, std::optional<std::string>* binDirectory) {
  if (binDirectory == nullptr) return 0;
  // The output is reset before the installation is checked, so every 0 result leaves it none.
  binDirectory->reset();
  if (installation == nullptr) return 0;
  std::string bin = JoinPath(installation, kMySQLBinDirectory);
  if (!IsDirectory(bin.c_str())) return 0;
  *binDirectory = std::move(bin);
  return 1;
}

int GetMySQLToolPath(std::string* path, ExtError* error) {
  return BuildToolPath("GetMySQLToolPath", ListedBy(GetMySQLHomes), [](const char* home) {
    std::optional<std::string> bin;
    GetMySQLBinDir(home, &bin);
    return bin;
  }, path, error);
}

// ---------------------------------------------------------------- the client

std::string MySQLSearchPath(const std::string& binDirectory) {
  std::string path;
  for (const char* directory : kSafePathDirectories) {
    if (!path.empty()) path += ":";
    path += directory;
  }
  bool listed = false;
  // Only an exact string match with a fixed directory counts as already listed; the same directory
  // spelled with a trailing slash is appended again.
  for (const char* directory : kSafePathDirectories) listed = listed || binDirectory == directory;
  // A ":" inside the directory would add directories nobody named.
  if (!listed && !binDirectory.empty() && binDirectory.find(':') == std::string::npos) path += ":" + binDirectory;
  return path;
}

std::string MySQLCommandLine(const char* installation, const char* arguments) {
  std::string line = ShellWord(JoinPath(installation, kMySQLHomeTool));
  line += " ";
  // The arguments are appended unquoted so the shell parses them, which the double-quoted query of
  // kMySQLDatadirArguments relies on; null arguments leave a trailing blank.
  line += arguments != nullptr ? arguments : "";
  return line;
}

int RunMySQL(const char* installation, const char* arguments, TText* output, ExtError* error) {
  ClearExtError(error);
  // Output is emptied first so that every failing path below leaves the caller with no lines.
  ClearTextIfAny(output);
  if (installation == nullptr || output == nullptr) {
    SetExtError(EINVAL, "RunMySQL", error);
    return 0;
  }
  TTextPtr errors = MakeText();
  if (!errors) {
    SetExtError(ENOMEM, "RunMySQL", error);
    return 0;
  }
  const std::string commandLine = MySQLCommandLine(installation, arguments);
  // The guard holds the original PATH while the client runs; on the success path Restore puts it
  // back explicitly, and its result is the function's result.
  EnvironmentVariableGuard path("PATH");
  if (!path.Set(MySQLSearchPath(JoinPath(installation, kMySQLBinDirectory)).c_str(), error)) return 0;
  int exitCode = -1;
  if (!ExecuteCommandCapture(commandLine.c_str(), output, errors.get(), &exitCode, error)) {
    ClearTextIfAny(output);
    return 0;
  }
  // A non-zero exit status fails the run: the message is built from the captured streams, and the
  // output is dropped.
  if (exitCode != 0) {
    FailWithToolComplaint(commandLine.c_str(), output, errors.get(), error);
    ClearTextIfAny(output);
    return 0;
  }
  return path.Restore(error);
}

int GetMySQLVersion(const char* installation, MySQLHomeInfo* info, ExtError* error) {
  ClearExtError(error);
  if (info == nullptr) return 0;
  // Version and host are reset before the run so that a failed run leaves both none rather than
  // values from an earlier call.
  info->version.reset();
  info->host.reset();
  TTextPtr lines = MakeText();
  if (!lines) {
    SetExtError(ENOMEM, "GetMySQLVersion", error);
    return 0;
  }
  if (!RunMySQL(installation, kMySQLStatusArguments, lines.get(), error)) return 0;
  MySQLStatus status = ParseMySQLStatusLines(lines.get());
  info->version = std::move(status.version);
  info->host = std::move(status.host);
  return 1;
}

int GetMySQLDatabases(const char* installation, TText* databases, ExtError* error) {
  ClearExtError(error);
  ClearTextIfAny(databases);
  if (databases == nullptr) return 0;
  TTextPtr lines = MakeText();
  if (!lines) {
    SetExtError(ENOMEM, "GetMySQLDatabases", error);
    return 0;
  }
  if (!RunMySQL(installation, kMySQLDatadirArguments, lines.get(), error)) return 0;
  const std::optional<std::string> datadir = ParseMySQLDatadirLines(lines.get());
  // No datadir line, or an empty value, is not an error: the record simply has no databases.
  if (!datadir) return 1;
  TStrings subdirectories;
  if (!ListSubdirectories(datadir->c_str(), "*", 1, subdirectories, error)) return 0;
  for (const std::string& subdirectory : subdirectories.items) {
    // Only the base name of each subdirectory is kept, so "/data/db/shop" becomes "shop".
    TText__Add(databases, BaseName(subdirectory.c_str()).c_str());
  }
  return 1;
}

// ---------------------------------------------------------------- ODBC data sources

void GetMySQLDSNs(TText* dsns, TText* descriptions) {
  SelectDSNsByDriver(kMySQLDriverPattern, nullptr, nullptr, dsns, descriptions);
}

int IsMySQLDSNLocal(const char* dsn) {
  if (dsn == nullptr) return 0;
  ExtError error;
  const OdbcIndex* index = GetOdbcIndex(nullptr, &error);
  if (index == nullptr) return 0;
  // Value gives null when the data source or its server key is missing; both count as not local.
  const std::string* server = index->Value(dsn, kMySQLDsnServerKey);
  return server != nullptr && IsLocalHost(server->c_str()) ? 1 : 0;
}

// ---------------------------------------------------------------- the whole installation

int GetMySQLHomeInfo(const char* installation, int scope, MySQLHomeInfo* info, ExtError* error) {
  return GetMySQLHomeInfoParts(installation, scope, kMySQLInfoDataSources, info, error);
}

int GetMySQLHomeInfoParts(const char* installation, int scope, int parts, MySQLHomeInfo* info, ExtError* error) {
  ClearExtError(error);
  if (info == nullptr) return 0;
  if (!InitMySQLHomeInfo(info)) {
    SetExtError(ENOMEM, "GetMySQLHomeInfo", error);
    return 0;
  }
  // A directory without the client fails the whole call with CheckMySQLHome's error.
  if (!CheckMySQLHome(installation, error)) return 0;
  // Its result is ignored: a missing bin directory just leaves binDirectory none.
  GetMySQLBinDir(installation, &info->binDirectory);
  if (std::string lib = JoinPath(installation, kMySQLLibDirectory); IsDirectory(lib.c_str())) {
    info->libraryPath = std::move(lib);
  }
  const bool dataSources = (parts & kMySQLInfoDataSources) != 0;
  if (dataSources) {
    std::string path;
    if (GetODBCIniPath(&path) && IsRegularFile(path.c_str())) info->odbcIniPath = path;
  }
  if (!ScopeHasLocal(scope)) return 1;
  // A server that cannot be reached leaves the version and the databases
  // out; the record stands without them.  A client that had to be ended (it
  // did not finish within the deadline or printed without end) fails the
  // collection instead, so that the report says so, and is not asked again.
  ExtError absorbed;
  // Turns a timeout or oversize error of the last client run into the caller's error and reports
  // it; any other error stays in absorbed and does not fail the call.
  auto ended = [&absorbed, error] {
    if (absorbed.code != ETIMEDOUT && absorbed.code != EFBIG) return false;
    *error = absorbed;
    return true;
  };
  // Each client call clears absorbed at its start, so ended() judges only the run just made.
  GetMySQLVersion(installation, info, &absorbed);
  if (ended()) return 0;
  GetMySQLDatabases(installation, info->databases.get(), &absorbed);
  if (ended()) return 0;
  if (dataSources) GetMySQLDSNs(info->dsns.get(), info->dsnDescriptions.get());
  return 1;
}
