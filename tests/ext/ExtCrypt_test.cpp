/*
 * Checks the reversible scrambling keyed by a file's base name, the line and block ciphers keyed
 * by a 64-bit integer, and the file and list writers and readers built on the scrambling. Two
 * helpers wrap ScrambleBuffer and UnscrambleBuffer so that each call expects success and an output
 * length equal to the returned string's size, which lets most tests compare strings directly. The
 * scrambled format is pinned in two ways. Fixed outputs and key-stream properties cover it: the
 * first four bytes only gain the high bit, and the rest follow a stream that repeats every 256
 * bytes and starts at a point ScrambleStart derives from the name. The ciphers are pinned by round
 * trips over many keys and sizes, and by known answers read from a fixture file after RandomSeed
 * fixes the generator that draws their padding.
 */
#include "ext/ExtCrypt.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <random>
#include <string>
#include <vector>

#include "containers/TStrings.h"
#include "ext/ExtErrors.h"
#include "ext/ExtFiles.h"
#include "ext/ExtMath.h"
#include "tests/support/TestSupport.h"

namespace {

// Expects a return of 1 and a length out-parameter equal to the returned string's size. The output
// is still returned after a failed expectation, so the caller's own comparison also reports the
// difference.
std::string Scrambled(const char* name, const std::string& data) {
  std::string out;
  int64_t length = -1;
  ExtError error;
  EXPECT_EQ(ScrambleBuffer(name, data.data(), static_cast<int64_t>(data.size()), &out, &length, &error), 1);
  EXPECT_EQ(length, static_cast<int64_t>(out.size()));
  return out;
}

// Same contract as Scrambled, in the other direction.
std::string Unscrambled(const char* name, const std::string& data) {
  std::string out;
  int64_t length = -1;
  ExtError error;
  EXPECT_EQ(UnscrambleBuffer(name, data.data(), static_cast<int64_t>(data.size()), &out, &length, &error), 1);
  EXPECT_EQ(length, static_cast<int64_t>(out.size()));
  return out;
}

// Draws only values 0 to 127, so no byte carries the high bit that scrambled buffers show in their
// first four bytes. The buffer therefore always counts as plain.
std::string RandomText(std::mt19937& random, std::size_t size) {
  std::string s(size, ' ');
  for (char& c : s) c = static_cast<char>(random() % 128);
  return s;
}

// Draws full 0 to 255 bytes, including NUL and high-bit bytes, because the block cipher is not
// limited to text.
std::string RandomBytes(std::mt19937& random, std::size_t size) {
  std::string s(size, ' ');
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

// Buffers of four bytes or fewer come back unchanged and unmarked. A null pointer, or a zero
// length, yields an empty result.
TEST(ExtCrypt, ShortBuffersAreNeverScrambled) {
  for (const std::string& data : {std::string("a"), std::string("abcd")}) {
    EXPECT_EQ(Scrambled("report.xml", data), data);
    EXPECT_EQ(IsScrambled(data.data(), static_cast<int64_t>(data.size())), 0);
  }
  // Starts out holding old text, to show that the call replaces the output rather than appending
  // to it.
  std::string out = "stale";
  int64_t length = -1;
  ExtError error;
  // Null data with a nonzero length still succeeds, with empty output and length 0.
  EXPECT_EQ(ScrambleBuffer("x", nullptr, 10, &out, &length, &error), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(length, 0);
  EXPECT_EQ(UnscrambleBuffer("x", "abc", 0, &out, &length, &error), 1);
  EXPECT_EQ(out, "");
}

// Five bytes is the smallest size that gets scrambled: four bytes carry the mark and a single byte
// goes through the key stream.
TEST(ExtCrypt, FiveByteBufferChangesOnlyItsLastByte) {
  const std::string plain = "<?xml";
  std::string scrambled = Scrambled("report.xml", plain);
  ASSERT_EQ(scrambled.size(), 5u);
  // The mark only sets the high bit of each of the first four bytes: for example, '<' (0x3C)
  // becomes 0xBC.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<unsigned char>(scrambled[i]), static_cast<unsigned char>(plain[i]) | 0x80);
  EXPECT_NE(scrambled[4], plain[4]);
  EXPECT_EQ(IsScrambled(scrambled.data(), 5), 1);
  EXPECT_EQ(Unscrambled("report.xml", scrambled), plain);
}

// Files scrambled once must stay readable for ever: the key table, the start
// constant and the name checksum are pinned by values worked out separately.
TEST(ExtCrypt, ScrambledFormatIsStable) {
  // A null name and a 5000-character name must also give fixed starts, so neither may depend on
  // memory contents or on a length limit.
  EXPECT_EQ(ScrambleStart("report.xml"), 35u);
  EXPECT_EQ(ScrambleStart(nullptr), 246u);
  EXPECT_EQ(ScrambleStart(std::string(5000, 'x').c_str()), 204u);
  const std::string expected = "\xbc\xbf\xf8\xed\x6d\xcc\x95\x5b\x2e\x21\x8c\xf5\x3b\x8e\xaa\x90\xde\x21\x13\x03\x42";
  EXPECT_EQ(Scrambled("report.xml", "<?xml version=\"1.0\"?>"), expected);
}

// Scrambling zeros yields the key stream itself: it must not depend on where
// the buffer lies in memory or on its length, and it repeats every 256 bytes.
TEST(ExtCrypt, KeyStreamIsTheSameAtEveryAlignmentAndLength) {
  // Four mark bytes, three full 256-byte periods and a 37-byte tail: 4 + 768 + 37 = 809 bytes,
  // enough to see the stream repeat more than twice.
  const std::size_t span = 4 + 3 * 256 + 37;
  std::vector<char> reference(span, 0);
  // Works in place. From index 4 on, the zeros become the key stream itself, which the checks
  // below use as the reference.
  ScrambleData("report.xml", reference.data(), static_cast<int64_t>(span), kScramble);
  // From the second period on, each byte must equal the byte 256 places before it.
  for (std::size_t k = 4 + 256; k < span; ++k) ASSERT_EQ(reference[k], reference[k - 256]) << k;
  std::vector<char> arena(span + 64);
  // Offsets 0 to 39 cover every remainder modulo 8, 16 and 32. The lengths fall below, inside and
  // past a period, and each must reproduce the reference from byte 4 on.
  for (std::size_t offset = 0; offset < 40; ++offset) {
    for (std::size_t length : {std::size_t{5}, std::size_t{37}, std::size_t{263}, std::size_t{300}, span}) {
      char* at = arena.data() + offset;
      // Cleared before each pass, because the previous pass left scrambled bytes in the arena.
      std::fill(at, at + length, 0);
      ScrambleData("report.xml", at, static_cast<int64_t>(length), kScramble);
      ASSERT_TRUE(std::equal(at + 4, at + length, reference.begin() + 4)) << offset << " / " << length;
    }
  }
  // The copying path must produce the same stream as the in-place one once the header is forced to
  // four 7-bit letters.
  const std::string zeros(span, '\0');
  std::string copy = zeros;
  copy[0] = copy[1] = copy[2] = copy[3] = 'x';  // 7-bit, so the copy is scrambled
  std::string scrambled = Scrambled("report.xml", copy);
  EXPECT_TRUE(std::equal(scrambled.begin() + 4, scrambled.end(), reference.begin() + 4));
}

// Unscrambling leaves an unmarked buffer as it is, and scrambling leaves a marked one as it is, so
// neither operation is ever applied twice.
TEST(ExtCrypt, MarkedAndPlainBuffersAreLeftAlone) {
  const std::string plain = "<root>plain text file</root>\n";
  EXPECT_EQ(Unscrambled("report.xml", plain), plain);
  std::string once = Scrambled("report.xml", plain);
  EXPECT_NE(once, plain);
  EXPECT_EQ(Scrambled("report.xml", once), once);
}

// A directory path, an archive prefix up to '!' and a trailing date-time stamp are all dropped
// before the start is derived. A null name, the empty name and "MyFileName" share a single start,
// which differs from that of "report.xml".
TEST(ExtCrypt, KeyStreamStartFollowsTheBaseName) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"report.xml", "report.xml.09.10.20-14:30", true},
      {"report.xml", "/data/ws/Output/report.xml", true},
      {"report.xml", "archive.tar!dir/report.xml", true},
      {"report.xml", nullptr, false},
      {nullptr, "MyFileName", true},
      {"", "MyFileName", true},
      // Not a time stamp: the suffix stays part of the name.
      {"report.xml", "report.xml.09.10.2x-14:30", false},
      {"report.xml", "report.xml-09.10.20-14:30", false},
      // A name that is only the stamp keeps it.
      {".09.10.20-14:30", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a ? c.a : "NULL") + " vs " + (c.b ? c.b : "NULL"));
    // Only equality of the two starts is checked, so the table says which names group together
    // without fixing any start value.
    EXPECT_EQ(ScrambleStart(c.a) == ScrambleStart(c.b), c.same);
  }
  // The copy's bytes are scrambled exactly like the original's.
  const std::string text = "<?xml version=\"1.0\"?><list/>";
  // An equal start implies equal bytes: a stamped copy under /tmp scrambles like the original, and
  // it unscrambles the original's output.
  EXPECT_EQ(Scrambled("report.xml", text), Scrambled("/tmp/report.xml.09.10.20-14:30", text));
  EXPECT_EQ(Unscrambled("report.xml.09.10.20-14:30", Scrambled("report.xml", text)), text);
}

// Cycles through four names, null included, over 200 texts of 5 to 3004 bytes (random() % 3000 +
// 5). The lower bound keeps every buffer above the size that is left unscrambled.
TEST(ExtCrypt, ScrambleRoundTripOnRandomText) {
  std::mt19937 random(11);
  const char* names[] = {"a", "repository.txt", "/ws/Questions/q1.xml", nullptr};
  for (int round = 0; round < 200; ++round) {
    const std::string text = RandomText(random, random() % 3000 + 5);
    const char* name = names[round % 4];
    std::string scrambled = Scrambled(name, text);
    ASSERT_EQ(Unscrambled(name, scrambled), text) << "round " << round;
  }
  // Past any chunking: one large buffer.
  const std::string big = RandomText(random, 1 << 20);
  EXPECT_EQ(Unscrambled("big.xml", Scrambled("big.xml", big)), big);
}

// The output string of the copying operations may hold anything before the
// call, longer or shorter than the result: the result is the same.
TEST(ExtCrypt, CopyingOperationsIgnoreWhatTheOutputHeld) {
  std::mt19937 random(17);
  std::string out;
  ExtError error;
  // The sizes alternate between large and small, so the reused output must both grow and shrink.
  // Size 3 is at or below four bytes and is copied unchanged.
  for (std::size_t size : {std::size_t{40000}, std::size_t{5}, std::size_t{70000}, std::size_t{3}, std::size_t{16390}}) {
    SCOPED_TRACE(size);
    const std::string text = RandomText(random, size);
    const std::string fresh = Scrambled("repository.txt", text);
    int64_t length = -1;
    ASSERT_EQ(ScrambleBuffer("repository.txt", text.data(), static_cast<int64_t>(size), &out, &length, &error), 1);
    // The result must equal that of a fresh call with an empty output string.
    EXPECT_TRUE(out == fresh);
    EXPECT_EQ(length, static_cast<int64_t>(size));
    ASSERT_EQ(UnscrambleBuffer("repository.txt", fresh.data(), static_cast<int64_t>(size), &out, &length, &error), 1);
    EXPECT_TRUE(out == text);
    // Before the next size, fills the output with more 0xFF bytes than the next result holds, so a
    // kept tail or stray high-bit byte would show.
    out.assign(size + 100, '\xff');
  }
}

// kNoEncryption passes a line through unchanged. Every other key adds exactly kLinePadding
// characters and never emits NUL, so the cipher text survives as a C string. The keys probe the
// 16-bit boundaries, negative values and both int64 extremes.
TEST(ExtCrypt, LineCipherRoundTrip) {
  std::mt19937 random(5);
  const int64_t keys[] = {-1, 0, 1, 65534, 65535, 65536, 123456789, -2, -65536, INT64_MAX, INT64_MIN};
  const std::string lines[] = {"", "x", "DB_HOST=server01;PORT=1521", std::string(300, 'q')};
  for (int64_t key : keys) {
    for (const std::string& line : lines) {
      SCOPED_TRACE(std::to_string(key) + " / " + std::to_string(line.size()));
      std::string cipher, back;
      ASSERT_EQ(EncryptLine(key, line.c_str(), &cipher), 1);
      if (key == kNoEncryption) {
        EXPECT_EQ(cipher, line);
      } else {
        ASSERT_EQ(cipher.size(), line.size() + kLinePadding);
        EXPECT_EQ(cipher.find('\0'), std::string::npos);
      }
      // Decryption reads the cipher through c_str, which is why an embedded NUL would lose data.
      ASSERT_EQ(DecryptLine(key, cipher.c_str(), &back), 1);
      EXPECT_EQ(back, line);
    }
  }
  std::string out = "stale";
  // Input that does not decode returns 0 and clears the output. A null line is refused.
  EXPECT_EQ(DecryptLine(7, "too short", &out), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(EncryptLine(7, nullptr, &out), 0);
}

// Keys 1 and 2 place the same characters differently, so the key chooses a permutation. Decrypting
// with the wrong key must not restore the line.
TEST(ExtCrypt, LineCipherPermutesWithTheKey) {
  const std::string line(100, 'a');
  std::string a, b;
  // The hundred 'a's are interchangeable, so only the ten digits can show where characters moved.
  EncryptLine(1, (line + "0123456789").c_str(), &a);
  EncryptLine(2, (line + "0123456789").c_str(), &b);
  // The same characters, differently placed: the digits land elsewhere.
  EXPECT_NE(a.find('5'), b.find('5'));
  std::string back;
  DecryptLine(2, a.c_str(), &back);
  EXPECT_NE(back, line + "0123456789");
}

// Keys include zero, negatives and INT64_MIN. The sizes run from one byte past 65536, with 64512
// and 64513 one byte apart.
TEST(ExtCrypt, BlockCipherRoundTrip) {
  std::mt19937 random(3);
  const int64_t keys[] = {-1, 0, 1, 65535, 987654321, -7, INT64_MIN};
  const std::size_t sizes[] = {1, 1000, 65536 - 1024, 65536 - 1023, 65536, 200000};
  for (int64_t key : keys) {
    for (std::size_t size : sizes) {
      SCOPED_TRACE(std::to_string(key) + " / " + std::to_string(size));
      const std::string data = RandomBytes(random, size);
      std::string cipher, back;
      int64_t cipherLength = -1, backLength = -1;
      ExtError error;
      ASSERT_EQ(EncryptBlock(key, data.data(), static_cast<int64_t>(size), &cipher, &cipherLength, &error), 1);
      // For example, size 1000 under key 1 must give 1000 + kBlockPadding bytes, while
      // kNoEncryption adds nothing.
      EXPECT_EQ(cipherLength, static_cast<int64_t>(size + (key == kNoEncryption ? 0 : kBlockPadding)));
      if (key != kNoEncryption) {
        // Only the first size bytes are compared, because the padding follows them.
        EXPECT_NE(cipher.substr(0, size), data);
      }
      ASSERT_EQ(DecryptBlock(key, cipher.data(), cipherLength, &back, &backLength, &error), 1);
      EXPECT_EQ(backLength, static_cast<int64_t>(size));
      EXPECT_TRUE(back == data);
    }
  }
}

TEST(ExtCrypt, BlockCipherEdges) {
  ExtError error;
  std::string out = "stale";
  int64_t length = -1;
  const std::string padding(kBlockPadding, 'p');
  // A cipher text of exactly kBlockPadding bytes decrypts to empty data of length 0.
  EXPECT_EQ(DecryptBlock(5, padding.data(), kBlockPadding, &out, &length, &error), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(length, 0);
  // Null data with a nonzero length succeeds and produces nothing.
  EXPECT_EQ(EncryptBlock(5, nullptr, 10, &out, &length, &error), 1);
  EXPECT_EQ(length, 0);
  // A wrong key does not give the data back.
  const std::string data(5000, 'd');
  std::string cipher, back;
  int64_t cipherLength, backLength;
  // 5006 is the 5000 'd's plus the six characters of "marker".
  EncryptBlock(1, (data + "marker").data(), 5006, &cipher, &cipherLength, &error);
  DecryptBlock(2, cipher.data(), cipherLength, &back, &backLength, &error);
  EXPECT_NE(back, data + "marker");
}

// Converts pairs of hex digits to bytes. A lone "-" means the empty string, because an empty field
// would shift the whitespace-split columns of a row.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  if (hex == "-") return bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// The encrypted formats are pinned by known answers that a separate script
// (tests/fixtures/crypt/make_vectors.py) works out from the written rules of
// the generator and the two ciphers.  Each case starts from a known
// generator state, since the padding is drawn from it.
TEST(ExtCrypt, CipherFormatsMatchTheKnownAnswers) {
  // The fixture root comes from the OMBREL_FIXTURES macro.
  const std::string folder = std::string(OMBREL_FIXTURES) + "/crypt/";
  std::ifstream vectors(folder + "vectors.txt");
  ASSERT_TRUE(vectors.good());
  int lines = 0, blocks = 0;
  for (std::string row; std::getline(vectors, row);) {
    // Blank lines and lines starting with '#' are notes.
    if (row.empty() || row[0] == '#') continue;
    std::istringstream fields(row);
    std::string kind, third, fourth;
    uint64_t start = 0;
    int64_t key = 0;
    // Each row holds kind, generator start and key. Line rows then give plain and cipher text in
    // hex; block rows give the plain length and the name of a file holding the cipher.
    fields >> kind >> start >> key >> third >> fourth;
    SCOPED_TRACE(row.substr(0, 60));
    ExtError error;
    if (kind == "line") {
      ++lines;
      const std::string plain = FromHex(third), expected = FromHex(fourth);
      // Must come directly before the encryption: the padding is drawn from this generator, so any
      // other draw in between would change the output.
      RandomSeed(start);
      std::string cipher, back;
      ASSERT_EQ(EncryptLine(key, plain.c_str(), &cipher), 1);
      EXPECT_EQ(cipher, expected);
      ASSERT_EQ(DecryptLine(key, expected.c_str(), &back), 1);
      EXPECT_EQ(back, plain);
    } else {
      ++blocks;
      ASSERT_EQ(kind, "block");
      std::string plain(std::stoul(third), '\0');
      // The plain block is computed, byte i being (i * 7 + 3) % 256 (3, 10, 17, ...), so the
      // vectors file only needs its length.
      for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>((i * 7 + 3) % 256);
      // A missing cipher file gives an empty expectation, which fails the comparison below rather
      // than aborting the loop.
      const std::string expected = testsupport::ReadFile(folder + fourth).value_or("");
      RandomSeed(start);
      std::string cipher, back;
      int64_t length = 0;
      ASSERT_EQ(EncryptBlock(key, plain.data(), static_cast<int64_t>(plain.size()), &cipher, &length, &error), 1);
      EXPECT_TRUE(cipher == expected) << "encrypted block differs from " << fourth;
      ASSERT_EQ(DecryptBlock(key, expected.data(), static_cast<int64_t>(expected.size()), &back, &length, &error), 1);
      EXPECT_TRUE(back == plain);
    }
  }
  // Fixed counts catch a vectors file that is missing rows, since the loop alone would pass over
  // an empty file.
  EXPECT_EQ(lines, 3);
  EXPECT_EQ(blocks, 2);
}

// A scrambled file is keyed by its base name only: another installation
// that finds the file elsewhere, or under a directory whose name holds a
// "!", still reads it.  Checked on the stored bytes, for the plain writer
// and the list variant.
TEST(ExtCrypt, ScrambledFilesAreKeyedByTheirBaseName) {
  testsupport::TempDir dir;
  // '!' appears in both the directory and the file name. The key is "c!d", what follows the last
  // '/', so the '!' of a base name is kept.
  const std::string folder = dir / "d!x";
  // Mode 0700 keeps the directory private to the test user.
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string path = folder + "/c!d";
  const std::string text = "<?xml version=\"1.0\"?><questions/>";
  ExtError error;
  ASSERT_EQ(WriteScrambledFile(path.c_str(), text.data(), static_cast<int64_t>(text.size()), &error), 1);
  const std::string stored = testsupport::ReadFile(path).value_or("");
  ASSERT_EQ(IsScrambled(stored.data(), static_cast<int64_t>(stored.size())), 1);
  EXPECT_EQ(Unscrambled("c!d", stored), text);
  // Byte-for-byte equal to ScrambleBuffer under the base name alone, so the directory plays no
  // part.
  EXPECT_EQ(stored, Scrambled("c!d", text));

  // Read back from a copy elsewhere, under the same base name.
  testsupport::WriteFile(dir / "c!d", Scrambled("c!d", text));
  std::string back;
  int64_t length = 0;
  ASSERT_EQ(ReadScrambledFile((dir / "c!d").c_str(), &back, &length, &error), 1);
  EXPECT_EQ(back, text);
  ASSERT_EQ(ReadScrambledFile(path.c_str(), &back, &length, &error), 1);
  EXPECT_EQ(back, text);

  TStrings items;
  TStrings__Add(items, "first line of the list");
  TStrings__Add(items, "second");
  // The list is stored as its lines joined by '\n' with a trailing NUL, then scrambled under the
  // base name.
  ASSERT_EQ(TStrings__SaveToScrambledFile(items, path.c_str(), &error), 1);
  const std::string listBytes = testsupport::ReadFile(path).value_or("");
  EXPECT_EQ(Unscrambled("c!d", listBytes), std::string("first line of the list\nsecond") + '\0');
  testsupport::WriteFile(dir / "c!d", listBytes);
  TStrings loaded;
  // Reading back from the moved copy must restore the same items in order.
  ASSERT_EQ(TStrings__LoadFromScrambledFile(loaded, (dir / "c!d").c_str(), &error), 1);
  EXPECT_EQ(loaded.items, items.items);
}

}  // namespace
