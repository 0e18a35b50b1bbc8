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
struct PlannerHomeInfo;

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
