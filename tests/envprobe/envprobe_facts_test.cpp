// envprobe-facts on a fake machine: the JSON document of an Oracle home and
// an Ingres installation against its golden file, valid JSON for a real
// parser whatever bytes the product files hold, the command line and write
// failures, and the kit's Ansible local fact gathered by ansible itself.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/EnvprobeRun.h"
#include "tests/support/FakeIngres.h"
#include "tests/support/FakeMachine.h"
#include "tests/support/FakeOracle.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::FakeIngres;
using testsupport::FakeMachine;
using testsupport::FakeOracle;
using testsupport::RunResult;
using testsupport::TnsEntry;

const std::string kFacts = OMBREL_ENVPROBE_FACTS;
using testsupport::kEnvprobe;
const std::string kGolden = std::string(OMBREL_FIXTURES) + "/envprobe_facts/oracle_ingres.json";
/// The kit's staged platform directory: envprobe-facts and ombrel.fact.
const std::string kKitPlatform = std::string(OMBREL_KIT_STAGE) + "/linux";
using testsupport::kOdbcDriver;

const std::string kOra = "/usr/oracle/ora1";
const std::string kII = "/opt/CA/IngresII";

/// A machine named facthost with one Oracle home (instance PROD, aliases on
/// this machine and elsewhere) and one Ingres installation reached directly
/// and through the vnode nodea, and an ODBC data source for each.
class FactsMachine {
 public:
  FactsMachine() {
    machine.SetHost("facthost", "192.0.2.40");
    FakeOracle(machine, kOra)
        .version("19.3.0.0.0")
        .libraries(true, false)
        .sid("PROD")
        .tnsnames(TnsEntry("PROD", "facthost", "PROD") + TnsEntry("FAR", "dbfar", "FARDB"));
    testsupport::WriteOratab(machine, "PROD:" + kOra + ":N\n");
    FakeIngres(machine, kII)
        .version("II 10.2/0001 (a64.lnx/100)\n")
        .libraries()
        .setting("II_INSTALLATION", "II")
        .connection("Global", "nodea", "facthost", "II")
        .databases("iidbdb", {"iidbdb", "sales"})
        .databases("nodea::iidbdb", {"iidbdb", "sales"});
    odbcIni = machine.Write("home/odbc.ini",
                            "[ODBC Data Sources]\n"
                            "prod = Oracle 19 ODBC driver\n"
                            "ing = Ingres 10.2\n"
                            "\n[prod]\nDriver = " + kOdbcDriver + "\nDB = PROD\n"
                            "\n[ing]\nDriver = " + kOdbcDriver + "\nServer = nodea\n");
    work = machine.MakeDir("work");
  }

  testsupport::RunOptions Options() const {
    testsupport::RunOptions options;
    options.cwd = work;
    options.env["ODBCINI"] = odbcIni;
    options.env["HOME"] = work;
    return options;
  }
  RunResult Run(const std::string& program, const std::vector<std::string>& args) const {
    return machine.Run(program, args, Options());
  }

  /// Entries left in the working directory.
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
  std::string odbcIni;
  std::string work;
};

/// Runs a python3 script over text on its standard input.
RunResult Python(const std::string& script, const std::string& input) {
  testsupport::RunOptions options;
  options.input = input;
  return testsupport::RunProgram("/usr/bin/python3", {"-c", script}, options);
}

/// Reads a facts document strictly (valid UTF-8, no raw control characters)
/// and prints one line per installation: product, pass, value, then the
/// property keys depth first with their depth, all as Python's ascii().
const char kOutline[] = R"(
import json, sys
def walk(nodes, depth, out):
    for n in nodes:
        out.append('%d:%s=%s' % (depth, ascii(n['key']), ascii(n['value'])))
        walk(n.get('children', []), depth + 1, out)
d = json.loads(sys.stdin.buffer.read().decode('utf-8', 'strict'))
if 'ombrel' not in d:
    d = {'ombrel': d}
for p in d['ombrel']['products']:
    for s in p['passes']:
        for i in s['installations']:
            out = []
            walk(i['properties'], 0, out)
            print(p['product'], s['pass'], ascii(i['value']), 'error' in i, ' '.join(out))
)";

TEST(EnvprobeFacts, DocumentMatchesTheGoldenFile) {
  FactsMachine m;
  RunResult r = m.Run(kFacts, {});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string golden = testsupport::ReadFile(kGolden).value_or("<missing golden file>");
  // The ODBC configuration lives in the fixture's temporary directory.
  const std::string placeholder = "@ODBCINI@";
  for (std::size_t at; (at = golden.find(placeholder)) != std::string::npos;) golden.replace(at, placeholder.size(), m.odbcIni);
  EXPECT_EQ(r.out, golden);
  // -a is implied and accepted; the scope reaches the collectors.
  EXPECT_EQ(m.Run(kFacts, {"-a", "-z", "0"}).out, r.out);
  EXPECT_TRUE(m.WorkEntries().empty());

  // The same installations as envprobe's listing, and a real parser
  // accepts the document.
  RunResult outline = Python(kOutline, r.out);
  ASSERT_EQ(outline.status, 0) << outline.err;
  RunResult listing = m.Run(kEnvprobe, {});
  ASSERT_EQ(listing.status, 0) << listing.err;
  EXPECT_EQ(listing.out,
            "ORACLE PROPERTIES (NATIVE)\n    ORACLE_HOME=" + kOra + "\n\nORACLE PROPERTIES (ODBC)\n    ORACLE_HOME=" +
                kOra + "\n\nINGRES PROPERTIES (NATIVE)\n    II_SYSTEM=" + kII +
                "\n\nINGRES PROPERTIES (ODBC)\n    II_SYSTEM=" + kII + "\n\n");
  EXPECT_TRUE(testsupport::MatchesRegex(outline.out, "oracle native '/usr/oracle/ora1' False [^\n]*\n"
                                                     "oracle odbc '/usr/oracle/ora1' False [^\n]*\n"
                                                     "ingres native '/opt/CA/IngresII' False [^\n]*\n"
                                                     "ingres odbc '/opt/CA/IngresII' False [^\n]*\n"))
      << outline.out;
}

TEST(EnvprobeFacts, HostileProductFilesGiveValidJson) {
  FactsMachine m;
  // A home whose name holds a quote, a backslash, control characters and
  // a Latin-1 byte, and aliases of the same kind in its tnsnames.ora.
  const std::string home = "/usr/oracle/o\"ra\\1\x01\x1b\xE9";
  FakeOracle(m.machine, home)
      .version("19.3\xff\"\\")
      .tnsnames(TnsEntry("Q\"UOTE\\D", "dbfar", "PROD") + TnsEntry("CTRL\x02\x7f\xC3", "dbfar", "X") +
                TnsEntry("caf\xC3\xA9", "dbfar", "Y"));
  testsupport::WriteOratab(m.machine, "PROD:" + kOra + ":N\nHOSTILE:" + home + ":N\n");
  // Both scopes: aliases of other machines are remote.
  RunResult r = m.Run(kFacts, {"-z", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  RunResult outline = Python(kOutline, r.out);
  ASSERT_EQ(outline.status, 0) << outline.err << r.out;
  // The hostile home is listed in both passes with its bytes escaped or
  // replaced; its aliases come through the same way.
  const std::string value = "'/usr/oracle/o\"ra\\\\1\\x01\\x1b\\ufffd'";
  EXPECT_NE(outline.out.find("oracle native " + value + " False "), std::string::npos) << outline.out;
  EXPECT_NE(outline.out.find("oracle odbc " + value + " False "), std::string::npos) << outline.out;
  EXPECT_NE(outline.out.find("0:'VERSION'='19.3\\ufffd\"\\\\'"), std::string::npos) << outline.out;
  EXPECT_NE(outline.out.find("0:'TWO_TASK'='Q\"UOTE\\\\D'"), std::string::npos) << outline.out;
  EXPECT_NE(outline.out.find("0:'TWO_TASK'='CTRL\\x02\\x7f\\ufffd'"), std::string::npos) << outline.out;
  EXPECT_NE(outline.out.find("0:'TWO_TASK'='caf\\xe9'"), std::string::npos) << outline.out;
}

TEST(EnvprobeFacts, CommandLineAndWriteFailures) {
  FactsMachine m;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // a regular expression
  };
  const std::vector<Case> cases = {
      {{"-z", "3"}, 2, "Invalid option:3\n"},
      {{"-o", "/u"}, 1, ".* : illegal option -- o\n\nusage:\n\nenvprobe-facts \\[-\\?\\] \\[-a\\] \\[-z option\\]\n.*"},
      {{"-z"}, 1, ".* : option requires an argument -- z\n\nusage:\n.*"},
  };
  for (const auto& c : cases) {
    RunResult r = m.Run(kFacts, c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(testsupport::MatchesRegex(r.err, c.err)) << r.err;
  }
  // A report that cannot be written is a failure, as for envprobe.
  testsupport::RunOptions options = m.Options();
  options.childSetup = [] {
    // Standard output on a full device.
    const int full = open("/dev/full", O_WRONLY);
    if (full < 0 || dup2(full, 1) < 0) _exit(testsupport::kChildSetupFailed);
  };
  RunResult full = testsupport::RunProgram(kFacts, {}, options);
  EXPECT_EQ(full.status, 3);
  EXPECT_EQ(full.err, "envprobe-facts: cannot write the report: No space left on device\n");
}

// The kit's local fact, linked into a facts directory and gathered by
// ansible's setup module on localhost: no network, no ssh.
TEST(EnvprobeFacts, AnsibleGathersTheKitsLocalFact) {
  ASSERT_EQ(access("/usr/bin/ansible", X_OK), 0) << "ansible-core is not installed";
  FactsMachine m;
  const std::string factsDir = m.machine.MakeDir("facts.d");
  ASSERT_EQ(symlink((kKitPlatform + "/ombrel.fact").c_str(), (factsDir + "/ombrel.fact").c_str()), 0);
  const std::string tree = m.machine.MakeDir("tree");
  const std::string temp = m.machine.MakeDir("tmp");
  testsupport::RunOptions options = m.Options();
  options.env["PATH"] = "/usr/bin:/bin";
  options.env["LC_ALL"] = "C.UTF-8";
  options.env["TMPDIR"] = temp;
  options.env["ANSIBLE_LOCAL_TEMP"] = temp;
  options.env["ANSIBLE_REMOTE_TEMP"] = temp;
  options.env["ANSIBLE_NOCOLOR"] = "1";
  options.env["ANSIBLE_LOAD_CALLBACK_PLUGINS"] = "1";
  options.env["ANSIBLE_CALLBACKS_ENABLED"] = "ansible.builtin.tree";
  options.env["ANSIBLE_CALLBACK_TREE_DIR"] = tree;
  RunResult r = m.machine.Run("/usr/bin/ansible",
                              {"localhost", "-i", "localhost,", "-c", "local", "-e",
                               "ansible_python_interpreter=/usr/bin/python3", "-m", "setup", "-a",
                               "filter=ansible_local fact_path=" + factsDir},
                              options);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string gathered = testsupport::ReadFile(tree + "/localhost").value_or("");
  RunResult facts = Python(
      "import json, sys\n"
      "d = json.load(sys.stdin)['ansible_facts']['ansible_local']\n"
      "print(json.dumps(d['ombrel']))\n",
      gathered);
  ASSERT_EQ(facts.status, 0) << facts.err << gathered;
  RunResult outline = Python(kOutline, facts.out);
  ASSERT_EQ(outline.status, 0) << outline.err;
  EXPECT_TRUE(testsupport::MatchesRegex(outline.out, "oracle native '/usr/oracle/ora1' False 0:'VERSION'[^\n]*\n"
                                                     "oracle odbc '/usr/oracle/ora1' False [^\n]*\n"
                                                     "ingres native '/opt/CA/IngresII' False [^\n]*\n"
                                                     "ingres odbc '/opt/CA/IngresII' False [^\n]*\n"))
      << outline.out;
  // What ansible holds is the program's own document.
  RunResult direct = m.Run(kFacts, {});
  ASSERT_EQ(direct.status, 0);
  RunResult same = Python(
      "import json, sys\n"
      "a, b = sys.stdin.read().split('\\n@@@\\n')\n"
      "print(json.loads(a) == json.loads(b))\n",
      facts.out + "\n@@@\n" + direct.out);
  EXPECT_EQ(same.out, "True\n") << same.err;
  // The fact's private working directory is gone.
  DIR* dir = opendir(temp.c_str());
  ASSERT_NE(dir, nullptr);
  std::vector<std::string> left;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind("ombrel-facts.", 0) == 0) left.push_back(name);
  }
  closedir(dir);
  EXPECT_TRUE(left.empty()) << left.front();
}

}  // namespace
