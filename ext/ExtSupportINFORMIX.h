// Informix installations: the server installations of this machine (fixed
// directories and those the VSEs name), the client installations usable
// with one, their library lists, the database servers of an installation's
// sqlhosts file that its onconfig files configure on this machine and those
// that live elsewhere, the queries run against a local server with the
// installation's dbaccess (databases, roles, version), and the ODBC data
// sources that reach a server.  The record the property collector prints is
// built by GetInformixHomeInfo.
//
// The readers of outside text (sqlhosts, onconfig, the unload files dbaccess
// writes) are functions over lines, declared first; the operations below
// them find and read the files or run the tools and hand the lines over.
// Operations reading fixed system paths have a variant taking the
// candidates.
//
// Lists are text buffers (TText), cleared by the operation and owned by the
// caller.  Fallible operations clear the caller's ExtError first, fill it on
// failure and return 1 or 0.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "containers/TText.h"
#include "ext/ExtErrors.h"

/// The fixed places of Informix installations, before those the VSEs name.
inline constexpr std::array<const char*, 2> kInformixHomeCandidates = {"/opt/informix", "/opt/IBM/informix"};
/// The variable of a VSE's configuration (and of a tool run) that names an
/// installation.
inline constexpr const char* kInformixDirVariable = "INFORMIXDIR";
/// A directory is a server installation when this file in it is a regular
/// file, and a client installation when the second one is.
inline constexpr const char* kInformixServerTool = "bin/onstat";
inline constexpr const char* kInformixClientTool = "bin/finderr";
/// The query tool of a server installation.
inline constexpr const char* kInformixQueryTool = "bin/dbaccess";
/// The installation's server list and the directory of its onconfig files.
inline constexpr const char* kInformixSqlhostsFile = "etc/sqlhosts";
inline constexpr const char* kInformixEtcDirectory = "etc";
inline constexpr const char* kInformixOnconfigPattern = "onconfig.*";
inline constexpr const char* kInformixOnconfigPlain = "onconfig";
/// The template onconfig shipped with the product: never read.
inline constexpr const char* kInformixOnconfigTemplate = "onconfig.std";
/// The onconfig parameter that names the server a file configures.
inline constexpr const char* kDbServerNameParameter = "DBSERVERNAME";
/// Library directories below a client installation, in the order they end
/// up in its library list (the first one is put in front last).
inline constexpr const char* kInformixLibDirectory = "lib";
inline constexpr const char* kInformixCliDirectory = "lib/cli";
inline constexpr const char* kInformixEsqlDirectory = "lib/esql";

/// The variables set for a tool run, and restored afterwards.
inline constexpr const char* kInformixServerVariable = "INFORMIXSERVER";
inline constexpr const char* kOnconfigVariable = "ONCONFIG";
inline constexpr const char* kInformixSqlhostsVariable = "INFORMIXSQLHOSTS";
/// The status tool prints this on a line when the server is up.
inline constexpr const char* kInformixServerUp = "-- On-Line -- Up";
/// Command lines of the status tool and the query tool: the tool path, the
/// database and the script path go in through the shell quoting helper.
inline constexpr const char* kOnstatCommandFormat = "\"%s\" -i < /dev/null";
inline constexpr const char* kDbaccessCommandFormat = "\"%s\" %s - < \"%s\"";
/// The lines of a query script: the unload target, the field delimiter, the
/// SQL text.
inline constexpr const char* kUnloadToFormat = "unload to '%s'";
inline constexpr const char* kDelimiterFormat = "delimiter '%c'";
/// Fields of an unloaded row are separated (and a row may end) with this byte.
inline constexpr char kUnloadDelimiter = '\x01';

/// The database the queries run in, and their SQL texts.
inline constexpr const char* kInformixQueryDatabase = "sysmaster";
inline constexpr const char* kInformixDatabasesSql = "select name from sysdatabases order by name";
inline constexpr const char* kInformixRolesSqlFormat =
    "select username from %s:sysusers where usertype='G' order by username";
inline constexpr const char* kInformixVersionSql = "select owner from systables where tabname=' VERSION'";
/// Context of the refusal of a database name that is no plain identifier.
inline constexpr const char* kGetInformixRoles = "GetInformixRoles";

/// ODBC: the driver descriptions of Informix data sources match this
/// expression; the key that names a data source's server, and the failure
/// of its look-up.
inline constexpr const char* kInformixDriverPattern = "[Ii][Nn][Ff][Oo][Rr][Mm][Ii][Xx]";
inline constexpr const char* kInformixServerNameKey = "servername";
inline constexpr const char* kGetInformixServerFromDSN = "GetInformixServerFromDSN";
inline constexpr const char* kServerNameNotFound = "servername not found";

// ---------------------------------------------------------------- records

/// What GetInformixServerInfo finds out about one installation.  Parallel
/// lists stay in step (item i of one belongs to item i of the others).
struct InformixServerInfo {
  std::optional<std::string> version;  // first row of the version query
  TTextPtr clientHomes;                // GetInformixClientHomes
  TTextPtr localServers;               // GetInformixLocalServers: server name,
  TTextPtr localSqlhosts;              //   sqlhosts path used,
  TTextPtr localOnconfigs;             //   onconfig file name,
  TTextPtr localHosts;                 //   host,
  TTextPtr localProtocols;             //   protocol,
  TTextPtr localServices;              //   service
  std::optional<std::string> sqlhostsPath;  // GetInformixRemoteServers: the file read
  TTextPtr remoteServers;              //   server name,
  TTextPtr remoteHosts;                //   host,
  TTextPtr remoteProtocols;            //   protocol,
  TTextPtr remoteServices;             //   service
};

/// Creates the lists (empty) and empties the strings.  1, or 0 when memory
/// runs out (then every list is released).
int InitInformixServerInfo(InformixServerInfo* info);
/// Frees the strings and empties the lists.
void ClearInformixServerInfo(InformixServerInfo* info);
/// Frees the strings and releases the lists.
void FreeInformixServerInfo(InformixServerInfo* info);

/// One database of a server and the roles defined in it (empty when the
/// role query failed).
struct InformixDatabase {
  std::string name;
  std::vector<std::string> roles;
};

/// The databases of one local server, or why they could not be listed.
struct InformixDatabaseListing {
  bool listed = false;                     // the database query ran
  std::vector<InformixDatabase> databases;
  ExtError failure{};                      // when not listed
};

/// An ODBC data source and its driver description.
struct InformixDataSource {
  std::string name;
  std::string description;
};

/// Everything the Informix property collector reports on one installation,
/// so that turning it into entries needs no file and no tool.  The vectors
/// run in step with the lists of the server record they name.
struct InformixHomeInfo {
  InformixServerInfo server;
  std::vector<std::optional<std::string>> clientLibraryPaths;  // per client home
  std::vector<InformixDatabaseListing> localDatabases;         // per local server
  std::optional<std::string> odbcIniPath;                      // when data sources were asked for
  std::vector<std::vector<InformixDataSource>> localDSNs;      // per local server
  std::vector<std::vector<InformixDataSource>> remoteDSNs;     // per remote server
};

/// What GetInformixHomeInfo fills besides the server record: the databases
/// of the local servers, the data sources of every server.  With both, the
/// databases of a server are listed only when a data source reaches it
/// (the ODBC report shows them below its data sources only).
inline constexpr int kInformixInfoServers = 0;
inline constexpr int kInformixInfoDatabases = 1;
inline constexpr int kInformixInfoDataSources = 2;

int InitInformixHomeInfo(InformixHomeInfo* info);
void FreeInformixHomeInfo(InformixHomeInfo* info);

// ---------------------------------------------------------------- readers of lines

/// One sqlhosts entry: words one to four of its line.
struct SqlhostsEntry {
  std::string server;
  std::string protocol;
  std::string host;
  std::string service;
};

/// sqlhosts lines: comment lines (first non-blank character "#") are
/// skipped, elsewhere everything from the first "#" is cut; a line of at
/// least four whitespace-separated words gives an entry (further words are
/// ignored), shorter lines are skipped.  File order.
std::vector<SqlhostsEntry> ParseSqlhostsLines(const TText* lines);
/// onconfig lines, same comment rules: the second word of each line of at
/// least two words whose first word is exactly DBSERVERNAME, in file order.
std::vector<std::string> ParseOnconfigServerNames(const TText* lines);
/// The first server named by onconfig lines that is one of the known
/// servers (exact comparison); a name that is not known is passed over.
std::optional<std::string> FindOnconfigServer(const TText* lines, const std::vector<SqlhostsEntry>& known);
/// The rows of an unload file's lines: each line with one trailing 0x01
/// removed when it has one (its fields stay separated by 0x01).
void ParseUnloadLines(const TText* lines, TText* rows);

// ---------------------------------------------------------------- installations

/// 1 when <installation>/bin/onstat (bin/finderr) is a regular file.
int IsInformixServerHome(const char* installation);
int IsInformixClientHome(const char* installation);
/// Server installations: /opt/informix, /opt/IBM/informix, then every
/// INFORMIXDIR a VSE names, each when it is a server installation and a
/// directory, once (exact comparison).
void GetInformixServerHomes(TText* homes);
/// The same over other candidates.
void SelectInformixServerHomes(const TText* candidates, TText* homes);
/// The installation itself when it is a client installation; otherwise
/// /opt/informix, /opt/IBM/informix and every INFORMIXDIR a VSE names, each
/// when it is a client installation and a directory, once.
void GetInformixClientHomes(const char* installation, TText* homes);
/// The same over other candidates.
void SelectInformixClientHomes(const char* installation, const TText* candidates, TText* homes);
/// The library list of a client installation: <client>/lib, with lib/cli
/// and then lib/esql put in front when they are directories; none when lib
/// is no directory or the list grows too long.
void GetInformixClientLibraryPath(const char* client, std::optional<std::string>* path);
/// For every server installation and each of its client installations, the
/// client's library list put in front of the text built so far.
int GetInformixToolPath(std::string* path, ExtError* error);

// ---------------------------------------------------------------- servers

/// Reads the installation's sqlhosts file: the given path when not empty,
/// else <installation>/etc/sqlhosts (the path used is returned).  Fails
/// with error 2 when the installation is no server installation, or with
/// the read's error.  The four lists are in step, in file order.
int ReadSqlhosts(const char* installation, const char* sqlhostsPath, std::string* pathUsed, TText* names,
                 TText* hosts, TText* protocols, TText* services, ExtError* error);
/// The servers configured on this machine: for every onconfig.* file of
/// <installation>/etc (not onconfig.std) and <installation>/etc/onconfig,
/// the first DBSERVERNAME that sqlhosts lists; when its host is this
/// machine, the server, the sqlhosts path, the onconfig file's base name,
/// host, protocol and service.  Nothing when sqlhosts cannot be read.
void GetInformixLocalServers(const char* installation, const char* sqlhostsPath, TText* servers,
                             TText* sqlhostsPaths, TText* onconfigs, TText* hosts, TText* protocols,
                             TText* services);
/// The sqlhosts entries whose host is another machine, and the file read
/// (none when it cannot be read).
void GetInformixRemoteServers(const char* installation, const char* sqlhostsPath,
                              std::optional<std::string>* pathUsed, TText* servers, TText* hosts,
                              TText* protocols, TText* services);

// ---------------------------------------------------------------- queries

/// Runs one SQL text in a database of a local server with the
/// installation's dbaccess, once onstat says the server is up.  INFORMIXDIR,
/// INFORMIXSERVER, ONCONFIG and INFORMIXSQLHOSTS are set for the run (an
/// absent value as the empty string) and restored afterwards; the script
/// and unload files it creates in the current directory are removed on
/// every path.  A missing tool: error 2 naming it.  A server that is not up
/// or a failing dbaccess: code -1, the command line as context and the
/// tool's output joined with ";" as message.  rows receives the unloaded
/// rows (see ParseUnloadLines).
int RunInformixQuery(const char* installation, const char* database, const char* sql, const char* server,
                     const char* sqlhostsPath, const char* onconfig, TText* rows, ExtError* error);
/// The databases of a local server (first field of each row).
int GetInformixDatabases(const char* installation, const char* server, const char* sqlhostsPath,
                         const char* onconfig, TText* databases, ExtError* error);
/// The roles of one database of a local server.  A database name that is no
/// plain identifier is refused (EINVAL, "GetInformixRoles") before any tool
/// runs: it would end up inside the SQL text.
int GetInformixRoles(const char* installation, const char* server, const char* sqlhostsPath,
                     const char* onconfig, const char* database, TText* roles, ExtError* error);

// ---------------------------------------------------------------- ODBC data sources

/// The value of the data source's key servername (case ignored).  Missing
/// key: code -1, context "GetInformixServerFromDSN", "servername not found".
int GetInformixServerFromDSN(const char* dsn, std::string* server, ExtError* error);
/// The valid Informix data sources (by driver description) whose server
/// name equals the given one without regard to case, with descriptions.
void GetInformixServerDSNs(const char* server, TText* dsns, TText* descriptions);

// ---------------------------------------------------------------- the whole installation

/// Clears the record and fills it: client installations; with scope 0 or 2
/// the local servers and the version (first row of the first local server
/// whose version query gives one; the error record is then cleared, else
/// it keeps the last failure); with scope 1 or 2 the remote servers and
/// the sqlhosts path.  0 with error 2 when the installation is no server
/// installation.
int GetInformixServerInfo(const char* installation, int scope, InformixServerInfo* info, ExtError* error);
/// GetInformixServerInfo and, as parts asks, the client library lists, the
/// databases and roles of the local servers, the ODBC configuration file
/// and the data sources of each server.
int GetInformixHomeInfo(const char* installation, int scope, int parts, InformixHomeInfo* info, ExtError* error);
/// Drops the files parsed and the VSE look-ups kept for this run.
void ForgetInformixFiles();
