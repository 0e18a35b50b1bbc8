// Informix installations: server and client installations, their library
// lists, the servers of sqlhosts and onconfig, the queries run through the
// installation's dbaccess, the ODBC data sources of a server and the record
// of one installation for the property collector.  The parsing is done by
// functions over lines; the operations below them only find and read files
// or run the tools and hand the lines over.
#include "ext/ExtSupportINFORMIX.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <string_view>
#include <utility>

#include "containers/TStrings.h"
#include "ext/ExtFiles.h"
#include "ext/ExtGuards.h"
#include "ext/ExtProcess.h"
#include "ext/ExtProgs.h"
#include "ext/ExtRegEx.h"
#include "ext/ExtStrings.h"
#include "ext/ExtSupportCommon.h"
#include "ext/ExtSupportVORN.h"
#include "ext/ExtUtils.h"
#include "util/ShellCommand.h"

namespace {

// Lets callers pass a null list for any output they do not want: the value is then dropped.
void AddTo(TText* text, const std::string& value) {
  if (text != nullptr) TText__Add(text, value.c_str());
}

// Null becomes "", so error texts, environment values and command arguments never receive a null
// pointer.
const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// Scope 0 selects local servers, 1 remote ones and 2 both; any other value selects neither, and
// GetInformixServerInfo then fills only the client homes.
bool ScopeHasLocal(int scope) { return scope == 0 || scope == 2; }
bool ScopeHasRemote(int scope) { return scope == 1 || scope == 2; }

/// The words of a sqlhosts or onconfig line after the comment rules: none
/// for a comment line, else the words before the first "#".
void WordsOf(const std::string& line, TStrings& words) {
  // The vector is reused across lines, so it is emptied first; otherwise a comment line would
  // return the previous line's words.
  words.items.clear();
  if (StartsWithChar('#', line.c_str())) return;
  std::string text = line;
  CutAtChar('#', text);
  SplitWords(text.c_str(), words);
}

// ---------------------------------------------------------------- files kept for the run

/// A product file's lines as read, with the stamp they were read at.
struct KeptLines {
  // Compared with the file's current stamp; the kept lines are reused only while the two are
  // equal.
  FileStamp stamp;
  // What ReadProductLines returned for this read, replayed on later hits so a failed read also
  // stays failed until the file changes.
  int result = 0;
  ExtError error{};
  std::vector<std::string> lines;
};

/// The sqlhosts and onconfig files read in this run, by path.  Owned by
/// LoadKeptLines, which reads a file again only when its stamp changed;
/// emptied by ForgetInformixFiles.
std::map<std::string, KeptLines> gKeptLines;

/// The INFORMIXDIR values the VSEs name, looked up once per run.  Owned by
/// InformixCandidates; emptied by ForgetInformixFiles.
std::optional<std::vector<std::string>> gVseInformixDirs;

/// The lines of a product file into lines: read once per run and stamp.
int LoadKeptLines(const std::string& path, TText* lines, ExtError* error) {
  // The output list is cleared before either path fills it, so a hit never appends to lines left
  // by an earlier call.
  ClearExtError(error);
  TText__Clear(lines);
  FileStamp stamp;
  const bool stamped = GetFileStamp(path.c_str(), &stamp) != 0;
  // A file whose stamp cannot be taken is never served from memory, even when an older entry
  // exists for its path.
  if (auto known = gKeptLines.find(path); known != gKeptLines.end() && stamped && known->second.stamp == stamp) {
    for (const std::string& line : known->second.lines) TText__Add(lines, line.c_str());
    // Only a kept failure restores its error; on a kept success the error stays as ClearExtError
    // left it.
    if (known->second.result == 0 && error != nullptr) *error = known->second.error;
    return known->second.result;
  }
  KeptLines kept;
  ExtError readError{};
  kept.result = ReadProductLines(path.c_str(), lines, &readError);
  if (error != nullptr) *error = readError;
  // Without a stamp the result is not kept, so the next call reads the file again.
  if (!stamped) return kept.result;
  kept.stamp = stamp;
  kept.error = readError;
  // Whatever the read left in lines is kept, on success and on failure alike.
  for (int64_t i = 0; i < lines->count; ++i) kept.lines.push_back(lines->str(i));
  const int result = kept.result;
  gKeptLines[path] = std::move(kept);
  return result;
}

/// The fixed candidates, then the INFORMIXDIR values of every VSE.
std::vector<std::string> InformixCandidates() {
  // The VSE lookup runs once per run; if MakeText fails the empty list is still kept, so the
  // lookup is not retried until ForgetInformixFiles.
  if (!gVseInformixDirs) {
    std::vector<std::string> values;
    if (TTextPtr found = MakeText()) {
      GetAllVSEVariableValues(kInformixDirVariable, found.get());
      for (int64_t i = 0; i < found->count; ++i) values.push_back(found->str(i));
    }
    gVseInformixDirs = std::move(values);
  }
  // Repeats between the fixed candidates and the VSE values stay in this list; the Select
  // functions below drop them.
  std::vector<std::string> candidates(kInformixHomeCandidates.begin(), kInformixHomeCandidates.end());
  candidates.insert(candidates.end(), gVseInformixDirs->begin(), gVseInformixDirs->end());
  return candidates;
}

// Null when MakeText fails; callers check before use.
TTextPtr TextOf(const std::vector<std::string>& values) {
  TTextPtr text = MakeText();
  for (std::size_t i = 0; text && i < values.size(); ++i) TText__Add(text.get(), values[i].c_str());
  return text;
}

/// sqlhosts as parsed, with the path it was read from.
struct Sqlhosts {
  std::string path;
  std::vector<SqlhostsEntry> entries;
};

/// Reads and parses the installation's sqlhosts (see ReadSqlhosts).
int LoadSqlhosts(const char* installation, const char* sqlhostsPath, Sqlhosts* sqlhosts, ExtError* error) {
  // Returns 1 with the parsed entries or 0 with error set; the entries are cleared first, so a
  // failure never leaves old entries behind.
  ClearExtError(error);
  sqlhosts->entries.clear();
  if (installation == nullptr || !IsDirectory(installation)) {
    SetExtError(ENOENT, OrEmpty(installation), error);
    return 0;
  }
  if (!IsInformixServerHome(installation)) {
    SetExtError(ENOENT, JoinPath(installation, kInformixServerTool).c_str(), error);
    return 0;
  }
  // An explicit non-empty path wins; a null or empty one falls back to the sqlhosts file below the
  // installation.
  sqlhosts->path = sqlhostsPath != nullptr && *sqlhostsPath != '\0' ? std::string(sqlhostsPath)
                                                                    : JoinPath(installation, kInformixSqlhostsFile);
  TTextPtr lines = MakeText();
  if (!lines) {
    SetExtError(ENOMEM, "ReadSqlhosts", error);
    return 0;
  }
  // A read failure keeps the error that LoadKeptLines set, naming the file that failed.
  if (!LoadKeptLines(sqlhosts->path, lines.get(), error)) return 0;
  sqlhosts->entries = ParseSqlhostsLines(lines.get());
  return 1;
}

/// The onconfig files of an installation: the regular files onconfig.* of
/// etc/ in name order (a listing comes in no useful order), then etc/onconfig.
std::vector<std::string> OnconfigFiles(const char* installation) {
  // If the directory cannot be listed, the result is empty and the plain onconfig is not looked
  // for either.
  std::vector<std::string> files;
  const std::string etc = JoinPath(installation, kInformixEtcDirectory);
  TStrings listed;
  ExtError error;
  if (!ListFiles(etc.c_str(), kInformixOnconfigPattern, 1, listed, &error)) return files;
  files = listed.items;
  std::sort(files.begin(), files.end());
  const std::string plain = JoinPath(etc.c_str(), kInformixOnconfigPlain);
  // The plain onconfig comes last, after the sorted onconfig.* files.
  if (IsRegularFile(plain.c_str())) files.push_back(plain);
  return files;
}

/// The local servers as entries, with the onconfig base name of each.
void LocalServersOf(const char* installation, const Sqlhosts& sqlhosts,
                    std::vector<std::pair<SqlhostsEntry, std::string>>* servers) {
  // Without a list no server is added; files that cannot be read or name no server known to
  // sqlhosts are skipped.
  TTextPtr lines = MakeText();
  if (!lines) return;
  for (const std::string& file : OnconfigFiles(installation)) {
    const std::string base = BaseName(file.c_str());
    // The template file describes no server of its own and is never used.
    if (base == kInformixOnconfigTemplate) continue;
    ExtError error;
    if (!LoadKeptLines(file, lines.get(), &error)) continue;
    std::optional<std::string> server = FindOnconfigServer(lines.get(), sqlhosts.entries);
    if (!server) continue;
    for (const SqlhostsEntry& entry : sqlhosts.entries) {
      if (entry.server != *server) continue;
      if (IsLocalHost(entry.host.c_str())) servers->emplace_back(entry, base);
      // Only the first sqlhosts entry of that server is looked at: if its host is not local, later
      // local entries of the same name are not taken. Two onconfig files naming one server give
      // two pairs.
      break;
    }
  }
}

/// A format whose "%s" and "%c" directives are replaced by the arguments in
/// turn, whatever their length: a command line is never cut short.
std::string Formatted(std::string_view format, std::initializer_list<std::string_view> arguments) {
  // Arguments are used in order; directives beyond the last argument stay as written, and spare
  // arguments are ignored. Example: "%s -d %c" with "a", "b" gives "a -d b". "%%s" gives "%"
  // followed by the first argument, since "%%" is not special.
  std::string text;
  auto argument = arguments.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'c') &&
        argument != arguments.end()) {
      text.append(*argument++);
      ++i;
    } else {
      text.push_back(format[i]);
    }
  }
  return text;
}

/// A text that stands between single quotes in a query script: a quote is
/// doubled, so the text cannot end the literal.
std::string SqlQuoted(const std::string& text) {
  // Example: it's becomes it''s, which reads back as it's inside '...'.
  std::string quoted;
  for (char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted;
}

/// A database name that can stand in an SQL text as it is: a letter or "_"
/// and then letters, digits, "_" or "$".
bool IsPlainIdentifier(const char* name) {
  // Examples: "stores_1" and "_db$x" pass; "1db", "db-1" and "" fail.
  if (name == nullptr || *name == '\0') return false;
  if (!std::isalpha(static_cast<unsigned char>(*name)) && *name != '_') return false;
  // The loop starts at the first character again, so it also applies the ASCII-only rule to it.
  for (const char* c = name; *c != '\0'; ++c) {
    const unsigned char u = static_cast<unsigned char>(*c);
    // Any byte of 0x80 or above is refused whatever the locale, so isalnum cannot admit non-ASCII
    // letters.
    if (!(u < 0x80 && (std::isalnum(u) || u == '_' || u == '$'))) return false;
  }
  return true;
}

/// The first field of every row.
void FirstFields(const TText* rows, TText* values) {
  // One value per row in row order, including empty rows; a row without the delimiter is kept as
  // CutAtChar leaves it.
  for (int64_t i = 0; i < rows->count; ++i) {
    std::string value = rows->str(i);
    CutAtChar(kUnloadDelimiter, value);
    TText__Add(values, value.c_str());
  }
}

/// The Informix data sources of the ODBC configuration with their server
/// names, in configuration order.  Empty without a configuration.
struct ServerSource {
  InformixDataSource source;
  std::string server;
};
// The ODBC configuration is read through GetOdbcIndex; if it yields no index, the list is empty.
std::vector<ServerSource> InformixSources() {
  std::vector<ServerSource> sources;
  ExtError error;
  const OdbcIndex* index = GetOdbcIndex(nullptr, &error);
  if (index == nullptr) return sources;
  for (const OdbcDataSource& source : index->validSources()) {
    if (!DriverMatches(kInformixDriverPattern, source)) continue;
    // A matching source without the server name key is left out, since it cannot be tied to any
    // server.
    const std::string* server = index->Value(source.name, kInformixServerNameKey);
    if (server == nullptr) continue;
    sources.push_back({{source.name, source.description}, *server});
  }
  return sources;
}

// Names compare case-insensitively; a null server matches only sources whose server name is empty.
std::vector<InformixDataSource> SourcesOfServer(const std::vector<ServerSource>& sources, const char* server) {
  std::vector<InformixDataSource> chosen;
  for (const ServerSource& source : sources) {
    if (strcasecmp(source.server.c_str(), OrEmpty(server)) == 0) chosen.push_back(source.source);
  }
  return chosen;
}

/// Every list of the server record, for creating, clearing and releasing.
std::array<TTextPtr*, 11> ListsOf(InformixServerInfo* info) {
  // Init, Clear and Free all walk this array, so a new list member of the record must be added
  // here and the count raised.
  return {&info->clientHomes,    &info->localServers,   &info->localSqlhosts, &info->localOnconfigs,
          &info->localHosts,     &info->localProtocols, &info->localServices, &info->remoteServers,
          &info->remoteHosts,    &info->remoteProtocols, &info->remoteServices};
}

const char* LineOf(const TTextPtr& text, int64_t i) {
  // Null when the list is missing or i lies past its end, so parallel lists of different lengths
  // read as absent values.
  return text && i < text->count ? text->line(i) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- records

int InitInformixServerInfo(InformixServerInfo* info) {
  if (info == nullptr) return 0;
  // The optional strings are reset before the lists are created or cleared; the result is that of
  // CreateOrClearTexts.
  info->version.reset();
  info->sqlhostsPath.reset();
  return CreateOrClearTexts(ListsOf(info));
}

void ClearInformixServerInfo(InformixServerInfo* info) {
  if (info == nullptr) return;
  info->version.reset();
  info->sqlhostsPath.reset();
  ClearTexts(ListsOf(info));
}

void FreeInformixServerInfo(InformixServerInfo* info) {
  if (info == nullptr) return;
  info->version.reset();
  info->sqlhostsPath.reset();
  FreeTexts(ListsOf(info));
}

// The home record's own vectors are emptied, then its server record is initialised; the result is
// that of the server record.
int InitInformixHomeInfo(InformixHomeInfo* info) {
  if (info == nullptr) return 0;
  info->clientLibraryPaths.clear();
  info->localDatabases.clear();
  info->odbcIniPath.reset();
  info->localDSNs.clear();
  info->remoteDSNs.clear();
  return InitInformixServerInfo(&info->server);
}

void FreeInformixHomeInfo(InformixHomeInfo* info) {
  if (info == nullptr) return;
  // The server record's lists are freed first, then the home record's own vectors and path are
  // emptied.
  FreeInformixServerInfo(&info->server);
  info->clientLibraryPaths.clear();
  info->localDatabases.clear();
  info->odbcIniPath.reset();
  info->localDSNs.clear();
  info->remoteDSNs.clear();
}

// ---------------------------------------------------------------- readers of lines

std::vector<SqlhostsEntry> ParseSqlhostsLines(const TText* lines) {
  // A null input gives no entries; comment lines and lines of fewer than four words are skipped,
  // and words after the fourth are ignored.
  std::vector<SqlhostsEntry> entries;
  if (lines == nullptr) return entries;
  TStrings words;
  for (int64_t i = 0; i < lines->count; ++i) {
    WordsOf(lines->str(i), words);
    if (words.items.size() < 4) continue;
    // The first four words fill the entry's members in declaration order.
    entries.push_back({words.items[0], words.items[1], words.items[2], words.items[3]});
  }
  return entries;
}

std::vector<std::string> ParseOnconfigServerNames(const TText* lines) {
  std::vector<std::string> names;
  if (lines == nullptr) return names;
  TStrings words;
  for (int64_t i = 0; i < lines->count; ++i) {
    WordsOf(lines->str(i), words);
    // Every line whose first word is the parameter counts, so a file that sets it several times
    // yields all values in file order.
    if (words.items.size() >= 2 && words.items[0] == kDbServerNameParameter) names.push_back(words.items[1]);
  }
  return names;
}

std::optional<std::string> FindOnconfigServer(const TText* lines, const std::vector<SqlhostsEntry>& known) {
  // Onconfig names are tried in file order; the first one that exactly matches (case-sensitive) a
  // sqlhosts server is returned.
  for (const std::string& name : ParseOnconfigServerNames(lines)) {
    for (const SqlhostsEntry& entry : known) {
      if (entry.server == name) return name;
    }
  }
  return std::nullopt;
}

void ParseUnloadLines(const TText* lines, TText* rows) {
  // Rows are cleared before the null checks, so a null input still leaves an empty result.
  ClearTextIfAny(rows);
  if (lines == nullptr || rows == nullptr) return;
  for (int64_t i = 0; i < lines->count; ++i) {
    std::string_view row = lines->str(i);
    // Only one trailing delimiter is dropped: with delimiter D, "aDbD" becomes "aDb" and "aDbDD"
    // becomes "aDbD".
    if (!row.empty() && row.back() == kUnloadDelimiter) row.remove_suffix(1);
    TText__Add(rows, std::string(row).c_str());
  }
}

// ---------------------------------------------------------------- installations

int IsInformixServerHome(const char* installation) {
  // Only checks that the server tool is a regular file; the Select functions also require a
  // directory.
  return installation != nullptr && IsRegularFile(JoinPath(installation, kInformixServerTool).c_str());
}

int IsInformixClientHome(const char* installation) {
  return installation != nullptr && IsRegularFile(JoinPath(installation, kInformixClientTool).c_str());
}

void GetInformixServerHomes(TText* homes) {
  // Candidates are built before homes is cleared, so homes may also be one of the inputs.
  TTextPtr candidates = TextOf(InformixCandidates());
  ClearTextIfAny(homes);
  if (candidates) SelectInformixServerHomes(candidates.get(), homes);
}

void SelectInformixServerHomes(const TText* candidates, TText* homes) {
  ClearTextIfAny(homes);
  if (candidates == nullptr || homes == nullptr) return;
  for (int64_t i = 0; i < candidates->count; ++i) {
    const char* candidate = candidates->line(i);
    // A candidate is kept if it holds the server tool, is a directory and is not already listed;
    // order of first appearance is kept.
    if (IsInformixServerHome(candidate) && IsDirectory(candidate) && TText__IndexOf(homes, candidate) < 0) {
      TText__Add(homes, candidate);
    }
  }
}

void GetInformixClientHomes(const char* installation, TText* homes) {
  ClearTextIfAny(homes);
  // An installation that is itself a client home is the only result; the candidates are searched
  // only otherwise.
  if (IsInformixClientHome(installation)) {
    AddTo(homes, installation);
    return;
  }
  TTextPtr candidates = TextOf(InformixCandidates());
  if (candidates) SelectInformixClientHomes(installation, candidates.get(), homes);
}

void SelectInformixClientHomes(const char* installation, const TText* candidates, TText* homes) {
  ClearTextIfAny(homes);
  if (homes == nullptr) return;
  if (IsInformixClientHome(installation)) {
    TText__Add(homes, installation);
    return;
  }
  // A null candidates list gives an empty result unless the installation itself qualifies.
  for (int64_t i = 0; candidates != nullptr && i < candidates->count; ++i) {
    const char* candidate = candidates->line(i);
    if (IsInformixClientHome(candidate) && IsDirectory(candidate) && TText__IndexOf(homes, candidate) < 0) {
      TText__Add(homes, candidate);
    }
  }
}

void GetInformixClientLibraryPath(const char* client, std::optional<std::string>* path) {
  if (path == nullptr) return;
  path->reset();
  // The path stays empty unless the client has its lib directory; the two directories below are
  // optional.
  if (client == nullptr) return;
  std::string list = JoinPath(client, kInformixLibDirectory);
  if (!IsDirectory(list.c_str())) return;
  // Each existing directory goes in front, so with both present the list reads: the Esql
  // directory, the Cli directory, then lib.
  for (const char* below : {kInformixCliDirectory, kInformixEsqlDirectory}) {
    const std::string directory = JoinPath(client, below);
    if (!IsDirectory(directory.c_str())) continue;
    std::string joined;
    ExtError error;
    // The directory goes in front of the list built so far.
    if (!JoinSearchPath(list.c_str(), directory.c_str(), &joined, &error)) return;
    list = std::move(joined);
  }
  *path = std::move(list);
}

int GetInformixToolPath(std::string* path, ExtError* error) {
  // The homes are the client installations of every server installation in
  // turn, each of them as often as it is found.
  auto listClients = [](TText* clients) {
    // Yields 0 when a list cannot be made or an append fails; a client home found under several
    // servers appears once per server.
    TTextPtr servers = MakeText(), found = MakeText();
    if (!servers || !found) return 0;
    GetInformixServerHomes(servers.get());
    for (int64_t i = 0; i < servers->count; ++i) {
      GetInformixClientHomes(servers->line(i), found.get());
      for (int64_t j = 0; j < found->count; ++j) {
        if (!TText__Append(clients, found->line(j))) return 0;
      }
    }
    return 1;
  };
  // Each listed client is mapped to its library list; a client without one yields nullopt.
  return BuildToolPath("GetInformixToolPath", listClients, [](const char* client) {
    std::optional<std::string> libraries;
    GetInformixClientLibraryPath(client, &libraries);
    return libraries;
  }, path, error);
}

// ---------------------------------------------------------------- servers

int ReadSqlhosts(const char* installation, const char* sqlhostsPath, std::string* pathUsed, TText* names,
                 TText* hosts, TText* protocols, TText* services, ExtError* error) {
  // The four lists are parallel: index i of each describes the same sqlhosts entry. Null lists are
  // skipped.
  for (TText* list : {names, hosts, protocols, services}) ClearTextIfAny(list);
  if (pathUsed != nullptr) pathUsed->clear();
  Sqlhosts sqlhosts;
  if (!LoadSqlhosts(installation, sqlhostsPath, &sqlhosts, error)) return 0;
  // The path is reported only after a successful load, so on failure pathUsed stays empty.
  if (pathUsed != nullptr) *pathUsed = sqlhosts.path;
  for (const SqlhostsEntry& entry : sqlhosts.entries) {
    AddTo(names, entry.server);
    AddTo(hosts, entry.host);
    AddTo(protocols, entry.protocol);
    AddTo(services, entry.service);
  }
  return 1;
}

void GetInformixLocalServers(const char* installation, const char* sqlhostsPath, TText* servers,
                             TText* sqlhostsPaths, TText* onconfigs, TText* hosts, TText* protocols,
                             TText* services) {
  // Load errors are dropped; any failure leaves all six lists empty.
  for (TText* list : {servers, sqlhostsPaths, onconfigs, hosts, protocols, services}) ClearTextIfAny(list);
  Sqlhosts sqlhosts;
  ExtError error;
  if (!LoadSqlhosts(installation, sqlhostsPath, &sqlhosts, &error)) return;
  std::vector<std::pair<SqlhostsEntry, std::string>> local;
  LocalServersOf(installation, sqlhosts, &local);
  for (const auto& [entry, onconfig] : local) {
    AddTo(servers, entry.server);
    // The same sqlhosts path is added once per server, so every list stays parallel to servers.
    AddTo(sqlhostsPaths, sqlhosts.path);
    AddTo(onconfigs, onconfig);
    AddTo(hosts, entry.host);
    AddTo(protocols, entry.protocol);
    AddTo(services, entry.service);
  }
}

// Remote means any entry whose host is not local; each such entry is listed, including repeats of
// one server name.
void GetInformixRemoteServers(const char* installation, const char* sqlhostsPath,
                              std::optional<std::string>* pathUsed, TText* servers, TText* hosts,
                              TText* protocols, TText* services) {
  for (TText* list : {servers, hosts, protocols, services}) ClearTextIfAny(list);
  if (pathUsed != nullptr) pathUsed->reset();
  Sqlhosts sqlhosts;
  ExtError error;
  if (!LoadSqlhosts(installation, sqlhostsPath, &sqlhosts, &error)) return;
  // Unlike ReadSqlhosts, pathUsed has a value only after a successful load.
  if (pathUsed != nullptr) *pathUsed = sqlhosts.path;
  for (const SqlhostsEntry& entry : sqlhosts.entries) {
    if (IsLocalHost(entry.host.c_str())) continue;
    AddTo(servers, entry.server);
    AddTo(hosts, entry.host);
    AddTo(protocols, entry.protocol);
    AddTo(services, entry.service);
  }
}

// ---------------------------------------------------------------- queries

int RunInformixQuery(const char* installation, const char* database, const char* sql, const char* server,
                     const char* sqlhostsPath, const char* onconfig, TText* rows, ExtError* error) {
  // Runs in steps: set the environment, confirm with the server tool that the server is up, write
  // a script for the query tool, run it, then read the rows it unloaded. Any step's failure
  // returns 0 with error set.
  ClearExtError(error);
  ClearTextIfAny(rows);
  // A null rows is refused before any environment variable is touched.
  if (rows == nullptr) {
    SetExtError(EINVAL, "RunInformixQuery", error);
    return 0;
  }
  // The tool run sees the installation and the server; every variable comes
  // back as it was, whichever way this function returns.
  EnvironmentVariableGuard informixDir(kInformixDirVariable);
  EnvironmentVariableGuard informixServer(kInformixServerVariable);
  EnvironmentVariableGuard onconfigFile(kOnconfigVariable);
  EnvironmentVariableGuard sqlhostsFile(kInformixSqlhostsVariable);
  // A null argument sets its variable to "" rather than keeping the caller's value; a failed Set
  // returns at once and the guards restore what was set so far.
  if (!informixDir.Set(OrEmpty(installation), error) || !informixServer.Set(OrEmpty(server), error) ||
      !onconfigFile.Set(OrEmpty(onconfig), error) || !sqlhostsFile.Set(OrEmpty(sqlhostsPath), error)) {
    return 0;
  }

  const std::string onstat = JoinPath(OrEmpty(installation), kInformixServerTool);
  if (!IsRegularFile(onstat.c_str())) {
    SetExtError(ENOENT, onstat.c_str(), error);
    return 0;
  }
  TTextPtr output = MakeText(), errors = MakeText();
  if (!output || !errors) {
    SetExtError(ENOMEM, "RunInformixQuery", error);
    return 0;
  }
  // The tool path is escaped for the shell, so spaces or quotes in the installation cannot split
  // the command.
  std::string command = Formatted(kOnstatCommandFormat, {ShellEscapeInQuotes(onstat)});
  int exitCode = 0;
  if (!ExecuteCommandCapture(command.c_str(), output.get(), errors.get(), &exitCode, error)) return 0;
  bool up = false;
  // Any output line containing the up marker counts; the exit code of this run is not looked at.
  for (int64_t i = 0; i < output->count && !up; ++i) {
    up = output->str(i).find(kInformixServerUp) != std::string::npos;
  }
  if (!up) {
    FailWithToolComplaint(command.c_str(), output.get(), errors.get(), error);
    return 0;
  }

  const std::string dbaccess = JoinPath(OrEmpty(installation), kInformixQueryTool);
  if (!IsRegularFile(dbaccess.c_str())) {
    SetExtError(ENOENT, dbaccess.c_str(), error);
    return 0;
  }
  std::string path;
  // Two separate temporary names: one for the script, one for the file the query unloads into.
  if (!__GetTmpNam(&path, error)) return 0;
  TempFileGuard script(path);
  if (!__GetTmpNam(&path, error)) return 0;
  TempFileGuard unload(path);

  // The script holds three lines: the unload target with its path SQL-quoted, the delimiter
  // statement, then the caller's SQL as given.
  const std::string text = Formatted(kUnloadToFormat, {SqlQuoted(unload.path())}) + "\n" +
                           Formatted(kDelimiterFormat, {std::string_view(&kUnloadDelimiter, 1)}) + "\n" + OrEmpty(sql) + "\n";
  if (!WriteFile(script.c_str(), text.data(), static_cast<int64_t>(text.size()), error)) return 0;

  // The database goes through ShellWord and both paths through ShellEscapeInQuotes, so no argument
  // is split or reinterpreted by the shell.
  command = Formatted(kDbaccessCommandFormat, {ShellEscapeInQuotes(dbaccess), ShellWord(OrEmpty(database)),
                                               ShellEscapeInQuotes(script.path())});
  if (!ExecuteCommandCapture(command.c_str(), output.get(), errors.get(), &exitCode, error)) return 0;
  // A zero exit is required here, unlike the status check above.
  if (exitCode != 0) {
    FailWithToolComplaint(command.c_str(), output.get(), errors.get(), error);
    return 0;
  }
  TTextPtr lines = MakeText();
  if (!lines) {
    SetExtError(ENOMEM, "RunInformixQuery", error);
    return 0;
  }
  // The rows come only from the unload file, not from the tool's output.
  if (!ReadProductLines(unload.c_str(), lines.get(), error)) return 0;
  ParseUnloadLines(lines.get(), rows);
  return 1;
}

int GetInformixDatabases(const char* installation, const char* server, const char* sqlhostsPath,
                         const char* onconfig, TText* databases, ExtError* error) {
  ClearTextIfAny(databases);
  TTextPtr rows = MakeText();
  // A null databases list is reported with ENOMEM, like a failed MakeText.
  if (!rows || databases == nullptr) {
    ClearExtError(error);
    SetExtError(ENOMEM, "GetInformixDatabases", error);
    return 0;
  }
  if (!RunInformixQuery(installation, kInformixQueryDatabase, kInformixDatabasesSql, server, sqlhostsPath,
                        onconfig, rows.get(), error)) {
    return 0;
  }
  // Each database name is the first field of its row.
  FirstFields(rows.get(), databases);
  return 1;
}

int GetInformixRoles(const char* installation, const char* server, const char* sqlhostsPath,
                     const char* onconfig, const char* database, TText* roles, ExtError* error) {
  ClearExtError(error);
  ClearTextIfAny(roles);
  // The name is placed into the SQL unquoted, so only plain identifiers pass: "stores" runs, "x;
  // drop" fails with EINVAL.
  if (!IsPlainIdentifier(database)) {
    SetExtError(EINVAL, kGetInformixRoles, error);
    return 0;
  }
  TTextPtr rows = MakeText();
  if (!rows || roles == nullptr) {
    SetExtError(ENOMEM, kGetInformixRoles, error);
    return 0;
  }
  const std::string sql = Formatted(kInformixRolesSqlFormat, {database});
  // The query runs against kInformixQueryDatabase; the database to inspect appears only inside the
  // SQL text.
  if (!RunInformixQuery(installation, kInformixQueryDatabase, sql.c_str(), server, sqlhostsPath, onconfig, rows.get(),
                        error)) {
    return 0;
  }
  FirstFields(rows.get(), roles);
  return 1;
}

// ---------------------------------------------------------------- ODBC data sources

int GetInformixServerFromDSN(const char* dsn, std::string* server, ExtError* error) {
  // The server name is read from the DSN's configuration entry under the server name key, with
  // kServerNameNotFound when it is absent.
  return GetDSNValue(kGetInformixServerFromDSN, dsn, kInformixServerNameKey, kServerNameNotFound, server, error);
}

void GetInformixServerDSNs(const char* server, TText* dsns, TText* descriptions) {
  ClearTextIfAny(dsns);
  ClearTextIfAny(descriptions);
  // Sources whose server name matches case-insensitively, in configuration order; dsns and
  // descriptions stay parallel.
  for (const InformixDataSource& source : SourcesOfServer(InformixSources(), server)) {
    AddTo(dsns, source.name);
    AddTo(descriptions, source.description);
  }
}

// ---------------------------------------------------------------- the whole installation

int GetInformixServerInfo(const char* installation, int scope, InformixServerInfo* info, ExtError* error) {
  ClearExtError(error);
  if (info == nullptr) return 0;
  // The record is initialised before the checks, so on any failure the caller still holds empty
  // lists.
  if (!InitInformixServerInfo(info)) {
    SetExtError(ENOMEM, "GetInformixServerInfo", error);
    return 0;
  }
  if (installation == nullptr || !IsDirectory(installation)) {
    SetExtError(ENOENT, OrEmpty(installation), error);
    return 0;
  }
  if (!IsInformixServerHome(installation)) {
    SetExtError(ENOENT, JoinPath(installation, kInformixServerTool).c_str(), error);
    return 0;
  }
  GetInformixClientHomes(installation, info->clientHomes.get());
  if (ScopeHasLocal(scope)) {
    GetInformixLocalServers(installation, nullptr, info->localServers.get(), info->localSqlhosts.get(),
                            info->localOnconfigs.get(), info->localHosts.get(), info->localProtocols.get(),
                            info->localServices.get());
    TTextPtr rows = MakeText();
    // The version comes from the first local server whose query succeeds and returns a row. If
    // none does, error keeps the last failure while the call still returns 1.
    for (int64_t i = 0; rows && i < info->localServers->count; ++i) {
      if (RunInformixQuery(installation, kInformixQueryDatabase, kInformixVersionSql, info->localServers->line(i),
                           info->localSqlhosts->line(i), info->localOnconfigs->line(i), rows.get(), error) &&
          rows->count > 0) {
        info->version = rows->str(0);
        // Clears errors left by servers tried before the one that answered.
        ClearExtError(error);
        break;
      }
    }
  }
  if (ScopeHasRemote(scope)) {
    // sqlhostsPath is filled only when the scope includes remote servers.
    GetInformixRemoteServers(installation, nullptr, &info->sqlhostsPath, info->remoteServers.get(),
                             info->remoteHosts.get(), info->remoteProtocols.get(), info->remoteServices.get());
  }
  return 1;
}

namespace {

/// The databases of a local server with the roles of each.
InformixDatabaseListing ListDatabases(const char* installation, const InformixServerInfo& server, int64_t i) {
  // listed is set only when the database list was read; on failure, failure holds the reason and
  // databases is empty.
  InformixDatabaseListing listing;
  // The three values come from parallel lists at index i; LineOf gives null where a list is
  // shorter.
  const char* name = LineOf(server.localServers, i);
  const char* sqlhosts = LineOf(server.localSqlhosts, i);
  const char* onconfig = LineOf(server.localOnconfigs, i);
  TTextPtr databases = MakeText(), roles = MakeText();
  if (!databases || !roles) {
    SetExtError(ENOMEM, "GetInformixDatabases", &listing.failure);
    return listing;
  }
  if (!GetInformixDatabases(installation, name, sqlhosts, onconfig, databases.get(), &listing.failure)) {
    return listing;
  }
  listing.listed = true;
  for (int64_t d = 0; d < databases->count; ++d) {
    InformixDatabase database{databases->str(d), {}};
    ExtError ignored;
    // A roles failure is dropped: that database is kept with no roles. GetInformixRoles clears the
    // reused list on each call.
    if (GetInformixRoles(installation, name, sqlhosts, onconfig, database.name.c_str(), roles.get(), &ignored)) {
      for (int64_t r = 0; r < roles->count; ++r) database.roles.push_back(roles->str(r));
    }
    listing.databases.push_back(std::move(database));
  }
  return listing;
}

}  // namespace

int GetInformixHomeInfo(const char* installation, int scope, int parts, InformixHomeInfo* info, ExtError* error) {
  ClearExtError(error);
  if (info == nullptr) return 0;
  if (!InitInformixHomeInfo(info)) {
    SetExtError(ENOMEM, "GetInformixHomeInfo", error);
    return 0;
  }
  // The server record's failure is the whole call's failure, with error as it left it.
  if (!GetInformixServerInfo(installation, scope, &info->server, error)) return 0;
  const InformixServerInfo& server = info->server;
  // clientLibraryPaths is parallel to clientHomes, with nullopt for a client without libraries.
  for (int64_t i = 0; i < server.clientHomes->count; ++i) {
    std::optional<std::string> libraries;
    GetInformixClientLibraryPath(server.clientHomes->line(i), &libraries);
    info->clientLibraryPaths.push_back(std::move(libraries));
  }
  const bool dataSources = (parts & kInformixInfoDataSources) != 0;
  const bool databases = (parts & kInformixInfoDatabases) != 0;
  std::vector<ServerSource> sources;
  if (dataSources) {
    std::string path;
    if (GetODBCIniPath(&path) && IsRegularFile(path.c_str())) info->odbcIniPath = path;
    sources = InformixSources();
    // localDSNs and remoteDSNs are filled, one entry per server, only when data sources are
    // requested; otherwise they stay empty.
    for (int64_t i = 0; i < server.localServers->count; ++i) {
      info->localDSNs.push_back(SourcesOfServer(sources, server.localServers->line(i)));
    }
    for (int64_t i = 0; i < server.remoteServers->count; ++i) {
      info->remoteDSNs.push_back(SourcesOfServer(sources, server.remoteServers->line(i)));
    }
  }
  for (int64_t i = 0; i < server.localServers->count; ++i) {
    // The index into localDSNs is read only when dataSources is set, the only case where it has
    // one entry per server. With both parts, servers without a DSN get no database listing.
    const bool wanted = databases && (!dataSources || !info->localDSNs[static_cast<std::size_t>(i)].empty());
    // localDatabases always gets one entry per local server; an unwanted server gets an empty
    // listing with listed false.
    info->localDatabases.push_back(wanted ? ListDatabases(installation, server, i) : InformixDatabaseListing{});
  }
  return 1;
}

void ForgetInformixFiles() {
  // The next read of any sqlhosts or onconfig file goes to disk, and the next candidate list looks
  // up the VSE values again.
  gKeptLines.clear();
  gVseInformixDirs.reset();
}
