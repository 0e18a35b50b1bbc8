// Upgrade kits: the readers of the command file and of the archive's first
// bytes, the version check, and the built installer upgrading installations
// in temporary directories from kits the tests pack with GNU tar, gzip and
// compress.
#include "installer/upgrade.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

using testsupport::ReadFile;
using testsupport::RemoveTree;
using testsupport::RunOptions;
using testsupport::RunProgram;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::WriteFile;

// lstat does not follow links, so a link counts as present even when its target is gone.
bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---- Readers ----

TEST(UpgradeCommandFile, LinesSplitIntoWordAndFields) {
  struct Case {
    const char* line;
    CommandLine::Kind kind;
    std::string word;
    std::vector<std::string> fields;
  };
  // The word ends at the first blank, ':' or ';', and the fields after it are split on ':' or ';'
  // and trimmed. An empty inner field is kept ("a::c"), but a lone ':' yields no fields. A line
  // with no separator, or one starting with ';', is kNoSeparator with the whole line as word. A
  // trailing CR is dropped.
  const Case cases[] = {
      {"", CommandLine::kBlank, "", {}},
      {"  \t ", CommandLine::kBlank, "", {}},
      {"GARBAGE", CommandLine::kNoSeparator, "GARBAGE", {}},
      {";V x", CommandLine::kNoSeparator, ";V x", {}},
      {"RENAME *: old name.txt ; new.txt", CommandLine::kCommand, "RENAME", {"*", "old name.txt", "new.txt"}},
      {"RENAME:*:a:b", CommandLine::kCommand, "RENAME", {"*", "a", "b"}},
      {"REMOVE ; linux ; x", CommandLine::kCommand, "REMOVE", {"linux", "x"}},
      {"MODE\t*:0755:bin/x\r", CommandLine::kCommand, "MODE", {"*", "0755", "bin/x"}},
      {"SCRIPT *: a::c", CommandLine::kCommand, "SCRIPT", {"*", "a", "", "c"}},
      {"COMPILE *", CommandLine::kCommand, "COMPILE", {"*"}},
      {"COMPILE :", CommandLine::kCommand, "COMPILE", {}},
  };
  for (const Case& c : cases) {
    CommandLine parsed = ParseCommandLine(c.line);
    EXPECT_EQ(parsed.kind, c.kind) << c.line;
    EXPECT_EQ(parsed.word, c.word) << c.line;
    EXPECT_EQ(parsed.fields, c.fields) << c.line;
  }
  // VERSION lines get their own kind, with version and build taken as blank-separated words; a
  // missing build is empty.
  CommandLine version = ParseCommandLine("VERSION 3.2 0007");
  EXPECT_EQ(version.kind, CommandLine::kVersion);
  EXPECT_EQ(version.version, "3.2");
  EXPECT_EQ(version.build, "0007");
  version = ParseCommandLine("VERSION: 3.2");
  EXPECT_EQ(version.version, "3.2");
  EXPECT_EQ(version.build, "");
}

TEST(UpgradeCommandFile, PathsStayInTheInstallation) {
  // Only empty paths, absolute paths and ".." components are refused; ".." inside a name such as
  // "a..b" or "..." is allowed.
  for (const char* good : {"a.txt", "bin/x", "./a", "a..b/c", "x/.../y"}) EXPECT_TRUE(IsInstallationRelativePath(good)) << good;
  for (const char* bad : {"", "/etc/passwd", "..", "../x", "a/../../x", "a/.."}) {
    EXPECT_FALSE(IsInstallationRelativePath(bad)) << bad;
  }
}

TEST(UpgradeInput, FirstBytesTellTheType) {
  // A tar is recognised by "ustar\0" at offset 257 of a full 512-byte block; the same bytes cut to
  // 260 are unsupported.
  std::string tar(512, '\0');
  tar.replace(257, 6, std::string("ustar\0", 6));
  struct Case {
    std::string bytes;
    UpgradeInputType type;
  };
  const Case cases[] = {
      {tar, UpgradeInputType::kPlainTar},
      {"\x1f\x8b\x08", UpgradeInputType::kGzip},
      {"\x1f\x9d\x90", UpgradeInputType::kCompress},
      {"\x1f\x1e", UpgradeInputType::kUnsupportedCompression},
      {"\x1f", UpgradeInputType::kUnsupportedCompression},
      {"PK\x03\x04", UpgradeInputType::kUnsupported},
      {tar.substr(0, 260), UpgradeInputType::kUnsupported},
  };
  for (const Case& c : cases) EXPECT_EQ(DetectUpgradeInput(c.bytes), c.type) << c.bytes.size();
}

TEST(UpgradeInput, NamesTried) {
  TempDir dir;
  WriteFile(dir / "kit.Z", "x");
  WriteFile(dir / "empty.gz", "");
  // A missing name is tried with suffixes; kit resolves to kit.Z, and empty resolves to empty.gz,
  // which is then reported as empty. A name that already ends in .gz is not retried, hence its
  // different message.
  EXPECT_EQ(FindUpgradeInput(dir / "kit").path, dir / "kit.Z");
  EXPECT_EQ(FindUpgradeInput(dir / "kit").problem, "");
  EXPECT_EQ(FindUpgradeInput(dir / "empty").problem, "Specified input file " + dir / "empty.gz" + " is empty\n");
  EXPECT_EQ(FindUpgradeInput(dir / "none").problem, "Specified input file " + dir / "none" + " not found\n");
  EXPECT_EQ(FindUpgradeInput(dir / "none.gz").problem, "Specified input file " + dir / "none.gz" + " doesn't exist\n");
}

TEST(UpgradeVersion, Verdicts) {
  const KitVersion installed{"Ombrel Diagnostics", "3.2", "0005"};
  struct Case {
    const char* version;
    const char* build;
    int exitCode;
    std::string message;
  };
  // Builds are compared as numbers, so "5" equals 0005 and counts as already installed, while the
  // message shows the build as given. A newer version exits 3 and an older one exits 4. A missing
  // version or build exits 1.
  const Case cases[] = {
      {"3.2", "0006", 0, ""},
      {"3.2", "5", 1, "Upgrade version 3.2.5 already installed (upgrade aborted)\n"},
      {"3.2", "0004", 1, "Current version 3.2.0005 higher than upgrade (upgrade aborted)\n"},
      {"3.3", "0001", 3, "Please download Ombrel Diagnostics version 3.2.\n"},
      {"3.1", "0009", 4, "Ombrel Diagnostics version 3.1 upgrade package cannot be used in this environment.\n"},
      {"", "", 1, "Could not determine upgrade version\n"},
      {"3.2", "", 1, "Cannot determine version number\n"},
  };
  for (const Case& c : cases) {
    VersionVerdict v = CheckUpgradeVersion(installed, c.version, c.build);
    EXPECT_EQ(v.exitCode, c.exitCode) << c.version << " " << c.build;
    EXPECT_EQ(v.message, c.message) << c.version << " " << c.build;
  }
  EXPECT_EQ(CheckUpgradeVersion(installed, "3.2", "0006").newBuild, "0006");
  EXPECT_EQ(CheckUpgradeVersion(installed, "3.3", "1").logLine,
            "Ombrel Diagnostics version 3.2 installed [using Ombrel Diagnostics 3.3 upgrade kit].\n");
}

// ---- The built installer upgrading an installation ----

struct Entry {
  // The mode holds only permission bits, compared against octal literals.
  char type;  // 'f' file, 'd' directory, 'l' link
  int mode;
  std::string content;
  bool operator==(const Entry&) const = default;
};
using Tree = std::map<std::string, Entry>;

// Paths, types, modes and contents below root; the upgrade's own log aside.
void Snapshot(const std::string& root, const std::string& relative, Tree* tree) {
  DIR* dir = opendir((root + "/" + relative).c_str());
  if (dir == nullptr) return;
  while (struct dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string rel = relative.empty() ? name : relative + "/" + name;
    if (rel == "upgrade.log") continue;
    struct stat st {};
    std::string path = root + "/" + rel;
    lstat(path.c_str(), &st);
    Entry entry{S_ISDIR(st.st_mode) ? 'd' : S_ISLNK(st.st_mode) ? 'l' : 'f', static_cast<int>(st.st_mode & 07777), ""};
    if (entry.type == 'f') entry.content = ReadFile(path).value_or("<unreadable>");
    (*tree)[rel] = entry;
    if (entry.type == 'd') Snapshot(root, rel, tree);
  }
  closedir(dir);
}

Tree Snapshot(const std::string& root) {
  Tree tree;
  Snapshot(root, "", &tree);
  return tree;
}

// Lists path, type and decimal mode for failure output; contents are left out.
std::string Describe(const Tree& tree) {
  std::string out;
  for (const auto& [path, e] : tree) out += path + " " + e.type + " " + std::to_string(e.mode) + "\n";
  return out;
}

enum class Packing { kPlain, kGzip, kCompress };

class UpgradeTest : public ::testing::Test {
 protected:
  // SetUp builds an installation at version 3.2.0001 with an executable kerrin and a read-only
  // version.txt. Tests that loop call it again after removing the tree, to start each run fresh.
  void SetUp() override {
    WriteFile(installation + "/kerrin", "#!/bin/sh\necho kerrin\n", 0755);
    WriteFile(installation + "/version.txt", "Ombrel Diagnostics 3.2.0001\n", 0440);
    WriteFile(installation + "/bin/tool", "old tool\n", 0755);
    WriteFile(installation + "/html/index.html", "<html>old</html>\n");
    WriteFile(installation + "/lib/old.so", "old library\n");
    WriteFile(installation + "/config.txt", "SRV_PortNr = 4000\n");
    WriteFile(installation + "/PostUpdates.txt", "left;from;before\n");
  }

  // Packs stage (command.txt and the files the kit brings) as name; returns
  // the archive's path.
  std::string Pack(const std::map<std::string, std::string>& files, Packing packing, const std::string& name = "kit") {
    // The stage is cleared first so files from an earlier pack cannot leak into this kit. The
    // paths reach the shell as $1 and $2 rather than being pasted into the script. gzip or
    // compress -f replaces the tar with the .gz or .Z file, whose name is returned.
    const std::string stage = dir / ("stage-" + name);
    RemoveTree(stage);
    for (const auto& [path, content] : files) WriteFile(stage + "/" + path, content);
    const std::string tar = dir / (name + ".tar");
    std::string script = "tar -cf \"$1\" -C \"$2\" .";
    std::string archive = tar;
    if (packing == Packing::kGzip) {
      script += " && gzip -f \"$1\"";
      archive += ".gz";
    } else if (packing == Packing::kCompress) {
      script += " && compress -f \"$1\"";
      archive += ".Z";
    }
    RunResult r = RunProgram("/bin/sh", {"-ec", script, "sh", tar, stage});
    EXPECT_EQ(r.status, 0) << r.err;
    RemoveTree(stage);
    return archive;
  }

  RunResult Upgrade(const std::string& archive, const std::vector<std::string>& extra = {}) {
    RunOptions options;
    options.cwd = installation;
    std::vector<std::string> args = extra;
    // Extra options come before the fixed -u 1 archive linux status tail; the installer runs with
    // the installation as its directory.
    args.insert(args.end(), {"-u", "1", archive, "linux", status});
    return RunProgram(OMBREL_INSTALLER, args, options);
  }

  std::string Log() { return ReadFile(installation + "/upgrade.log").value_or(""); }

  // What every failed upgrade leaves: the exit code, its message in the
  // status file, the installation as it was, no working directory, and the
  // archive renamed to "e-" and its name.
  void ExpectFailed(const RunResult& r, const std::string& archive, int code, const std::string& message,
                    const Tree& before, const std::string& label) {
    EXPECT_EQ(r.status, code) << label << ": " << r.err << Log();
    EXPECT_EQ(ReadFile(status), message) << label;
    EXPECT_TRUE(Contains(Log(), message)) << label;
    EXPECT_EQ(Snapshot(installation), before) << label << "\n" << Describe(Snapshot(installation));
    const std::size_t slash = archive.rfind('/');
    // The rename check applies only when the archive or its e- name exists, so inputs that never
    // existed pass. For .../kit.tar.gz the split gives .../ and kit.tar.gz, so the expected name
    // is .../e-kit.tar.gz.
    if (Exists(archive) || Exists(archive.substr(0, slash + 1) + "e-" + archive.substr(slash + 1))) {
      EXPECT_FALSE(Exists(archive)) << label;
      EXPECT_TRUE(Exists(archive.substr(0, slash + 1) + "e-" + archive.substr(slash + 1))) << label;
    }
  }

  // dir must stay declared first: members are built in declaration order, and installation and
  // status are paths inside it.
  TempDir dir;
  const std::string installation = dir / "inst";
  const std::string status = dir / "status.txt";
};

// One kit doing a bit of everything, in each packing.
TEST_F(UpgradeTest, KitsInEveryPackingAreApplied) {
  // REMOVE aix is skipped on linux. The commit file removes the backup left by NEW. SCRIPT writes
  // its fields joined by ';' over the old PostUpdates.txt, while the SCRIPT line with an empty
  // field adds nothing.
  const std::string commands =
      "VERSION 3.2 0002\n"
      "NEW *: tool.new: bin/tool: bin/tool.bak\n"
      "MODE *: 0750: bin/tool\n"
      "NEW *: plugin.so: lib/plugins/first/plugin.so: lib/plugins/first/plugin.so.bak\n"
      "REPLACE *: index.html: html/index.html\n"
      "MOVE *: extra.txt: doc/extra.txt\n"
      "RENAME *: lib/old.so: lib/legacy.so\n"
      "REMOVE *: config.txt\n"
      "REMOVE aix: kerrin\n"
      "SCRIPT *: one: two: three\n"
      "SCRIPT *: skipped: : value\n"
      "COMMIT *: commit.txt\n";
  for (Packing packing : {Packing::kPlain, Packing::kGzip, Packing::kCompress}) {
    // Labels each failure with the packing's numeric value, since the loop body is the same for
    // all three.
    SCOPED_TRACE(static_cast<int>(packing));
    RemoveTree(installation);
    SetUp();
    const std::string archive = Pack({{"command.txt", commands},
                                      {"tool.new", "new tool\n"},
                                      {"plugin.so", "plugin\n"},
                                      {"index.html", "<html>new</html>\n"},
                                      {"extra.txt", "extra\n"},
                                      {"commit.txt", "REMOVE *: bin/tool.bak\n"}},
                                     packing);
    RunResult r = Upgrade(archive);
    ASSERT_EQ(r.status, 0) << r.err << Log();
    EXPECT_EQ(r.out, "");  // upgrades are quiet
    const std::string& in = installation;
    EXPECT_EQ(ReadFile(in + "/bin/tool"), "new tool\n");
    EXPECT_EQ(Snapshot(in)["bin/tool"].mode, 0750);
    EXPECT_FALSE(Exists(in + "/bin/tool.bak"));  // removed by the commit file
    EXPECT_EQ(ReadFile(in + "/lib/plugins/first/plugin.so"), "plugin\n");
    EXPECT_EQ(ReadFile(in + "/html/index.html"), "<html>new</html>\n");
    EXPECT_EQ(ReadFile(in + "/doc/extra.txt"), "extra\n");
    EXPECT_EQ(ReadFile(in + "/lib/legacy.so"), "old library\n");
    EXPECT_FALSE(Exists(in + "/lib/old.so"));
    EXPECT_FALSE(Exists(in + "/config.txt"));
    EXPECT_TRUE(Exists(in + "/kerrin"));
    EXPECT_EQ(ReadFile(in + "/PostUpdates.txt"), "one;two;three\n");
    // version.txt is rewritten for the new build with the linux platform code, and it keeps its
    // 0440 mode.
    EXPECT_EQ(ReadFile(in + "/version.txt"),
              FormatVersionFile(KitVersion{"Ombrel Diagnostics", "3.2", "0002"}, kLinuxPlatformCode));
    EXPECT_EQ(Snapshot(in)["version.txt"].mode, 0440);
    EXPECT_EQ(ReadFile(status), "");
    EXPECT_FALSE(Exists(archive));
    for (const auto& [path, entry] : Snapshot(in)) EXPECT_FALSE(path.starts_with("Upgrade-")) << path;
    const std::string log = Log();
    EXPECT_TRUE(Contains(log, "U  P  G  R  A  D  I  N  G")) << log;
    EXPECT_TRUE(Contains(log, ": upgrade started\n\n")) << log;
    EXPECT_TRUE(Contains(log, "Command skipped: REMOVE aix: kerrin\n")) << log;
    EXPECT_TRUE(Contains(log, "\nUpgrade of Ombrel Diagnostics to version 3.2.0002 completed succesfully.\n")) << log;
  }
}

TEST_F(UpgradeTest, NewKeepsTheReplacedFileUnderTheBackupName) {
  // With a backup already present, NEW replaces it with the current tool, mode 0755 included. This
  // is logged as one warning, and the upgrade still succeeds.
  WriteFile(installation + "/bin/tool.bak", "older backup\n");
  const std::string archive = Pack(
      {{"command.txt", "VERSION 3.2 0003\nNEW *: tool: bin/tool: bin/tool.bak\n"}, {"tool", "newest\n"}},
      Packing::kGzip);
  RunResult r = Upgrade(archive);
  ASSERT_EQ(r.status, 0) << r.err << Log();
  EXPECT_EQ(ReadFile(installation + "/bin/tool"), "newest\n");
  EXPECT_EQ(ReadFile(installation + "/bin/tool.bak"), "old tool\n");
  EXPECT_EQ(Snapshot(installation)["bin/tool.bak"].mode, 0755);
  EXPECT_TRUE(Contains(Log(), "File bin/tool not expected but present\n"));
  EXPECT_TRUE(Contains(Log(), "Upgrade commands checked; 1 warning(s) issued\n"));
}

TEST_F(UpgradeTest, RefusedUpgradesAndTheirExitCodes) {
  struct Case {
    std::string label;
    std::map<std::string, std::string> files;  // empty: raw holds the archive's bytes
    std::string raw;
    int code;
    std::string message;  // %s stands for the archive's path
  };
  const std::string missing = "File missing.txt expected but not present\n";
  // Input problems exit 15 and version problems exit 1, 3 or 4. Check and script failures exit 2,
  // a failing command exits 10 and a failing commit exits 11. Every case must still leave the
  // installation as it was.
  const std::vector<Case> cases = {
      {"same build", {{"command.txt", "VERSION 3.2 0001\n"}}, "", 1,
       "Upgrade version 3.2.0001 already installed (upgrade aborted)\n"},
      {"older build", {{"command.txt", "VERSION 3.2 0000\n"}}, "", 1,
       "Current version 3.2.0001 higher than upgrade (upgrade aborted)\n"},
      {"newer version", {{"command.txt", "VERSION 3.3 0002\n"}}, "", 3,
       "Please download Ombrel Diagnostics version 3.2.\n"},
      {"older version", {{"command.txt", "VERSION 3.1 0002\n"}}, "", 4,
       "Ombrel Diagnostics version 3.1 upgrade package cannot be used in this environment.\n"},
      {"no version text", {{"command.txt", "VERSION\n"}}, "", 1, "Could not determine upgrade version\n"},
      {"no build", {{"command.txt", "VERSION 3.2\n"}}, "", 1, "Cannot determine version number\n"},
      {"no version line", {{"command.txt", "REMOVE *: lib/old.so\n"}}, "", 2,
       "Fatal errors found during checks (upgrade aborted)\n"},
      {"no command file", {{"other.txt", "x\n"}}, "", 2, "File ./Upgrade-%p-tmp/command.txt cannot be opened (upgrade aborted)\n"},
      {"failing command", {{"command.txt", "VERSION 3.2 0002\nRENAME *: lib/old.so: lib/new.so\n"
                                           "MOVE *: f.txt: version.txt/f.txt\n"}, {"f.txt", "f\n"}},
       "", 10, "Errors were reported during upgrade phase [previous version restored].\n"},
      {"failing commit", {{"command.txt", "VERSION 3.2 0002\nRENAME *: lib/old.so: lib/new.so\nCOMMIT *: c.txt\n"},
                          {"c.txt", "RENAME *: missing.txt: other.txt\n"}},
       "", 11, "Fatal errors reported during upgrade.\n"},
      {"failing script", {{"command.txt", "VERSION 3.2 0002\nMOVE *: PostUpgr.sh: PostUpgr.sh\n"},
                          {"PostUpgr.sh", "#!/bin/sh\nexit 3\n"}},
       "", 2, "Failed to perform post installation commands\n"},
      {"empty input", {}, "", 15, "Specified input file %s is empty\n"},
      {"unknown input", {}, std::string(600, 'x'), 15, "Unsupported type of input file %s\n"},
      {"other compression", {}, "\x1f\x1e" + std::string(600, 'x'), 15,
       "Compression method in input file %s not supported\n"},
  };
  const Tree before = Snapshot(installation);
  for (const Case& c : cases) {
    std::string archive;
    if (!c.files.empty()) {
      archive = Pack(c.files, Packing::kGzip, "kit");
    } else {
      archive = dir / "raw.tar";
      WriteFile(archive, c.raw);
    }
    RunResult r = Upgrade(archive);
    std::string message = c.message;
    if (std::size_t at = message.find("%s"); at != std::string::npos) message.replace(at, 2, archive);
    if (std::size_t at = message.find("%p"); at != std::string::npos) {
      // The working directory is named after the process; read it back.
      std::string s = ReadFile(status).value_or("");
      // The status line begins "File ./Upgrade-", which is 15 characters, so the process part runs
      // from offset 15 up to "-tmp". The "?" fallback makes the comparison fail if the status is
      // too short.
      message.replace(at, 2, s.size() > 16 ? s.substr(15, s.find("-tmp") - 15) : "?");
    }
    ExpectFailed(r, archive, c.code, message, before, c.label);
    if (c.label == "failing command") {
      EXPECT_TRUE(Contains(r.err, "Copy file ./Upgrade-")) << r.err;
      EXPECT_TRUE(Contains(Log(), "Copy file ./Upgrade-"));
    }
    // Each case packs under the name kit or raw, so the renamed archive is removed before the next
    // case checks the e- name again.
    RemoveTree(dir / "e-kit.tar.gz");
    RemoveTree(dir / "e-raw.tar");
  }
  // Missing inputs: nothing to rename.
  RunResult r = Upgrade(dir / "absent");
  ExpectFailed(r, dir / "absent", 15, "Specified input file " + dir / "absent" + " not found\n", before, "absent");
  r = Upgrade(dir / "absent.Z");
  ExpectFailed(r, dir / "absent.Z", 15, "Specified input file " + dir / "absent.Z" + " doesn't exist\n", before,
               "absent.Z");
  // Not an installation.
  RemoveTree(installation + "/kerrin");
  // kerrin without execute permission makes the directory not count as an installation, which
  // exits 2.
  WriteFile(installation + "/kerrin", "#!/bin/sh\n", 0644);
  const std::string archive = Pack({{"command.txt", "VERSION 3.2 0002\n"}}, Packing::kPlain);
  r = Upgrade(archive);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(ReadFile(status), "Directory " + installation + " does not contain expected installation (upgrade aborted)\n");
}

TEST_F(UpgradeTest, CheckPassReportsEveryFault) {
  const std::string archive = Pack(
      {{"command.txt",
        "VERSION 3.2 0002\n"
        "GARBAGE\n"
        "FOO *: x\n"
        "RENAME *: only\n"
        "REMOVE *: a: b\n"
        "RENAME *: missing.txt: bin/tool\n"
        "NEW *: notinkit: t: b\n"
        "RESTORE *: a: b\n"
        "UNDO *: undo.txt\n"
        "RENAME *: ../outside: x\n"
        "MODE *: 9z: bin/tool\n"
        "REMOVE sun_sparc: whatever\n"
        "REPLACE *: present.txt: installer-v33\n"
        "VERSION 3.2 0002\n"},
       {"present.txt", "p\n"}},
      Packing::kPlain);
  const Tree before = Snapshot(installation);
  RunResult r = Upgrade(archive);
  // The check pass reports every fault it finds instead of stopping at the first. Each message
  // below must appear in the one log.
  ExpectFailed(r, archive, 2, "Fatal errors found during checks (upgrade aborted)\n", before, "checks");
  const std::string log = Log();
  for (const char* message : {
           "Missing separator in command line GARBAGE\n",
           "installer: command FOO not known\n",
           "installer: argument missing in RENAME command\n",
           "installer: more arguments than expected in REMOVE command\n",
           "File missing.txt expected but not present\n",
           "File bin/tool not expected but present\n",
           "File notinkit not present in input\n",
           "Unexpected command (RESTORE) in file command.txt\n",
           "-tmp/undo.txt doesn't exist\n",
           "File name '../outside' leaves the installation directory\n",
           "installer: mode 9z in MODE command is no octal mode\n",
           "Command skipped: REMOVE sun_sparc: whatever\n",
           "Version definition repeated in upgrade file\n",
       }) {
    EXPECT_TRUE(Contains(log, message)) << message << "\n" << log;
  }
  // The installer's own name is never looked for in the installation.
  EXPECT_FALSE(Contains(log, "File installer-v33 expected")) << log;
  // Errors also go to the message stream.
  EXPECT_TRUE(Contains(r.err, "File notinkit not present in input\n")) << r.err;
}

// A failure injected after each command of a kit in turn: whatever the
// commands before it changed is undone, to the byte and the mode.
TEST_F(UpgradeTest, FailureAtEachCommandIsUndone) {
  WriteFile(installation + "/bin/tool.bak", "older backup\n", 0600);
  const std::vector<std::string> commands = {
      "NEW *: tool: bin/tool: bin/tool.bak",
      "NEW *: plugin: lib/deep/er/plugin.so: lib/deep/er/plugin.so.bak",
      "REPLACE *: index.html: html/index.html",
      "MOVE *: extra.txt: lib/old.so",
      "RENAME *: config.txt: etc/config.txt",
      "REMOVE *: kerrin",
      "MODE *: 0700: html/index.html",
      "SCRIPT *: a: b: c",
      "REMOVE *: PostUpdates.txt",
  };
  const Tree before = Snapshot(installation);
  // failAt runs from 0 to the number of commands, so the failing MOVE goes first, between each
  // pair of commands, and last. The MOVE fails because version.txt is a file. The UNDO file
  // restores the 0600 backup that NEW would overwrite.
  for (std::size_t failAt = 0; failAt <= commands.size(); ++failAt) {
    std::string file = "VERSION 3.2 0002\nUNDO *: undo.txt\n";
    for (std::size_t i = 0; i < failAt; ++i) file += commands[i] + "\n";
    file += "MOVE *: tool: version.txt/cannot\n";
    for (std::size_t i = failAt; i < commands.size(); ++i) file += commands[i] + "\n";
    const std::string archive = Pack({{"command.txt", file},
                                      {"undo.txt", "RESTORE *: bin/tool: bin/tool.bak\n"},
                                      {"tool", "new tool\n"},
                                      {"plugin", "plugin\n"},
                                      {"index.html", "new index\n"},
                                      {"extra.txt", "extra\n"}},
                                     Packing::kCompress);
    RunResult r = Upgrade(archive);
    ExpectFailed(r, archive, 10, "Errors were reported during upgrade phase [previous version restored].\n", before,
                 "failure after command " + std::to_string(failAt));
    // The failed run renamed the archive, so the e- file is removed before the next kit is packed
    // under the same name.
    RemoveTree(dir / "e-kit.tar.Z");
  }
}

// An upgrade kit is a kit: symbolic links are refused, and members that
// would leave the working directory are not extracted anywhere.
TEST_F(UpgradeTest, HostileKitsAreRefused) {
  const std::string outside = dir / "outside";
  WriteFile(outside + "/sentinel.txt", "keep\n");
  const Tree before = Snapshot(installation);

  const std::string stage = dir / "stage-link";
  WriteFile(stage + "/command.txt", "VERSION 3.2 0002\nREPLACE *: tool: bin/tool\n");
  ASSERT_EQ(symlink((outside + "/sentinel.txt").c_str(), (stage + "/tool").c_str()), 0);
  const std::string linked = dir / "linked.tar";
  // The kit holds a link named tool that points outside the installation; tar stores it as a link,
  // not as the file it points to.
  ASSERT_EQ(RunProgram("/bin/sh", {"-ec", "tar -cf \"$1\" -C \"$2\" .", "sh", linked, stage}).status, 0);
  RunResult r = Upgrade(linked);
  ExpectFailed(r, linked, 2,
               "Kit " + linked + " holds the symbolic link tool, which is not accepted (upgrade aborted)\n", before,
               "link");

  const std::string work = dir / "work";
  WriteFile(work + "/command.txt", "VERSION 3.2 0002\n");
  WriteFile(dir / "escape.txt", "escaped\n");
  const std::string escaping = dir / "escaping.tar";
  // tar -P keeps the "../" in the member name. escape.txt is removed after packing, so any
  // reappearance would show that extraction left the working directory.
  ASSERT_EQ(RunProgram("/bin/sh", {"-ec", "cd \"$2\" && tar -cPf \"$1\" command.txt ../escape.txt", "sh", escaping, work})
                .status,
            0);
  RemoveTree(dir / "escape.txt");
  r = Upgrade(escaping);
  ExpectFailed(r, escaping, 2, "Failed to extract files from " + escaping + " (upgrade aborted)\n", before, "escape");
  EXPECT_FALSE(Exists(dir / "escape.txt"));
  EXPECT_EQ(ReadFile(outside + "/sentinel.txt"), "keep\n");
}

}  // namespace
