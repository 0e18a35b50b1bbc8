// MySQL installations: whether this machine has the MySQL command-line
// client, what the client's default server tells about itself (the server
// version and the data directory, whose subdirectories are the databases),
// and which ODBC data sources use a MySQL driver.  The installation record
// that the property collector turns into entries is built by
// GetMySQLHomeInfo.
//
// The readers of the client's output (the "status" report and the datadir
// variable) are functions over lines, declared first; RunMySQL runs the
// client and hands its lines over.  The fixed candidate directory has a
// path-taking variant for tests.
//
// Lists are text buffers (TText), cleared by the operation and owned by the
// caller.  Fallible operations clear the caller's ExtError first, fill it on
// failure and return 1 or 0.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "containers/TText.h"

struct ExtError;

/// The only directory that can be a MySQL installation on this platform.
inline constexpr const char* kMySQLHomeCandidate = "/usr";
/// A directory is a MySQL installation when this file in it is a regular file.
inline constexpr const char* kMySQLHomeTool = "bin/mysql";
/// The installation's directories of tools and of client libraries.
inline constexpr const char* kMySQLBinDirectory = "bin";
inline constexpr const char* kMySQLLibDirectory = "lib";

/// Arguments of the client: its status report, and the data directory as
/// one TAB-separated line without headings.
inline constexpr const char* kMySQLStatusArguments = "-e status";
inline constexpr const char* kMySQLDatadirArguments = "-s -N -e \"show variables like 'datadir'\"";
/// Lines of the status report: the server's version, and the connection
/// ("<host> via <transport>").
inline constexpr const char* kMySQLVersionLabel = "Server version:";
inline constexpr const char* kMySQLConnectionLabel = "Connection:";
inline constexpr const char* kMySQLConnectionVia = " via ";
/// The server variable that names the data directory.
inline constexpr const char* kMySQLDatadirVariable = "datadir";

/// ODBC: driver descriptions of MySQL data sources match this expression;
/// the key of a data source that names its server.
inline constexpr const char* kMySQLDriverPattern = "[Mm][Yy][Ss][Qq][Ll]";
inline constexpr const char* kMySQLDsnServerKey = "server";

// ---------------------------------------------------------------- the installation record

/// What GetMySQLHomeInfo finds out about one installation: everything the
/// MySQL property collector reports, so that turning it into entries needs
/// no file and no tool.  dsns and dsnDescriptions stay in step.  The lists
/// are created by InitMySQLHomeInfo (GetMySQLHomeInfo creates missing ones).
struct MySQLHomeInfo {
  std::optional<std::string> version;        // GetMySQLVersion: the server's version
  std::optional<std::string> binDirectory;   // GetMySQLBinDir
  std::optional<std::string> libraryPath;    // <installation>/lib, when it is a directory
  std::optional<std::string> host;           // GetMySQLVersion: the host the client reached
  std::optional<std::string> odbcIniPath;    // the ODBC configuration file, when data sources were asked for
  TTextPtr dsns;                             // GetMySQLDSNs
  TTextPtr dsnDescriptions;                  //   in step with dsns
  TTextPtr databases;                        // GetMySQLDatabases
};

/// Creates the lists (empty) and empties the strings.  1, or 0 when memory
/// runs out (then every list is released).
int InitMySQLHomeInfo(MySQLHomeInfo* info);
/// Frees the strings and empties the lists.
void ClearMySQLHomeInfo(MySQLHomeInfo* info);
/// Frees the strings and releases the lists.
void FreeMySQLHomeInfo(MySQLHomeInfo* info);

// ---------------------------------------------------------------- readers of the client's output

/// What the status report tells: the rest of the first line starting with
/// "Server version:", trimmed, and the host of the first line starting with
/// "Connection:" (its text before " via ", trimmed).  Each stays none when
/// its line is missing or its value empty.
struct MySQLStatus {
  std::optional<std::string> version;
  std::optional<std::string> host;
};
MySQLStatus ParseMySQLStatusLines(const TText* lines);

/// The data directory of the datadir query's lines: each line is split at
/// every TAB into trimmed parts; the first line of exactly two parts whose
/// first part is exactly "datadir" gives the second part.  None when no line
/// qualifies or its value is empty; blanks inside the value are kept.
std::optional<std::string> ParseMySQLDatadirLines(const TText* lines);

// ---------------------------------------------------------------- installations

/// "/usr" when it is an installation, else nothing (list emptied first).
void GetMySQLHomes(TText* homes);
/// The same for another candidate directory (tests).
void GetMySQLHomesFrom(const char* candidate, TText* homes);
/// 1 if <directory>/bin/mysql is a regular file.  Otherwise error 2 naming
/// the directory (when it is no directory) or that path.
int CheckMySQLHome(const char* directory, ExtError* error);
/// <installation>/bin when it is a directory, else none (result 0).
int GetMySQLBinDir(const char* installation, std::optional<std::string>* binDirectory);
/// The bin directories of all installations, each put in front of those
/// before it, joined with ":".  No installation: empty text, success.  A
/// join beyond 1023 characters fails with code -1, "Path too long".
int GetMySQLToolPath(std::string* path, ExtError* error);

// ---------------------------------------------------------------- the client

/// The PATH a client run gets: "/usr/bin:/bin:<bin directory>", the bin
/// directory left out when it is /usr/bin or /bin, and also when it holds a
/// ":" (which would make it several directories).
std::string MySQLSearchPath(const std::string& binDirectory);
/// The command line of a client run: the installation's own client (its
/// path quoted for the shell), a blank and the argument text.
std::string MySQLCommandLine(const char* installation, const char* arguments);
/// Runs the installation's client with the argument text through the shell
/// (standard input from /dev/null, both output streams captured) with PATH
/// set by MySQLSearchPath and put back on every path.  No user, password or
/// host is passed: the client's own defaults apply.  Exit status 0: 1 and
/// the standard output lines.  Otherwise code -1, the command line as
/// context and the standard error lines (else the standard output lines)
/// joined with ";" as message; a client that cannot be started fails with
/// the runner's error.
int RunMySQL(const char* installation, const char* arguments, TText* output, ExtError* error);
/// RunMySQL with "-e status"; the version and host of its report
/// (ParseMySQLStatusLines) into the record.  Without a version line the
/// version stays none and the operation succeeds.
int GetMySQLVersion(const char* installation, MySQLHomeInfo* info, ExtError* error);
/// The databases: RunMySQL with the datadir query; the base names of the
/// data directory's subdirectories (links followed), in listing order.  No
/// data directory: success with an empty list.  A data directory that
/// cannot be listed fails with errno and its path.
int GetMySQLDatabases(const char* installation, TText* databases, ExtError* error);

// ---------------------------------------------------------------- ODBC data sources

/// The valid data sources of the ODBC configuration whose driver
/// description matches "[Mm][Yy][Ss][Qq][Ll]", with their descriptions, in
/// configuration order.
void GetMySQLDSNs(TText* dsns, TText* descriptions);
/// 1 if the value of the data source's key "server" (key case ignored)
/// names this machine (IsLocalHost); 0 when it names another one, or the
/// key or the data source is missing.
int IsMySQLDSNLocal(const char* dsn);

// ---------------------------------------------------------------- the whole installation

/// Which parts of the record GetMySQLHomeInfoParts fills besides the
/// installation's own data: the data sources are only wanted by the ODBC
/// report.
inline constexpr int kMySQLInfoHome = 0;
inline constexpr int kMySQLInfoDataSources = 1;

/// Clears the record, then fills it for the installation: bin directory,
/// library path and the ODBC configuration file, and with scope 0 or 2 the
/// version and host, the databases and the data sources; failures of these
/// are absorbed (their fields stay empty).  Scope 1 adds nothing more.  0
/// only when CheckMySQLHome fails (or memory runs out).
int GetMySQLHomeInfo(const char* installation, int scope, MySQLHomeInfo* info, ExtError* error);
/// GetMySQLHomeInfo with the data sources (and the ODBC configuration file)
/// only when parts holds kMySQLInfoDataSources.
int GetMySQLHomeInfoParts(const char* installation, int scope, int parts, MySQLHomeInfo* info, ExtError* error);
