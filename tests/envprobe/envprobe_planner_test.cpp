// The planner section of the envprobe report, on a fake machine: no planner
// home is registered on this platform, so the listing shows none (with or
// without -a), while -p examines the home it names at every scope, and a
// directory that is no planner home prints the header and the error line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/EnvprobeRun.h"
#include "tests/support/FakeMachine.h"
#include "tests/support/FakePlanner.h"

namespace {

using testsupport::FakeMachine;
using testsupport::FakePlanner;

using testsupport::kEnvprobe;
const std::string kHome = "/usr/planner/p1";
const std::string kOther = "/usr/planner/p2";
const std::string kHeader = "PLANNER PROPERTIES\n";
/// The time-stamped error line of a failed request.
const std::string kStamp = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} : ";

class EnvprobePlanner : public ::testing::Test {
 protected:
  EnvprobePlanner() {
    FakePlanner(machine_, kHome, "Quorvat-x64").clientLibrary();
    FakePlanner(machine_, kOther, "Quorvat-debug");
    machine_.MakeDir("planner/usr/planner/empty");
    machine_.MountOver("/usr/planner/empty", machine_.Path("planner/usr/planner/empty"));
    work_ = machine_.MakeDir("work");
  }

  testsupport::RunResult Run(const std::vector<std::string>& args) const {
    testsupport::RunOptions options;
    options.cwd = work_;
    options.env["HOME"] = work_;
    options.env["QUORVAT_LOG"] = work_ + "/calls.log";
    return machine_.Run(kEnvprobe, args, options);
  }

  /// Nothing the report did ran a manager, and nothing was left behind.
  void ExpectNoManagerRunAndCleanWorkDirectory() const {
    EXPECT_EQ(testsupport::ReadFile(work_ + "/calls.log"), std::nullopt);
    const auto left = testsupport::RunProgram("/bin/ls", {"-A", work_});
    EXPECT_EQ(left.out, "");
  }

  FakeMachine machine_;
  std::string work_;
};

TEST_F(EnvprobePlanner, TheListingShowsNoUnregisteredHome) {
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"-a"}, {"-a", "-z", "2"}}) {
    auto r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "") << testing::PrintToString(args);
  }
  ExpectNoManagerRunAndCleanWorkDirectory();
}

TEST_F(EnvprobePlanner, RequestedHomePerScope) {
  const std::string key1 = "    PLANNER_HOME=" + kHome + "\n";
  const std::string key2 = "    PLANNER_HOME=" + kOther + "\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"-p", kHome}, kHeader + key1 + "        VERSION=x64;;;\n        LIBRARY_PATH=" + kHome + "\n"},
      {{"-z", "1", "-p", kHome}, kHeader + key1 + "        LIBRARY_PATH=" + kHome + "\n"},
      {{"-z2", "-p" + kHome}, kHeader + key1 + "        VERSION=x64;;;\n        LIBRARY_PATH=" + kHome + "\n"},
      // -a has no effect beside a request; two requests print two blocks.
      {{"-a", "-p", kOther, "-p", kHome},
       kHeader + key2 + "        VERSION=ia32;;;\n        LIBRARY_PATH=" + kOther + "\n" + kHeader + key1 +
           "        VERSION=x64;;;\n        LIBRARY_PATH=" + kHome + "\n"},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
  }
  ExpectNoManagerRunAndCleanWorkDirectory();
}

TEST_F(EnvprobePlanner, AFailingRequestPrintsItsHeaderAndTheErrorLine) {
  struct Case {
    std::string home;
    std::string context;
  };
  const std::vector<Case> cases = {
      {"/usr/planner/missing", "/usr/planner/missing"},
      {"/usr/planner/empty", "/usr/planner/empty/Quorvat-x64"},
  };
  for (const auto& c : cases) {
    auto r = Run({"-p", c.home, "-p", kOther});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kHeader + kHeader + "    PLANNER_HOME=" + kOther + "\n        VERSION=ia32;;;\n" +
                         "        LIBRARY_PATH=" + kOther + "\n");
    EXPECT_TRUE(testsupport::MatchesRegex(r.err, kStamp + "OS Error: 2 -> No such file or directory \\[" +
                                                     c.context + "\\]\n"))
        << r.err;
  }
  ExpectNoManagerRunAndCleanWorkDirectory();
}

}  // namespace
