// Ingres installations: which installations this machine has (the
// directories below /opt/CA that II_SYSTEM can name), and for one of them
// its version, its library directory, the virtual nodes (vnodes) of its net
// configuration that lead to this machine or to another one, the databases
// reachable through a vnode, and the ODBC data sources whose driver is
// Ingres, split the same way.  The installation's own tools (ingprenv,
// netutil, sql) are run with the installation's environment.  The home
// record that the property collector turns into entries is built by
// GetIngresHomeInfo.
//
// The readers of outside text (version.rel, the output of ingprenv, netutil
// and sql) are functions over lines, declared first; the operations below
// them read the file or run the tool and hand the lines over.  Operations
// reading a fixed system path have a variant taking the path.
//
// Lists are text buffers (TText), cleared by the operation and owned by the
// caller.  Fallible operations clear the caller's ExtError first, fill it on
// failure and return 1 or 0.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "containers/TText.h"

struct ExtError;

/// The directory whose Ingres* subdirectories are the candidate installations.
inline constexpr const char* kIngresBaseDirectory = "/opt/CA";
inline constexpr const char* kIngresHomePattern = "Ingres*";
/// Below an installation: the query tool that makes a directory an
/// installation, the tool and library directories, the version file.
inline constexpr const char* kIngresSqlTool = "ingres/bin/sql";
inline constexpr const char* kIngresBinDirectory = "ingres/bin";
inline constexpr const char* kIngresLibDirectory = "ingres/lib";
inline constexpr const char* kIngresVersionFile = "ingres/version.rel";
/// The tools of the bin directory.
inline constexpr const char* kIngprenvTool = "ingprenv";
inline constexpr const char* kNetutilTool = "netutil";
inline constexpr const char* kSqlTool = "sql";

/// Environment of the tools, and the installation's settings that ingprenv
/// prints.
inline constexpr const char* kIngresSystemVariable = "II_SYSTEM";
inline constexpr const char* kIngresInstallationVariable = "II_INSTALLATION";
inline constexpr const char* kIngresDatabaseVariable = "II_DATABASE";

/// The net commands whose output names the vnodes, in the order they run.
inline constexpr const char* kNetGlobalConnections = "show global connection * * * *";
inline constexpr const char* kNetPrivateConnections = "show private connection * * * *";
/// A connection line has more than this many words; the (1-based) word
/// numbers of its vnode, host and listen address.
inline constexpr int kVNodeLineMinWords = 6;
inline constexpr int kVNodeWord = 3;
inline constexpr int kVNodeHostWord = 4;
inline constexpr int kVNodeListenWord = 6;

/// Kinds of vnodes and data sources.
inline constexpr int kIngresRemote = 0;
inline constexpr int kIngresLocal = 1;

/// The column separator sql is asked to print (-v), and the query that
/// lists the databases in the master database.
inline constexpr char kIngresColumnSeparator = '\x01';
inline constexpr const char* kIngresMasterDatabase = "iidbdb";
inline constexpr const char* kIngresDatabaseQuery = "select name from iidatabase order by name";
/// The statement terminator of a script for sql.
inline constexpr const char* kIngresGo = "\\g";
/// Below II_DATABASE: one subdirectory per database.
inline constexpr const char* kIngresDataDirectory = "ingres/data/default";

/// ODBC: driver descriptions of Ingres data sources match this expression;
/// the key of a data source that names its vnode, and the failure texts.
inline constexpr const char* kIngresDriverPattern = "[Ii][Nn][Gg][Rr][Ee][Ss]";
inline constexpr const char* kIngresDsnServerKey = "server";
inline constexpr const char* kGetIngresVNodeFromDSN = "GetIngresVNodeFromDSN";
inline constexpr const char* kServerNotFound = "server not found";
inline constexpr const char* kVNodeNotFound = "VNode not found";

// ---------------------------------------------------------------- the home record

/// The databases reached through one vnode, or none when they could not be
/// listed.
using IngresDatabases = std::optional<std::vector<std::string>>;

/// What GetIngresHomeInfo finds out about one installation: everything the
/// Ingres property collector reports, so that turning it into entries needs
/// no file and no tool.  Lists marked "in step" hold item i for item i of
/// the list they follow.  The lists are created by InitIngresHomeInfo
/// (GetIngresHomeInfo creates missing ones).
struct IngresHomeInfo {
  std::optional<std::string> version;           // GetIngresVersion
  std::optional<std::string> libraryDirectory;  // GetIngresLibDir
  std::optional<std::string> odbcIniPath;       // the ODBC configuration file, when data sources were asked for
  TTextPtr localVNodes;                          // GetIngresVNodes, kind 1 (the empty vnode first)
  std::vector<IngresDatabases> localVNodeDatabases;   //   in step: GetIngresDatabases of each
  TTextPtr remoteVNodes;                         // GetIngresVNodes, kind 0
  std::vector<IngresDatabases> remoteVNodeDatabases;  //   in step
  TTextPtr localDSNs;                            // GetIngresDSNs, kind 1
  TTextPtr localDSNDescriptions;                 //   in step
  TTextPtr localDSNVNodes;                       //   in step: GetIngresVNodeFromDSN
  std::vector<IngresDatabases> localDSNDatabases;     //   in step: the databases of that vnode
  TTextPtr remoteDSNs;                           // GetIngresDSNs, kind 0
  TTextPtr remoteDSNDescriptions;                //   in step
  TTextPtr remoteDSNVNodes;                      //   in step
  std::vector<IngresDatabases> remoteDSNDatabases;    //   in step
};

/// Which parts of the record GetIngresHomeInfoParts fills besides the
/// installation's own data: the vnodes with their databases are what the
/// native report shows, the data sources with theirs what the ODBC report
/// shows.
inline constexpr int kIngresInfoVNodes = 1;
inline constexpr int kIngresInfoDataSources = 2;

/// Creates the lists (empty) and empties the strings.  1, or 0 when memory
/// runs out (then every list is released).
int InitIngresHomeInfo(IngresHomeInfo* info);
/// Frees the strings and empties the lists.
void ClearIngresHomeInfo(IngresHomeInfo* info);
/// Frees the strings and releases the lists.
void FreeIngresHomeInfo(IngresHomeInfo* info);

// ---------------------------------------------------------------- parsers

/// The version of version.rel lines: only a file of exactly one line of
/// exactly three words counts, whose second word reads major "." minor "/"
/// build; printed "%02d.%02d.%04d".  None otherwise.
std::optional<std::string> ParseIngresVersionLines(const TText* lines);
/// The value of ingprenv lines: the rest of the first line that starts with
/// name "=".  Empty when there is none (and for an empty name).
std::string ParseIngprenvValue(const TText* lines, std::string_view name);
/// The vnodes of netutil connection lines: of every line of more than five
/// words, word 3 is the vnode, word 4 the host and word 6 the listen
/// address.  Kind 1 takes the lines whose listen address is exactly
/// installationCode and whose host isLocalHost accepts, and adds the empty
/// vnode (this installation itself); kind 0 takes the lines whose host it
/// does not accept, whatever their listen address.  The result is sorted
/// ascending, each name once.
void ParseIngresVNodeLines(const TText* lines, int kind, const char* installationCode,
                           const std::function<bool(const char*)>& isLocalHost, TText* vnodes);
/// The rows of sql output printed with the column separator 0x01: the lines
/// of at least three characters that start and end with it; the first of
/// them is the column heading and is dropped.  Each row is its fields,
/// trimmed, joined again with 0x01.
void ParseIngresSqlRows(const TText* lines, TText* rows);

// ---------------------------------------------------------------- command lines

/// "<installation>/ingres/bin/<tool>" between double quotes, escaped so that
/// no character of the path can end the word.
std::string IngresToolWord(const char* installation, const char* tool);
/// "\"<netutil>\" -file- <\"<commandFile>\"".
std::string IngresNetutilCommandLine(const char* installation, const char* commandFile);
/// "\"<sql>\" <target> -s -v<0x01> <\"<scriptFile>\"", the target
/// "<vnode>::<database>" (the database alone for an empty vnode) as a word
/// the shell takes literally.
std::string IngresSqlCommandLine(const char* installation, const char* vnode, const char* database,
                                 const char* scriptFile);

// ---------------------------------------------------------------- installations

/// The installations below /opt/CA, in name order.  Nothing when the
/// directory cannot be listed.
void GetIngresHomes(TText* homes);
/// The same below another directory.
void GetIngresHomesIn(const char* baseDirectory, TText* homes);
/// 1 if <directory>/ingres/bin/sql is a regular file.  Otherwise error 2
/// naming the directory (when it is none) or that path.
int CheckIngresHome(const char* directory, ExtError* error);
/// <installation>/ingres/lib when it is a directory, else none.
void GetIngresLibDir(const char* installation, std::optional<std::string>* directory);
/// Reads version.rel into info->version (none when its text does not have
/// the expected form).  0 with the read's error when the file cannot be read.
int GetIngresVersion(const char* installation, IngresHomeInfo* info, ExtError* error);

// ---------------------------------------------------------------- tools

/// Runs the command line through the shell with II_SYSTEM set to the
/// installation, its bin directory in front of PATH and its lib directory
/// (when there is one) in front of LD_LIBRARY_PATH; the three variables are
/// put back on every path.  Exit status 0: the standard output lines.
/// Otherwise code -1, the command line as context and the standard error
/// lines (or, when there are none, the standard output lines) joined with
/// ";" as message.  A search path beyond 1023 characters fails with
/// "Path too long".
int RunIngresCommand(const char* installation, const char* commandLine, TText* output, ExtError* error);
/// The value ingprenv prints for the variable (ParseIngprenvValue).  An
/// empty name gives an empty value without running the tool.
int GetIngprenvValue(const char* installation, const char* name, std::string* value, ExtError* error);
/// The vnodes of one kind (ParseIngresVNodeLines over what netutil prints
/// for the global, then the private connections, each command given in a
/// temporary command file that is removed on every path).
int GetIngresVNodes(const char* installation, int kind, TText* vnodes, ExtError* error);
/// local = 1 for the empty vnode and for a local vnode, 0 for a remote one
/// (names compared without case).  A vnode of neither kind fails with code
/// -1, the vnode as context and "VNode not found".
int IsIngresVNodeLocal(const char* installation, const char* vnode, int* local, ExtError* error);
/// Runs the SQL text (followed by \g, in a temporary script removed on every
/// path) with sql in the database, through the vnode when it is not empty,
/// and gives the result rows (ParseIngresSqlRows).
int RunIngresSQL(const char* installation, const char* vnode, const char* database, const char* sqlText,
                 TText* rows, ExtError* error);
/// The databases reached through the vnode: the names in the master
/// database; when that query fails and the vnode is local, the
/// subdirectories of <II_DATABASE>/ingres/data/default in name order (a
/// failure there fails); when it fails for a remote or unknown vnode, an
/// empty list and success (the error record keeps the query's error).
int GetIngresDatabases(const char* installation, const char* vnode, TText* databases, ExtError* error);

// ---------------------------------------------------------------- ODBC data sources

/// The value of the key "server" (case ignored) of the data source in the
/// ODBC configuration.  A missing data source fails as
/// GetAllKeyValuesForDSN does; a missing key with code -1, context
/// "GetIngresVNodeFromDSN" and "server not found".
int GetIngresVNodeFromDSN(const char* dsn, std::string* vnode, ExtError* error);
/// The Ingres data sources (driver description matching the Ingres pattern)
/// whose vnode can be read and is of the kind (1 local, 0 remote), with
/// their descriptions, in configuration order.
void GetIngresDSNs(const char* installation, int kind, TText* dsns, TText* descriptions);

// ---------------------------------------------------------------- the whole installation

/// Clears the record, then fills it for the installation: library
/// directory; with scope 0 or 2 the version, the local vnodes and the local
/// data sources; with scope 1 or 2 the remote vnodes and data sources; for
/// each vnode and data source the databases it reaches, and the ODBC
/// configuration file.  0 when CheckIngresHome fails or (scope 0 or 2)
/// version.rel cannot be read.  A failure to run the tools leaves the vnode
/// and data-source lists empty.  The tools run once per call: ingprenv once,
/// netutil once per net command, sql once per distinct vnode.
int GetIngresHomeInfo(const char* installation, int scope, IngresHomeInfo* info, ExtError* error);
/// GetIngresHomeInfo with only the parts named (kIngresInfoVNodes,
/// kIngresInfoDataSources).  Without the vnode part no vnode's databases are
/// listed; without the data-source part the data-source lists stay empty,
/// and the vnodes are only looked up when the ODBC configuration has an
/// Ingres data source to classify.
int GetIngresHomeInfoParts(const char* installation, int scope, int parts, IngresHomeInfo* info,
                           ExtError* error);
