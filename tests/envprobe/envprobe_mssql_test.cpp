// The SQL Server sections of the envprobe report, on a fake machine.  This
// platform's registry records no installation, so the listing has no SQL
// Server section; a requested installation is reported per scope: the local
// part cannot find its instance, the remote part gives what the directory
// holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/EnvprobeRun.h"
#include "tests/support/FakeMachine.h"
#include "tests/support/FakeSqlServer.h"

namespace {

using testsupport::FakeMachine;

using testsupport::kEnvprobe;
const std::string kHome = "/usr/mssql";
const std::string kNative = "SQLSERVER PROPERTIES (NATIVE)\n";
const std::string kOdbc = "SQLSERVER PROPERTIES (ODBC)\n";
/// The time-stamped error line of an installation without instance.
const std::string kNoInstance = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} : OS Error: 2 -> "
                                "no SQL Server instance uses this installation \\[/usr/mssql\\]\n";

/// A machine named sqlhost with an installation at /usr/mssql (with the
/// stand-in query tool) and an ODBC configuration of SQL Server sources.
class SqlServerMachine {
 public:
  SqlServerMachine() {
    machine.SetHost("sqlhost", "192.0.2.30");
    fixture = testsupport::MakeSqlServerInstallation(machine.MakeDir("mssql"));
    machine.MountOver(kHome, fixture);
    odbcIni = testsupport::WriteSqlServerOdbcIni(machine.Path("home/odbc.ini"), testsupport::kInstalledOdbcDriver);
    work = machine.MakeDir("work");
  }
  testsupport::RunResult Run(const std::vector<std::string>& args) const {
    return testsupport::RunEnvprobe(machine, work, odbcIni, args);
  }
  FakeMachine machine;
  std::string fixture, odbcIni, work;
};

class EnvprobeSqlServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(access(testsupport::kInstalledOdbcDriver, R_OK), 0) << "missing " << testsupport::kInstalledOdbcDriver;
  }
  /// After every run: the query tool never ran (no server was found), and
  /// the working directory holds nothing.
  void ExpectNothingRunOrLeft() const {
    EXPECT_EQ(testsupport::SqlServerQueryCalls(m.fixture), std::vector<std::string>{});
    EXPECT_EQ(testsupport::RunProgram("/bin/ls", {"-A", m.work}).out, "");
  }
  SqlServerMachine m;
};

TEST_F(EnvprobeSqlServer, ListingHasNoSqlServerSection) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-a"}, {"-a", "-z", "2"}}) {
    auto r = m.Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "") << testing::PrintToString(args);
    EXPECT_EQ(r.err, "");
  }
  ExpectNothingRunOrLeft();
}

TEST_F(EnvprobeSqlServer, RequestedInstallationPerScope) {
  const std::string key = "    SQLPATH=/usr/mssql\n        LIBRARY_PATH=/usr/mssql/binn\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;  // a regular expression over the whole text
  };
  const std::vector<Case> cases = {
      // The local part needs the instance: the native collection fails and
      // the ODBC header is not printed.
      {{"-s", kHome}, kNative, kNoInstance},
      {{"-z", "2", "-s", kHome}, kNative, kNoInstance},
      {{"-z1", "-s", kHome}, kNative + key + "\n" + kOdbc + key + "        ODBCINI=" + m.odbcIni + "\n", ""},
      // Two requests, each on its own; not an installation: the check's error.
      {{"-z", "1", "-s", "/usr/none", "-s", kHome},
       kNative + kNative + key + "\n" + kOdbc + key + "        ODBCINI=" + m.odbcIni + "\n",
       "[0-9-]{10} [0-9:]{8} : OS Error: 2 -> [^\n]* \\[/usr/none\\]\n"},
  };
  for (const Case& c : cases) {
    auto r = m.Run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
    EXPECT_TRUE(testsupport::MatchesRegex(r.err, c.err)) << testing::PrintToString(c.args) << "\n" << r.err;
  }
  ExpectNothingRunOrLeft();
}

}  // namespace
