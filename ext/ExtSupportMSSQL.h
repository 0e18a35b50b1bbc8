// SQL Server installations: which installation directories the registry
// records, the instance, server name and version of one installation, the
// databases its command-line query tool lists for a server, and the ODBC
// data sources that reach a server.  The installation record that the
// property collector turns into entries is built by GetSqlServerHomeInfo.
//
// The registry is the only source of installations and instances.  This
// platform keeps none: the platform registry interface answers every value
// with an empty string and every enumeration with an empty list, so nothing
// is found here; the same reader logic serves a registry that has entries
// (SetSqlServerRegistry puts another source in its place).
//
// The reader of the query tool's output is a function over lines, declared
// first; RunSqlServerQuery builds the command line, runs the tool and hands
// the lines over.  Fallible operations clear the caller's ExtError first,
// fill it on failure and return 1 or 0.  Lists are text buffers (TText),
// cleared by the operation and owned by the caller.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "containers/TStrings.h"
#include "containers/TText.h"

struct ExtError;

/// A directory is a SQL Server installation when this file in it is a
/// regular file; its tools are in the tool directory below it.
inline constexpr const char* kSqlServerHomeTool = "binn/sqlservr";
inline constexpr const char* kSqlServerToolDirectory = "binn";
/// The query tools, in the order they are looked for.
inline constexpr const char* kSqlServerIsql = "isql";
inline constexpr const char* kSqlServerOsql = "osql";
/// The query command line: tool, server, column separator, SQL text.  Every
/// value put into it goes through the shell quoting helper.
inline constexpr const char* kSqlServerQueryFormat = "\"%s\" -S \"%s\" -E -s \"%c\" -r -Q \"%s\"";
/// Column separator the tool is asked for, and that the rows keep.
inline constexpr char kSqlServerColumnSeparator = '\x01';
/// A line of the tool's output that starts with this continues the line
/// before it.
inline constexpr char kSqlServerContinuation = '\t';
/// The query that lists a server's databases.
inline constexpr const char* kSqlServerDatabasesQuery = "select name from master.dbo.sysdatabases order by name";

/// Registry keys and values of the installations and instances.
inline constexpr const char* kSqlServerRootKey = "SOFTWARE\\Microsoft\\Microsoft SQL Server";
inline constexpr const char* kSqlServerInstalledInstances = "InstalledInstances";
inline constexpr const char* kSqlServerSetupSubkey = "Setup";
inline constexpr const char* kSqlServerSqlPath = "SQLPath";
inline constexpr const char* kSqlServerInstanceNamesKey = "SOFTWARE\\Microsoft\\Microsoft SQL Server\\Instance Names\\SQL";
inline constexpr const char* kSqlServerDefaultInstance = "MSSQLServer";
inline constexpr const char* kSqlServerDefaultInstanceKey = "SOFTWARE\\Microsoft\\MSSQLServer";
/// Below an instance key: the key of the version values, and the values.
inline constexpr const char* kSqlServerVersionSubkey = "MSSQLServer\\CurrentVersion";
inline constexpr const char* kSqlServerCSDVersion = "CSDVersion";
inline constexpr const char* kSqlServerCurrentVersion = "CurrentVersion";
/// The keys whose entries name the servers this machine connects to.
inline constexpr const char* kSqlServerRemoteServerKeys[] = {
    "SOFTWARE\\Microsoft\\MSSQLServer\\Client\\ConnectTo",
    "SOFTWARE\\Microsoft\\Microsoft SQL Server\\Client\\ConnectTo",
    "SOFTWARE\\Microsoft\\MSSQLServer\\Client\\SuperSocketNetLib\\LastConnect",
};

/// ODBC: the key of a data source, its server values, and the name that
/// stands for this machine.
inline constexpr const char* kSqlServerDsnKeyFormat = "SOFTWARE\\ODBC\\ODBC.INI\\%s";
inline constexpr const char* kSqlServerDsnServer = "Server";
inline constexpr const char* kSqlServerDsnServerName = "ServerName";
inline constexpr const char* kSqlServerLocalPattern = "[(][Ll][Oo][Cc][Aa][Ll][)]";
/// Driver descriptions of SQL Server data sources match one of these; the
/// third (the native client) only counts for local data sources.
inline constexpr const char* kSqlServerDriverPattern1 = "[Ss][Qq][Ll][Ss][Ee][Rr][Vv][Ee][Rr]";
inline constexpr const char* kSqlServerDriverPattern2 = "[Ss][Qq][Ll][ ][Ss][Ee][Rr][Vv][Ee][Rr]";
inline constexpr const char* kSqlServerDriverPattern3 =
    "[Ss][Qq][Ll][ ][Nn][Aa][Tt][Ii][Vv][Ee][ ][Cc][Ll][Ii][Ee][Nn][Tt]";

/// Names that always mean the local server (case ignored).
inline constexpr const char* kSqlServerLocalNames[] = {"DSQUERY", "(local)", ".", "TheLocalServerUsingPipes"};

/// Message of an installation no registered instance uses.
inline constexpr const char* kSqlServerNoInstance = "no SQL Server instance uses this installation";

// ---------------------------------------------------------------- the registry

/// Where the readers look values and key entries up.  read gives the value
/// named valueName under key in a view (1, or 0 when it cannot be read);
/// list gives the names under key (its subkeys and its values) in a view.
/// Every lookup is made in view 0, then view 2.
struct SqlServerRegistry {
  std::function<int(const char* key, const char* valueName, int view, std::string* value)> read;
  std::function<int(const char* key, int view, std::vector<std::string>* names)> list;
};
/// Puts another registry in place of the platform's; a registry without
/// functions (the default) puts the platform's back.
void SetSqlServerRegistry(SqlServerRegistry registry);

// ---------------------------------------------------------------- the installation record

/// The databases one server listed.
struct SqlServerDatabaseList {
  int listed = 0;                  // 1 when the query tool listed them
  std::vector<std::string> names;  // in the tool's order
};

/// The data sources that reach one server, with their descriptions.
struct SqlServerDataSources {
  std::vector<std::string> names;
  std::vector<std::string> descriptions;  // in step with names
};

/// What GetSqlServerHomeInfo finds out about one installation: everything
/// the SQL Server property collector reports, so that turning it into
/// entries needs no registry, no file and no tool.
struct SqlServerHomeInfo {
  std::optional<std::string> version;        // GetSqlServerVersion
  std::optional<std::string> toolDirectory;  // GetSqlServerToolDir (the library path of the report)
  std::optional<std::string> instanceName;   // FindSqlServerInstance
  std::optional<std::string> serverName;
  std::optional<std::string> instanceKey;
  std::optional<std::string> setupKey;
  std::optional<std::string> odbcIniPath;    // the ODBC configuration file, when data sources were asked for
  TTextPtr localDSNs;                        // GetSqlServerLocalDSNs of the server
  TTextPtr localDSNDescriptions;             //   in step with localDSNs
  TTextPtr remoteServers;                    // the servers this machine connects to
  SqlServerDatabaseList localDatabases;      // GetSqlServerDatabases of the server
  std::vector<SqlServerDatabaseList> remoteDatabases;  // in step with remoteServers
  std::vector<SqlServerDataSources> remoteDSNs;        // in step with remoteServers (GetSqlServerRemoteDSNs)
};

/// Which parts GetSqlServerHomeInfoParts fills besides the installation's
/// own data: the data sources are only wanted by the ODBC report.
inline constexpr int kSqlServerInfoHome = 0;
inline constexpr int kSqlServerInfoDataSources = 1;

/// Creates the lists (empty) and empties everything else.  1, or 0 when
/// memory runs out (then every list is released).
int InitSqlServerHomeInfo(SqlServerHomeInfo* info);
/// Frees the strings and empties the lists.
void ClearSqlServerHomeInfo(SqlServerHomeInfo* info);
/// Frees the strings and releases the lists.
void FreeSqlServerHomeInfo(SqlServerHomeInfo* info);

// ---------------------------------------------------------------- parsers

/// The rows of the query tool's output lines: a line starting with a TAB
/// continues the line before it (the TAB dropped); the first two joined
/// lines (heading and underline) are removed; every other line is split at
/// 0x01 into trimmed fields, joined again with 0x01.  With trimFlag, when at
/// least two rows remain and the second-to-last is empty, the last two (the
/// blank line and the row count) are removed.
void ParseSqlServerQueryOutput(const TText* lines, int trimFlag, TText* rows);

/// A registry version value as reported: three dotted parts printed
/// "%02s.%02s.%04s", four "%02s.%02s.%04s.%02s" (the widths pad with
/// blanks), anything else as it stands.
std::string FormatSqlServerVersion(std::string_view value);

/// 0 for an empty name, for the names that mean the local server and for a
/// name holding "$" or "^"; otherwise 1 when the host before the first "\"
/// is not this machine (IsLocalHost).
int IsSqlServerNameRemote(const char* name);

// ---------------------------------------------------------------- installations

/// The installations the registry records (the SQLPath of every installed
/// instance and of the default instance) that CheckSqlServerHome accepts,
/// once each.  Always empty on this platform.
void GetSqlServerHomes(TText* homes);
/// 1 if <dir>/binn/sqlservr is a regular file.  Otherwise error 2 naming the
/// directory (when it is no directory) or that path.
int CheckSqlServerHome(const char* directory, ExtError* error);
/// <dir>/binn when it is a directory; none otherwise (result 0).
int GetSqlServerToolDir(const char* installation, std::optional<std::string>* toolDirectory);
/// The tool directories of all installations, each put in front of those
/// before it, joined with ":".  Longer than 1023 characters: code -1, "Path
/// too long", empty path.
int GetSqlServerToolPath(std::string* path, ExtError* error);
/// The instance whose SQLPath names the installation (same device and
/// inode): its name, server name (<host>\<instance>, or the host for the
/// default instance), instance key and setup key.  None: code 2, the
/// installation as context.
int FindSqlServerInstance(const char* installation, std::string* instance, std::string* server,
                          std::string* instanceKey, std::string* setupKey, ExtError* error);
/// Sets info->version from CSDVersion, or CurrentVersion when that cannot be
/// read, under <instance key>\MSSQLServer\CurrentVersion.  Neither: code 2
/// with that key.
int GetSqlServerVersion(const char* instanceKey, SqlServerHomeInfo* info, ExtError* error);

// ---------------------------------------------------------------- queries

/// Runs the SQL text on the server with <installation>/binn/isql (or osql
/// when there is no isql) and gives the rows (ParseSqlServerQueryOutput).
/// Success needs exit status 0 and nothing on standard error; otherwise
/// code -1, the command line as context and the error lines (else the
/// output lines) joined with ";" as message.  No tool: code 2 naming osql.
int RunSqlServerQuery(const char* installation, const char* server, const char* sql, int trimFlag, TText* rows,
                      ExtError* error);
/// The names of the server's databases.  No server name: code 22 with the
/// context "GetSqlServerDatabases".
int GetSqlServerDatabases(const char* installation, const char* server, TText* databases, ExtError* error);

// ---------------------------------------------------------------- ODBC data sources

/// The local SQL Server data sources (all three driver patterns) whose
/// server is the given one (case ignored), with their descriptions.
void GetSqlServerLocalDSNs(const char* server, TText* dsns, TText* descriptions);
/// The data sources of the first two driver patterns that are not local and
/// whose server (empty when none can be read) is the given one (case
/// ignored).  On this platform: every one of them for an empty name.
void GetSqlServerRemoteDSNs(const char* server, TText* dsns, TText* descriptions);

// ---------------------------------------------------------------- the whole installation

/// Clears the record, then fills it for the installation: the tool
/// directory; with scope 0 or 2 the instance, server and version (both must
/// be found, else the operation fails), the local data sources and the
/// server's databases; with scope 1 or 2 the remote servers with their
/// databases and data sources; and the ODBC configuration file.  A failed
/// database listing leaves that list unlisted and its error in the record
/// of the caller; the result is still 1.
int GetSqlServerHomeInfo(const char* installation, int scope, SqlServerHomeInfo* info, ExtError* error);
/// GetSqlServerHomeInfo with the data sources (and the ODBC configuration
/// file) only when parts holds kSqlServerInfoDataSources.
int GetSqlServerHomeInfoParts(const char* installation, int scope, int parts, SqlServerHomeInfo* info,
                              ExtError* error);
