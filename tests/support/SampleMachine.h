// The sample machine: one fake machine that holds every product envprobe
// reports, built from the integration tests' fixtures (FakeVse, FakeOracle,
// FakeInformix, FakeDB2, FakeIngres, FakePlanner, the SQL Server
// installation) and a real MariaDB server that it starts on a private socket
// and stops when it goes away.  The demo program shows envprobe's report of
// it, and the golden-report test compares that report with the checked-in
// one, so both use this one definition:
//
//   SampleMachine sample;
//   std::string why;
//   if (!sample.Start(&why)) ...
//   RunResult r = sample.Run({"-a", "-z", "2"});
//
// Everything the report prints is fixed: the host name, the product paths
// and the ODBC configuration's path (/etc/odbc.ini inside the namespace), so
// two runs on any machine print the same report.  Only the MariaDB server's
// own answers (its version text and the order in which its data directory
// lists the databases) come from the installed server.
#pragma once

#include <string>
#include <vector>

#include "tests/support/FakeMachine.h"
#include "tests/support/FakeMySQL.h"
#include "tests/support/TestSupport.h"

namespace testsupport {

/// One envprobe run of the demo's tour: its arguments and a note saying why
/// it is needed (empty for the listing itself).
struct SampleRun {
  std::vector<std::string> args;
  std::string note;
};

class SampleMachine {
 public:
  /// Host name of the sample machine.
  static constexpr const char* kHostName = "demohost";
  /// The planner home and the SQL Server installation: this platform's
  /// registry, where both products record their installations, is empty, so
  /// the listing finds neither; a request names them.
  static constexpr const char* kPlannerHome = "/usr/planner/p1";
  static constexpr const char* kSqlServerHome = "/usr/mssql";
  /// Where the ODBC configuration is shown inside the namespace (ODBCINI).
  static constexpr const char* kOdbcIni = "/etc/odbc.ini";

  /// Writes the fixture tree; nothing runs yet.
  SampleMachine();
  SampleMachine(const SampleMachine&) = delete;
  SampleMachine& operator=(const SampleMachine&) = delete;

  /// Checks what the sample needs on this machine (root, the MariaDB server
  /// and client, the MariaDB ODBC driver), starts the MariaDB server and
  /// writes what depends on it (its database, the ODBC configuration).
  /// false with the reason in why.
  bool Start(std::string* why);

  /// Runs envprobe with args on the sample machine, with the sample's
  /// environment: ODBCINI, a private working and home directory, a C
  /// locale, and none of the products' variables of the caller's
  /// environment.
  RunResult Run(const std::vector<std::string>& args) const;

  /// The demo's tour: the listing with details at both scopes, then the
  /// planner home and the SQL Server installation by request.
  static std::vector<SampleRun> Tour();

 private:
  void WriteVorn();
  void WriteDatabases();

  TempDir dir_;           // the MariaDB server's files
  MySQLServer server_;    // stopped before dir_ is removed
  FakeMachine machine_;
  std::string work_;      // working and home directory of envprobe
};

}  // namespace testsupport
