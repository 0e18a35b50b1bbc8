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
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "containers/TText.h"
#include "ext/ExtErrors.h"
#include "ext/ExtFiles.h"
#include "ext/ExtSupportORACLE.h"
#include "ext/ExtSupportORBS.h"
#include "ext/ExtSupportPLANNER.h"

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

// ---------------------------------------------------------------- planner

namespace {

/// Owns a planner home record for the length of one collection.
class PlannerRecord {
 public:
  PlannerRecord() { ok_ = InitPlannerHomeInfo(&info_) == 1; }
  ~PlannerRecord() { FreePlannerHomeInfo(&info_); }
  PlannerRecord(const PlannerRecord&) = delete;
  PlannerRecord& operator=(const PlannerRecord&) = delete;
  bool ok() const { return ok_; }
  PlannerHomeInfo* get() { return &info_; }

 private:
  PlannerHomeInfo info_;
  bool ok_ = false;
};

}  // namespace

void AddPlannerProperties(const PlannerHomeInfo& info, TText* list) {
  AddProperty(0, "VERSION=", ValueOf(info.version), nullptr, list);
  AddProperty(0, "LIBRARY_PATH=", ValueOf(info.clientDirectory), nullptr, list);
  const TText* servers = info.applicationNames.get();
  for (int64_t i = 0; servers != nullptr && i < servers->count; ++i) {
    AddProperty(0, "SERVERNAME=", servers->line(i), nullptr, list);
    if (static_cast<std::size_t>(i) >= info.serverDatabases.size()) continue;
    const PlannerServerDatabases& server = info.serverDatabases[static_cast<std::size_t>(i)];
    if (!server.listed) continue;
    for (const std::string& database : server.databases) AddProperty(1, "DATABASE=", database.c_str(), nullptr, list);
  }
}

int GetPlannerProperties(const char* plannerHome, int scope, int typesFlag, const char* /*typeName*/, TText* list,
                         ExtError* error) {
  ClearExtError(error);
  PlannerRecord record;
  if (!record.ok()) {
    SetExtError(ENOMEM, "InitPlannerHomeInfo", error);
    return 0;
  }
  PlannerHomeInfo& info = *record.get();
  if (!GetPlannerHomeInfo(plannerHome, scope, &info, error)) return 0;
  if (typesFlag != 0) {
    AddProperty(0, "VERSION=", ValueOf(info.version), nullptr, list);
    return AddQuestionTypes(error);
  }
  AddPlannerProperties(info, list);
  // The collection stands; a server that could not list its databases is
  // still reported to the caller.
  for (const PlannerServerDatabases& server : info.serverDatabases) {
    if (!server.listed && server.failure.code != 0) {
      *error = server.failure;
      break;
    }
  }
  return 1;
}

// ---------------------------------------------------------------- ORBS

std::vector<std::string> SplitORBSRecord(const std::string& record) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = record.find(kORBSFieldSeparator, start);
    fields.push_back(record.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return fields;
    start = end + 1;
  }
}

void AddORBSOracleProperties(const std::vector<std::string>& fields, const OracleHomeInfo& info, TText* list) {
  if (fields.size() < 6) return;
  const std::string& alias = fields[3];
  AddProperty(0, "USERNAME=", fields[0].c_str(), fields[4].c_str(), list);
  AddProperty(1, "ORACLE_HOME=", fields[2].c_str(), nullptr, list);
  AddProperty(1, "LIBRARY_PATH=", ValueOf(info.libraryPath), nullptr, list);
  AddProperty(1, "TNS_ADMIN=", ValueOf(info.netAdminDirectory), nullptr, list);
  for (const TText* aliases : {info.localAliases.get(), info.remoteAliases.get()}) {
    for (int64_t i = 0; aliases != nullptr && i < aliases->count; ++i) {
      if (SameOracleAlias(alias.c_str(), aliases->line(i))) {
        AddProperty(1, "TWO_TASK=", alias.c_str(), nullptr, list);
        break;
      }
    }
  }
}

int GetORBSProperties(const char* adminDirectory, int scope, int typesFlag, const char* typeName, int kind,
                      TText* list, ExtError* error) {
  ClearExtError(error);
  TTextPtr section1, section2, section3, section4;
  if (!TText__Create(&section1) || !TText__Create(&section2) || !TText__Create(&section3) ||
      !TText__Create(&section4)) {
    SetExtError(ENOMEM, "GetORBSProperties", error);
    return 0;
  }
  if (!ReadORBSDatabase(adminDirectory, kORBSFieldSeparator, section3.get(), section1.get(), section2.get(),
                        section4.get(), error)) {
    return 0;
  }
  const int is64Bit = IsType64Bit(typeName) ? 1 : 0;
  // Several records may name one home: each home is examined once.
  std::map<std::string, std::unique_ptr<OracleRecord>> oracleHomes;
  for (int64_t i = 0; i < section1->count; ++i) {
    const std::vector<std::string> fields = SplitORBSRecord(section1->str(i));
    if (fields.size() <= 5 || std::strtol(fields[5].c_str(), nullptr, 10) != kind) continue;
    const std::string& home = fields[2];
    if (kind == kORBSKindOracle) {
      auto& slot = oracleHomes[home];
      if (!slot) {
        auto record = std::make_unique<OracleRecord>();
        if (!record->ok()) {
          SetExtError(ENOMEM, "InitOracleHomeInfo", error);
          return 0;
        }
        if (!GetOracleHomeInfoParts(is64Bit, home.c_str(), scope, kOracleInfoHome, record->get(), error)) return 0;
        slot = std::move(record);
      }
      const OracleHomeInfo& info = *slot->get();
      if (i == 0) {
        AddProperty(0, "VERSION=", ValueOf(info.version), nullptr, list);
        if (typesFlag != 0 && !AddQuestionTypes(error)) return 0;
      }
      AddORBSOracleProperties(fields, info, list);
    } else if (kind == kORBSKindInformix) {
      std::optional<std::string> version;
      if (!GetORBSInformixVersion(home.c_str(), scope, &version, error)) return 0;
      if (i == 0) {
        AddProperty(0, "VERSION=", ValueOf(version), nullptr, list);
        if (typesFlag != 0 && !AddQuestionTypes(error)) return 0;
      }
    }
  }
  return 1;
}
