// A product tool that misbehaves during a report, on a fake machine: a MySQL
// client that sleeps for ever, one whose grandchild holds its output open,
// one that prints without end and one that ignores SIGTERM.  With a deadline
// of one second envprobe ends the client with its whole process group,
// prints the error for that installation and the full report for the
// healthy Oracle home beside it, and finishes.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/EnvprobeRun.h"
#include "tests/support/FakeMachine.h"
#include "tests/support/FakeOracle.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::FakeMachine;
using testsupport::FakeOracle;

using testsupport::kEnvprobe;

#if defined(__SANITIZE_ADDRESS__)
constexpr int kSanitizerMargin = 10;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kSanitizerMargin = 10;
#else
constexpr int kSanitizerMargin = 0;
#endif
#else
constexpr int kSanitizerMargin = 0;
#endif

/// A machine with one healthy Oracle home; with a client script, /usr is a
/// MySQL installation too.
void BuildMachine(FakeMachine& machine) {
  FakeOracle(machine, "/usr/oracle/ora1").version("19.3.0.0.0").sid("PROD");
  testsupport::WriteOratab(machine, "PROD:/usr/oracle/ora1:N\n");
}

testsupport::RunResult Report(const FakeMachine& machine, const std::string& work) {
  testsupport::RunOptions options;
  options.cwd = work;
  options.env["HOME"] = work;
  options.env["OMBREL_TOOL_TIMEOUT"] = "1";
  options.timeoutSeconds = 60;
  return machine.Run(kEnvprobe, {"-a"}, options);
}

/// The process groups named in a file, one a line.
std::set<std::string> Groups(const std::string& file) {
  std::set<std::string> groups;
  std::istringstream lines(testsupport::ReadFile(file).value_or(""));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) groups.insert(line);
  }
  return groups;
}

/// The process groups of the process list.
std::set<std::string> ListedGroups() {
  const testsupport::RunResult ps = testsupport::RunProgram("/bin/ps", {"-eo", "pgid="});
  std::set<std::string> groups;
  std::istringstream lines(ps.out);
  for (std::string word; lines >> word;) groups.insert(word);
  return groups;
}

TEST(EnvprobeDeadline, MisbehavingToolIsEndedAndTheReportGoesOn) {
  // The report of the Oracle home alone.
  FakeMachine plain;
  BuildMachine(plain);
  const testsupport::RunResult baseline = Report(plain, plain.MakeDir("work"));
  ASSERT_EQ(baseline.status, 0) << baseline.err;
  ASSERT_EQ(baseline.err, "");
  ASSERT_NE(baseline.out.find("ORACLE PROPERTIES (ODBC)\n"), std::string::npos) << baseline.out;

  const struct {
    const char* name;
    const char* body;  // after the line that records the client's group
    const char* error;  // code and message of the error line
  } cases[] = {
      {"sleeps for ever", "sleep 1000\n", "110 -> command did not finish within 1 seconds"},
      {"grandchild holds the output", "sh -c 'sleep 1000' &\nsleep 1000\n",
       "110 -> command did not finish within 1 seconds"},
      {"prints without end", "yes\n", "27 -> command output exceeds 64 MiB"},
      {"ignores SIGTERM", "trap '' TERM\nsleep 1000\n", "110 -> command did not finish within 1 seconds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMachine machine;
    BuildMachine(machine);
    const std::string groups = machine.Path("groups");
    const std::string client = machine.WriteScript(
        "client/mysql", "cut -d' ' -f5 /proc/$$/stat >> '" + groups + "'\n" + std::string(c.body));
    machine.MountOver("/usr/bin/mysql", client);

    const auto start = std::chrono::steady_clock::now();
    const testsupport::RunResult r = Report(machine, machine.MakeDir("work"));
    const auto seconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count() /
        1000.0;
    EXPECT_EQ(r.status, 0) << r.err;
    // A bound on a hang: the deadline plus three seconds (more under the
    // sanitizers), whichever way the client misbehaves.
    EXPECT_LT(seconds, 1 + 3 + kSanitizerMargin);
    // The MySQL sections have no installation line, only their empty line.
    EXPECT_EQ(r.out, baseline.out + "\n\n");
    // The error of the installation in both passes, each a time-stamped line.
    const std::string line = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} : OS Error: " +
                             std::string(c.error) + " \\[/usr/bin/mysql -e status\\]\n";
    EXPECT_TRUE(testsupport::MatchesRegex(r.err, line + line)) << r.err;
    // No process of the client's group is left.
    const std::set<std::string> started = Groups(groups);
    EXPECT_FALSE(started.empty());
    const std::set<std::string> listed = ListedGroups();
    for (const std::string& group : started) EXPECT_EQ(listed.count(group), 0u) << "group " << group << " left";
  }
}

}  // namespace
