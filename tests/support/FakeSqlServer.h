// SQL Server fixtures: an installation directory with the stand-in query
// tool of tests/fixtures/mssql, the calls that tool recorded, an ODBC
// configuration of SQL Server data sources, and a registry that stands in
// for the platform's (which holds nothing on this machine) while a test
// runs:
//
//   FakeRegistry registry;
//   registry.Set("SOFTWARE\\Microsoft\\MSSQLServer\\Setup", "SQLPath", home);
//   ScopedSqlServerRegistry installed(registry);
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ext/ExtSupportMSSQL.h"
#include "tests/support/EnvprobeRun.h"

namespace testsupport {

/// Registry values and key entries per view; whatever is not set cannot be
/// read.  Every read and enumeration is counted.
class FakeRegistry {
 public:
  void Set(const std::string& key, const std::string& valueName, const std::string& value, int view = 0);
  /// An entry (subkey or value name) listed under key.
  void AddName(const std::string& key, const std::string& name, int view = 0);
  SqlServerRegistry Registry();
  int reads() const { return reads_; }

 private:
  std::map<std::pair<int, std::string>, std::string> values_;            // (view, key|value) -> value
  std::map<std::pair<int, std::string>, std::vector<std::string>> names_;  // (view, key) -> entries
  int reads_ = 0;
};

/// Puts a registry in place of the platform's while the object lives.
class ScopedSqlServerRegistry {
 public:
  explicit ScopedSqlServerRegistry(FakeRegistry& registry) { SetSqlServerRegistry(registry.Registry()); }
  ~ScopedSqlServerRegistry() { SetSqlServerRegistry({}); }
  ScopedSqlServerRegistry(const ScopedSqlServerRegistry&) = delete;
  ScopedSqlServerRegistry& operator=(const ScopedSqlServerRegistry&) = delete;
};

/// Makes directory a SQL Server installation: binn/sqlservr and the
/// stand-in query tool as binn/<tool> ("isql", "osql", or "" for none).
/// Returns the directory.
std::string MakeSqlServerInstallation(const std::string& directory, const std::string& tool = "isql");
/// The argument lines the stand-in tool recorded in the installation.
std::vector<std::string> SqlServerQueryCalls(const std::string& installation);
/// The recorded line of one database query of a server.
std::string SqlServerDatabaseCall(const std::string& server);
/// tests/fixtures/mssql/odbc.ini written to path with the driver file filled
/// in; returns the path.
std::string WriteSqlServerOdbcIni(const std::string& path, const std::string& driver);

}  // namespace testsupport
