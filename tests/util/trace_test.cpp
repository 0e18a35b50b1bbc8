// The trace log: record format, numbering, backups, rotation and the file
// operations.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "util/trace.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// One parsed trace line, with its fields in file order; stamp rejoins the date and the time that
// the line separates with ';'.
struct Record {
  std::string stamp, tag, program, pid, number, message;
};

// Splits a trace file into records; the time stamp holds one ';' itself.
std::vector<Record> Records(const std::string& path) {
  std::vector<Record> records;
  std::istringstream in(ReadFile(path).value_or(""));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::size_t start = 0;
    // The first six ';' split off the date, time, tag, program, pid and number; everything after
    // them is the message, so a ';' in a message stays part of it. A line like
    // "D;T;X;tester;42;1;a;b" gives message "a;b". A missing file reads as "" and yields no
    // records.
    for (int i = 0; i < 6; ++i) {
      std::size_t end = line.find(';', start);
      f.push_back(line.substr(start, end - start));
      start = end + 1;
    }
    f.push_back(line.substr(start));
    records.push_back({f[0] + ";" + f[1], f[2], f[3], f[4], f[5], f[6]});
  }
  return records;
}

class TraceTest : public ::testing::Test {
 protected:
  // Every test shares the trace module's global state, so the limits are switched off (mode -1)
  // and the trace is restarted without a file. With no file, later tests find the stream back on
  // stderr, as OpenFailureKeepsStandardError checks.
  void TearDown() override {
    TraceSetLimits(-1, 0, 0, 0);
    TraceStart(nullptr, "?prg?", 0, 0);
  }
  TempDir dir;
};

// A record is written even for a null format, and it takes a number: the TraceWriteLine record is
// the third, numbered 3.
TEST_F(TraceTest, RecordFields) {
  const std::string path = dir / "run.log";
  TraceStart(path.c_str(), "tester", 'X', 0);
  TraceWrite("value %d of %s", 7, "seven");
  TraceWrite(nullptr);
  TraceWriteLine(nullptr, "plain %s", "line");
  TraceClose();
  std::vector<Record> r = Records(path);
  ASSERT_EQ(r.size(), 3u);
  // The stamp is 10 date characters, ';', then 12 time characters with milliseconds: 23 in all.
  EXPECT_EQ(r[0].stamp.size(), 23u);
  EXPECT_EQ(r[0].stamp[10], ';');
  EXPECT_EQ(r[0].tag, "X");
  EXPECT_EQ(r[0].program, "tester");
  EXPECT_EQ(r[0].pid, std::to_string(getpid()));
  EXPECT_EQ(r[0].number, "1");
  EXPECT_EQ(r[0].message, "value 7 of seven");
  EXPECT_EQ(r[1].message, "NULL");
  EXPECT_EQ(r[2].number, "3");
  EXPECT_EQ(r[2].message, "plain line");
}

// The 5000-character message is cut to kTraceMessageSize - 1 characters rather than split into
// several records.
TEST_F(TraceTest, LongMessageIsCut) {
  const std::string path = dir / "long.txt";
  TraceStart(path.c_str(), "p", 'L', 0);
  TraceWrite("%s", std::string(5000, 'm').c_str());
  TraceClose();
  std::vector<Record> r = Records(path);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].message, std::string(kTraceMessageSize - 1, 'm'));
}

// An existing .olg is overwritten by the current .log, and the trace restarts on an empty file.
TEST_F(TraceTest, StartMovesLogToBackupAndStartsEmpty) {
  const std::string log = dir / "run.log", backup = dir / "run.olg";
  WriteFile(log, "current\n");
  WriteFile(backup, "older\n");
  TraceStart(log.c_str(), "p", 'S', 0);
  EXPECT_STREQ(TraceFileName(), log.c_str());
  EXPECT_STREQ(TraceBackupName(), backup.c_str());
  EXPECT_EQ(ReadFile(backup), "current\n");
  EXPECT_EQ(ReadFile(log), "");
  TraceClose();
}

TEST_F(TraceTest, ContinueBacksUpRemovesOrKeeps) {
  struct Case {
    const char* name;
    int keep;
    const char* expectedAfter;  // content before the new record
    bool backupMade;
  };
  // With keep 0, a ".log" name is moved to ".olg" and any other name is simply removed. With keep
  // 1, new records are appended after "old" and no backup appears for either name.
  const Case cases[] = {
      {"run.txt", 0, "", false},      // no backup name: removed
      {"run.log", 0, "", true},       // moved to run.olg
      {"keep.log", 1, "old\n", false},
      {"keep.txt", 1, "old\n", false},
  };
  for (const Case& c : cases) {
    const std::string path = dir / c.name;
    std::string backup = path.substr(0, path.size() - 4) + ".olg";
    WriteFile(path, "old\n");
    TraceContinue(path.c_str(), "p", 'C', 0, c.keep);
    TraceWrite("new");
    TraceClose();
    std::string content = ReadFile(path).value_or("<none>");
    EXPECT_EQ(content.substr(0, std::string(c.expectedAfter).size()), c.expectedAfter) << c.name;
    // Records counts lines, so the kept "old" line counts as one more record.
    EXPECT_EQ(Records(path).size(), std::string(c.expectedAfter).empty() ? 1u : 2u) << c.name;
    EXPECT_EQ(Exists(backup), c.backupMade) << c.name;
    if (c.backupMade) {
      EXPECT_EQ(ReadFile(backup), "old\n");
    }
  }
}

TEST_F(TraceTest, FinishRemovesOnlyAnEmptyFile) {
  const std::string empty = dir / "empty.log", used = dir / "used.log";
  TraceStart(empty.c_str(), "p", 'F', 0);
  // An empty trace file is removed at finish and the stream falls back to stderr; a file holding a
  // record is kept.
  TraceFinish(nullptr, nullptr);
  EXPECT_FALSE(Exists(empty));
  EXPECT_EQ(TraceStream(), stderr);

  TraceStart(used.c_str(), "p", 'F', 0);
  TraceWrite("kept");
  TraceFinish(nullptr, nullptr);
  EXPECT_EQ(Records(used).size(), 1u);

  // A stream of the caller's own.
  const std::string own = dir / "own.txt";
  // The caller's stream, still empty, is closed and its file removed by name.
  TraceFinish(std::fopen(own.c_str(), "w"), own.c_str());
  EXPECT_FALSE(Exists(own));
}

TEST_F(TraceTest, SizeRotationKeepsNumberingAcrossFiles) {
  const std::string log = dir / "rot.log", backup = dir / "rot.olg";
  TraceStart(log.c_str(), "p", 'R', 0);
  TraceSetLimits(kTraceRotateBySize, 0, 100, 0);
  // Every record is about 80 bytes, so every second one crosses the limit.
  const std::string pad(40, '.');
  TraceWrite("first%s", pad.c_str());
  TraceWrite("second%s", pad.c_str());  // crosses 100 bytes: rot.log becomes rot.olg
  TraceWrite("third%s", pad.c_str());
  TraceWrite("fourth%s", pad.c_str());  // crosses again: the backup is replaced
  TraceWrite("fifth%s", pad.c_str());
  TraceClose();
  std::vector<Record> current = Records(log), old = Records(backup);
  // The second rotation replaces the backup holding records 1 and 2. The backup then holds only 3
  // and 4, and numbering runs on into the new file.
  ASSERT_EQ(old.size(), 2u);
  EXPECT_EQ(old[0].number, "3");
  EXPECT_EQ(old[1].number, "4");
  EXPECT_EQ(old[1].message, "fourth" + pad);
  ASSERT_EQ(current.size(), 1u);
  EXPECT_EQ(current[0].number, "5");
  EXPECT_EQ(current[0].message, "fifth" + pad);
}

TEST_F(TraceTest, RotationOffOrWithoutBackupName) {
  // Mode off: one file grows.
  const std::string big = dir / "big.log";
  TraceStart(big.c_str(), "p", 'R', 0);
  TraceSetLimits(-1, 0, 0, 0);
  for (int i = 0; i < 10; ++i) TraceWrite("record %d", i);
  TraceClose();
  EXPECT_EQ(Records(big).size(), 10u);
  EXPECT_FALSE(Exists(dir / "big.olg"));

  // A name without ".log" has no backup: the old records are dropped.
  const std::string plain = dir / "plain.txt";
  TraceStart(plain.c_str(), "p", 'R', 0);
  // "plain.txt" has no backup name, so rotating after record 2 drops records 1 and 2. Only record
  // 3 remains.
  TraceSetLimits(kTraceRotateBySize, 0, 100, 0);
  TraceWrite("first%s", std::string(40, '.').c_str());
  TraceWrite("second%s", std::string(40, '.').c_str());
  TraceWrite("third");
  TraceClose();
  std::vector<Record> r = Records(plain);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].number, "3");
}

TEST_F(TraceTest, SwitchFileMovesAndContinues) {
  const std::string from = dir / "a.log", to = dir / "b.log";
  WriteFile(to, "previous b\n");
  TraceStart(from.c_str(), "p", 'W', 0);
  TraceWrite("one");
  // a.log takes b.log's place and the earlier b.log becomes b.olg. The record written after the
  // switch continues the numbering as 2.
  TraceSwitchFile(from.c_str(), to.c_str());
  TraceWrite("two");
  TraceClose();
  EXPECT_FALSE(Exists(from));
  EXPECT_EQ(ReadFile(dir / "b.olg"), "previous b\n");
  std::vector<Record> r = Records(to);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].message, "one");
  EXPECT_EQ(r[1].message, "two");
  EXPECT_EQ(r[1].number, "2");
}

TEST_F(TraceTest, ReopenStreamMovesToBackup) {
  const std::string path = dir / "out.log", backup = dir / "out.olg";
  FILE* f = std::fopen(path.c_str(), "w");
  std::fputs("before\n", f);
  std::fflush(f);
  // The returned stream writes to a fresh file at path, while what the old stream wrote is now in
  // the backup.
  f = TraceReopenStream(f, path.c_str(), backup.c_str());
  ASSERT_NE(f, nullptr);
  std::fputs("after\n", f);
  std::fclose(f);
  EXPECT_EQ(ReadFile(backup), "before\n");
  EXPECT_EQ(ReadFile(path), "after\n");

  // An empty file is removed rather than kept as backup.
  WriteFile(path, "");
  // A null stream is accepted, and an empty file at path is deleted instead of moved.
  TraceReopenStream(nullptr, path.c_str(), backup.c_str());
  EXPECT_FALSE(Exists(path));
  EXPECT_FALSE(Exists(backup));
}

TEST_F(TraceTest, OpenFailureKeepsStandardError) {
  TraceStart(nullptr, "p", 'O', 0);
  // A failed open returns 0 and leaves the trace on stderr; a successful one returns 1.
  EXPECT_EQ(TraceOpenFile((dir / "missing/dir/x.log").c_str(), "w"), 0);
  EXPECT_EQ(TraceStream(), stderr);
  const std::string path = dir / "ok.log";
  ASSERT_EQ(TraceOpenFile(path.c_str(), "w"), 1);
  EXPECT_NE(TraceStream(), stderr);
  // The trace file is not handed to programs the process starts.
  EXPECT_NE(fcntl(fileno(TraceStream()), F_GETFD) & FD_CLOEXEC, 0);
  TraceClose();
  EXPECT_EQ(TraceStream(), stderr);
}

TEST(TracePid, UpperBitsRule) {
  struct Case {
    unsigned long pid;
    unsigned long shown;
    bool hex;
  };
  const Case cases[] = {
      {1234, 1234, false},
      {0xFFF00001UL, 0x1, true},
      {0xFFFABCDEUL, 0xABCDE, true},
      {0xFFE00001UL, 0xFFE00001UL, false},
      {0x7FF00000UL, 0x7FF00000UL, false},
  };
  for (const Case& c : cases) {
    // hex starts as the opposite of the expected value, so the check proves TracePidField sets it
    // in both directions.
    bool hex = !c.hex;
    // Only pids whose top 12 bits are all set come back in hex as their low 20 bits. With
    // 0xFFE00001, one of those bits is clear, so it stays whole and decimal.
    EXPECT_EQ(TracePidField(c.pid, &hex), c.shown) << std::hex << c.pid;
    EXPECT_EQ(hex, c.hex) << std::hex << c.pid;
  }
}

TEST(TraceTimer, Modes) {
  long left = -1;
  TraceSetLimits(-1, 0, 0, 0);
  // With the timer off nothing is due, and the time left is left as it was (-1).
  EXPECT_EQ(TraceTimer(&left), 0);
  EXPECT_EQ(left, -1);

  TraceSetLimits(kTracePeriodicCheck, 30, 1000, 10);
  EXPECT_EQ(TraceTimer(&left), 0);
  // Periodic checking reports no event and one hour (3,600,000 ms) to wait, whatever the limits
  // given.
  EXPECT_EQ(left, 3600000);

  // An interval of 0 is due at once; the next event is an hour later.
  TraceSetLimits(kTraceTimed, 0, 0, 0);
  EXPECT_EQ(TraceTimer(&left), 23);
  EXPECT_GT(left, 3500000);
  EXPECT_LE(left, 3600000);
  // Not yet due: only the time left is reported.
  EXPECT_EQ(TraceTimer(&left), 0);
  EXPECT_LE(left, 3600000);

  TraceSetLimits(kTraceTimed, 100000, 0, 0);
  EXPECT_EQ(TraceTimer(&left), 0);
  EXPECT_GT(left, 99000000);
  // This test has no fixture TearDown, so it switches the limits off itself.
  TraceSetLimits(-1, 0, 0, 0);
}

}  // namespace
