// The tar module: header layout and names, archive ends, append, entry
// sources and flags, messages, reading peers' archives, and extraction that
// never leaves its target directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "util/kr_tar.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// OMBREL_FIXTURES must expand to a string literal naming the fixture root. The hostile archives
// and good.tar are read from its tar subdirectory.
const std::string kFixtures = std::string(OMBREL_FIXTURES) + "/tar";
const char kGnuTar[] = "/usr/bin/tar";
// The hostile fixtures aim at this path. After each hostile case the path must not exist, not even
// as a dangling link.
const char kEscapeProbe[] = "/tmp/ombrel-kr-tar-escape";

// Messages delivered to the callback, formatted.
std::vector<std::string> g_messages;
// Called on each message before it is stored (used to change a file mid-write).
void (*g_onMessage)(const std::string&) = nullptr;

// vsnprintf cuts messages longer than 8191 characters. The hook runs after the message has been
// stored, so a hook whose assertion fails still leaves the message in g_messages.
void Capture(const char* format, ...) {
  char text[8192];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  g_messages.emplace_back(text);
  if (g_onMessage != nullptr) g_onMessage(text);
}

bool HasMessage(const std::string& text) {
  for (const auto& m : g_messages)
    if (m == text) return true;
  return false;
}

std::string Joined() {
  std::string all;
  for (const auto& m : g_messages) all += m + "\n";
  return all;
}

// Every test starts from a fresh module with the callback capturing messages.
class KrTar : public ::testing::Test {
 protected:
  // KR_TAREND is removed before TarInit, so an archive-end setting from the environment or from an
  // earlier test cannot change the sizes expected here.
  void SetUp() override {
    unsetenv("KR_TAREND");
    g_messages.clear();
    g_onMessage = nullptr;
    TarInit("t", nullptr, 1, Capture);
  }
  void TearDown() override {
    unsetenv("KR_TAREND");
    g_onMessage = nullptr;
  }

  // Writes a file with a fixed modification time.
  static void MakeFile(const std::string& path, const std::string& content, int mode = 0644,
                       time_t mtime = 1000000000) {
    WriteFile(path, content, mode);
    // The modification time is set last, because the write and chmod would otherwise leave the
    // file with the current time.
    chmod(path.c_str(), mode);
    // Both the access time and the modification time are set to mtime in whole seconds, so
    // extracted files and peer listings can be compared exactly.
    struct timespec t[2] = {{mtime, 0}, {mtime, 0}};
    utimensat(AT_FDCWD, path.c_str(), t, 0);
  }

  static off_t SizeOf(const std::string& path) {
    struct stat st;
    // A missing file gives -1, so any size check against a real archive fails when no archive was
    // written.
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
  }

  TempDir dir_;
};

// Changes into a directory for the lifetime of the object.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) : saved_(fs::current_path()) { fs::current_path(dir); }
  ~InDirectory() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

// Runs body in a forked child (for limits and mounts that must not touch
// the test process) and returns its exit status and the messages it got.
struct ChildResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string messages;
};
// body runs in a forked child, so rlimits, signal dispositions and mount namespaces never reach
// the test process. The child sends its messages, one per line, through the pipe.
ChildResult InChild(const std::function<int()>& body) {
  int fds[2];
  // A failed pipe returns status -1 with no messages, which no expectation accepts.
  if (pipe(fds) != 0) return {};
  // stdio buffers are flushed before fork, so text buffered in the parent is not written a second
  // time by the child.
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // The child starts with a copy of the parent's messages. Clearing that copy means only what
    // body produces is sent back.
    g_messages.clear();
    const int code = body();
    const std::string all = Joined();
    // 126 marks that the messages did not all reach the parent, so the status comparison fails.
    if (write(fds[1], all.data(), all.size()) != static_cast<ssize_t>(all.size())) _exit(126);
    // _exit skips atexit handlers and the test framework's teardown in the copied process. Codes
    // are cut to 8 bits, so -1 arrives as 255.
    _exit(code & 0xff);
  }
  close(fds[1]);
  ChildResult result;
  char buf[4096];
  // The parent closed its write end first, so this loop ends at EOF once the child exits.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) result.messages.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  // The status stays -1 when fork failed (pid < 0) or waitpid does not return the child.
  if (pid > 0 && waitpid(pid, &status, 0) == pid)
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// One member as another archiver writes it: a ustar header with the
// unsigned checksum, then the data padded to whole blocks.
std::string Member(const std::string& name, unsigned long mode, char flag, const std::string& data = "") {
  // The header is filled at fixed ustar offsets: name 0, mode 100, uid and gid 108, size 124,
  // mtime 136, checksum 148, type 156, magic 257. Names are cut at 100 bytes, and a name of
  // exactly 100 has no NUL.
  std::string b(kTarBlock, '\0');
  memcpy(&b[0], name.data(), std::min<size_t>(name.size(), 100));
  char field[16];
  // The mode is written as seven octal digits, and the eighth byte stays NUL from the zero fill.
  // For example, 0100644 gives "0100644".
  snprintf(field, sizeof field, "%07lo", mode);
  memcpy(&b[100], field, 8);
  memcpy(&b[108], "0000000\0" "0000000\0", 16);
  snprintf(field, sizeof field, "%011lo", static_cast<unsigned long>(data.size()));
  memcpy(&b[124], field, 12);
  memcpy(&b[136], "07346545000\0", 12);
  b[156] = flag;
  memcpy(&b[257], "ustar\0" "00", 8);
  // The sum is taken while the checksum field is still zeros. This works because the sum functions
  // count that field as eight blanks, as SignedAndUnsignedSums shows with a zero field.
  snprintf(field, sizeof field, "%06lo", TarHeaderSumUnsigned(reinterpret_cast<const unsigned char*>(b.data())));
  // snprintf leaves six digits and a NUL, and copying seven bytes puts that NUL at 154. A space
  // then goes at 155, giving the digits-NUL-space checksum layout.
  memcpy(&b[148], field, 7);
  b[155] = ' ';
  // The outer modulo makes the padding 0, not a whole block, when the data already fills whole
  // blocks or is empty. One byte of data gets kTarBlock - 1 zero bytes.
  return b + data + std::string((kTarBlock - data.size() % kTarBlock) % kTarBlock, '\0');
}

// An archive of the given members and two end blocks.
std::string Archive(const std::vector<std::string>& members) {
  std::string all;
  for (const auto& m : members) all += m;
  // Only the two zero end blocks are added, with no padding to a record, which differs from what
  // TarCreate may write.
  return all + std::string(2 * kTarBlock, '\0');
}

// Member paths of an archive, in order, from its listing.
std::vector<std::string> MemberPaths(const std::string& archive) {
  g_messages.clear();
  std::vector<std::string> paths;
  // A listing failure yields the single path "<unreadable>", so comparisons fail visibly. Each
  // path is the text after the last space of its listing line.
  if (TarRead(archive.c_str(), kTarList, nullptr) != 0) return {"<unreadable>"};
  for (const auto& m : g_messages) paths.push_back(m.substr(m.rfind(' ') + 1));
  return paths;
}

// The first header block of an archive.
std::string HeaderOf(const std::string& archive) {
  auto data = ReadFile(archive);
  // An unreadable archive gives an empty string, so the size check that follows fails instead of
  // crashing.
  return data ? data->substr(0, kTarBlock) : std::string();
}

// ---- Names ----

TEST(KrTarNames, SplitRules) {
  const std::string d150(150, 'd'), n99(99, 'n'), n100(100, 'n'), n101(101, 'n'), d156(156, 'd');
  struct Case {
    std::string name;
    bool ok;
    size_t prefix;
  } cases[] = {
      {n99, true, 0},                      // short: whole into the name field
      {n100, false, 0},                    // long, no '/'
      {"/" + n99, false, 0},               // long, only a leading '/'
      {d150 + "/" + n99, true, 150},       // 250 characters: 150 + 99
      {"d/" + n100, true, 1},              // name part of exactly 100
      {"d/" + n101, false, 0},             // name part too long
      {d156 + "/n", false, 0},             // prefix too long
      {std::string(155, 'd') + "/n", true, 155},
  };
  for (const auto& c : cases) {
    // prefix starts at 99, a value no case expects, so a call that leaves prefix unwritten shows
    // up as a failure.
    size_t prefix = 99;
    const char* part = nullptr;
    EXPECT_EQ(TarSplitName(c.name.c_str(), &prefix, &part), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(prefix, c.prefix) << c.name;
      // part must point into the original name just after the dividing '/', or at its start when
      // there is no prefix. For "d/" plus n100 that is prefix 1 and offset 2.
      EXPECT_STREQ(part, c.name.c_str() + (c.prefix ? c.prefix + 1 : 0));
    }
  }
}

TEST(KrTarNames, SafePaths) {
  const struct {
    const char* path;
    bool safe;
  } cases[] = {{"a/b/c", true},   {"./a", true},     {"a..b/..c", true}, {"", false},
               {"/etc/x", false}, {"../x", false},   {"a/../../x", false},
               {"..", false},     {"a/..", false},   {"a/../b", false}};
  // An empty path, an absolute path and any path with a ".." component are refused. A ".." inside
  // a longer component, as in "a..b", is allowed.
  for (const auto& c : cases) EXPECT_EQ(TarPathIsSafe(c.path), c.safe) << c.path;
}

// ---- Header fields and checksum ----

TEST_F(KrTar, HeaderFieldsAsWritten) {
  const std::string in = dir_ / "f";
  MakeFile(in, "x", 0640, 1234567890);
  const std::string archive = dir_ / "a.tar";
  const char* entries[] = {in.c_str(), nullptr};
  // kTarBaseName stores only the last component, so the name field holds just "f" followed by a
  // NUL.
  ASSERT_EQ(TarCreate(archive.c_str(), kTarBaseName, entries), 0) << Joined();
  const std::string h = HeaderOf(archive);
  ASSERT_EQ(h.size(), kTarBlock);
  EXPECT_EQ(h.substr(0, 2), std::string("f\0", 2));
  // The stored mode includes the file type bits: 0100000 for a regular file, plus 0640.
  EXPECT_EQ(h.substr(100, 8), std::string("0100640\0", 8));
  EXPECT_EQ(h.substr(124, 12), std::string("00000000001\0", 12));
  // The modification time 1234567890 written in octal as 11 digits.
  EXPECT_EQ(h.substr(136, 12), std::string("11145401322\0", 12));
  EXPECT_EQ(h[156], '0');
  EXPECT_EQ(h.substr(257, 8), std::string("ustar\0" "00", 8));
  // The 16 bytes at 329 are two zero numbers, seven digits and a NUL each. The link-name field
  // checked next is entirely zeros.
  EXPECT_EQ(h.substr(329, 16), std::string("0000000\0" "0000000\0", 16));
  EXPECT_EQ(h.substr(157, 100), std::string(100, '\0'));
  // Checksum: signed sum with the field as blanks, seven digits and a NUL.
  char expect[8];
  // The signed sum of this header is not negative, so the cast to unsigned keeps its value for
  // %07o.
  snprintf(expect, sizeof expect, "%07o", static_cast<unsigned>(TarHeaderSum(
                                              reinterpret_cast<const unsigned char*>(h.data()))));
  EXPECT_EQ(h.substr(148, 8), std::string(expect, 7) + '\0');
}

TEST(KrTarHeader, SignedAndUnsignedSums) {
  unsigned char block[kTarBlock] = {};
  block[0] = 0xFF;
  block[1] = 'a';
  // Eight blanks (256), 'a' (97), 0xFF: -1 signed, 255 unsigned.
  EXPECT_EQ(TarHeaderSum(block), 256 + 97 - 1);
  EXPECT_EQ(TarHeaderSumUnsigned(block), 256 + 97 + 255);
}

TEST(KrTarHeader, ParsesPeerAndOldHeaders) {
  // Built by hand: a directory with type flag '5' and no type bits in the
  // mode (as other archivers write), and a regular file whose 100-character
  // name put its NUL on the mode's first byte (as older writers of this kit
  // did), both with the unsigned sum.
  auto make = [](const std::string& name, const char* mode, char flag, const std::string& prefix) {
    std::vector<unsigned char> b(kTarBlock, 0);
    // Up to 101 bytes are copied, the name plus its NUL. A 100-character name therefore puts its
    // NUL on byte 100, the mode's first byte.
    memcpy(b.data(), name.data(), std::min<size_t>(name.size() + 1, 101));
    // A mode beginning with NUL is copied from byte 101 on, so the name's NUL at byte 100 is left
    // in place.
    if (mode[0] != '\0') memcpy(b.data() + 100, mode, 8);
    else memcpy(b.data() + 101, mode + 1, 7);
    // Distinct octal values go into uid, gid, size and mtime, so each parsed field can be checked
    // separately below.
    memcpy(b.data() + 108, "0000012\0" "0000034\0" "00000000017\0" "00000000100\0", 8 + 8 + 12 + 12);
    b[156] = flag;
    memcpy(b.data() + 257, "ustar\0" "00", 8);
    memcpy(b.data() + 345, prefix.data(), prefix.size());
    char chk[8];
    snprintf(chk, sizeof chk, "%06lo", TarHeaderSumUnsigned(b.data()));
    memcpy(b.data() + 148, chk, 7);
    b[155] = ' ';
    return b;
  };
  TarHeaderInfo info;
  auto dirBlock = make("pfx/d\xc3\xa9/", "0000755\0", '5', "");
  ASSERT_EQ(TarParseHeader(dirBlock.data(), &info), TarHeaderStatus::kMember);
  // Type flag '5' adds the directory type bits 040000 to the stored 0755.
  EXPECT_EQ(info.mode, 040755u);
  EXPECT_STREQ(info.path, "pfx/d\xc3\xa9/");
  EXPECT_EQ(info.uid, 012u);
  EXPECT_EQ(info.gid, 034u);
  EXPECT_EQ(info.size, 017u);
  EXPECT_EQ(info.mtime, 0100);

  const std::string n100(100, 'n');
  auto oldBlock = make(n100, "\0" "100600\0", '0', "pre");
  ASSERT_EQ(TarParseHeader(oldBlock.data(), &info), TarHeaderStatus::kMember);
  EXPECT_EQ(info.mode, 0100600u);
  // The prefix is joined to the 100-character name with '/', even though the name had no
  // terminating NUL.
  EXPECT_EQ(std::string(info.path), "pre/" + n100);

  std::vector<unsigned char> end(kTarBlock, 0);
  // An all-zero block is read as the end of the archive rather than as a member.
  EXPECT_EQ(TarParseHeader(end.data(), &info), TarHeaderStatus::kEnd);
}

TEST_F(KrTar, OneChangedHeaderByteIsAChecksumError) {
  const std::string in = dir_ / "f";
  MakeFile(in, "payload");
  const std::string good = dir_ / "good.tar";
  const char* entries[] = {in.c_str(), nullptr};
  ASSERT_EQ(TarCreate(good.c_str(), kTarBaseName, entries), 0);
  // The offsets reach the name, uid, size, the checksum field itself, the magic, the padding and
  // the block's last byte. XOR with 0x41 always changes the byte, so the stored sum no longer
  // matches.
  for (size_t offset : {0u, 1u, 108u, 130u, 150u, 260u, 400u, 511u}) {
    std::string data = *ReadFile(good);
    data[offset] = static_cast<char>(data[offset] ^ 0x41);
    const std::string bad = dir_ / "bad.tar";
    WriteFile(bad, data);
    g_messages.clear();
    EXPECT_EQ(TarRead(bad.c_str(), kTarList, nullptr), kTarBadHeader) << offset;
    EXPECT_TRUE(HasMessage("checksum error on " + bad)) << Joined();
  }
}

// ---- Archive ends, empty runs, append ----

TEST_F(KrTar, ArchiveEndFollowsKrTarEnd) {
  const std::string in = dir_ / "one";
  MakeFile(in, "1");
  const struct {
    const char* value;
    off_t size;
  } cases[] = {{nullptr, 2048}, {"0", 1536}, {"N", 1536}, {"2", 10240}, {"b", 10240}, {"1", 2048}};
  for (const auto& c : cases) {
    if (c.value) setenv("KR_TAREND", c.value, 1);
    else unsetenv("KR_TAREND");
    TarInit(nullptr, nullptr, 0, Capture);
    const std::string archive = dir_ / "end.tar";
    const char* entries[] = {in.c_str(), nullptr};
    ASSERT_EQ(TarCreate(archive.c_str(), kTarBaseName, entries), 0);
    EXPECT_EQ(SizeOf(archive), c.size) << (c.value ? c.value : "unset");
    const std::string data = *ReadFile(archive);
    // Block two holds the single data byte "1". Everything after the first 1024 bytes must be
    // zeros, whichever end was chosen.
    EXPECT_EQ(data.substr(kTarBlock, 2), std::string("1\0", 2));
    EXPECT_EQ(data.substr(1024), std::string(data.size() - 1024, '\0'));
    EXPECT_EQ(TarRead(archive.c_str(), kTarList, nullptr), 0);
  }
  // Larger archives still end on a 20-block record: a header, 391 data
  // blocks and two end blocks are padded to 400 blocks.
  const std::string big = dir_ / "big";
  MakeFile(big, std::string(200000, 'b'));
  const char* bigEntries[] = {big.c_str(), nullptr};
  // 200000 bytes fill 391 data blocks, because 390 × 512 falls short. Header plus data is 392
  // blocks, then 393 with "0", 394 with "1", and 394 rounded up to 400 with "2".
  for (const auto& [value, size] : {std::pair{"0", 393 * 512}, std::pair{"1", 394 * 512}, std::pair{"2", 400 * 512}}) {
    setenv("KR_TAREND", value, 1);
    TarInit(nullptr, nullptr, 0, Capture);
    const std::string archive = dir_ / "big.tar";
    ASSERT_EQ(TarCreate(archive.c_str(), kTarBaseName, bigEntries), 0);
    EXPECT_EQ(SizeOf(archive), size) << value;
    EXPECT_EQ(ReadFile(archive)->substr(512, 200000), std::string(200000, 'b'));
  }
}

TEST_F(KrTar, NothingWrittenLeavesNoArchive) {
  MakeFile(dir_ / "e1", "");
  MakeFile(dir_ / "e2", "");
  const std::string e1 = dir_ / "e1", e2 = dir_ / "e2", missing = dir_ / "missing";
  const std::string archive = dir_ / "none.tar";
  const char* entries[] = {e1.c_str(), e2.c_str(), missing.c_str(), nullptr};
  // Two empty inputs and one missing input produce no member at all, so the result is kTarSkipped
  // and no file is left behind.
  EXPECT_EQ(TarCreate(archive.c_str(), 0, entries), kTarSkipped);
  EXPECT_FALSE(fs::exists(archive));
  EXPECT_TRUE(HasMessage("input file " + e1 + " is empty [not tar-ed]")) << Joined();
  EXPECT_TRUE(HasMessage("cannot stat input file " + missing + " [No such file or directory]"))
      << Joined();
}

TEST_F(KrTar, AppendKeepsMembersAndReplacesTheFirstEndBlock) {
  const std::string a = dir_ / "a", b = dir_ / "b";
  // 25000 bytes need 49 data blocks, so the header of b lies beyond the first 20-block record.
  MakeFile(a, std::string(25000, 'a'));  // spans records: the scan seeks over data
  MakeFile(b, "bb");
  const std::string both = dir_ / "both.tar", appended = dir_ / "app.tar";
  const char* ab[] = {a.c_str(), b.c_str(), nullptr};
  const char* onlyA[] = {a.c_str(), nullptr};
  const char* onlyB[] = {b.c_str(), nullptr};
  ASSERT_EQ(TarCreate(both.c_str(), kTarBaseName, ab), 0);
  // Appending to a missing archive creates it.
  ASSERT_EQ(TarAppend(appended.c_str(), onlyA), 0);
  // One header, 49 data blocks and two end blocks make 52 blocks.
  ASSERT_EQ(SizeOf(appended), (1 + 49 + 2) * 512);
  ASSERT_EQ(TarAppend(appended.c_str(), onlyB), 0) << Joined();
  // The second append overwrites the old end blocks, so the result is byte for byte the same as
  // creating both members at once.
  EXPECT_EQ(ReadFile(appended), ReadFile(both));
  g_messages.clear();
  ASSERT_EQ(TarRead(appended.c_str(), kTarList, nullptr), 0);
  ASSERT_EQ(g_messages.size(), 2u) << Joined();
  EXPECT_NE(g_messages[0].find(" a"), std::string::npos);
  EXPECT_NE(g_messages[1].find(" b"), std::string::npos);
  // A damaged archive cannot be scanned.
  std::string data = *ReadFile(appended);
  // Byte 5 lies in the first member's name field. Changing it breaks that header's checksum, so
  // the scan for the end fails before anything is appended.
  data[5] = 'X';
  WriteFile(appended, data);
  EXPECT_EQ(TarAppend(appended.c_str(), onlyB), kTarNoInput);
}

// ---- Entry sources, flags, size changes ----

std::vector<std::vector<std::string>> g_source;
size_t g_sourceAt = 0;

// Each call fills fields from the next row and returns how many it filled, and 0 once the rows run
// out ends the list. The pointers stay valid because g_source outlives the call.
int Source(const char* fields[kTarEntryFields]) {
  if (g_sourceAt >= g_source.size()) return 0;
  const auto& row = g_source[g_sourceAt++];
  for (size_t i = 0; i < row.size(); ++i) fields[i] = row[i].c_str();
  return static_cast<int>(row.size());
}

TEST_F(KrTar, EntrySourceFieldsAndRoundTrip) {
  InDirectory in(dir_.path());
  const std::string f = "in/f", g = "in/g", h = "in/h", k = "in/k";
  MakeFile(f, "ffff", 0600);
  MakeFile(g, "gg", 0600);
  MakeFile(h, std::string(1500, 'h'), 0600);
  MakeFile(k, "k", 0600);
  const std::string longDir(150, 'd'), name99(99, 'n'), name100(100, 'm');
  // One field stores the path as given. A second field is the stored name, with its backslash
  // turned into '/'. A third is a decimal mode (420 is 0644). With four fields the fourth is the
  // mode (438 is 0666).
  g_source = {{f},
              {g, "sub\\g.txt"},
              {h, longDir + "/" + name99, "420"},
              {k, "z/" + name100, "copy", "438"}};
  g_sourceAt = 0;
  TarSetEntrySource(Source);
  const std::string archive = dir_ / "src.tar";
  // With a null entry list, the names come from the source installed by TarSetEntrySource.
  ASSERT_EQ(TarCreate(archive.c_str(), 0, nullptr), 0) << Joined();

  const std::string out = dir_ / "out";
  ASSERT_EQ(TarRead(archive.c_str(), kTarExtract, out.c_str()), 0) << Joined();
  const struct {
    std::string path, content;
    int mode;
  } expect[] = {{out + "/" + f, "ffff", 0600},
                {out + "/sub/g.txt", "gg", 0600},
                {out + "/" + longDir + "/" + name99, std::string(1500, 'h'), 0644},
                {out + "/z/" + name100, "k", 0666}};
  for (const auto& e : expect) {
    EXPECT_EQ(ReadFile(e.path), e.content) << e.path;
    struct stat st;
    ASSERT_EQ(stat(e.path.c_str(), &st), 0) << e.path;
    // Every input was made with MakeFile's default time, and extraction restores it.
    EXPECT_EQ(st.st_mtime, 1000000000);
  }
  // Stored modes, seen in the listing.
  TarInit(nullptr, nullptr, 0, Capture);
  g_messages.clear();
  ASSERT_EQ(TarRead(archive.c_str(), kTarList, nullptr), 0);
  ASSERT_EQ(g_messages.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    std::string perm = "-";
    // Builds the expected permission string from the mode bits, with (8 - bit) % 3 choosing r, w
    // or x. For example, 0600 gives "-rw-------".
    for (int bit = 8; bit >= 0; --bit) perm += (expect[i].mode >> bit & 1) ? "rwx"[(8 - bit) % 3] : '-';
    EXPECT_EQ(g_messages[i].substr(0, 19), "Extract: " + perm) << g_messages[i];
  }
  // The NUL of the 100-character name part sits on the mode's first byte.
  const std::string data = *ReadFile(archive);
  // The last member is a header and one data block, followed by two end blocks, so its header
  // starts four blocks from the end.
  const size_t last = data.size() - 4 * kTarBlock;
  // The hundredth 'm' sits at byte 99. The mode is written from byte 101, after the name's NUL on
  // byte 100.
  EXPECT_EQ(data.substr(last + 99, 9), std::string("m\0" "100666\0", 9));
}

TEST_F(KrTar, DirectoryFlags) {
  const std::string top = dir_ / "top";
  MakeFile(top + "/f1", "1");
  MakeFile(top + "/.hidden", "h");
  MakeFile(top + "/old.Z", "z");
  MakeFile(top + "/pack.tar", "t");
  MakeFile(top + "/s1/f2", "2");
  MakeFile(top + "/s1/s2/f3", "3");
  MakeFile(top + "/t1/f4", "4");
  const struct {
    int flags;
    int code;
    std::vector<std::string> members;  // in archive order
  } cases[] = {
      {0, kTarSkipped, {}},
      {kTarBreadthFirst, kTarSkipped, {}},  // no pending list without flag 2
      {kTarDirEntries, kTarSkipped, {top + "/f1"}},
      {kTarDirEntries | kTarBaseName, kTarSkipped, {"f1"}},
      {kTarDirEntries | kTarBreadthFirst, kTarOk, {top + "/f1", "s1/f2", "t1/f4", "s1/s2/f3"}},
  };
  // .hidden, old.Z and pack.tar never appear among the expected members. Without kTarDirEntries
  // the directory is only reported. kTarDirEntries alone takes only top-level files, and
  // kTarBreadthFirst adds the subdirectories level by level.
  for (const auto& c : cases) {
    const std::string archive = dir_ / "d.tar";
    const char* entries[] = {top.c_str(), nullptr};
    g_messages.clear();
    EXPECT_EQ(TarCreate(archive.c_str(), c.flags, entries), c.code) << c.flags << Joined();
    if (c.members.empty()) {
      EXPECT_TRUE(HasMessage(top + " is a directory [skipped]")) << Joined();
      EXPECT_FALSE(fs::exists(archive));
      continue;
    }
    g_messages.clear();
    ASSERT_EQ(TarRead(archive.c_str(), kTarList, nullptr), 0);
    ASSERT_EQ(g_messages.size(), c.members.size()) << Joined();
    // Members in one directory come in directory order; levels come in order.
    std::multiset<std::string> got, want;
    for (size_t i = 0; i < c.members.size(); ++i) {
      const std::string& m = g_messages[i];
      got.insert(m.substr(m.rfind(' ') + 1));
      // Relative expectations are prefixed with top. Absolute ones and the base name "f1" are
      // compared as they stand.
      want.insert(c.members[i][0] == '/' || c.members[i] == "f1" ? c.members[i] : top + "/" + c.members[i]);
    }
    EXPECT_EQ(got, want);
    if (c.flags & kTarBreadthFirst) {
      // With breadth-first order the deepest file, s1/s2/f3, must be listed last.
      EXPECT_EQ(g_messages.back().substr(g_messages.back().rfind(' ') + 1), top + "/s1/s2/f3");
    }
  }
}

TEST_F(KrTar, DirectoriesReachedThroughLinksAreWalkedOnce) {
  // Links are followed (top/out leads outside the tree and is archived);
  // a directory met again is skipped: as a loop when it leads back to a
  // directory on its own path, else as a repeat.
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link, target
    std::vector<std::string> members;                       // in archive order
    std::vector<std::string> messages;
  } cases[] = {
      {"two links to the directory itself",
       {{"top/l1", "."}, {"top/l2", "."}},
       {"top/f1", "top/out/f3", "top/sub/f2", "top/sub/deeper/f4"},
       {"directory top/l1 is a loop [skipped]", "directory top/l2 is a loop [skipped]"}},
      {"link to the parent",
       {{"top/sub/up", ".."}},
       {"top/f1", "top/out/f3", "top/sub/f2", "top/sub/deeper/f4"},
       {"directory top/sub/up is a loop [skipped]"}},
      {"second way to a directory",
       {{"top/l3", "sub/deeper"}},
       {"top/f1", "top/l3/f4", "top/out/f3", "top/sub/f2"},
       {"directory top/sub/deeper was archived already [skipped]"}},
  };
  for (const auto& c : cases) {
    TempDir root;
    InDirectory in(root.path());
    MakeFile("top/f1", "1");
    MakeFile("top/sub/f2", "2");
    MakeFile("top/sub/deeper/f4", "4");
    MakeFile("other/f3", "3");
    // top/out leads outside the tree but is still archived, because links are followed.
    ASSERT_EQ(symlink("../other", "top/out"), 0);
    for (const auto& [link, dest] : c.links) ASSERT_EQ(symlink(dest.c_str(), link.c_str()), 0);
    g_messages.clear();
    const char* entries[] = {"top", nullptr};
    // Skipping the loop or the repeated directory makes the whole call report kTarSkipped.
    EXPECT_EQ(TarCreate("t.tar", kTarDirEntries | kTarBreadthFirst, entries), kTarSkipped) << c.name;
    for (const auto& m : c.messages) EXPECT_TRUE(HasMessage(m)) << c.name << ": " << Joined();
    // Within one directory the order is the directory's own: compare sets
    // per level.
    auto paths = MemberPaths("t.tar");
    const auto depth = [](const std::string& p) { return std::count(p.begin(), p.end(), '/'); };
    // Sorting by depth and then by name compares each level as a set, since order within one
    // directory is the directory's own.
    auto byLevel = [&](std::vector<std::string> v) {
      std::stable_sort(v.begin(), v.end(), [&](const auto& a, const auto& b) {
        return depth(a) != depth(b) ? depth(a) < depth(b) : a < b;
      });
      return v;
    };
    EXPECT_EQ(byLevel(paths), byLevel(c.members)) << c.name;
    // Depths must never decrease along the archive, which shows that levels come in order.
    EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end(),
                               [&](const auto& a, const auto& b) { return depth(a) < depth(b); }))
        << c.name;
  }
}

TEST_F(KrTar, SkippedEntriesAreReported) {
  const std::string fifo = dir_ / "fifo", ok = dir_ / "ok";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  MakeFile(ok, "ok");
  const std::string noSlash = dir_ / std::string(100, 'x');
  MakeFile(noSlash, "x");
  const std::string archive = dir_ / "s.tar";
  const char* entries[] = {fifo.c_str(), noSlash.c_str(), ok.c_str(), nullptr};
  EXPECT_EQ(TarCreate(archive.c_str(), kTarBaseName, entries), kTarSkipped);
  // 010000 is the FIFO type in the mode, as printed in the message.
  EXPECT_TRUE(HasMessage("File type 010000 of " + fifo + " is not supported [file skipped]"))
      << Joined();
  // Under kTarBaseName the stored name is 100 'x' characters with no '/' to split at, so it cannot
  // fit the header.
  EXPECT_TRUE(HasMessage("file name " + noSlash + " exceeds tar header")) << Joined();
  EXPECT_TRUE(HasMessage("a " + ok + " 1K")) << Joined();
  // Only ok was written: header, one data block and two end blocks.
  EXPECT_EQ(SizeOf(archive), 2048);
}

std::string g_shrinkPath;
void ShrinkOnProgress(const std::string& message) {
  // The "3K" progress line for the 3000-byte file arrives during TarCreate, and the file shrinks
  // to 600 bytes at that moment.
  if (message == "a " + g_shrinkPath + " 3K") {
    ASSERT_EQ(truncate(g_shrinkPath.c_str(), 600), 0);
  }
}

TEST_F(KrTar, FileShrinkingWhileWrittenKeepsTheHeaderSize) {
  // Both the default path and the kTarCopy path are run.
  for (bool copy : {false, true}) {
    g_shrinkPath = dir_ / "shrinks";
    MakeFile(g_shrinkPath, std::string(3000, 's'));
    g_onMessage = ShrinkOnProgress;
    g_messages.clear();
    const std::string archive = dir_ / "shrink.tar";
    const char* entries[] = {g_shrinkPath.c_str(), nullptr};
    ASSERT_EQ(TarCreate(archive.c_str(), kTarBaseName | (copy ? kTarCopy : 0), entries), 0);
    g_onMessage = nullptr;
    EXPECT_TRUE(HasMessage("output file " + g_shrinkPath + " changed size")) << Joined();
    // Header, six data blocks for 3000 bytes, two end blocks.
    EXPECT_EQ(SizeOf(archive), (1 + 6 + 2) * 512);
    const std::string data = *ReadFile(archive);
    EXPECT_EQ(data.substr(512, 600), std::string(600, 's'));
    // Bytes 512 to 1111 hold the 600 remaining bytes. The other 2400 of the declared 3000 are
    // zeros.
    EXPECT_EQ(data.substr(1112, 2400), std::string(2400, '\0'));
    const std::string out = dir_ / ("x" + std::to_string(copy));
    ASSERT_EQ(TarRead(archive.c_str(), kTarExtract, out.c_str()), 0);
    EXPECT_EQ(ReadFile(out + "/shrinks"), std::string(600, 's') + std::string(2400, '\0'));
  }
}

// ---- Messages ----

TEST_F(KrTar, MessagesOnTheStream) {
  char* buf = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&buf, &size);
  const std::string missing = dir_ / "missing";
  const std::string archive = dir_ / "m.tar";
  const char* entries[] = {missing.c_str(), nullptr};
  // With a stream and no callback, messages go to the stream prefixed with "prog: ".
  TarInit("prog", stream, 0, nullptr);
  EXPECT_EQ(TarConversionFunction(7), 7);
  EXPECT_EQ(TarConversionFunction(0), 0);  // listing level: silent when not verbose
  EXPECT_EQ(TarCreate(archive.c_str(), 0, entries), kTarSkipped);
  // A null name leaves later lines without a prefix. The next call prints its message here, unlike
  // the silent one above.
  TarInit(nullptr, stream, 1, nullptr);
  TarConversionFunction(0);
  EXPECT_EQ(TarRead(missing.c_str(), kTarList, nullptr), kTarNoOutput);
  EXPECT_EQ(TarRead(missing.c_str(), kTarExtract, nullptr), kTarNoInput);
  // The stream is closed before buf is read, so buf and size hold the final text.
  fclose(stream);
  EXPECT_EQ(std::string(buf, size),
            "prog: cannot stat input file " + missing + " [No such file or directory]\n"
            "TarConversionFunction: converison disabled\n"
            "can't open file " + missing + " [No such file or directory]\n"
            "can't open file " + missing + " [No such file or directory]\n");
  free(buf);
}

TEST_F(KrTar, OnlyStatOpenAndReadErrorsCarryTheSystemText) {
  // Messages on the stream: the archive that cannot be created, and a seek
  // over member data in an archive that is a pipe.
  const std::string in = dir_ / "f";
  MakeFile(in, std::string(200000, 'p'));
  const std::string noDir = dir_ / "no/such/a.tar";
  const std::string fifo = dir_ / "fifo.tar";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A member large enough that reading past it needs a seek rather than a short read.
  const std::string archive = Archive({Member("f", 0100644, '0', std::string(200000, 'p'))});
  char* buf = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&buf, &size);
  TarInit("prog", stream, 0, nullptr);
  const char* entries[] = {in.c_str(), nullptr};
  // A missing parent directory gives kTarNoOutput, and its message carries no system error text.
  EXPECT_EQ(TarCreate(noDir.c_str(), 0, entries), kTarNoOutput);
  const pid_t writer = fork();
  if (writer == 0) {
    // The writer gets the default SIGPIPE, so it dies once the reader gives up instead of staying
    // blocked.
    signal(SIGPIPE, SIG_DFL);
    const int fd = open(fifo.c_str(), O_WRONLY);
    (void)!write(fd, archive.data(), archive.size());
    _exit(0);
  }
  // A pipe cannot seek past member data, so the listing stops after the first member's line.
  EXPECT_EQ(TarRead(fifo.c_str(), kTarList, nullptr), kTarSeekError);
  ASSERT_GT(writer, 0);
  waitpid(writer, nullptr, 0);
  fclose(stream);
  // (The listing line of the member comes between the two.)
  const std::string text(buf, size);
  EXPECT_TRUE(text.starts_with("prog: can't open output file " + noDir + "\n")) << text;
  EXPECT_TRUE(text.ends_with(" f\nprog: seek error on " + fifo + "\n")) << text;
  // Three lines in all: the output failure, one listing line and the seek error.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
  free(buf);

  // An input that can be examined but not opened (no descriptor left).
  TarInit(nullptr, nullptr, 0, Capture);
  const std::string out = dir_ / "o.tar";
  const ChildResult child = InChild([&] {
    // dup(0) returns the lowest free descriptor number. Setting the limit to that number plus one
    // leaves exactly one descriptor to open, and the test expects opening the input to be what
    // fails.
    const int lowest = dup(0);
    close(lowest);
    const struct rlimit limit = {static_cast<rlim_t>(lowest) + 1, static_cast<rlim_t>(lowest) + 1};
    // 99 marks a limit that could not be set.
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 99;
    return TarCreate(out.c_str(), 0, entries);
  });
  EXPECT_EQ(child.status, kTarSkipped);
  // stat worked but open failed, and this message carries no system error text.
  EXPECT_EQ(child.messages, "cannot open input file " + in + "\n");
}

TEST_F(KrTar, WriteFailuresAreReported) {
  // A file size limit makes write() fail (EFBIG) once an output reaches
  // 64 KiB; SIGXFSZ is ignored so that the failure comes back as an error.
  const auto limited = [](const std::function<int()>& body) {
    return InChild([&] {
      signal(SIGXFSZ, SIG_IGN);
      const struct rlimit limit = {65536, 65536};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 99;
      return body();
    });
  };
  TarInit(nullptr, nullptr, 0, Capture);
  const std::string in = dir_ / "big";
  MakeFile(in, std::string(200000, 'w'));
  const char* entries[] = {in.c_str(), nullptr};
  const std::string archive = dir_ / "w.tar";
  // The archive is created here, without the size limit, so only extraction meets the limit below.
  ASSERT_EQ(TarCreate(archive.c_str(), kTarBaseName, entries), 0);

  const std::string target = dir_ / "out";
  // Extracting the 200000-byte member crosses the 64 KiB limit.
  const ChildResult extract = limited([&] { return TarRead(archive.c_str(), kTarExtract, target.c_str()); });
  EXPECT_EQ(extract.status, kTarWriteError);
  EXPECT_EQ(extract.messages, "error writing output file " + target + "/big\n");

  const std::string second = dir_ / "second.tar";
  const ChildResult create = limited([&] {
    const int code = TarCreate(second.c_str(), kTarBaseName, entries);
    // TarLastError is appended to the messages so it reaches the parent. The error text arrives
    // only this way, not in the message.
    g_messages.emplace_back(TarLastError());
    return code;
  });
  EXPECT_EQ(create.status, kTarWriteError);
  EXPECT_EQ(create.messages, "error writing output file " + second + "\n" + strerror(EFBIG) + "\n");
}

TEST_F(KrTar, InputsOf8GiBOrMoreAreRefused) {
  const std::string huge = dir_ / "huge", small = dir_ / "small";
  const int fd = open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const int truncated = ftruncate(fd, off_t{1} << 33);  // sparse: takes no space
  close(fd);
  ASSERT_EQ(truncated, 0);
  MakeFile(small, "s");
  const std::string archive = dir_ / "h.tar";
  const char* entries[] = {huge.c_str(), small.c_str(), nullptr};
  EXPECT_EQ(TarCreate(archive.c_str(), kTarBaseName, entries), kTarSkipped);
  EXPECT_TRUE(HasMessage("input file " + huge + " is too large for the tar header [file skipped]")) << Joined();
  // Only small was written: header, one data block and two end blocks.
  EXPECT_EQ(SizeOf(archive), 2048);
  // The oversized huge is refused, so the listing holds small alone.
  EXPECT_EQ(MemberPaths(archive), std::vector<std::string>{"small"});
}

TEST_F(KrTar, ListingLine) {
  // TZ=UTC makes 978404645 list as Jan 2 03:04:05 2001 on any host.
  setenv("TZ", "UTC", 1);
  tzset();
  const std::string in = dir_ / "f";
  MakeFile(in, std::string(1234, 'l'), 0751, 978404645);  // 2001-01-02 03:04:05
  const std::string archive = dir_ / "l.tar";
  const char* entries[] = {in.c_str(), nullptr};
  ASSERT_EQ(TarCreate(archive.c_str(), kTarBaseName, entries), 0);
  struct stat st;
  stat(in.c_str(), &st);
  char expect[256];
  snprintf(expect, sizeof expect, "-rwxr-x--x %3lu/%3ld    1234 Jan  2 03:04:05 2001  0 f\n",
           static_cast<unsigned long>(st.st_uid), static_cast<long>(st.st_gid));
  char* buf = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&buf, &size);
  // Lines on the stream carry no program-name prefix when listing, so this name never appears.
  TarInit("ignored-for-listing", stream, 0, nullptr);
  ASSERT_EQ(TarRead(archive.c_str(), kTarList, nullptr), 0);
  fclose(stream);
  EXPECT_EQ(std::string(buf, size), expect);
  free(buf);
  // The callback gets the listing with its own prefix.
  TarInit(nullptr, nullptr, 0, Capture);
  g_messages.clear();
  ASSERT_EQ(TarRead(archive.c_str(), kTarList, nullptr), 0);
  ASSERT_EQ(g_messages.size(), 1u);
  // The callback receives the listing line with "Extract: " in front and no trailing newline.
  EXPECT_EQ(g_messages[0] + "\n", std::string("Extract: ") + expect);
  unsetenv("TZ");
  tzset();
}

TEST_F(KrTar, ArchiveWriteErrorIsKept) {
  const std::string in = dir_ / "f";
  MakeFile(in, "data");
  const char* entries[] = {in.c_str(), nullptr};
  // After TarInit in SetUp, no error is stored yet.
  EXPECT_STREQ(TarLastError(), "");
  // Writing to /dev/full fails with ENOSPC, and its text becomes the stored error.
  EXPECT_EQ(TarCreate("/dev/full", 0, entries), kTarWriteError);
  EXPECT_STREQ(TarLastError(), strerror(ENOSPC));
  // TarInit clears the stored error.
  TarInit(nullptr, nullptr, 0, nullptr);
  EXPECT_STREQ(TarLastError(), "");
}

// ---- Extraction ----

TEST_F(KrTar, ExtractionCreatesParentsAndReplacesExistingFiles) {
  const std::string in = dir_ / "c";
  MakeFile(in, "c-data", 0444);
  g_source = {{in, "a/b/c.txt"}};
  g_sourceAt = 0;
  TarSetEntrySource(Source);
  const std::string archive = dir_ / "p.tar";
  ASSERT_EQ(TarCreate(archive.c_str(), 0, nullptr), 0);
  const std::string target = dir_ / "new/target";
  const std::string member = target + "/a/b/c.txt";
  const std::string outside = dir_ / "outside";
  MakeFile(outside, "outside");
  // First into a target that does not exist yet, then over a read-only
  // file, a hard link and a symbolic link to a file outside the target.
  const std::function<void()> before[] = {
      [] {},
      [] {},
      [&] { fs::remove(member); fs::create_hard_link(outside, member); },
      [&] { fs::remove(member); fs::create_symlink(outside, member); },
  };
  // The runs go in order: into a target that does not exist yet, then over the 0444 file left by
  // the first run, then over a hard link, then over a symbolic link, both pointing at outside.
  for (const auto& prepare : before) {
    prepare();
    ASSERT_EQ(TarRead(archive.c_str(), kTarExtract, target.c_str()), 0) << Joined();
    EXPECT_EQ(ReadFile(member), "c-data");
    // symlink_status checks the member itself, so a link left in place would fail here.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(member)));
    // outside keeps its content, so extraction replaced the name rather than writing through the
    // link.
    EXPECT_EQ(ReadFile(outside), "outside");
  }
}

TEST_F(KrTar, ExtractedFilesNeverKeepSetIdBits) {
  const std::string archive = dir_ / "modes.tar";
  WriteFile(archive, Archive({Member("suid", 0106755, '0', "x"), Member("sticky", 0101644, '0', "y"),
                              Member("sgid", 0102710, '0', "z"), Member("dir/", 047755, '5'),
                              Member("tmp/", 041777, '5')}));
  const std::string out = dir_ / "out";
  // A fixed umask of 022 makes the resulting modes predictable. It is restored before any
  // assertion can return early.
  const mode_t saved = umask(022);
  const int code = TarRead(archive.c_str(), kTarExtract, out.c_str());
  umask(saved);
  ASSERT_EQ(code, 0) << Joined();
  const struct {
    const char* path;
    mode_t mode;
  } expect[] = {{"suid", 0755}, {"sticky", 0644}, {"sgid", 0710}, {"dir", 01755}, {"tmp", 01755}};
  for (const auto& e : expect) {
    struct stat st;
    ASSERT_EQ(stat((out + "/" + e.path).c_str(), &st), 0) << e.path;
    EXPECT_EQ(st.st_mode & 07777, e.mode) << e.path;
  }
}

TEST_F(KrTar, DirectoriesThatCannotBeCreated) {
  TarInit(nullptr, nullptr, 0, Capture);
  // Root can override permissions, so the failures come from what nobody
  // can override: a file in the way, and a read-only mount (made inside a
  // private mount namespace of a child).
  const struct {
    const char* name;
    std::vector<std::string> members;
    const char* message;  // %T stands for the target directory
    int code;
  } cases[] = {
      {"file in the way", {Member("a/", 040755, '5')}, "failed to create directory %T/a/", kTarMkdirError},
      {"file in the way of a parent", {Member("a/b/", 040755, '5')}, "failed to create directory %T/a/b/",
       kTarMkdirError},
      {"file below a file", {Member("a/f", 0100644, '0', "f")}, "can't open output file %T/a/f", kTarNoOutput},
      {"read-only mount", {Member("ro/sub/", 040755, '5')}, "failed to create directory %T/ro/sub/",
       kTarMkdirError},
  };
  for (const auto& c : cases) {
    TempDir root;
    const std::string target = root / "target";
    // A regular file a sits where the members need a directory, and ro is where the read-only
    // mount goes.
    WriteFile(target + "/a", "in the way");
    fs::create_directory(target + "/ro");
    const std::string archive = root / "x.tar";
    WriteFile(archive, Archive(c.members));
    const std::string ro = target + "/ro";
    const ChildResult child = InChild([&] {
      // The mount namespace is made private first, so the read-only tmpfs over ro never reaches
      // the host. If any of these steps fails, the child returns 99.
      if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("tmpfs", ro.c_str(), "tmpfs", MS_RDONLY, nullptr) != 0)
        return 99;
      return TarRead(archive.c_str(), kTarExtract, target.c_str());
    });
    std::string message = c.message;
    message.replace(message.find("%T"), 2, target);
    EXPECT_EQ(child.status, c.code) << c.name;
    EXPECT_EQ(child.messages, message + "\n") << c.name;
    // The file in the way is never replaced, whatever failed.
    EXPECT_EQ(ReadFile(target + "/a"), "in the way") << c.name;
  }
}

TEST_F(KrTar, HostileArchivesWriteNothingOutsideTheTarget) {
  const struct {
    const char* file;
    const char* link;      // symbolic link placed in the target first
    const char* linkDest;
    int code;
    const char* message;   // %T stands for the target directory, %A for the archive
  } cases[] = {
      {"absolute.tar", nullptr, nullptr, kTarNoOutput,
       "member /tmp/ombrel-kr-tar-escape leaves the target directory [not extracted]"},
      {"dotdot.tar", nullptr, nullptr, kTarNoOutput, "member ../x leaves the target directory [not extracted]"},
      {"inner_dotdot.tar", nullptr, nullptr, kTarNoOutput,
       "member a/../../x leaves the target directory [not extracted]"},
      {"prefix_join.tar", nullptr, nullptr, kTarNoOutput, "member ../x leaves the target directory [not extracted]"},
      {"dotdot_dir.tar", nullptr, nullptr, kTarNoOutput, "member .. leaves the target directory [not extracted]"},
      {"via_link_tmp.tar", "lnk", "/tmp", kTarNoOutput,
       "can't open output file %T/lnk/ombrel-kr-tar-escape"},
      {"via_link_up.tar", "up", "..", kTarNoOutput,
       "can't open output file %T/up/x"},
      {"link_member.tar", nullptr, nullptr, kTarBadType, "unsupported file type lnk"},
      {"size_beyond_end.tar", nullptr, nullptr, kTarShortData, "premature end of input file %T/big"},
      {"mode_out_of_range.tar", nullptr, nullptr, kTarBadHeader, "checksum error on %A"},
      {"mode_not_octal.tar", nullptr, nullptr, kTarBadHeader, "checksum error on %A"},
      {"cut_100.tar", nullptr, nullptr, -1, "read error on %A"},
      {"cut_512.tar", nullptr, nullptr, kTarShortData, "premature end of input file %T/f"},
      {"cut_1500.tar", nullptr, nullptr, kTarShortData, "premature end of input file %T/f"},
      {"cut_3584.tar", nullptr, nullptr, -1, "read error on %A"},
  };
  for (const auto& c : cases) {
    TempDir root;
    const std::string target = root / "target";
    fs::create_directory(target);
    WriteFile(root / "sentinel", "keep");
    // The link is placed in the target before extraction, so a member path through it would lead
    // outside.
    if (c.link) {
      ASSERT_EQ(symlink(c.linkDest, (target + "/" + c.link).c_str()), 0);
    }
    const std::string archive = kFixtures + "/" + c.file;
    g_messages.clear();
    EXPECT_EQ(TarRead(archive.c_str(), kTarExtract, target.c_str()), c.code) << c.file;
    std::string message = c.message;
    // Each placeholder is replaced at most once, where it appears.
    for (auto [key, value] : {std::pair{"%T", target}, std::pair{"%A", archive}})
      if (auto at = message.find(key); at != std::string::npos) message.replace(at, 2, value);
    EXPECT_TRUE(HasMessage(message)) << c.file << ": " << Joined();
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(root.path())) names.insert(e.path().filename());
    // Afterwards root must hold only the sentinel and the target, so nothing was written beside
    // them.
    EXPECT_EQ(names, (std::set<std::string>{"sentinel", "target"})) << c.file;
    EXPECT_EQ(ReadFile(root / "sentinel"), "keep");
    // symlink_status makes even a dangling link at the probe path count as an escape.
    EXPECT_FALSE(fs::exists(fs::symlink_status(kEscapeProbe))) << c.file;
  }
}

TEST_F(KrTar, ReadsTheGoodFixtureAndAPeersArchive) {
  const std::string out = dir_ / "good";
  ASSERT_EQ(TarRead((kFixtures + "/good.tar").c_str(), kTarExtract, out.c_str()), 0) << Joined();
  EXPECT_EQ(ReadFile(out + "/dir/sub/f"), std::string(3000, 'z'));
  // The empty member g becomes an empty file, not a missing one.
  EXPECT_EQ(ReadFile(out + "/g"), "");
}

// ---- Interoperation with GNU tar ----

class KrTarPeer : public KrTar {
 protected:
  void SetUp() override {
    // The peer is part of the test set-up: without it these tests fail.
    ASSERT_EQ(access(kGnuTar, X_OK), 0) << "GNU tar is not installed at " << kGnuTar;
    KrTar::SetUp();
    // Members with every name shape: short, 99, split 145 + 99, a name part
    // of exactly 100, and data sizes around block edges.
    const std::string d150(150, 'd');
    // The names cover a short one, 99 characters, a 145 + 99 split and a name part of exactly 100.
    // The sizes are 1, 512, 513, and three 10240-byte records plus 7.
    files_ = {{"src/short", "s", 0640},
              {"src/" + std::string(95, 'a'), std::string(512, 'b'), 0600},
              {"src/" + std::string(70, 'd') + "/" + std::string(70, 'e') + "/" + std::string(99, 'n'),
               std::string(513, 'c'), 0755},
              {"src/p/" + std::string(100, 'm'), std::string(10240 * 3 + 7, 'e'), 0644}};
    // Each file's modification time depends on its mode, so times that were swapped or lost are
    // detected.
    for (const auto& f : files_) MakeFile(dir_ / f.path, f.content, f.mode, 1100000000 + f.mode);
  }
  struct File {
    std::string path, content;
    int mode;
  };
  std::vector<File> files_;
};

TEST_F(KrTarPeer, GnuTarReadsOurArchives) {
  const std::string archive = dir_ / "ours.tar";
  std::vector<const char*> entries;
  for (const auto& f : files_) entries.push_back(f.path.c_str());
  entries.push_back(nullptr);
  testsupport::RunOptions options;
  options.cwd = dir_.path();
  {
    InDirectory in(dir_.path());
    // The archive is created from inside dir_, so the stored names are the relative src/... paths.
    ASSERT_EQ(TarCreate(archive.c_str(), 0, entries.data()), 0) << Joined();
  }
  auto list = testsupport::RunProgram(kGnuTar, {"-tvf", archive}, options);
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.err, "");
  // The verbose listing ends each line with the member path.
  for (const auto& f : files_) EXPECT_NE(list.out.find(" " + f.path + "\n"), std::string::npos) << f.path;
  fs::create_directory(dir_ / "x");
  // -p makes the peer keep the stored modes, which are compared below.
  auto extract = testsupport::RunProgram(kGnuTar, {"-xpf", archive, "-C", dir_ / "x"}, options);
  ASSERT_EQ(extract.status, 0) << extract.err;
  EXPECT_EQ(extract.err, "");
  for (const auto& f : files_) {
    const std::string path = dir_ / ("x/" + f.path);
    EXPECT_EQ(ReadFile(path), f.content) << f.path;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(f.mode)) << f.path;
    EXPECT_EQ(st.st_mtime, 1100000000 + f.mode) << f.path;
  }
}

TEST_F(KrTarPeer, WeReadGnuTarUstarArchives) {
  MakeFile(dir_ / "src/caf\xc3\xa9", "accent", 0644, 1100000000 + 0644);  // makes the unsigned and signed sums differ
  fs::create_directory(dir_ / "src/empty");
  chmod((dir_ / "src/empty").c_str(), 0750);
  const std::string archive = dir_ / "gnu.tar";
  testsupport::RunOptions options;
  options.cwd = dir_.path();
  // --format=ustar makes the peer write plain ustar headers.
  auto create = testsupport::RunProgram(kGnuTar, {"--format=ustar", "-cf", archive, "src"}, options);
  ASSERT_EQ(create.status, 0) << create.err;
  g_messages.clear();
  ASSERT_EQ(TarRead(archive.c_str(), kTarList, nullptr), 0) << Joined();
  EXPECT_TRUE(std::any_of(g_messages.begin(), g_messages.end(), [](const std::string& m) {
    // rfind(..., 0) == 0 tests for a prefix. The directory is listed with its trailing slash and
    // mode drwxr-x---.
    return m.rfind("Extract: drwxr-x---", 0) == 0 && m.ends_with(" src/empty/");
  })) << Joined();
  const std::string out = dir_ / "ours";
  ASSERT_EQ(TarRead(archive.c_str(), kTarExtract, out.c_str()), 0) << Joined();
  // The accented file joins the expected members, with its time from MakeFile above.
  files_.push_back({"src/caf\xc3\xa9", "accent", 0644});
  for (const auto& f : files_) {
    const std::string path = out + "/" + f.path;
    EXPECT_EQ(ReadFile(path), f.content) << f.path;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1100000000 + f.mode) << f.path;
  }
  struct stat st;
  ASSERT_EQ(stat((out + "/src/empty").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

}  // namespace
