// The Vorn section of the envprobe report, on a fake machine: the valid
// VSEs of /usr/adm/vselist in file order, once each, and with -a or -b the
// property tree of each VSE as its query tool answers, locally and for the
// remote systems of its users.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "tests/support/EnvprobeRun.h"
#include "tests/support/FakeMachine.h"
#include "tests/support/FakeOracle.h"
#include "tests/support/FakeVse.h"

namespace {

using testsupport::FakeMachine;
using testsupport::FakeVse;
using testsupport::RunOptions;
using testsupport::WriteOratab;

using testsupport::kEnvprobe;
// Matches the prefix that envprobe puts before each error line: a four-digit year, then two-digit
// month, day, hour, minute and second, then " : ".
const std::string kStamp = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} : ";

// Comment lines and blank lines in the vselist are skipped. Leading spaces, a trailing slash and a
// trailing "# ..." are dropped, so "  /usr/vse2/   # newest" counts as /usr/vse2. Its second entry
// is not printed again. /usr/vse3 is left out because its query tool is gone.
TEST(EnvprobeVorn, ListsTheValidVSEsOnceInVselistOrder) {
  FakeMachine machine;
  FakeVse(machine, "/usr/vse1").porting("6.2");
  FakeVse(machine, "/usr/vse2").porting("7.1");
  // The tool's file name carries the porting version, so removing bin/kvquery6.2 leaves /usr/vse3
  // without a tool.
  FakeVse(machine, "/usr/vse3").porting("6.2").remove("bin/kvquery6.2");
  testsupport::WriteVseList(machine,
                            "# environments of this machine\n"
                            "\n"
                            "  /usr/vse2/   # newest\n"
                            "/usr/vse1\n"
                            "/usr/vse2\n"
                            "/usr/vse3\n");
  // With no arguments only the list is printed, without any property tree.
  auto r = machine.Run(kEnvprobe, {});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The header comes first, then each VSE four spaces in, then one blank line closing the section.
  EXPECT_EQ(r.out, "VORN PROPERTIES\n    VSE=/usr/vse2\n    VSE=/usr/vse1\n\n");
}

// An empty list, and a list whose entries are all invalid (no tool, missing directory), print
// nothing at all, not even the header.
TEST(EnvprobeVorn, NoValidVSEPrintsNothing) {
  for (const std::string vselist : {"", "# nothing here\n/usr/vse3\n/usr/absent\n"}) {
    FakeMachine machine;
    FakeVse(machine, "/usr/vse3").porting("6.2").remove("bin/kvquery6.2");
    testsupport::WriteVseList(machine, vselist);
    auto r = machine.Run(kEnvprobe, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "") << vselist;
  }
  // A machine without /usr/adm/vselist at all.
  FakeMachine bare;
  // A missing vselist is not an error: the status is still 0 and the output is empty.
  auto r = bare.Run(kEnvprobe, {});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
}

/// The login of the user running the tests, as the query tool sees it.
std::string Login() {
  // getpwuid gives null when the uid has no passwd entry; the login is then empty, which SetUp
  // rejects.
  const passwd* entry = getpwuid(getuid());
  std::string login = entry != nullptr ? entry->pw_name : "";
  // std::tolower needs a value that fits in unsigned char, so each char is cast before the call.
  for (char& c : login) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return login;
}

/// A machine with the shared Vorn directories and two VSEs: /usr/vse1 with
/// ERP tables, drivers and a remote system "far", /usr/vse2 whose tool
/// finds nothing.
class VornMachine : public ::testing::Test {
 protected:
  // The two mounts make the VORNHOME and WAMHOME lines of kHomes appear. The login is built into
  // the ttaad200 keys: "<login>" selects the local user, "<login>/far" the user for remote system
  // far. Tables given with "far" answer only when the remote system reaches the tool.
  void SetUp() override {
    machine.MountOver("/usr/vorn/shared", machine.MakeDir("shared"));
    machine.MountOver("/usr/wam", machine.MakeDir("wam"));
    const std::string login = Login();
    ASSERT_FALSE(login.empty());
    vse1.porting("7.1")
        .queryTool()
        .tabledef("# tables of the ERP\n"
                  "*:000:oracle(ORACLE_SID=ORCL, ORACLE_HOME=/usr/u/ora1):x\n"
                  "ttaad*:100:informix(INFORMIXSERVER=ifx1,NOEQ):x\n"
                  "*:*:oracle(ORACLE_HOME=/usr/u/ora1):x\n")
        .remoteUser("jo", "far host1 x\nbroken line\n")
        .table("ttadv002", "|7.1 a b\n")
        .table("ttadv111", "tt/7.1/a/b|tools7\n")
        .table("ttaad200", login + "|jo 'Jo Doe'\nsomeone|ann 'Ann Other'\n" + login + "/far|fjo 'Local far'\n")
        .table("ttaad120", "|b61 'Vorn 6.1'\n|b70 ''\n")
        .table("ttaad100", "|b61 0 'Main company'\n|b61 100 Second\n")
        .table("ttaad110", "|2 English\n")
        .table("ttadv002", "|6.2 c d\n", "far")
        .table("ttadv111", "tt/6.2/c/d|tools6\n", "far")
        .table("ttaad200", login + "/far|rjo 'Remote Jo'\n" + login + "|no 'not on far'\n", "far")
        .table("ttaad120", "|b61 'Remote pc'\n", "far")
        .table("ttaad100", "|b61 000 'Remote company'\n", "far")
        .table("ttaad110", "|9 'Remote language'\n", "far");
    // /usr/vse2 has a tool but no tables, so its tree has homes and an empty VERSION only.
    vse2.porting("6.2").queryTool();
    testsupport::WriteVseList(machine, "/usr/vse1\n/usr/vse2\n");
  }
  // remoteSet puts VSE_REM into the environment with an empty value; otherwise the variable is
  // removed, which changes what the tool is told for remote subtrees.
  testsupport::RunResult Run(const std::vector<std::string>& args, bool remoteSet = true) {
    RunOptions options;
    if (remoteSet) {
      options.env["VSE_REM"] = "";
    } else {
      options.unset.push_back("VSE_REM");
    }
    return machine.Run(kEnvprobe, args, options);
  }

  FakeMachine machine;
  FakeVse vse1{machine, "/usr/vse1"};
  FakeVse vse2{machine, "/usr/vse2"};
};

// Every VSE tree opens with these two lines, eight spaces in.
const std::string kHomes =
    "        VORNHOME=/usr/vorn/shared\n"
    "        WAMHOME=/usr/wam\n";
// Several tabledef lines can match one company, and the result still shows each database once.
// Company 000 matches the "*:000:oracle" line and the "*:*:oracle" line but shows one oracle entry
// carrying both settings. Company 100 gets informix from the "ttaad*:100" line and oracle from the
// catch-all line. NOEQ has no '=' and does not show up. b70 has an empty description, so no quotes
// follow it, and no company lists it.
const std::string kVse1Local =
    "        VERSION=7.1_a_b_tools7\n"
    "        USER=jo \"Jo Doe\"\n"
    "        PACKAGE_COMB=b61 \"Vorn 6.1\"\n"
    "            VSE_COMPNR=000 \"Main company\"\n"
    "                DATABASE=oracle\n"
    "                    ORACLE_HOME=/usr/u/ora1\n"
    "                    ORACLE_SID=ORCL\n"
    "            VSE_COMPNR=100 \"Second\"\n"
    "                DATABASE=informix\n"
    "                    INFORMIXSERVER=ifx1\n"
    "                DATABASE=oracle\n"
    "                    ORACLE_HOME=/usr/u/ora1\n"
    "        PACKAGE_COMB=b70\n"
    "        VSE_LANG=2 \"English\"\n";
// Only "far" comes from the remote user file; "broken line" yields no remote system. The version,
// user, package and language come from the "far" tables. The databases still follow the local
// tabledef.
const std::string kVse1Remote =
    "        VSE_REM=far\n"
    "            VERSION=6.2_c_d_tools6\n"
    "            USER=rjo \"Remote Jo\"\n"
    "            PACKAGE_COMB=b61 \"Remote pc\"\n"
    "                VSE_COMPNR=000 \"Remote company\"\n"
    "                    DATABASE=oracle\n"
    "                        ORACLE_HOME=/usr/u/ora1\n"
    "                        ORACLE_SID=ORCL\n"
    "            VSE_LANG=9 \"Remote language\"\n";

// -z selects the scope: 0 local, 1 remote only, 2 both.
TEST_F(VornMachine, DetailsPrintTheWholeTreeForEveryScope) {
  const std::string header = "VORN PROPERTIES\n    VSE=/usr/vse1\n";
  // VERSION=___ is four empty fields joined by underscores, the same shape as 7.1_a_b_tools7.
  const std::string vse2Local = "    VSE=/usr/vse2\n" + kHomes + "        VERSION=___\n";
  // In scope 1 /usr/vse2 shows only its homes, since it has no remote users. Each -a output ends
  // with a blank line.
  const struct {
    const char* scope;
    std::string out;
  } cases[] = {
      {"0", header + kHomes + kVse1Local + vse2Local + "\n"},
      {"1", header + kHomes + kVse1Remote + "    VSE=/usr/vse2\n" + kHomes + "\n"},
      {"2", header + kHomes + kVse1Local + kVse1Remote + vse2Local + "\n"},
  };
  for (const auto& c : cases) {
    // Here -z and its value are separate arguments; the next test uses the joined form -z2.
    auto r = Run({"-a", "-z", c.scope});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out) << c.scope;
  }
  // Without -z the scope is local.
  EXPECT_EQ(Run({"-a"}).out, cases[0].out);
}

// -b prints the tree of the named VSE alone. Unlike -a, no blank line closes the section.
TEST_F(VornMachine, RequestPrintsTheTreeOfOneVSE) {
  auto r = Run({"-z2", "-b", "/usr/vse1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "VORN PROPERTIES\n    VSE=/usr/vse1\n" + kHomes + kVse1Local + kVse1Remote);
}

TEST_F(VornMachine, RemoteSystemReachesTheToolOnlyWhenVSE_REMIsSet) {
  // The tool is not told the remote system: the remote subtree shows what
  // the local tables hold for that system.
  auto r = Run({"-z1", "-b", "/usr/vse1"}, false);
  // The remote subtree is kVse1Local indented four more spaces, except for the user. That user,
  // fjo, comes from the "<login>/far" line of the local ttaad200.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "VORN PROPERTIES\n    VSE=/usr/vse1\n" + kHomes +
                       "        VSE_REM=far\n"
                       "            VERSION=7.1_a_b_tools7\n"
                       "            USER=fjo \"Local far\"\n"
                       "            PACKAGE_COMB=b61 \"Vorn 6.1\"\n"
                       "                VSE_COMPNR=000 \"Main company\"\n"
                       "                    DATABASE=oracle\n"
                       "                        ORACLE_HOME=/usr/u/ora1\n"
                       "                        ORACLE_SID=ORCL\n"
                       "                VSE_COMPNR=100 \"Second\"\n"
                       "                    DATABASE=informix\n"
                       "                        INFORMIXSERVER=ifx1\n"
                       "                    DATABASE=oracle\n"
                       "                        ORACLE_HOME=/usr/u/ora1\n"
                       "            PACKAGE_COMB=b70\n"
                       "            VSE_LANG=2 \"English\"\n");
}

// A directory that is not a usable VSE still prints the header and exits 0. The error goes to
// standard error as errno 2 with the first missing path.
TEST_F(VornMachine, RequestForNoVSEPrintsItsHeaderAndTheError) {
  // Without its tool, /usr/vse2 is reported by the tool's path; the regex escapes the dot of
  // "6.2".
  vse2.remove("bin/kvquery6.2");
  // /usr/plain is an empty directory, so its lib directory is reported. /usr/empty has an empty
  // lib directory, so the directory itself is reported.
  machine.MountOver("/usr/plain", machine.MakeDir("plain"));
  machine.MountOver("/usr/empty", machine.MakeDir("empty/lib") + "/..");
  const struct {
    const char* directory;
    const char* named;
  } cases[] = {
      {"/usr/vse2", "/usr/vse2/bin/kvquery6\\.2"},
      {"/usr/plain", "/usr/plain/lib"},
      {"/usr/empty", "/usr/empty"},  // no file carries a porting version
      {"/usr/absent", "/usr/absent"},
  };
  for (const auto& c : cases) {
    auto r = Run({"-b", c.directory});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "VORN PROPERTIES\n") << c.directory;
    EXPECT_TRUE(testsupport::MatchesRegex(
        r.err, kStamp + "OS Error: 2 -> No such file or directory \\[" + std::string(c.named) + "\\]\n"))
        << r.err;
  }
}

TEST_F(VornMachine, ToolSearchPathComesFromTheVSEsAndTheMachinesHomes) {
  // /usr/vse1 names the Oracle home /usr/u/ora1 (tabledef) and the Informix
  // client /usr/u/ifx (vse_vars): their library lists go in front of its bin
  // directory, Informix last.  Its shell is a 32-bit program, so Oracle's
  // lib32 is taken.  The machine's own Oracle home /usr/u/ora2 is not used.
  for (const char* dir : {"ora1/bin", "ora1/lib", "ora1/lib32", "ora2/bin", "ora2/lib", "ifx/lib/cli",
                          "ifx/lib/esql"}) {
    // Both Oracle homes get bin, lib and sqlplus. Only ora1 gets lib32, and the Informix client
    // gets lib/cli and lib/esql.
    machine.MakeDir(std::string("u/") + dir);
  }
  machine.Write("u/ora1/bin/sqlplus", "");
  machine.Write("u/ora2/bin/sqlplus", "");
  machine.MountOver("/usr/u", machine.Path("u"));
  // The oratab names /usr/u/ora2, which must not show up in the path below.
  WriteOratab(machine, "ORA2:/usr/u/ora2:N\n");
  // The trailing slash of INFORMIXDIR does not carry into the path: the entries read
  // /usr/u/ifx/lib, without a double slash.
  vse1.shellBits(32).vseVars("INFORMIXDIR = /usr/u/ifx/\n");
  // KVQUERY_LOG names the file that each run of the fake tool appends one line to.
  const std::string log = machine.Write("kvquery.log", "");
  RunOptions options;
  options.env["KVQUERY_LOG"] = log;
  auto r = machine.Run(kEnvprobe, {"-b", "/usr/vse1"}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string runs = testsupport::ReadFile(log).value_or("");
  const std::string path =
      "/usr/bin:/bin:/usr/u/ifx/lib/esql:/usr/u/ifx/lib/cli:/usr/u/ifx/lib:/usr/u/ora1/lib32:/usr/u/ora1:/usr/vse1/bin";
  ASSERT_NE(runs, "");
  std::size_t lines = 0;
  // start moves to just past each line feed; after the last one it equals runs.size() and the loop
  // ends, counting one line per pass.
  for (std::size_t start = 0; start < runs.size(); start = runs.find('\n', start) + 1, ++lines) {
    const std::string line = runs.substr(start, runs.find('\n', start) - start);
    // Only the part before the last '|' is compared; what follows it is left unchecked.
    EXPECT_EQ(line.substr(0, line.rfind('|')), "0|-unset-|" + path) << line;
  }
  // Version (two queries), users, companies, package combinations, languages.
  EXPECT_EQ(lines, 6u);

  // With a 64-bit shell the Oracle home's lib directory is taken instead.
  vse1.shellBits(64);
  // The log is emptied, so the first line below comes from the 64-bit run.
  machine.Write("kvquery.log", "");
  r = machine.Run(kEnvprobe, {"-b", "/usr/vse1"}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string first = testsupport::ReadFile(log).value_or("");
  // Only the first run is checked. It shows /usr/u/ora1/lib where the 32-bit run had lib32, and
  // the rest of the path is unchanged.
  EXPECT_EQ(first.substr(0, first.find('\n')).substr(0, first.rfind('|', first.find('\n'))),
            "0|-unset-|/usr/bin:/bin:/usr/u/ifx/lib/esql:/usr/u/ifx/lib/cli:/usr/u/ifx/lib:/usr/u/ora1/lib:"
            "/usr/u/ora1:/usr/vse1/bin")
      << first;
}

}  // namespace
