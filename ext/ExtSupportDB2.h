// DB2 installations: which installation directories this machine has (those
// the instance owners registered under /var/db2 link to, and those the VSEs
// name), the instances that use an installation, the databases catalogued in
// an instance (split into local and remote entries), the installation's
// version, and the ODBC data sources whose driver is DB2.  The home record
// that the property collector turns into entries is built by GetDB2HomeInfo.
//
// The readers of tool output (the database directory listing of the command
// line processor, the first line of db2level) are pure functions over lines,
// declared first; the operations below them run the tools and hand the lines
// over.  Operations reading the fixed registry directory have a variant
// taking the directory and the owner look-up, for tests.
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
#include "ext/ExtErrors.h"

/// Every subdirectory of this directory may hold a registry of instances.
inline constexpr const char* kDB2RegistryDirectory = "/var/db2";
/// The registry file of such a subdirectory: one instance name per line.
inline constexpr const char* kDB2ProfilesReg = "profiles.reg";
/// The administration instance: it may lead to an installation but is never
/// an instance.
inline constexpr const char* kDB2AdminInstance = "db2as";
/// Below an instance owner's home: the link into the installation's lib.
inline constexpr const char* kDB2InstanceLibLink = "sqllib/lib";
/// A directory is a DB2 installation when this file in it is a regular file.
inline constexpr const char* kDB2HomeTool = "bin/db2";
/// The version tool of an installation, and the name its absence reports.
inline constexpr const char* kDB2LevelTool = "bin/db2level";
inline constexpr const char* kDB2LevelName = "db2level";
/// The variable of a VSE's configuration that names an installation.
inline constexpr const char* kDB2HomeVariable = "DB2DIR";
/// The variable that selects the instance a tool works on.
inline constexpr const char* kDB2InstanceVariable = "DB2INSTANCE";

/// The command line processor and the command that lists the databases.
inline constexpr const char* kDB2Command = "db2";
inline constexpr const char* kListDatabaseDirectory = "list database directory";
/// The directory entry type of a database catalogued on another machine.
inline constexpr const char* kDB2RemoteEntryType = "Remote";
/// Selections of GetDB2Databases; any other value selects every entry.
inline constexpr int kDB2SelectRemote = 0;
inline constexpr int kDB2SelectLocal = 1;
inline constexpr int kDB2SelectAll = 2;
/// The listing's fourth line carries the entry count; after an entry's
/// header this many lines are examined, starting two lines below it.
inline constexpr int kDB2CountLine = 4;
inline constexpr int kDB2EntryLines = 7;

/// What db2level's first line carries the release code after, and the
/// failure of the version look-up.
inline constexpr const char* kDB2CodeReleaseMarker = "DB2 code release \"SQL";
inline constexpr std::size_t kDB2CodeReleaseLength = 5;
inline constexpr const char* kGetDB2Version = "__GetDB2Version";
inline constexpr const char* kUnableToDetermineVersion = "Unable to determine version";
/// Driver descriptions of DB2 data sources match this expression.
inline constexpr const char* kDB2DriverPattern = "[Dd][Bb][2]";
inline constexpr const char* kDSNNotFound = "DSN not found";

// ---------------------------------------------------------------- the home record

/// The databases of one instance as GetDB2Databases lists them, or the
/// listing's failure: aliases and names in step.
struct DB2DatabaseList {
  int listed = 0;            // 1 when the directory could be listed
  ExtError error{};          // the listing's failure when listed is 0
  std::vector<std::string> aliases;
  std::vector<std::string> names;  // "name" or "name [comment]"
};

/// What GetDB2HomeInfo finds out about one installation: everything the DB2
/// property collector reports, so that turning it into entries needs no file
/// and no tool.  Parallel lists stay in step; the database lists are in step
/// with the instance lists.  The lists are created by InitDB2HomeInfo
/// (GetDB2HomeInfo creates missing ones).
struct DB2HomeInfo {
  std::optional<std::string> installation;      // the directory the record describes
  std::optional<std::string> version;           // GetDB2Version: "%c%c.%c%c.000%c"
  std::optional<std::string> libraryDirectory;  // GetDB2LibraryDir
  std::optional<std::string> odbcIniPath;       // the ODBC configuration file, when data sources were asked for
  TTextPtr localInstances;                      // GetDB2Instances
  TTextPtr cliIniPaths;                         //   in step; every one an empty string
  TTextPtr localDSNs;                           // GetDB2DSNs
  TTextPtr localDSNDescriptions;                //   in step with localDSNs
  TTextPtr remoteInstances;                     // GetDB2Instances again
  TTextPtr remoteDSNs;                          // GetDB2DSNs again
  TTextPtr remoteDSNDescriptions;               //   in step with remoteDSNs
  std::vector<DB2DatabaseList> localDatabases;   // per local instance, the entries not of type Remote
  std::vector<DB2DatabaseList> remoteDatabases;  // per remote instance, the entries of type Remote
};

/// Which parts of the record GetDB2HomeInfoParts fills besides the
/// installation's own data: the data sources are only wanted by the ODBC
/// report.
inline constexpr int kDB2InfoHome = 0;
inline constexpr int kDB2InfoDataSources = 1;

/// Creates the lists (empty) and empties the strings and database lists.
/// 1, or 0 when memory runs out (then every list is released).
int InitDB2HomeInfo(DB2HomeInfo* info);
/// Frees the strings and empties the lists.
void ClearDB2HomeInfo(DB2HomeInfo* info);
/// Frees the strings and releases the lists.
void FreeDB2HomeInfo(DB2HomeInfo* info);

// ---------------------------------------------------------------- parsers

/// One entry of a database directory listing.
struct DB2DirectoryEntry {
  std::string alias;    // "Database alias", position 1
  std::string name;     // "Database name", position 2
  std::string comment;  // "Comment", position 5
  std::string type;     // "Directory entry type", position 6
  bool typeRead = false;
};

/// The entries of "list database directory" output, in entry-number order.
/// The count is the second part of the fourth line split at "=" into exactly
/// two trimmed parts (else 0).  Entry n's header is the first line that
/// holds n with a blank on each side and a ":", and holds a blank but does
/// not start with one; an entry without header is skipped.  From two lines
/// below the header up to seven lines are examined; a line that splits at
/// "=" into exactly two trimmed parts gives the value of its position.
/// Examination stops after the entry type.
std::vector<DB2DirectoryEntry> ParseDB2DirectoryEntries(const TText* lines);
/// The aliases and names of the entries a selection keeps: 1 the entries
/// not of type Remote, 0 the entries of type Remote only, any other value
/// every entry.  The name carries a non-empty comment as "%s [%s]".
void SelectDB2Databases(const std::vector<DB2DirectoryEntry>& entries, int selection,
                        std::vector<std::string>* aliases, std::vector<std::string>* names);
/// Both of the above, into text buffers (cleared first).
void ParseDB2DatabaseDirectory(const TText* lines, int selection, TText* aliases, TText* names);
/// The version a db2level first line gives: the text after
/// 'DB2 code release "SQL' up to the next '"', when it is exactly five
/// characters c1..c5, formatted "%c%c.%c%c.000%c"; none otherwise.
std::optional<std::string> ParseDB2LevelLine(std::string_view line);

// ---------------------------------------------------------------- installations and instances

/// The home directory of a login name, or none when there is no such login.
using DB2OwnerLookup = std::function<std::optional<std::string>(const char* login)>;
/// The password database's answer (getpwnam).
std::optional<std::string> DB2OwnerHome(const char* login);

/// Installations: for every instance owner registered under /var/db2 the
/// installation its sqllib/lib links into (the parent of the link's real
/// path), then every DB2DIR value of the VSEs; each taken when CheckDB2Home
/// accepts it, it is a directory and it is not listed yet.  No readable
/// /var/db2: empty, and the VSEs are not consulted.
void GetDB2Homes(TText* homes);
/// The same with another registry directory and owner look-up.
void GetDB2HomesFromRegistry(const char* registryDirectory, const DB2OwnerLookup& ownerHome, TText* homes);
/// 1 if <dir>/bin/db2 is a regular file.  Otherwise error 2 naming the
/// directory (when it is no directory) or that path.
int CheckDB2Home(const char* directory, ExtError* error);
/// <installation>/lib when it is a directory, else none (result 0).
int GetDB2LibraryDir(const char* installation, std::optional<std::string>* directory);
/// The library directories of all installations, each put in front of
/// those before it, joined with ":".  Beyond 1023 characters: code -1,
/// "Path too long", empty text.
int GetDB2ToolPath(std::string* path, ExtError* error);
/// The registered names (other than db2as) whose owner's sqllib/lib names
/// the same file as <installation>/lib, in registry order (a name
/// registered twice appears twice).
void GetDB2Instances(const char* installation, TText* instances);
void GetDB2InstancesFromRegistry(const char* registryDirectory, const DB2OwnerLookup& ownerHome,
                                 const char* installation, TText* instances);
/// Drops the registry files kept for this run, so that the next look-up
/// reads them again.  (A changed file is read again anyway: the cache
/// compares each file's stamp.)
void ForgetDB2Files();

// ---------------------------------------------------------------- tools

/// Runs "db2 " + command with PATH set to the safe path ending in
/// <installation>/bin and DB2INSTANCE set to the instance; both are put back
/// on every path.  Exit status 0: the standard output lines.  Otherwise code
/// -1, the command line as context and the standard error lines joined with
/// ";" (else the standard output lines, else "exit status N") as message.
/// An installation whose bin directory holds ":" cannot be put on PATH and
/// is refused with EINVAL.
int RunDB2Command(const char* installation, const char* instance, const char* command, TText* output,
                  ExtError* error);
/// The databases catalogued in the instance ("list database directory"),
/// aliases and names in step; see ParseDB2DirectoryEntries and
/// SelectDB2Databases.  A failing listing fails.
int GetDB2Databases(const char* installation, const char* instance, int selection, TText* aliases, TText* names,
                    ExtError* error);
/// Sets info->version from <installation>/bin/db2level run for each local
/// instance of the record in turn (DB2INSTANCE set, and put back).  No tool:
/// error 2 naming "db2level"; a run that cannot be started fails; no
/// instance giving a version: code -1, context "__GetDB2Version", message
/// "Unable to determine version".
int GetDB2Version(const char* installation, DB2HomeInfo* info, ExtError* error);
/// The valid data sources of the ODBC configuration whose driver
/// description names DB2, with their descriptions.
void GetDB2DSNs(TText* dsns, TText* descriptions);
/// A DB2 data source name is the database alias: a copy of the DSN when
/// installation, instance and DSN are all non-empty; otherwise code -1, the
/// DSN as context and the message "DSN not found".
int GetDB2DatabaseForDSN(const char* installation, const char* instance, const char* dsn, std::string* alias,
                         ExtError* error);

// ---------------------------------------------------------------- the whole installation

/// Clears the record, then fills it: library directory; with scope 0 or 2
/// the local instances with their (empty) CLI ini paths, their databases
/// (selection 1), the local data sources and the version; with scope 1 or 2
/// the remote instances, their databases (selection 0) and the remote data
/// sources.  Each instance's directory is listed once.  0 when CheckDB2Home
/// fails or, with scope 0 or 2, when no version can be determined.  A
/// failing listing is kept in the instance's database list.
int GetDB2HomeInfo(const char* installation, int scope, DB2HomeInfo* info, ExtError* error);
/// GetDB2HomeInfo with the data sources (and the ODBC configuration file)
/// only when parts holds kDB2InfoDataSources; they stay empty otherwise.
int GetDB2HomeInfoParts(const char* installation, int scope, int parts, DB2HomeInfo* info, ExtError* error);
