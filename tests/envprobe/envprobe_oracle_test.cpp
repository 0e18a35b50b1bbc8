// The Oracle sections of the envprobe report, on a fake machine: homes from
// oratab and from a VSE's configuration, listed in both passes, and their
// native and ODBC properties with -a and with -o, scope from -z.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/EnvprobeRun.h"
#include "tests/support/FakeMachine.h"
#include "tests/support/FakeOracle.h"
#include "tests/support/FakeVse.h"

namespace {

using testsupport::FakeMachine;
using testsupport::FakeOracle;
using testsupport::FakeVse;
using testsupport::TnsEntry;

using testsupport::kEnvprobe;
using testsupport::kOdbcDriver;

const std::string kOra1 = "/usr/oracle/ora1";
const std::string kOra2 = "/usr/oracle/ora2";
const std::string kOra3 = "/usr/oracle/ora3";

/// A machine named orahost with three Oracle homes:
///  ora1 (oratab): version, lib/, instance PROD, aliases for PROD on this
///    machine (by name and by a dotted name) and one alias elsewhere;
///  ora2 (oratab): version, instance TEST, listener.ora but no tnsnames.ora;
///  ora3 (named only by a VSE): a bare home.
/// oratab also names ora1 again, a line of four fields and a directory
/// without bin/sqlplus; the VSE names ora1 again too.
class OracleMachine {
 public:
  OracleMachine() {
    machine.SetHost("orahost", "192.0.2.20");
    FakeOracle(machine, kOra1)
        .version("19.3.0.0.0")
        .libraries(true, false)
        .sid("PROD")
        .tnsnames("# net service names\n" + TnsEntry("PROD", "orahost", "PROD") +
                  "PROD2.WORLD =\n"
                  "  (DESCRIPTION =\n"
                  "    (ADDRESS = (PROTOCOL = TCP)(HOST = orahost.example.com)(PORT = 1521))\n"
                  "    (ADDRESS = (PROTOCOL = TCP)(HOST = dbfar)(PORT = 1521))\n"
                  "    (CONNECT_DATA = (SID = PROD))\n"
                  "  )\n" +
                  TnsEntry("FAR", "dbfar", "FARDB"));
    FakeOracle(machine, kOra2)
        .version("12.2.0.1.0")
        .sid("TEST")
        .listener("SID_LIST_LISTENER =\n"
                  "  (SID_LIST =\n"
                  "    (SID_DESC = (GLOBAL_DBNAME = test.example)(SID_NAME = TEST)(ORACLE_HOME = " + kOra2 + "))\n"
                  "    (SID_DESC = (SID_NAME = PROD)(ORACLE_HOME = " + kOra1 + "))\n"
                  "  )\n");
    FakeOracle(machine, kOra3);
    FakeOracle(machine, "/usr/oracle/none").remove("bin/sqlplus");
    testsupport::WriteOratab(machine,
                             "# homes of this machine\n"
                             "PROD:" + kOra1 + "/:N\n"
                             "   TEST : " + kOra2 + " : Y   # test instance\n"
                             "bad:" + kOra2 + ":N:extra\n"
                             "again:" + kOra1 + ":N\n"
                             "none:/usr/oracle/none:N\n");
    FakeVse(machine, "/usr/vse1")
        .porting("6.2")
        .tabledef("*:*:oracle(ORACLE_HOME=" + kOra1 + "):\n*:000:oracle(ORACLE_HOME=" + kOra3 + "/):\n");
    testsupport::WriteVseList(machine, "/usr/vse1\n");
    odbcIni = machine.Write("home/odbc.ini",
                            "[ODBC Data Sources]\n"
                            "prod = Oracle 19 ODBC driver\n"
                            "far = Oracle 19 ODBC driver\n"
                            "test = Oracle 12 ODBC driver\n"
                            "maria = MariaDB\n"
                            "\n[prod]\nDriver = " + kOdbcDriver + "\nDB = PROD\n"
                            "\n[far]\nDriver = " + kOdbcDriver + "\nDB = FAR\n"
                            "\n[test]\nDriver = " + kOdbcDriver + "\nDB = TEST\n"
                            "\n[maria]\nDriver = " + kOdbcDriver + "\nDB = PROD\n");
    work = machine.MakeDir("work");
  }

  testsupport::RunResult Run(const std::vector<std::string>& args) const {
    return testsupport::RunEnvprobe(machine, work, odbcIni, args);
  }

  FakeMachine machine;
  std::string odbcIni;
  std::string work;
};

std::string Key(const std::string& home) { return "    ORACLE_HOME=" + home + "\n"; }

/// The property lines of the three homes, per pass and scope 2.
std::string Ora1Native() {
  return Key(kOra1) +
         "        VERSION=19.3.0.0.0\n"
         "        LIBRARY_PATH=/usr/oracle/ora1/lib:/usr/oracle/ora1\n"
         "        TNS_ADMIN=/usr/oracle/ora1/network/admin\n"
         "        ORACLE_SID=PROD\n"
         "        TWO_TASK=PROD\n"
         "        TWO_TASK=PROD2.WORLD\n"
         "        TWO_TASK=FAR\n";
}
std::string Ora2Native() {
  return Key(kOra2) +
         "        VERSION=12.2.0.1.0\n"
         "        LIBRARY_PATH=/usr/oracle/ora2\n"
         "        TNS_ADMIN=/usr/oracle/ora2/network/admin\n"
         "        ORACLE_SID=TEST\n";
}
std::string Ora3Native() { return Key(kOra3) + "        LIBRARY_PATH=/usr/oracle/ora3\n"; }
std::string Ora1Odbc(const std::string& ini) {
  return Key(kOra1) +
         "        VERSION=19.3.0.0.0\n"
         "        LIBRARY_PATH=/usr/oracle/ora1/lib:/usr/oracle/ora1\n"
         "        ODBCINI=" + ini + "\n"
         "        DSN=prod \"Oracle 19 ODBC driver\"\n"
         "            ALIAS=PROD\n"
         "            ORACLE_SID=PROD\n"
         "        DSN=far \"Oracle 19 ODBC driver\"\n"
         "            ALIAS=FAR\n"
         "        TNS_ADMIN=/usr/oracle/ora1/network/admin\n";
}
std::string Ora2Odbc(const std::string& ini) {
  return Key(kOra2) +
         "        VERSION=12.2.0.1.0\n"
         "        LIBRARY_PATH=/usr/oracle/ora2\n"
         "        ODBCINI=" + ini + "\n"
         "        TNS_ADMIN=/usr/oracle/ora2/network/admin\n";
}
std::string Ora3Odbc(const std::string& ini) {
  return Key(kOra3) + "        LIBRARY_PATH=/usr/oracle/ora3\n        ODBCINI=" + ini + "\n";
}

const std::string kVornSection = "VORN PROPERTIES\n    VSE=/usr/vse1\n\n";
/// The same VSE with -a: its query tool finds no table, so the version is
/// empty in each part (local scopes only; it has no remote systems).
std::string VornDetails(int scope) {
  return scope == 1 ? kVornSection : "VORN PROPERTIES\n    VSE=/usr/vse1\n        VERSION=___\n\n";
}
const std::string kNative = "ORACLE PROPERTIES (NATIVE)\n";
const std::string kOdbc = "ORACLE PROPERTIES (ODBC)\n";

class EnvprobeOracle : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(access(kOdbcDriver.c_str(), R_OK), 0) << "missing ODBC driver " << kOdbcDriver; }
  OracleMachine m;
};

TEST_F(EnvprobeOracle, ListsOratabHomesThenVseHomesInBothPasses) {
  auto r = m.Run({});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string keys = Key(kOra1) + Key(kOra2) + Key(kOra3);
  EXPECT_EQ(r.out, kVornSection + kNative + keys + "\n" + kOdbc + keys + "\n");
}

TEST_F(EnvprobeOracle, DetailsPrintNativeAndOdbcProperties) {
  auto r = m.Run({"-a", "-z", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, VornDetails(2) + kNative + Ora1Native() + Ora2Native() + Ora3Native() + "\n" + kOdbc +
                       Ora1Odbc(m.odbcIni) + Ora2Odbc(m.odbcIni) + Ora3Odbc(m.odbcIni) + "\n");
}

TEST_F(EnvprobeOracle, RequestedHomePerScope) {
  const std::string lib = "        LIBRARY_PATH=/usr/oracle/ora1/lib:/usr/oracle/ora1\n";
  const std::string tns = "        TNS_ADMIN=/usr/oracle/ora1/network/admin\n";
  const std::string ini = "        ODBCINI=" + m.odbcIni + "\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"-z2", "-o", kOra1}, kNative + Ora1Native() + "\n" + kOdbc + Ora1Odbc(m.odbcIni)},
      {{"-o", kOra1},
       kNative + Key(kOra1) + "        VERSION=19.3.0.0.0\n" + lib + tns +
           "        ORACLE_SID=PROD\n        TWO_TASK=PROD\n        TWO_TASK=PROD2.WORLD\n\n" + kOdbc + Key(kOra1) +
           "        VERSION=19.3.0.0.0\n" + lib + ini +
           "        DSN=prod \"Oracle 19 ODBC driver\"\n            ALIAS=PROD\n            ORACLE_SID=PROD\n" + tns},
      {{"-z", "1", "-o", kOra1},
       kNative + Key(kOra1) + lib + tns + "        TWO_TASK=FAR\n\n" + kOdbc + Key(kOra1) + lib + ini +
           "        DSN=far \"Oracle 19 ODBC driver\"\n            ALIAS=FAR\n" + tns},
      // Two requests, one block pair each; ora2 has no tnsnames.ora: instances only.
      {{"-z", "2", "-o", kOra2, "-o", kOra1},
       kNative + Ora2Native() + "\n" + kOdbc + Ora2Odbc(m.odbcIni) + kNative + Ora1Native() + "\n" + kOdbc +
           Ora1Odbc(m.odbcIni)},
  };
  for (const auto& c : cases) {
    auto r = m.Run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
  }
}

TEST_F(EnvprobeOracle, InvalidRequestedHomeReportsAndSkipsOdbc) {
  auto r = m.Run({"-o", "/usr/oracle/none", "-o", kOra3});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kNative + kNative + Ora3Native() + "\n" + kOdbc + Ora3Odbc(m.odbcIni));
  EXPECT_NE(r.err.find(" : OS Error: 2 -> "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[/usr/oracle/none/bin/sqlplus]"), std::string::npos) << r.err;
}

// The ODBC configuration, each home's net files and dbs/, oratab, the VSE list and each VSE's lib/ and tabledef are read once per
// run, however many homes, passes and data sources ask for them: every open
// is counted with strace while the report stays what it is without it.
TEST_F(EnvprobeOracle, ProductFilesAreOpenedOncePerRun) {
  const std::string trace = m.machine.Path("opens.txt");
  testsupport::RunOptions options;
  options.cwd = m.work;
  options.env["ODBCINI"] = m.odbcIni;
  options.env["HOME"] = m.work;
  // The leak checker of a sanitizer build cannot run under ptrace.
  options.env["ASAN_OPTIONS"] = "detect_leaks=0";
  auto r = m.machine.Run("/usr/bin/strace", {"-f", "-qq", "-e", "trace=open,openat", "-o", trace, kEnvprobe, "-a",
                                             "-z", "2"},
                         options);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, VornDetails(2) + kNative + Ora1Native() + Ora2Native() + Ora3Native() + "\n" + kOdbc +
                       Ora1Odbc(m.odbcIni) + Ora2Odbc(m.odbcIni) + Ora3Odbc(m.odbcIni) + "\n");
  const std::string opens = testsupport::ReadFile(trace).value_or("");
  ASSERT_NE(opens.find("openat("), std::string::npos) << "strace recorded no open";
  auto count = [&opens](const std::string& path) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = opens.find("\"" + path + "\"", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  EXPECT_EQ(count(m.odbcIni), 1u) << opens;
  EXPECT_EQ(count(kOra1 + "/network/admin/tnsnames.ora"), 1u) << opens;
  EXPECT_EQ(count(kOra2 + "/network/admin/listener.ora"), 1u) << opens;
  for (const std::string& path : {std::string("/etc/oratab"), std::string("/usr/adm/vselist"),
                                  std::string("/usr/vse1/lib"), std::string("/usr/vse1/lib/tabledef6.2"),
                                  kOra1 + "/dbs", kOra2 + "/dbs"}) {
    EXPECT_EQ(count(path), 1u) << path << "\n" << opens;
  }
}

}  // namespace
