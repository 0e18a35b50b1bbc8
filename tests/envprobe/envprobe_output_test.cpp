// The report when things go wrong around it: a collector or a discovery that
// runs out of memory, and a report that cannot be written (a full device, a
// closed standard output), for envprobe and for the qmtscan script that
// keeps its report.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "containers/TText.h"
#include "envprobe/ProductTable.h"
#include "envprobe/Report.h"
#include "ext/ExtErrors.h"
#include "tests/support/EnvprobeRun.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::MatchesRegex;
using testsupport::RunOptions;
using testsupport::RunProgram;

using testsupport::kEnvprobe;
const std::string kStamp = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} : ";
const std::string kOutOfMemoryLine = kStamp + R"(OS Error: 12 -> Cannot allocate memory \[operator new\])" + "\n";

// Allocations of this size or more fail while a test runs: a collector that
// asks for a huge buffer meets the out-of-memory path, everything else works.
constexpr std::size_t kHuge = std::size_t{1} << 28;

struct FailLargeAllocations {
  FailLargeAllocations() { testsupport::gFailFromSize = kHuge; }
  ~FailLargeAllocations() { testsupport::gFailFromSize = 0; }
};

void TwoHomes(TText* list) {
  TText__Append(list, "/huge");
  TText__Append(list, "/small");
}

void HugeDiscovery(TText* list) {
  TText__Append(list, "/never");
  std::vector<char> buffer(kHuge);
  TText__Append(list, buffer.data());
}

// Runs out of memory for the installation "/huge"; fine for the others.
int Collector(const char* installation, int, int, int nativeFlag, const char*, TText* list, ExtError* error) {
  ClearExtError(error);
  if (std::strcmp(installation, "/huge") == 0) {
    std::string buffer(kHuge, 'x');
    TText__Append(list, buffer.c_str());
  }
  TText__Append(list, nativeFlag ? "NATIVE=1" : "ODBC=1");
  return 1;
}

// A collector that finds nothing to add.
int NoProperties(const char*, int, int, int, const char*, TText*, ExtError* error) {
  ClearExtError(error);
  return 1;
}

const Product kProducts[] = {
    {'o', "ORACLE PROPERTIES (NATIVE)\n", "ORACLE PROPERTIES (ODBC)\n", "ORACLE_HOME=", "oracle", "odbc_oracle",
     TwoHomes, Collector},
    {'m', "MYSQL PROPERTIES (NATIVE)\n", nullptr, "MYSQL_HOME=", "mysql", nullptr, HugeDiscovery, Collector},
    {'i', "INFORMIX PROPERTIES (NATIVE)\n", nullptr, "INFORMIXDIR=", "informix", nullptr, TwoHomes, NoProperties},
};

struct Printed {
  int result;
  std::string out;
  std::string err;
};

Printed Print(const TText* requests, bool details) {
  testsupport::MemoryStream out;
  testsupport::MemoryStream err;
  ReportSettings settings;
  settings.details = details;
  settings.out = out.get();
  settings.errors = err.get();
  int writeError = -1;
  Printed printed{};
  {
    FailLargeAllocations failing;
    printed.result = PrintReport(kProducts, requests, settings, &writeError);
  }
  EXPECT_EQ(writeError, 0);
  printed.out = out.text();
  printed.err = err.text();
  return printed;
}

TEST(EnvprobeOutput, OutOfMemoryInACollectorIsReportedAndTheRunGoesOn) {
  const Printed listing = Print(nullptr, true);
  EXPECT_EQ(listing.result, 1);
  EXPECT_EQ(listing.out,
            // A section's header comes with its first installation only.
            "    ORACLE_HOME=/small\n"
            "        NATIVE=1\n"
            "\n"
            "    ORACLE_HOME=/small\n"
            "        ODBC=1\n"
            "\n"
            "INFORMIX PROPERTIES (NATIVE)\n"
            "    INFORMIXDIR=/huge\n"
            "    INFORMIXDIR=/small\n"
            "\n");
  // The two passes over /huge and the MySQL discovery.
  EXPECT_TRUE(MatchesRegex(listing.err, "(" + kOutOfMemoryLine + "){3}")) << listing.err;

  TTextPtr requests;
  ASSERT_EQ(TText__Create(&requests), 1);
  TText__Append(requests.get(), "o/huge");
  TText__Append(requests.get(), "o/small");
  const Printed requested = Print(requests.get(), false);
  EXPECT_EQ(requested.out,
            "ORACLE PROPERTIES (NATIVE)\n"
            "ORACLE PROPERTIES (NATIVE)\n"
            "    ORACLE_HOME=/small\n"
            "        NATIVE=1\n"
            "\n"
            "ORACLE PROPERTIES (ODBC)\n"
            "    ORACLE_HOME=/small\n"
            "        ODBC=1\n");
  EXPECT_TRUE(MatchesRegex(requested.err, kOutOfMemoryLine)) << requested.err;
}

// The report stream fails after the first header: the run stops and says why.
TEST(EnvprobeOutput, PrintReportStopsAtTheFirstFailedWrite) {
  char buffer[40];
  FILE* small = fmemopen(buffer, sizeof buffer, "w");
  ASSERT_NE(small, nullptr);
  setvbuf(small, nullptr, _IONBF, 0);
  testsupport::MemoryStream err;
  ReportSettings settings;
  settings.out = small;
  settings.errors = err.get();
  int writeError = 0;
  EXPECT_EQ(PrintReport(kProducts, nullptr, settings, &writeError), 0);
  EXPECT_NE(writeError, 0);
  EXPECT_EQ(FinishReport(small, err.get(), "envprobe", 0, writeError), kExitWriteFailed);
  EXPECT_TRUE(MatchesRegex(err.text(), "envprobe: cannot write the report: .+\n")) << err.text();
}

struct OutputCase {
  const char* name;
  std::vector<std::string> args;
  bool closeOutput;  // else standard output is /dev/full
  const char* reason;
};

TEST(EnvprobeOutput, AReportThatCannotBeWrittenFailsTheRun) {
  const OutputCase cases[] = {
      {"version_full", {"-V"}, false, "No space left on device"},
      {"request_full", {"-b", "/no/such/vse"}, false, "No space left on device"},
      {"version_closed", {"-V"}, true, "Bad file descriptor"},
      {"request_closed", {"-o", "/no/such/home"}, true, "Bad file descriptor"},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    const bool closeOutput = c.closeOutput;
    options.childSetup = [closeOutput] {
      if (closeOutput) {
        close(1);
        return;
      }
      const int full = open("/dev/full", O_WRONLY);
      if (full < 0 || dup2(full, 1) < 0) _exit(testsupport::kChildSetupFailed);
    };
    const auto r = RunProgram(kEnvprobe, c.args, options);
    EXPECT_EQ(r.status, kExitWriteFailed) << r.err;
    EXPECT_NE(r.err.find(std::string("envprobe: cannot write the report: ") + c.reason + "\n"), std::string::npos)
        << r.err;
  }
  // Nothing to write is no failure, even with standard output closed.
  RunOptions closed;
  closed.childSetup = [] { close(1); };
  EXPECT_EQ(RunProgram(kEnvprobe, {"-x"}, closed).status, 1);
}

// qmtscan keeps envprobe's report; here a stand-in starts the real envprobe
// with a request whose report is never empty.  Files may not grow in the
// failing run, so envprobe cannot write its report.
TEST(EnvprobeOutput, QmtscanReportsAFailedReport) {
  testsupport::TempDir dir;
  const std::string script = std::string(OMBREL_FIXTURES) + "/../../kit/qmt/qmtscan.sh";
  testsupport::WriteFile(dir / "qmtscan.sh", testsupport::ReadFile(script).value_or("missing"), 0755);
  testsupport::WriteFile(dir / "envprobe", "#!/bin/sh\nexec '" + kEnvprobe + "' -b /no/such/vse\n", 0755);

  const auto good = RunProgram("/bin/sh", {dir / "qmtscan.sh"});
  ASSERT_EQ(good.status, 0) << good.err;
  ASSERT_TRUE(MatchesRegex(good.out, "report written to html/output/scan_[0-9]{14}\\.txt\n")) << good.out;
  const std::string report = dir / good.out.substr(std::strlen("report written to "), good.out.size() - 19);
  EXPECT_EQ(testsupport::ReadFile(report).value_or("").rfind("VORN PROPERTIES\n", 0), 0u);
  testsupport::RemoveTree(dir / "html");

  RunOptions options;
  options.childSetup = [] {
    signal(SIGXFSZ, SIG_IGN);
    const struct rlimit none {0, 0};
    if (setrlimit(RLIMIT_FSIZE, &none) != 0) _exit(testsupport::kChildSetupFailed);
  };
  const auto failed = RunProgram("/bin/sh", {dir / "qmtscan.sh"}, options);
  EXPECT_NE(failed.status, 0);
  EXPECT_EQ(failed.out, "");
  EXPECT_TRUE(MatchesRegex(failed.err, "qmtscan: envprobe failed with status 3, no report written; see "
                                       "html/output/scan_[0-9]{14}\\.txt\\.err\n"))
      << failed.err;
  // No report is left that looks complete.
  const auto listing = RunProgram("/bin/ls", {dir / "html/output"});
  EXPECT_TRUE(MatchesRegex(listing.out, "scan_[0-9]{14}\\.txt\\.err\n")) << listing.out;
}

}  // namespace
