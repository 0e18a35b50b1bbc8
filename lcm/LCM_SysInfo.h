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

struct TText;
struct ExtError;
struct OracleHomeInfo;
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
