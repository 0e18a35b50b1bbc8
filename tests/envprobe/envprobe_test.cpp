// envprobe's command line end to end: the built program is run with
// arguments on a bare fake machine (no product of the machine running the
// tests can show up) and its output, diagnostics and exit status are checked
// exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/EnvprobeRun.h"
#include "tests/support/FakeMachine.h"

namespace {

using testsupport::kEnvprobe;

/// Runs envprobe on a fake machine without any product.
testsupport::RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                                  const testsupport::RunOptions& options = {}, const std::string& argv0 = "") {
  // Each call builds its own FakeMachine that lives only for this statement, so no run can see
  // files or products left by another run or by the host.
  return testsupport::FakeMachine().Run(program, args, options, argv0);
}

// Standard error must equal this text byte for byte, including the leading and trailing blank
// lines. The caller passes the base name the tool prints, not the full argv0.
std::string Usage(const std::string& program) {
  return "\nusage:\n\n" + program +
         " [-V?] [-z option] [-b VSE] [-o ORACLE_HOME] [-i INFORMIXDIR] [-m MSQLDIR] [-d DB2DIR] [-m MYSQLDIR] "
         "[-n II_SYSTEM] [-p HOMEDIR]\n\n"
         "-V : Show version information\n"
         "-? : Show command line options\n"
         "-a : Show details of all detected installations\n"
         "-b : Show Vorn properties of specified 'VSE'\n"
         "-o : Show Oracle properties of specified 'ORACLE_HOME'\n"
         "-i : Show Informix properties of specified 'INFORMIXDIR'\n"
         "-s : Show Sql Server properties of specified 'SQLPATH'\n"
         "-d : Show DB2 properties of specified 'DB2DIR'\n"
         "-m : Show MySql properties of specified 'MYSQLDIR'\n"
         "-n : Show Ingres properties of specified 'II_SYSTEM'\n"
         "-p : Show Planner properties of specified 'PLANNER_HOME'\n"
         "-z : option (0=local,1=remote,2=both)\n\n";
}

// Compared whole against standard output, so any change to an entry, its padding or its tabs fails
// the version test. With the default argv0 the header names envprobe.
const char kVersionText[] =
    "Version information program envprobe:\n"
    "\tenvprobe                      \t     1.0\t06/03/16\n"
    "\tExtErrors                     \t     1.0\t03/05/30\n"
    "\tExtFiles                      \t     1.0\t07/11/08\n"
    "\tExtLibXml                     \t     1.0\t06/07/08\n"
    "\tExtProcess                    \t     1.0\t09/09/30\n"
    "\tExtProgs                      \t     1.0\t09/10/20\n"
    "\tExtRegEx                      \t     1.0\t06/04/06\n"
    "\tExtStrings                    \t     1.0\t07/11/13\n"
    "\tExtSupport                    \t     1.0\t09/010/16\n"
    "\tExtSupportVORN                \t     1.0\t09/09/23\n"
    "\tExtSupportPLANNER             \t     1.0\t09/10/29\n"
    "\tExtSupportORACLE              \t     1.0\t07/11/20\n"
    "\tExtSupportINFORMIX            \t     1.0\t09/10/16\n"
    "\tExtSupportMSSQL               \t     1.0\t09/10/16\n"
    "\tExtSupportDB2                 \t     1.0\t09/10/20\n"
    "\tExtSupportMYSQL               \t     1.0\t09/10/16\n"
    "\tExtSupportINGRES              \t     1.0\t06/06/28\n"
    "\tExtSupportORBS                \t     1.0\t06/03/22\n"
    "\tExtUtils                      \t     1.0\t07/03/06\n"
    "\tTStringList                   \t     1.0\t04/03/05\n"
    "\tTStrings                      \t     1.0\t06/02/11\n"
    "\tTText                         \t     1.0\t04/03/05\n"
    "\tLCM_ProfileFunc               \t     1.0\t09/10/10\n"
    "\tLCM_SysInfo                   \t     1.0\t09/10/20\n";

// Each list shows that -V ends option reading. Otherwise "-V -x" would fail on the illegal -x, and
// in "-z 1 -V -z 9" the trailing "-z 9" would stop the run with status 2. "-aV" shows that -V also
// works inside a cluster of letters.
TEST(EnvprobeCli, VersionListIsPrintedExactlyAndStopsOptionReading) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-V"}, {"-V", "-x"}, {"-aV"}, {"-z", "1", "-V", "-z", "9"}}) {
    auto r = RunProgram(kEnvprobe, args);
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_EQ(r.out, kVersionText);
    EXPECT_EQ(r.err, "");
  }
}

// The header uses only the text after the last slash of argv[0], here "probe.bin", not the full
// path.
TEST(EnvprobeCli, VersionUsesBaseNameOfArgv0) {
  auto r = RunProgram(kEnvprobe, {"-V"}, {}, "/some/dir/probe.bin");
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "Version information program probe.bin:");
}

struct UsageCase {
  std::vector<std::string> args;
  // Empty for -?, which prints the usage text with no diagnostic line yet still exits with status
  // 1.
  std::string diagnostic;  // the parser's own line, before the usage text
};

// argv0 is a relative path: the diagnostic lines repeat it whole, while the usage text names only
// its base name. The "-x -y" case expects two diagnostics and one usage text, so parsing goes on
// past the first illegal option.
TEST(EnvprobeCli, ErrorsPrintDiagnosticAndUsageWithStatus1) {
  const std::string argv0 = "./bin/envprobe";
  const std::vector<UsageCase> cases = {
      {{"-x"}, argv0 + " : illegal option -- x\n"},
      {{"-?"}, ""},
      {{"-ax"}, argv0 + " : illegal option -- x\n"},
      {{"-o"}, argv0 + " : option requires an argument -- o\n"},
      {{"-a", "-z"}, argv0 + " : option requires an argument -- z\n"},
      {{"-x", "-y"}, argv0 + " : illegal option -- x\n" + argv0 + " : illegal option -- y\n"},
      {{"-:"}, argv0 + " : illegal option -- :\n"},
  };
  for (const auto& c : cases) {
    auto r = RunProgram(kEnvprobe, c.args, {}, argv0);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.err, c.diagnostic + Usage("envprobe")) << c.args[0];
    EXPECT_EQ(r.out, "");
  }
}

// The scope must lie in 0..2 and only its leading digits are read, so "12abc" is reported as 12.
// Status 2 wins over the later illegal -x, which alone would give status 1.
TEST(EnvprobeCli, ScopeOutOfRangeStopsWithStatus2) {
  for (const auto& [arg, number] : std::vector<std::pair<std::string, std::string>>{
           {"3", "3"}, {"-1", "-1"}, {"12abc", "12"}}) {
    auto r = RunProgram(kEnvprobe, {"-z", arg, "-x"});
    EXPECT_EQ(r.status, 2) << arg;
    EXPECT_EQ(r.err, "Invalid option:" + number + "\n");
  }
  // The value may follow the letter directly.
  auto glued = RunProgram(kEnvprobe, {"-z3"});
  EXPECT_EQ(glued.status, 2);
  EXPECT_EQ(glued.err, "Invalid option:3\n");
}

// Text with no leading number reads as 0, which is in range. A later -z simply replaces the
// earlier value, and the run ends with status 0 and nothing on standard error.
TEST(EnvprobeCli, TextThatIsNoNumberGivesScopeZero) {
  auto r = RunProgram(kEnvprobe, {"-z", "x", "-z2", "-z", "0"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

// Parsing stops at "--", at a plain operand, or at a lone "-", so the "-x" or "-q" after it is
// never checked. The run succeeds silently.
TEST(EnvprobeCli, OptionsEndAtFirstOperandOrDoubleDash) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--", "-x"}, {"operand", "-x"}, {"-", "-x"}, {"-a", "--", "-q"}}) {
    auto r = RunProgram(kEnvprobe, args);
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_EQ(r.err, "") << args[0];
  }
}

// The expected blocks come in command-line order even across products: two DB2 requests, then the
// VSE. "-d/b" shows a value glued to its letter.
TEST(EnvprobeCli, RequestsPrintOneBlockEachInCommandLineOrder) {
  // A request that names no installation prints its header and the
  // collector's error.
  auto r = RunProgram(kEnvprobe, {"-d", "/a", "-d/b", "-b", "/vse"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "DB2 PROPERTIES (NATIVE)\nDB2 PROPERTIES (NATIVE)\nVORN PROPERTIES\n");
  // Each error line starts with a local date and time followed by " : ", so only the shape of the
  // stamp is matched.
  const std::string stamp = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} : ";
  EXPECT_TRUE(testsupport::MatchesRegex(r.err, stamp + "OS Error: 2 -> No such file or directory \\[/a\\]\n" + stamp +
                                                   "OS Error: 2 -> No such file or directory \\[/b\\]\n" + stamp +
                                                   "OS Error: 2 -> No such file or directory \\[/vse\\]\n"))
      << r.err;
}

// A 20000-character name is far longer than any buffer the program keeps.
TEST(EnvprobeCli, OverlongRequestArgumentIsCutNotOverflowed) {
  std::string huge(20000, 'h');
  auto r = RunProgram(kEnvprobe, {"-p", huge});
  EXPECT_EQ(r.status, 0);
  // The planner collector refuses the (cut) name; its error names it, cut
  // again to the size of an error context.
  EXPECT_EQ(r.out, "PLANNER PROPERTIES\n");
  // The bracketed context must be exactly the first 2047 characters. Only the first 200 characters
  // of standard error are shown on failure, to keep the message readable.
  EXPECT_TRUE(testsupport::MatchesRegex(
      r.err, "[0-9-]{10} [0-9:]{8} : OS Error: 2 -> No such file or directory \\[" + huge.substr(0, 2047) + "\\]\n"))
      << r.err.substr(0, 200);
}

}  // namespace
