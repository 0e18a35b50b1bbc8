// Planner installations: which planner homes the machine registers, whether a
// directory is a planner home (it holds one of the object-server manager
// executables, whose name gives the platform), its client directory, its
// version text, the applications (object servers) registered in it, and the
// databases each server offers, listed by running the manager with "/list".
// The home record that the property collector turns into entries is built by
// GetPlannerHomeInfo.
//
// Installations, applications and schema data are registered only in the
// platform registry (ext/ExtRegistry.h); where the registry is empty, no home
// is listed and a home examined by its directory has no applications, but the
// same logic serves a platform with a registry.
//
// Fallible operations clear the caller's ExtError first, fill it on failure
// and return 1 or 0.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "containers/TText.h"
#include "ext/ExtErrors.h"

/// One manager executable: its name, the platform code it stands for and
/// the suffix of its name.
struct PlannerManager {
  const char* name;
  int platformCode;
  const char* suffix;
};

/// The manager executables, in the order they are looked for (the debug
/// builds first).
inline constexpr std::array<PlannerManager, 8> kPlannerManagers{{
    {"Quorvat-debug", 1, ""},
    {"Quorvat-debug-64", 3, "-64"},
    {"Quorvat-debug-ia64", 3, "-ia64"},
    {"Quorvat-debug-x64", 2, "-x64"},
    {"Quorvat", 1, ""},
    {"Quorvat-64", 3, "-64"},
    {"Quorvat-ia64", 3, "-ia64"},
    {"Quorvat-x64", 2, "-x64"},
}};

/// Platform codes and their names.
inline constexpr int kPlannerPlatformNone = 0;
inline constexpr int kPlannerPlatformIa32 = 1;
inline constexpr int kPlannerPlatformX64 = 2;
inline constexpr int kPlannerPlatformIa64 = 3;
inline constexpr const char* kPlannerPlatformUnknown = "unknown";

/// The client libraries a planner home normally holds.
inline constexpr std::array<const char*, 2> kPlannerClientLibraries = {"Tellurix-debug.dll", "Tellurix.dll"};

/// Manager arguments and the output line that opens its database list.
inline constexpr const char* kPlannerHostOption = "/Host:";
inline constexpr const char* kPlannerRegNameOption = "/RegName:";
inline constexpr const char* kPlannerListArgument = "/list";
inline constexpr const char* kPlannerDatabasesHeading = "Databases available on";
/// Message of a manager output without that line (code -1, the command line
/// as context).
inline constexpr const char* kPlannerNoDatabaseList = "No database list in the manager's output";
/// Context and message of a listing asked for without a registry name.
inline constexpr const char* kGetPlannerDatabases = "GetPlannerDatabases";
inline constexpr const char* kPlannerNoRegistryName = "No registry name given";

/// Registry keys of the planner and order-promising applications of the four
/// product releases, in the order they are consulted, and their values.
inline constexpr std::array<const char*, 8> kPlannerApplicationKeys = {
    "SOFTWARE\\Quorvat\\Planner\\9.0",         "SOFTWARE\\Quorvat\\OrderPromising\\9.0",
    "SOFTWARE\\Quorvat\\Planner\\8.5",         "SOFTWARE\\Quorvat\\OrderPromising\\8.5",
    "SOFTWARE\\Quorvat\\Planner\\8.0",         "SOFTWARE\\Quorvat\\OrderPromising\\8.0",
    "SOFTWARE\\Quorvat\\Planner\\7.5",         "SOFTWARE\\Quorvat\\OrderPromising\\7.5",
};
inline constexpr const char* kPlannerPathValue = "Path";
inline constexpr const char* kPlannerSchemaNameValue = "SchemaName";
inline constexpr const char* kPlannerSchemaVersionValue = "SchemaVersion";
/// Registry data of the registered object classes.
inline constexpr const char* kClassIdKey = "CLSID";
inline constexpr const char* kLocalServerKeyFormat = "CLSID\\%s\\LocalServer32";
inline constexpr const char* kProgIdKeyFormat = "CLSID\\%s\\ProgID";
inline constexpr const char* kServerArgumentsKeyFormat = "CLSID\\%s\\OSArgs";
/// The item of a server's arguments that names the model it loads.
inline constexpr const char* kPlannerLoadPrefix = "/load:";

// ---------------------------------------------------------------- the home record

/// The databases of one server as GetPlannerDatabases listed them, or the
/// failure of that listing.
struct PlannerServerDatabases {
  bool listed = false;            // GetPlannerDatabases succeeded
  std::vector<std::string> databases;
  ExtError failure{};             // when not listed: why (code 0 while never asked)
};

/// What GetPlannerHomeInfo finds out about one home: everything the planner
/// property collector reports, so that turning it into entries needs no file
/// and no tool.  applicationNames, applicationModels and serverDatabases
/// stay in step: item i of each belongs to application (server) i.
struct PlannerHomeInfo {
  std::optional<std::string> version;          // GetPlannerVersion
  std::optional<std::string> clientDirectory;  // GetPlannerClientDir
  TTextPtr applicationNames;                   // the registered object servers
  TTextPtr applicationModels;                  //   the model each one loads ("" for none)
  std::vector<PlannerServerDatabases> serverDatabases;  // GetPlannerServerDatabases
};

/// Creates the lists (empty) and empties the rest.  1, or 0 when memory runs
/// out (then every list is released).
int InitPlannerHomeInfo(PlannerHomeInfo* info);
/// Frees the strings and empties the lists.
void ClearPlannerHomeInfo(PlannerHomeInfo* info);
/// Frees the strings and releases the lists.
void FreePlannerHomeInfo(PlannerHomeInfo* info);

// ---------------------------------------------------------------- readers of tool output and registry data

/// The databases of a "/list" output: every line after the first one that
/// starts with "Databases available on" that contains "-" gives the trimmed
/// text after its first "-", when that is not empty.  False when the heading
/// line is missing (databases then untouched).
bool ParsePlannerDatabaseList(const TText* lines, std::vector<std::string>* databases);
/// The name of a platform code: "ia32" (1), "x64" (2), "ia64" (3), else
/// "unknown".
const char* PlannerPlatformName(int platformCode);
/// The model named by a server's argument text: the first ";"-item starting
/// with "/load:"; a path ending in "/" gives its last directory name, an
/// existing regular file its base name without extension, anything else "".
std::string PlannerModelFromArguments(std::string_view arguments);

// ---------------------------------------------------------------- homes

/// The planner homes the application keys of the registry name, once each,
/// when CheckPlannerHome accepts them.  Empty where the registry is.
void GetPlannerHomes(TText* homes);
/// The first manager executable of the table that is a regular file in the
/// directory: its platform code and suffix, its name and its path.  None:
/// error 2 naming the last path tried (code 0 and empty outputs).
int FindPlannerManager(const char* directory, int* platformCode, std::string* suffix, std::string* name,
                       std::string* path, ExtError* error);
/// 1 when the directory holds a manager executable.  Error 2 naming the
/// directory when it is none, else FindPlannerManager's error.
int CheckPlannerHome(const char* directory, ExtError* error);
/// The platform name of the directory's manager ("unknown" when there is
/// none) and the manager's name ("" then).
void GetPlannerPlatform(const char* directory, std::string* platformName, std::string* managerName);
/// The directory when it holds a client library or is at least a directory;
/// none otherwise.
std::optional<std::string> GetPlannerClientDir(const char* directory);
/// "<platform>;<build>;<schema name>;<schema version>": the build is always
/// empty; the schema values are those of the first application key whose
/// Path names the directory.
std::string GetPlannerVersion(const char* directory);
/// The applications registered in the directory: names (the part of the
/// class's ProgID after its first ".", once each, case ignored) and, in
/// step, their models.
void GetPlannerApplications(const char* directory, TText* names, TText* models);
/// The client directories of every planner home, joined with ":".  Empty
/// where no home is registered.
int GetPlannerToolPath(std::string* path, ExtError* error);

// ---------------------------------------------------------------- the manager

/// The command line that runs the directory's manager: its path, then
/// "/Host:<host>" when host is not empty, "/RegName:<name>" when the name is
/// not empty, and the argument text, separated by blanks.  Paths and names
/// are quoted for the shell where they need it.
std::string PlannerManagerCommand(const std::string& managerPath, const char* host, const char* registryName,
                                  const char* arguments);
/// Runs the installation's manager with PATH set to /usr/bin:/bin and the
/// installation for the run.  Exit status 0: success with its standard
/// output lines.  Otherwise code -1, the command line as context and its
/// standard error lines (else its standard output lines) joined with ";" as
/// message.  PATH is put back on every path.
int RunPlannerManager(const char* installation, const char* host, const char* registryName, const char* arguments,
                      TText* output, ExtError* error);
/// The default database (when not empty) followed by the databases the
/// manager lists for the registered name.  Without a registry name (NULL)
/// nothing is run and the result is 0 (EINVAL, "No registry name given").
/// 0 as well when the manager fails (RunPlannerManager's error) or prints no
/// "Databases available on" line (code -1, the installation as context).
int GetPlannerDatabases(const char* installation, const char* host, const char* registryName,
                        const char* defaultDatabase, std::vector<std::string>* databases, ExtError* error);

// ---------------------------------------------------------------- the whole home

/// Fills info->serverDatabases: for each application of the record,
/// GetPlannerDatabases on this machine with the application's name as
/// registry name and its model as default database.
void GetPlannerServerDatabases(const char* installation, PlannerHomeInfo* info);
/// Clears the record, then fills it for the home: the client directory, and
/// with scope 0 or 2 the version text, the applications and their
/// databases.  0 when CheckPlannerHome fails (or memory runs out).
int GetPlannerHomeInfo(const char* installation, int scope, PlannerHomeInfo* info, ExtError* error);
