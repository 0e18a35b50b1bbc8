// Installation properties: the property list in which every collector hands
// the properties of one installation to its caller, the operations that add
// entries to it, and the property collectors built on the discovery records.
//
// A property list is a TText whose lines are property entries, in the order
// they were added.  An entry is an optional level byte (the nesting level
// below the installation), the key, "=", the value, and optionally the byte
// 0x19 followed by a human-readable comment on the value.  The caller
// creates, clears and frees the list; a collector only appends.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

struct TText;
struct ExtError;
struct OracleHomeInfo;
struct MySQLHomeInfo;
struct SqlServerHomeInfo;
struct IngresHomeInfo;
struct DB2HomeInfo;
struct PlannerHomeInfo;
struct InformixHomeInfo;

/// An entry is built in a buffer of this size: level byte, key, "=", value,
/// separator and comment together are cut to 8191 bytes.
inline constexpr std::size_t kPropertyEntrySize = 8192;
/// Separates an entry's value from its comment.
inline constexpr char kPropertyCommentSeparator = '\x19';
/// Level bytes of the levels 0 to 6; level 0 has none.
inline constexpr std::array<char, 7> kPropertyLevelPrefixes{'\0', '\x01', '\x02', '\x03', '\x0B', '\x0C', '\x0E'};
/// Deepest level an entry may have.
inline constexpr int kPropertyMaxLevel = 6;

/// Appends "<level byte><key>=<value>[0x19<comment>]".  The key is keyText up
/// to its first "=" (callers write "VERSION=").  A level outside 0 to 6, a
/// missing or empty key, or a missing value adds nothing; an empty value adds
/// "KEY=".  An empty comment adds no separator.
void AddProperty(int level, const char* keyText, const char* value, const char* comment, TText* list);
/// Records a failed sub-query inside the tree: key ERROR, the error's
/// message as value and its context as comment.
void AddErrorProperty(int level, const ExtError* error, TText* list);

/// True exactly for the type names of the 64-bit database templates.
bool IsType64Bit(const char* typeName);

/// The properties of one Oracle home, natively (nativeFlag 1: instances and
/// net service aliases) or through ODBC (nativeFlag 0: the data sources that
/// reach the home).  Scope 0 local, 1 remote, 2 both.  1 when the home's
/// record could be built; 0 with the error filled otherwise.  A successful
/// collection may still leave a sub-query's failure (no net admin
/// directory) in the error record.
int GetOracleProperties(const char* oracleHome, int scope, int typesFlag, int nativeFlag, const char* typeName,
                        TText* list, ExtError* error);
/// The entries of a filled Oracle home record, natively (nativeFlag 1) or
/// through ODBC (0): VERSION, LIBRARY_PATH, in ODBC mode ODBCINI and each
/// local then remote DSN (description as comment) with its ALIAS and, for a
/// local one, ORACLE_SID at level 1; TNS_ADMIN; natively each ORACLE_SID,
/// then TWO_TASK for each local and each remote alias.  Absent fields add
/// nothing.  Pure: no file access, no tool.
void AddOracleProperties(const OracleHomeInfo& info, int nativeFlag, TText* list);

/// The properties of one MySQL installation, natively (nativeFlag 1: the
/// host and databases of the client's default server) or through ODBC
/// (nativeFlag 0: the MySQL data sources).  Scope 0 local, 1 remote (only
/// the installation's own data), 2 both.  1 when the installation's record
/// could be built; 0 with the error filled otherwise.  A server that cannot
/// be reached leaves its entries out and is no failure.
int GetMySQLProperties(const char* mysqlHome, int scope, int typesFlag, int nativeFlag, const char* typeName,
                       TText* list, ExtError* error);
/// The entries of a filled MySQL record, natively (nativeFlag 1) or through
/// ODBC (0), all at level 0: VERSION, LIBRARY_PATH, natively MYSQL_HOST and
/// each DATABASE; in ODBC mode ODBCINI, each DSN (description as comment),
/// then each DATABASE.  Absent fields add nothing.  Pure: no file access,
/// no tool.
void AddMySQLProperties(const MySQLHomeInfo& info, int nativeFlag, TText* list);
/// The properties of one SQL Server installation (its directory, SQLPATH),
/// natively (nativeFlag 1: the local server with its instance and
/// databases, then each remote server with its databases) or through ODBC
/// (nativeFlag 0: the data sources that reach those servers, each with the
/// databases of its server).  Scope 0 local, 1 remote, 2 both.  1 when the
/// installation's record could be built; 0 with the error filled otherwise.
/// A successful collection may still leave a failed database listing in
/// the error record.
int GetSQLServerProperties(const char* sqlPath, int scope, int typesFlag, int nativeFlag, const char* typeName,
                           TText* list, ExtError* error);
/// The entries of a filled SQL Server record: VERSION, LIBRARY_PATH; natively
/// SERVER (level 0) with INSTANCE and each DATABASE at level 1, then each
/// remote SERVER with its DATABASE entries; through ODBC ODBCINI, each local
/// DSN (description as comment) followed by the local server's databases at
/// level 1, then for each remote server each of its DSNs followed by that
/// server's databases.  An unlisted database list adds nothing.  Pure: no
/// file access, no tool.
void AddSQLServerProperties(const SqlServerHomeInfo& info, int nativeFlag, TText* list);
// ---------------------------------------------------------------- Ingres

/// The properties of one Ingres installation, natively (nativeFlag 1: its
/// vnodes and the databases each reaches) or through ODBC (nativeFlag 0:
/// the data sources that lead to it).  Scope 0 local, 1 remote, 2 both.
/// 1 when the installation's record could be built; 0 with the error
/// filled otherwise.
int GetIngresProperties(const char* installation, int scope, int typesFlag, int nativeFlag, const char* typeName,
                        TText* list, ExtError* error);
/// The entries of a filled Ingres record: VERSION, LIBRARY_PATH; natively
/// each local then remote VNODE with, at level 1, a DATABASE entry for each
/// database it reaches when they could be listed; through ODBC ODBCINI and
/// each local then remote DSN (description as comment) with its vnode's
/// DATABASE entries at level 1 likewise.  Absent fields add nothing.  Pure:
/// no file access, no tool.
void AddIngresProperties(const IngresHomeInfo& info, int nativeFlag, TText* list);
// ---------------------------------------------------------------- DB2

/// The properties of one DB2 installation, natively (nativeFlag 1: each
/// instance with its catalogued databases) or through ODBC (nativeFlag 0:
/// the data sources that name those databases).  Scope 0 local, 1 remote, 2
/// both.  1 when the installation's record could be built; 0 with the error
/// filled otherwise.  A successful collection leaves the first failed
/// database listing in the error record (it is also an ERROR entry).
int GetDB2Properties(const char* db2Directory, int scope, int typesFlag, int nativeFlag, const char* typeName,
                     TText* list, ExtError* error);
/// The entries of a filled DB2 record: VERSION, LIBRARY_PATH; natively for
/// each local instance DB2INSTANCE and DB2CLIINIPATH, and for each remote
/// instance DB2INSTANCE, each followed by its databases (DATABASE with the
/// name as comment, level 1) or the listing's ERROR (level 1); through ODBC
/// ODBCINI, then the same instances, each followed by its listing's ERROR or
/// the data sources naming one of its databases (DSN level 1, DATABASE level
/// 2).  Absent fields add nothing.  Pure: no file access, no tool.
void AddDB2Properties(const DB2HomeInfo& info, int nativeFlag, TText* list);
// ---------------------------------------------------------------- planner

/// The properties of one planner home: VERSION (scope 0 or 2), LIBRARY_PATH
/// and each server with its databases.  1 when the home's record could be
/// built; 0 with the error filled otherwise.  A server whose databases could
/// not be listed shows no databases; the first such failure stays in the
/// error record of a successful collection.
int GetPlannerProperties(const char* plannerHome, int scope, int typesFlag, const char* typeName, TText* list,
                         ExtError* error);
/// The entries of a filled planner home record: "VERSION=", "LIBRARY_PATH="
/// (the client directory), then per server "SERVERNAME=" at level 0 and,
/// when its databases were listed, "DATABASE=" for each at level 1.  Absent
/// fields add nothing.  Pure: no file access, no tool.
void AddPlannerProperties(const PlannerHomeInfo& info, TText* list);

// ---------------------------------------------------------------- ORBS

/// The properties of the databases of one kind (1 Oracle, 0 Informix) that
/// the ORBS environment's administration database lists.  For each
/// section-1 record of that kind: its database home is examined (scope 0
/// local, 1 remote, 2 both) and, for Oracle, its user, home, library path,
/// net admin directory and the net service alias when the home knows it are
/// added.  VERSION comes from the first record only, and only when that
/// record is of the requested kind.  0 with the error filled when the file
/// cannot be read or a record's home cannot be examined.
int GetORBSProperties(const char* adminDirectory, int scope, int typesFlag, const char* typeName, int kind,
                      TText* list, ExtError* error);
/// The fields of an administration database record (section 1, joined with
/// 0x01): user name, second field, database home, connect alias,
/// description, kind.
std::vector<std::string> SplitORBSRecord(const std::string& record);
/// The entries of one Oracle record of an ORBS environment, after VERSION:
/// "USERNAME=" the user with the description as comment (level 0), then at
/// level 1 "ORACLE_HOME=", "LIBRARY_PATH=", "TNS_ADMIN=" and "TWO_TASK=" the
/// connect alias once for the first local and once for the first remote
/// alias of the home that is the same alias (case and domain ignored).
/// fields must hold at least six items.  Pure: no file access, no tool.
void AddORBSOracleProperties(const std::vector<std::string>& fields, const OracleHomeInfo& info, TText* list);
/// The properties of one Informix server installation, natively
/// (nativeFlag 1: its local servers with their databases and roles, and the
/// remote servers of its sqlhosts) or through ODBC (nativeFlag 0: the data
/// sources that reach those servers).  Scope 0 local, 1 remote, 2 both.  1
/// when the installation's record could be built; 0 with the error filled
/// otherwise.  A failed database listing is an ERROR entry in the list and
/// also stays in the error record.
int GetInformixProperties(const char* informixDir, int scope, int typesFlag, int nativeFlag, const char* typeName,
                          TText* list, ExtError* error);
/// The entries of a filled Informix record: VERSION; INFORMIXDIR_ICONNECT
/// for each client installation with its LIBRARY_PATH at level 1; natively
/// each local server (INFORMIXSERVER, then at level 1 INFORMIXSQLHOSTS,
/// ONCONFIG, HOST, PROTOCOL, SERVICE and its DATABASE entries with their
/// ROLE entries at level 2, or one ERROR entry) and each remote server; in
/// ODBC mode ODBCINI and, per data source of each local then remote server,
/// DSN (description as comment) followed by that server's entries at level
/// 1.  Absent fields add nothing.  Pure: no file access, no tool.
void AddInformixProperties(const InformixHomeInfo& info, int nativeFlag, TText* list);
// ---------------------------------------------------------------- Vorn

struct VornHomeInfo;
struct VornSystemInfo;

/// The properties of one VSE: VORNHOME and WAMHOME when those directories
/// exist; for scope 0 or 2 the local part (VERSION, with typesFlag 1 its
/// question types, LIBRARY_PATH, USER, PACKAGE_COMB with its companies and
/// their drivers, VSE_LANG); for scope 1 or 2 one VSE_REM subtree per remote
/// system.  0 with CheckVSE's error for a directory that is no VSE, or with
/// typesFlag 1 when the local version maps to no question type (the entries
/// added before stay).  A failing query only leaves its entries out.
int GetVornProperties(const char* vse, int scope, int typesFlag, const char* typeName, TText* list,
                      ExtError* error);
/// The entries of one system's ERP data, every key at level + its depth:
/// "VERSION=", "LIBRARY_PATH=", "USER=" (name as comment), then per package
/// combination "PACKAGE_COMB=" (description as comment) with its companies
/// "VSE_COMPNR=" (name as comment) one level deeper, their drivers
/// "DATABASE=" one deeper, and the driver parameters NAME=value (those with
/// exactly one "=") one deeper still; then "VSE_LANG=" (description as
/// comment).  Pure: no file access, no tool.
void AddVornSystemProperties(const VornSystemInfo& system, int level, TText* list);
/// The entries of a filled VSE record: "VORNHOME=", "WAMHOME=", the local
/// system at level 0, then each remote system as "VSE_REM=" at level 0 with
/// its system's entries at level 1.  Pure: no file access, no tool.
void AddVornProperties(const VornHomeInfo& info, TText* list);

// ---------------------------------------------------------------- system-information operations
//
// The public operations that offer the installations of one type and their
// property lists to the library's clients, and the default templates of the
// known types.  All of them work in the workspace whose roots were set last
// (LCM_FileFunc.h) and report through an LcmError.

#include "lcm/LCM_Export.h"

struct LcmError;

/// The type of the operating system itself.
inline constexpr const char* kOsType = "os_linux";

/// One default template: its type, the interface that serves it and its
/// lines (attributes, environment type, key with its "=").
struct DefaultTemplateLine {
  const char* attributes;
  const char* environmentType;
  const char* key;
};
struct DefaultTemplate {
  const char* type;
  const char* interfaceName;
  std::vector<DefaultTemplateLine> lines;
  bool vornOnly;  // created only when the caller asks for the Vorn templates
};
/// The default templates in creation order.
const std::vector<DefaultTemplate>& DefaultTemplates();
/// The content PutTemplate receives for a default template: its lines, each
/// attributes 0x02 environment type 0x02 key, joined with 0x01.
std::string DefaultTemplateContent(const DefaultTemplate& entry);

/// Writes one "KEY=installation" line per installation of the type into a
/// new file in Temp and gives its path.  The type's template must exist
/// (66); an unknown type 66; creating the file 56, writing it 65 (the file
/// is removed).  0 leaves the path empty.
int GetSystemInfo1(const char* type, std::string* path, LcmError* error);
/// Writes the property list of one installation of the type, with its
/// question types, into a new file in Temp.  Scope outside 0 to 2: 44 with
/// the scope; template missing or unknown type 66; the installation fails
/// the type's check 106 (check's error in the OS part); the collector
/// fails 500 (its error in the OS part); 56, 65 as GetSystemInfo1.
int GetSystemInfo2(const char* type, const char* installation, int scope, std::string* path, LcmError* error);
/// The four keys the relations file stores for one question type of a
/// template (each empty when absent).  89 for a missing template or type;
/// 64 load, 66 no such template, 86 no such type, 35 a failed read, 53 close.
int GetKeysFromTemplateAndType(const char* templateName, const char* questionType, std::string* key1,
                               std::string* key2, std::string* key3, std::string* key4, LcmError* error);

extern "C" {
/// 0 when the type name begins with "odbc_", else 1.
OMBREL_LCM_API int IsNativeType(const char* type);
/// Creates the default template of every known type that has none yet
/// (the two Vorn templates only with withVorn 1), after DeleteAllTemplates
/// when deleteFirst is 1.  An existing template keeps its content; a type
/// whose interface is missing gets none.  Always 1.
OMBREL_LCM_API int InstallDefaultTemplates(int withVorn, int deleteFirst);
/// Deletes the template of every known type, ignoring failures.
OMBREL_LCM_API void DeleteAllTemplates(void);
}
