// The demo: envprobe_demo prints envprobe's report of the sample machine,
// every product natively and through ODBC, and the tour's report is the
// checked-in golden report tests/fixtures/demo/expected_report.txt, so a
// change of any collector shows up here.  After a change that is meant, the
// golden report is written anew with
//
//   build/envprobe_demo >tests/fixtures/demo/expected_report.txt 2>&1
//
// Before the comparison both texts lose what the run's moment and the
// installed MariaDB server decide: the time stamps of error lines, the
// server's version text, and the order of the server's databases (the order
// in which its data directory lists them).
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

using testsupport::RunOptions;
using testsupport::RunProgram;

const std::string kDemo = OMBREL_DEMO;
const std::string kGolden = std::string(OMBREL_FIXTURES) + "/demo/expected_report.txt";

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

/// The text with the parts the run cannot fix replaced: error-line time
/// stamps, and in the MySQL blocks the server's version and the order of
/// the database lines (each run of them sorted).
std::string Normalise(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  std::string line;
  bool mysql = false;
  std::vector<std::string> databases;  // the run of database lines being read
  auto flush = [&] {
    std::sort(databases.begin(), databases.end());
    lines.insert(lines.end(), databases.begin(), databases.end());
    databases.clear();
  };
  while (std::getline(in, line)) {
    if (testsupport::MatchesRegex(line.substr(0, 22), "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} : ")) {
      line = "YYYY-MM-DD hh:mm:ss : " + line.substr(22);
    }
    if (!line.empty() && line[0] != ' ') mysql = StartsWith(line, "MYSQL PROPERTIES");
    if (mysql && StartsWith(line, "        DATABASE=")) {
      databases.push_back(line);
      continue;
    }
    flush();
    if (mysql && StartsWith(line, "        VERSION=")) line = "        VERSION=<server version>";
    lines.push_back(line);
  }
  flush();
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  if (!text.empty() && text.back() != '\n') out += "(no newline at the end)\n";
  return out;
}

/// Runs the demo with both outputs on one stream, in the order it writes
/// them, and a temporary directory of its own.
testsupport::RunResult RunDemo(const std::vector<std::string>& args, const std::string& tmp) {
  RunOptions options;
  options.env["TMPDIR"] = tmp;
  options.timeoutSeconds = 300;
  std::vector<std::string> shellArgs = {"-c", "exec \"$0\" \"$@\" 2>&1", kDemo};
  shellArgs.insert(shellArgs.end(), args.begin(), args.end());
  return RunProgram("/bin/sh", shellArgs, options);
}

/// What is left in a directory.
std::string Entries(const std::string& directory) { return RunProgram("/bin/ls", {"-A", directory}).out; }

TEST(EnvprobeDemo, TourPrintsTheGoldenReportAndLeavesNothing) {
  const auto golden = testsupport::ReadFile(kGolden);
  ASSERT_TRUE(golden.has_value()) << kGolden;
  testsupport::TempDir tmp;
  const auto r = RunDemo({}, tmp.path());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Normalise(r.out), Normalise(*golden));
  // The sample's files, the MariaDB server's among them, are gone: the
  // server was stopped before its directory was removed.
  EXPECT_EQ(Entries(tmp.path()), "");
}

TEST(EnvprobeDemo, ArgumentsFollowTheListingOptions) {
  testsupport::TempDir tmp;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const std::vector<Case> cases = {
      // A request beside -a -z 2: only the requested home, at scope 2.
      {{"-o", "/usr/oracle/ora2"},
       0,
       "ORACLE PROPERTIES (NATIVE)\n"
       "    ORACLE_HOME=/usr/oracle/ora2\n"
       "        VERSION=12.2.0.1.0\n"
       "        LIBRARY_PATH=/usr/oracle/ora2\n"
       "        TNS_ADMIN=/usr/oracle/ora2/network/admin\n"
       "        ORACLE_SID=TEST\n"
       "\n"
       "ORACLE PROPERTIES (ODBC)\n"
       "    ORACLE_HOME=/usr/oracle/ora2\n"
       "        VERSION=12.2.0.1.0\n"
       "        LIBRARY_PATH=/usr/oracle/ora2\n"
       "        ODBCINI=/etc/odbc.ini\n"
       "        TNS_ADMIN=/usr/oracle/ora2/network/admin\n"},
      // envprobe's own answer to a bad scope, and its exit status.
      {{"-z", "3"}, 2, "Invalid option:3\n"},
  };
  for (const Case& c : cases) {
    const auto r = RunDemo(c.args, tmp.path());
    EXPECT_EQ(r.status, c.status) << testing::PrintToString(c.args);
    EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
  }
  EXPECT_EQ(Entries(tmp.path()), "");
}

}  // namespace
