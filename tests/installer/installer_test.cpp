// The built installer run end to end on the delivered kit, with its answers
// fed through standard input, in temporary directories only.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "installer/instutil.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::ReadFile;
using testsupport::RunOptions;
using testsupport::RunProgram;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::WriteFile;

const std::string kDelivery = OMBREL_KIT_DELIVERY;
const std::string kCompressed = kDelivery + "/ombrel-kit.tar.Z";
const std::string kGzipped = kDelivery + "/ombrel-kit.tar.gz";

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

int Mode(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A starting directory holding the kit's version file and agreement, as a
// delivered kit is unpacked.
class InstallerTest : public ::testing::Test {
 protected:
  // Runs that stop before reading their answers close the pipe the answers
  // are written to; the write then fails instead of ending the test.
  static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }
  void SetUp() override {
    WriteFile(start / "version.txt", ReadFile(kDelivery + "/version.txt").value());
    WriteFile(start / "disclaim.txt", ReadFile(kDelivery + "/disclaim.txt").value());
  }
  RunResult Run(const std::vector<std::string>& args, const std::string& input = "") {
    RunOptions options;
    options.cwd = start.path();
    options.input = input;
    return RunProgram(OMBREL_INSTALLER, args, options);
  }
  TempDir start;
};

TEST_F(InstallerTest, RefusedAgreementExitsBeforeAnyDirectory) {
  const std::string status = start / "status.txt";
  RunResult r = Run({kCompressed, "linux", status}, "N\nkit\n");
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_TRUE(Contains(r.out, ReadFile(start / "disclaim.txt").value()));
  EXPECT_TRUE(Contains(r.out, "\n\t  Do you accept the above agreement ? (Y/N): "));
  EXPECT_FALSE(Contains(r.out, "Enter installation directory"));
  EXPECT_EQ(r.err, "\nInstallation aborted (license agreement skipped)\n");
  EXPECT_EQ(ReadFile(status), "\nInstallation aborted (license agreement skipped)\n");
  EXPECT_FALSE(Exists(start / "kit"));
}

// One install walks through the prompt's refusals before it accepts a name
// with a blank and a quote, then checks everything the tools mode sets up.
TEST_F(InstallerTest, ToolsModeInstallOfTheRealKit) {
  ASSERT_EQ(mkdir((start / "taken").c_str(), 0755), 0);
  const std::string name = "my kit's (new) #1";
  const std::string input = "yes please\n\n  \nsay \"x\"\nnew-kit\na$(touch pwned)\ntaken\n" + name + "\n";
  RunResult r = Run({"-e", "where.txt", kCompressed, "linux"}, input);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string dir = start / name;

  EXPECT_TRUE(Contains(r.out, "O  M  B  R  E  L     D  I  A  G  N  O  S  T  I  C  S  3.2 (0001)\n"));
  EXPECT_TRUE(Contains(r.out, "Please do not use character \" (value is used in Java strings)\n"));
  EXPECT_TRUE(Contains(r.out, "Unacceptable character '-'\n"));
  EXPECT_TRUE(Contains(r.out, "Unacceptable character '$'\n"));
  EXPECT_TRUE(Contains(r.out, "Failed to create directory taken [File exists]\n"));
  EXPECT_TRUE(Contains(r.out, "Extracting files...\n"));
  EXPECT_TRUE(Contains(r.out, "\nSetting up the tools environment ...\n"));
  EXPECT_TRUE(Contains(r.out, "Installation completed in directory " + dir + "\n"));
  EXPECT_EQ(ReadFile(start / "where.txt"), dir + "\n");
  EXPECT_FALSE(Exists(start / "pwned"));
  EXPECT_FALSE(Exists(dir + "/pwned"));

  // Programs moved out of the platform directory, made read-and-execute.
  for (const char* program : {"envprobe", "installer"}) EXPECT_EQ(Mode(dir + "/" + program), 0555) << program;
  EXPECT_FALSE(Exists(dir + "/linux"));
  // The installed installer is the real one.
  RunResult v = RunProgram(dir + "/installer", {"-V"});
  EXPECT_EQ(v.status, 0);
  EXPECT_TRUE(Contains(v.out, "Version information program installer:\n"));

  // The version file of the installation, read-only.
  KitVersion kit = ParseVersionText(ReadFile(start / "version.txt").value()).value();
  EXPECT_EQ(ReadFile(dir + "/version.txt"), FormatVersionFile(kit, kLinuxPlatformCode));
  EXPECT_EQ(Mode(dir + "/version.txt"), 0440);

  // The tools were compiled and each has its row on the about page.
  std::string about = ReadFile(dir + "/html/about.htm").value_or("");
  EXPECT_TRUE(Contains(about, "\nOMBREL DIAGNOSTICS\n"));
  EXPECT_TRUE(Contains(about, "\n3.2.0001\n"));
  for (const char* tool : kAboutTools) {
    EXPECT_EQ(Mode(dir + "/" + tool), 0555) << tool;
    EXPECT_TRUE(Contains(about, std::string("<font color=red size=2>") + tool + "</font></td>\n")) << tool;
    RunResult t = RunProgram(dir + "/" + tool, {"-V"});
    EXPECT_EQ(t.out.substr(0, std::string(tool).size() + 1), std::string(tool) + " ") << tool;
  }
  EXPECT_FALSE(Contains(about, "<null>"));
  // A tool of the kit at work.
  RunResult info = RunProgram(dir + "/qmtinfo", {});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_TRUE(Contains(info.out, "product:      Ombrel Diagnostics 3.2.0001\n"));
}

TEST_F(InstallerTest, PortalModeInstallWithGzipArchive) {
  const std::string kitDir = start / "kitfiles";
  WriteFile(kitDir + "/version.txt", "Portal Edition 4.1.0033\n");
  WriteFile(kitDir + "/disclaim.txt", "PORTAL AGREEMENT\n");
  RunResult r = Run({"-z", "-d", kitDir, kGzipped, "linux"}, "y\nportal\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "PORTAL AGREEMENT\n"));
  EXPECT_TRUE(Contains(r.out, "P  O  R  T  A  L     E  D  I  T  I  O  N  4.1 (0033)\n"));
  EXPECT_TRUE(Contains(r.out, "not available in this version"));
  EXPECT_FALSE(Contains(r.out, "Setting up the tools environment"));
  // Portal mode leaves the platform directory and sets up no tools.
  EXPECT_TRUE(Exists(start / "portal/linux/envprobe"));
  EXPECT_FALSE(Exists(start / "portal/html/about.htm"));
  EXPECT_EQ(ReadFile(start / "portal/version.txt"),
            FormatVersionFile(KitVersion{"Portal Edition", "4.1", 33}, kLinuxPlatformCode));
}

TEST_F(InstallerTest, PlainTarInPortalMode) {
  // The plain archive made from the delivered one.
  const std::string plain = start / "kit.tar";
  ASSERT_EQ(RunProgram("/bin/sh", {"-c", "gzip -dc \"$0\" > \"$1\"", kGzipped, plain}).status, 0);
  RunResult r = Run({"-c", "kit.tar", "linux"}, "Y\ndest\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Exists(start / "dest/linux/installer"));
  EXPECT_TRUE(Exists(start / "dest/scan_qmt.tar"));
}

TEST_F(InstallerTest, ExtractionFailuresAbort) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // An archive name that would run a command if it reached the shell bare.
  const std::string hostile = start / "x\"; touch pwned; \".Z";
  const std::vector<Case> cases = {
      {{start / "missing.tar.Z", "linux"}, "Failed to extract files from " + start / "missing.tar.Z" +
                                               " (installation aborted)\n"},
      {{hostile, "linux"}, "Failed to extract files from " + hostile + " (installation aborted)\n"},
      {{kCompressed, "sun_sparc"}, "Executable files for platform sun_sparc not seen (installation aborted)\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string dir = "d" + std::to_string(++n);
    RunResult r = Run(c.args, "y\n" + dir + "\n");
    EXPECT_EQ(r.status, 2) << c.args[0];
    // The archive tools say what went wrong first; the installer's word is last.
    ASSERT_GE(r.err.size(), c.message.size());
    EXPECT_EQ(r.err.substr(r.err.size() - c.message.size()), c.message);
    EXPECT_FALSE(Exists(start / "pwned"));
    EXPECT_FALSE(Exists(start / (dir + "/pwned")));
  }
}

TEST_F(InstallerTest, PortOptionEdges) {
  struct Case {
    const char* port;
    bool accepted;
  };
  const Case cases[] = {{"999", false}, {"1000", true}, {"16384", true}, {"16385", false}, {"01234", false}};
  for (const Case& c : cases) {
    // Without operands an accepted port leads on to the usage text.
    RunResult r = Run({"-p", c.port});
    EXPECT_EQ(r.status, 1) << c.port;
    if (c.accepted) {
      EXPECT_EQ(r.err, "Usage: installer [-tVx] [-p <port nr>] <tar-file> <platform>\n") << c.port;
    } else {
      EXPECT_EQ(r.err, "installer: specify port number between 1000 - 16384\n") << c.port;
    }
  }
}

TEST_F(InstallerTest, VersionFileModes) {
  KitVersion kit = ParseVersionText(ReadFile(start / "version.txt").value()).value();
  char check[16];
  std::snprintf(check, sizeof check, "%08X", OneAtATimeHash("05-0001 3.2.0001 05000117"));
  const std::string linuxFile = "Ombrel Diagnostics 3.2.0001\n3.2.0001 050001 " + std::string(check) + "\n";

  struct Case {
    std::vector<std::string> args;
    std::string out, err;
  };
  const std::vector<Case> cases = {
      {{"-Y", "linux"}, linuxFile, ""},
      {{"-Y", "LINUX"}, linuxFile, ""},
      {{"-Y", "AIX"}, FormatVersionFile(kit, 1), ""},
      {{"-Y", "vax"}, FormatVersionFile(kit, 127), "installer: model vax unknown\n"},
  };
  for (const Case& c : cases) {
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 0) << c.args[1];
    EXPECT_EQ(r.out, c.out) << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
  }
  EXPECT_EQ(ReadFile(start / "version.txt"), ReadFile(kDelivery + "/version.txt"));

  WriteFile(start / "version.txt", "Ombrel Diagnostics 3.2.0001\n", 0444);
  RunResult y = Run({"-y"});
  EXPECT_EQ(y.status, 0) << y.err;
  EXPECT_EQ(ReadFile(start / "version.txt"), linuxFile);
  EXPECT_EQ(Mode(start / "version.txt"), 0440);
}

TEST_F(InstallerTest, UnusableKitFiles) {
  struct Case {
    std::string setup;  // what replaces the kit's files
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"no version", 1, "Cannot open version information file version.txt (installation aborted)\n"},
      {"garbage version", 1, "Could not determine current version\n"},
      {"directory version", 1, "Could not determine current version\n"},
      {"no disclaimer", 1, "Unable to locate file disclaim.txt (installation aborted)\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (c.setup != "no version") WriteFile(dir / "version.txt", "Ombrel Diagnostics 3.2.0001\n");
    if (c.setup != "no disclaimer") WriteFile(dir / "disclaim.txt", "AGREEMENT\n");
    if (c.setup == "garbage version") WriteFile(dir / "version.txt", "Ombrel Diagnostics\n3.2\n");
    if (c.setup == "directory version") {
      testsupport::RemoveTree(dir / "version.txt");
      mkdir((dir / "version.txt").c_str(), 0755);
    }
    RunOptions options;
    options.cwd = dir.path();
    options.input = "y\nkit\n";
    RunResult r = RunProgram(OMBREL_INSTALLER, {kCompressed, "linux", "status.txt"}, options);
    EXPECT_EQ(r.status, c.status) << c.setup;
    EXPECT_EQ(r.err, c.err) << c.setup;
    EXPECT_EQ(ReadFile(dir / "status.txt"), c.err) << c.setup;
    EXPECT_FALSE(Exists(dir / "kit")) << c.setup;
  }
  // -y that cannot write the version file reports a failure, not success.
  // The run is made by an unprivileged user on a file it may only read.
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  WriteFile(dir / "version.txt", "Ombrel Diagnostics 3.2.0001\n", 0444);
  RunOptions options;
  options.cwd = dir.path();
  options.childSetup = [] {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(testsupport::kChildSetupFailed);
  };
  RunResult r = RunProgram(OMBREL_INSTALLER, {"-y"}, options);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "Failed to open version file version.txt [Permission denied]\n");
  EXPECT_EQ(ReadFile(dir / "version.txt"), "Ombrel Diagnostics 3.2.0001\n");
}

TEST_F(InstallerTest, CommandLineAndServicesOfLaterVersions) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;      // exact, or a part when partOnly
    bool partOnly;
  };
  const std::string portalUsage =
      "Usage: installer [-P <port nr>]\nUsage: installer [-i <server>...]\n"
      "Usage: installer [-ctVx] [-d <tdir>] [-u 0 | 1] <tar-file> <platform>\n";
  const std::string toolsUsage = "Usage: installer [-tVx] [-p <port nr>] <tar-file> <platform>\n";
  const std::vector<Case> cases = {
      {{}, 1, toolsUsage, false},
      {{"a"}, 1, toolsUsage, false},
      {{"a", "b", "c", "d"}, 1, toolsUsage, false},
      {{"-c", "a"}, 1, portalUsage, false},
      {{"-q", "a", "b"}, 1, "Unexpected option 'q'\n" + toolsUsage, false},
      {{"-z", "-p"}, 1, "Unexpected option 'p'\n" + portalUsage, false},
      {{"-o", "x/dir"}, 1, portalUsage, false},
      {{"-o", "v"}, 1, portalUsage, false},
      {{"-u", "1", "a", "b"}, 1, "upgrading an installation (-u 1) is not available", true},
      {{"-P", "2000"}, 1, "(-P) is not available", true},
      {{"-P", "20000"}, 1, "installer: specify port number between 1000 - 16384\n", false},
      {{"-i", "host1"}, 1, "(-i) is not available", true},
      {{"-o", "v/old"}, 1, "(-o) is not available", true},
  };
  for (const Case& c : cases) {
    RunResult r = Run(c.args, "y\nkit\n");
    std::string label = c.args.empty() ? "<none>" : c.args[0];
    EXPECT_EQ(r.status, c.status) << label;
    if (c.partOnly) {
      EXPECT_TRUE(Contains(r.err, c.err)) << label << ": " << r.err;
    } else {
      EXPECT_EQ(r.err, c.err) << label;
    }
    EXPECT_FALSE(Exists(start / "kit")) << label;
  }
  RunResult v = Run({"-V"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out.substr(0, v.out.find('\n') + 1), "Version information program installer:\n");
  EXPECT_TRUE(Contains(v.out, "\tinstaller                     \t    1.42\t06/05/04\n"));
  EXPECT_TRUE(Contains(v.out, "\tGetTime                       \t    4.15\t06/02/03\n"));
}

TEST_F(InstallerTest, TraceFileAndEndOfInput) {
  // The answers run out at the directory prompt: the run ends, it does not
  // ask for ever.
  RunResult r = Run({"-T", "trace.txt", kCompressed, "linux"}, "y\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "no installation directory given"));

  // -x starts the kit's server with the port of -p once the kit is in place.
  r = Run({"-T", "trace.txt", "-x", "-p", "4711", kCompressed, "linux"}, "y\ntraced\n");
  RunProgram(start / "traced/server.sh", {"-stop"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string trace = ReadFile(start / "trace.txt").value_or("");
  EXPECT_TRUE(Contains(trace, "++ cmd zcat \"" + kDelivery + "/ombrel-kit.tar\" | tar xf -\n")) << trace;
  EXPECT_TRUE(Contains(trace, "++ cmd ./qmt_comp.sh\n"));
  EXPECT_TRUE(Contains(trace, "Adjusting version file " + start / "traced/version.txt\n"));
  EXPECT_TRUE(Contains(trace, "++ cmd ./server.sh -p 4711 -start\n"));
  EXPECT_LT(trace.find("Adjusting version file"), trace.find("++ cmd ./server.sh"));
}

}  // namespace
