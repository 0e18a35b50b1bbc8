// Migration of an old installation: recognising it, collecting its files,
// rewriting domain names, and the built installer's -o operations, whose
// archive GNU tar must read.
#include "installer/migration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/filelist.h"
#include "tests/support/TestSupport.h"
#include "util/kr_tar.h"

namespace {

using testsupport::ReadFile;
using testsupport::RunOptions;
using testsupport::RunProgram;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::WriteFile;

// access with F_OK follows symbolic links, so a link counts only if its target exists.
bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// An old installation with run-time files, files to leave behind, and a
// link that must not be followed.
void MakeOldInstallation(const std::string& old) {
  // Collection must keep the regular run-time files and leave out hidden names, the empty .prf,
  // names starting with '_' or '#', the .doc file, the hidden profile directory, secret.txt and
  // the download link.
  WriteFile(old + "/Lcm/Profiles/default.prf", "profile\n");
  WriteFile(old + "/Lcm/Profiles/.hidden", "hidden\n");
  WriteFile(old + "/Lcm/Profiles/empty.prf", "");
  WriteFile(old + "/ldf/Tasks/task.txt", "task\n");
  WriteFile(old + "/ldf/Tasks/_notes.txt", "notes\n");
  WriteFile(old + "/ldf/Tasks/#old.txt", "old\n");
  WriteFile(old + "/ldf/Tasks/task.doc", "doc\n");
  WriteFile(old + "/envprobe/run.tar.gz", "gz\n");
  WriteFile(old + "/envprobe/run.tar", "tar\n");
  WriteFile(old + "/profiles/profiles.txt", "profiles\n");
  WriteFile(old + "/profiles/acme/CustomSetup.txt", "mail admin@diag-ombrel.net\nhost diag-ombrel.net\n");
  WriteFile(old + "/profiles/acme/CustomerDetails.txt", "Acme\n");
  WriteFile(old + "/profiles/.skip/CustomerDetails.txt", "skip\n");
  WriteFile(old + "/services/web/web.txt", "web\n");
  WriteFile(old + "/secret.txt", "secret\n");
  symlink((old + "/secret.txt").c_str(), (old + "/download").c_str());
}

// The expected order is the order BuildFileList walks its rows, not alphabetical order. Both the
// returned list and GNU tar's listing of the archive must match it exactly.
const std::vector<std::string> kCollected = {
    "Lcm/Profiles/default.prf", "ldf/Tasks/task.txt",        "profiles/profiles.txt",
    "envprobe/run.tar.gz",      "envprobe/run.tar",          "profiles/acme/CustomerDetails.txt",
    "profiles/acme/CustomSetup.txt", "services/web/web.txt",
};

TEST(Migration, OldInstallationsRecognised) {
  struct Case {
    std::vector<std::string> files;  // a trailing '/' makes a directory
    int result;
  };
  // Code 1 marks an installation recognised by ldf/custom, Lcm/Profiles or profiles/share.bin.
  // Code 2 needs kerrin, html/index.html and version.txt together. Code 0 means none of these
  // matched, and -2 is returned when the directory cannot be entered.
  const std::vector<Case> cases = {
      {{"ldf/custom/"}, 1},
      {{"ldf/"}, 0},
      {{"Lcm/Profiles/"}, 1},
      {{"profiles/share.bin"}, 1},
      {{"profiles/other.txt"}, 0},
      {{"kerrin", "html/index.html", "version.txt"}, 2},
      {{"kerrin", "html/index.html"}, 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string label;
    for (const std::string& f : c.files) {
      label += f + " ";
      // A trailing slash creates a directory; any other name is written as a file, and kerrin is
      // always given mode 0750.
      if (f.back() == '/') {
        std::filesystem::create_directories(dir / f);
      } else {
        WriteFile(dir / f, "x\n", f == "kerrin" ? 0750 : 0644);
      }
    }
    OldInstallation info;
    EXPECT_EQ(CheckOldInstallation(dir.path(), &info), c.result) << label;
    if (c.result == 0) {
      EXPECT_EQ(info.message, "Directory " + dir.path() + " does not contain old installation files.");
    }
  }
  OldInstallation info;
  EXPECT_EQ(CheckOldInstallation("/no/such/dir", &info), -2);
  // The reason in brackets is the system's text for the chdir error.
  EXPECT_EQ(info.message, "chdir to directory /no/such/dir failed [No such file or directory]");
}

TEST(Migration, PatternsAndCollection) {
  // A '*' pattern does not match a leading dot, a null pattern matches every name, and a plain
  // name must match the whole name.
  EXPECT_TRUE(MatchesMigrationPattern("a.txt", "*.txt"));
  EXPECT_FALSE(MatchesMigrationPattern(".txt", "*.txt"));
  EXPECT_TRUE(MatchesMigrationPattern("anything", nullptr));
  EXPECT_FALSE(MatchesMigrationPattern("profiles.txt2", "profiles.txt"));
  TempDir dir;
  MakeOldInstallation(dir.path());
  std::vector<std::string> list;
  std::vector<std::string> fixed;
  // The return value is the number of files collected. The callback fires only for files whose
  // domain names need rewriting, here one CustomSetup.txt, and not the one under the hidden
  // profile.
  EXPECT_EQ(BuildFileList(dir.path(), &list, [&](const std::string& p) { fixed.push_back(p); }),
            static_cast<int>(kCollected.size()));
  EXPECT_EQ(list, kCollected);
  EXPECT_EQ(fixed, std::vector<std::string>{"profiles/acme/CustomSetup.txt"});
}

TEST(Migration, DomainNames) {
  struct Case {
    std::string in, out;
    bool changed;
  };
  // An old name is replaced only when '@' or '.' stands right before it; at line start or after a
  // blank it is left alone. A changed text has its CRLF turned into LF and gains a final newline.
  // Text is checked only when it changed.
  const Case cases[] = {
      {"mail admin@diag-ombrel.net\n", "mail admin@ombrel.com\n", true},
      {"url www.ombrel-support.org/x\r\n", "url www.ombrel.com/x\n", true},
      {"diag-ombrel.net at the start\n", "diag-ombrel.net at the start\n", false},
      {"plain diag-ombrel.net\n", "plain diag-ombrel.net\n", false},
      // Only the first old name that occurs counts.
      {"x diag-ombrel.net y.ombrel-support.org\n", "x diag-ombrel.net y.ombrel-support.org\n", false},
      {"\n\na@ombrel-support.org", "\n\na@ombrel.com\n", true},
  };
  for (const Case& c : cases) {
    bool changed = false;
    std::string out = FixDomainText(c.in, &changed);
    EXPECT_EQ(changed, c.changed) << c.in;
    if (c.changed) {
      EXPECT_EQ(out, c.out) << c.in;
    }
  }
  TempDir dir;
  const std::string file = dir / "CustomSetup.txt";
  WriteFile(file, "a@diag-ombrel.net\n", 0640);
  // The file is rewritten in place with its 0640 mode kept.
  EXPECT_TRUE(FixDomainNames(file, stderr));
  EXPECT_EQ(ReadFile(file), "a@ombrel.com\n");
  struct stat st {};
  stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // The new text cannot be written beside it (no write permission on the
  // directory for an unprivileged user): the file stays byte for byte.
  WriteFile(file, "a@diag-ombrel.net\r\nrest\n", 0666);
  chmod(dir.path().c_str(), 0555);
  // setgid and setuid succeed only for a privileged process; otherwise the child exits 3 and the
  // expectation below fails. Exit 0 means FixDomainNames reported failure. This is the wanted
  // result, since the file could be written in place but the directory refuses a new file beside
  // it.
  pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    _exit(FixDomainNames(file, stderr) ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // The directory's mode is restored before the checks, so TempDir can still remove it even if
  // they fail.
  chmod(dir.path().c_str(), 0755);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFile(file), "a@diag-ombrel.net\r\nrest\n");
}

// Every header of the archive -o c writes, read field by field, and the
// listing GNU tar gives of it.
TEST(MigrationProgram, ArchiveListedByGnuTar) {
  TempDir old, work;
  MakeOldInstallation(old.path());
  RunOptions options;
  options.cwd = work.path();
  // The operation letter is glued to the path in one argument; c writes an Upgrade-*.tar archive
  // in the current directory.
  RunResult r = RunProgram(OMBREL_INSTALLER, {"-o", "c" + old.path()}, options);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string archive;
  // The loop keeps the last entry, which is the archive only if the working directory holds
  // nothing else.
  for (const auto& entry : std::filesystem::directory_iterator(work.path())) archive = entry.path();
  ASSERT_TRUE(archive.find("/Upgrade-") != std::string::npos && archive.ends_with(".tar")) << archive;
  EXPECT_TRUE(r.out.find("Copying files from old installation directory '" + old.path() + "'...\n") == 0) << r.out;

  RunResult listing = RunProgram("/bin/tar", {"-tf", archive});
  ASSERT_EQ(listing.status, 0) << listing.err;
  std::string expected;
  for (const std::string& f : kCollected) expected += f + "\n";
  EXPECT_EQ(listing.out, expected);

  // Each member is a 512-byte ustar header followed by its data padded to whole blocks. Offset 257
  // holds the ustar magic and version, and offset 156 holds the type flag, '0' for a regular file.
  const std::string bytes = ReadFile(archive).value();
  std::size_t at = 0;
  for (const std::string& f : kCollected) {
    ASSERT_LE(at + kTarBlock, bytes.size());
    const auto* block = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    TarHeaderInfo info {};
    ASSERT_EQ(TarParseHeader(block, &info), TarHeaderStatus::kMember) << f;
    EXPECT_STREQ(info.path, f.c_str());
    EXPECT_EQ(std::memcmp(block + 257, "ustar\0" "00", 8), 0) << f;
    EXPECT_EQ(block[156], '0') << f;
    struct stat st {};
    ASSERT_EQ(stat((old.path() + "/" + f).c_str(), &st), 0);
    EXPECT_EQ(info.size, static_cast<unsigned long long>(st.st_size)) << f;
    EXPECT_EQ(info.mode, st.st_mode & 0177777) << f;
    EXPECT_EQ(bytes.substr(at + kTarBlock, info.size), ReadFile(old.path() + "/" + f).value()) << f;
    // Advances past the header and the data rounded up to whole blocks; "profile\n" (8 bytes)
    // takes 512 + 512 = 1024.
    at += kTarBlock * (1 + (info.size + kTarBlock - 1) / kTarBlock);
  }
  // Two zero blocks end the archive.
  EXPECT_EQ(bytes.substr(at, 2 * kTarBlock), std::string(2 * kTarBlock, '\0'));
  // The fix row rewrote the old installation's file before packing it.
  EXPECT_EQ(ReadFile(old.path() + "/profiles/acme/CustomSetup.txt"), "mail admin@ombrel.com\nhost diag-ombrel.net\n");
}

TEST(MigrationProgram, Operations) {
  TempDir old, work;
  MakeOldInstallation(old.path());
  RunOptions options;
  options.cwd = work.path();
  // l only lists the collected files and writes nothing into the working directory.
  RunResult l = RunProgram(OMBREL_INSTALLER, {"-o", "l" + old.path()}, options);
  EXPECT_EQ(l.status, 0) << l.err;
  std::string expected;
  for (const std::string& f : kCollected) expected += f + "\n";
  EXPECT_EQ(l.out, expected);
  EXPECT_TRUE(std::filesystem::is_empty(work.path()));

  // With -t the v operation's finding is expected on the error stream. Verifying a directory with
  // no old installation exits 1 with that message.
  RunResult v = RunProgram(OMBREL_INSTALLER, {"-t", "-o", "v" + old.path()}, options);
  EXPECT_EQ(v.status, 0);
  EXPECT_NE(v.err.find("Directory " + old.path() + " contains run-time files\n"), std::string::npos) << v.err;
  RunResult bad = RunProgram(OMBREL_INSTALLER, {"-o", "v" + work.path()}, options);
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "Directory " + work.path() + " does not contain old installation files.\n");

  RunResult i = RunProgram(OMBREL_INSTALLER, {"-o", "i" + old.path()}, options);
  EXPECT_EQ(i.status, 0) << i.err;
  EXPECT_NE(i.out.find("Importing files into current directory...\n"), std::string::npos) << i.out;
  // Import copies exactly the collected files. It leaves out the link, the file it points at and
  // the skipped names, and no temporary Upgrade- directory may remain.
  for (const std::string& f : kCollected) EXPECT_EQ(ReadFile(work / f), ReadFile(old.path() + "/" + f)) << f;
  EXPECT_FALSE(Exists(work / "secret.txt"));
  EXPECT_FALSE(Exists(work / "download"));
  EXPECT_FALSE(Exists(work / "ldf/Tasks/_notes.txt"));
  EXPECT_FALSE(Exists(work / "ldf/Tasks/#old.txt"));
  for (const auto& entry : std::filesystem::directory_iterator(work.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("Upgrade-")) << entry.path();
  }
  // Importing from the current directory does nothing.
  options.cwd = old.path();
  // Importing from "." while standing in the old directory is reported and exits 0 without
  // copying.
  RunResult self = RunProgram(OMBREL_INSTALLER, {"-t", "-o", "i."}, options);
  EXPECT_EQ(self.status, 0);
  EXPECT_NE(self.err.find("ProcessMigration: directory . is current working directory\n"), std::string::npos);
}

}  // namespace
