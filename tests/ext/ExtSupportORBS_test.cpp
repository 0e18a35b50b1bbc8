// ORBS discovery: the environment check and the reader of the administration
// database, with files made by the fixture writer and hostile files that
// break the form in every place the reader has to check.
#include "ext/ExtSupportORBS.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "ext/ExtErrors.h"
#include "ext/ExtFiles.h"
#include "ext/ExtGuards.h"
#include "tests/support/FakeInformix.h"
#include "tests/support/FakeORBS.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::OrbsFileWriter;
using testsupport::OrbsInteger;
using testsupport::OrbsString;
using testsupport::TempDir;

// Copies each entry of a TText list, in order, into strings so that a whole list can be compared
// with one EXPECT_EQ.
std::vector<std::string> Lines(const TText& text) {
  std::vector<std::string> lines;
  for (int64_t i = 0; i < text.count; ++i) lines.push_back(text.str(i));
  return lines;
}

/// The four lists of one read.
struct Sections {
  // Each list starts with a "stale" entry. A test that then finds a list empty, or exactly as
  // expected, shows that the reader clears the lists before filling them, both on success and on
  // failure.
  Sections() {
    for (auto* text : {&s1, &s2, &s3, &s4}) {
      EXPECT_EQ(TText__Create(text), 1);
      TText__Append(text->get(), "stale");
    }
  }
  // ReadORBSDatabase takes the section-3 list first. The wrapper passes the lists so that s1 to s4
  // hold sections 1 to 4 of the file, as the expectations below show.
  int Read(const std::string& directory, char separator, ExtError* error) {
    return ReadORBSDatabase(directory.c_str(), separator, s3.get(), s1.get(), s2.get(), s4.get(), error);
  }
  // Parses bytes already in memory with the separator '|', the error context "ctx" and a limit on
  // record bytes chosen by the caller, so the limit can be tested without a large file.
  int Parse(const std::string& bytes, std::size_t limit, ExtError* error) {
    return ParseORBSDatabase(bytes, '|', "ctx", limit, s3.get(), s1.get(), s2.get(), s4.get(), error);
  }
  bool Empty() const { return s1->count == 0 && s2->count == 0 && s3->count == 0 && s4->count == 0; }
  TTextPtr s1, s2, s3, s4;
};

TEST(ReadORBSDatabase, ReturnsTheSectionsInTheirDocumentedFieldOrder) {
  TempDir dir;
  // A database record gives a flag and five strings; a section-3 record gives two indexes, three
  // numbers and two strings.
  OrbsFileWriter()
      .database(1, "scott", "second", "/u/ora1", "PROD.WORLD", "Production")
      .database(0, "informix", "", "/opt/ifx", "ifxsrv", "Informix db")
      .section2("b1-first", "b2-first", "b3-first")
      .section2("b1-second", "b2-second", "")
      .section3(1, 1, 7, 8, 9, "c1", "c2")
      .section3(2, 2, 0, 4294967295u, 10, "", "last")
      .section4("d1", "d2")
      .WriteTo(dir.path());
  Sections s;
  ExtError error;
  // The caller chooses the separator.
  ASSERT_EQ(s.Read(dir.path(), '|', &error), 1) << error.message;
  // A database line lists the five strings in order and ends with the flag, e.g. database(1,
  // "scott", "second", ...) gives "scott|second|/u/ora1|PROD.WORLD|Production|1"; an empty string
  // leaves an empty field.
  EXPECT_EQ(Lines(*s.s1), (std::vector<std::string>{"scott|second|/u/ora1|PROD.WORLD|Production|1",
                                                   "informix||/opt/ifx|ifxsrv|Informix db|0"}));
  // The second field of a section-2 record comes first: section2("b1-first", "b2-first",
  // "b3-first") gives "b2-first|b1-first|b3-first".
  EXPECT_EQ(Lines(*s.s2), (std::vector<std::string>{"b2-first|b1-first|b3-first", "b2-second|b1-second|"}));
  // A section-3 record is resolved through both tables. section3(1, 1, 7, 8, 9, "c1", "c2") takes
  // the user of database 1 and the leading field of section-2 record 1, giving
  // "c1|scott|b2-first|c2|7|8|9"; the largest 32-bit value, 4294967295, is printed unsigned.
  EXPECT_EQ(Lines(*s.s3), (std::vector<std::string>{"c1|scott|b2-first|c2|7|8|9",
                                                   "|informix|b2-second|last|0|4294967295|10"}));
  EXPECT_EQ(Lines(*s.s4), (std::vector<std::string>{"d1|d2"}));

  // With the library's own separator, the same read joins the fields with "\x01".
  ASSERT_EQ(s.Read(dir.path(), kORBSFieldSeparator, &error), 1);
  EXPECT_EQ(s.s1->str(0), "scott\x01second\x01/u/ora1\x01PROD.WORLD\x01Production\x01" "1");
}

TEST(ReadORBSDatabase, EmptyFileGivesFourEmptyLists) {
  TempDir dir;
  // A zero-byte file counts as four empty sections, not as a truncated file.
  testsupport::WriteFile(dir / "admin/ktlORBS.db", "");
  Sections s;
  ExtError error;
  ASSERT_EQ(s.Read(dir.path(), '|', &error), 1);
  EXPECT_TRUE(s.Empty());
  // Four empty sections read the same.
  testsupport::WriteFile(dir / "admin/ktlORBS.db", OrbsFileWriter().bytes());
  ASSERT_EQ(s.Read(dir.path(), '|', &error), 1);
  EXPECT_TRUE(s.Empty());
}

TEST(ReadORBSDatabase, RefusesEveryFileThatLeadsOutsideItselfOrTheTables) {
  // Building blocks for the hostile files. Each section starts with its record count, and an
  // integer takes four bytes, as the substr(4) calls that drop a count show.
  const std::string zero = OrbsInteger(0);
  const std::string oneDatabase = OrbsInteger(1) + OrbsInteger(1) + OrbsString("u") + OrbsString("") +
                                  OrbsString("/h") + OrbsString("a") + OrbsString("d");
  const std::string oneSection2 = OrbsInteger(1) + OrbsString("b1") + OrbsString("b2") + OrbsString("b3");
  // One section-3 record whose index i points into table 1 (the databases) and j into table 2 (the
  // section-2 records); both tables count from 1, so with zero databases the range reads "1 to 0".
  auto section3 = [](uint32_t i, uint32_t j) {
    return OrbsInteger(1) + OrbsInteger(i) + OrbsInteger(j) + OrbsInteger(0) + OrbsInteger(0) + OrbsInteger(0) +
           OrbsString("c1") + OrbsString("c2");
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  };
  // Each case breaks the form in one place. The message names the section, the record when one was
  // reached, and the value that failed; e.g. in "truncated section 4" the second string's length
  // has only three of its four bytes.
  const std::vector<Case> cases = {
      {"count cut short", "\x01\x00", "section 1: an integer runs past the end of the file"},
      {"huge count", OrbsInteger(0xFFFFFFFF) + oneDatabase.substr(4),
       "section 1: record count 4294967295 runs past the end of the file"},
      {"count beyond the bytes", OrbsInteger(2) + oneDatabase.substr(4),
       "section 1: record count 2 runs past the end of the file"},
      {"huge string length", OrbsInteger(1) + OrbsInteger(1) + OrbsInteger(0xFFFFFFF0) + std::string(20, 'x'),
       "section 1, record 1: a string of 4294967280 bytes runs past the end of the file"},
      {"truncated string", oneDatabase.substr(0, oneDatabase.size() - 1),
       "section 1, record 1: a string of 1 bytes runs past the end of the file"},
      {"missing section 2", oneDatabase, "section 2: an integer runs past the end of the file"},
      {"truncated section 2", oneDatabase + oneSection2.substr(0, oneSection2.size() - 2),
       "section 2, record 1: a string of 2 bytes runs past the end of the file"},
      {"index 0 of table 1", oneDatabase + oneSection2 + section3(0, 1) + zero,
       "section 3, record 1: index 0 is outside table 1 (1 to 1)"},
      {"index past table 1", oneDatabase + oneSection2 + section3(2, 1) + zero,
       "section 3, record 1: index 2 is outside table 1 (1 to 1)"},
      {"index 0 of table 2", oneDatabase + oneSection2 + section3(1, 0) + zero,
       "section 3, record 1: index 0 is outside table 2 (1 to 1)"},
      {"index past table 2", oneDatabase + oneSection2 + section3(1, 0xFFFFFFFF) + zero,
       "section 3, record 1: index 4294967295 is outside table 2 (1 to 1)"},
      {"index into an empty table", zero + zero + section3(1, 1) + zero,
       "section 3, record 1: index 1 is outside table 1 (1 to 0)"},
      {"missing section 4", oneDatabase + oneSection2 + zero,
       "section 4: an integer runs past the end of the file"},
      {"truncated section 4", zero + zero + zero + OrbsInteger(1) + OrbsString("d1") + std::string(3, '\0'),
       "section 4, record 1: an integer runs past the end of the file"},
  };
  TempDir dir;
  const std::string file = dir / "admin/ktlORBS.db";
  // One path is rewritten for each case, and each case gets a fresh Sections with stale entries.
  for (const auto& c : cases) {
    testsupport::WriteFile(file, c.bytes);
    Sections s;
    ExtError error;
    EXPECT_EQ(s.Read(dir.path(), '|', &error), 0) << c.name;
    // Malformed content is reported with code -1, and the context is the full database path under
    // admin/.
    EXPECT_EQ(error.code, -1) << c.name;
    EXPECT_EQ(std::string(error.context), file) << c.name;
    EXPECT_EQ(std::string(error.message), c.message) << c.name;
    EXPECT_TRUE(s.Empty()) << c.name;
  }
}

TEST(ReadORBSDatabase, RecordsThatRepeatTableEntriesStayWithinTheirLimit) {
  // One long user name that every section-3 record repeats: a file of a
  // few kilobytes would otherwise expand into any amount of memory.
  const std::string user(1000, 'u');
  OrbsFileWriter writer;
  writer.database(1, user, "", "/h", "a", "d").section2("b1", "b2", "b3");
  for (int i = 0; i < 10; ++i) writer.section3(1, 1, 0, 0, 0, "", "");
  Sections s;
  ExtError error;
  // Each record repeats the 1000-byte name, so under a limit of 5000 bytes records 1 to 3 fit and
  // record 4 crosses it; the whole read fails and every list is emptied.
  EXPECT_EQ(s.Parse(writer.bytes(), 5000, &error), 0);
  EXPECT_EQ(error.code, -1);
  EXPECT_STREQ(error.context, "ctx");
  EXPECT_STREQ(error.message, "section 3, record 4: the records exceed the limit of 5000 bytes");
  EXPECT_TRUE(s.Empty());
  // The same bytes pass with a limit of 20000 and give all 10 records.
  ASSERT_EQ(s.Parse(writer.bytes(), 20000, &error), 1) << error.message;
  EXPECT_EQ(s.s3->count, 10);

  // The limit of the file reader holds for a real file.
  TempDir dir;
  OrbsFileWriter big;
  // A 4 MiB user name (4 << 20 bytes) in a real file. The file reader applies kMaxORBSRecordBytes,
  // so the record at which it fails, here 15, follows from that constant and the repeated name.
  big.database(1, std::string(std::size_t{4} << 20, 'u'), "", "/h", "a", "d").section2("b1", "b2", "b3");
  for (int i = 0; i < 20; ++i) big.section3(1, 1, 0, 0, 0, "", "");
  big.WriteTo(dir.path());
  EXPECT_EQ(s.Read(dir.path(), '|', &error), 0);
  EXPECT_EQ(std::string(error.message), "section 3, record 15: the records exceed the limit of " +
                                            std::to_string(kMaxORBSRecordBytes) + " bytes");
  EXPECT_TRUE(s.Empty());
}

TEST(ReadORBSDatabase, OnlyARegularFileWithinTheSizeLimitIsRead) {
  TempDir dir;
  const std::string file = dir / "admin/ktlORBS.db";
  Sections s;
  ExtError error;
  // Without admin/ktlORBS.db, the read fails with ENOENT and names the full file path, not the
  // directory.
  EXPECT_EQ(s.Read(dir.path(), '|', &error), 0);
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_EQ(std::string(error.context), file);

  ASSERT_EQ(mkdir((dir / "admin").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);  // a pipe never blocks the read
  EXPECT_EQ(s.Read(dir.path(), '|', &error), 0);
  EXPECT_EQ(std::string(error.context), file);
  // A FIFO at the database path is refused with kNotARegularFile instead of being read.
  EXPECT_STREQ(error.message, kNotARegularFile);
  EXPECT_TRUE(s.Empty());

  // A sparse file one byte beyond the limit is refused before it is read.
  ASSERT_EQ(unlink(file.c_str()), 0);
  testsupport::WriteFile(file, "");
  // truncate gives the file a reported size without writing the bytes. EFBIG comes from that size,
  // and the message quotes the limit.
  ASSERT_EQ(truncate(file.c_str(), kMaxORBSDatabaseSize + 1), 0);
  EXPECT_EQ(s.Read(dir.path(), '|', &error), 0);
  EXPECT_EQ(error.code, EFBIG);
  EXPECT_EQ(std::string(error.message), "larger than the limit of " + std::to_string(kMaxORBSDatabaseSize) + " bytes");
}

TEST(CheckORBSHome, NamesTheDirectoryOrTheAdministrationDatabase) {
  TempDir dir;
  // Only env holds a valid database. Each other entry lacks one piece, from the directory itself
  // down to the database file.
  testsupport::WriteFile(dir / "env/admin/ktlORBS.db", OrbsFileWriter().bytes());
  testsupport::WriteFile(dir / "file", "x");
  ASSERT_EQ(mkdir((dir / "nodb").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "dirdb").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "dirdb/admin").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "dirdb/admin/ktlORBS.db").c_str(), 0755), 0);
  ExtError error;
  // Success leaves error.code at 0.
  EXPECT_EQ(CheckORBSHome((dir / "env").c_str(), &error), 1);
  EXPECT_EQ(error.code, 0);
  // Each pair holds the directory passed and the path the error names. The error names the
  // directory when it is missing or is a file, and otherwise the database path, which also counts
  // as missing when it is a directory; every case reports ENOENT.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {dir / "missing", dir / "missing"},
      {dir / "file", dir / "file"},
      {dir / "nodb", dir / "nodb/admin/ktlORBS.db"},
      {dir / "dirdb", dir / "dirdb/admin/ktlORBS.db"},
  };
  for (const auto& [directory, named] : cases) {
    EXPECT_EQ(CheckORBSHome(directory.c_str(), &error), 0) << directory;
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_EQ(std::string(error.context), named);
  }
}

TEST(GetORBSHomes, NothingIsRegisteredOnThisPlatform) {
  TTextPtr homes;
  ASSERT_EQ(TText__Create(&homes), 1);
  // The stale entry shows that GetORBSHomes clears the list even when it finds no homes.
  TText__Append(homes.get(), "stale");
  GetORBSHomes(homes.get());
  EXPECT_EQ(homes->count, 0);
}

// The Informix records of an ORBS environment are examined by Informix
// discovery: the version of the installation's first answering server, or
// the discovery's failure.
TEST(GetORBSInformixVersion, IsTheVersionInformixDiscoveryFinds) {
  testsupport::TempDir dir;
  testsupport::FakeInformix ifx(dir / "ifx");
  // A fake Informix installation with one server, ol1, which reports the version 14.10.FC5.
  ifx.sqlhosts("ol1 onsoctcp localhost s1\n").onconfig("onconfig.1", "DBSERVERNAME ol1\n").version("ol1", "14.10.FC5");
  testsupport::WriteFile(dir / "work/.keep", "");
  // The calls below run with dir/work as the current directory, held by the guard for the rest of
  // the test.
  CurrentDirectoryGuard cwd;
  ExtError error;
  ASSERT_EQ(cwd.Change((dir / "work").c_str(), &error), 1);

  // Starting from "stale" shows that success overwrites the version and failure resets it to
  // nullopt.
  std::optional<std::string> version = "stale";
  EXPECT_EQ(GetORBSInformixVersion(ifx.path().c_str(), 0, &version, &error), 1) << error.context;
  EXPECT_EQ(version, "14.10.FC5");
  // An installation directory that does not exist fails with ENOENT.
  EXPECT_EQ(GetORBSInformixVersion((dir / "none").c_str(), 0, &version, &error), 0);
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_EQ(version, std::nullopt);
}

}  // namespace
