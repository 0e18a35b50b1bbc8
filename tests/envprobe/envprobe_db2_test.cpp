// The DB2 sections of the envprobe report, on a fake machine: installations
// found through the instance owners registered under /var/db2 and through a
// VSE's DB2DIR, listed in both passes, and their native and ODBC properties
// with -a and with -d, scope from -z.  The command line processor and
// db2level are fixture scripts that record how they were called.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/EnvprobeRun.h"
#include "tests/support/FakeDB2.h"
#include "tests/support/FakeMachine.h"
#include "tests/support/FakeVse.h"

namespace {

using testsupport::DB2Listing;
using testsupport::DB2LevelLine;
using testsupport::DB2Owners;
using testsupport::FakeDB2;
using testsupport::FakeMachine;
using testsupport::FakeVse;
using testsupport::MatchesRegex;

using testsupport::kEnvprobe;
using testsupport::kOdbcDriver;

const std::string kV115 = "/opt/ibm/db2/V11.5";  // two instances
const std::string kV105 = "/opt/ibm/db2/V10.5";  // reached only through db2as
const std::string kV97 = "/opt/ibm/db2/V9.7";    // named only by a VSE
const std::string kListingError = "SQL1032N  No start database manager command was issued.  SQLSTATE=57019";

/// A machine with three installations:
///  V11.5: instances db2inst2 (its listing and db2level fail) and db2inst1
///    (local SAMPLE with a comment and TOOLSDB, remote FARDB; release 11054);
///  V10.5: only the administration instance db2as links into it;
///  V9.7: named by the VSE (which names V11.5 again).
/// The registry also names an owner without sqllib and a login that does
/// not exist.
class DB2Machine {
 public:
  DB2Machine() : v115(machine, kV115), v105(machine, kV105), v97(machine, kV97), owners(machine) {
    machine.SetHost("db2host", "192.0.2.30");
    v115.listing("db2inst1", DB2Listing({{"SAMPLE", "SAMPLE", "Sample database", "Indirect"},
                                         {"FARDB", "FARDB", "", "Remote"},
                                         {"TOOLSDB", "TOOLSDB", "", "Indirect"}}))
        .failing("db2inst2", kListingError + "\n")
        .level("db2inst1", DB2LevelLine("11054"));
    owners.add("db2inst1", "/opt/db2home/db2inst1", kV115 + "/lib")
        .add("db2inst2", "/opt/db2home/db2inst2", kV115 + "/lib")
        .add("db2as", "/opt/db2home/db2as", kV105 + "/lib")
        .add("lost", "/opt/db2home/lost", "")
        .registry("V11.5", "db2inst2\ndb2inst1\nlost\nnosuchuser\n")
        .registry("das", "db2as\n");
    FakeVse(machine, "/usr/vse1")
        .porting("6.2")
        .tabledef("*:*:db2(DB2DIR=" + kV97 + "/):\n*:000:db2(DB2DIR=" + kV115 + "):\n");
    testsupport::WriteVseList(machine, "/usr/vse1\n");
    odbcIni = machine.Write("home/odbc.ini",
                            "[ODBC Data Sources]\n"
                            "sample = IBM DB2 ODBC DRIVER\n"
                            "FARDB = DB2\n"
                            "nodb = DB2\n"
                            "maria = MariaDB\n"
                            "\n[sample]\nDriver = " + kOdbcDriver + "\n"
                            "\n[FARDB]\nDriver = " + kOdbcDriver + "\n"
                            "\n[nodb]\nDriver = " + kOdbcDriver + "\n"
                            "\n[maria]\nDriver = " + kOdbcDriver + "\n");
    work = machine.MakeDir("work");
  }

  testsupport::RunResult Run(const std::vector<std::string>& args) const {
    return testsupport::RunEnvprobe(machine, work, odbcIni, args);
  }

  FakeMachine machine;
  FakeDB2 v115, v105, v97;
  DB2Owners owners;
  std::string odbcIni;
  std::string work;
};

std::string Key(const std::string& home) { return "    DB2DIR=" + home + "\n"; }

const std::string kHead = "        VERSION=11.05.0004\n        LIBRARY_PATH=/opt/ibm/db2/V11.5/lib\n";
const std::string kFailed = "            ERROR=" + kListingError + " \"db2 list database directory\"\n";
const std::string kInst1 = "        DB2INSTANCE=db2inst1\n";
const std::string kInst2 = "        DB2INSTANCE=db2inst2\n";
const std::string kCli = "        DB2CLIINIPATH=\n";

std::string NativeLocal() {
  return kInst2 + kCli + kFailed + kInst1 + kCli +
         "            DATABASE=SAMPLE \"SAMPLE [Sample database]\"\n"
         "            DATABASE=TOOLSDB \"TOOLSDB\"\n";
}
std::string NativeRemote() { return kInst2 + kFailed + kInst1 + "            DATABASE=FARDB \"FARDB\"\n"; }
std::string OdbcLocal() {
  return kInst2 + kCli + kFailed + kInst1 + kCli +
         "            DSN=sample \"IBM DB2 ODBC DRIVER\"\n"
         "                DATABASE=SAMPLE \"SAMPLE [Sample database]\"\n";
}
std::string OdbcRemote() {
  return kInst2 + kFailed + kInst1 + "            DSN=FARDB \"DB2\"\n                DATABASE=FARDB \"FARDB\"\n";
}

const std::string kVornSection = "VORN PROPERTIES\n    VSE=/usr/vse1\n\n";
/// The same VSE with -a: its query tool finds no table, so the version is
/// empty in each part (local scopes only; it has no remote systems).
std::string VornDetails(int scope) {
  return scope == 1 ? kVornSection : "VORN PROPERTIES\n    VSE=/usr/vse1\n        VERSION=___\n\n";
}
const std::string kNative = "DB2 PROPERTIES (NATIVE)\n";
const std::string kOdbc = "DB2 PROPERTIES (ODBC)\n";
const std::string kStamp = R"([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} : )";
const std::string kNoVersionLine = kStamp + R"(OS Error: -1 -> Unable to determine version \[__GetDB2Version\])" + "\n";

class EnvprobeDB2 : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(access(kOdbcDriver.c_str(), R_OK), 0) << "missing ODBC driver " << kOdbcDriver; }
  DB2Machine m;
};

TEST_F(EnvprobeDB2, ListsRegistryThenVseInstallationsInBothPasses) {
  auto r = m.Run({});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string keys = Key(kV115) + Key(kV105) + Key(kV97);
  EXPECT_EQ(r.out, kVornSection + kNative + keys + "\n" + kOdbc + keys + "\n");
  // The listing runs no tool.
  EXPECT_EQ(m.v115.calls(), "");
}

TEST_F(EnvprobeDB2, DetailsPrintNativeAndOdbcProperties) {
  auto r = m.Run({"-a", "-z", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, VornDetails(2) + kNative + Key(kV115) + kHead + NativeLocal() + NativeRemote() + "\n" + kOdbc +
                       Key(kV115) + kHead + "        ODBCINI=" + m.odbcIni + "\n" + OdbcLocal() + OdbcRemote() +
                       "\n");
  // The installations without an instance have no version: one line each per pass.
  EXPECT_TRUE(MatchesRegex(r.err, "(" + kNoVersionLine + "){4}")) << r.err;

  // Per pass: db2level for db2inst2 (fails) and db2inst1, then one listing
  // per instance, each with its instance and the installation's bin last in
  // PATH; the front end's PATH is back for the next pass.
  const std::string bin = kV115 + "/bin";
  const std::string pass = bin + "/db2level||DB2INSTANCE=db2inst2|PATH=/usr/bin:/bin\n" +
                           bin + "/db2level||DB2INSTANCE=db2inst1|PATH=/usr/bin:/bin\n" +
                           bin + "/db2|list database directory|DB2INSTANCE=db2inst2|PATH=/usr/bin:/bin:" + bin + "\n" +
                           bin + "/db2|list database directory|DB2INSTANCE=db2inst1|PATH=/usr/bin:/bin:" + bin + "\n";
  EXPECT_EQ(m.v115.calls(), pass + pass);
}

TEST_F(EnvprobeDB2, RequestedInstallationPerScope) {
  const std::string ini = "        ODBCINI=" + m.odbcIni + "\n";
  const std::string lib = "        LIBRARY_PATH=/opt/ibm/db2/V11.5/lib\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"-d", kV115}, kNative + Key(kV115) + kHead + NativeLocal() + "\n" + kOdbc + Key(kV115) + kHead + ini + OdbcLocal()},
      {{"-z", "1", "-d", kV115},
       kNative + Key(kV115) + lib + NativeRemote() + "\n" + kOdbc + Key(kV115) + lib + ini + OdbcRemote()},
      {{"-z2", "-d", kV115},
       kNative + Key(kV115) + kHead + NativeLocal() + NativeRemote() + "\n" + kOdbc + Key(kV115) + kHead + ini +
           OdbcLocal() + OdbcRemote()},
      // Remote scope needs no version: an installation without instances.
      {{"-z", "1", "-d", kV97},
       kNative + Key(kV97) + "        LIBRARY_PATH=/opt/ibm/db2/V9.7/lib\n\n" + kOdbc + Key(kV97) +
           "        LIBRARY_PATH=/opt/ibm/db2/V9.7/lib\n" + ini},
  };
  for (const auto& c : cases) {
    auto r = m.Run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
  }
}

TEST_F(EnvprobeDB2, FailingRequestPrintsItsHeaderAndTheErrorLine) {
  auto r = m.Run({"-d", "/opt/ibm/db2/none", "-d", kV105});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kNative + kNative);
  EXPECT_TRUE(MatchesRegex(r.err, kStamp + R"(OS Error: 2 -> No such file or directory \[/opt/ibm/db2/none\])" +
                                      "\n" + kNoVersionLine))
      << r.err;
}

}  // namespace
