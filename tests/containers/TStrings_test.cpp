// The basic string list: growth, insertion, searches, and the line-based
// file operations with their error reports.
#include "containers/TStrings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "ext/ExtErrors.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Returns a copy of the items so comparisons do not alias the list.
std::vector<std::string> Items(const TStrings& list) { return list.items; }

TStrings Make(const std::vector<std::string>& items) {
  TStrings list;
  TStrings__Init(list);
  // Add appends, so Make keeps the given order.
  for (const auto& item : items) TStrings__Add(list, item.c_str());
  return list;
}

std::string Numbered(int i) { return "item-" + std::to_string(i); }

TEST(TStrings, GrowsOncePerThousandAndKeepsEveryItem) {
  TStrings list;
  TStrings__Init(list);
  // Capacity after the given number of additions.
  const std::vector<std::pair<int, std::size_t>> checkpoints = {
      {1, 1001}, {999, 1001}, {1000, 1001}, {1001, 2001}, {2000, 2001}, {2001, 3001}};
  int added = 0;
  for (const auto& [count, capacity] : checkpoints) {
    while (added < count) TStrings__Add(list, Numbered(added++).c_str());
    ASSERT_EQ(list.count(), count);
    EXPECT_EQ(list.items.capacity(), capacity) << "after " << count << " additions";
  }
  // Every item survives both reallocations in order.
  for (int i = 0; i < added; ++i) ASSERT_STREQ(list[i], Numbered(i).c_str());

  // Deleting down to a full thousand and deleting the last item of it.
  while (list.count() > 1000) TStrings__Delete(list, list.count() - 1);
  TStrings__Delete(list, 999);
  EXPECT_EQ(list.count(), 999);
  EXPECT_STREQ(list[998], Numbered(998).c_str());

  TStrings__Clear(list);
  EXPECT_EQ(list.count(), 0);
  // Clear releases the storage, not just the count.
  EXPECT_EQ(list.items.capacity(), 0u);
}

TEST(TStrings, AddingOneOfItsOwnItemsAcrossAReallocation) {
  TStrings list;
  TStrings__Init(list);
  // 1000 items reach the limit of the first capacity, so the next Add reallocates.
  for (int i = 0; i < 1000; ++i) TStrings__Add(list, Numbered(i).c_str());
  // Both calls reallocate the array while the argument points into it.
  TStrings__Add(list, list[3]);
  // This brings the count to 2000, so the Insert below is the 2001st item and reallocates again.
  for (int i = 1001; i < 2000; ++i) TStrings__Add(list, "x");
  TStrings__Insert(list, list[5], 0);
  // The copy was added at index 1000 and moved to 1001 when the Insert put item-5 at the front.
  EXPECT_STREQ(list[1000 + 1], "item-3");
  EXPECT_STREQ(list[0], "item-5");
}

TEST(TStrings, InsertDeleteAndNull) {
  struct Case {
    const char* name;
    int64_t index;
    std::vector<std::string> expected;
  };
  // An index from 0 to count-1 inserts before that item. The index count, -1 or any larger value
  // appends.
  const Case cases[] = {
      {"front", 0, {"n", "a", "b", "c"}},
      {"middle", 1, {"a", "n", "b", "c"}},
      {"last index", 2, {"a", "b", "n", "c"}},
      {"count appends", 3, {"a", "b", "c", "n"}},
      {"minus one appends", -1, {"a", "b", "c", "n"}},
      {"far beyond appends", 99, {"a", "b", "c", "n"}},
  };
  for (const auto& c : cases) {
    TStrings list = Make({"a", "b", "c"});
    TStrings__Insert(list, "n", c.index);
    EXPECT_EQ(Items(list), c.expected) << c.name;
  }

  TStrings list = Make({"a", "b", "c"});
  // Null strings are ignored, and Delete ignores -1 and count.
  TStrings__Add(list, nullptr);
  TStrings__Insert(list, nullptr, 0);
  TStrings__Delete(list, -1);
  TStrings__Delete(list, 3);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "b", "c"}));
  TStrings__Delete(list, 1);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "c"}));
}

TEST(TStrings, Searches) {
  // IndexOf compares case-sensitively from the front, so "beta" is at 4. IndexOfNoCase finds
  // "Beta" at 1 first.
  const TStrings list = Make({"alpha", "Beta", "alphabet", "gamma", "beta"});
  EXPECT_EQ(TStrings__IndexOf(list, "beta"), 4);
  EXPECT_EQ(TStrings__IndexOf(list, "BETA"), -1);
  EXPECT_EQ(TStrings__IndexOf(list, nullptr), -1);
  EXPECT_EQ(TStrings__IndexOfNoCase(list, "BETA"), 1);

  struct PrefixCase {
    const char* pattern;
    int result;
    int64_t index;
  };
  // Unlike the sorted list, a miss here gives index -1 rather than an insertion point. The empty
  // pattern matches the first item.
  const PrefixCase prefixes[] = {
      {"alphabet", 1, 2},  // the exact match wins over the earlier prefix match
      {"alph", 1, 0},
      {"gam", 1, 3},
      {"", 1, 0},
      {"delta", 0, -1},
      {nullptr, 0, -1},
  };
  for (const auto& c : prefixes) {
    int64_t index = 42;
    EXPECT_EQ(TStrings__FindPrefix(list, c.pattern, &index), c.result) << (c.pattern ? c.pattern : "NULL");
    EXPECT_EQ(index, c.index) << (c.pattern ? c.pattern : "NULL");
  }

  struct SubstringCase {
    const char* pattern;
    int result;
    int64_t index;
    int64_t position;
  };
  // Each case gives the first item containing the pattern and the byte offset within it. For
  // example, "bet" is found in "alphabet" at offset 5, since "Beta" at index 1 differs in case. A
  // miss sets both outputs to -1.
  const SubstringCase substrings[] = {
      {"pha", 1, 0, 2}, {"bet", 1, 2, 5}, {"mm", 1, 3, 2}, {"zeta", 0, -1, -1}, {nullptr, 0, -1, -1}};
  for (const auto& c : substrings) {
    int64_t index = 42;
    int64_t position = 42;
    EXPECT_EQ(TStrings__FindSubstring(list, c.pattern, &index, &position), c.result);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(position, c.position);
  }
}

TEST(TStrings, PrintAndDump) {
  const TStrings list = Make({"one", "two"});
  testing::internal::CaptureStdout();
  // Print writes each item on its own line and returns the number printed.
  EXPECT_EQ(TStrings__Print(list), 2);
  TStrings__Dump(list);
  const std::string out = testing::internal::GetCapturedStdout();
  char expected[256];
  // Dump prints the index, the address of the slot, the address of the string and the text. The
  // expected line is built with the same %p format so the addresses match exactly.
  std::snprintf(expected, sizeof expected, "one\ntwo\n0 : %p %p one\n1 : %p %p two\n",
                static_cast<const void*>(&list.items[0]), static_cast<const void*>(list[0]),
                static_cast<const void*>(&list.items[1]), static_cast<const void*>(list[1]));
  EXPECT_EQ(out, expected);
}

TEST(TStrings, LoadSplitsLinesIntoPieces) {
  // A 10000-character line is split into items of at most 8191 characters, 8191 + 1809.
  const std::string longLine(10000, 'L');
  // A line of exactly 8191 characters fills a piece. Its newline then ends an empty piece, giving
  // the extra "" item in the last case.
  const std::string fullPiece(8191, 'P');
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {"plain", "a\nb\n", {"a", "b"}},
      {"no final newline", "a\nb", {"a", "b"}},
      {"carriage return before line feed", "x\r\ny", {"x", "y"}},
      {"only one carriage return removed", "x\r\r\n", {"x\r"}},
      {"carriage return alone is no line end", "x\ry\n", {"x\ry"}},
      {"empty lines kept", "\na\n\n", {"", "a", ""}},
      {"empty file", "", {}},
      {"long line in pieces", longLine + "\n", {std::string(8191, 'L'), std::string(1809, 'L')}},
      {"full piece then empty piece", fullPiece + "\nz\n", {fullPiece, "", "z"}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    WriteFile(dir / "in.txt", c.content);
    // The stale item shows that a successful load replaces earlier content.
    TStrings list = Make({"stale"});
    ExtError error;
    ASSERT_EQ(TStrings__LoadFromFile(list, (dir / "in.txt").c_str(), &error), 1) << c.name;
    // A successful load also resets the error code to 0.
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(Items(list), c.items) << c.name;
  }
}

TEST(TStrings, SaveAppendAndLoadBack) {
  TempDir dir;
  const std::string path = dir / "out.txt";
  ExtError error;

  TStrings empty;
  TStrings__Init(empty);
  // Saving an empty list still creates the file, with no content.
  ASSERT_EQ(TStrings__SaveToFile(empty, path.c_str(), &error), 1);
  EXPECT_EQ(ReadFile(path), "");

  const TStrings list = Make({"first", "", "third"});
  ASSERT_EQ(TStrings__SaveToFile(list, path.c_str(), &error), 1);
  // Every item, including empty ones and the last, is followed by one line feed.
  EXPECT_EQ(ReadFile(path), "first\n\nthird\n");
  // AppendToFile writes after the existing content instead of truncating the file.
  ASSERT_EQ(TStrings__AppendToFile(Make({"more"}), path.c_str(), &error), 1);
  EXPECT_EQ(ReadFile(path), "first\n\nthird\nmore\n");

  TStrings loaded;
  TStrings__Init(loaded);
  ASSERT_EQ(TStrings__LoadFromFile(loaded, path.c_str(), &error), 1);
  EXPECT_EQ(Items(loaded), (std::vector<std::string>{"first", "", "third", "more"}));

  // A backslash in the name stands for a slash.
  std::string backslashed = path;
  // Replaces the slash that follows the temporary directory's path. The save must reach the same
  // file, and it overwrites the earlier content.
  backslashed[dir.path().size()] = '\\';
  ASSERT_EQ(TStrings__SaveToFile(Make({"via backslash"}), backslashed.c_str(), &error), 1);
  EXPECT_EQ(ReadFile(path), "via backslash\n");
}

TEST(TStrings, FileErrorsNameTheFile) {
  TempDir dir;
  const std::string missing = dir / "missing.txt";
  // Every component is short and the directories exist, so only the whole
  // length is too long; cut at 255 bytes it would name another file.
  const std::string deep = dir.path() + "/" + std::string(100, 'a') + "/" + std::string(100, 'b');
  WriteFile(deep + "/keep", "");
  // The whole name is kFileNameSize + 11 bytes long: deep, one slash, and kFileNameSize -
  // deep.size() + 10 characters.
  const std::string tooLong = deep + "/" + std::string(kFileNameSize - deep.size() + 10, 'n');
  // A 64 KiB item makes writing to /dev/full fail during the writes (EIO). A one-item save fails
  // only when the file is closed (ENOSPC).
  const std::string bigItem(64 * 1024, 'b');
  enum class Op { Save, Append, Load };
  struct Case {
    const char* name;
    Op op;
    std::string file;
    std::vector<std::string> items;
    int code;
  };
  // Every case must return 0 and report the errno, the file name as context, and strerror of that
  // errno as the message.
  const Case cases[] = {
      {"save to a directory", Op::Save, dir.path(), {"a"}, EISDIR},
      {"append to a directory", Op::Append, dir.path(), {"a"}, EISDIR},
      {"load a directory", Op::Load, dir.path(), {}, EISDIR},
      {"load a missing file", Op::Load, missing, {}, ENOENT},
      {"load an empty name", Op::Load, "", {}, ENOENT},
      {"save an empty name", Op::Save, "", {"a"}, ENOENT},
      {"save into a missing directory", Op::Save, missing + "/x", {"a"}, ENOENT},
      {"device full at close", Op::Save, "/dev/full", {"a"}, ENOSPC},
      {"device full while writing", Op::Save, "/dev/full", {bigItem}, EIO},
      {"name longer than 255 bytes", Op::Save, tooLong, {"a"}, ENAMETOOLONG},
      {"load a name longer than 255 bytes", Op::Load, tooLong, {}, ENAMETOOLONG},
  };
  for (const auto& c : cases) {
    // Loads start from a stale item to show that a failed load empties the list.
    TStrings list = Make(c.op == Op::Load ? std::vector<std::string>{"stale"} : c.items);
    ExtError error;
    // The error is preset with -1 and "previous", so every field the failure must set is seen to
    // be overwritten.
    SetExtError(-1, "previous", &error);
    int result = 0;
    switch (c.op) {
      case Op::Save: result = TStrings__SaveToFile(list, c.file.c_str(), &error); break;
      case Op::Append: result = TStrings__AppendToFile(list, c.file.c_str(), &error); break;
      case Op::Load: result = TStrings__LoadFromFile(list, c.file.c_str(), &error); break;
    }
    EXPECT_EQ(result, 0) << c.name;
    EXPECT_EQ(error.code, c.code) << c.name;
    EXPECT_EQ(std::string(error.context), c.file) << c.name;
    EXPECT_STREQ(error.message, std::strerror(c.code)) << c.name;
    if (c.op == Op::Load) {
      EXPECT_EQ(list.count(), 0) << c.name;
    }
  }
  // A refused long name never reaches the shortened name.
  struct stat st;
  // No file exists under the name cut to kFileNameSize - 1 bytes, so the refused name was never
  // shortened and opened.
  EXPECT_NE(stat(tooLong.substr(0, kFileNameSize - 1).c_str(), &st), 0);
}

}  // namespace
