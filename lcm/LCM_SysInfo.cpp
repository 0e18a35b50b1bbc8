// Installation properties: property entries and the property collectors.
//
// Every collector has the same two halves:
//   Get<Product>HomeInfo   (discovery module) reads the product's files and
//                          runs its tools once, and fills a plain record with
//                          everything the report shows;
//   Add<Product>Properties (here) is a pure function: record in, property
//                          entries out, in the documented order and levels,
//                          with no file access and no tool.
// Get<Product>Properties is discovery followed by Add<Product>Properties, so
// the presentation is tested with record literals and the discovery on a
// fake machine.
#include "lcm/LCM_SysInfo.h"

#include <strings.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "containers/TText.h"
#include "ext/ExtErrors.h"
#include "ext/ExtFiles.h"
#include "ext/ExtSupportMYSQL.h"
#include "ext/ExtSupportMSSQL.h"
#include "ext/ExtSupportINGRES.h"
#include "ext/ExtSupportDB2.h"
#include "ext/ExtSupportINFORMIX.h"
#include "ext/ExtSupportORACLE.h"
#include "lcm/LCM_QuestionTypes.h"
#include "ext/ExtSupportORBS.h"
#include "ext/ExtSupportPLANNER.h"
#include "ext/ExtSupportVORN.h"
#include "ext/ExtUtils.h"
#include "ext/ExtLibXml.h"
#include "lcm/LCM_Errors.h"
#include "lcm/LCM_FileFunc.h"
#include "lcm/LCM_ProfileFunc.h"

namespace {

/// Type names of the templates that use a 64-bit client layout, in the
/// order they are compared.
constexpr std::array<std::string_view, 10> k64BitTypes{
    "oracle-64", "odbc_oracle-64", "informix-64", "odbc_informix-64", "db2-64",
    "odbc_db2-64", "mysql-64", "odbc_mysql-64", "sqlserver-64", "odbc_sqlserver-64",
};

/// A line of a discovery list, or nullptr past its end, so that parallel
/// lists of different lengths never read outside a list.
const char* LineAt(const TText* text, int64_t i) {
  // Parallel lists such as DSNs and their descriptions can differ in length: with three DSNs and
  // two descriptions, LineAt(descriptions, 2) gives nullptr, and AddProperty then drops the
  // comment instead of reading past the list's end.
  return text != nullptr && i < text->count ? text->line(i) : nullptr;
}

/// The value of an optional string, or nullptr (AddProperty then adds nothing).
const char* ValueOf(const std::optional<std::string>& value) { return value ? value->c_str() : nullptr; }

/// Owns a product's discovery record for the length of one collection:
/// made by the product's Init operation, released by its Free operation.
template <class Info, int (*Init)(Info*), void (*Free)(Info*)>
class Record {
 public:
  // Only a result of exactly 1 from Init counts as success. Any other result leaves ok_ false, and
  // every user checks ok() before it touches the record.
  Record() { ok_ = Init(&info_) == 1; }
  // Free runs on every destruction, even when Init did not return 1, so Free receives the record
  // in whatever state Init left it.
  ~Record() { Free(&info_); }
  // Copying is refused because each copy would call Free on the same contents when destroyed.
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  bool ok() const { return ok_; }
  // The pointer points into this Record, so it is valid only while the Record lives. This is why
  // GetORBSProperties keeps its Records behind unique_ptr inside a map.
  Info* get() { return &info_; }

 private:
  Info info_;
  bool ok_ = false;
};

using OracleRecord = Record<OracleHomeInfo, InitOracleHomeInfo, FreeOracleHomeInfo>;

/// Steps 3 and 4 of every collector's frame: the product's entries as its
/// pure printer gives them (VERSION first), and with typesFlag 1 the question
/// types of that version right after VERSION (ConvertVersionToType).  A
/// version that maps to no type ends the collection there: 0, with the
/// entries added so far kept.
template <class Print>
int AddEntries(int typesFlag, const char* typeName, TText* list, ExtError* error, Print print) {
  // Without types the printer writes straight into the caller's list, and nothing is inserted
  // after VERSION.
  if (typesFlag == 0) {
    print(list);
    return 1;
  }
  // With types the entries first go to a scratch list, so the type lines can be spliced in between
  // VERSION and the rest.
  TTextPtr entries;
  if (!TText__Create(&entries)) {
    SetExtError(ENOMEM, "TText__Create", error);
    return 0;
  }
  print(entries.get());
  constexpr std::string_view kVersionKey = "VERSION=";
  int64_t next = 0;
  const char* version = nullptr;
  // A VERSION entry is recognised only in first place. If the printer puts anything else first,
  // version stays nullptr and ConvertVersionToType is asked with no version at all.
  if (entries->count > 0 && std::string_view(entries->line(0)).starts_with(kVersionKey)) {
    TText__Add(list, entries->line(0));
    // version points into the scratch list's first line, which lives until this function returns,
    // so it is still valid when ConvertVersionToType reads it.
    version = entries->line(0) + kVersionKey.size();
    next = 1;
  }
  // On failure the VERSION line already copied into list stays there, and none of the remaining
  // entries are added.
  if (!ConvertVersionToType(0, typeName, version, list, error)) return 0;
  // Copying starts at next, so VERSION is not added twice. Example: scratch entries VERSION=9 and
  // LIBRARY_PATH=/x give list VERSION=9, then the type lines, then LIBRARY_PATH=/x.
  for (; next < entries->count; ++next) TText__Add(list, entries->line(next));
  return 1;
}

/// After a collection: nothing more to hand back.
struct NothingToKeep {
  // The default keep step leaves the caller's error exactly as the successful collection left it.
  template <class Info>
  void operator()(const Info&, ExtError*) const {}
};

/// The common frame of the database and planner collectors: the error
/// cleared, the product's record made (ENOMEM naming initName when it cannot
/// be), filled by discover(info, error) (its failure is the collection's),
/// printed by print(info, list) with the question types (AddEntries), and
/// keep(info, error) given the chance to leave a sub-query's failure in the
/// caller's record once the collection stands.
template <class RecordType, class Discover, class Print, class Keep = NothingToKeep>
int CollectRecord(const char* initName, int typesFlag, const char* typeName, TText* list, ExtError* error,
                  Discover discover, Print print, Keep keep = {}) {
  // Clearing first means a successful return carries no stale error, and keep is the only way an
  // error can survive a success.
  ClearExtError(error);
  RecordType record;
  // The record could not be initialised, so the failure is reported as ENOMEM with the Init
  // operation's name as context.
  if (!record.ok()) {
    SetExtError(ENOMEM, initName, error);
    return 0;
  }
  auto& info = *record.get();
  // A discovery failure returns 0 with the error as discover set it, and nothing has been printed
  // into list yet.
  if (!discover(&info, error)) return 0;
  // The two-argument printer is wrapped into the one-argument form AddEntries calls, with either
  // its scratch list or the caller's list.
  if (!AddEntries(typesFlag, typeName, list, error, [&info, &print](TText* entries) { print(info, entries); })) {
    return 0;
  }
  // keep runs only once printing has succeeded. The result stays 1 even when keep writes a failure
  // into error.
  keep(info, error);
  return 1;
}

/// The data sources of one kind: "DSN=" with the description at level 0,
/// then at level 1 "ALIAS=" and "ORACLE_SID=" where the record holds them
/// (empty means none; serviceIds may be NULL).
void AddOracleDSNs(const TText* dsns, const TText* descriptions, const TText* aliases, const TText* serviceIds,
                   TText* list) {
  // A null DSN list adds nothing. Descriptions, aliases and service ids are looked up by the same
  // index and may be shorter than the DSN list.
  for (int64_t i = 0; dsns != nullptr && i < dsns->count; ++i) {
    AddProperty(0, "DSN=", dsns->line(i), LineAt(descriptions, i), list);
    const char* alias = LineAt(aliases, i);
    // Without an alias the ORACLE_SID entry is skipped as well, even when serviceIds holds a value
    // at this index.
    if (alias == nullptr || *alias == '\0') continue;
    AddProperty(1, "ALIAS=", alias, nullptr, list);
    const char* serviceId = LineAt(serviceIds, i);
    // The SID comes only from the list passed in. The remote call passes nullptr, so remote DSNs
    // never get ORACLE_SID.
    if (serviceId != nullptr && *serviceId != '\0') AddProperty(1, "ORACLE_SID=", serviceId, nullptr, list);
  }
}

/// One entry per line of a list, at level 0.
void AddEach(const char* keyText, const TText* values, TText* list) {
  // Each line of values becomes its own level-0 entry under the same key, in list order. A null
  // list adds nothing.
  for (int64_t i = 0; values != nullptr && i < values->count; ++i) {
    AddProperty(0, keyText, values->line(i), nullptr, list);
  }
}

}  // namespace

// Builds one entry as optional level prefix, key, "=", value, then the comment separator and
// comment when a comment is given, and appends it to list.
void AddProperty(int level, const char* keyText, const char* value, const char* comment, TText* list) {
  // A null list or a level outside 0..kPropertyMaxLevel drops the entry silently, so callers can
  // pass deeper levels without checking them.
  if (list == nullptr || level < 0 || level > kPropertyMaxLevel) return;
  // A null value drops the entry. This is how ValueOf's nullptr and LineAt past a list's end leave
  // out items that are absent.
  if (keyText == nullptr || value == nullptr) return;
  std::string_view key(keyText);
  // The key is cut at its first '='. "VERSION=" becomes "VERSION", and a key with no '=' is kept
  // whole because find gives npos. "=x" leaves an empty key, and that entry is dropped.
  key = key.substr(0, key.find('='));
  if (key.empty()) return;

  std::string entry;
  // The level indexes the prefix table. A '\0' in the table means the entry starts directly with
  // the key.
  const char prefix = kPropertyLevelPrefixes[static_cast<std::size_t>(level)];
  if (prefix != '\0') entry.push_back(prefix);
  entry.append(key).append("=").append(value);
  // An empty comment is treated like a null one, so no separator is written.
  if (comment != nullptr && comment[0] != '\0') {
    entry.push_back(kPropertyCommentSeparator);
    entry.append(comment);
  }
  // Entries longer than kPropertyEntrySize - 1 characters are cut at that length, so a long value
  // can lose its comment, or a long comment its end.
  if (entry.size() > kPropertyEntrySize - 1) entry.resize(kPropertyEntrySize - 1);
  TText__Append(list, entry.c_str());
}

// The error's message becomes the ERROR value and its context the comment. A null message drops
// the entry through AddProperty's null-value rule.
void AddErrorProperty(int level, const ExtError* error, TText* list) {
  if (error == nullptr) return;
  AddProperty(level, "ERROR=", error->message, error->context, list);
}

// The match is exact and case-sensitive against the ten names: "oracle-64" is 64-bit, while
// "oracle" or "ORACLE-64" is not.
bool IsType64Bit(const char* typeName) {
  if (typeName == nullptr) return false;
  for (std::string_view name : k64BitTypes) {
    if (name == typeName) return true;
  }
  return false;
}

// Both modes start with VERSION and LIBRARY_PATH. ODBC mode puts ODBCINI and the data sources
// before TNS_ADMIN, and native mode lists SIDs and TWO_TASK aliases after it.
void AddOracleProperties(const OracleHomeInfo& info, int nativeFlag, TText* list) {
  AddProperty(0, "VERSION=", ValueOf(info.version), nullptr, list);
  AddProperty(0, "LIBRARY_PATH=", ValueOf(info.libraryPath), nullptr, list);
  if (nativeFlag == 0) {
    AddProperty(0, "ODBCINI=", ValueOf(info.odbcIniPath), nullptr, list);
    // Local data sources pass their SID list. The remote call below passes nullptr, so remote ones
    // show at most an alias.
    AddOracleDSNs(info.localDSNs.get(), info.localDSNDescriptions.get(), info.localDSNAliases.get(),
                  info.localDSNSids.get(), list);
    AddOracleDSNs(info.remoteDSNs.get(), info.remoteDSNDescriptions.get(), info.remoteDSNAliases.get(), nullptr,
                  list);
  }
  AddProperty(0, "TNS_ADMIN=", ValueOf(info.netAdminDirectory), nullptr, list);
  if (nativeFlag != 0) {
    // One ORACLE_SID entry per SID is written, followed by the local and then the remote aliases,
    // all under the same TWO_TASK key.
    AddEach("ORACLE_SID=", info.sids.get(), list);
    AddEach("TWO_TASK=", info.localAliases.get(), list);
    AddEach("TWO_TASK=", info.remoteAliases.get(), list);
  }
}

// The collector narrows discovery to the parts its report shows, then runs the shared frame with
// the Oracle printer.
int GetOracleProperties(const char* oracleHome, int scope, int typesFlag, int nativeFlag, const char* typeName,
                        TText* list, ExtError* error) {
  // The native report shows no data sources: they are not looked for.
  const int parts = nativeFlag == 0 ? kOracleInfoDataSources : kOracleInfoHome;
  return CollectRecord<OracleRecord>(
      "InitOracleHomeInfo", typesFlag, typeName, list, error,
      [&](OracleHomeInfo* info, ExtError* e) {
        // The type name decides the client layout discovery inspects: "odbc_oracle-64" passes 1,
        // and "oracle" passes 0.
        return GetOracleHomeInfoParts(IsType64Bit(typeName) ? 1 : 0, oracleHome, scope, parts, info, e);
      },
      [nativeFlag](const OracleHomeInfo& info, TText* entries) { AddOracleProperties(info, nativeFlag, entries); });
}

// ---------------------------------------------------------------- MySQL

using MySQLRecord = Record<MySQLHomeInfo, InitMySQLHomeInfo, FreeMySQLHomeInfo>;

// Native mode shows the host, ODBC mode the ini file and each DSN with its description. Both modes
// end with the databases.
void AddMySQLProperties(const MySQLHomeInfo& info, int nativeFlag, TText* list) {
  AddProperty(0, "VERSION=", ValueOf(info.version), nullptr, list);
  AddProperty(0, "LIBRARY_PATH=", ValueOf(info.libraryPath), nullptr, list);
  if (nativeFlag != 0) {
    AddProperty(0, "MYSQL_HOST=", ValueOf(info.host), nullptr, list);
  } else {
    AddProperty(0, "ODBCINI=", ValueOf(info.odbcIniPath), nullptr, list);
    const TText* dsns = info.dsns.get();
    for (int64_t i = 0; dsns != nullptr && i < dsns->count; ++i) {
      AddProperty(0, "DSN=", dsns->line(i), LineAt(info.dsnDescriptions.get(), i), list);
    }
  }
  // DATABASE entries follow in both modes, after the host or after the data sources.
  AddEach("DATABASE=", info.databases.get(), list);
}

// The MySQL home is passed unchanged to discovery, and the printer gets the native flag the caller
// chose.
int GetMySQLProperties(const char* mysqlHome, int scope, int typesFlag, int nativeFlag, const char* typeName,
                       TText* list, ExtError* error) {
  // The native report shows no data sources: they are not looked for.
  const int parts = nativeFlag == 0 ? kMySQLInfoDataSources : kMySQLInfoHome;
  return CollectRecord<MySQLRecord>(
      "InitMySQLHomeInfo", typesFlag, typeName, list, error,
      [&](MySQLHomeInfo* info, ExtError* e) { return GetMySQLHomeInfoParts(mysqlHome, scope, parts, info, e); },
      [nativeFlag](const MySQLHomeInfo& info, TText* entries) { AddMySQLProperties(info, nativeFlag, entries); });
}

// ---------------------------------------------------------------- SQL Server

namespace {

using SqlServerRecord = Record<SqlServerHomeInfo, InitSqlServerHomeInfo, FreeSqlServerHomeInfo>;

/// "DATABASE=" for each database of a listed list, at the level.
void AddSqlServerDatabases(int level, const SqlServerDatabaseList& databases, TText* list) {
  // An unlisted database list adds nothing, not even an ERROR entry.
  if (databases.listed == 0) return;
  for (const std::string& name : databases.names) AddProperty(level, "DATABASE=", name.c_str(), nullptr, list);
}

}  // namespace

// Native mode shows the local server and then each remote server, each with its databases. ODBC
// mode shows local DSNs, then the DSNs of each remote server.
void AddSQLServerProperties(const SqlServerHomeInfo& info, int nativeFlag, TText* list) {
  AddProperty(0, "VERSION=", ValueOf(info.version), nullptr, list);
  AddProperty(0, "LIBRARY_PATH=", ValueOf(info.toolDirectory), nullptr, list);
  const TText* servers = info.remoteServers.get();
  // The remote server count drives both modes' remote loops. Database and DSN vectors shorter than
  // it are handled by the index checks below.
  const int64_t remoteCount = servers != nullptr ? servers->count : 0;
  // The lambda returns a copy, and a default-constructed list when the index is past the end.
  // AddSqlServerDatabases then decides from that list's listed flag.
  const auto remoteDatabases = [&info](int64_t i) {
    const auto index = static_cast<std::size_t>(i);
    return index < info.remoteDatabases.size() ? info.remoteDatabases[index] : SqlServerDatabaseList{};
  };
  if (nativeFlag != 0) {
    // Without a server name the whole local block is skipped: no SERVER, INSTANCE or local
    // databases.
    if (info.serverName) {
      AddProperty(0, "SERVER=", info.serverName->c_str(), nullptr, list);
      AddProperty(1, "INSTANCE=", ValueOf(info.instanceName), nullptr, list);
      AddSqlServerDatabases(1, info.localDatabases, list);
    }
    for (int64_t i = 0; i < remoteCount; ++i) {
      AddProperty(0, "SERVER=", servers->line(i), nullptr, list);
      AddSqlServerDatabases(1, remoteDatabases(i), list);
    }
    return;
  }
  AddProperty(0, "ODBCINI=", ValueOf(info.odbcIniPath), nullptr, list);
  const TText* dsns = info.localDSNs.get();
  for (int64_t i = 0; dsns != nullptr && i < dsns->count; ++i) {
    AddProperty(0, "DSN=", dsns->line(i), LineAt(info.localDSNDescriptions.get(), i), list);
    // The same local database list is repeated under every local DSN, because the record keeps one
    // list for the local server.
    AddSqlServerDatabases(1, info.localDatabases, list);
  }
  for (int64_t i = 0; i < remoteCount; ++i) {
    const auto index = static_cast<std::size_t>(i);
    // Remote servers beyond the DSN vector's length are not reported in ODBC mode.
    if (index >= info.remoteDSNs.size()) break;
    const SqlServerDataSources& sources = info.remoteDSNs[index];
    // The server's database list is fetched once and shown under each of its DSNs.
    const SqlServerDatabaseList databases = remoteDatabases(i);
    for (std::size_t j = 0; j < sources.names.size(); ++j) {
      // A DSN with no description at its index gets nullptr, so its entry has no comment.
      const char* description = j < sources.descriptions.size() ? sources.descriptions[j].c_str() : nullptr;
      AddProperty(0, "DSN=", sources.names[j].c_str(), description, list);
      AddSqlServerDatabases(1, databases, list);
    }
  }
}

// The SQL Server path is passed to discovery, which fills only the chosen parts.
int GetSQLServerProperties(const char* sqlPath, int scope, int typesFlag, int nativeFlag, const char* typeName,
                           TText* list, ExtError* error) {
  // The native report shows no data sources: they are not looked for.
  const int parts = nativeFlag == 0 ? kSqlServerInfoDataSources : kSqlServerInfoHome;
  return CollectRecord<SqlServerRecord>(
      "InitSqlServerHomeInfo", typesFlag, typeName, list, error,
      [&](SqlServerHomeInfo* info, ExtError* e) { return GetSqlServerHomeInfoParts(sqlPath, scope, parts, info, e); },
      [nativeFlag](const SqlServerHomeInfo& info, TText* entries) {
        AddSQLServerProperties(info, nativeFlag, entries);
      });
}

// ---------------------------------------------------------------- Ingres

namespace {

using IngresRecord = Record<IngresHomeInfo, InitIngresHomeInfo, FreeIngresHomeInfo>;

/// Each name of a list at level 0 (key, comment from comments when given),
/// followed at level 1 by the databases in step with it when they were
/// listed.
void AddIngresNodes(const char* keyText, const TText* names, const TText* comments,
                    const std::vector<IngresDatabases>& databases, TText* list) {
  // Each name gets one level-0 entry, with the comment at the same index when there is one,
  // followed by its databases at level 1.
  for (int64_t i = 0; names != nullptr && i < names->count; ++i) {
    AddProperty(0, keyText, names->line(i), LineAt(comments, i), list);
    const std::size_t at = static_cast<std::size_t>(i);
    // A name past the end of databases, or whose slot tests false, gets no DATABASE entries.
    if (at >= databases.size() || !databases[at]) continue;
    for (const std::string& database : *databases[at]) AddProperty(1, "DATABASE=", database.c_str(), nullptr, list);
  }
}

}  // namespace

// Native mode shows local then remote vnodes without comments. ODBC mode shows ODBCINI and then
// local and remote DSNs with their descriptions.
void AddIngresProperties(const IngresHomeInfo& info, int nativeFlag, TText* list) {
  AddProperty(0, "VERSION=", ValueOf(info.version), nullptr, list);
  AddProperty(0, "LIBRARY_PATH=", ValueOf(info.libraryDirectory), nullptr, list);
  if (nativeFlag != 0) {
    AddIngresNodes("VNODE=", info.localVNodes.get(), nullptr, info.localVNodeDatabases, list);
    AddIngresNodes("VNODE=", info.remoteVNodes.get(), nullptr, info.remoteVNodeDatabases, list);
    return;
  }
  AddProperty(0, "ODBCINI=", ValueOf(info.odbcIniPath), nullptr, list);
  AddIngresNodes("DSN=", info.localDSNs.get(), info.localDSNDescriptions.get(), info.localDSNDatabases, list);
  AddIngresNodes("DSN=", info.remoteDSNs.get(), info.remoteDSNDescriptions.get(), info.remoteDSNDatabases, list);
}

// The native report asks only for vnodes and the ODBC report only for data sources, each with
// their databases where discovery lists them.
int GetIngresProperties(const char* installation, int scope, int typesFlag, int nativeFlag, const char* typeName,
                        TText* list, ExtError* error) {
  // Each report asks the tools only what it shows.
  const int parts = nativeFlag != 0 ? kIngresInfoVNodes : kIngresInfoDataSources;
  return CollectRecord<IngresRecord>(
      "InitIngresHomeInfo", typesFlag, typeName, list, error,
      [&](IngresHomeInfo* info, ExtError* e) { return GetIngresHomeInfoParts(installation, scope, parts, info, e); },
      [nativeFlag](const IngresHomeInfo& info, TText* entries) { AddIngresProperties(info, nativeFlag, entries); });
}

// ---------------------------------------------------------------- DB2

namespace {

using DB2Record = Record<DB2HomeInfo, InitDB2HomeInfo, FreeDB2HomeInfo>;

/// The database list of instance i, or nullptr when the record has none.
const DB2DatabaseList* DatabasesAt(const std::vector<DB2DatabaseList>& lists, int64_t i) {
  // An instance index past the list's end gives nullptr, and the callers then add no database
  // entries for that instance.
  return i < static_cast<int64_t>(lists.size()) ? &lists[static_cast<std::size_t>(i)] : nullptr;
}

/// The listing's failure as an ERROR entry; 1 when there was one.
bool AddListingError(const DB2DatabaseList* databases, int level, TText* list) {
  // False for a missing list or a listed one, so the caller goes on. True once the ERROR entry is
  // added, so the caller adds nothing else for that instance.
  if (databases == nullptr || databases->listed) return false;
  AddErrorProperty(level, &databases->error, list);
  return true;
}

/// Native mode: the databases of one instance at level 1.
void AddDB2Databases(const DB2DatabaseList* databases, TText* list) {
  // Each alias becomes a DATABASE entry, with the database name at the same index as comment when
  // there is one.
  if (databases == nullptr || AddListingError(databases, 1, list)) return;
  for (std::size_t i = 0; i < databases->aliases.size(); ++i) {
    const char* name = i < databases->names.size() ? databases->names[i].c_str() : nullptr;
    AddProperty(1, "DATABASE=", databases->aliases[i].c_str(), name, list);
  }
}

/// ODBC mode: the data sources whose database alias (the DSN itself) is
/// catalogued in the instance, DSN at level 1 and the database at level 2.
/// Aliases are compared without regard to case, as the database manager
/// does.
void AddDB2DSNs(const DB2HomeInfo& info, const char* instance, const DB2DatabaseList* databases, const TText* dsns,
                const TText* descriptions, TText* list) {
  if (databases == nullptr || AddListingError(databases, 1, list)) return;
  const char* installation = ValueOf(info.installation);
  for (int64_t i = 0; dsns != nullptr && i < dsns->count; ++i) {
    std::string alias;
    ExtError ignored;
    // A DSN whose database alias cannot be resolved for this instance is skipped, and the lookup's
    // error is discarded.
    if (!GetDB2DatabaseForDSN(installation, instance, dsns->line(i), &alias, &ignored)) continue;
    for (std::size_t d = 0; d < databases->aliases.size(); ++d) {
      // Only the first catalogued alias that matches is reported, because of the break below. A
      // DSN whose alias is not catalogued in this instance adds nothing.
      if (strcasecmp(databases->aliases[d].c_str(), alias.c_str()) != 0) continue;
      AddProperty(1, "DSN=", dsns->line(i), LineAt(descriptions, i), list);
      const char* name = d < databases->names.size() ? databases->names[d].c_str() : nullptr;
      AddProperty(2, "DATABASE=", databases->aliases[d].c_str(), name, list);
      break;
    }
  }
}

}  // namespace

// Each local instance gets DB2INSTANCE and DB2CLIINIPATH, and each remote instance gets
// DB2INSTANCE only. Both are followed by databases in native mode or by matching DSNs in ODBC
// mode.
void AddDB2Properties(const DB2HomeInfo& info, int nativeFlag, TText* list) {
  AddProperty(0, "VERSION=", ValueOf(info.version), nullptr, list);
  AddProperty(0, "LIBRARY_PATH=", ValueOf(info.libraryDirectory), nullptr, list);
  if (nativeFlag == 0) AddProperty(0, "ODBCINI=", ValueOf(info.odbcIniPath), nullptr, list);
  const TText* local = info.localInstances.get();
  for (int64_t i = 0; local != nullptr && i < local->count; ++i) {
    AddProperty(0, "DB2INSTANCE=", local->line(i), nullptr, list);
    // The ini path is paired with the instance by index. An instance past the path list's end gets
    // no DB2CLIINIPATH entry.
    AddProperty(0, "DB2CLIINIPATH=", LineAt(info.cliIniPaths.get(), i), nullptr, list);
    const DB2DatabaseList* databases = DatabasesAt(info.localDatabases, i);
    if (nativeFlag != 0) {
      AddDB2Databases(databases, list);
    } else {
      AddDB2DSNs(info, local->line(i), databases, info.localDSNs.get(), info.localDSNDescriptions.get(), list);
    }
  }
  const TText* remote = info.remoteInstances.get();
  for (int64_t i = 0; remote != nullptr && i < remote->count; ++i) {
    AddProperty(0, "DB2INSTANCE=", remote->line(i), nullptr, list);
    const DB2DatabaseList* databases = DatabasesAt(info.remoteDatabases, i);
    if (nativeFlag != 0) {
      AddDB2Databases(databases, list);
    } else {
      AddDB2DSNs(info, remote->line(i), databases, info.remoteDSNs.get(), info.remoteDSNDescriptions.get(), list);
    }
  }
}

// Native reports skip data sources. The extra step copies a failed database listing into the
// caller's error after a collection that still returns 1.
int GetDB2Properties(const char* db2Directory, int scope, int typesFlag, int nativeFlag, const char* typeName,
                     TText* list, ExtError* error) {
  // The native report shows no data sources: they are not looked for.
  const int parts = nativeFlag == 0 ? kDB2InfoDataSources : kDB2InfoHome;
  return CollectRecord<DB2Record>(
      "InitDB2HomeInfo", typesFlag, typeName, list, error,
      [&](DB2HomeInfo* info, ExtError* e) { return GetDB2HomeInfoParts(db2Directory, scope, parts, info, e); },
      [nativeFlag](const DB2HomeInfo& info, TText* entries) { AddDB2Properties(info, nativeFlag, entries); },
      // A failed listing is an entry of the tree and stays in the error record.
      [](const DB2HomeInfo& info, ExtError* e) {
        // Local lists are searched before remote ones, and the first unlisted one wins because of
        // the return below.
        for (const auto* lists : {&info.localDatabases, &info.remoteDatabases}) {
          for (const DB2DatabaseList& databases : *lists) {
            if (!databases.listed) {
              *e = databases.error;
              return;
            }
          }
        }
      });
}

// ---------------------------------------------------------------- planner

using PlannerRecord = Record<PlannerHomeInfo, InitPlannerHomeInfo, FreePlannerHomeInfo>;

// Each server name is followed at level 1 by its databases, taken by the same index, when that
// entry exists and was listed.
void AddPlannerProperties(const PlannerHomeInfo& info, TText* list) {
  AddProperty(0, "VERSION=", ValueOf(info.version), nullptr, list);
  AddProperty(0, "LIBRARY_PATH=", ValueOf(info.clientDirectory), nullptr, list);
  const TText* servers = info.applicationNames.get();
  for (int64_t i = 0; servers != nullptr && i < servers->count; ++i) {
    AddProperty(0, "SERVERNAME=", servers->line(i), nullptr, list);
    // Servers past the end of serverDatabases are shown without databases.
    if (static_cast<std::size_t>(i) >= info.serverDatabases.size()) continue;
    const PlannerServerDatabases& server = info.serverDatabases[static_cast<std::size_t>(i)];
    if (!server.listed) continue;
    for (const std::string& database : server.databases) AddProperty(1, "DATABASE=", database.c_str(), nullptr, list);
  }
}

// The planner has no native or ODBC split, so its collector takes no native flag.
int GetPlannerProperties(const char* plannerHome, int scope, int typesFlag, const char* typeName, TText* list,
                         ExtError* error) {
  return CollectRecord<PlannerRecord>(
      "InitPlannerHomeInfo", typesFlag, typeName, list, error,
      [&](PlannerHomeInfo* info, ExtError* e) { return GetPlannerHomeInfo(plannerHome, scope, info, e); },
      [](const PlannerHomeInfo& info, TText* entries) { AddPlannerProperties(info, entries); },
      // The collection stands; a server that could not list its databases
      // is still reported to the caller.
      [](const PlannerHomeInfo& info, ExtError* e) {
        // Only an unlisted server whose failure code is non-zero counts. The first such server's
        // failure is copied, and the result stays 1.
        for (const PlannerServerDatabases& server : info.serverDatabases) {
          if (!server.listed && server.failure.code != 0) {
            *e = server.failure;
            return;
          }
        }
      });
}

// ---------------------------------------------------------------- ORBS

std::vector<std::string> SplitORBSRecord(const std::string& record) {
  // Returns one more field than there are separators. An empty record gives one empty field, and a
  // trailing separator gives a trailing empty field.
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = record.find(kORBSFieldSeparator, start);
    fields.push_back(record.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return fields;
    start = end + 1;
  }
}

// Uses field 0 as the user name, 2 as the home, 3 as the alias and 4 as the comment. Records with
// fewer than six fields add nothing.
void AddORBSOracleProperties(const std::vector<std::string>& fields, const OracleHomeInfo& info, TText* list) {
  if (fields.size() < 6) return;
  const std::string& alias = fields[3];
  AddProperty(0, "USERNAME=", fields[0].c_str(), fields[4].c_str(), list);
  AddProperty(1, "ORACLE_HOME=", fields[2].c_str(), nullptr, list);
  AddProperty(1, "LIBRARY_PATH=", ValueOf(info.libraryPath), nullptr, list);
  AddProperty(1, "TNS_ADMIN=", ValueOf(info.netAdminDirectory), nullptr, list);
  // The alias is looked for in the local and then the remote alias list. Each list that holds it
  // adds one TWO_TASK entry, so a match in both gives two entries.
  for (const TText* aliases : {info.localAliases.get(), info.remoteAliases.get()}) {
    for (int64_t i = 0; aliases != nullptr && i < aliases->count; ++i) {
      if (SameOracleAlias(alias.c_str(), aliases->line(i))) {
        AddProperty(1, "TWO_TASK=", alias.c_str(), nullptr, list);
        break;
      }
    }
  }
}

// Reads the ORBS admin database, keeps the records of the requested kind, and for Oracle describes
// each record's home. The home is examined once, however many records name it.
int GetORBSProperties(const char* adminDirectory, int scope, int typesFlag, const char* typeName, int kind,
                      TText* list, ExtError* error) {
  ClearExtError(error);
  TTextPtr section1, section2, section3, section4;
  if (!TText__Create(&section1) || !TText__Create(&section2) || !TText__Create(&section3) ||
      !TText__Create(&section4)) {
    SetExtError(ENOMEM, "GetORBSProperties", error);
    return 0;
  }
  // Only section1's records are examined below; the other sections are read and released.
  if (!ReadORBSDatabase(adminDirectory, kORBSFieldSeparator, section3.get(), section1.get(), section2.get(),
                        section4.get(), error)) {
    return 0;
  }
  // The 64-bit flag is worked out once from the type name and used for every Oracle home examined.
  const int is64Bit = IsType64Bit(typeName) ? 1 : 0;
  // Several records may name one home: each home is examined once.
  std::map<std::string, std::unique_ptr<OracleRecord>> oracleHomes;
  for (int64_t i = 0; i < section1->count; ++i) {
    const std::vector<std::string> fields = SplitORBSRecord(section1->str(i));
    // A record with fewer than six fields, or whose field 5 does not parse to the requested kind,
    // is skipped.
    if (fields.size() <= 5 || std::strtol(fields[5].c_str(), nullptr, 10) != kind) continue;
    const std::string& home = fields[2];
    if (kind == kORBSKindOracle) {
      // operator[] makes an empty slot for a new home. The first record naming the home fills it,
      // and later records reuse the stored record.
      auto& slot = oracleHomes[home];
      if (!slot) {
        auto record = std::make_unique<OracleRecord>();
        if (!record->ok()) {
          SetExtError(ENOMEM, "InitOracleHomeInfo", error);
          return 0;
        }
        // A discovery failure returns 0 with discovery's error. The map then frees every record
        // made so far.
        if (!GetOracleHomeInfoParts(is64Bit, home.c_str(), scope, kOracleInfoHome, record->get(), error)) return 0;
        slot = std::move(record);
      }
      const OracleHomeInfo& info = *slot->get();
      // VERSION and the types are written only when the record at index 0 matched. Matching
      // records further down add only their user entries.
      if (i == 0) {
        AddProperty(0, "VERSION=", ValueOf(info.version), nullptr, list);
        if (typesFlag != 0 && !ConvertVersionToType(0, typeName, ValueOf(info.version), list, error)) return 0;
      }
      AddORBSOracleProperties(fields, info, list);
    } else if (kind == kORBSKindInformix) {
      // The Informix version is read for every matching record but shown only for the record at
      // index 0. No other entry is written per record.
      std::optional<std::string> version;
      if (!GetORBSInformixVersion(home.c_str(), scope, &version, error)) return 0;
      if (i == 0) {
        AddProperty(0, "VERSION=", ValueOf(version), nullptr, list);
        if (typesFlag != 0 && !ConvertVersionToType(0, typeName, ValueOf(version), list, error)) return 0;
      }
    }
  }
  // The result is 1 even when no record matched and list got nothing.
  return 1;
}

// ---------------------------------------------------------------- Informix

namespace {

using InformixRecord = Record<InformixHomeInfo, InitInformixHomeInfo, FreeInformixHomeInfo>;

template <class T>
const T* ItemAt(const std::vector<T>& items, int64_t i) {
  // Negative or past-the-end indexes give nullptr, so callers can pair parallel vectors of
  // different lengths.
  return i >= 0 && static_cast<std::size_t>(i) < items.size() ? &items[static_cast<std::size_t>(i)] : nullptr;
}

/// The level-1 entries of local server i: its sqlhosts file, onconfig,
/// host, protocol and service, then its databases with their roles, or the
/// failure of their listing.
void AddInformixLocalServer(const InformixHomeInfo& info, int64_t i, TText* list) {
  // Each server property is taken from its own list by the same index i. A list shorter than the
  // server list leaves that entry out.
  const InformixServerInfo& server = info.server;
  AddProperty(1, "INFORMIXSQLHOSTS=", LineAt(server.localSqlhosts.get(), i), nullptr, list);
  AddProperty(1, "ONCONFIG=", LineAt(server.localOnconfigs.get(), i), nullptr, list);
  AddProperty(1, "HOST=", LineAt(server.localHosts.get(), i), nullptr, list);
  AddProperty(1, "PROTOCOL=", LineAt(server.localProtocols.get(), i), nullptr, list);
  AddProperty(1, "SERVICE=", LineAt(server.localServices.get(), i), nullptr, list);
  // Without a listing for this server the output stops after SERVICE.
  const InformixDatabaseListing* listing = ItemAt(info.localDatabases, i);
  if (listing == nullptr) return;
  if (!listing->listed) {
    // An unlisted server whose failure code is 0 adds no ERROR entry.
    if (listing->failure.code != 0) AddErrorProperty(1, &listing->failure, list);
    return;
  }
  for (const InformixDatabase& database : listing->databases) {
    AddProperty(1, "DATABASE=", database.name.c_str(), nullptr, list);
    // Each role is shown at level 2 under the database it belongs to.
    for (const std::string& role : database.roles) AddProperty(2, "ROLE=", role.c_str(), nullptr, list);
  }
}

/// The level-1 entries of remote server i: the sqlhosts file read, host,
/// protocol and service.
void AddInformixRemoteServer(const InformixServerInfo& server, int64_t i, TText* list) {
  // Remote servers all show the one sqlhosts path the record read. Host, protocol and service come
  // from the remote lists by index.
  AddProperty(1, "INFORMIXSQLHOSTS=", ValueOf(server.sqlhostsPath), nullptr, list);
  AddProperty(1, "HOST=", LineAt(server.remoteHosts.get(), i), nullptr, list);
  AddProperty(1, "PROTOCOL=", LineAt(server.remoteProtocols.get(), i), nullptr, list);
  AddProperty(1, "SERVICE=", LineAt(server.remoteServices.get(), i), nullptr, list);
}

}  // namespace

// Output starts with VERSION and the client homes. Native mode then lists local and remote
// servers. ODBC mode lists each DSN with its server's block nested one level down.
void AddInformixProperties(const InformixHomeInfo& info, int nativeFlag, TText* list) {
  const InformixServerInfo& server = info.server;
  AddProperty(0, "VERSION=", ValueOf(server.version), nullptr, list);
  // Each client home is followed at level 1 by the library path at its index, when the vector
  // reaches that far.
  for (int64_t i = 0; server.clientHomes && i < server.clientHomes->count; ++i) {
    AddProperty(0, "INFORMIXDIR_ICONNECT=", server.clientHomes->line(i), nullptr, list);
    const std::optional<std::string>* libraries = ItemAt(info.clientLibraryPaths, i);
    if (libraries != nullptr) AddProperty(1, "LIBRARY_PATH=", ValueOf(*libraries), nullptr, list);
  }
  // A missing server list counts as zero servers, so the loops below do nothing.
  const int64_t locals = server.localServers ? server.localServers->count : 0;
  const int64_t remotes = server.remoteServers ? server.remoteServers->count : 0;
  if (nativeFlag != 0) {
    for (int64_t i = 0; i < locals; ++i) {
      AddProperty(0, "INFORMIXSERVER=", server.localServers->line(i), nullptr, list);
      AddInformixLocalServer(info, i, list);
    }
    for (int64_t i = 0; i < remotes; ++i) {
      AddProperty(0, "INFORMIXSERVER=", server.remoteServers->line(i), nullptr, list);
      AddInformixRemoteServer(server, i, list);
    }
    return;
  }
  AddProperty(0, "ODBCINI=", ValueOf(info.odbcIniPath), nullptr, list);
  for (int64_t i = 0; i < locals; ++i) {
    const auto* sources = ItemAt(info.localDSNs, i);
    // Each DSN of local server i repeats that server's whole level-1 block, databases included.
    for (std::size_t s = 0; sources != nullptr && s < sources->size(); ++s) {
      const InformixDataSource& source = (*sources)[s];
      AddProperty(0, "DSN=", source.name.c_str(), source.description.c_str(), list);
      AddProperty(1, "INFORMIXSERVER=", server.localServers->line(i), nullptr, list);
      AddInformixLocalServer(info, i, list);
    }
  }
  for (int64_t i = 0; i < remotes; ++i) {
    const auto* sources = ItemAt(info.remoteDSNs, i);
    for (std::size_t s = 0; sources != nullptr && s < sources->size(); ++s) {
      const InformixDataSource& source = (*sources)[s];
      AddProperty(0, "DSN=", source.name.c_str(), source.description.c_str(), list);
      AddProperty(1, "INFORMIXSERVER=", server.remoteServers->line(i), nullptr, list);
      AddInformixRemoteServer(server, i, list);
    }
  }
}

// The native flag picks the discovery parts and the printer mode. The extra step reports failed
// database listings.
int GetInformixProperties(const char* informixDir, int scope, int typesFlag, int nativeFlag, const char* typeName,
                          TText* list, ExtError* error) {
  // The native report lists every local server's databases; the ODBC report
  // only those of servers that a data source reaches.
  const int parts = nativeFlag == 0 ? kInformixInfoDataSources | kInformixInfoDatabases : kInformixInfoDatabases;
  return CollectRecord<InformixRecord>(
      "InitInformixHomeInfo", typesFlag, typeName, list, error,
      [&](InformixHomeInfo* info, ExtError* e) { return GetInformixHomeInfo(informixDir, scope, parts, info, e); },
      [nativeFlag](const InformixHomeInfo& info, TText* entries) {
        AddInformixProperties(info, nativeFlag, entries);
      },
      // A failed database listing stays in the caller's record as well.
      [](const InformixHomeInfo& info, ExtError* e) {
        // The loop does not stop, so when several local listings failed, the last one's failure is
        // what the caller sees.
        for (const InformixDatabaseListing& listing : info.localDatabases) {
          if (!listing.listed && listing.failure.code != 0) *e = listing.failure;
        }
      });
}

// ---------------------------------------------------------------- Vorn

namespace {

/// A driver's parameters (joined with 0x01), each "NAME=value" with exactly
/// one "=" as its own entry; others are left out.
void AddVornDriverParameters(const std::string& parameters, int level, TText* list) {
  // Example: "HOST=db", "PORT" and "OPT=a=b" joined by the separator add only HOST=db. The name is
  // passed without '=', which AddProperty keeps whole.
  if (parameters.empty()) return;
  std::size_t start = 0;
  while (start <= parameters.size()) {
    // The last piece runs to the string's end. A trailing separator gives a final empty piece,
    // which has no '=' and is skipped.
    std::size_t end = parameters.find(kFieldSeparator, start);
    if (end == std::string::npos) end = parameters.size();
    const std::string parameter = parameters.substr(start, end - start);
    const std::size_t equals = parameter.find('=');
    if (equals != std::string::npos && parameter.find('=', equals + 1) == std::string::npos) {
      AddProperty(level, parameter.substr(0, equals).c_str(), parameter.c_str() + equals + 1, nullptr, list);
    }
    // After the last piece end equals size, so start becomes size + 1 and the loop ends.
    start = end + 1;
  }
}

/// The entries of one remote system with its question types after VERSION
/// (each at level 1); a version that maps to no type is no failure here.
void AddVornRemoteEntries(const VornSystemInfo& system, const char* typeName, TText* list) {
  // If the scratch list cannot be made, this remote system's entries are left out and nothing is
  // reported.
  TTextPtr entries;
  if (!TText__Create(&entries)) return;
  AddVornSystemProperties(system, 1, entries.get());
  // The system was printed at level 1, so VERSION is looked for with the level prefix that this
  // key constant carries.
  constexpr std::string_view kVersionKey = "\x01VERSION=";
  int64_t next = 0;
  const char* version = nullptr;
  if (entries->count > 0 && std::string_view(entries->line(0)).starts_with(kVersionKey)) {
    TText__Add(list, entries->line(0));
    version = entries->line(0) + kVersionKey.size();
    next = 1;
  }
  ExtError ignored;
  // A version that maps to no type leaves only the missing type lines. The remote's other entries
  // are still added.
  ConvertVersionToType(1, typeName, version, list, &ignored);
  for (; next < entries->count; ++next) TText__Add(list, entries->line(next));
}

}  // namespace

// Companies are nested one level below their package combination, drivers two levels and driver
// parameters three. AddProperty drops whatever goes past kPropertyMaxLevel.
void AddVornSystemProperties(const VornSystemInfo& system, int level, TText* list) {
  AddProperty(level, "VERSION=", ValueOf(system.version), nullptr, list);
  AddProperty(level, "LIBRARY_PATH=", ValueOf(system.libraryPath), nullptr, list);
  for (const VornCodeInfo& user : system.users) {
    AddProperty(level, "USER=", user.code.c_str(), user.description.c_str(), list);
  }
  for (const VornPackageCombinationInfo& combination : system.packageCombinations) {
    AddProperty(level, "PACKAGE_COMB=", combination.code.c_str(), combination.description.c_str(), list);
    for (const VornCompanyInfo& company : combination.companies) {
      AddProperty(level + 1, "VSE_COMPNR=", company.number.c_str(), company.name.c_str(), list);
      for (const VSEDriver& driver : company.drivers) {
        AddProperty(level + 2, "DATABASE=", driver.driver.c_str(), nullptr, list);
        AddVornDriverParameters(driver.parameters, level + 3, list);
      }
    }
  }
  for (const VornCodeInfo& language : system.languages) {
    AddProperty(level, "VSE_LANG=", language.code.c_str(), language.description.c_str(), list);
  }
}

// The homes come first, then the local system at level 0, then each remote system under its
// VSE_REM entry at level 1.
void AddVornProperties(const VornHomeInfo& info, TText* list) {
  AddProperty(0, "VORNHOME=", ValueOf(info.vornHome), nullptr, list);
  AddProperty(0, "WAMHOME=", ValueOf(info.wamHome), nullptr, list);
  if (info.local) AddVornSystemProperties(*info.local, 0, list);
  for (const VornRemoteInfo& remote : info.remotes) {
    AddProperty(0, "VSE_REM=", remote.system.c_str(), nullptr, list);
    AddVornSystemProperties(remote.info, 1, list);
  }
}

// Discovery fills a record that owns its data. A discovery failure returns 0 before any entry is
// added.
int GetVornProperties(const char* vse, int scope, int typesFlag, const char* typeName, TText* list,
                      ExtError* error) {
  ClearExtError(error);
  VornHomeInfo info;
  if (!GetVornHomeInfo(vse, scope, &info, error)) return 0;
  // Without types the output is exactly AddVornProperties.
  if (typesFlag == 0) {
    AddVornProperties(info, list);
    return 1;
  }
  AddProperty(0, "VORNHOME=", ValueOf(info.vornHome), nullptr, list);
  AddProperty(0, "WAMHOME=", ValueOf(info.wamHome), nullptr, list);
  // Only the local system's version can fail the collection. Without a local system, no type lines
  // are added at level 0.
  if (info.local && !AddEntries(typesFlag, typeName, list, error, [&info](TText* entries) {
        AddVornSystemProperties(*info.local, 0, entries);
      })) {
    return 0;
  }
  // Remote systems follow the local one. Their version lookups never fail the collection.
  for (const VornRemoteInfo& remote : info.remotes) {
    AddProperty(0, "VSE_REM=", remote.system.c_str(), nullptr, list);
    AddVornRemoteEntries(remote.info, typeName, list);
  }
  return 1;
}

// ---------------------------------------------------------------- system-information operations

namespace {

// LCM error numbers of the system-information operations.
constexpr int kErrXmlSelect = 35;
constexpr int kErrInvalidOption = 44;
constexpr int kErrCloseFile = 53;
constexpr int kErrTouchFile = 56;
constexpr int kErrLoadFile = 64;
constexpr int kErrSaveFile = 65;
constexpr int kErrTemplateNotFound = 66;
constexpr int kErrTypeNotSupported = 86;
constexpr int kErrNotInRelations = 89;
constexpr int kErrInvalidDirectory = 106;
// 500 reports that the property list could not be made or that the collector failed.
constexpr int kErrSystemInfo = 500;

// A null argument becomes an empty error context instead of a null pointer in std::string.
std::string TextOf(const char* s) { return s != nullptr ? s : ""; }

// Always returns 0, so every failure path can end in a single return statement.
int Fail(const char* operation, int code, const std::string& context, LcmError* error) {
  SetLcmError(operation, code, context.c_str(), error);
  return 0;
}
// The lower error goes into the record's OS part before the LCM error is set.
int FailOs(const char* operation, int code, const std::string& context, const ExtError& lower, LcmError* error) {
  CopyExtErrorToOs(&lower, error);
  return Fail(operation, code, context, error);
}
// Keeps a lower error only when its code is non-zero.
int FailDb(const char* operation, int code, const std::string& context, const ExtError& lower, LcmError* error) {
  // A selection that found nothing has no lower error to keep.
  if (lower.code != 0) CopyExtErrorToDb(&lower, error);
  return Fail(operation, code, context, error);
}

/// Both template files exist as regular files.
bool TemplateExists(const char* type) {
  // A null or empty type has no template. Both the interface file and the data file must pass the
  // workspace check.
  if (type == nullptr || *type == '\0') return false;
  ExtError ignored;
  return CheckWorkspaceFile(GetTemplateInterfaceFile(type).c_str(), &ignored) &&
         CheckWorkspaceFile(GetTemplateDataFile(type).c_str(), &ignored);
}

/// The Informix server-installation check in the shape of the others: the
/// missing server tool is named.
int CheckInformixServerHome(const char* installation, ExtError* error) {
  // The error is cleared first, so a passing check leaves it empty like the other checks do.
  ClearExtError(error);
  if (IsInformixServerHome(installation)) return 1;
  SetExtError(ENOENT, JoinPath(TextOf(installation).c_str(), kInformixServerTool).c_str(), error);
  return 0;
}

/// How the property list of one installation is collected: installation,
/// scope, native flag, type name, list, error.
using Collector = int (*)(const char*, int, int, const char*, TText*, ExtError*);

/// One row of the type table: the types it serves, the key of the
/// installation lines, the installation list, the check and the collector.
struct SystemInfoType {
  // The type names this row serves, such as "oracle" and "odbc_oracle-64".
  std::vector<const char*> types;
  // The prefix written before each installation path, or nullptr for the operating system row.
  const char* key;
  // Fills a list with the installation paths found, or nullptr when the type has none.
  void (*installations)(TText*);
  // Validates an installation before collection; nullptr skips the check.
  int (*check)(const char*, ExtError*);
  // Collects the properties; nullptr means the type yields an empty property list.
  Collector collect;
};

// Built once on first use and shared by every lookup.
const std::vector<SystemInfoType>& SystemInfoTypes() {
  static const std::vector<SystemInfoType> kTypes = {
      {{"vorn"}, "VSE=", GetVSEList, CheckVSE,
       [](const char* i, int scope, int, const char* type, TText* list, ExtError* e) {
         // The Vorn collector ignores the native flag and always requests types.
         return GetVornProperties(i, scope, 1, type, list, e);
       }},
      {{"vorn_base"}, "VSE=", GetVSEList, CheckVSE, nullptr},
      {{"planner"}, "PLANNER_HOME=", GetPlannerHomes, CheckPlannerHome,
       [](const char* i, int scope, int, const char* type, TText* list, ExtError* e) {
         return GetPlannerProperties(i, scope, 1, type, list, e);
       }},
      {{"oracle", "odbc_oracle", "oracle-64", "odbc_oracle-64"}, "ORACLE_HOME=", GetOracleHomes, CheckOracleHome,
       [](const char* i, int scope, int native, const char* type, TText* list, ExtError* e) {
         return GetOracleProperties(i, scope, 1, native, type, list, e);
       }},
      {{"informix", "odbc_informix", "informix-64", "odbc_informix-64"}, "INFORMIXDIR=", GetInformixServerHomes,
       CheckInformixServerHome,
       [](const char* i, int scope, int native, const char* type, TText* list, ExtError* e) {
         return GetInformixProperties(i, scope, 1, native, type, list, e);
       }},
      {{"db2", "odbc_db2", "db2-64", "odbc_db2-64", "orbs_db2"}, "DB2DIR=", GetDB2Homes, CheckDB2Home,
       [](const char* i, int scope, int native, const char* type, TText* list, ExtError* e) {
         return GetDB2Properties(i, scope, 1, native, type, list, e);
       }},
      {{"mysql", "odbc_mysql", "mysql-64", "odbc_mysql-64"}, "MYSQLDIR=", GetMySQLHomes, CheckMySQLHome,
       [](const char* i, int scope, int native, const char* type, TText* list, ExtError* e) {
         return GetMySQLProperties(i, scope, 1, native, type, list, e);
       }},
      {{"ingres", "odbc_ingres"}, "II_SYSTEM=", GetIngresHomes, CheckIngresHome,
       [](const char* i, int scope, int native, const char* type, TText* list, ExtError* e) {
         return GetIngresProperties(i, scope, 1, native, type, list, e);
       }},
      {{"sqlserver", "odbc_sqlserver", "sqlserver-64", "odbc_sqlserver-64"}, "SQLPATH=", GetSqlServerHomes,
       CheckSqlServerHome,
       [](const char* i, int scope, int native, const char* type, TText* list, ExtError* e) {
         return GetSQLServerProperties(i, scope, 1, native, type, list, e);
       }},
      // The ORBS collector takes the database kind: 1 Oracle, 0 Informix.
      {{"orbs_oracle", "orbs_informix"}, "ORBS_ADMIN=", GetORBSHomes, CheckORBSHome,
       [](const char* i, int scope, int, const char* type, TText* list, ExtError* e) {
         // Any type other than "orbs_oracle" in this row, which here means "orbs_informix", gives
         // kind 0.
         return GetORBSProperties(i, scope, 1, type, std::strcmp(type, "orbs_oracle") == 0 ? 1 : 0, list, e);
       }},
      // The operating system: no installations, no properties.
      {{kOsType}, nullptr, nullptr, nullptr, nullptr},
  };
  // Row order matters only to FindSystemInfoType, which takes the first row naming a type.
  return kTypes;
}

// "orbs_db2" is found in the DB2 row, not the ORBS row. A type no row names gives nullptr.
const SystemInfoType* FindSystemInfoType(const char* type) {
  if (type == nullptr) return nullptr;
  for (const SystemInfoType& row : SystemInfoTypes()) {
    for (const char* name : row.types) {
      if (std::strcmp(name, type) == 0) return &row;
    }
  }
  return nullptr;
}

/// The templates DeleteAllTemplates removes, in order.
constexpr std::array<const char*, 31> kAllTemplateTypes = {
    "oracle",         "oracle-64",         "informix",       "informix-64",       "db2",
    "db2-64",         "mysql",             "mysql-64",       "ingres",            "sqlserver",
    "sqlserver-64",   "orbs_oracle",       "orbs_informix",  "orbs_db2",          "open_database",
    "open_database-64", "odbc_oracle",     "odbc_oracle-64", "odbc_informix",     "odbc_informix-64",
    "odbc_db2",       "odbc_db2-64",       "odbc_mysql",     "odbc_mysql-64",     "odbc_ingres",
    "odbc_sqlserver", "odbc_sqlserver-64", "vorn",           "vorn_base",         "planner",
    kOsType};

/// Writes the lines into a new file in Temp; 56 or 65 under the operation
/// with the type, and no file left behind on a failure.
int WriteTempList(const char* operation, const char* type, const TText* lines, std::string* path,
                  LcmError* error) {
  // The file is made empty in Temp first, then filled from the lines.
  std::string file;
  ExtError lower;
  if (!MakeTempFile("", "", &file, &lower)) return FailOs(operation, kErrTouchFile, TextOf(type), lower, error);
  if (!TText__SaveToFile(lines, file.c_str(), &lower)) {
    ExtError ignored;
    // The partly written file is removed before the failure is reported, and any error from the
    // removal is discarded.
    RemoveFile(file.c_str(), &ignored);
    return FailOs(operation, kErrSaveFile, TextOf(type), lower, error);
  }
  // The path is handed out only on success, and only when the caller asked for it.
  if (path != nullptr) *path = file;
  return 1;
}

/// Closes the relations document on every path out of a query.
class RelationsDocument {
 public:
  // Takes ownership of the handle from OpenXml, which may be nullptr when opening failed.
  explicit RelationsDocument(XmlDocument* document) : document_(document) {}
  ~RelationsDocument() {
    ExtError ignored;
    // The destructor discards any close error. Close below lets a successful query report one
    // instead.
    if (document_ != nullptr) CloseXml(&document_, &ignored);
  }
  RelationsDocument(const RelationsDocument&) = delete;
  RelationsDocument& operator=(const RelationsDocument&) = delete;
  XmlDocument* get() const { return document_; }
  // Passes the member's address, so CloseXml acts on the handle that the destructor also sees.
  int Close(ExtError* error) { return CloseXml(&document_, error); }

 private:
  XmlDocument* document_;
};

}  // namespace

// Each row gives the template type, its interface name, its lines as attribute letters,
// environment type and key, and whether the template is installed only with Vorn.
const std::vector<DefaultTemplate>& DefaultTemplates() {
  static const std::vector<DefaultTemplate> kTemplates = {
      {"oracle", "lcs_oracle", {{"dP", "i", "LIBRARY_PATH="}, {"mD", "e", "ORACLE_HOME="}, {"d", "e", "ORACLE_SID="}, {"m", "i", "USERNAME="}, {"mp", "i", "PASSWORD="}, {"aP", "i", "PATH="}, {"a", "e", "TWO_TASK="}, {"aD", "e", "TNS_ADMIN="}}, false},
      {"oracle-64", "lcs_oracle-64", {{"dP", "i", "LIBRARY_PATH="}, {"mD", "e", "ORACLE_HOME="}, {"d", "e", "ORACLE_SID="}, {"m", "i", "USERNAME="}, {"mp", "i", "PASSWORD="}, {"aP", "i", "PATH="}, {"a", "e", "TWO_TASK="}, {"aD", "e", "TNS_ADMIN="}}, false},
      {"informix", "lcs_informix", {{"dP", "i", "LIBRARY_PATH="}, {"mD", "u", "INFORMIXDIR="}, {"mD", "u", "INFORMIXDIR_ICONNECT="}, {"m", "e", "INFORMIXSERVER="}, {"d", "e", "ONCONFIG="}, {"m", "i", "DATABASE="}, {"aP", "i", "PATH="}, {"aF", "e", "INFORMIXSQLHOSTS="}, {"a", "i", "ROLE="}}, false},
      {"informix-64", "lcs_informix-64", {{"dP", "i", "LIBRARY_PATH="}, {"mD", "u", "INFORMIXDIR="}, {"mD", "u", "INFORMIXDIR_ICONNECT="}, {"m", "e", "INFORMIXSERVER="}, {"d", "e", "ONCONFIG="}, {"m", "i", "DATABASE="}, {"aP", "i", "PATH="}, {"aF", "e", "INFORMIXSQLHOSTS="}, {"a", "i", "ROLE="}}, false},
      {"db2", "lcs_db2", {{"dP", "i", "LIBRARY_PATH="}, {"mD", "e", "DB2DIR="}, {"m", "e", "DB2INSTANCE="}, {"m", "i", "DATABASE="}, {"m", "i", "USERNAME="}, {"mp", "i", "PASSWORD="}, {"aP", "i", "PATH="}, {"aD", "e", "DB2CLIINIPATH="}}, false},
      {"db2-64", "lcs_db2-64", {{"dP", "i", "LIBRARY_PATH="}, {"mD", "e", "DB2DIR="}, {"m", "e", "DB2INSTANCE="}, {"m", "i", "DATABASE="}, {"m", "i", "USERNAME="}, {"mp", "i", "PASSWORD="}, {"aP", "i", "PATH="}, {"aD", "e", "DB2CLIINIPATH="}}, false},
      {"mysql", "lcs_mysql", {{"dP", "i", "LIBRARY_PATH="}, {"mD", "e", "MYSQLDIR="}, {"a", "e", "MYSQL_HOST="}, {"a", "e", "MYSQL_TCP_PORT="}, {"a", "e", "MYSQL_UNIX_PORT="}, {"m", "i", "DATABASE="}, {"m", "i", "USERNAME="}, {"p", "i", "PASSWORD="}, {"aP", "i", "PATH="}}, false},
      {"mysql-64", "lcs_mysql-64", {{"dP", "i", "LIBRARY_PATH="}, {"mD", "e", "MYSQLDIR="}, {"a", "e", "MYSQL_HOST="}, {"a", "e", "MYSQL_TCP_PORT="}, {"a", "e", "MYSQL_UNIX_PORT="}, {"m", "i", "DATABASE="}, {"m", "i", "USERNAME="}, {"p", "i", "PASSWORD="}, {"aP", "i", "PATH="}}, false},
      {"sqlserver", "lcs_mssql", {{"dP", "i", "LIBRARY_PATH="}, {"mD", "e", "SQLPATH="}, {"m", "e", "SERVER="}, {"m", "i", "DATABASE="}, {"b", "i", "NT_AUTHENTICATION="}, {"d", "i", "USERNAME="}, {"p", "i", "PASSWORD="}, {"aP", "i", "PATH="}}, false},
      {"sqlserver-64", "lcs_mssql-64", {{"dP", "i", "LIBRARY_PATH="}, {"mD", "e", "SQLPATH="}, {"m", "e", "SERVER="}, {"m", "i", "DATABASE="}, {"b", "i", "NT_AUTHENTICATION="}, {"d", "i", "USERNAME="}, {"p", "i", "PASSWORD="}, {"aP", "i", "PATH="}}, false},
      {"ingres", "lcs_ingres", {{"dP", "i", "LIBRARY_PATH="}, {"mD", "e", "II_SYSTEM="}, {"d", "i", "VNODE="}, {"m", "i", "DATABASE="}, {"d", "i", "USERNAME="}, {"p", "i", "PASSWORD="}, {"aP", "i", "PATH="}}, false},
      {"orbs_oracle", "lcs_orbs_oracle", {{"dP", "i", "LIBRARY_PATH="}, {"mD", "e", "ORBS_ADMIN="}, {"mD", "e", "ORACLE_HOME="}, {"d", "e", "ORACLE_SID="}, {"m", "i", "USERNAME="}, {"mp", "i", "PASSWORD="}, {"aP", "i", "PATH="}, {"a", "e", "TWO_TASK="}, {"aD", "e", "TNS_ADMIN="}}, false},
      {"open_database", "lcs_odbc", {{"dP", "i", "LIBRARY_PATH="}, {"mF", "e", "ODBCINI="}, {"m", "i", "DSN="}, {"a", "i", "HOST="}, {"a", "i", "SVT="}, {"a", "i", "DATABASE="}, {"a", "i", "OPTIONS="}, {"d", "i", "UID="}, {"p", "i", "PWD="}, {"a", "i", "READONLY="}, {"a", "i", "FBS="}}, false},
      {"open_database-64", "lcs_odbc-64", {{"dP", "i", "LIBRARY_PATH="}, {"mF", "e", "ODBCINI="}, {"m", "i", "DSN="}, {"a", "i", "HOST="}, {"a", "i", "SVT="}, {"a", "i", "DATABASE="}, {"a", "i", "OPTIONS="}, {"d", "i", "UID="}, {"p", "i", "PWD="}, {"a", "i", "READONLY="}, {"a", "i", "FBS="}}, false},
      {"odbc_oracle", "lcs_odbc", {{"dP", "i", "LIBRARY_PATH="}, {"mF", "e", "ODBCINI="}, {"m", "i", "DSN="}, {"mD", "e", "ORACLE_HOME="}, {"d", "i", "UID="}, {"p", "i", "PWD="}, {"aP", "i", "PATH="}, {"aD", "e", "TNS_ADMIN="}}, false},
      {"odbc_oracle-64", "lcs_odbc-64", {{"dP", "i", "LIBRARY_PATH="}, {"mF", "e", "ODBCINI="}, {"m", "i", "DSN="}, {"mD", "e", "ORACLE_HOME="}, {"d", "i", "UID="}, {"p", "i", "PWD="}, {"aP", "i", "PATH="}, {"aD", "e", "TNS_ADMIN="}}, false},
      {"odbc_informix", "lcs_odbc", {{"dP", "i", "LIBRARY_PATH="}, {"mF", "e", "ODBCINI="}, {"m", "i", "DSN="}, {"mD", "u", "INFORMIXDIR="}, {"mD", "u", "INFORMIXDIR_ICONNECT="}, {"d", "e", "ONCONFIG="}, {"m", "i", "DATABASE="}, {"aP", "i", "PATH="}, {"a", "i", "UID="}, {"ap", "i", "PWD="}, {"a", "i", "ROLE="}}, false},
      {"odbc_informix-64", "lcs_odbc-64", {{"dP", "i", "LIBRARY_PATH="}, {"mF", "e", "ODBCINI="}, {"m", "i", "DSN="}, {"mD", "u", "INFORMIXDIR="}, {"mD", "u", "INFORMIXDIR_ICONNECT="}, {"d", "e", "ONCONFIG="}, {"m", "i", "DATABASE="}, {"aP", "i", "PATH="}, {"a", "i", "UID="}, {"ap", "i", "PWD="}, {"a", "i", "ROLE="}}, false},
      {"odbc_db2", "lcs_odbc", {{"dP", "i", "LIBRARY_PATH="}, {"mF", "e", "ODBCINI="}, {"m", "i", "DSN="}, {"mD", "e", "DB2DIR="}, {"m", "e", "DB2INSTANCE="}, {"d", "i", "UID="}, {"p", "i", "PWD="}, {"aP", "i", "PATH="}, {"aD", "e", "DB2CLIINIPATH="}}, false},
      {"odbc_db2-64", "lcs_odbc-64", {{"dP", "i", "LIBRARY_PATH="}, {"mF", "e", "ODBCINI="}, {"m", "i", "DSN="}, {"mD", "e", "DB2DIR="}, {"m", "e", "DB2INSTANCE="}, {"d", "i", "UID="}, {"p", "i", "PWD="}, {"aP", "i", "PATH="}, {"aD", "e", "DB2CLIINIPATH="}}, false},
      {"odbc_mysql", "lcs_odbc", {{"dP", "i", "LIBRARY_PATH="}, {"mF", "e", "ODBCINI="}, {"m", "i", "DSN="}, {"mD", "e", "MYSQLDIR="}, {"m", "i", "DATABASE="}, {"d", "i", "UID="}, {"p", "i", "PWD="}, {"aP", "i", "PATH="}}, false},
      {"odbc_mysql-64", "lcs_odbc-64", {{"dP", "i", "LIBRARY_PATH="}, {"mF", "e", "ODBCINI="}, {"m", "i", "DSN="}, {"mD", "e", "MYSQLDIR="}, {"m", "i", "DATABASE="}, {"d", "i", "UID="}, {"p", "i", "PWD="}, {"aP", "i", "PATH="}}, false},
      {"odbc_ingres", "lcs_odbc", {{"dP", "i", "LIBRARY_PATH="}, {"mF", "e", "ODBCINI="}, {"m", "i", "DSN="}, {"mD", "e", "II_SYSTEM="}, {"m", "i", "DATABASE="}, {"d", "i", "UID="}, {"p", "i", "PWD="}, {"aP", "i", "PATH="}}, false},
      {"vorn", "lcs_vorn", {{"mD", "e", "VSE="}, {"m", "e", "USER="}, {"m", "e", "PACKAGE_COMB="}, {"m", "e", "VSE_COMPNR="}, {"m", "e", "VSE_LANG="}, {"aP", "i", "LIBRARY_PATH="}, {"aP", "i", "PATH="}, {"aD", "e", "VORNHOME="}, {"aD", "e", "WAMHOME="}, {"ab", "i", "FORCE_VR="}, {"a", "e", "VSE_REM="}, {"a", "e", "USR_DBC_RES="}, {"a", "e", "USR_DBS_RES="}, {"a", "e", "DS_AS="}, {"a", "e", "SH_SERVER="}, {"a", "e", "VDB_DRIVER="}, {"a", "e", "VORN_SQL_TRACE="}, {"a", "e", "TT_SQL_TRACE="}, {"a", "e", "BLAT="}, {"a", "e", "DEBUG_LEVEL="}}, true},
      {"vorn_base", "lcs_os", {{"mD", "e", "VSE="}, {"aP", "i", "LIBRARY_PATH="}, {"aP", "i", "PATH="}}, true},
      {"os_linux", "lcs_os", {{"aP", "i", "LIBRARY_PATH="}, {"aP", "i", "PATH="}}, false},
  };
  return kTemplates;
}

// Example: lines {"dP","i","LIBRARY_PATH="} and {"mD","e","ORACLE_HOME="} give dP, i,
// LIBRARY_PATH= joined by the field separator, then the item separator, then mD, e, ORACLE_HOME=
// joined the same way.
std::string DefaultTemplateContent(const DefaultTemplate& entry) {
  std::string content;
  for (const DefaultTemplateLine& line : entry.lines) {
    // The item separator goes only between lines, so a template with no lines gives an empty
    // string.
    if (!content.empty()) content += kListItemSeparator;
    content += std::string(line.attributes) + kLineFieldSeparator + line.environmentType + kLineFieldSeparator +
               line.key;
  }
  return content;
}

// "odbc_oracle" gives 0 and "oracle" gives 1. "orbs_db2" and a null type also give 1, because only
// the "odbc_" prefix marks the ODBC mode.
int IsNativeType(const char* type) {
  return type != nullptr && std::strncmp(type, "odbc_", 5) == 0 ? 0 : 1;
}

// Lists a type's installations as key-prefixed lines in a Temp file. The template files and the
// type table must both know the type.
int GetSystemInfo1(const char* type, std::string* path, LcmError* error) {
  constexpr const char* kOp = "GetSystemInfo1";
  ClearLcmError(error);
  if (path != nullptr) path->clear();
  // A missing template file and a type with no table row both report 66 with the type as context.
  if (!TemplateExists(type)) return Fail(kOp, kErrTemplateNotFound, TextOf(type), error);
  const SystemInfoType* row = FindSystemInfoType(type);
  if (row == nullptr) return Fail(kOp, kErrTemplateNotFound, TextOf(type), error);
  TTextPtr installations;
  TTextPtr lines;
  if (!TText__Create(&installations) || !TText__Create(&lines)) {
    return Fail(kOp, kErrTouchFile, TextOf(type), error);
  }
  // A row with no installation function, such as the operating system's, gives an empty list,
  // which is still written to a file.
  if (row->installations != nullptr) row->installations(installations.get());
  for (int64_t i = 0; i < installations->count; ++i) {
    // Each line is the row's key followed by the path, such as "ORACLE_HOME=" then the home
    // directory.
    TText__Append(lines.get(), (std::string(row->key) + installations->str(i)).c_str());
  }
  return WriteTempList(kOp, type, lines.get(), path, error);
}

// Collects one installation's properties into a Temp file. The order is scope check, template
// check, table lookup, installation check and then collection.
int GetSystemInfo2(const char* type, const char* installation, int scope, std::string* path, LcmError* error) {
  constexpr const char* kOp = "GetSystemInfo2";
  ClearLcmError(error);
  if (path != nullptr) path->clear();
  // A scope outside kScopeLocal..kScopeBoth reports 44 with the scope number as context.
  if (scope < kScopeLocal || scope > kScopeBoth) return Fail(kOp, kErrInvalidOption, std::to_string(scope), error);
  if (!TemplateExists(type)) return Fail(kOp, kErrTemplateNotFound, TextOf(type), error);
  const SystemInfoType* row = FindSystemInfoType(type);
  if (row == nullptr) return Fail(kOp, kErrTemplateNotFound, TextOf(type), error);
  const int nativeFlag = IsNativeType(type);
  TTextPtr properties;
  // Failing to make the property list is reported as 500 with the installation as context, not as
  // 56.
  if (!TText__Create(&properties)) return Fail(kOp, kErrSystemInfo, TextOf(installation), error);
  ExtError lower;
  // A row without a check, such as the operating system's, accepts any installation. A failed
  // check reports 106 with the check's error.
  if (row->check != nullptr && !row->check(installation, &lower)) {
    return FailOs(kOp, kErrInvalidDirectory, TextOf(installation), lower, error);
  }
  // A row with a check but no collector, such as "vorn_base", writes an empty property list once
  // the check passes.
  if (row->collect != nullptr && !row->collect(installation, scope, nativeFlag, type, properties.get(), &lower)) {
    return FailOs(kOp, kErrSystemInfo, TextOf(installation), lower, error);
  }
  return WriteTempList(kOp, type, properties.get(), path, error);
}

// Looks up the relation of a template and takes the four key attributes of the first entry for the
// question type. The outputs are filled only after the document is closed.
int GetKeysFromTemplateAndType(const char* templateName, const char* questionType, std::string* key1,
                               std::string* key2, std::string* key3, std::string* key4, LcmError* error) {
  constexpr const char* kOp = "GetKeysFromTemplateAndType";
  ClearLcmError(error);
  // Every output is cleared first, so any failure leaves all four empty.
  std::string* keys[] = {key1, key2, key3, key4};
  for (std::string* key : keys) {
    if (key != nullptr) key->clear();
  }
  if (templateName == nullptr || *templateName == '\0' || questionType == nullptr || *questionType == '\0') {
    // A null or empty argument reports 89 with both arguments joined by "," as context.
    return Fail(kOp, kErrNotInRelations, TextOf(templateName) + "," + TextOf(questionType), error);
  }
  const std::string path = GetRelationsFile();
  ExtError lower;
  if (!CheckWorkspaceFile(path.c_str(), &lower)) return FailDb(kOp, kErrLoadFile, path, lower, error);
  // The wrapper owns the handle, so each early return below closes the document.
  RelationsDocument document(OpenXml(path.c_str(), 1, 0, 1, &lower));
  if (document.get() == nullptr) return FailDb(kOp, kErrLoadFile, path, lower, error);

  const XmlSearchSpec byAttribute{0, kXmlAttribute, 0, 0};
  XmlNodeListPtr records;
  if (!FindAllElements(document.get(), 0, kRelationElement, kRelationTemplateField, templateName, &byAttribute,
                       &records, &lower) ||
      records == nullptr) {
    // A search that fails, or that finds no record at all, reports 66 with the template name.
    return FailDb(kOp, kErrTemplateNotFound, templateName, lower, error);
  }
  const XmlSearchSpec byText{0, kXmlText, 0, 0};
  XmlNodeListPtr entries;
  if (!FindElementsBelow(records.get(), 0, kQuestionTypeElement, kQuestionTypeElement, questionType, &byText,
                         &entries, &lower) ||
      entries == nullptr || entries->nodes.empty()) {
    // No entry whose text equals the question type reports 86 with the type.
    return FailDb(kOp, kErrTypeNotSupported, questionType, lower, error);
  }
  // A one-node list holding only the first match, so GetFirstValue reads that entry's keys and not
  // those of a later one.
  XmlNodeList entry;
  entry.document = entries->document;
  entry.nodes.push_back(entries->nodes.front());
  constexpr std::array<const char*, 4> kKeyFields = {"tc_q_type.tc_key1", "tc_q_type.tc_key2", "tc_q_type.tc_key3",
                                                     "tc_q_type.tc_key4"};
  std::array<std::string, 4> values;
  for (std::size_t i = 0; i < kKeyFields.size(); ++i) {
    std::optional<std::string> value;
    // A key that cannot be read reports 35 with the field name after its first '.'.
    if (!GetFirstValue(&entry, kKeyFields[i], kXmlAttribute, &value, &lower)) {
      // The field's name without its element.
      return FailDb(kOp, kErrXmlSelect, std::strchr(kKeyFields[i], '.') + 1, lower, error);
    }
    // An absent key becomes an empty string, not a failure.
    values[i] = value.value_or("");
  }
  // The close is checked before the outputs are filled, so a close failure reports 53 and leaves
  // all four keys empty.
  if (!document.Close(&lower)) return FailDb(kOp, kErrCloseFile, path, lower, error);
  // Only the outputs the caller passed are written.
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (keys[i] != nullptr) *keys[i] = values[i];
  }
  return 1;
}

// Returns 1 whatever happens, since every template operation's result is discarded.
int InstallDefaultTemplates(int withVorn, int deleteFirst) {
  // Only exactly 1 deletes first; any other value keeps existing templates.
  if (deleteFirst == 1) DeleteAllTemplates();
  for (const DefaultTemplate& entry : DefaultTemplates()) {
    // Vorn-only rows, "vorn" and "vorn_base", are skipped unless withVorn is non-zero.
    if (entry.vornOnly && !withVorn) continue;
    // Only a template created here gets the default content: an existing
    // one keeps what it holds.  Failures are ignored by design.
    LcmError ignored;
    // A template that already exists, or cannot be made, keeps its content and gets no default
    // lines.
    if (CreateTemplate(entry.type, entry.interfaceName, &ignored) != 1) continue;
    const std::string content = DefaultTemplateContent(entry);
    PutTemplate(entry.type, content.c_str(), static_cast<int64_t>(content.size()), &ignored);
  }
  return 1;
}

// Each type's result is discarded, so a missing template does not stop the rest from being
// deleted.
void DeleteAllTemplates(void) {
  for (const char* type : kAllTemplateTypes) {
    LcmError ignored;
    DeleteTemplate(type, &ignored);
  }
}
