// The Ingres sections of the envprobe report, on a fake machine: the
// installations below /opt/CA listed in both passes, and their native and
// ODBC properties with -a and with -n, scope from -z.  The installations'
// tools are fixture scripts that record how envprobe ran them.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/EnvprobeRun.h"
#include "tests/support/FakeIngres.h"
#include "tests/support/FakeMachine.h"

namespace {

using testsupport::FakeIngres;
using testsupport::FakeMachine;

using testsupport::kEnvprobe;
using testsupport::kOdbcDriver;

const std::string kII = "/opt/CA/IngresII";
const std::string kVW = "/opt/CA/IngresVW";

/// A machine named inghost with two installations below /opt/CA:
///  IngresII (code II): reached without vnode and through nodea and NodeB
///    (this host), with vnodes far1 and far2 of other hosts, and nodex of
///    another installation of this host; NodeB's query fails, so its
///    databases come from the data directory; far2 cannot be reached;
///  IngresVW: a version file of two lines and a net utility that fails.
/// /opt/CA also holds a directory without ingres/bin/sql and one whose name
/// does not start with Ingres.
class IngresMachine {
 public:
  IngresMachine() {
    machine.SetHost("inghost", "192.0.2.30");
    ii.version("II 10.2/0001 (a64.lnx/100)\n")
        .libraries()
        .setting("II_INSTALLATION", "II")
        .setting("II_DATABASE", kII)
        .connection("Global", "nodea", "inghost", "II")
        .connection("Global", "far1", "dbfar", "II")
        .connection("Global", "nodex", "inghost.example.com", "XX")
        .connection("Private", "NodeB", "192.0.2.30", "II")
        .connection("Private", "far2", "dbfar2", "II")
        .databases("iidbdb", {"iidbdb", "sales"})
        .databases("nodea::iidbdb", {"iidbdb", "sales"})
        .databases("far1::iidbdb", {"iidbdb", "remote1"})
        .file("ingres/data/default/zeta/aaaaaaaa.t00", "")
        .file("ingres/data/default/beta/aaaaaaaa.t00", "");
    vw.version("II 9.2/0143 (a64.lnx/143)\nII 9.3/0001 (a64.lnx/1)\n")
        .libraries()
        .setting("II_INSTALLATION", "VW")
        .fail("netutil", "E_GC0002 name server down\n");
    FakeIngres(machine, "/opt/CA/Ingres_bad").remove("ingres/bin/sql");
    FakeIngres(machine, "/opt/CA/Other");
    odbcIni = machine.Write("home/odbc.ini",
                            "[ODBC Data Sources]\n"
                            "ing_loc = Ingres 10.2\n"
                            "maria = MariaDB\n"
                            "ing_far = Ingres 10.2\n"
                            "ing_self = INGRES\n"
                            "ing_unknown = Ingres\n"
                            "\n[ing_loc]\nDriver = " + kOdbcDriver + "\nServer = nodea\n"
                            "\n[maria]\nDriver = " + kOdbcDriver + "\nServer = nodea\n"
                            "\n[ing_far]\nDriver = " + kOdbcDriver + "\nServer = far1\n"
                            "\n[ing_self]\nDriver = " + kOdbcDriver + "\nServer = nodeb\n"
                            "\n[ing_unknown]\nDriver = " + kOdbcDriver + "\nServer = nowhere\n");
    work = machine.MakeDir("work");
  }

  testsupport::RunResult Run(const std::vector<std::string>& args) const {
    return testsupport::RunEnvprobe(machine, work, odbcIni, args);
  }

  /// The temporary command files are all gone.
  std::vector<std::string> WorkEntries() const {
    std::vector<std::string> names;
    if (DIR* dir = opendir(work.c_str())) {
      while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(dir);
    }
    return names;
  }

  FakeMachine machine;
  FakeIngres ii{machine, kII};
  FakeIngres vw{machine, kVW};
  std::string odbcIni;
  std::string work;
};

std::string Key(const std::string& home) { return "    II_SYSTEM=" + home + "\n"; }

const std::string kNative = "INGRES PROPERTIES (NATIVE)\n";
const std::string kOdbc = "INGRES PROPERTIES (ODBC)\n";
const std::string kIIHead =
    "        VERSION=10.02.0001\n"
    "        LIBRARY_PATH=/opt/CA/IngresII/ingres/lib\n";
const std::string kIILocalVNodes =
    "        VNODE=\n"
    "            DATABASE=iidbdb\n"
    "            DATABASE=sales\n"
    "        VNODE=NodeB\n"
    "            DATABASE=beta\n"
    "            DATABASE=zeta\n"
    "        VNODE=nodea\n"
    "            DATABASE=iidbdb\n"
    "            DATABASE=sales\n";
const std::string kIIRemoteVNodes =
    "        VNODE=far1\n"
    "            DATABASE=iidbdb\n"
    "            DATABASE=remote1\n"
    "        VNODE=far2\n";
const std::string kIILocalDSNs =
    "        DSN=ing_loc \"Ingres 10.2\"\n"
    "            DATABASE=iidbdb\n"
    "            DATABASE=sales\n"
    "        DSN=ing_self \"INGRES\"\n"
    "            DATABASE=beta\n"
    "            DATABASE=zeta\n";
const std::string kIIRemoteDSNs =
    "        DSN=ing_far \"Ingres 10.2\"\n"
    "            DATABASE=iidbdb\n"
    "            DATABASE=remote1\n";
const std::string kVWLib = "        LIBRARY_PATH=/opt/CA/IngresVW/ingres/lib\n";

class EnvprobeIngres : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(access(kOdbcDriver.c_str(), R_OK), 0) << "missing ODBC driver " << kOdbcDriver; }
  std::string Ini() const { return "        ODBCINI=" + m.odbcIni + "\n"; }
  IngresMachine m;
};

TEST_F(EnvprobeIngres, ListsTheInstallationsInBothPasses) {
  auto r = m.Run({});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string keys = Key(kII) + Key(kVW);
  EXPECT_EQ(r.out, kNative + keys + "\n" + kOdbc + keys + "\n");
  // Listing alone runs no tool.
  EXPECT_EQ(m.ii.calls(), "");
}

TEST_F(EnvprobeIngres, DetailsPrintNativeAndOdbcProperties) {
  auto r = m.Run({"-a", "-z", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kNative + Key(kII) + kIIHead + kIILocalVNodes + kIIRemoteVNodes + Key(kVW) + kVWLib + "\n" +
                       kOdbc + Key(kII) + kIIHead + Ini() + kIILocalDSNs + kIIRemoteDSNs + Key(kVW) + kVWLib +
                       Ini() + "\n");
  EXPECT_EQ(m.WorkEntries(), std::vector<std::string>{});
  // The tools ran with the installation's environment.
  const std::string calls = m.ii.calls();
  const std::string environment = "  II_SYSTEM=/opt/CA/IngresII\n"
                                  "  PATH=/opt/CA/IngresII/ingres/bin:/usr/bin:/bin\n"
                                  "  LD_LIBRARY_PATH=/opt/CA/IngresII/ingres/lib\n";
  EXPECT_EQ(calls.rfind("ingprenv\n" + environment, 0), 0u) << calls;
  EXPECT_NE(calls.find("netutil [-file-]\n  input=show global connection * * * *\n" + environment),
            std::string::npos)
      << calls;
  EXPECT_NE(calls.find("sql [nodea::iidbdb] [-s] [-v\x01]\n  input=select name from iidatabase order by name\\g\n" +
                       environment),
            std::string::npos)
      << calls;
}

TEST_F(EnvprobeIngres, RequestedInstallationPerScope) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"-n", kII},
       kNative + Key(kII) + kIIHead + kIILocalVNodes + "\n" + kOdbc + Key(kII) + kIIHead + Ini() + kIILocalDSNs},
      {{"-z", "1", "-n", kII},
       kNative + Key(kII) + "        LIBRARY_PATH=/opt/CA/IngresII/ingres/lib\n" + kIIRemoteVNodes + "\n" + kOdbc +
           Key(kII) + "        LIBRARY_PATH=/opt/CA/IngresII/ingres/lib\n" + Ini() + kIIRemoteDSNs},
      {{"-z2", "-n", kVW, "-n", kII},
       kNative + Key(kVW) + kVWLib + "\n" + kOdbc + Key(kVW) + kVWLib + Ini() + kNative + Key(kII) + kIIHead +
           kIILocalVNodes + kIIRemoteVNodes + "\n" + kOdbc + Key(kII) + kIIHead + Ini() + kIILocalDSNs +
           kIIRemoteDSNs},
      // An installation that the listing leaves out can still be requested;
      // its unreadable version and its databases that cannot be listed
      // (the query fails and there is no II_DATABASE) leave entries out.
      {{"-n", "/opt/CA/Other"},
       kNative + Key("/opt/CA/Other") + "        VNODE=\n\n" + kOdbc + Key("/opt/CA/Other") + Ini()},
  };
  m.machine.Write("ingres/opt/CA/Other/ingres/version.rel", "garbage\n");
  for (const auto& c : cases) {
    auto r = m.Run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
  }
  EXPECT_EQ(m.WorkEntries(), std::vector<std::string>{});
}

TEST_F(EnvprobeIngres, FailingRequestPrintsItsHeaderAndTheErrorLine) {
  auto r = m.Run({"-n", "/opt/CA/Ingres_bad", "-n", "/opt/CA/none"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kNative + kNative);
  const std::string stamp = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} : ";
  EXPECT_TRUE(testsupport::MatchesRegex(
      r.err, stamp + "OS Error: 2 -> No such file or directory \\[/opt/CA/Ingres_bad/ingres/bin/sql\\]\n" + stamp +
                 "OS Error: 2 -> No such file or directory \\[/opt/CA/none\\]\n"))
      << r.err;

  // Locally an installation needs its version file; remotely it does not.
  m.ii.remove("ingres/version.rel");
  r = m.Run({"-n", kII});
  EXPECT_EQ(r.out, kNative);
  EXPECT_TRUE(testsupport::MatchesRegex(
      r.err, stamp + "OS Error: 2 -> No such file or directory \\[/opt/CA/IngresII/ingres/version.rel\\]\n"))
      << r.err;
  r = m.Run({"-z", "1", "-n", kII});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kNative + Key(kII) + "        LIBRARY_PATH=/opt/CA/IngresII/ingres/lib\n" + kIIRemoteVNodes +
                       "\n" + kOdbc + Key(kII) + "        LIBRARY_PATH=/opt/CA/IngresII/ingres/lib\n" + Ini() +
                       kIIRemoteDSNs);
}

}  // namespace
