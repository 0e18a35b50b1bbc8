// Installation properties: property entries and the property collectors.
// A collector builds the discovery record of one installation and turns its
// fields into entries, in a fixed order and at fixed levels; the product's
// files are read by its discovery module, never here.
#include "lcm/LCM_SysInfo.h"

#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "containers/TText.h"
#include "ext/ExtErrors.h"
#include "ext/ExtFiles.h"
#include "ext/ExtSupportORACLE.h"
#include "lcm/LCM_QuestionTypes.h"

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

/// "ODBCINI=" with the ODBC configuration file, when there is one.
void AddOdbcIniProperty(TText* list) {
  std::string path;
  if (GetODBCIniPath(&path) && IsRegularFile(path.c_str())) AddProperty(0, "ODBCINI=", path.c_str(), nullptr, list);
}

/// The data sources of one kind: "DSN=" with the description at level 0,
/// "ALIAS=" at level 1 when the data source names one, and with withSid the
/// service id that alias resolves to in the home's tnsnames.ora.
void AddOracleDSNs(const char* home, const OracleHomeInfo& info, const TText* dsns, const TText* descriptions,
                   bool withSid, TText* list) {
  ExtError sub;  // a failed look-up only leaves its entries out
  for (int64_t i = 0; dsns != nullptr && i < dsns->count; ++i) {
    const char* dsn = dsns->line(i);
    AddProperty(0, "DSN=", dsn, LineAt(descriptions, i), list);
    std::string alias;
    if (!GetOracleAliasViaDSN(dsn, &alias, &sub)) continue;
    AddProperty(1, "ALIAS=", alias.c_str(), nullptr, list);
    std::string sid;
    if (withSid && GetOracleSidForAlias(home, ValueOf(info.netAdminDirectory), alias.c_str(), &sid, &sub)) {
      AddProperty(1, "ORACLE_SID=", sid.c_str(), nullptr, list);
    }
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

int GetOracleProperties(const char* oracleHome, int scope, int typesFlag, int nativeFlag, const char* typeName,
                        TText* list, ExtError* error) {
  ClearExtError(error);
  OracleRecord record;
  if (!record.ok()) {
    SetExtError(ENOMEM, "InitOracleHomeInfo", error);
    return 0;
  }
  OracleHomeInfo& info = *record.get();
  if (!GetOracleHomeInfo(IsType64Bit(typeName) ? 1 : 0, oracleHome, scope, &info, error)) return 0;

  AddProperty(0, "VERSION=", ValueOf(info.version), nullptr, list);
  if (typesFlag != 0 && !ConvertVersionToType(0, typeName, ValueOf(info.version), list, error)) return 0;
  AddProperty(0, "LIBRARY_PATH=", ValueOf(info.libraryPath), nullptr, list);
  if (nativeFlag == 0) {
    AddOdbcIniProperty(list);
    AddOracleDSNs(oracleHome, info, info.localDSNs.get(), info.localDSNDescriptions.get(), true, list);
    AddOracleDSNs(oracleHome, info, info.remoteDSNs.get(), info.remoteDSNDescriptions.get(), false, list);
  }
  AddProperty(0, "TNS_ADMIN=", ValueOf(info.netAdminDirectory), nullptr, list);
  if (nativeFlag != 0) {
    AddEach("ORACLE_SID=", info.sids.get(), list);
    AddEach("TWO_TASK=", info.localAliases.get(), list);
    AddEach("TWO_TASK=", info.remoteAliases.get(), list);
  }
  return 1;
}
