// Ingres installations: the installations below /opt/CA, their version
// file, the tools of an installation run with its environment (ingprenv for
// its settings, netutil for its vnodes, sql for its databases), the ODBC
// data sources that lead to it, and the home record for the property
// collector.  The parsing is done by functions over lines; the operations
// below them only read the file or run the tool and hand the lines over.
#include "ext/ExtSupportINGRES.h"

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
#include "ext/ExtErrors.h"
#include "ext/ExtFiles.h"
#include "ext/ExtGuards.h"
#include "ext/ExtProcess.h"
#include "ext/ExtProgs.h"
#include "ext/ExtRegEx.h"
#include "ext/ExtStrings.h"
#include "ext/ExtSupportCommon.h"
#include "ext/ExtUtils.h"
#include "util/ShellCommand.h"

namespace {

/// A decimal number read the way atoi reads it, kept within int.
int ReadNumber(const std::string& text) {
  // strtol stops at the first non-digit and gives 0 when no digits start the text, so "12abc"
  // reads as 12 and "abc" as 0. Values beyond long saturate, and the clamp then maps anything past
  // int onto INT_MAX or INT_MIN, so "99999999999" reads as INT_MAX where atoi's result would be
  // undefined.
  const long value = std::strtol(text.c_str(), nullptr, 10);
  return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

// The path is joined with one "/" and not normalised: a null installation gives "/lib", and
// "/opt/x/" gives "/opt/x//lib".
std::string Below(const char* installation, const char* relative) {
  return std::string(installation != nullptr ? installation : "") + "/" + relative;
}

/// Scopes: 0 local, 1 remote, 2 both.
bool ScopeHasLocal(int scope) { return scope == 0 || scope == 2; }
// Any scope other than 0, 1 or 2 (e.g. 3) has neither part, so GetIngresHomeInfoParts stops right
// after the library directory and the ODBC look-up.
bool ScopeHasRemote(int scope) { return scope == 1 || scope == 2; }

/// A temporary file in the current directory holding text, owned by guard
/// (removed on every path once created).
int WriteTempFile(const std::string& text, TempFileGuard* guard, ExtError* error) {
  // The guard takes the name before the write, so a write that fails part way still leaves the
  // file to the guard's removal.
  std::string path;
  if (!__GetTmpNam(&path, error)) return 0;
  guard->Reset(path);
  return WriteFile(guard->c_str(), text.data(), static_cast<int64_t>(text.size()), error);
}

}  // namespace

// ---------------------------------------------------------------- the home record

namespace {

// The eight lists in one fixed order, used by Init, Clear and Free alike: a new list field of the
// record must be added here or it is never created, cleared or freed.
std::array<TTextPtr*, 8> ListsOf(IngresHomeInfo* info) {
  return {&info->localVNodes,    &info->remoteVNodes, &info->localDSNs,
          &info->localDSNDescriptions, &info->localDSNVNodes, &info->remoteDSNs,
          &info->remoteDSNDescriptions, &info->remoteDSNVNodes};
}

// The optional strings and database vectors that the list helpers do not reach; every lifecycle
// call empties them before touching the lists.
void ResetValues(IngresHomeInfo* info) {
  info->version.reset();
  info->libraryDirectory.reset();
  info->odbcIniPath.reset();
  info->localVNodeDatabases.clear();
  info->remoteVNodeDatabases.clear();
  info->localDSNDatabases.clear();
  info->remoteDSNDatabases.clear();
}

}  // namespace

// A null record gives 0 without setting anything; otherwise the result is that of creating or
// clearing the lists.
int InitIngresHomeInfo(IngresHomeInfo* info) {
  if (info == nullptr) return 0;
  ResetValues(info);
  return CreateOrClearTexts(ListsOf(info));
}

void ClearIngresHomeInfo(IngresHomeInfo* info) {
  if (info == nullptr) return;
  ResetValues(info);
  ClearTexts(ListsOf(info));
}

void FreeIngresHomeInfo(IngresHomeInfo* info) {
  if (info == nullptr) return;
  ResetValues(info);
  FreeTexts(ListsOf(info));
}

// ---------------------------------------------------------------- parsers

std::optional<std::string> ParseIngresVersionLines(const TText* lines) {
  // Only a file of exactly one line of exactly three words is read; its second word needs a dot
  // and, after the dot, a slash. For "11.2/100" the three numbers 11, 2 and 100 become
  // "11.02.0100"; anything else gives no version.
  if (lines == nullptr || lines->count != 1) return std::nullopt;
  TStrings words;
  SplitWords(lines->line(0), words);
  if (words.count() != 3) return std::nullopt;
  const std::string& release = words.items[1];
  const std::size_t dot = release.find('.');
  if (dot == std::string::npos) return std::nullopt;
  const std::size_t slash = release.find('/', dot + 1);
  if (slash == std::string::npos) return std::nullopt;
  // Three ints of at most 11 characters each plus two dots always fit in 64 bytes, so snprintf
  // never truncates.
  char text[64];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", ReadNumber(release.substr(0, dot)),
                ReadNumber(release.substr(dot + 1, slash - dot - 1)), ReadNumber(release.substr(slash + 1)));
  return std::string(text);
}

// The "=" is part of the prefix, so asking for "A" does not match a line "AB=1". The first
// matching line wins, comparison is case-sensitive, and a missing setting gives the same empty
// string as an empty value.
std::string ParseIngprenvValue(const TText* lines, std::string_view name) {
  if (lines == nullptr || name.empty()) return {};
  const std::string prefix = std::string(name) + "=";
  for (int64_t i = 0; i < lines->count; ++i) {
    const std::string& line = lines->str(i);
    if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
  }
  return {};
}

// Word positions are 1-based constants, hence the "- 1". A local vnode must name a local host and
// listen on the installation's code; a remote one only needs a host that is not local, so a local
// host with another code lands in neither list. With no host test every vnode counts as remote.
// Duplicates are dropped by exact comparison.
void ParseIngresVNodeLines(const TText* lines, int kind, const char* installationCode,
                           const std::function<bool(const char*)>& isLocalHost, TText* vnodes) {
  ClearTextIfAny(vnodes);
  if (vnodes == nullptr) return;
  const std::string code = installationCode != nullptr ? installationCode : "";
  TStrings words;
  for (int64_t i = 0; lines != nullptr && i < lines->count; ++i) {
    SplitWords(lines->line(i), words);
    if (words.count() < kVNodeLineMinWords) continue;
    const std::string& vnode = words.items[kVNodeWord - 1];
    const bool local = isLocalHost && isLocalHost(words.items[kVNodeHostWord - 1].c_str());
    const bool counted = kind == kIngresLocal ? local && words.items[kVNodeListenWord - 1] == code : !local;
    if (counted && TText__IndexOf(vnodes, vnode.c_str()) < 0) TText__Add(vnodes, vnode.c_str());
  }
  // The installation itself is reached without a vnode.
  if (kind == kIngresLocal && TText__IndexOf(vnodes, "") < 0) TText__Add(vnodes, "");
  // Sorting happens after the empty vnode is added, so it is ordered along with the names rather
  // than appended at the end.
  TText__Sort(vnodes);
  TText__SetSorted(vnodes, 0);
}

// Only lines framed by the column separator at both ends are table lines; the first of them is the
// heading and is skipped, and the first separator after the framing ones is where rows begin to be
// kept.
void ParseIngresSqlRows(const TText* lines, TText* rows) {
  ClearTextIfAny(rows);
  if (lines == nullptr || rows == nullptr) return;
  bool heading = true;
  TStrings fields;
  for (int64_t i = 0; i < lines->count; ++i) {
    const std::string& line = lines->str(i);
    // At least three characters are needed so that something lies between the two framing
    // separators; banners, prompts and row counts are not framed and fall out here.
    if (line.size() < 3 || line.front() != kIngresColumnSeparator || line.back() != kIngresColumnSeparator) continue;
    if (heading) {
      heading = false;
      continue;
    }
    // The outer separators are cut, and the fields are split and rejoined with the same separator,
    // so a row keeps its fields apart with that byte.
    const std::string inner = line.substr(1, line.size() - 2);
    SplitByChar(kIngresColumnSeparator, inner.c_str(), fields, 1);
    TText__Add(rows, JoinWithChar(kIngresColumnSeparator, 0, fields).c_str());
  }
}

// ---------------------------------------------------------------- command lines

std::string IngresToolWord(const char* installation, const char* tool) {
  // A null tool yields the bin directory path ending in "/"; the whole path is quoted for the
  // shell.
  const std::string relative = std::string(kIngresBinDirectory) + "/" + (tool != nullptr ? tool : "");
  return ShellQuoted(Below(installation, relative.c_str()));
}

// netutil reads its commands from the file given on standard input; VNodes writes one command into
// that file per run.
std::string IngresNetutilCommandLine(const char* installation, const char* commandFile) {
  return IngresToolWord(installation, kNetutilTool) + " -file- <" +
         ShellQuoted(commandFile != nullptr ? commandFile : "");
}

// With a vnode the target is "vnode::database" (vnode "n1", database "db" gives "n1::db"); an
// empty or null vnode addresses the installation's own database. The separator appended to -v is
// the byte ParseIngresSqlRows looks for, so the two must stay the same.
std::string IngresSqlCommandLine(const char* installation, const char* vnode, const char* database,
                                 const char* scriptFile) {
  std::string target;
  if (vnode != nullptr && *vnode != '\0') target = std::string(vnode) + "::";
  target += database != nullptr ? database : "";
  return IngresToolWord(installation, kSqlTool) + " " + ShellWord(target) + " -s -v" + kIngresColumnSeparator +
         " <" + ShellQuoted(scriptFile != nullptr ? scriptFile : "");
}

// ---------------------------------------------------------------- installations

void GetIngresHomes(TText* homes) { GetIngresHomesIn(kIngresBaseDirectory, homes); }

// A listing failure leaves the list empty with no error reported. Candidates are sorted before
// checking, and a directory that fails CheckIngresHome is skipped silently.
void GetIngresHomesIn(const char* baseDirectory, TText* homes) {
  ClearTextIfAny(homes);
  if (homes == nullptr || baseDirectory == nullptr) return;
  TStrings candidates;
  ExtError error;
  if (!ListSubdirectories(baseDirectory, kIngresHomePattern, 1, candidates, &error)) return;
  // readdir order says nothing; the report lists installations by name.
  std::sort(candidates.items.begin(), candidates.items.end());
  for (const std::string& candidate : candidates.items) {
    if (CheckIngresHome(candidate.c_str(), &error) && TText__IndexOf(homes, candidate.c_str()) < 0) {
      TText__Add(homes, candidate.c_str());
    }
  }
}

// The error names the first thing found missing: the directory itself, or the sql tool below it.
int CheckIngresHome(const char* directory, ExtError* error) {
  ClearExtError(error);
  if (directory == nullptr || !IsDirectory(directory)) {
    SetExtError(ENOENT, directory, error);
    return 0;
  }
  const std::string tool = Below(directory, kIngresSqlTool);
  if (!IsRegularFile(tool.c_str())) {
    SetExtError(ENOENT, tool.c_str(), error);
    return 0;
  }
  return 1;
}

// The result is reset first, so a caller reusing the optional never keeps a stale path when lib is
// no directory.
void GetIngresLibDir(const char* installation, std::optional<std::string>* directory) {
  if (directory == nullptr) return;
  directory->reset();
  if (installation == nullptr) return;
  std::string path = Below(installation, kIngresLibDirectory);
  if (IsDirectory(path.c_str())) *directory = std::move(path);
}

// Only a read failure fails; a file that reads but does not parse gives 1 and leaves version
// empty.
int GetIngresVersion(const char* installation, IngresHomeInfo* info, ExtError* error) {
  ClearExtError(error);
  if (info == nullptr) return 0;
  info->version.reset();
  TTextPtr lines = MakeText();
  if (!lines) {
    SetExtError(ENOMEM, "GetIngresVersion", error);
    return 0;
  }
  if (!ReadProductLines(Below(installation, kIngresVersionFile).c_str(), lines.get(), error)) return 0;
  info->version = ParseIngresVersionLines(lines.get());
  return 1;
}

// ---------------------------------------------------------------- tools

int RunIngresCommand(const char* installation, const char* commandLine, TText* output, ExtError* error) {
  ClearExtError(error);
  ClearTextIfAny(output);
  if (installation == nullptr || commandLine == nullptr) {
    SetExtError(EINVAL, "RunIngresCommand", error);
    return 0;
  }
  TTextPtr lines = MakeText(), errors = MakeText();
  if (!lines || !errors) {
    SetExtError(ENOMEM, "RunIngresCommand", error);
    return 0;
  }
  // The guards keep each variable's value from before the run; saved() supplies the old PATH and
  // LD_LIBRARY_PATH that the installation's directories are joined with.
  EnvironmentVariableGuard system(kIngresSystemVariable);
  EnvironmentVariableGuard path("PATH");
  EnvironmentVariableGuard libraryPath("LD_LIBRARY_PATH");
  std::string searchPath;
  const std::string bin = Below(installation, kIngresBinDirectory);
  if (!JoinSearchPath(path.saved() ? path.saved()->c_str() : "", bin.c_str(), &searchPath, error)) return 0;
  std::optional<std::string> libraries;
  GetIngresLibDir(installation, &libraries);
  std::string librarySearchPath;
  // LD_LIBRARY_PATH is joined and set only when the installation has a lib directory; otherwise it
  // is left as it was.
  if (libraries && !JoinSearchPath(libraryPath.saved() ? libraryPath.saved()->c_str() : "", libraries->c_str(),
                                   &librarySearchPath, error)) {
    return 0;
  }
  if (!system.Set(installation, error) || !path.Set(searchPath.c_str(), error)) return 0;
  if (libraries && !libraryPath.Set(librarySearchPath.c_str(), error)) return 0;

  int exitCode = -1;
  // A non-zero exit fails with an error built by FailWithToolComplaint from the command line and
  // what the tool printed.
  if (!ExecuteCommandCapture(commandLine, lines.get(), errors.get(), &exitCode, error)) return 0;
  if (exitCode != 0) {
    FailWithToolComplaint(commandLine, lines.get(), errors.get(), error);
    return 0;
  }
  // The variables are restored before any output is handed over, so a failed restore returns 0
  // with output still empty.
  if (!system.Restore(error) || !path.Restore(error) || !libraryPath.Restore(error)) return 0;
  if (output != nullptr) {
    for (int64_t i = 0; i < lines->count; ++i) TText__Add(output, lines->line(i));
  }
  return 1;
}

// An empty name succeeds with an empty value without running the tool. Each call runs ingprenv
// anew; IngresTools::Setting keeps its lines instead.
int GetIngprenvValue(const char* installation, const char* name, std::string* value, ExtError* error) {
  ClearExtError(error);
  if (value == nullptr) return 0;
  value->clear();
  if (name == nullptr || *name == '\0') return 1;
  TTextPtr lines = MakeText();
  if (!lines) {
    SetExtError(ENOMEM, "GetIngprenvValue", error);
    return 0;
  }
  if (!RunIngresCommand(installation, IngresToolWord(installation, kIngprenvTool).c_str(), lines.get(), error)) {
    return 0;
  }
  *value = ParseIngprenvValue(lines.get(), name);
  return 1;
}

namespace {

/// What the tools of one installation say, each tool run at most once: the
/// ingprenv settings, the netutil connection lines and the databases of
/// each vnode asked for.  Lives for one discovery call.
class IngresTools {
 public:
  // A null installation is kept as "", so later tool paths start at "/".
  explicit IngresTools(const char* installation) : installation_(installation != nullptr ? installation : "") {}

  /// The value of an ingprenv setting.
  int Setting(const char* name, std::string* value, ExtError* error) {
    ClearExtError(error);
    value->clear();
    if (name == nullptr || *name == '\0') return 1;
    // The lines are stored only after a successful run, so a failed ingprenv is tried again on the
    // next call.
    if (!settings_) {
      TTextPtr lines = MakeText();
      if (!lines) {
        SetExtError(ENOMEM, "GetIngprenvValue", error);
        return 0;
      }
      if (!RunIngresCommand(installation_.c_str(), IngresToolWord(installation_.c_str(), kIngprenvTool).c_str(),
                            lines.get(), error)) {
        return 0;
      }
      settings_ = std::move(lines);
    }
    *value = ParseIngprenvValue(settings_.get(), name);
    return 1;
  }

  /// The vnodes of both kinds.
  int VNodes(TText* local, TText* remote, ExtError* error) {
    ClearExtError(error);
    // The installation code is read first, then both netutil commands run in turn through one
    // command file that each write overwrites. RunIngresCommand clears output on every call, so
    // each run's lines are appended to lines before the next run.
    if (!connections_) {
      std::string code;
      if (!Setting(kIngresInstallationVariable, &code, error)) return 0;
      TTextPtr lines = MakeText(), output = MakeText();
      if (!lines || !output) {
        SetExtError(ENOMEM, "GetIngresVNodes", error);
        return 0;
      }
      TempFileGuard commandFile;
      std::string path;
      if (!__GetTmpNam(&path, error)) return 0;
      commandFile.Reset(path);
      for (const char* command : {kNetGlobalConnections, kNetPrivateConnections}) {
        const std::string text = std::string(command) + "\n";
        if (!WriteFile(commandFile.c_str(), text.data(), static_cast<int64_t>(text.size()), error)) return 0;
        const std::string commandLine = IngresNetutilCommandLine(installation_.c_str(), commandFile.c_str());
        if (!RunIngresCommand(installation_.c_str(), commandLine.c_str(), output.get(), error)) return 0;
        for (int64_t i = 0; i < output->count; ++i) TText__Add(lines.get(), output->line(i));
      }
      connections_ = std::move(lines);
      // The code is kept with the lines so later parses compare the listen words against the same
      // code.
      code_ = std::move(code);
    }
    // Only the tool runs are kept; both lists are parsed again from the kept lines on every call.
    auto isLocalHost = [](const char* host) { return IsLocalHost(host) != 0; };
    if (local != nullptr) ParseIngresVNodeLines(connections_.get(), kIngresLocal, code_.c_str(), isLocalHost, local);
    if (remote != nullptr) {
      ParseIngresVNodeLines(connections_.get(), kIngresRemote, code_.c_str(), isLocalHost, remote);
    }
    return 1;
  }

  /// local = 1 or 0 for a vnode of the lists; the empty vnode is local.
  int Locality(const char* vnode, int* local, ExtError* error) {
    ClearExtError(error);
    *local = 0;
    if (vnode == nullptr || *vnode == '\0') {
      *local = 1;
      return 1;
    }
    if (!localVNodes_) {
      TTextPtr localList = MakeText(), remoteList = MakeText();
      if (!localList || !remoteList) {
        SetExtError(ENOMEM, "IsIngresVNodeLocal", error);
        return 0;
      }
      if (!VNodes(localList.get(), remoteList.get(), error)) return 0;
      localVNodes_ = std::move(localList);
      remoteVNodes_ = std::move(remoteList);
    }
    if (TText__IndexOfNoCase(localVNodes_.get(), vnode) >= 0) {
      *local = 1;
      return 1;
    }
    if (TText__IndexOfNoCase(remoteVNodes_.get(), vnode) >= 0) return 1;
    SetExtError(-1, vnode, error);
    SetExtErrorMessage(kVNodeNotFound, error);
    return 0;
  }

  /// The databases reached through a vnode (GetIngresDatabases), asked of
  /// the tools once per vnode.
  IngresDatabases Databases(const std::string& vnode, ExtError* error) {
    ClearExtError(error);
    auto known = databases_.find(vnode);
    if (known != databases_.end()) return known->second;
    TTextPtr names = MakeText();
    IngresDatabases result;
    if (names && ListDatabases(vnode.c_str(), names.get(), error)) {
      result.emplace();
      for (int64_t i = 0; i < names->count; ++i) result->push_back(names->str(i));
    } else if (!names) {
      SetExtError(ENOMEM, "GetIngresDatabases", error);
    }
    databases_[vnode] = result;
    return result;
  }

  // When the query fails on a local vnode, the database names are taken from the subdirectories of
  // the data directory below the installation's database location, sorted by name.
  int ListDatabases(const char* vnode, TText* databases, ExtError* error) {
    ClearTextIfAny(databases);
    if (RunIngresSQL(installation_.c_str(), vnode, kIngresMasterDatabase, kIngresDatabaseQuery, databases, error)) {
      return 1;
    }
    // The query's error is kept, because the locality check below reports into its own error
    // record.
    ExtError queryError = *error;
    int local = 0;
    ExtError localityError;
    // An unknown vnode is treated like a remote one: the call returns 1 with the query's error
    // still set and an empty list.
    if (!Locality(vnode, &local, &localityError) || local == 0) {
      // A remote or unknown vnode: nothing is known of its databases.
      *error = queryError;
      return 1;
    }
    std::string databaseDirectory;
    if (!Setting(kIngresDatabaseVariable, &databaseDirectory, error)) return 0;
    // An unset database location fails with ENOENT naming the variable, rather than listing below
    // "/".
    if (databaseDirectory.empty()) {
      SetExtError(ENOENT, kIngresDatabaseVariable, error);
      return 0;
    }
    const std::string data = Below(databaseDirectory.c_str(), kIngresDataDirectory);
    TStrings subdirectories;
    if (!ListSubdirectories(data.c_str(), "*", 1, subdirectories, error)) return 0;
    std::vector<std::string> names;
    for (const std::string& subdirectory : subdirectories.items) names.push_back(BaseName(subdirectory.c_str()));
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) TText__Add(databases, name.c_str());
    return 1;
  }

 private:
  std::string installation_;
  TTextPtr settings_;      // ingprenv lines, once run
  TTextPtr connections_;   // netutil lines of both commands, once run
  std::string code_;       // II_INSTALLATION
  TTextPtr localVNodes_;   // classification of vnodes, once listed
  TTextPtr remoteVNodes_;
  // A vnode's entry is nullopt when its listing failed outright, and an empty list when a remote
  // query failed.
  std::map<std::string, IngresDatabases> databases_;
};

}  // namespace

// A fresh IngresTools per call, so every call runs ingprenv and netutil again; any kind other than
// local lists the remote vnodes.
int GetIngresVNodes(const char* installation, int kind, TText* vnodes, ExtError* error) {
  ClearExtError(error);
  ClearTextIfAny(vnodes);
  if (vnodes == nullptr) return 0;
  IngresTools tools(installation);
  return kind == kIngresLocal ? tools.VNodes(vnodes, nullptr, error) : tools.VNodes(nullptr, vnodes, error);
}

int IsIngresVNodeLocal(const char* installation, const char* vnode, int* local, ExtError* error) {
  ClearExtError(error);
  if (local == nullptr) return 0;
  IngresTools tools(installation);
  return tools.Locality(vnode, local, error);
}

// The script is the SQL text followed by the terminator and a newline. A null or empty vnode
// addresses the local installation. A null installation reaches RunIngresCommand and fails there
// with EINVAL.
int RunIngresSQL(const char* installation, const char* vnode, const char* database, const char* sqlText,
                 TText* rows, ExtError* error) {
  ClearExtError(error);
  ClearTextIfAny(rows);
  if (sqlText == nullptr || database == nullptr) {
    SetExtError(EINVAL, "RunIngresSQL", error);
    return 0;
  }
  TTextPtr lines = MakeText();
  if (!lines) {
    SetExtError(ENOMEM, "RunIngresSQL", error);
    return 0;
  }
  TempFileGuard script;
  if (!WriteTempFile(std::string(sqlText) + kIngresGo + "\n", &script, error)) return 0;
  const std::string commandLine = IngresSqlCommandLine(installation, vnode, database, script.c_str());
  if (!RunIngresCommand(installation, commandLine.c_str(), lines.get(), error)) return 0;
  ParseIngresSqlRows(lines.get(), rows);
  return 1;
}

// A null vnode is read as the empty one, i.e. the installation's own databases.
int GetIngresDatabases(const char* installation, const char* vnode, TText* databases, ExtError* error) {
  ClearExtError(error);
  if (databases == nullptr) return 0;
  IngresTools tools(installation);
  return tools.ListDatabases(vnode != nullptr ? vnode : "", databases, error);
}

// ---------------------------------------------------------------- ODBC data sources

int GetIngresVNodeFromDSN(const char* dsn, std::string* vnode, ExtError* error) {
  // The data source's server key holds a vnode name; a missing key fails with code -1 and the
  // not-found message under this function's name.
  return GetDSNValue(kGetIngresVNodeFromDSN, dsn, kIngresDsnServerKey, kServerNotFound, vnode, error);
}

namespace {

/// An Ingres data source of the ODBC configuration and its vnode.
struct IngresSource {
  std::string name;
  std::string description;
  std::string vnode;
};

/// The Ingres data sources of the ODBC configuration whose vnode can be read,
/// in configuration order.
std::vector<IngresSource> IngresSources() {
  // A failing ODBC index gives no sources and its error is dropped. Sources with a matching driver
  // but no server key are left out.
  std::vector<IngresSource> sources;
  ExtError error;
  const OdbcIndex* index = GetOdbcIndex(nullptr, &error);
  if (index == nullptr) return sources;
  for (const OdbcDataSource& source : index->validSources()) {
    if (!DriverMatches(kIngresDriverPattern, source)) continue;
    const std::string* vnode = index->Value(source.name, kIngresDsnServerKey);
    if (vnode != nullptr) sources.push_back({source.name, source.description, *vnode});
  }
  return sources;
}

/// The sources of one kind, as the tools classify their vnodes; sources
/// whose vnode is of neither kind are left out.
std::vector<IngresSource> SourcesOfKind(const std::vector<IngresSource>& sources, int kind, IngresTools& tools) {
  // Locality's 1 or 0 is compared with kind as it is. A source whose vnode cannot be classified,
  // being unknown or failing the tools, is dropped. Sharing one IngresTools means netutil runs
  // once for all sources.
  std::vector<IngresSource> chosen;
  for (const IngresSource& source : sources) {
    int local = 0;
    ExtError error;
    if (tools.Locality(source.vnode.c_str(), &local, &error) && local == kind) chosen.push_back(source);
  }
  return chosen;
}

}  // namespace

// Both lists are required; they are filled in step, one entry per chosen source.
void GetIngresDSNs(const char* installation, int kind, TText* dsns, TText* descriptions) {
  ClearTextIfAny(dsns);
  ClearTextIfAny(descriptions);
  if (dsns == nullptr || descriptions == nullptr) return;
  IngresTools tools(installation);
  for (const IngresSource& source : SourcesOfKind(IngresSources(), kind, tools)) {
    TText__Add(dsns, source.name.c_str());
    TText__Add(descriptions, source.description.c_str());
  }
}

// ---------------------------------------------------------------- the whole installation

namespace {

/// The vnodes of one kind with their databases (or none, without the vnode part).
void FillVNodes(const TText* vnodes, bool withDatabases, IngresTools& tools, TText* list,
                std::vector<IngresDatabases>* databases) {
  // One database entry is pushed per vnode even when databases are not wanted (then nullopt), so
  // the vector stays in step with the list. The vnode names are listed whenever this runs, also
  // when only data sources were asked for.
  for (int64_t i = 0; i < vnodes->count; ++i) {
    TText__Add(list, vnodes->line(i));
    ExtError error;
    databases->push_back(withDatabases ? tools.Databases(vnodes->str(i), &error) : std::nullopt);
  }
}

/// The data sources of one kind with their vnodes and databases.
void FillSources(const std::vector<IngresSource>& sources, IngresTools& tools, TText* dsns, TText* descriptions,
                 TText* vnodes, std::vector<IngresDatabases>* databases) {
  // Databases come through the shared cache, so sources sharing a vnode, or a vnode already listed
  // by FillVNodes, do not run the query again.
  for (const IngresSource& source : sources) {
    TText__Add(dsns, source.name.c_str());
    TText__Add(descriptions, source.description.c_str());
    TText__Add(vnodes, source.vnode.c_str());
    ExtError error;
    databases->push_back(tools.Databases(source.vnode, &error));
  }
}

}  // namespace

// Both parts: vnodes with their databases, and data sources.
int GetIngresHomeInfo(const char* installation, int scope, IngresHomeInfo* info, ExtError* error) {
  return GetIngresHomeInfoParts(installation, scope, kIngresInfoVNodes | kIngresInfoDataSources, info, error);
}

// The record is emptied before anything else, so on every failure it holds at most what was filled
// before the failure. Only a missing installation or, with the local scope, an unreadable version
// file fail.
int GetIngresHomeInfoParts(const char* installation, int scope, int parts, IngresHomeInfo* info,
                           ExtError* error) {
  ClearExtError(error);
  if (info == nullptr) return 0;
  if (!InitIngresHomeInfo(info)) {
    SetExtError(ENOMEM, "GetIngresHomeInfo", error);
    return 0;
  }
  if (!CheckIngresHome(installation, error)) return 0;
  GetIngresLibDir(installation, &info->libraryDirectory);
  if (ScopeHasLocal(scope) && !GetIngresVersion(installation, info, error)) return 0;

  const bool withVNodes = (parts & kIngresInfoVNodes) != 0;
  const bool withSources = (parts & kIngresInfoDataSources) != 0;
  std::vector<IngresSource> sources;
  if (withSources) {
    std::string path;
    // The ODBC file path is recorded only when it names a regular file; the sources are read
    // regardless.
    if (GetODBCIniPath(&path) && IsRegularFile(path.c_str())) info->odbcIniPath = path;
    sources = IngresSources();
  }
  if (!ScopeHasLocal(scope) && !ScopeHasRemote(scope)) return 1;
  // With neither vnodes nor any Ingres data source there is nothing that needs the tools, so none
  // is run.
  if (!withVNodes && sources.empty()) return 1;

  // The tools' failures leave the lists empty: the installation is still reported.
  IngresTools tools(installation);
  TTextPtr local = MakeText(), remote = MakeText();
  ExtError ignored;
  // A failing netutil or ingprenv returns 1 with the vnode and source lists left empty, and its
  // error is not passed to the caller.
  if (!local || !remote || !tools.VNodes(local.get(), remote.get(), &ignored)) return 1;
  if (ScopeHasLocal(scope)) {
    // FillSources comes after FillVNodes here, so data sources on vnodes already listed use the
    // database listings already cached.
    FillVNodes(local.get(), withVNodes, tools, info->localVNodes.get(), &info->localVNodeDatabases);
    FillSources(SourcesOfKind(sources, kIngresLocal, tools), tools, info->localDSNs.get(),
                info->localDSNDescriptions.get(), info->localDSNVNodes.get(), &info->localDSNDatabases);
  }
  if (ScopeHasRemote(scope)) {
    FillVNodes(remote.get(), withVNodes, tools, info->remoteVNodes.get(), &info->remoteVNodeDatabases);
    FillSources(SourcesOfKind(sources, kIngresRemote, tools), tools, info->remoteDSNs.get(),
                info->remoteDSNDescriptions.get(), info->remoteDSNVNodes.get(), &info->remoteDSNDatabases);
  }
  return 1;
}
