// The sorted string list: binary search with insertion point, sorted
// insertion, prefix search and the sorting loader.
#include "containers/TStringList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ext/ExtErrors.h"
#include "tests/support/TestSupport.h"

namespace {

using Items = std::vector<std::string>;

// Append adds at the end without sorting. The Find cases therefore list their items already
// sorted, and the last test shows the unsorted order this leaves.
TStringList Make(const Items& items) {
  TStringList list;
  TStringList__Init(list);
  for (const auto& item : items) TStringList__Append(list, item.c_str());
  return list;
}

TEST(TStringList, FindGivesIndexOrInsertionPoint) {
  struct Case {
    Items list;
    const char* key;
    int found;
    int64_t index;
  };
  // On a hit, index is the item's position. On a miss, it is the insertion point. For example, "b"
  // in {"a","c"} is absent with insertion point 1. A null key returns 0 and sets index to -1.
  const Case cases[] = {
      {{"a", "c"}, "b", 0, 1},
      {{"a", "c"}, "d", 0, 2},
      {{"a", "c"}, "0", 0, 0},
      {{}, "b", 0, 0},
      {{"a", "c"}, "a", 1, 0},
      {{"a", "c"}, "c", 1, 1},
      {{"b"}, "a", 0, 0},
      {{"b"}, "c", 0, 1},
      {{"a", "c", "e", "g"}, "f", 0, 3},
      {{"a", "c", "e", "g", "i"}, "b", 0, 1},
      {{"a", "c", "e", "g", "i"}, "h", 0, 4},
      {{"A", "a"}, "B", 0, 1},  // bytewise: upper case sorts first
      {{"a", "b"}, nullptr, 0, -1},
  };
  for (const auto& c : cases) {
    const TStringList list = Make(c.list);
    // Presetting 42 exposes a call that leaves index untouched.
    int64_t index = 42;
    EXPECT_EQ(TStringList__Find(list, c.key, &index), c.found) << (c.key ? c.key : "NULL");
    EXPECT_EQ(index, c.index) << (c.key ? c.key : "NULL");
  }
}

// Every absent key of every list length lands where std::lower_bound puts it,
// whichever item the search happened to compare last.
TEST(TStringList, InsertionPointMatchesLowerBoundForEveryLength) {
  // The items are every second letter from 'b' ("b", "d", "f", ...). The keys run from 'a' through
  // the letter after the last item, so each gap, each item and both ends are probed. For example,
  // at length 3 the items are b, d, f and the keys are a..h.
  for (int length = 0; length <= 12; ++length) {
    Items items;
    for (int i = 0; i < length; ++i) items.push_back(std::string(1, static_cast<char>('b' + 2 * i)));
    const TStringList list = Make(items);
    for (int key = 'a'; key <= 'b' + 2 * length; ++key) {
      const std::string k(1, static_cast<char>(key));
      int64_t index = -7;
      const int found = TStringList__Find(list, k.c_str(), &index);
      // lower_bound gives the first item not less than the key. That is the insertion point for an
      // absent key and the item's own index for a present one, since the items have no duplicates.
      const auto expected = std::lower_bound(items.begin(), items.end(), k) - items.begin();
      const bool present = std::binary_search(items.begin(), items.end(), k);
      EXPECT_EQ(found, present ? 1 : 0) << "length " << length << " key " << k;
      EXPECT_EQ(index, expected) << "length " << length << " key " << k;
    }
  }
}

TEST(TStringList, AddKeepsOrderAndDuplicates) {
  struct Case {
    Items list;
    const char* add;
    Items expected;
  };
  // Add inserts at the sorted position. A duplicate goes next to its equal, and a null string is
  // ignored.
  const Case cases[] = {
      {{"a", "c"}, "b", {"a", "b", "c"}},
      {{"a", "c"}, "d", {"a", "c", "d"}},
      {{}, "b", {"b"}},
      {{"a", "c"}, "a", {"a", "a", "c"}},
      {{"a", "c"}, nullptr, {"a", "c"}},
  };
  for (const auto& c : cases) {
    TStringList list = Make(c.list);
    TStringList__Add(list, c.add);
    EXPECT_EQ(list.items, c.expected) << (c.add ? c.add : "NULL");
  }

  // Many additions in random order end up as the sorted multiset.
  std::mt19937 random(7);
  TStringList list;
  TStringList__Init(list);
  Items reference;
  for (int i = 0; i < 3000; ++i) {
    // 3000 additions drawn from 700 keys force many duplicates. The result must equal the sorted
    // reference as a multiset.
    const std::string item = "k" + std::to_string(random() % 700);
    TStringList__Add(list, item.c_str());
    reference.push_back(item);
  }
  std::sort(reference.begin(), reference.end());
  EXPECT_EQ(list.items, reference);
}

TEST(TStringList, FindPrefix) {
  struct Case {
    Items list;
    const char* pattern;
    int found;
    int64_t index;
  };
  // FindPrefix reports found when the item at the insertion point begins with the pattern. Index
  // is the insertion point whether found or not. For example, "ab" in {"aa","abc","b"} lands at 1,
  // and "abc" begins with "ab".
  const Case cases[] = {
      {{"aa", "abc", "b"}, "ab", 1, 1},
      {{"aa", "abc", "b"}, "b", 1, 2},    // exact
      {{"aa", "abc", "b"}, "a", 1, 0},
      {{"aa", "abc", "b"}, "ac", 0, 2},   // "b" at the insertion point does not begin with it
      {{"aa", "abc", "b"}, "c", 0, 3},    // insertion point after the list
      {{}, "a", 0, 0},
  };
  for (const auto& c : cases) {
    const TStringList list = Make(c.list);
    int64_t index = 42;
    EXPECT_EQ(TStringList__FindPrefix(list, c.pattern, &index), c.found) << c.pattern;
    EXPECT_EQ(index, c.index) << c.pattern;
  }
}

TEST(TStringList, SortAppendAndLoader) {
  // Strings compare bytewise, so "" sorts first, then "0", then "B" before the lower-case letters.
  TStringList list = Make({"b", "B", "a", "ab", ""});
  TStringList__Append(list, "0");
  EXPECT_EQ(list.items, (Items{"b", "B", "a", "ab", "", "0"}));
  TStringList__Sort(list);
  EXPECT_EQ(list.items, (Items{"", "0", "B", "a", "ab", "b"}));

  testsupport::TempDir dir;
  // The file mixes LF and CRLF endings and has no final newline.
  testsupport::WriteFile(dir / "in.txt", "pear\napple\r\nfig");
  ExtError error;
  // Loading replaces the six earlier items and sorts the lines read.
  ASSERT_EQ(TStringList__LoadFromFile(list, (dir / "in.txt").c_str(), &error), 1);
  EXPECT_EQ(list.items, (Items{"apple", "fig", "pear"}));

  EXPECT_EQ(TStringList__LoadFromFile(list, (dir / "none.txt").c_str(), &error), 0);
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_EQ(std::string(error.context), dir / "none.txt");
  // A failed open also empties the list.
  EXPECT_EQ(list.count(), 0);
}

}  // namespace
