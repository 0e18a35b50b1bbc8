// File services: tests, directories, listings, unique and temporary names,
// whole files (plain, scrambled, encrypted), copying, line writers and the
// containers' scrambled and encrypted files.
#include "ext/ExtFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ext/ExtErrors.h"
#include "ext/ExtGuards.h"
#include "ext/ExtStrings.h"
#include "tests/support/HostileFile.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::TempDir;

// Copies the items and sorts them, so a listing can be compared with an expected set whatever
// order the directory gives its entries in.
std::vector<std::string> Sorted(const TStrings& list) {
  std::vector<std::string> items = list.items;
  std::sort(items.begin(), items.end());
  return items;
}

// A missing file yields the marker text instead of an empty string, so an expectation of empty
// content fails when the file is absent.
std::string Raw(const std::string& path) { return testsupport::ReadFile(path).value_or("<missing>"); }

// Uses lstat, so a dangling symbolic link counts as existing and a link is checked as itself, not
// through its target.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// ---------------------------------------------------------------- paths and tests

TEST(ExtFilesPaths, JoinPathAndIsAbsolutePath) {
  // An empty directory part gives the name alone, while a null on either side gives an empty
  // string rather than a partial path.
  EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
  EXPECT_EQ(JoinPath("", "b"), "b");
  EXPECT_EQ(JoinPath(nullptr, "b"), "");
  EXPECT_EQ(JoinPath("/a", nullptr), "");
  EXPECT_EQ(JoinPath(nullptr, nullptr), "");

  // A leading slash makes a path absolute. A drive form counts only as one letter, a colon and a
  // slash, so "C:x" and "CD:/x" do not. A colon later in the path does not count either.
  struct Case {
    const char* path;
    int absolute;
  } cases[] = {
      {"/usr/bin", 1}, {"usr/bin", 0},  {"", 0},        {nullptr, 0},      {"C:/x", 1},
      {"C:x", 0},      {"CD:/x", 0},    {"/opt/a:b", 0}, {":/x", 0},        {"./x", 0},
  };
  // The streamed text names the path of a failing case, with NULL for the null one.
  for (const Case& c : cases) EXPECT_EQ(IsAbsolutePath(c.path), c.absolute) << (c.path ? c.path : "NULL");
}

// The fixtures are a five-byte file f, a directory d, a relative symbolic link lf to f and a hard
// link to f. Hard links share one inode, which SameFile must detect.
TEST(ExtFilesPaths, ExistenceTypesAndInfo) {
  TempDir dir;
  testsupport::WriteFile(dir / "f", "12345");
  ASSERT_EQ(::mkdir((dir / "d").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("f", (dir / "lf").c_str()), 0);
  ASSERT_EQ(::link((dir / "f").c_str(), (dir / "hard").c_str()), 0);

  EXPECT_EQ(IsRegularFile((dir / "f").c_str()), 1);
  EXPECT_EQ(IsRegularFile((dir / "lf").c_str()), 1);  // follows the link
  EXPECT_EQ(IsRegularFile((dir / "d").c_str()), 0);
  EXPECT_EQ(IsDirectory((dir / "d").c_str()), 1);
  EXPECT_EQ(IsDirectory(nullptr), 0);

  // One ExtError is reused by every call below, and each assertion reads the code and context that
  // the most recent call left in it.
  ExtError error;
  EXPECT_EQ(PathExists((dir / "d").c_str(), &error), 1);
  // A successful check leaves the code at zero, so a stale failure does not linger in the shared
  // error.
  EXPECT_EQ(error.code, 0);
  {
    // The directory change is confined to this block. Every check after the block uses absolute
    // paths.
    CurrentDirectoryGuard cwd;
    ASSERT_EQ(cwd.Change(dir.path().c_str(), &error), 1);
    std::string here;
    ASSERT_EQ(GetCurrentDirectory(&here, &error), 1);
    EXPECT_EQ(PathExists("f", &error), 1);
    EXPECT_EQ(PathExists("missing", &error), 0);
    EXPECT_EQ(error.code, ENOENT);
    // The context is the missing path made absolute against the current directory, although only
    // the relative name was passed.
    EXPECT_STREQ(error.context, (here + "/missing").c_str());  // made absolute
    std::string absolute;
    EXPECT_EQ(MakeAbsolutePath("x/y", &absolute), 1);
    EXPECT_EQ(absolute, here + "/x/y");
  }
  std::string absolute = "stale";
  // An empty path fails and clears the output, so the caller never sees the earlier "stale" value.
  EXPECT_EQ(MakeAbsolutePath("", &absolute), 0);
  EXPECT_EQ(absolute, "");
  // A null path fails, and the context reads "NULL" rather than a path.
  EXPECT_EQ(PathExists(nullptr, &error), 0);
  EXPECT_STREQ(error.context, "NULL");

  // Starting at -1 shows that each successful call really writes the flag, both to 1 and to 0.
  int same = -1;
  EXPECT_EQ(SameFile((dir / "f").c_str(), (dir / "hard").c_str(), &same, &error), 1);
  EXPECT_EQ(same, 1);
  // A file compared with a directory is a success with the flag 0. Only a path that cannot be
  // examined, like the missing one below, makes the call fail.
  EXPECT_EQ(SameFile((dir / "f").c_str(), (dir / "d").c_str(), &same, &error), 1);
  EXPECT_EQ(same, 0);
  EXPECT_EQ(SameFile((dir / "f").c_str(), (dir / "nope").c_str(), &same, &error), 0);
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_EQ(std::string(error.context), dir / "nope");
  EXPECT_EQ(SameFile(nullptr, "x", &same, &error), 0);
  EXPECT_STREQ(error.context, "NULL");

  FileInfo info;
  // Only regular files give information. For the directory d the call fails with ENOENT and the
  // context d, resets size to 0, and GetFileSize reports 0 for it.
  ASSERT_EQ(GetFileInfo((dir / "f").c_str(), &info, &error), 1);
  EXPECT_EQ(info.size, 5);
  EXPECT_GT(info.modificationTime, 0);
  EXPECT_EQ(GetFileSize((dir / "f").c_str()), 5);
  EXPECT_EQ(GetFileInfo((dir / "d").c_str(), &info, &error), 0);
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_EQ(std::string(error.context), dir / "d");
  EXPECT_EQ(info.size, 0);
  EXPECT_EQ(GetFileSize((dir / "d").c_str()), 0);
}

// ---------------------------------------------------------------- directories and files

TEST(ExtFilesDirectories, MakeDirectoryAndDirectories) {
  TempDir dir;
  ExtError error;
  // Every missing level a, b and c is created in one call, and a failure streams the context so
  // the path that failed shows up.
  ASSERT_EQ(MakeDirectories((dir / "a/b/c").c_str(), &error), 1) << error.context;
  EXPECT_EQ(IsDirectory((dir / "a/b/c").c_str()), 1);
  struct stat st;
  ASSERT_EQ(::stat((dir / "a").c_str(), &st), 0);
  // The 07000 mask covers the setuid, setgid and sticky bits, which must be absent. The 0007 mask
  // covers the bits for others.
  EXPECT_EQ(st.st_mode & 07000, 0u);
  EXPECT_EQ(st.st_mode & 0007, 0u);  // mode 0770: nothing for others
  // Repeating the call on levels that already exist succeeds, both for the whole chain and for a
  // single existing directory.
  EXPECT_EQ(MakeDirectories((dir / "a/b/c").c_str(), &error), 1);
  EXPECT_EQ(MakeDirectory((dir / "a").c_str(), &error), 1);
  {
    // Relative paths are created below the current directory.
    CurrentDirectoryGuard cwd;
    // The trailing slash in "r1/r2/" is accepted, and both levels are created below the temporary
    // directory.
    ASSERT_EQ(cwd.Change(dir.path().c_str(), &error), 1);
    EXPECT_EQ(MakeDirectories("r1/r2/", &error), 1);
  }
  EXPECT_EQ(IsDirectory((dir / "r1/r2").c_str()), 1);

  // A file in the way: the level is not a directory, and nothing below it
  // is made.
  testsupport::WriteFile(dir / "file", "x");
  // A regular file where a directory is wanted fails with EEXIST, and the context names that file.
  EXPECT_EQ(MakeDirectory((dir / "file").c_str(), &error), 0);
  EXPECT_EQ(error.code, EEXIST);
  EXPECT_EQ(std::string(error.context), dir / "file");
  // The chain stops at the file, so sub and deeper are never made. The test only requires some
  // nonzero code here.
  EXPECT_EQ(MakeDirectories((dir / "file/sub/deeper").c_str(), &error), 0);
  EXPECT_NE(error.code, 0);
  // Empty and null paths are refused. The null case sets the context "NULL".
  EXPECT_EQ(MakeDirectories("", &error), 0);
  EXPECT_EQ(MakeDirectories(nullptr, &error), 0);
  EXPECT_STREQ(error.context, "NULL");

  // Only an empty directory is removed: c goes, but a still holds b, so removing a fails with
  // ENOTEMPTY and names a.
  EXPECT_EQ(RemoveDirectory((dir / "a/b/c").c_str(), &error), 1);
  EXPECT_EQ(RemoveDirectory((dir / "a").c_str(), &error), 0);
  EXPECT_EQ(error.code, ENOTEMPTY);
  EXPECT_EQ(std::string(error.context), dir / "a");
}

TEST(ExtFilesDirectories, CreateAndRemoveFiles) {
  TempDir dir;
  ExtError error;
  const std::string f = dir / "f";
  // CreateEmptyFile makes a zero-length file and refuses an existing one with EEXIST. A missing
  // parent directory fails with ENOENT.
  ASSERT_EQ(CreateEmptyFile(f.c_str(), &error), 1);
  EXPECT_EQ(Raw(f), "");
  EXPECT_EQ(CreateEmptyFile(f.c_str(), &error), 0);
  EXPECT_EQ(error.code, EEXIST);
  EXPECT_EQ(std::string(error.context), f);
  EXPECT_EQ(CreateEmptyFile((dir / "none/f").c_str(), &error), 0);
  EXPECT_EQ(error.code, ENOENT);

  const std::string x = dir / "x";
  ASSERT_EQ(CreateExclusive(x.c_str(), &error), 1);
  struct stat st;
  ASSERT_EQ(::stat(x.c_str(), &st), 0);
  // The 0117 mask covers execute for owner and group plus every bit for others, so at most read
  // and write for owner and group are allowed.
  EXPECT_EQ(st.st_mode & 0117, 0u);  // created with 0660 at most
  EXPECT_EQ(CreateExclusive(x.c_str(), &error), 0);
  EXPECT_EQ(error.code, EEXIST);

  // The mode is set exactly, so the permission bits read back as 0400.
  ASSERT_EQ(ChangeMode(x.c_str(), 0400, &error), 1);
  ASSERT_EQ(::stat(x.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0400u);
  EXPECT_EQ(ChangeMode((dir / "none").c_str(), 0400, &error), 0);
  EXPECT_EQ(error.code, ENOENT);
  // Removes even the read-only 0400 file that was just set up.
  EXPECT_EQ(ForceRemoveFile(x.c_str(), &error), 1);
  EXPECT_FALSE(Exists(x));

  // Removing a symbolic link leaves its target's mode alone.
  testsupport::WriteFile(dir / "target", "t", 0444);
  // The target is created read-only with 0444, so any change to its mode by the removal would show
  // below.
  ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
  EXPECT_EQ(ForceRemoveFile((dir / "link").c_str(), &error), 1);
  EXPECT_FALSE(Exists(dir / "link"));
  ASSERT_EQ(::stat((dir / "target").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);

  EXPECT_EQ(RemoveFile(f.c_str(), &error), 1);
  // A second removal fails with ENOENT and names the file.
  EXPECT_EQ(RemoveFile(f.c_str(), &error), 0);
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_EQ(std::string(error.context), f);
}

TEST(ExtFilesDirectories, ChangeDirectoryAndAccessTest) {
  TempDir dir;
  ExtError error;
  {
    CurrentDirectoryGuard cwd;
    // GetCurrentDirectory must report exactly the path that was changed to.
    ASSERT_EQ(ChangeDirectory(dir.path().c_str(), &error), 1);
    std::string here;
    ASSERT_EQ(GetCurrentDirectory(&here, &error), 1);
    EXPECT_EQ(here, dir.path());
  }
  EXPECT_EQ(ChangeDirectory((dir / "missing").c_str(), &error), 0);
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_EQ(std::string(error.context), dir / "missing");

  EXPECT_EQ(AccessTest(dir.path().c_str(), &error), 1);
  TStrings left;
  // Listing with "*" and following links counts every regular file still present in the directory
  // after AccessTest.
  ASSERT_EQ(ListFiles(dir.path().c_str(), "*", 0, left, &error), 1);
  EXPECT_EQ(left.count(), 0);  // the probe file is gone again
  // A missing directory fails with ENOENT, and the context is that path.
  EXPECT_EQ(AccessTest((dir / "missing").c_str(), &error), 0);
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_EQ(std::string(error.context), dir / "missing");
}

// ---------------------------------------------------------------- listings

TEST(ExtFilesListing, WildcardMatch) {
  // Mode 1 compares case-sensitively and mode 0 ignores case. A null or empty pattern matches any
  // name, "*" matches any run including an empty one, and a null name matches nothing.
  struct Case {
    int mode;
    const char* pattern;
    const char* name;
    int match;
  } cases[] = {
      {1, "*.log", "a.log", 1},   {1, "*.log", "a.log.1", 0}, {1, "ora*", "oracle", 1},
      {1, "ora*", "or", 0},       {1, "a*b*c", "zzz", 1},     {1, "**", "", 1},
      {1, "abc", "ABC", 0},       {0, "abc", "ABC", 1},       {1, "abc", "abcd", 0},
      {1, "", "anything", 1},     {1, nullptr, "x", 1},       {1, "*", "x", 1},
      {1, "ab*ba", "aba", 1},     {1, "ab*ba", "ab", 0},      {1, "ab*ba", "abxba", 1},
      {0, "ORA*", "oracle", 1},   {0, "*.LOG", "x.log", 1},   {1, "*.LOG", "x.log", 0},
      {0, "I*.ORA", "initX.ora", 1}, {1, "x", nullptr, 0},
  };
  for (const Case& c : cases) {
    // The streamed text repeats mode, pattern and name, so a failing row can be found in the
    // table.
    EXPECT_EQ(WildcardMatch(c.mode, c.pattern, c.name), c.match)
        << c.mode << " " << (c.pattern ? c.pattern : "NULL") << " " << (c.name ? c.name : "NULL");
  }
}

TEST(ExtFilesListing, FollowModesAndKinds) {
  TempDir dir;
  testsupport::WriteFile(dir / "f.txt", "x");
  testsupport::WriteFile(dir / "g.log", "x");
  ASSERT_EQ(::mkdir((dir / "d").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("f.txt", (dir / "lf").c_str()), 0);
  ASSERT_EQ(::symlink("d", (dir / "ld").c_str()), 0);
  ASSERT_EQ(::symlink("missing", (dir / "dangling").c_str()), 0);
  // ListDirectory returns full paths, so the expected bare names are prefixed with the directory
  // and sorted to match Sorted(list).
  auto at = [&](std::vector<std::string> names) {
    for (auto& n : names) n = dir / n;
    std::sort(names.begin(), names.end());
    return names;
  };

  // The kind selects files or directories, and follow decides whether links are judged by their
  // target. With following, lf is a file, ld is a directory and the dangling link is neither.
  // Without it, every link appears among the directories.
  struct Case {
    int kind;
    int follow;
    const char* pattern;
    std::vector<std::string> expected;
  } cases[] = {
      {kListFiles, 1, "*", {"f.txt", "g.log", "lf"}},
      // Without following, every link is listed, whatever it points to.
      {kListFiles, 0, "*", {"f.txt", "g.log", "lf", "ld", "dangling"}},
      {kListDirectories, 1, "*", {"d", "ld"}},
      {kListDirectories, 0, "*", {"d", "lf", "ld", "dangling"}},
      {kListFiles, 1, "*.txt", {"f.txt"}},
      {kListFiles, 0, "l*", {"lf", "ld"}},
  };
  ExtError error;
  TStrings list;
  for (const Case& c : cases) {
    // The same list is reused for every case, so an exact match also proves that each call
    // replaces the previous contents.
    ASSERT_EQ(ListDirectory(kMatchCase, dir.path().c_str(), c.pattern, c.kind, c.follow, list, &error), 1);
    EXPECT_EQ(Sorted(list), at(c.expected)) << c.kind << c.follow << c.pattern;
  }
  // ListFiles takes only the follow flag and matches case-sensitively. The same pattern through
  // ListDirectory with kMatchNoCase finds f.txt.
  ASSERT_EQ(ListFiles(dir.path().c_str(), "F*", 1, list, &error), 1);
  EXPECT_EQ(list.count(), 0);  // ListFiles compares case-sensitively
  ASSERT_EQ(ListDirectory(kMatchNoCase, dir.path().c_str(), "F*", kListFiles, 1, list, &error), 1);
  EXPECT_EQ(Sorted(list), at({"f.txt"}));
  // An empty pattern matches every name, so both the real directory and the link to it are listed.
  ASSERT_EQ(ListSubdirectories(dir.path().c_str(), "", 1, list, &error), 1);
  EXPECT_EQ(Sorted(list), at({"d", "ld"}));

  // Backslashes in the directory name stand for slashes.
  std::string backslashed = dir.path();
  // Every slash becomes a backslash, and the listing must still find g.log.
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  ASSERT_EQ(ListFiles(backslashed.c_str(), "*.log", 1, list, &error), 1);
  EXPECT_EQ(Sorted(list), at({"g.log"}));

  // An unreadable directory fails and leaves the list empty.
  TStrings__Add(list, "stale");
  // The list is given a stale entry first, so the failure is seen to leave it empty.
  EXPECT_EQ(ListFiles((dir / "nope").c_str(), "*", 1, list, &error), 0);
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_EQ(std::string(error.context), dir / "nope");
  EXPECT_EQ(list.count(), 0);
  // A regular file passed as the directory fails with ENOTDIR.
  EXPECT_EQ(ListFiles((dir / "f.txt").c_str(), "*", 1, list, &error), 0);
  EXPECT_EQ(error.code, ENOTDIR);
}

// ---------------------------------------------------------------- names

// Names a unique-name call may give: prefix + stamp + "_NNN" + suffix.
struct UniqueName {
  // A counter of -1 marks a name that did not have the expected shape.
  std::string stamp;
  int counter = -1;
};

UniqueName ParseUnique(const std::string& name, const std::string& prefix, const std::string& suffix) {
  UniqueName parsed;
  // The length must be exact: prefix, a 14-character stamp, "_" with three digits, then the
  // suffix. For example, a 7-character prefix with ".xml" gives 7 + 14 + 4 + 4 = 29.
  if (name.size() != prefix.size() + 14 + 4 + suffix.size()) return parsed;
  if (name.compare(0, prefix.size(), prefix) != 0) return parsed;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return parsed;
  parsed.stamp = name.substr(prefix.size(), 14);
  std::string tail = name.substr(prefix.size() + 14, 4);
  if (tail[0] != '_') return parsed;
  // atoi starts after the underscore, so "_007" gives 7 and "_501" gives 501.
  parsed.counter = std::atoi(tail.c_str() + 1);
  return parsed;
}

TEST(ExtFilesNames, UniqueFilesAndDirectoriesAreNumberedPerSecond) {
  TempDir dir;
  ExtError error;
  const std::string prefix = dir / "rep_";
  // The same checks run first for files and then for directories, each with its own suffix.
  for (bool directories : {false, true}) {
    // Maps each stamp to the counter expected next, so a name in a new second must start again at
    // 000.
    std::map<std::string, int> perStamp;  // names already given per time stamp
    // The stamp is read before the first call, so each name's stamp must lie between this reading
    // and one taken after the call.
    const std::string before = FormatNow(kCompactStampFormat);
    for (int i = 0; i < 4; ++i) {
      std::string path;
      int ok = directories ? MakeUniqueDirectory(dir.path().c_str(), "rep_", ".d", &path, &error)
                           : MakeUniqueFile(dir.path().c_str(), "rep_", ".xml", &path, &error);
      ASSERT_EQ(ok, 1) << error.context;
      UniqueName parsed = ParseUnique(path, prefix, directories ? ".d" : ".xml");
      ASSERT_GE(parsed.counter, 0) << path;
      EXPECT_GE(parsed.stamp, before);
      EXPECT_LE(parsed.stamp, FormatNow(kCompactStampFormat));
      // Within one second the counter runs 000, 001, ...
      EXPECT_EQ(parsed.counter, perStamp[parsed.stamp]++) << path;
      EXPECT_EQ(directories ? IsDirectory(path.c_str()) : IsRegularFile(path.c_str()), 1);
    }
  }
  {
    // Without a directory the current directory is used.
    CurrentDirectoryGuard cwd;
    ASSERT_EQ(cwd.Change(dir.path().c_str(), &error), 1);
    std::string path;
    // With null directory, prefix and suffix, the name is the current directory, a slash, the
    // stamp and the counter, and nothing more.
    ASSERT_EQ(MakeUniqueFile(nullptr, nullptr, nullptr, &path, &error), 1);
    EXPECT_GE(ParseUnique(path, dir.path() + "/", "").counter, 0) << path;
  }
}

TEST(ExtFilesNames, UniqueNamesSkipTakenObjectsAndGiveUpAfter501) {
  TempDir dir;
  ExtError error;
  // Every candidate of this and the next few seconds is taken: counter 000 by
  // a dangling symbolic link (which must not be followed), 001 by a
  // directory, the rest by files.
  const std::time_t now = std::time(nullptr);
  for (std::time_t t = now; t < now + 4; ++t) {
    const std::string stamp = FormatTime(t, kCompactStampFormat);
    // Each second gets kUniqueNameAttempts names. snprintf with "_%03d" gives "_000", "_001" and
    // so on.
    for (int i = 0; i < kUniqueNameAttempts; ++i) {
      char number[8];
      std::snprintf(number, sizeof number, "_%03d", i);
      const std::string name = dir / ("u" + stamp + number + ".x");
      if (i == 0) {
        // The link points at a name that does not exist. Had creation followed the link, a
        // "planted" file would appear, and the check after the calls looks for that.
        ASSERT_EQ(::symlink((dir / ("planted" + stamp)).c_str(), name.c_str()), 0);
      } else if (i == 1) {
        ASSERT_EQ(::mkdir(name.c_str(), 0700), 0);
      } else {
        testsupport::WriteFile(name, "keep");
      }
    }
  }
  std::string path = "stale";
  // Every candidate is taken, so the call fails with EEXIST and sets the output path to empty
  // instead of leaving "stale".
  EXPECT_EQ(MakeUniqueFile(dir.path().c_str(), "u", ".x", &path, &error), 0);
  EXPECT_EQ(path, "");
  EXPECT_EQ(error.code, EEXIST);
  // The context carries the last name tried, and its counter must be 501.
  UniqueName parsed = ParseUnique(error.context, dir / "u", ".x");
  EXPECT_EQ(parsed.counter, 501) << error.context;

  // The directory form gives up with EEXIST in the same way, past the link, the directory and the
  // files.
  EXPECT_EQ(MakeUniqueDirectory(dir.path().c_str(), "u", ".x", &path, &error), 0);
  EXPECT_EQ(error.code, EEXIST);
  for (std::time_t t = now; t < now + 4; ++t) {
    EXPECT_FALSE(Exists(dir / ("planted" + FormatTime(t, kCompactStampFormat))));
  }
  // A taken file keeps its content: a failed attempt does not overwrite it.
  EXPECT_EQ(Raw(dir / ("u" + FormatTime(now, kCompactStampFormat) + "_002.x")), "keep");

  // A directory that does not exist fails at once with ENOENT.
  EXPECT_EQ(MakeUniqueFile((dir / "missing").c_str(), "u", "", &path, &error), 0);
  EXPECT_EQ(error.code, ENOENT);
}

TEST(ExtFilesNames, TemporaryNameInCurrentDirectory) {
  TempDir dir;
  ExtError error;
  CurrentDirectoryGuard cwd;
  ASSERT_EQ(cwd.Change(dir.path().c_str(), &error), 1);
  std::string a, b;
  // Each call creates an empty file named "tmp" plus six more characters in the current directory,
  // and two calls give different names.
  ASSERT_EQ(__GetTmpNam(&a, &error), 1);
  ASSERT_EQ(__GetTmpNam(&b, &error), 1);
  EXPECT_NE(a, b);
  for (const std::string& path : {a, b}) {
    // rfind with position 0 only checks the prefix, so the name must start with the current
    // directory followed by "/tmp".
    EXPECT_EQ(path.rfind(dir.path() + "/tmp", 0), 0u) << path;
    EXPECT_EQ(path.size(), dir.path().size() + 1 + 9);
    EXPECT_EQ(Raw(path), "");
  }

  // A current directory that is gone fails with the operation's name.
  ASSERT_EQ(::mkdir((dir / "gone").c_str(), 0700), 0);
  // The process now stands in a directory that is removed on the next line.
  ASSERT_EQ(cwd.Change((dir / "gone").c_str(), &error), 1);
  ASSERT_EQ(::rmdir((dir / "gone").c_str()), 0);
  std::string c = "stale";
  EXPECT_EQ(__GetTmpNam(&c, &error), 0);
  EXPECT_EQ(error.code, ENOENT);
  // The context here is the operation's name rather than a path.
  EXPECT_STREQ(error.context, "__GetTmpNam");
  EXPECT_EQ(c, "");
}

TEST(ExtFilesNames, TempFileGuardRemovesOnEveryPath) {
  TempDir dir;
  testsupport::WriteFile(dir / "a", "");
  testsupport::WriteFile(dir / "b", "");
  testsupport::WriteFile(dir / "c", "");
  {
    // Moving leaves a with an empty path, so only moved removes file a, when the block ends.
    TempFileGuard a(dir / "a");
    TempFileGuard moved(std::move(a));
    EXPECT_EQ(a.path(), "");
    TempFileGuard kept(dir / "b");
    // Release hands back the path and keeps the file, which is why b is still there after the
    // block.
    EXPECT_EQ(kept.Release(), dir / "b");
    TempFileGuard reset(dir / "c");
    // Reset removes the file at once, while a must survive until its guard goes out of scope.
    reset.Reset();
    EXPECT_FALSE(Exists(dir / "c"));
    EXPECT_TRUE(Exists(dir / "a"));
  }
  EXPECT_FALSE(Exists(dir / "a"));
  EXPECT_TRUE(Exists(dir / "b"));
}

// ---------------------------------------------------------------- whole files

TEST(ExtFilesWholeFiles, ReadAndWrite) {
  TempDir dir;
  ExtError error;
  // The stale buffer and the length of -1 show that both outputs are written even for an empty
  // file.
  std::string buffer = "stale";
  int64_t length = -1;
  testsupport::WriteFile(dir / "empty", "");
  ASSERT_EQ(ReadFile((dir / "empty").c_str(), &buffer, &length, &error), 1);
  EXPECT_EQ(buffer, "");
  EXPECT_EQ(length, 0);

  // The explicit length 8 keeps the embedded NUL, a CR LF pair and bytes with the high bit set.
  const std::string binary("a\0b\r\n\xff\x80z", 8);
  ASSERT_EQ(WriteFile((dir / "bin").c_str(), binary.data(), static_cast<int64_t>(binary.size()), &error), 1);
  EXPECT_EQ(Raw(dir / "bin"), binary);
  ASSERT_EQ(ReadFile((dir / "bin").c_str(), &buffer, &length, &error), 1);
  EXPECT_EQ(buffer, binary);
  EXPECT_EQ(length, 8);
  ASSERT_EQ(WriteFile((dir / "bin").c_str(), "xy", 2, &error), 1);  // truncates
  EXPECT_EQ(Raw(dir / "bin"), "xy");
  // A null buffer with length 0 is accepted and writes an empty file.
  ASSERT_EQ(WriteFile((dir / "zero").c_str(), nullptr, 0, &error), 1);
  EXPECT_EQ(Raw(dir / "zero"), "");

  struct Failure {
    const char* path;
    int code;
    const char* context;
  } failures[] = {{nullptr, ENOENT, "NULL"}, {"", ENOENT, ""}};
  for (const Failure& f : failures) {
    EXPECT_EQ(ReadFile(f.path, &buffer, &length, &error), 0);
    EXPECT_EQ(error.code, f.code);
    EXPECT_STREQ(error.context, f.context);
    EXPECT_EQ(WriteFile(f.path, "x", 1, &error), 0);
    EXPECT_EQ(error.code, f.code);
    EXPECT_STREQ(error.context, f.context);
  }
  buffer = "stale";
  // A missing file fails and clears both outputs: an empty buffer and a length of 0.
  EXPECT_EQ(ReadFile((dir / "missing").c_str(), &buffer, &length, &error), 0);
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_EQ(std::string(error.context), dir / "missing");
  EXPECT_EQ(buffer, "");
  EXPECT_EQ(length, 0);
  EXPECT_EQ(WriteFile((dir / "none/f").c_str(), "x", 1, &error), 0);
  EXPECT_EQ(error.code, ENOENT);
  // Data that never reaches the disk (the device is full when the buffer is
  // flushed at close) is a failure, not a success.
  EXPECT_EQ(WriteFile("/dev/full", "x", 1, &error), 0);
  // The failure carries ENOSPC with the device path as context.
  EXPECT_EQ(error.code, ENOSPC);
  EXPECT_STREQ(error.context, "/dev/full");
  // A length without a buffer is refused before the file is touched.
  EXPECT_EQ(WriteFile((dir / "nobuf").c_str(), nullptr, 5, &error), 0);
  // The code is EINVAL, and no file named nobuf is created.
  EXPECT_EQ(error.code, EINVAL);
  EXPECT_FALSE(Exists(dir / "nobuf"));
}

TEST(ExtFilesWholeFiles, ScrambledFilesRoundTripAndAcceptPlainFiles) {
  TempDir dir;
  ExtError error;
  const std::string text = "<?xml version=\"1.0\"?>\n<report>data</report>\n";
  const std::string path = dir / "report.xml";
  ASSERT_EQ(WriteScrambledFile(path.c_str(), text.data(), static_cast<int64_t>(text.size()), &error), 1);
  const std::string raw = Raw(path);
  // Scrambling keeps the size, so no header is added. The marker is the high bit in each of the
  // first four bytes.
  ASSERT_EQ(raw.size(), text.size());
  EXPECT_NE(raw, text);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<unsigned char>(raw[i]) & 0x80, 0x80) << i;

  std::string back;
  int64_t length = 0;
  // Reading detects the marker and returns the original text along with its length.
  ASSERT_EQ(ReadScrambledFile(path.c_str(), &back, &length, &error), 1);
  EXPECT_EQ(back, text);
  EXPECT_EQ(length, static_cast<int64_t>(text.size()));

  // A time-stamped copy is keyed like the file it was copied from.
  const std::string copy = dir / "report.xml.09.10.20-14:30";
  // The copy's name carries a time-stamp suffix, yet reading it yields the original text.
  ASSERT_EQ(CopyFile(path.c_str(), copy.c_str(), &error), 1);
  ASSERT_EQ(ReadScrambledFile(copy.c_str(), &back, &length, &error), 1);
  EXPECT_EQ(back, text);

  // Plain files, short files and empty files come back unchanged.
  for (const std::string& plain : {std::string("plain text\n"), std::string("abcd"), std::string()}) {
    // None of these carries the marker, so the reader returns each as written, including the empty
    // one.
    testsupport::WriteFile(dir / "plain", plain);
    ASSERT_EQ(ReadScrambledFile((dir / "plain").c_str(), &back, &length, &error), 1);
    EXPECT_EQ(back, plain);
  }
  // Four bytes of data are written unchanged.
  ASSERT_EQ(WriteScrambledFile((dir / "four").c_str(), "abcd", 4, &error), 1);
  EXPECT_EQ(Raw(dir / "four"), "abcd");

  // Data with a high bit in its first four bytes cannot carry the marker: it
  // is stored plain and reads back as written; when all four have it, it
  // would read as scrambled and is refused.
  const std::string utf8 = "\xc3\xa9t\xc3\xa9 summer";
  // Only some of the first four bytes have the high bit here, so the data cannot look like the
  // marker and is stored as written.
  ASSERT_EQ(WriteScrambledFile((dir / "utf8").c_str(), utf8.data(), static_cast<int64_t>(utf8.size()), &error), 1);
  ASSERT_EQ(ReadScrambledFile((dir / "utf8").c_str(), &back, &length, &error), 1);
  EXPECT_EQ(back, utf8);
  const std::string high = "\xc3\xa9\xc3\xa9 x";
  // All four leading bytes have the high bit, so the write fails with EINVAL and creates no file.
  EXPECT_EQ(WriteScrambledFile((dir / "high").c_str(), high.data(), static_cast<int64_t>(high.size()), &error), 0);
  EXPECT_EQ(error.code, EINVAL);
  EXPECT_FALSE(Exists(dir / "high"));

  // A missing file fails with ENOENT and leaves the output empty.
  EXPECT_EQ(ReadScrambledFile((dir / "missing").c_str(), &back, &length, &error), 0);
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_EQ(back, "");
}

TEST(ExtFilesWholeFiles, EncryptedFilesRoundTrip) {
  TempDir dir;
  ExtError error;
  std::string big(70000, '\0');
  // (i * 131 + 7) % 256 gives 7 for i = 0 and 138 for i = 1. Since 131 is odd, every 256
  // consecutive bytes hold each byte value once.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131 + 7) % 256);
  const std::string path = dir / "enc";
  // The keys are -1, zero, 65535 and one beyond 32 bits. Only -1 is exempt from the check that the
  // stored bytes differ.
  for (int64_t key : {int64_t{-1}, int64_t{0}, int64_t{65535}, int64_t{987654321}}) {
    for (const std::string& data : {std::string("short line"), big}) {
      ASSERT_EQ(WriteEncryptedFile(path.c_str(), data.data(), static_cast<int64_t>(data.size()), key, &error), 1);
      if (key != -1) {
        // Only the first data.size() bytes of the file are compared with the data.
        EXPECT_NE(Raw(path).substr(0, data.size()), data) << key;
      }
      std::string back;
      int64_t length = 0;
      ASSERT_EQ(ReadEncryptedFile(path.c_str(), &back, &length, key, &error), 1);
      EXPECT_EQ(back, data) << key << " " << data.size();
      EXPECT_EQ(length, static_cast<int64_t>(data.size()));
    }
  }
}

TEST(ExtFilesWholeFiles, CopyAndRename) {
  TempDir dir;
  ExtError error;
  // Three full chunks plus a 17-byte tail exercise both the chunk loop and the short last piece.
  std::string data(3 * kCopyChunkSize + 17, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
  testsupport::WriteFile(dir / "src", data);
  // The target is longer than the small copies that follow, so matching content proves the target
  // is truncated.
  testsupport::WriteFile(dir / "dst", "old longer content that must vanish");
  ASSERT_EQ(CopyFile((dir / "src").c_str(), (dir / "dst").c_str(), &error), 1);
  EXPECT_EQ(Raw(dir / "dst"), data);
  testsupport::WriteFile(dir / "empty", "");
  ASSERT_EQ(CopyFile((dir / "empty").c_str(), (dir / "dst").c_str(), &error), 1);
  EXPECT_EQ(Raw(dir / "dst"), "");

  // A missing source fails with ENOENT, names the source, and leaves no target behind.
  EXPECT_EQ(CopyFile((dir / "missing").c_str(), (dir / "new").c_str(), &error), 0);
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_EQ(std::string(error.context), dir / "missing");
  EXPECT_FALSE(Exists(dir / "new"));
  // A target in a missing directory fails with ENOENT, and the context is the target.
  EXPECT_EQ(CopyFile((dir / "src").c_str(), (dir / "none/new").c_str(), &error), 0);
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_EQ(std::string(error.context), dir / "none/new");

  // A full device: a short write of a whole chunk is EIO; the last bytes
  // only fail when the target is closed, with the system's error.
  testsupport::WriteFile(dir / "small", "tiny");
  // The multi-chunk source fails with EIO, while "small" reaches the device only at close and
  // fails with ENOSPC. Both name the device.
  struct {
    const char* source;
    int code;
  } full[] = {{"src", EIO}, {"small", ENOSPC}};
  for (const auto& f : full) {
    EXPECT_EQ(CopyFile((dir / f.source).c_str(), "/dev/full", &error), 0);
    EXPECT_EQ(error.code, f.code) << f.source;
    EXPECT_STREQ(error.context, "/dev/full");
  }

  // Copying a file onto itself (here through a link) would truncate it.
  ASSERT_EQ(::symlink("src", (dir / "alias").c_str()), 0);
  // The link resolves to the source itself, so the copy is refused with EINVAL and src keeps its
  // data.
  EXPECT_EQ(CopyFile((dir / "src").c_str(), (dir / "alias").c_str(), &error), 0);
  EXPECT_EQ(error.code, EINVAL);
  EXPECT_EQ(Raw(dir / "src"), data);

  ASSERT_EQ(RenameFile((dir / "src").c_str(), (dir / "moved").c_str(), &error), 1);
  EXPECT_EQ(Raw(dir / "moved"), data);
  // Renaming a missing source fails with ENOENT. The context joins both paths with ", ".
  EXPECT_EQ(RenameFile((dir / "src").c_str(), (dir / "x").c_str(), &error), 0);
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_EQ(std::string(error.context), dir / "src" + ", " + dir / "x");
}

// ---------------------------------------------------------------- lines

TEST(ExtFilesLines, WriteLineBytesAndAppend) {
  TempDir dir;
  ExtError error;
  const std::string path = dir / "lines";
  ASSERT_EQ(AppendLineToFile(path.c_str(), "first", &error), 1);
  ASSERT_EQ(AppendLineToFile(path.c_str(), "", &error), 1);
  ASSERT_EQ(AppendLineToFile(path.c_str(), nullptr, &error), 1);  // writes nothing
  ASSERT_EQ(AppendLineToFile(path.c_str(), std::string(10000, 'y').c_str(), &error), 1);
  // Each call appends the text and a line feed, so the empty item becomes a blank line and the
  // 10000-character line stays whole.
  EXPECT_EQ(Raw(path), "first\n\n" + std::string(10000, 'y') + "\n");
  // Writing to the full device fails with ENOSPC and names the device. A missing parent fails with
  // ENOENT and names the path.
  EXPECT_EQ(AppendLineToFile("/dev/full", "x", &error), 0);
  EXPECT_EQ(error.code, ENOSPC);
  EXPECT_STREQ(error.context, "/dev/full");
  EXPECT_EQ(AppendLineToFile((dir / "none/x").c_str(), "x", &error), 0);
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_EQ(std::string(error.context), dir / "none/x");

  // The stream opens for appending, so the new bytes land after the lines written above.
  FILE* stream = std::fopen(path.c_str(), "a");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(WriteBytes(stream, "ab\0c", 4, &error), 1);
  EXPECT_EQ(WriteLine(stream, "tail", &error), 1);
  std::fclose(stream);
  // The last 9 bytes are "ab", NUL, "c", "tail" and a line feed. WriteBytes writes exactly the
  // count given, NUL included, with no line feed, while WriteLine adds one.
  EXPECT_EQ(Raw(path).substr(Raw(path).size() - 9), std::string("ab\0ctail\n", 9));

  // A stream that cannot take the bytes: EIO with an empty context.
  FILE* readOnly = std::fopen(path.c_str(), "r");
  ASSERT_NE(readOnly, nullptr);
  // A stream opened for reading cannot take the byte. The error is EIO, and the context is empty
  // because a stream carries no path.
  EXPECT_EQ(WriteBytes(readOnly, "x", 1, &error), 0);
  EXPECT_EQ(error.code, EIO);
  EXPECT_STREQ(error.context, "");
  EXPECT_EQ(WriteLine(readOnly, "x", &error), 0);
  EXPECT_EQ(error.code, EIO);
  std::fclose(readOnly);
}

// ---------------------------------------------------------------- container files

TStrings Items(std::initializer_list<const char*> items) {
  // Builds a TStrings from literals through TStrings__Add.
  TStrings list;
  for (const char* item : items) TStrings__Add(list, item);
  return list;
}

TEST(ExtFilesContainers, ScrambledListsRoundTrip) {
  TempDir dir;
  ExtError error;
  const std::string path = dir / "list.txt";
  // Each list round-trips through the same file. The lists include no items, a single empty item,
  // a trailing empty item, and items with high-bit bytes at the start.
  const std::vector<std::vector<std::string>> lists = {
      {}, {""}, {"a", "b", ""}, {"one line"}, {"x", "", "y z", "\xc3\xa9t\xc3\xa9"}, {"\xc3\xa9t\xc3\xa9", "z"}};
  for (const auto& items : lists) {
    TStrings list;
    for (const auto& item : items) TStrings__Add(list, item.c_str());
    ASSERT_EQ(TStrings__SaveToScrambledFile(list, path.c_str(), &error), 1);
    // Starting with "stale" shows that loading replaces the contents instead of appending.
    TStrings back = Items({"stale"});
    ASSERT_EQ(TStrings__LoadFromScrambledFile(back, path.c_str(), &error), 1);
    EXPECT_EQ(back.items, items);
  }
  // The stored form: the items joined by line feeds, then a NUL byte.
  ASSERT_EQ(TStrings__SaveToScrambledFile(Items({"a", "b", ""}), path.c_str(), &error), 1);
  std::string stored;
  // A null length pointer is accepted. The content shows a trailing empty item becomes a final
  // line feed, followed by the NUL.
  ASSERT_EQ(ReadScrambledFile(path.c_str(), &stored, nullptr, &error), 1);
  EXPECT_EQ(stored, std::string("a\nb\n\0", 5));

  // CR LF counts as LF; bytes after the last line feed are one more item.
  const std::string crlf = "alpha\r\nbeta\r\ngamma";
  // Written as a raw scrambled block without a NUL, the last item has no line feed and is still
  // read as an item.
  ASSERT_EQ(WriteScrambledFile(path.c_str(), crlf.data(), static_cast<int64_t>(crlf.size()), &error), 1);
  TStrings back;
  ASSERT_EQ(TStrings__LoadFromScrambledFile(back, path.c_str(), &error), 1);
  EXPECT_EQ(back.items, (std::vector<std::string>{"alpha", "beta", "gamma"}));

  TStrings__Add(back, "stale");
  // A failed load leaves the list empty, not holding "stale".
  EXPECT_EQ(TStrings__LoadFromScrambledFile(back, (dir / "missing").c_str(), &error), 0);
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_EQ(back.count(), 0);
}

TEST(ExtFilesContainers, CryptedListsAndTextsRoundTrip) {
  TempDir dir;
  ExtError error;
  const std::string path = dir / "crypted";
  // The items are unsorted and include an empty one and punctuation, so the sorted form and empty
  // lines are both exercised.
  const TStrings list = Items({"zeta", "alpha", "", "with = and ; chars", "mid"});
  for (int64_t key : {int64_t{-1}, int64_t{1}, int64_t{70000}, int64_t{123456789012}}) {
    ASSERT_EQ(TStrings__SaveToCryptedFile(list, path.c_str(), key, &error), 1);
    const std::string raw = Raw(path);
    // One line per item: the item permuted with 80 padding characters.
    std::vector<std::string> rawLines;
    // Splits the raw file on line feeds. Each item ends with one, so the piece count must equal
    // the item count.
    for (std::size_t at = 0, end; (end = raw.find('\n', at)) != std::string::npos; at = end + 1) {
      rawLines.push_back(raw.substr(at, end - at));
    }
    ASSERT_EQ(rawLines.size(), list.items.size());
    for (std::size_t i = 0; i < rawLines.size(); ++i) {
      // With a key each line is the item plus 80 padding characters, for example 5 + 80 = 85 for
      // "alpha". With -1 the line is the item as it stands.
      EXPECT_EQ(rawLines[i].size(), list.items[i].size() + (key == -1 ? 0 : 80)) << key << " " << i;
    }
    if (key != -1) {
      // With a key, the plain item "alpha" must not appear anywhere in the stored bytes.
      EXPECT_EQ(raw.find("alpha"), std::string::npos) << key;
    }
    TStrings back = Items({"stale"});
    ASSERT_EQ(TStrings__LoadFromCryptedFile(back, path.c_str(), key, &error), 1);
    EXPECT_EQ(back.items, list.items) << key;

    // Loading as a TStringList yields the items sorted in byte order, with the empty item first.
    TStringList sorted;
    ASSERT_EQ(TStringList__SaveToCryptedFile(list, path.c_str(), key, &error), 1);
    ASSERT_EQ(TStringList__LoadFromCryptedFile(sorted, path.c_str(), key, &error), 1);
    EXPECT_EQ(sorted.items, (std::vector<std::string>{"", "alpha", "mid", "with = and ; chars", "zeta"}));

    TTextPtr text, textBack;
    ASSERT_EQ(TText__Create(&text), 1);
    ASSERT_EQ(TText__Create(&textBack), 1);
    for (const auto& item : list.items) TText__Add(text.get(), item.c_str());
    ASSERT_EQ(TText__SaveToCryptedFile(text.get(), path.c_str(), key, &error), 1);
    // The stale line shows the load clears the text before filling it. Counts and every line must
    // then match.
    TText__Add(textBack.get(), "stale");
    ASSERT_EQ(TText__LoadFromCryptedFile(textBack.get(), path.c_str(), key, &error), 1);
    ASSERT_EQ(textBack->count, text->count);
    for (int64_t i = 0; i < text->count; ++i) EXPECT_EQ(textBack->str(i), text->str(i));
  }

  // A damaged file (a line shorter than the cipher's padding) is refused
  // instead of being read past its end.
  testsupport::WriteFile(path, "short\n");
  TStrings back = Items({"stale"});
  // "short" has fewer than 80 characters, so loading fails with EINVAL, names the file, and leaves
  // the list empty.
  EXPECT_EQ(TStrings__LoadFromCryptedFile(back, path.c_str(), 5, &error), 0);
  EXPECT_EQ(error.code, EINVAL);
  EXPECT_EQ(std::string(error.context), path);
  EXPECT_EQ(back.count(), 0);
  TTextPtr text;
  ASSERT_EQ(TText__Create(&text), 1);
  EXPECT_EQ(TText__LoadFromCryptedFile(text.get(), path.c_str(), 5, &error), 0);
  EXPECT_EQ(error.code, EINVAL);
  EXPECT_EQ(text->count, 0);

  // Argument checks of the text forms.
  EXPECT_EQ(TText__SaveToCryptedFile(nullptr, path.c_str(), 5, &error), 0);
  // A null text fails with ENOMEM, and the context is the function's name.
  EXPECT_EQ(error.code, ENOMEM);
  EXPECT_STREQ(error.context, "TText__SaveToCryptedFile");
  // An empty path also fails, again with the function's name as context.
  EXPECT_EQ(TText__SaveToCryptedFile(text.get(), "", 5, &error), 0);
  EXPECT_STREQ(error.context, "TText__SaveToCryptedFile");
  TText__Add(text.get(), "kept");
  // A null path fails with ENOMEM, and the single line added just before is still there
  // afterwards.
  EXPECT_EQ(TText__LoadFromCryptedFile(text.get(), nullptr, 5, &error), 0);
  EXPECT_EQ(error.code, ENOMEM);
  EXPECT_STREQ(error.context, "TText__LoadFromCryptedFile");
  EXPECT_EQ(text->count, 1);  // checked before the text is cleared
  // A missing file fails with ENOENT for the sorted list form too.
  EXPECT_EQ(TStringList__LoadFromCryptedFile(back, (dir / "missing").c_str(), 5, &error), 0);
  EXPECT_EQ(error.code, ENOENT);
}


// ---------------------------------------------------------------- product files

std::vector<std::string> LinesOf(const TText* text) {
  std::vector<std::string> lines;
  // Collects each line through line(i), so a case's result compares as a whole vector.
  for (int64_t i = 0; i < text->count; ++i) lines.emplace_back(text->line(i));
  return lines;
}

TEST(ExtFilesProductFiles, LinesAreWholeWhateverTheirLength) {
  TempDir dir;
  // The comment line runs past its first 8191 characters with text after that point, and it must
  // still come back as one line.
  const std::string longComment = "#" + std::string(8190, 'A') + "OLD:/x/ora:N";
  const std::string huge(100000, 'h');
  // CR LF, LF and a CR at the end of the file all end a line. Empty content gives no lines, and a
  // last line without a line feed is kept. In "x\r\r\n" only the CR before the LF is dropped.
  struct Case {
    std::string content;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"a\r\nb\n\nc\r", {"a", "b", "", "c"}},
      {"x\r\r\n", {"x\r"}},  // one carriage return only
      {longComment + "\nnext\n", {longComment, "next"}},
      {huge + "\n" + huge, {huge, huge}},
  };
  TTextPtr text;
  ASSERT_EQ(TText__Create(&text), 1);
  for (const Case& c : cases) {
    testsupport::WriteFile(dir / "f", c.content);
    // A stale line is added before each read, so each read must replace the whole text.
    TText__Add(text.get(), "stale");
    ExtError error;
    ASSERT_EQ(ReadProductLines((dir / "f").c_str(), text.get(), &error), 1) << error.context;
    EXPECT_EQ(LinesOf(text.get()), c.lines) << c.content.substr(0, 40);
  }
}

TEST(ExtFilesProductFiles, LimitAndKindAreCheckedBeforeReading) {
  TempDir dir;
  testsupport::WriteFile(dir / "ten", "0123456789");
  std::string buffer;
  ExtError error;
  // A limit equal to the size succeeds. One byte less fails with EFBIG, clears the buffer, and
  // puts the limit into the message.
  ASSERT_EQ(ReadProductFile((dir / "ten").c_str(), 10, &buffer, &error), 1);
  EXPECT_EQ(buffer, "0123456789");
  EXPECT_EQ(ReadProductFile((dir / "ten").c_str(), 9, &buffer, &error), 0);
  EXPECT_EQ(buffer, "");
  EXPECT_EQ(error.code, EFBIG);
  EXPECT_EQ(std::string(error.context), dir / "ten");
  EXPECT_STREQ(error.message, "larger than the limit of 9 bytes");
  // The formatted text holds the numeric code, an arrow, the message and the context in brackets.
  EXPECT_EQ(FormatExtError(&error), "OS Error: 27 -> larger than the limit of 9 bytes [" + (dir / "ten") + "]");

  TTextPtr text;
  ASSERT_EQ(TText__Create(&text), 1);
  TText__Add(text.get(), "stale");
  // The limited line reader fails the same way and leaves the text empty.
  EXPECT_EQ(ReadProductLinesLimited((dir / "ten").c_str(), 9, text.get(), &error), 0);
  EXPECT_EQ(error.code, EFBIG);
  EXPECT_EQ(text->count, 0);
  // A directory is no regular file.
  EXPECT_EQ(ReadProductLines(dir.path().c_str(), text.get(), &error), 0);
  // A directory fails with ENOENT and the message "not a regular file". A missing file has the
  // same code, but its message is the system's text for ENOENT.
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_STREQ(error.message, "not a regular file");
  EXPECT_EQ(ReadProductLines(nullptr, text.get(), &error), 0);
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_EQ(ReadProductLines((dir / "missing").c_str(), text.get(), &error), 0);
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_STREQ(error.message, std::strerror(ENOENT));
  // The first bytes of a file, fewer when it is shorter.
  ASSERT_EQ(ReadProductFileStart((dir / "ten").c_str(), 4, &buffer, &error), 1);
  EXPECT_EQ(buffer, "0123");
  ASSERT_EQ(ReadProductFileStart((dir / "ten").c_str(), 40, &buffer, &error), 1);
  EXPECT_EQ(buffer, "0123456789");
}

TEST(ExtFilesProductFiles, HostileFilesAreRefusedPromptly) {
  using testsupport::HostileKind;
  // Pairs each reader's name with a lambda that adapts it to one signature taking only a path and
  // an error.
  struct Reader {
    const char* name;
    std::function<int(const char* path, ExtError* error)> read;
  };
  const Reader readers[] = {
      {"ReadProductFile",
       [](const char* path, ExtError* error) {
         std::string buffer;
         // The whole-document reader gets kMaxProductDocumentSize as its limit.
         return ReadProductFile(path, kMaxProductDocumentSize, &buffer, error);
       }},
      {"ReadProductFileStart",
       [](const char* path, ExtError* error) {
         std::string buffer;
         return ReadProductFileStart(path, 5, &buffer, error);
       }},
      {"ReadProductLines",
       [](const char* path, ExtError* error) {
         TTextPtr text;
         TText__Create(&text);
         return ReadProductLines(path, text.get(), error);
       }},
      {"ReadODBCIni",
       [](const char* path, ExtError* error) {
         TTextPtr text;
         TText__Create(&text);
         return ReadODBCIni(path, text.get(), error);
       }},
  };
  TempDir dir;
  int n = 0;
  // Each hostile kind is made at a fresh path, hostile0, hostile1 and so on.
  for (HostileKind kind : testsupport::kHostileKinds) {
    const std::string path = dir / ("hostile" + std::to_string(n++));
    testsupport::MakeHostile(kind, path);
    // A 5-byte header of a sparse file is a legitimate read: only the
    // whole-file readers must refuse it.
    const bool refused = kind != HostileKind::kSparseGiant;
    for (const Reader& reader : readers) {
      // Every reader must fail on every kind, except ReadProductFileStart on the sparse file,
      // which must succeed.
      const bool mustFail = refused || std::string(reader.name) != "ReadProductFileStart";
      // The check returns an empty string when it passes, and otherwise text naming what went
      // wrong, shown alongside the reader and the kind.
      EXPECT_EQ(testsupport::RunBounded([&]() -> std::string {
                  ExtError error;
                  const int result = reader.read(path.c_str(), &error);
                  if (!mustFail) return result == 1 ? "" : "refused";
                  if (result != 0) return "read";
                  if (std::string(error.context) != path) return std::string("context ") + error.context;
                  // The sparse file must fail with EFBIG, and every other kind with ENOENT. In
                  // each case the context is the path.
                  const int code = kind == HostileKind::kSparseGiant ? EFBIG : ENOENT;
                  if (error.code != code) return "code " + std::to_string(error.code);
                  return "";
                }),
                "")
          << reader.name << " on " << testsupport::HostileName(kind);
    }
  }
}

}  // namespace
