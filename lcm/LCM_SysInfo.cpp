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

#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "containers/TText.h"
#include "ext/ExtErrors.h"
#include "ext/ExtFiles.h"
#include "ext/ExtSupportINFORMIX.h"
#include "ext/ExtSupportORACLE.h"

namespace {

/// Type names of the templates that use a 64-bit client layout, in the
/// order they are compared.
constexpr std::array<std::string_view, 10> k64BitTypes{
    "oracle-64", "odbc_oracle-64", "informix-64", "odbc_informix-64", "db2-64",
    "odbc_db2-64", "mysql-64", "odbc_mysql-64", "sqlserver-64", "odbc_sqlserver-64",
};

/// The operation that maps a version to question types; the collectors name
/// it when they cannot ask it.
constexpr const char* kConvertVersionToType = "ConvertVersionToType";

/// A line of a discovery list, or nullptr past its end, so that parallel
/// lists of different lengths never read outside a list.
const char* LineAt(const TText* text, int64_t i) {
  return text != nullptr && i < text->count ? text->line(i) : nullptr;
}

/// The value of an optional string, or nullptr (AddProperty then adds nothing).
const char* ValueOf(const std::optional<std::string>& value) { return value ? value->c_str() : nullptr; }

/// Owns a discovery record for the length of one collection.
class OracleRecord {
 public:
  OracleRecord() { ok_ = InitOracleHomeInfo(&info_) == 1; }
  ~OracleRecord() { FreeOracleHomeInfo(&info_); }
  OracleRecord(const OracleRecord&) = delete;
  OracleRecord& operator=(const OracleRecord&) = delete;
  bool ok() const { return ok_; }
  OracleHomeInfo* get() { return &info_; }

 private:
  OracleHomeInfo info_;
  bool ok_ = false;
};

/// The question types of a version would be added here; the workspace
/// relations that map versions to types are not part of this program yet, so
/// a request for them fails openly instead of reporting no types.
int AddQuestionTypes(ExtError* error) {
  SetExtError(ENOSYS, kConvertVersionToType, error);
  return 0;
}

/// The data sources of one kind: "DSN=" with the description at level 0,
/// then at level 1 "ALIAS=" and "ORACLE_SID=" where the record holds them
/// (empty means none; serviceIds may be NULL).
void AddOracleDSNs(const TText* dsns, const TText* descriptions, const TText* aliases, const TText* serviceIds,
                   TText* list) {
  for (int64_t i = 0; dsns != nullptr && i < dsns->count; ++i) {
    AddProperty(0, "DSN=", dsns->line(i), LineAt(descriptions, i), list);
    const char* alias = LineAt(aliases, i);
    if (alias == nullptr || *alias == '\0') continue;
    AddProperty(1, "ALIAS=", alias, nullptr, list);
    const char* serviceId = LineAt(serviceIds, i);
    if (serviceId != nullptr && *serviceId != '\0') AddProperty(1, "ORACLE_SID=", serviceId, nullptr, list);
  }
}

/// One entry per line of a list, at level 0.
void AddEach(const char* keyText, const TText* values, TText* list) {
  for (int64_t i = 0; values != nullptr && i < values->count; ++i) {
    AddProperty(0, keyText, values->line(i), nullptr, list);
  }
}

}  // namespace

void AddProperty(int level, const char* keyText, const char* value, const char* comment, TText* list) {
  if (list == nullptr || level < 0 || level > kPropertyMaxLevel) return;
  if (keyText == nullptr || value == nullptr) return;
  std::string_view key(keyText);
  key = key.substr(0, key.find('='));
  if (key.empty()) return;

  std::string entry;
  const char prefix = kPropertyLevelPrefixes[static_cast<std::size_t>(level)];
  if (prefix != '\0') entry.push_back(prefix);
  entry.append(key).append("=").append(value);
  if (comment != nullptr && comment[0] != '\0') {
    entry.push_back(kPropertyCommentSeparator);
    entry.append(comment);
  }
  if (entry.size() > kPropertyEntrySize - 1) entry.resize(kPropertyEntrySize - 1);
  TText__Append(list, entry.c_str());
}

void AddErrorProperty(int level, const ExtError* error, TText* list) {
  if (error == nullptr) return;
  AddProperty(level, "ERROR=", error->message, error->context, list);
}

bool IsType64Bit(const char* typeName) {
  if (typeName == nullptr) return false;
  for (std::string_view name : k64BitTypes) {
    if (name == typeName) return true;
  }
  return false;
}

void AddOracleProperties(const OracleHomeInfo& info, int nativeFlag, TText* list) {
  AddProperty(0, "VERSION=", ValueOf(info.version), nullptr, list);
  AddProperty(0, "LIBRARY_PATH=", ValueOf(info.libraryPath), nullptr, list);
  if (nativeFlag == 0) {
    AddProperty(0, "ODBCINI=", ValueOf(info.odbcIniPath), nullptr, list);
    AddOracleDSNs(info.localDSNs.get(), info.localDSNDescriptions.get(), info.localDSNAliases.get(),
                  info.localDSNSids.get(), list);
    AddOracleDSNs(info.remoteDSNs.get(), info.remoteDSNDescriptions.get(), info.remoteDSNAliases.get(), nullptr,
                  list);
  }
  AddProperty(0, "TNS_ADMIN=", ValueOf(info.netAdminDirectory), nullptr, list);
  if (nativeFlag != 0) {
    AddEach("ORACLE_SID=", info.sids.get(), list);
    AddEach("TWO_TASK=", info.localAliases.get(), list);
    AddEach("TWO_TASK=", info.remoteAliases.get(), list);
  }
}

int GetOracleProperties(const char* oracleHome, int scope, int typesFlag, int nativeFlag, const char* typeName,
                        TText* list, ExtError* error) {
  ClearExtError(error);
  OracleRecord record;
  if (!record.ok()) {
    SetExtError(ENOMEM, "InitOracleHomeInfo", error);
    return 0;
  }
  OracleHomeInfo& info = *record.get();
  // The native report shows no data sources: they are not looked for.
  const int parts = nativeFlag == 0 ? kOracleInfoDataSources : kOracleInfoHome;
  if (!GetOracleHomeInfoParts(IsType64Bit(typeName) ? 1 : 0, oracleHome, scope, parts, &info, error)) return 0;
  if (typesFlag != 0) {
    AddProperty(0, "VERSION=", ValueOf(info.version), nullptr, list);
    return AddQuestionTypes(error);
  }
  AddOracleProperties(info, nativeFlag, list);
  return 1;
}

// ---------------------------------------------------------------- Informix

namespace {

/// Owns an Informix record for the length of one collection.
class InformixRecord {
 public:
  InformixRecord() { ok_ = InitInformixHomeInfo(&info_) == 1; }
  ~InformixRecord() { FreeInformixHomeInfo(&info_); }
  InformixRecord(const InformixRecord&) = delete;
  InformixRecord& operator=(const InformixRecord&) = delete;
  bool ok() const { return ok_; }
  InformixHomeInfo* get() { return &info_; }

 private:
  InformixHomeInfo info_;
  bool ok_ = false;
};

template <class T>
const T* ItemAt(const std::vector<T>& items, int64_t i) {
  return i >= 0 && static_cast<std::size_t>(i) < items.size() ? &items[static_cast<std::size_t>(i)] : nullptr;
}

/// The level-1 entries of local server i: its sqlhosts file, onconfig,
/// host, protocol and service, then its databases with their roles, or the
/// failure of their listing.
void AddInformixLocalServer(const InformixHomeInfo& info, int64_t i, TText* list) {
  const InformixServerInfo& server = info.server;
  AddProperty(1, "INFORMIXSQLHOSTS=", LineAt(server.localSqlhosts.get(), i), nullptr, list);
  AddProperty(1, "ONCONFIG=", LineAt(server.localOnconfigs.get(), i), nullptr, list);
  AddProperty(1, "HOST=", LineAt(server.localHosts.get(), i), nullptr, list);
  AddProperty(1, "PROTOCOL=", LineAt(server.localProtocols.get(), i), nullptr, list);
  AddProperty(1, "SERVICE=", LineAt(server.localServices.get(), i), nullptr, list);
  const InformixDatabaseListing* listing = ItemAt(info.localDatabases, i);
  if (listing == nullptr) return;
  if (!listing->listed) {
    if (listing->failure.code != 0) AddErrorProperty(1, &listing->failure, list);
    return;
  }
  for (const InformixDatabase& database : listing->databases) {
    AddProperty(1, "DATABASE=", database.name.c_str(), nullptr, list);
    for (const std::string& role : database.roles) AddProperty(2, "ROLE=", role.c_str(), nullptr, list);
  }
}

/// The level-1 entries of remote server i: the sqlhosts file read, host,
/// protocol and service.
void AddInformixRemoteServer(const InformixServerInfo& server, int64_t i, TText* list) {
  AddProperty(1, "INFORMIXSQLHOSTS=", ValueOf(server.sqlhostsPath), nullptr, list);
  AddProperty(1, "HOST=", LineAt(server.remoteHosts.get(), i), nullptr, list);
  AddProperty(1, "PROTOCOL=", LineAt(server.remoteProtocols.get(), i), nullptr, list);
  AddProperty(1, "SERVICE=", LineAt(server.remoteServices.get(), i), nullptr, list);
}

}  // namespace

void AddInformixProperties(const InformixHomeInfo& info, int nativeFlag, TText* list) {
  const InformixServerInfo& server = info.server;
  AddProperty(0, "VERSION=", ValueOf(server.version), nullptr, list);
  for (int64_t i = 0; server.clientHomes && i < server.clientHomes->count; ++i) {
    AddProperty(0, "INFORMIXDIR_ICONNECT=", server.clientHomes->line(i), nullptr, list);
    const std::optional<std::string>* libraries = ItemAt(info.clientLibraryPaths, i);
    if (libraries != nullptr) AddProperty(1, "LIBRARY_PATH=", ValueOf(*libraries), nullptr, list);
  }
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

int GetInformixProperties(const char* informixDir, int scope, int typesFlag, int nativeFlag, const char* typeName,
                          TText* list, ExtError* error) {
  (void)typeName;  // the Informix record has no 64-bit layout
  ClearExtError(error);
  InformixRecord record;
  if (!record.ok()) {
    SetExtError(ENOMEM, "InitInformixHomeInfo", error);
    return 0;
  }
  InformixHomeInfo& info = *record.get();
  // The native report lists every local server's databases; the ODBC report
  // only those of servers that a data source reaches.
  const int parts = nativeFlag == 0 ? kInformixInfoDataSources | kInformixInfoDatabases : kInformixInfoDatabases;
  if (!GetInformixHomeInfo(informixDir, scope, parts, &info, error)) return 0;
  if (typesFlag != 0) {
    AddProperty(0, "VERSION=", ValueOf(info.server.version), nullptr, list);
    return AddQuestionTypes(error);
  }
  AddInformixProperties(info, nativeFlag, list);
  // A failed database listing stays in the caller's record as well.
  for (const InformixDatabaseListing& listing : info.localDatabases) {
    if (!listing.listed && listing.failure.code != 0) *error = listing.failure;
  }
  return 1;
}
