/*
 * Tests the string helpers for splitting, joining, separator conversion, packing and argv-style
 * pointer arrays, run against three container types. ItemsOf turns a TStrings, TText or
 * TBlockArray into a std::vector so results compare with one EXPECT_EQ, and ListOf builds a
 * TStrings from such a vector. ExpectSplitEverywhere runs the same split into all three
 * containers. Table-driven tests wrap each case in SCOPED_TRACE so a failure names its input.
 */
#include "ext/ExtUtils.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ext/ExtErrors.h"

namespace {

using Items = std::vector<std::string>;

Items ItemsOf(const TStrings& list) { return list.items; }
// Reads items by index from 0 to count-1 through str(i), so the vector keeps the container's
// order.
Items ItemsOf(const TText* text) {
  Items out;
  for (int64_t i = 0; i < text->count; ++i) out.push_back(text->str(i));
  return out;
}
Items ItemsOf(const TBlockArray* array) {
  Items out;
  for (int64_t i = 0; i < array->count; ++i) out.push_back(array->str(i));
  return out;
}

// Adds items in order; an empty vector gives an initialized list with no items.
TStrings ListOf(const Items& items) {
  TStrings list;
  TStrings__Init(list);
  for (const auto& item : items) TStrings__Add(list, item.c_str());
  return list;
}

// Runs one split into all three containers, each pre-filled with a stale
// item, and checks that they agree with the expected fields.
template <class Split>
void ExpectSplitEverywhere(Split split, const Items& expected) {
  TStrings list = ListOf({"stale"});
  TTextPtr text;
  ASSERT_EQ(TText__Create(&text), 1);
  TText__Add(text.get(), "stale");
  TBlockArrayPtr blocks;
  ASSERT_EQ(TBlockArray__Create(&blocks), 1);
  TBlockArray__Append(blocks.get(), "stale");

  // Each target already holds "stale", so matching the expected items proves a split replaces
  // earlier content instead of appending to it.
  EXPECT_EQ(split(list), 1);
  EXPECT_EQ(split(text.get()), 1);
  EXPECT_EQ(split(blocks.get()), 1);
  EXPECT_EQ(ItemsOf(list), expected);
  EXPECT_EQ(ItemsOf(text.get()), expected);
  EXPECT_EQ(ItemsOf(blocks.get()), expected);
  // Only the two handle types are freed here; the TStrings is a plain value.
  TText__Free(&text);
  TBlockArray__Free(&blocks);
}

TEST(ExtUtils, SplitByChar) {
  const struct {
    char separator;
    const char* text;
    int trim;
    Items expected;
  } cases[] = {
      {',', "a,,b,", 0, {"a", "", "b", ""}},
      {',', "", 0, {}},
      {',', nullptr, 0, {}},
      {',', "abc", 0, {"abc"}},
      {',', ",", 0, {"", ""}},
      {',', "  x\t, y ,", 1, {"x", "y", ""}},
      {',', "  x\t, y ,", 0, {"  x\t", " y ", ""}},
      {'\x01', "k\x01v\x01", 0, {"k", "v", ""}},
  };
  // n separators give n+1 fields, so "a,,b," with three commas gives four, trailing empty
  // included. An empty string and a null pointer both give no fields, unlike SplitLines(""), which
  // gives one empty line.
  for (const auto& c : cases) {
    // c.text may be nullptr, which SCOPED_TRACE cannot print.
    SCOPED_TRACE(c.text ? c.text : "NULL");
    // The generic lambda lets one call bind to each container's overload of SplitByChar.
    ExpectSplitEverywhere([&](auto&& target) { return SplitByChar(c.separator, c.text, target, c.trim); },
                          c.expected);
  }
}

TEST(ExtUtils, SplitWordsAndLines) {
  // Runs of spaces, tabs and newlines count as one break, and leading or trailing blanks give no
  // empty words.
  ExpectSplitEverywhere([](auto&& t) { return SplitWords("  ps -ef\t| grep\n ora ", t); },
                        {"ps", "-ef", "|", "grep", "ora"});
  ExpectSplitEverywhere([](auto&& t) { return SplitWords(" \t\n", t); }, {});
  ExpectSplitEverywhere([](auto&& t) { return SplitLines("", t); }, {""});
  ExpectSplitEverywhere([](auto&& t) { return SplitLines(nullptr, t); }, {});
  // A trailing newline leaves a final empty line, and trailing spaces inside a line are kept ("b
  // ").
  ExpectSplitEverywhere([](auto&& t) { return SplitLines("a\n\nb \n", t); }, {"a", "", "b ", ""});
}

TEST(ExtUtils, SplitIntoSortedTextStaysSorted) {
  TTextPtr text;
  ASSERT_EQ(TText__Create(&text), 1);
  TText__SetSorted(text.get(), 1);
  // The sorted TText orders the split's items as they arrive, so "c:a:b" reads back as a, b, c.
  ASSERT_EQ(SplitByChar(':', "c:a:b", text.get(), 0), 1);
  EXPECT_EQ(ItemsOf(text.get()), (Items{"a", "b", "c"}));
  TText__Free(&text);
}

TEST(ExtUtils, SplitByDelimiters) {
  const struct {
    const char* text;
    Items delimiters;
    Items expected;
  } cases[] = {
      {"a  b\t\tc", {"SPACETAB"}, {"a", "b", "c"}},
      {"a \t b", {"SPACETAB"}, {"a", "b"}},
      {"a \t b", {"SPACES"}, {"a", "\t", "b"}},
      {"a \t b", {"TABS"}, {"a ", " b"}},
      {"key = value", {"SPACES", "="}, {"key", "", "", "value"}},
      // At equal positions the longest match wins.
      {"a::b:c", {":", "::"}, {"a", "b", "c"}},
      {"a=>b", {"=", "=>"}, {"a", "b"}},
      // The earliest delimiter wins over a longer later one.
      {"a,b;;c", {";;", ","}, {"a", "b", "c"}},
      {"abc", {","}, {"abc"}},
      {"a,", {","}, {"a", ""}},
      {"", {","}, {}},
      // An empty entry matches nowhere (it would never advance).
      {"a,b", {"", ","}, {"a", "b"}},
      {"a b", {}, {"a b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case runs once with the delimiters as a TStrings and once as a TText, so both overloads
    // must agree. In "key = value", SPACES and "=" each end a field, giving "key", the empty field
    // between the space and "=", the one after it, and then "value".
    TStrings delimiters = ListOf(c.delimiters);
    ExpectSplitEverywhere([&](auto&& t) { return SplitByDelimiters(c.text, delimiters, t); }, c.expected);
    TTextPtr delimiterText;
    ASSERT_EQ(TText__Create(&delimiterText), 1);
    for (const auto& d : c.delimiters) TText__Append(delimiterText.get(), d.c_str());
    ExpectSplitEverywhere([&](auto&& t) { return SplitByDelimiters(c.text, delimiterText.get(), t); }, c.expected);
    TText__Free(&delimiterText);
  }
}

TEST(ExtUtils, JoinWithCharAndLines) {
  TStrings list = ListOf({"a", "b"});
  // With a quote flag of 1, each item is wrapped in double quotes before joining.
  EXPECT_EQ(JoinWithChar(';', 1, list), "\"a\";\"b\"");
  EXPECT_EQ(JoinWithChar(';', 0, list), "a;b");
  EXPECT_EQ(JoinWithChar(';', 1, ListOf({})), "");
  // Two empty items join to the separator alone.
  EXPECT_EQ(JoinWithChar(',', 0, ListOf({"", ""})), ",");

  TTextPtr text;
  ASSERT_EQ(TText__Create(&text), 1);
  TBlockArrayPtr blocks;
  ASSERT_EQ(TBlockArray__Create(&blocks), 1);
  ExtError error;
  // Starts as "stale" so the empty-list checks show that JoinLines resets the result to no value.
  std::optional<std::string> out = "stale";

  // Empty lists join to nothing, successfully.
  EXPECT_EQ(JoinLines(ListOf({}), &out, &error), 1);
  EXPECT_FALSE(out.has_value());
  EXPECT_EQ(JoinLines(text.get(), &out, &error), 1);
  EXPECT_FALSE(out.has_value());
  EXPECT_EQ(JoinLines(blocks.get(), &out, &error), 1);
  EXPECT_FALSE(out.has_value());

  for (const char* item : {"x", "", "z"}) {
    TText__Append(text.get(), item);
    TBlockArray__Append(blocks.get(), item);
  }
  EXPECT_EQ(JoinLines(ListOf({"x", "", "z"}), &out, &error), 1);
  // Newlines go only between items, so "x", "", "z" gives "x\n\nz" with no trailing newline.
  EXPECT_EQ(out, "x\n\nz");
  EXPECT_EQ(JoinLines(text.get(), &out, &error), 1);
  EXPECT_EQ(out, "x\n\nz");
  EXPECT_EQ(JoinLines(blocks.get(), &out, &error), 1);
  EXPECT_EQ(out, "x\n\nz");
  EXPECT_EQ(JoinWithChar('|', text.get()), "x||z");
  // The quoted form keeps empty items visible as "".
  EXPECT_EQ(JoinWithChar('|', 1, blocks.get()), "\"x\"|\"\"|\"z\"");
  TText__Free(&text);
  TBlockArray__Free(&blocks);
}

// Splitting what was joined gives the items back, empty ones included.
TEST(ExtUtils, JoinSplitRoundTrip) {
  const Items samples[] = {{"a"}, {"", ""}, {"k=v", "", "x y", ""}, {"\t", " "}};
  for (const Items& items : samples) {
    TStrings list = ListOf(items);
    TStrings back;
    // Trim is 0 so whitespace-only items such as "\t" survive. {"", ""} joins to a single
    // separator and splits back to two empty fields.
    ASSERT_EQ(SplitByChar(kFieldSeparator, JoinWithChar(kFieldSeparator, 0, list).c_str(), back, 0), 1);
    EXPECT_EQ(back.items, items);
    std::optional<std::string> lines;
    ExtError error;
    ASSERT_EQ(JoinLines(list, &lines, &error), 1);
    // Dereferencing lines relies on JoinLines giving a value for every non-empty sample.
    ASSERT_EQ(SplitLines(lines->c_str(), back), 1);
    EXPECT_EQ(back.items, items);
  }
}

TEST(ExtUtils, ContainsToken) {
  // Tokens match whole fields only: "/usr" is not found in "/usr/bin".
  EXPECT_EQ(ContainsToken(':', "/usr/bin", "/bin:/usr/bin:/sbin"), 1);
  EXPECT_EQ(ContainsToken(':', "/usr", "/bin:/usr/bin"), 0);
  // An empty token matches the empty field between "::"; a null token or null list gives 0.
  EXPECT_EQ(ContainsToken(':', "", "/bin::/sbin"), 1);
  EXPECT_EQ(ContainsToken(':', "x", nullptr), 0);
  EXPECT_EQ(ContainsToken(':', nullptr, "x"), 0);
}

TEST(ExtUtils, ConvertSeparators) {
  const struct {
    char source, target;
    const char* text;
    const char* expected;
  } cases[] = {
      {';', '\t', "a;\"b;c\";d", "a\tb;c\td"},
      {';', '\t', "\"\"x\"\";y", "x\ty"},
      {';', '\t', "a;b;", "a\tb\t"},
      {';', '\t', "", ""},
      {'\t', ';', "a\tb c\t", "\"a\";\"b c\";"},
      {'\t', ';', "\"q\"\tz", "\"\"q\"\";\"z\""},  // quotes only stripped from ';' input
      {',', '|', "a,\"b,c\"", "a|\"b|c\""},           // quotes only protect ';'
      {';', ';', "a;\"b;c\"", "\"a\";\"b;c\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ExtError error;
    std::optional<std::string> out;
    ASSERT_EQ(ConvertSeparators(c.source, c.target, c.text, &out, &error), 1);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, c.expected);
  }
  ExtError error;
  std::optional<std::string> out = "stale";
  // A null text still succeeds, but leaves the output with no value.
  EXPECT_EQ(ConvertSeparators(';', '\t', nullptr, &out, &error), 1);
  EXPECT_FALSE(out.has_value());
}

TEST(ExtUtils, PackAndUnpack) {
  const Items samples[] = {{}, {"a"}, {"", "x", ""}, Items(255, "s")};
  for (const Items& items : samples) {
    SCOPED_TRACE(items.size());
    std::string packed;
    int64_t length = -1;
    ASSERT_EQ(PackStrings(ListOf(items), &packed, &length), 1);
    // The packed size is one count byte plus each item and its NUL: {"", "x", ""} gives 1 + 1 + 2
    // + 1 = 5 bytes.
    std::size_t expectedLength = 1;
    for (const auto& item : items) expectedLength += item.size() + 1;
    EXPECT_EQ(length, static_cast<int64_t>(expectedLength));
    EXPECT_EQ(packed.size(), expectedLength);
    TStrings back = ListOf({"stale"});
    UnpackStrings(packed.data(), length, back);
    EXPECT_EQ(back.items, items);
  }
  std::string packed = "stale";
  int64_t length = -1;
  // 256 items do not fit the one-byte count, so packing fails with an empty buffer and length 0.
  EXPECT_EQ(PackStrings(ListOf(Items(256, "s")), &packed, &length), 0);
  EXPECT_EQ(packed, "");
  EXPECT_EQ(length, 0);
}

TEST(ExtUtils, UnpackFallsBackAndStaysInBounds) {
  const struct {
    std::string buffer;
    Items expected;
  } cases[] = {
      // Count 3, two strings: read again from offset 0 as plain strings.
      {std::string("\x03" "a\0b\0", 5), {"\x03" "a", "b"}},
      // A last string without its NUL inside the length is not read.
      {std::string("\x02" "a\0bc", 5), {"\x02" "a"}},
      {std::string("\x01" "abc", 4), {}},
      {std::string("\x00", 1), {}},
      {std::string("\x00" "junk\0", 6), {}},
  };
  for (const auto& c : cases) {
    // An exactly sized heap copy, so that reading past it is caught.
    std::vector<char> exact(c.buffer.begin(), c.buffer.end());
    TStrings back;
    // Passing exactly the copy's size lets a sanitizer catch any read past the length.
    UnpackStrings(exact.data(), static_cast<int64_t>(exact.size()), back);
    EXPECT_EQ(back.items, c.expected);
  }
  TStrings back = ListOf({"stale"});
  // A null buffer still clears the stale item.
  UnpackStrings(nullptr, 5, back);
  EXPECT_EQ(back.count(), 0);
}

TEST(ExtUtils, UnpackArbitraryBytes) {
  // The fixed seed makes every round repeat the same inputs; lengths run from 0 to 39, and about a
  // quarter of the bytes are NUL.
  std::mt19937 random(7);
  for (int round = 0; round < 500; ++round) {
    std::vector<char> bytes(random() % 40);
    for (char& b : bytes) b = static_cast<char>(random() % 4 == 0 ? 0 : random());
    TStrings back;
    UnpackStrings(bytes.data(), static_cast<int64_t>(bytes.size()), back);
    std::size_t used = 0;
    for (const auto& item : back.items) used += item.size() + 1;
    // Each item plus its terminator must come from the buffer, allowing one byte of slack.
    EXPECT_LE(used, bytes.size() + 1);
  }
}

TEST(ExtUtils, PointerArrayPointsIntoTheList) {
  TStrings list = ListOf({"ls", "-l"});
  std::vector<char*> array;
  ToPointerArray(list, &array);
  ASSERT_EQ(array.size(), 3u);
  // The array points into the list's own strings, so it stays usable only while the list and its
  // items are unchanged.
  EXPECT_EQ(array[0], list.items[0].data());
  EXPECT_STREQ(array[1], "-l");
  // A final null pointer ends the array, argv-style.
  EXPECT_EQ(array[2], nullptr);
  FreePointerArray(&array);
  EXPECT_TRUE(array.empty());
  // Freeing the pointer array empties the vector but leaves the list's items in place.
  EXPECT_EQ(list.count(), 2);
}

}  // namespace
