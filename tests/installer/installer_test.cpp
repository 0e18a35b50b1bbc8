// The built installer run end to end on the delivered kit, with its answers
// fed through standard input, in temporary directories only.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <csignal>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "installer/instutil.h"
#include "tests/support/FakeMachine.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::ReadFile;
using testsupport::RemoveTree;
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

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Names in a directory, without "." and "..".
std::set<std::string> Names(const std::string& path) {
  std::set<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (struct dirent* e = readdir(dir)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.insert(n);
    }
    closedir(dir);
  }
  return names;
}

void Sh(const std::string& script, const std::vector<std::string>& args = {}) {
  std::vector<std::string> all = {"-ec", script, "sh"};
  all.insert(all.end(), args.begin(), args.end());
  RunResult r = RunProgram("/bin/sh", all);
  ASSERT_EQ(r.status, 0) << script << ": " << r.err;
}

// A small kit for tools mode, packed with compress like the delivered one:
// the version file and agreement, one program in linux/, and whatever fill
// adds to the staging directory.  Returns the archive's path.
std::string MakeKit(const std::string& dir, const std::string& name,
                    const std::function<void(const std::string& stage)>& fill) {
  const std::string stage = dir + "/stage-" + name;
  WriteFile(stage + "/version.txt", "Fixture Kit 1.0.0001\n");
  WriteFile(stage + "/disclaim.txt", "FIXTURE AGREEMENT\n");
  WriteFile(stage + "/linux/tool", "#!/bin/sh\necho tool\n", 0755);
  fill(stage);
  const std::string archive = dir + "/" + name + ".tar";
  Sh("tar -cf \"$1\" -C \"$2\" . && compress -f \"$1\"", {archive, stage});
  RemoveTree(stage);
  return archive + ".Z";
}

// Brings the loopback interface of the current network namespace up.
bool LoopbackUp() {
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  struct ifreq ifr {};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
  ok = ok && ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
  close(s);
  return ok;
}

// Runs in the installer's child before exec: a private network namespace
// with only the loopback interface, up.
void PrivateNetwork() {
  if (unshare(CLONE_NEWNET) != 0 || !LoopbackUp()) {
    std::fprintf(stderr, "cannot set up a private network namespace: %s\n", std::strerror(errno));
    _exit(testsupport::kChildSetupFailed);
  }
}

// GET path from 127.0.0.1:port; the reply, or "" when nobody answers.
std::string HttpGet(int port, const std::string& path) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return "";
  sockaddr_in address {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    std::string request = "GET " + path + " HTTP/1.0\r\nHost: localhost\r\n\r\n";
    if (write(s, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      ssize_t n;
      while ((n = read(s, buffer, sizeof buffer)) > 0) reply.append(buffer, static_cast<std::size_t>(n));
    }
  }
  close(s);
  return reply;
}

// The same, from inside the network namespace of process pid, asked until
// the server answers (it starts in the background) or the attempts run out.
std::string HttpGetInNamespaceOf(pid_t pid, int port, const std::string& path) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    int ns = open(("/proc/" + std::to_string(pid) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0 || setns(ns, CLONE_NEWNET) != 0) _exit(1);
    std::string reply;
    for (int attempt = 0; attempt < 300 && reply.empty(); ++attempt) {
      reply = HttpGet(port, path);
      if (reply.empty()) usleep(100 * 1000);
    }
    ssize_t written = write(fds[1], reply.data(), reply.size());
    _exit(written == static_cast<ssize_t>(reply.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string reply;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) reply.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return reply;
}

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
  RunResult Run(const std::vector<std::string>& args, const std::string& input = "",
                const std::map<std::string, std::string>& env = {}) {
    RunOptions options;
    options.cwd = start.path();
    options.input = input;
    options.env = env;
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
  // Without -p there is no port prompt; the answers end before the others.
  EXPECT_FALSE(Contains(r.out, "alternative port number"));
  EXPECT_TRUE(Contains(r.out, "Optionally enter list of workstations : "));
  EXPECT_TRUE(Contains(r.out, "Do you want to import files from an already existing installation?\n"));
  EXPECT_FALSE(Contains(r.out, "Setting up the tools environment"));
  EXPECT_FALSE(Exists(start / "portal/enabled.txt"));
  // Portal mode leaves the platform directory and sets up no tools.
  EXPECT_TRUE(Exists(start / "portal/linux/envprobe"));
  EXPECT_FALSE(Exists(start / "portal/html/about.htm"));
  EXPECT_EQ(ReadFile(start / "portal/version.txt"),
            FormatVersionFile(KitVersion{"Portal Edition", "4.1", "0033"}, kLinuxPlatformCode));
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
    // Nothing of the failed installation is left.
    EXPECT_FALSE(Exists(start / dir));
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

TEST_F(InstallerTest, CommandLineAndServices) {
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
      // Upgrades are quiet: the word is in upgrade.log and the status file.
      {{"-u", "1", "a", "b"}, 15, "", false},
      {{"-P", "2000"}, 0, "Failed to adjust port numbers (can't open input file)\n", false},
      {{"-P", "20000"}, 1, "installer: specify port number between 1000 - 16384\n", false},
      {{"-o", "v/old"}, 1, "chdir to directory /old failed [No such file or directory]\n", false},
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
  EXPECT_TRUE(Contains(v.out, "\tmigration                     \t     1.3\t07/07/02\n")) << v.out;
  EXPECT_TRUE(Contains(ReadFile(start / "upgrade.log").value_or(""), "Specified input file " + start / "a" +
                                                                         " not found\n"));
}

// A portal mode installation with every prompt answered, refusals first:
// the port prompt, the workstations (names from the fake machine's hosts
// file), and an old installation to import.
TEST_F(InstallerTest, PortalModeInstallEndToEnd) {
  testsupport::FakeMachine machine;
  machine.SetHost("portalhost", "192.0.2.10");
  machine.AddHostEntry("ws-one", "198.51.100.21");
  machine.AddHostEntry("ws-two", "198.51.100.34");
  WriteFile(start / "old/ldf/custom/site.txt", "custom site\n");
  WriteFile(start / "old/Lcm/Profiles/default.prf", "profile\n");
  WriteFile(start / "old/profiles/acme/CustomSetup.txt", "mail ops@diag-ombrel.net\n");
  WriteFile(start / "notold/readme.txt", "x\n");
  RunOptions options;
  options.cwd = start.path();
  options.input = "y\nportal\n1000\n01234\n7000\nws-one, ws-two;nowhere\nHELP\nnotold\nold\n";
  RunResult r = machine.Run(OMBREL_INSTALLER, {"-z", "-p", "4000", kGzipped, "linux"}, options);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string dir = start / "portal";
  EXPECT_TRUE(Contains(r.out, "Optionally enter alternative port number for 4000 : "));
  EXPECT_TRUE(Contains(r.out, "Please specify a number in the range 1001 - 16384.\n"));
  EXPECT_TRUE(Contains(r.out, "Illegal number.\n"));
  EXPECT_TRUE(Contains(r.out, "Requesting IP address for portalhost...\nRequesting IP address for ws-one...\n"));
  EXPECT_TRUE(Contains(r.err, "Address range for nowhere skipped (name not found)\n")) << r.err;
  EXPECT_TRUE(Contains(r.out, "When you have an existing Ombrel Diagnostics installation,\n"));
  EXPECT_TRUE(Contains(r.out, "the Ombrel Diagnostics portal should be available as it was.\n"));
  EXPECT_TRUE(Contains(r.out, "Directory notold does not contain old installation files.\n"));
  EXPECT_TRUE(Contains(r.out, "Copying files from old installation directory '" + start / "old" + "'...\n"));
  EXPECT_TRUE(Contains(r.out, "Importing files into current directory...\n"));
  EXPECT_TRUE(Contains(r.out, "Installation completed in directory " + dir + "\n"));

  std::string config = ReadFile(dir + "/config.txt").value_or("");
  EXPECT_TRUE(Contains(config, "\nSRV_PortNr = 7000\nLDF_PortNr = 7001\nLCM_PortNr = 7002\nLCS_PortNr = 7003\n"))
      << config;
  EXPECT_TRUE(Contains(config, "\nIdle_Timeout = 300\n"));
  EXPECT_EQ(ReadFile(dir + "/enabled.txt"),
            "# Initial content generated by installer program.\nBegin: SRV, LDF, LCM, LCS\n"
            "192.0.2.0\t255.255.255.0\t\t# portalhost\n198.51.100.0\t255.255.255.0\t\t# ws-one\nEnd\n");
  EXPECT_EQ(ReadFile(dir + "/ldf/custom/site.txt"), "custom site\n");
  EXPECT_EQ(ReadFile(dir + "/Lcm/Profiles/default.prf"), "profile\n");
  EXPECT_EQ(ReadFile(dir + "/profiles/acme/CustomSetup.txt"), "mail ops@ombrel.com\n");
  for (const std::string& name : Names(dir)) EXPECT_FALSE(name.starts_with("Upgrade-")) << name;
}

TEST_F(InstallerTest, TraceFileAndEndOfInput) {
  // The answers run out at the directory prompt: the run ends, it does not
  // ask for ever.
  RunResult r = Run({"-T", "trace.txt", kCompressed, "linux"}, "y\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "no installation directory given"));

  // -x starts the kit's server with the port of -p once the kit is in place.
  // It runs in a private network namespace, where the page is served on the
  // loopback interface; nothing listens on the host.
  RunOptions options;
  options.cwd = start.path();
  options.input = "y\ntraced\n";
  options.childSetup = PrivateNetwork;
  r = RunProgram(OMBREL_INSTALLER, {"-T", "trace.txt", "-x", "-p", "4711", kCompressed, "linux"}, options);
  pid_t server = std::atoi(ReadFile(start / "traced/server.pid").value_or("0").c_str());
  std::string page = server > 0 ? HttpGetInNamespaceOf(server, 4711, "/about.htm") : "";
  EXPECT_EQ(HttpGet(4711, "/about.htm"), "");
  RunProgram(start / "traced/server.sh", {"-stop"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(page, "200 OK")) << page;
  EXPECT_TRUE(Contains(page, "\nOMBREL DIAGNOSTICS\n")) << page;
  // What the installer printed comes before what the server script prints,
  // though both go to the same pipe.
  const std::string done = "Installation completed in directory " + start / "traced\n";
  ASSERT_TRUE(Contains(r.out, done)) << r.out;
  ASSERT_TRUE(Contains(r.out, "server started on port 4711")) << r.out;
  EXPECT_LT(r.out.find(done), r.out.find("server started on port 4711")) << r.out;

  std::string trace = ReadFile(start / "trace.txt").value_or("");
  // The archive is decompressed into the installation directory, then
  // extracted from there; the delivered file is read by its own name.
  EXPECT_TRUE(Contains(trace, "++ cmd zcat \"" + kCompressed + "\" > .ombrel-kit-")) << trace;
  EXPECT_TRUE(Contains(trace, "++ cmd tar --force-local --no-same-owner --no-overwrite-dir "
                              "--delay-directory-restore -xf \".ombrel-kit-"))
      << trace;
  EXPECT_TRUE(Contains(trace, "++ cmd ./qmt_comp.sh\n"));
  EXPECT_TRUE(Contains(trace, "Adjusting version file " + start / "traced/version.txt\n"));
  EXPECT_TRUE(Contains(trace, "++ cmd ./server.sh -p 4711 -start\n"));
  EXPECT_LT(trace.find("Adjusting version file"), trace.find("++ cmd ./server.sh"));
  // The decompressed archive is gone.
  for (const std::string& name : Names(start / "traced")) EXPECT_FALSE(name.starts_with(".ombrel-kit-")) << name;
}

// Kits whose members would lead the installer outside the installation
// directory.  Each is refused as a broken kit; the files outside stay as
// they were, and no part of the installation is left.
TEST_F(InstallerTest, HostileKitsAreRefused) {
  const std::string outside = start / "outside";
  const std::string sentinel = outside + "/sentinel.txt";
  WriteFile(sentinel, "keep me\n", 0644);
  // Would run outside if the installer changed into a linked qmt directory.
  WriteFile(outside + "/qmt_comp.sh", "#!/bin/sh\ntouch \"$(dirname \"$0\")/../pwned\"\n", 0755);
  const std::set<std::string> before = Names(outside);
  auto link = [](const std::string& target, const std::string& path) {
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
  };
  struct Case {
    std::string name;
    std::function<void(const std::string& stage)> fill;
    std::string message;  // the end of standard error
  };
  const std::string symbolic = " holds the symbolic link ";
  const std::vector<Case> cases = {
      {"version", [&](const std::string& st) { RemoveTree(st + "/version.txt"); link(sentinel, st + "/version.txt"); },
       symbolic + "version.txt, which is not accepted (installation aborted)\n"},
      {"program", [&](const std::string& st) { link(sentinel, st + "/linux/x"); },
       symbolic + "linux/x, which is not accepted (installation aborted)\n"},
      {"platform", [&](const std::string& st) { RemoveTree(st + "/linux"); link(outside, st + "/linux"); },
       symbolic + "linux, which is not accepted (installation aborted)\n"},
      {"page", [&](const std::string& st) { mkdir((st + "/html").c_str(), 0755);
                                            link(outside + "/about.htm", st + "/html/about.htm"); },
       symbolic + "html/about.htm, which is not accepted (installation aborted)\n"},
      {"pages", [&](const std::string& st) { link(outside, st + "/html"); },
       symbolic + "html, which is not accepted (installation aborted)\n"},
      // The tool sub-kit is a kit too.
      {"subkit", [&](const std::string& st) {
         TempDir sub;
         link(outside, sub / "qmt");
         Sh("tar -cf \"$1/scan_qmt.tar\" -C \"$2\" qmt", {st, sub.path()});
       },
       symbolic + "qmt, which is not accepted (installation aborted)\n"},
      {"fifo", [&](const std::string& st) { ASSERT_EQ(mkfifo((st + "/linux/pipe").c_str(), 0644), 0); },
       " holds linux/pipe, which is neither a file nor a directory (installation aborted)\n"},
  };
  for (const Case& c : cases) {
    const std::string kit = MakeKit(start.path(), c.name, c.fill);
    const std::string dir = "in_" + c.name;
    RunResult r = Run({kit, "linux"}, "y\n" + dir + "\n");
    EXPECT_EQ(r.status, 2) << c.name << ": " << r.err;
    EXPECT_TRUE(EndsWith(r.err, "Kit " + kit + c.message)) << c.name << ": " << r.err;
    EXPECT_FALSE(Contains(r.out, "Installation completed")) << c.name;
    EXPECT_EQ(ReadFile(sentinel), "keep me\n") << c.name;
    EXPECT_EQ(Mode(sentinel), 0644) << c.name;
    EXPECT_EQ(Names(outside), before) << c.name;
    EXPECT_FALSE(Exists(start / "pwned")) << c.name;
    EXPECT_FALSE(Exists(start / dir)) << c.name;
  }
}

// A damaged compressed kit: the decompressor's failure counts, even where
// tar alone would have been content.  Nothing of it is installed, no
// temporary file stays, the delivered archive is untouched.
TEST_F(InstallerTest, DamagedKitsAreRefused) {
  const std::string gz = ReadFile(kGzipped).value();
  const std::string z = ReadFile(kCompressed).value();
  std::string flipped = gz;
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x10);
  struct Case {
    std::string name, content;
    std::vector<std::string> options;
  };
  const std::vector<Case> cases = {
      {"flipped.tar.gz", flipped, {"-z"}},
      {"short.tar.gz", gz.substr(0, gz.size() - 6), {"-z"}},
      {"short.tar.Z", z.substr(0, z.size() / 2), {}},
  };
  for (const Case& c : cases) {
    const std::string kit = start / c.name;
    WriteFile(kit, c.content, 0444);
    const std::set<std::string> before = Names(start.path());
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {kit, "linux"});
    RunResult r = Run(args, "y\nkit\n");
    EXPECT_EQ(r.status, 2) << c.name;
    EXPECT_TRUE(EndsWith(r.err, "Failed to extract files from " + kit + " (installation aborted)\n"))
        << c.name << ": " << r.err;
    EXPECT_FALSE(Contains(r.out, "Installation completed")) << c.name;
    EXPECT_EQ(Names(start.path()), before) << c.name;
    EXPECT_EQ(ReadFile(kit), c.content) << c.name;
  }
}

// The platform names one directory of the archive.  Without one the old
// behaviour decompressed the delivered archive in place and removed the
// file beside it; now it is a usage error and nothing beside it changes.
TEST_F(InstallerTest, PlatformMustNameOneDirectory) {
  const std::string kit = start / "kit.tar.gz", beside = start / "kit.tar";
  WriteFile(kit, ReadFile(kGzipped).value());
  WriteFile(beside, "not to be removed\n");
  const std::string usage = "Usage: installer [-P <port nr>]\nUsage: installer [-i <server>...]\n"
                            "Usage: installer [-ctVx] [-d <tdir>] [-u 0 | 1] <tar-file> <platform>\n";
  for (const char* platform : {"", "..", "linux/..", "/tmp"}) {
    RunResult r = Run({"-z", kit, platform}, "y\nkit\n");
    EXPECT_EQ(r.status, 1) << platform;
    EXPECT_EQ(r.err, usage) << platform;
    EXPECT_EQ(ReadFile(kit), ReadFile(kGzipped)) << platform;
    EXPECT_EQ(ReadFile(beside), "not to be removed\n") << platform;
    EXPECT_FALSE(Exists(start / "kit")) << platform;
  }
}

// What the installer starts inherits none of its open files (the about
// template and page are open while the tools are asked for their versions)
// and gets the default actions of SIGINT and SIGPIPE.  Set-id bits of the
// kit's files, whose owners are not restored, do not survive; the modes the
// installer sets itself do.
TEST_F(InstallerTest, ChildrenAndModesOfAnInstallation) {
  const std::string kit = MakeKit(start.path(), "tools", [](const std::string& st) {
    WriteFile(st + "/about.txt", "$T\n%\n");
    WriteFile(st + "/linux/qmtinfo",
              "#!/bin/sh\n"
              "ls -l /proc/$$/fd >\"$(dirname \"$0\")/fds.txt\" 2>&1\n"
              "sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status >\"$(dirname \"$0\")/ignored.txt\"\n"
              "echo 'qmtinfo a b c d e f g'\n",
              0755);
    chmod((st + "/linux/tool").c_str(), 04755);
    WriteFile(st + "/data/shared", "x\n", 0644);
    chmod((st + "/data/shared").c_str(), 02755);
    mkdir((st + "/html").c_str(), 0755);
    TempDir sub;
    WriteFile(sub / "qmt/qmt_comp.sh", "#!/bin/sh\nexit 0\n", 0755);
    Sh("tar -cf \"$1/scan_qmt.tar\" -C \"$2\" qmt", {st, sub.path()});
  });
  RunResult r = Run({kit, "linux"}, "y\ntools\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string dir = start / "tools";
  EXPECT_TRUE(Contains(ReadFile(dir + "/html/about.htm").value_or(""), "<font color=red size=2>a</font>"));
  std::string fds = ReadFile(dir + "/fds.txt").value_or("");
  EXPECT_TRUE(Contains(fds, "pipe:")) << fds;  // the listing is there
  EXPECT_FALSE(Contains(fds, "about")) << fds;
  EXPECT_FALSE(Contains(fds, "version.txt")) << fds;
  unsigned long ignored = std::stoul(ReadFile(dir + "/ignored.txt").value_or("ffff"), nullptr, 16);
  EXPECT_EQ(ignored & ((1ul << (SIGINT - 1)) | (1ul << (SIGPIPE - 1))), 0ul) << std::hex << ignored;
  EXPECT_EQ(Mode(dir + "/tool"), 0555);
  EXPECT_EQ(Mode(dir + "/data/shared"), 0755);
}

// A kit entry that cannot take its place in the installation directory.
TEST_F(InstallerTest, FailedMoveAborts) {
  const std::string kit = MakeKit(start.path(), "clash", [](const std::string& st) {
    WriteFile(st + "/linux/version.txt/inside", "x\n");
  });
  RunResult r = Run({kit, "linux"}, "y\nclash\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "Failed to move linux/version.txt [Not a directory] (installation aborted)\n");
  EXPECT_FALSE(Exists(start / "clash"));
}

// The process group a fixture tool wrote into file (field 5 of its
// /proc/<pid>/stat); 0 when it wrote none.
pid_t GroupIn(const std::string& file) {
  return static_cast<pid_t>(std::strtol(ReadFile(file).value_or("0").c_str(), nullptr, 10));
}

bool GroupLeft(pid_t group) { return group > 0 && (kill(-group, 0) == 0 || errno != ESRCH); }

// A tool that hangs when asked for its version, and a compile script that
// hangs and ignores SIGTERM: each is ended with its whole group at the
// deadline of OMBREL_TOOL_TIMEOUT, and the installation goes on as for a
// tool that cannot run or a compilation that failed.
TEST_F(InstallerTest, HangingToolsAreEndedAtTheDeadline) {
  const std::string group = "cut -d' ' -f5 /proc/$$/stat > \"$(dirname \"$0\")/";
  const struct {
    const char* name;
    std::string probe;    // qmtinfo
    std::string compile;  // qmt_comp.sh
    std::string message;  // on standard error
  } cases[] = {
      {"probe", "#!/bin/sh\n" + group + "group\"\necho 'qmtinfo a b c d e f g'\nsleep 1000 & exec sleep 1000\n",
       "#!/bin/sh\nexit 0\n", "cannot execute qmtinfo\n"},
      {"compile", "#!/bin/sh\necho 'qmtinfo a b c d e f g'\n",
       "#!/bin/sh\n" + group + "../group\"\ntrap '' TERM\nsleep 1000\n",
       "Errors were found during installation, tools may not run properly"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string kit = MakeKit(start.path(), c.name, [&](const std::string& st) {
      WriteFile(st + "/about.txt", "$T\n%\n");
      WriteFile(st + "/linux/qmtinfo", c.probe, 0755);
      WriteFile(st + "/linux/qmtdisk", "#!/bin/sh\necho 'qmtdisk h i j k l m n'\n", 0755);
      mkdir((st + "/html").c_str(), 0755);
      TempDir sub;
      WriteFile(sub / "qmt/qmt_comp.sh", c.compile, 0755);
      Sh("tar -cf \"$1/scan_qmt.tar\" -C \"$2\" qmt", {st, sub.path()});
    });
    RunResult r = Run({kit, "linux"}, std::string("y\n") + c.name + "\n", {{"OMBREL_TOOL_TIMEOUT", "1"}});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.err + r.out, c.message)) << r.out << r.err;
    const std::string dir = start / c.name;
    const pid_t tools = GroupIn(dir + "/group");
    EXPECT_GT(tools, 0);
    EXPECT_FALSE(GroupLeft(tools)) << "group " << tools << " left behind";
    const std::string about = ReadFile(dir + "/html/about.htm").value_or("");
    if (std::string(c.name) == "probe") {
      // The healthy tool still has its row (its words h to n), the hanging one none.
      EXPECT_TRUE(Contains(about, "<font color=red size=2>h</font>")) << about;
      EXPECT_FALSE(Contains(about, "<font color=red size=2>a</font>")) << about;
    }
  }
}

}  // namespace
