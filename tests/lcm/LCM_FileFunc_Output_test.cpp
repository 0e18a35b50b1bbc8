// Output areas, housekeeping, DTD and relation files, in a real workspace
// under a temporary directory; GNU tar reads the packed archives.
#include "lcm/LCM_FileFunc_Output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "ext/ExtErrors.h"
#include "ext/ExtFiles.h"
#include "ext/ExtLibXml.h"
#include "lcm/LCM_Errors.h"
#include "lcm/LCM_FileFunc.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::TempDir;
using Lines = std::vector<std::string>;

// The shipped DTD files are found relative to the fixture directory the build supplies.
const std::string kShippedDtd = std::string(OMBREL_FIXTURES) + "/../../lcm/data/Dtd";

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a fresh system and data root under its own temporary directory.
    CreateWorkspace((dir_ / "sys").c_str(), (dir_ / "data").c_str());
    // The three shipped DTDs give the relations and XML checks real DTDs to read, and they are the
    // only DTDs present when a test starts, which the DTD listing below expects.
    for (const char* name : {"relations.dtd", "question.dtd", "lx_service.dtd"}) {
      testsupport::WriteFile(GetDtdFile(name), *testsupport::ReadFile(kShippedDtd + "/" + name));
    }
  }
  // The open area is library state that outlives the fixture object, so a test that stops with an
  // area open would otherwise leave it locked for the next test.
  void TearDown() override { UnlockCurrentOutput(); }

  std::string Area(const char* name) const { return GetOutputPath(name); }
  // The file text is split at each newline, with no empty line after a final newline.
  static Lines ReadLines(const std::string& path) {
    Lines lines;
    std::string text = testsupport::ReadFile(path).value_or("");
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }
  static Lines TarListing(const std::string& tar) {
    // tar -tf prints the archive's member names one per line; a nonzero status fails the test with
    // tar's error output.
    testsupport::RunResult r = testsupport::RunProgram("/usr/bin/tar", {"-tf", tar});
    EXPECT_EQ(r.status, 0) << r.err;
    Lines names;
    std::size_t start = 0;
    while (start < r.out.size()) {
      std::size_t end = r.out.find('\n', start);
      names.push_back(r.out.substr(start, end - start));
      start = end + 1;
    }
    // Sorted so comparisons do not depend on the order members were added.
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_;
  // Filled by each call under test and read by the assertions that follow it.
  LcmError error_;
};

TEST_F(OutputTest, OneOpenAreaPerProcessAndCloseChecksTheName) {
  ASSERT_TRUE(CreateOutput("first", &error_)) << error_.lcmText;
  EXPECT_TRUE(IsOutputLocked("first"));

  // While "first" is open, creating another area and opening any area, even the same one, both
  // fail with code 15.
  EXPECT_FALSE(CreateOutput("second", &error_));
  EXPECT_EQ(error_.lcmCode, 15);
  EXPECT_STREQ(error_.function, "CreateOutput");
  EXPECT_FALSE(OpenOutput("first", &error_));
  EXPECT_EQ(error_.lcmCode, 15);
  // The refused create leaves no directory and no lock behind.
  EXPECT_FALSE(IsDirectory(Area("second").c_str()));
  EXPECT_FALSE(IsOutputLocked("second"));

  // Closing a name other than the open one fails with 20 and changes nothing.
  EXPECT_FALSE(CloseOutput("second", &error_));
  EXPECT_EQ(error_.lcmCode, 20);
  EXPECT_TRUE(IsCurrentOutput("first"));
  EXPECT_TRUE(IsOutputLocked("first"));

  // Closing the open area releases its lock; a second close finds nothing open and fails with 16.
  ASSERT_TRUE(CloseOutput("first", &error_)) << error_.lcmText;
  EXPECT_FALSE(IsOutputOpen());
  EXPECT_FALSE(IsOutputLocked("first"));
  EXPECT_FALSE(CloseOutput("first", &error_));
  EXPECT_EQ(error_.lcmCode, 16);

  // After the close the same area can be opened again.
  ASSERT_TRUE(OpenOutput("first", &error_)) << error_.lcmText;
  EXPECT_TRUE(CloseOutput("first", &error_));
}

TEST_F(OutputTest, FailedOpeningsReleaseTheLock) {
  // Opening an area that does not exist fails with 13 and takes no lock.
  EXPECT_FALSE(OpenOutput("missing", &error_));
  EXPECT_EQ(error_.lcmCode, 13);
  EXPECT_FALSE(IsOutputLocked("missing"));
  EXPECT_FALSE(IsOutputOpen());

  ASSERT_EQ(::mkdir(Area("exists").c_str(), 0770), 0);
  // The directory already exists, so creation fails with 10, "Unable to create output directory",
  // with the system error in the OS part, and the area's lock is released.
  EXPECT_FALSE(CreateOutput("exists", &error_));
  EXPECT_EQ(error_.lcmCode, 10);
  EXPECT_EQ(error_.osCode, 17);
  EXPECT_FALSE(IsOutputLocked("exists"));
  EXPECT_FALSE(IsOutputOpen());

  // A lock held elsewhere: 17, and the area stays closed.
  ASSERT_TRUE(LockOutput("exists", "test", &error_));
  EXPECT_FALSE(OpenOutput("exists", &error_));
  EXPECT_EQ(error_.lcmCode, 17);
  EXPECT_FALSE(IsOutputOpen());
}

TEST_F(OutputTest, NamesThatLeaveTheOutputDirectoryAreRefused) {
  testsupport::WriteFile(dir_ / "data/keep.txt", "data root file");
  // Empty names, slashes, the dot names and a newline are refused with 19 by create, delete and
  // pack alike.
  for (const char* name : {"", "a/b", "..", ".", "x\n"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(CreateOutput(name, &error_));
    EXPECT_EQ(error_.lcmCode, 19);
    EXPECT_FALSE(DeleteOutput(name, &error_));
    EXPECT_EQ(error_.lcmCode, 19);
    EXPECT_FALSE(PackOutput(0, name, &error_));
    EXPECT_EQ(error_.lcmCode, 19);
  }
  // The file in the data root survives every refused call, including deletes of "." and "..".
  EXPECT_TRUE(IsRegularFile((dir_ / "data/keep.txt").c_str()));
}

TEST_F(OutputTest, DeleteOutputOfAnAreaOpenInAnotherProcessRemovesNothing) {
  ASSERT_TRUE(CreateOutput("busy", &error_));
  testsupport::WriteFile(Area("busy") + "/a.xml", "<a/>");
  ASSERT_TRUE(CloseOutput("busy", &error_));

  // Two pipes order the steps: the child reports its open through opened and waits on release
  // before it closes.
  int opened[2];
  int release[2];
  ASSERT_EQ(::pipe(opened), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    LcmError e;
    // After fork the child has its own copy of the open-area state, so its open is not the
    // parent's open area.
    char c = OpenOutput("busy", &e) ? '1' : '0';
    (void)!::write(opened[1], &c, 1);
    (void)!::read(release[0], &c, 1);
    // _exit skips the parent's test teardown in the child; the exit status reports whether the
    // close worked.
    _exit(CloseOutput("busy", &e) ? 0 : 1);
  }
  char c = 0;
  ASSERT_EQ(::read(opened[0], &c, 1), 1);
  ASSERT_EQ(c, '1');
  // With the area open in the child, deleting fails with 17, the file stays and the child's lock
  // is not removed.
  EXPECT_FALSE(DeleteOutput("busy", &error_));
  EXPECT_EQ(error_.lcmCode, 17);
  EXPECT_TRUE(IsRegularFile((Area("busy") + "/a.xml").c_str()));
  EXPECT_TRUE(IsOutputLocked("busy"));  // the other process's lock stays

  // Releasing the child lets it close the area and exit; the status check requires that close to
  // have succeeded.
  ASSERT_EQ(::write(release[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {opened[0], opened[1], release[0], release[1]}) ::close(fd);

  // Once unlocked, the delete removes the directory and leaves no lock; deleting again fails with
  // 12.
  ASSERT_TRUE(DeleteOutput("busy", &error_)) << error_.lcmText;
  EXPECT_FALSE(IsDirectory(Area("busy").c_str()));
  EXPECT_FALSE(IsOutputLocked("busy"));
  EXPECT_FALSE(DeleteOutput("busy", &error_));
  EXPECT_EQ(error_.lcmCode, 12);
  EXPECT_FALSE(IsOutputLocked("busy"));
}

TEST_F(OutputTest, PackOutputPacksXmlAndNonEmptyReferencesAndAddsToAnEarlierArchive) {
  ASSERT_TRUE(CreateOutput("pack", &error_));
  ASSERT_TRUE(CloseOutput("pack", &error_));
  const std::string area = Area("pack");
  testsupport::WriteFile(area + "/doc.xml", "<doc/>\n");
  testsupport::WriteFile(area + "/empty.eref", "");
  testsupport::WriteFile(area + "/bin.bref", "0123456789");

  std::string tar;
  // PackOutputWithPath also returns the archive path, Output.tar inside the area.
  ASSERT_TRUE(PackOutputWithPath(0, "pack", &tar, &error_)) << error_.lcmText << error_.lcmContext;
  EXPECT_EQ(tar, area + "/Output.tar");
  // The empty .eref is left out while the non-empty .bref and the .xml are packed.
  EXPECT_EQ(TarListing(tar), (Lines{"bin.bref", "doc.xml"}));
  TStrings left;
  // After packing only the archive is left in the area: the packed files and the empty reference
  // are gone.
  ASSERT_TRUE(ListFiles(area.c_str(), "*", 0, left, nullptr));
  ASSERT_EQ(left.count(), 1);
  EXPECT_EQ(left.items[0], tar);
  EXPECT_FALSE(IsOutputLocked("pack"));

  // Packing again keeps what the first packing stored.
  testsupport::WriteFile(area + "/later.xml", "<later/>\n");
  // The archive from the first packing is added to, not replaced, so earlier members stay.
  ASSERT_TRUE(PackOutput(0, "pack", &error_)) << error_.lcmText << error_.lcmContext;
  EXPECT_EQ(TarListing(tar), (Lines{"bin.bref", "doc.xml", "later.xml"}));

  // A locked area is not packed.
  testsupport::WriteFile(area + "/third.xml", "<t/>\n");
  ASSERT_TRUE(LockOutput("pack", "test", &error_));
  // A locked area fails with 17 and its files stay in place.
  EXPECT_FALSE(PackOutput(0, "pack", &error_));
  EXPECT_EQ(error_.lcmCode, 17);
  EXPECT_TRUE(IsRegularFile((area + "/third.xml").c_str()));
}

TEST_F(OutputTest, SizeAndStatusOfAnArea) {
  ASSERT_TRUE(CreateOutput("stat", &error_));
  ASSERT_TRUE(CloseOutput("stat", &error_));
  const std::string area = Area("stat");
  testsupport::WriteFile(area + "/b.xml", "12345");
  testsupport::WriteFile(area + "/a.xml", "123");
  // 1000000000 seconds after the epoch is 2001-09-09 01:46:40 UTC; giving b.xml that time makes it
  // the older file.
  struct timeval older[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimes((area + "/b.xml").c_str(), older), 0);

  std::string size;
  ASSERT_TRUE(GetSizeOutput("stat", &size, &error_));
  // The size is the sum of the file bytes, 5 + 3, as text.
  EXPECT_EQ(size, "8");

  std::string list;
  // GetStatusOutput writes its listing to a file and returns that file's path.
  ASSERT_TRUE(GetStatusOutput("stat", &list, &error_)) << error_.lcmText;
  const Lines lines = ReadLines(list);
  ASSERT_EQ(lines.size(), 2u);
  // Lines run oldest first; each is date;time.milliseconds, name and size joined by \x01. The
  // local zone can move the older date to the 8th and shifts hours and minutes, so only the
  // seconds are fixed.
  EXPECT_TRUE(testsupport::MatchesRegex(lines[0], "^2001-09-(08|09);[0-9]{2}:[0-9]{2}:40\\.000\x01" "b\\.xml\x01" "5$"))
      << lines[0];
  EXPECT_TRUE(testsupport::MatchesRegex(lines[1], "^[0-9]{4}-[0-9]{2}-[0-9]{2};[0-9:]{8}\\.000\x01" "a\\.xml\x01" "3$"))
      << lines[1];
  // The listing file is made in the workspace Temp directory.
  EXPECT_EQ(list.rfind(GetTempDirectory() + "/", 0), 0u);

  std::string latest;
  ASSERT_TRUE(GetStatusLatestFile("stat", &latest, &error_));
  // The latest-file status equals the listing's last line, the newer a.xml.
  EXPECT_EQ(latest, lines[1]);

  EXPECT_FALSE(GetSizeOutput("nothere", &size, &error_));
  // A missing area fails with 50 and still sets the size to "0".
  EXPECT_EQ(error_.lcmCode, 50);
  EXPECT_EQ(size, "0");

  std::string areas;
  ASSERT_TRUE(ExistingOutput(&areas, &error_));
  // Existing areas are listed in a file, one name per line; only "stat" exists here.
  EXPECT_EQ(ReadLines(areas), (Lines{"stat"}));
  std::string unique;
  ASSERT_TRUE(CreateUniqueOutput(&unique, &error_));
  // Unique names are Out_, fourteen digits, an underscore and three digits; the area is created
  // but not left open.
  EXPECT_TRUE(testsupport::MatchesRegex(unique, "^Out_[0-9]{14}_[0-9]{3}$")) << unique;
  EXPECT_TRUE(IsDirectory(Area(unique.c_str()).c_str()));
  EXPECT_FALSE(IsOutputOpen());
}

TEST_F(OutputTest, HousekeepingRemovesOnlyOldMatchingFiles) {
  const time_t now = std::time(nullptr);
  // Both file times are set to mtime; an ASSERT inside returns only from the lambda.
  auto file = [&](const std::string& path, time_t mtime) {
    testsupport::WriteFile(path, "x");
    struct timeval t[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(::utimes(path.c_str(), t), 0);
  };
  // Ages: old.tmp 10 s old, new.tmp 100 s in the future, old.log and old.txt 1000 s, recent.log 10
  // s, stale.lock 1000 s.
  file(GetTempDirectory() + "/old.tmp", now - 10);
  file(GetTempDirectory() + "/new.tmp", now + 100);
  file(GetLogDirectory() + "/old.log", now - 1000);
  file(GetLogDirectory() + "/recent.log", now - 10);
  file(GetLogDirectory() + "/old.txt", now - 1000);
  file(GetLocksDirectory() + "/stale.lock", now - 1000);

  // With age 0 the 10-second-old temp file goes and the one dated in the future stays.
  ASSERT_TRUE(DeleteTempFiles(0, &error_)) << error_.lcmText;
  EXPECT_FALSE(IsRegularFile((GetTempDirectory() + "/old.tmp").c_str()));
  EXPECT_TRUE(IsRegularFile((GetTempDirectory() + "/new.tmp").c_str()));

  // With age 100 only old.log goes: recent.log is too young, and old.txt is old but not a .log
  // file.
  ASSERT_TRUE(DeleteLogFiles(100, &error_));
  EXPECT_FALSE(IsRegularFile((GetLogDirectory() + "/old.log").c_str()));
  EXPECT_TRUE(IsRegularFile((GetLogDirectory() + "/recent.log").c_str()));
  EXPECT_TRUE(IsRegularFile((GetLogDirectory() + "/old.txt").c_str()));

  // The 1000-second-old lock is removed, so "stale" no longer counts as locked.
  ASSERT_TRUE(DeleteLockFiles(100, &error_));
  EXPECT_FALSE(IsOutputLocked("stale"));
}

TEST_F(OutputTest, CheckXmlDataAndCopies) {
  // Both documents carry an internal DTD; the second declares a as EMPTY but gives it text, so it
  // fails validation.
  const std::string valid = "<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ELEMENT a (#PCDATA)>]>\n<a>x</a>\n";
  const std::string invalid = "<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ELEMENT a EMPTY>]>\n<a>x</a>\n";
  EXPECT_TRUE(CheckXmlData(valid.data(), static_cast<int64_t>(valid.size()), &error_)) << error_.dbContext;
  EXPECT_FALSE(CheckXmlData(invalid.data(), static_cast<int64_t>(invalid.size()), &error_));
  // The invalid document fails with 24 and sets a non-empty context.
  EXPECT_EQ(error_.lcmCode, 24);
  EXPECT_NE(std::string(error_.lcmContext), "");
  TStrings temp;
  ASSERT_TRUE(ListFiles(GetTempDirectory().c_str(), "*", 0, temp, nullptr));
  EXPECT_EQ(temp.count(), 0);  // the check leaves no file behind

  const std::string source = dir_ / "source.txt";
  const std::string text = "one\r\ntwo\rthree\r\n";
  // The source is written scrambled, so its bytes differ from the text.
  ASSERT_TRUE(WriteScrambledFile(source.c_str(), text.data(), static_cast<int64_t>(text.size()), nullptr));
  ASSERT_NE(testsupport::ReadFile(source), text);

  // With 1 the copy unscrambles and turns each CRLF into LF but keeps the lone CR; with 0 the
  // unscrambled bytes are kept as they were.
  ASSERT_TRUE(CopyBCryptedFile(1, source.c_str(), (dir_ / "plain.txt").c_str(), &error_));
  EXPECT_EQ(testsupport::ReadFile(dir_ / "plain.txt"), "one\ntwo\rthree\n");
  ASSERT_TRUE(CopyBCryptedFile(0, source.c_str(), (dir_ / "same.txt").c_str(), &error_));
  EXPECT_EQ(testsupport::ReadFile(dir_ / "same.txt"), text);

  const std::string scrambled = dir_ / "scr.txt";
  // The scrambled variant converts the same way but writes the target scrambled, so only
  // ReadScrambledFile gets the text back.
  ASSERT_TRUE(CopyBCryptedFileScrambled(1, source.c_str(), scrambled.c_str(), &error_));
  EXPECT_NE(testsupport::ReadFile(scrambled), "one\ntwo\rthree\n");
  std::string back;
  ASSERT_TRUE(ReadScrambledFile(scrambled.c_str(), &back, nullptr, nullptr));
  EXPECT_EQ(back, "one\ntwo\rthree\n");

  // A missing source fails with 64 and creates no target.
  EXPECT_FALSE(CopyBCryptedFile(1, (dir_ / "none").c_str(), (dir_ / "t").c_str(), &error_));
  EXPECT_EQ(error_.lcmCode, 64);
  EXPECT_FALSE(IsRegularFile((dir_ / "t").c_str()));
}

TEST_F(OutputTest, DtdFiles) {
  // CreateDtd adds the .dtd extension to the given name.
  ASSERT_TRUE(CreateDtd("mine", &error_)) << error_.lcmText;
  EXPECT_TRUE(IsRegularFile(GetDtdFile("mine.dtd").c_str()));
  // Giving the name with its extension after the create above fails with 61.
  EXPECT_FALSE(CreateDtd("mine.dtd", &error_));
  EXPECT_EQ(error_.lcmCode, 61);
  // An empty name, a slash, a parent step and a tab are refused with 22.
  for (const char* bad : {"", "a/b", "../x", "x\ty"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(CreateDtd(bad, &error_));
    EXPECT_EQ(error_.lcmCode, 22);
  }

  const std::string data = "<!ELEMENT m EMPTY>\n";
  // PutDtd stores the data scrambled at the path GetDtd returns, as the read-back shows.
  ASSERT_TRUE(PutDtd("mine", data.data(), static_cast<int64_t>(data.size()), &error_));
  std::string path;
  ASSERT_TRUE(GetDtd("mine.dtd", &path, &error_));
  EXPECT_EQ(path, GetDtdFile("mine.dtd"));
  std::string back;
  ASSERT_TRUE(ReadScrambledFile(path.c_str(), &back, nullptr, nullptr));
  EXPECT_EQ(back, data);

  std::string list;
  ASSERT_TRUE(ExistingDtds(&list, &error_));
  // The listing holds every DTD in the directory, sorted by name.
  EXPECT_EQ(ReadLines(list), (Lines{"lx_service.dtd", "mine.dtd", "question.dtd", "relations.dtd"}));

  ASSERT_TRUE(DeleteDtd("mine", &error_));
  // After deletion GetDtd fails with 60 and a second delete with 54.
  EXPECT_FALSE(GetDtd("mine", &path, &error_));
  EXPECT_EQ(error_.lcmCode, 60);
  EXPECT_FALSE(DeleteDtd("mine", &error_));
  EXPECT_EQ(error_.lcmCode, 54);
}

TEST_F(OutputTest, RelationsFileIsMadeFromItsDtdAndOnlyValidDataReplacesIt) {
  std::string path;
  // GetRelations returns the relations file path, and the file there validates.
  ASSERT_TRUE(GetRelations(&path, &error_)) << error_.lcmText;
  EXPECT_EQ(path, GetRelationsFile());
  ASSERT_TRUE(ValidateXml(path.c_str(), 1, 0, 1, nullptr));
  const std::string before = *testsupport::ReadFile(path);

  const std::string bad = "<?xml version=\"1.0\"?>\n<tc_relations><nope/></tc_relations>\n";
  // Data that breaks the DTD fails with 24 under PutRelations' name and leaves the stored file
  // byte for byte.
  EXPECT_FALSE(PutRelations(bad.data(), static_cast<int64_t>(bad.size()), &error_));
  EXPECT_EQ(error_.lcmCode, 24);
  EXPECT_STREQ(error_.function, "PutRelations");
  EXPECT_EQ(testsupport::ReadFile(path), before);

  std::string shipped;
  ASSERT_TRUE(ReadScrambledFile(path.c_str(), &shipped, nullptr, nullptr));
  // The good document reuses the stored prolog up to tc_relations, so it keeps the same DOCTYPE,
  // and adds one relation.
  const std::string good = shipped.substr(0, shipped.find("<tc_relations>")) +
                           "<tc_relations><tc_relation tc_template=\"t\"/></tc_relations>\n";
  ASSERT_TRUE(PutRelations(good.data(), static_cast<int64_t>(good.size()), &error_)) << error_.lcmContext;
  std::string back;
  ASSERT_TRUE(ReadScrambledFile(path.c_str(), &back, nullptr, nullptr));
  // The stored file reads back exactly the data given.
  EXPECT_EQ(back, good);

  // The interface relations file has no DTD here: 64 naming the DTD.
  EXPECT_FALSE(GetIptRelations(&path, &error_));
  EXPECT_EQ(error_.lcmCode, 64);
  // On failure the path is cleared.
  EXPECT_EQ(path, "");
}

}  // namespace
