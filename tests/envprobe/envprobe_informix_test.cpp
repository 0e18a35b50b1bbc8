// The Informix sections of the envprobe report, on a fake machine: server
// installations in the fixed directories and named by a VSE, listed in both
// passes, and their native and ODBC properties with -a and with -i, scope
// from -z.  onstat and dbaccess are the recording test doubles.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/EnvprobeRun.h"
#include "tests/support/FakeInformix.h"
#include "tests/support/FakeMachine.h"
#include "tests/support/FakeVse.h"

namespace {

using testsupport::FakeInformix;
using testsupport::FakeMachine;
using testsupport::FakeVse;

using testsupport::kEnvprobe;
using testsupport::kOdbcDriver;

const std::string kIfx = "/opt/informix";
const std::string kIbm = "/opt/IBM/informix";
const std::string kIfx2 = "/usr/informix2";

/// A machine named ifxhost:
///  /opt/informix: server and client installation with lib/ and lib/esql/;
///    sqlhosts with ol_prod (this machine, up, two databases), ol_test
///    (localhost, down) and far (another machine); onconfig.std names a
///    server that must not count;
///  /opt/IBM/informix: a client installation only;
///  /usr/informix2 (named only by a VSE): a server installation without
///    sqlhosts, whose client installations are the two above.
class InformixMachine {
 public:
  InformixMachine()
      : ifx(machine, kIfx), ibm(machine, kIbm), ifx2(machine, kIfx2) {
    machine.SetHost("ifxhost", "192.0.2.30");
    ifx.client()
        .libraries(true, false, true)
        .sqlhosts("# servers\n"
                  "ol_prod onsoctcp ifxhost svc_prod\n"
                  "ol_test onipcshm localhost svc_test\n"
                  "far     onsoctcp dbfar.example svc_far\n"
                  "bad     onsoctcp\n")
        .onconfig("onconfig.prod", "DBSERVERNAME ol_prod\n")
        .onconfig("onconfig.test", "DBSERVERNAME ol_test\n")
        .onconfig("onconfig.std", "DBSERVERNAME far\n")
        .version("ol_prod", "14.10.FC5")
        .databases("ol_prod", {"stores", "sysmaster"})
        .roles("ol_prod", "stores", {"clerk"})
        .down("ol_test", "shared memory not initialized\n");
    ibm.remove("bin/onstat").remove("bin/dbaccess").client();
    FakeVse(machine, "/usr/vse1").porting("6.2").tabledef("*:*:informix(INFORMIXDIR=" + kIfx2 + "/):\n");
    testsupport::WriteVseList(machine, "/usr/vse1\n");
    odbcIni = machine.Write("home/odbc.ini",
                            "[ODBC Data Sources]\n"
                            "prod = Informix ODBC driver\n"
                            "far = Informix ODBC driver\n"
                            "maria = MariaDB\n"
                            "\n[prod]\nDriver = " + kOdbcDriver + "\nServerName = ol_prod\n"
                            "\n[far]\nDriver = " + kOdbcDriver + "\nServerName = FAR\n"
                            "\n[maria]\nDriver = " + kOdbcDriver + "\nServerName = ol_prod\n");
    work = machine.MakeDir("work");
  }

  testsupport::RunResult Run(const std::vector<std::string>& args) const {
    return testsupport::RunEnvprobe(machine, work, odbcIni, args);
  }

  FakeMachine machine;
  FakeInformix ifx, ibm, ifx2;
  std::string odbcIni;
  std::string work;
};

std::string Key(const std::string& home) { return "    INFORMIXDIR=" + home + "\n"; }

const std::string kVersion = "        VERSION=14.10.FC5\n";
const std::string kIfxClients =
    "        INFORMIXDIR_ICONNECT=/opt/informix\n"
    "            LIBRARY_PATH=/opt/informix/lib/esql:/opt/informix/lib\n";
const std::string kIfx2Clients = kIfxClients + "        INFORMIXDIR_ICONNECT=/opt/IBM/informix\n";
const std::string kProd =
    "            INFORMIXSQLHOSTS=/opt/informix/etc/sqlhosts\n"
    "            ONCONFIG=onconfig.prod\n"
    "            HOST=ifxhost\n"
    "            PROTOCOL=onsoctcp\n"
    "            SERVICE=svc_prod\n"
    "            DATABASE=stores\n"
    "                ROLE=clerk\n"
    "            DATABASE=sysmaster\n";
const std::string kTest =
    "            INFORMIXSQLHOSTS=/opt/informix/etc/sqlhosts\n"
    "            ONCONFIG=onconfig.test\n"
    "            HOST=localhost\n"
    "            PROTOCOL=onipcshm\n"
    "            SERVICE=svc_test\n"
    "            ERROR=shared memory not initialized \"\"/opt/informix/bin/onstat\" -i < /dev/null\"\n";
const std::string kFar =
    "            INFORMIXSQLHOSTS=/opt/informix/etc/sqlhosts\n"
    "            HOST=dbfar.example\n"
    "            PROTOCOL=onsoctcp\n"
    "            SERVICE=svc_far\n";

std::string IfxNative(int scope) {
  std::string out = Key(kIfx);
  if (scope != 1) out += kVersion;
  out += kIfxClients;
  if (scope != 1) out += "        INFORMIXSERVER=ol_prod\n" + kProd + "        INFORMIXSERVER=ol_test\n" + kTest;
  if (scope != 0) out += "        INFORMIXSERVER=far\n" + kFar;
  return out;
}
std::string IfxOdbc(int scope, const std::string& ini) {
  std::string out = Key(kIfx);
  if (scope != 1) out += kVersion;
  out += kIfxClients + "        ODBCINI=" + ini + "\n";
  if (scope != 1) out += "        DSN=prod \"Informix ODBC driver\"\n            INFORMIXSERVER=ol_prod\n" + kProd;
  if (scope != 0) out += "        DSN=far \"Informix ODBC driver\"\n            INFORMIXSERVER=far\n" + kFar;
  return out;
}
std::string Ifx2Native() { return Key(kIfx2) + kIfx2Clients; }
std::string Ifx2Odbc(const std::string& ini) { return Key(kIfx2) + kIfx2Clients + "        ODBCINI=" + ini + "\n"; }

const std::string kVornSection = "VORN PROPERTIES\n    VSE=/usr/vse1\n\n";
/// The same VSE with -a: its query tool finds no table, so the version is
/// empty in each part (local scopes only; it has no remote systems).
std::string VornDetails(int scope) {
  return scope == 1 ? kVornSection : "VORN PROPERTIES\n    VSE=/usr/vse1\n        VERSION=___\n\n";
}
const std::string kNative = "INFORMIX PROPERTIES (NATIVE)\n";
const std::string kOdbc = "INFORMIX PROPERTIES (ODBC)\n";

class EnvprobeInformix : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(access(kOdbcDriver.c_str(), R_OK), 0) << "missing ODBC driver " << kOdbcDriver; }
  /// Nothing but the fixture's own files is left in the working directory.
  void ExpectCleanWork() {
    for (const auto& entry : std::filesystem::directory_iterator(m.work)) {
      ADD_FAILURE() << "left behind: " << entry.path();
    }
  }
  InformixMachine m;
};

TEST_F(EnvprobeInformix, ListsFixedThenVseInstallationsInBothPasses) {
  auto r = m.Run({});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string keys = Key(kIfx) + Key(kIfx2);
  EXPECT_EQ(r.out, kVornSection + kNative + keys + "\n" + kOdbc + keys + "\n");
  EXPECT_EQ(m.ifx.toolLog(), "") << "the listing runs no tool";
}

TEST_F(EnvprobeInformix, DetailsPrintNativeAndOdbcPropertiesPerScope) {
  for (int scope : {0, 1, 2}) {
    auto r = m.Run({"-a", "-z", std::to_string(scope)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, VornDetails(scope) + kNative + IfxNative(scope) + Ifx2Native() + "\n" + kOdbc +
                         IfxOdbc(scope, m.odbcIni) + Ifx2Odbc(m.odbcIni) + "\n")
        << "scope " << scope;
  }
  ExpectCleanWork();
  // The tools saw the installation, the server and its files; the server that
  // is down was never queried.
  const std::string log = m.ifx.toolLog();
  EXPECT_NE(log.find("dbaccess [sysmaster] [-]\n  INFORMIXDIR=/opt/informix\n  INFORMIXSERVER=ol_prod\n"
                     "  ONCONFIG=onconfig.prod\n  INFORMIXSQLHOSTS=/opt/informix/etc/sqlhosts\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("dbaccess [sysmaster] [-]\n  INFORMIXDIR=/opt/informix\n  INFORMIXSERVER=ol_test\n"),
            std::string::npos)
      << log;
}

TEST_F(EnvprobeInformix, RequestedInstallationPerScope) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"-i", kIfx}, kNative + IfxNative(0) + "\n" + kOdbc + IfxOdbc(0, m.odbcIni)},
      {{"-z", "1", "-i", kIfx}, kNative + IfxNative(1) + "\n" + kOdbc + IfxOdbc(1, m.odbcIni)},
      {{"-z2", "-i", kIfx2, "-i", kIfx},
       kNative + Ifx2Native() + "\n" + kOdbc + Ifx2Odbc(m.odbcIni) + kNative + IfxNative(2) + "\n" + kOdbc +
           IfxOdbc(2, m.odbcIni)},
  };
  for (const auto& c : cases) {
    auto r = m.Run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
  }
  ExpectCleanWork();
}

TEST_F(EnvprobeInformix, InvalidRequestedInstallationReportsAndSkipsOdbc) {
  auto r = m.Run({"-i", kIbm, "-i", kIfx2});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kNative + kNative + Ifx2Native() + "\n" + kOdbc + Ifx2Odbc(m.odbcIni));
  EXPECT_TRUE(testsupport::MatchesRegex(
      r.err, "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} : OS Error: 2 -> [^\n]* \\[" + kIbm +
                 "/bin/onstat\\]\n"))
      << r.err;
}

// sqlhosts and each onconfig file are read once per run, however many
// passes, servers and data sources there are: every open is counted with
// strace while the report stays what it is without it.
TEST_F(EnvprobeInformix, ProductFilesAreOpenedOncePerRun) {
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
  EXPECT_EQ(r.out, VornDetails(2) + kNative + IfxNative(2) + Ifx2Native() + "\n" + kOdbc + IfxOdbc(2, m.odbcIni) +
                       Ifx2Odbc(m.odbcIni) + "\n");
  const std::string opens = testsupport::ReadFile(trace).value_or("");
  ASSERT_NE(opens.find("openat("), std::string::npos) << "strace recorded no open";
  auto count = [&opens](const std::string& path) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = opens.find("\"" + path + "\"", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  EXPECT_EQ(count(kIfx + "/etc/sqlhosts"), 1u) << opens;
  EXPECT_EQ(count(kIfx + "/etc/onconfig.prod"), 1u) << opens;
  EXPECT_EQ(count(kIfx + "/etc/onconfig.std"), 0u) << opens;
  EXPECT_EQ(count(m.odbcIni), 1u) << opens;
}

}  // namespace
