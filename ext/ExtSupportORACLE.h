// Oracle installations: which Oracle homes this machine has (oratab and the
// homes the VSEs name), and for one home its library path, the directory of
// its Oracle Net files, its version (from the home's own files or the
// central inventory), the instances it serves, the net service aliases of
// tnsnames.ora that reach this machine or another one, and the ODBC data
// sources that lead to those aliases.  The home record that the property
// collector turns into entries is built by GetOracleHomeInfo.
//
// The readers of outside text (oratab, oraInst.loc, tnsnames.ora,
// listener.ora, unix.rgs) are functions over lines, declared first; the
// operations below them find and read the files and hand the lines over.
// Operations reading a fixed system path have a variant taking the path.
//
// Lists are text buffers (TText), cleared by the operation and owned by the
// caller.  Fallible operations clear the caller's ExtError first, fill it on
// failure and return 1 or 0.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "containers/TText.h"

struct ExtError;

/// The machine's list of Oracle homes, and where it is looked for when the
/// first one cannot be read.
inline constexpr const char* kOratabPath = "/etc/oratab";
inline constexpr const char* kOratabAlternatePath = "/var/opt/oracle/oratab";
/// The pointer to the central inventory, and its second location.
inline constexpr const char* kOraInstLocPath = "/etc/oraInst.loc";
inline constexpr const char* kOraInstLocAlternatePath = "/var/opt/oracle/oraInst.loc";
/// The key of oraInst.loc that names an inventory directory.
inline constexpr const char* kInventoryLocKey = "inventory_loc";
/// A directory is an Oracle home when this file in it is a regular file.
inline constexpr const char* kOracleHomeTool = "bin/sqlplus";
/// The variable of a VSE's configuration that names an Oracle home.
inline constexpr const char* kOracleHomeVariable = "ORACLE_HOME";

/// Oracle Net files.
inline constexpr const char* kTnsNamesFile = "tnsnames.ora";
inline constexpr const char* kListenerFile = "listener.ora";
inline constexpr const char* kSqlNetFile = "sqlnet.ora";
/// A directory holding any of these is the home's net admin directory.
inline constexpr std::array<const char*, 3> kOracleNetFiles = {kListenerFile, kTnsNamesFile, kSqlNetFile};
/// Candidate net admin directories after the given one: a directory relative
/// to the current directory, then two directories below the home.
inline constexpr const char* kOracleNetRelativeDirectory = "etc";
inline constexpr std::array<const char*, 2> kOracleNetHomeDirectories = {"net80/admin", "network/admin"};

/// The parenthesis parser: keyword slots 0 .. 99, one per depth; a depth
/// above kOracleNetMaxDepth is a syntax error.
inline constexpr int kOracleNetMaxDepth = 99;
inline constexpr std::size_t kOracleNetKeywordSlots = kOracleNetMaxDepth + 1;
/// Code of a syntax error of the parsers; the context names the parser.
inline constexpr int kOracleNetSyntaxError = 12;
inline constexpr const char* kParseOracleTnsNames = "ParseOracleTnsNames";
inline constexpr const char* kParseOracleListener = "ParseOracleListener";
/// The listener.ora entry that holds the listener's SID descriptions.
inline constexpr const char* kSidListListener = "SID_LIST_LISTENER";

/// ODBC: the key of a data source that holds its net service alias, and the
/// failure texts of the alias and SID look-ups.
inline constexpr const char* kOracleDsnAliasKey = "DB";
inline constexpr const char* kGetOracleAliasViaDSN = "GetOracleAliasViaDSN";
inline constexpr const char* kDbNotFound = "DB not found";
inline constexpr const char* kAliasNotFoundFormat = "Alias not found in \"%s\"";
/// Driver descriptions of Oracle data sources match this expression.
inline constexpr const char* kOracleDriverPattern = "[Oo][Rr][Aa][Cc][Ll][Ee]";

/// Inventory files and names.
inline constexpr const char* kOracleRdbmsComponent = "oracle.rdbms";
inline constexpr const char* kOrainstUnixRgs = "orainst/unix.rgs";
inline constexpr const char* kInstallUnixRgs = "install/unix.rgs";
inline constexpr const char* kCompsXml = "ContentsXML/comps.xml";
inline constexpr const char* kInventoryXml = "ContentsXML/inventory.xml";
inline constexpr const char* kRdbmsComponents = "Components/oracle.rdbms";
inline constexpr const char* kContextSer = "1/context.ser";

/// Scopes handed down by the front end.
inline constexpr int kScopeLocal = 0;
inline constexpr int kScopeRemote = 1;
inline constexpr int kScopeBoth = 2;

// ---------------------------------------------------------------- the home record

/// What GetOracleHomeInfo finds out about one home: everything the Oracle
/// property collector reports, so that turning it into entries needs no file
/// and no tool.  Parallel lists stay in step (item i of one belongs to item
/// i of the other); an empty alias or service id in the DSN lists means
/// "none".  The lists are created by InitOracleHomeInfo (GetOracleHomeInfo
/// creates missing ones).
struct OracleHomeInfo {
  std::optional<std::string> version;            // GetOracleVersion
  std::optional<std::string> netAdminDirectory;  // FindTnsAdminDir
  std::optional<std::string> libraryPath;        // GetOracleLibraryPath
  std::optional<std::string> odbcIniPath;        // the ODBC configuration file, when data sources were asked for
  TTextPtr localDSNs;                             // GetOracleLocalDSNs
  TTextPtr localDSNDescriptions;                  //   in step with localDSNs
  TTextPtr localDSNAliases;                       //   the alias each one names (GetOracleAliasViaDSN)
  TTextPtr localDSNSids;                          //   the service id that alias reaches (GetOracleSidForAlias)
  TTextPtr serviceNames;                          // GetOracleInstances
  TTextPtr sids;                                  //   in step with serviceNames
  TTextPtr localAliases;                          // GetOracleLocalAliases
  TTextPtr remoteDSNs;                            // GetOracleRemoteDSNs
  TTextPtr remoteDSNDescriptions;                 //   in step with remoteDSNs
  TTextPtr remoteDSNAliases;                      //   the alias each one names
  TTextPtr remoteAliases;                         // GetRemoteTnsAliases
};

/// Which parts of the record GetOracleHomeInfoParts fills besides the home's
/// own data: the data sources are only wanted by the ODBC report.
inline constexpr int kOracleInfoHome = 0;
inline constexpr int kOracleInfoDataSources = 1;

/// Creates the lists (empty) and empties the strings.  1, or 0 when memory
/// runs out (then every list is released).
int InitOracleHomeInfo(OracleHomeInfo* info);
/// Frees the strings and empties the lists.
void ClearOracleHomeInfo(OracleHomeInfo* info);
/// Frees the strings and releases the lists.
void FreeOracleHomeInfo(OracleHomeInfo* info);

// ---------------------------------------------------------------- parsers

/// Aliases compare without regard to case and after cutting at their first
/// "." (ORCL.WORLD and orcl are the same alias).
std::string OracleAliasKey(std::string_view alias);
/// 1 when the two aliases are the same alias.  NULL is never the same.
int SameOracleAlias(const char* a, const char* b);

/// The candidate homes of oratab lines, in order: every line whose first
/// non-blank character is not "#", cut at its first "#", split at ":" into
/// exactly three trimmed parts; the second part without one trailing "/".
void ParseOratab(const TText* lines, TText* candidates);
/// The inventory directories named by oraInst.loc lines, in order: lines
/// not starting with "#" that split at "=" into exactly two trimmed parts,
/// the first exactly "inventory_loc"; one trailing "/" removed.
void ParseOraInstLoc(const TText* lines, TText* locations);

/// tnsnames.ora lines: one entry per completed depth-0 entry, its alias,
/// the host of its first ADDRESS and the last SID or SERVICE_NAME of its
/// CONNECT_DATA, appended in step (empty strings where nothing was found).
/// Malformed nesting (depth above 99, an unmatched ")") stops with code 12
/// and the context "ParseOracleTnsNames"; completed entries stay.
int ParseOracleTnsNamesLines(const TText* lines, TText* aliases, TText* hosts, TText* serviceIds, ExtError* error);
/// listener.ora lines: the GLOBAL_DBNAME and SID_NAME of every SID_DESC of
/// SID_LIST_LISTENER whose ORACLE_HOME is empty or for which isThisHome
/// answers true, appended in step.  Errors as above, context
/// "ParseOracleListener".
int ParseOracleListenerLines(const TText* lines, const std::function<bool(const char*)>& isThisHome,
                             TText* globalNames, TText* sids, ExtError* error);

/// The SID carried by a file name of <home>/dbs: "init<SID>.ora" (at least
/// 9 characters) or "spfile<SID>.ora" (at least 11); none otherwise.
std::optional<std::string> OracleSidFromDbsName(std::string_view name);

/// The version of <home>/orainst/unix.rgs lines: the fifth word of the
/// first line of more than four words whose fourth word contains "rdbms".
/// Enclosing double quotes are removed (repeatedly).
std::optional<std::string> ParseOrainstUnixRgs(const TText* lines);
/// The version of <home>/install/unix.rgs lines: the second word of the
/// first line of more than one word whose first word contains "rdbms";
/// quotes removed as above.
std::optional<std::string> ParseInstallUnixRgs(const TText* lines);

// ---------------------------------------------------------------- homes

/// Oracle homes from /etc/oratab (or /var/opt/oracle/oratab), then the
/// ORACLE_HOME values of every VSE.  No readable oratab: empty, and the VSEs
/// are not consulted.
void GetOracleHomes(TText* homes);
/// The same with other oratab paths (either may be NULL).
void GetOracleHomesFromFiles(const char* oratabPath, const char* alternatePath, TText* homes);
/// Appends each candidate that CheckOracleHome accepts, that is a directory
/// and that homes does not hold yet (exact comparison).
void SelectOracleHomes(const TText* candidates, TText* homes);
/// 1 if <home>/bin/sqlplus is a regular file.  Otherwise error 2 naming the
/// home (when it is no directory) or that path.
int CheckOracleHome(const char* home, ExtError* error);
/// Library list of a home: with is64Bit 0 and a lib32 directory
/// "<home>/lib32:<home>"; else with a lib directory "<home>/lib:<home>";
/// else "<home>".  None (result 0) when the home is no directory.
int GetOracleLibraryPath(int is64Bit, const char* home, std::optional<std::string>* path);
/// The library lists of all homes, each put in front of those before it,
/// joined with ":".  No homes: empty text, success.  Longer than 1023
/// characters: code -1, "Path too long", empty text.
int GetOracleToolPath(int is64Bit, std::string* path, ExtError* error);

// ---------------------------------------------------------------- net files

/// The first of: the given net admin directory (NULL or "" skips it),
/// "etc" (relative), <home>/net80/admin, <home>/network/admin, in which
/// fileName is a regular file.  Error 2 naming fileName when there is none.
int FindOracleNetFile(const char* home, const char* netAdminDirectory, const char* fileName, std::string* path,
                      ExtError* error);
/// The first candidate directory (without a given one) that holds
/// listener.ora, tnsnames.ora or sqlnet.ora.  Error 2 naming the home.
int FindTnsAdminDir(const char* home, std::optional<std::string>* directory, ExtError* error);
/// Finds and parses tnsnames.ora (see ParseOracleTnsNamesLines).
int ParseOracleTnsNames(const char* home, const char* netAdminDirectory, TText* aliases, TText* hosts,
                        TText* serviceIds, ExtError* error);
/// Finds and parses listener.ora; a description's ORACLE_HOME counts when it
/// names the same file (device and inode) as home.
int ParseOracleListener(const char* home, const char* netAdminDirectory, TText* globalNames, TText* sids,
                        ExtError* error);
/// tnsnames entries whose host IsLocalHost accepts: aliases and service ids
/// in step.  A parse failure fails.
int GetLocalTnsAliases(const char* home, const char* netAdminDirectory, TText* aliases, TText* serviceIds,
                       ExtError* error);
/// tnsnames entries whose host is another machine: aliases only.
int GetRemoteTnsAliases(const char* home, const char* netAdminDirectory, TText* aliases, ExtError* error);

// ---------------------------------------------------------------- inventory and version

/// The first inventory_loc of /etc/oraInst.loc (else
/// /var/opt/oracle/oraInst.loc) that is a directory, then <home>/inventory
/// when home is non-empty and that is a directory.  Neither file readable:
/// the read's error.  No directory: code -1, context "inventory_loc".
int GetOracleInventoryDirs(const char* home, TText* directories, ExtError* error);
/// The same with other oraInst.loc paths (either may be NULL).
int GetOracleInventoryDirsFromFiles(const char* locPath, const char* alternatePath, const char* home,
                                    TText* directories, ExtError* error);
/// The version an inventory's ContentsXML (inventory.xml and comps.xml)
/// records for the home, or none.
std::optional<std::string> GetOracleInventoryVersion(const char* inventory, const char* home);
/// The name of the first subdirectory of <inventory>/Components/oracle.rdbms
/// whose 1/context.ser holds the home path as a byte sequence, or none.
std::optional<std::string> GetOracleContextSerVersion(const char* inventory, const char* home);
/// The version from the first source that gives one: orainst/unix.rgs, the
/// ContentsXML of each inventory, the context.ser files of each inventory,
/// install/unix.rgs.  None when no source gives one.
std::optional<std::string> GetOracleVersionFromInventories(const char* home, const TText* inventories);
/// Sets info->version: GetOracleVersionFromInventories over the inventory
/// directories of GetOracleInventoryDirs (none when those fail).
void GetOracleVersion(const char* home, OracleHomeInfo* info);

// ---------------------------------------------------------------- instances and aliases

/// The SIDs named by <home>/dbs (once each, case ignored, listing order) and
/// for each the service name: the GLOBAL_DBNAME of the first listener
/// description with that SID (case ignored), or the SID itself.
void GetOracleInstances(const char* home, const char* netAdminDirectory, TText* serviceNames, TText* sids);
/// The aliases of the local tnsnames entries whose non-empty service id
/// equals (case ignored) one of the service names or SIDs.
void GetOracleLocalAliases(const char* home, const char* netAdminDirectory, const TText* serviceNames,
                           const TText* sids, TText* aliases);

// ---------------------------------------------------------------- ODBC data sources

/// The value of the key DB (key case ignored) of the data source in the ODBC
/// configuration.  Missing key: code -1, context "GetOracleAliasViaDSN",
/// message "DB not found".
int GetOracleAliasViaDSN(const char* dsn, std::string* alias, ExtError* error);
/// The service id of the local tnsnames entry of the alias, when it is one of
/// the home's service names or SIDs.  Otherwise code -1, the alias as
/// context and the message 'Alias not found in "tnsnames.ora"'.
int GetOracleSidForAlias(const char* home, const char* netAdminDirectory, const char* alias, std::string* sid,
                         ExtError* error);
/// The valid data sources of the ODBC configuration whose driver
/// description matches pattern1, pattern2 or pattern3 (NULL patterns are
/// skipped), with their descriptions, in configuration order.
void SelectDSNsByDriver(const char* pattern1, const char* pattern2, const char* pattern3, TText* dsns,
                        TText* descriptions);
/// Oracle data sources whose alias leads to one of the home's instances.
void GetOracleLocalDSNs(const char* home, const char* netAdminDirectory, TText* dsns, TText* descriptions);
/// Oracle data sources whose alias is one of the remote tnsnames aliases.
void GetOracleRemoteDSNs(const char* home, const char* netAdminDirectory, TText* dsns, TText* descriptions);

// ---------------------------------------------------------------- the whole home

/// Clears the record, then fills it for the home: library path, net admin
/// directory, and with scope 0 or 2 version, instances, local DSNs and local
/// aliases, with scope 1 or 2 remote DSNs and remote aliases; the data
/// sources with their aliases and service ids and the ODBC configuration
/// file.  0 only when CheckOracleHome fails (or memory runs out).  When no
/// net admin directory is found the field stays empty, the error record
/// holds that error 2 and the result is still 1; other failures leave their
/// fields empty.
int GetOracleHomeInfo(int is64Bit, const char* home, int scope, OracleHomeInfo* info, ExtError* error);
/// GetOracleHomeInfo with the data sources (and the ODBC configuration file)
/// only when parts holds kOracleInfoDataSources; they stay empty otherwise.
int GetOracleHomeInfoParts(int is64Bit, const char* home, int scope, int parts, OracleHomeInfo* info,
                           ExtError* error);
/// Drops the parsed Oracle Net files and ODBC selections kept for this run,
/// so that the next look-up reads the files again.  (A changed file is read
/// again anyway: the cache compares each file's stamp.)
void ForgetOracleFiles();
