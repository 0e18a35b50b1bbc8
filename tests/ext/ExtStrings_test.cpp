/*
 * Checks the string, path, time and text-list helpers through table-driven cases, many of them run
 * in both a char* and a std::string form or with a null argument. Search helpers return a 64-bit
 * index, or -1 when nothing is found. Byte filters shrink a length passed by pointer, so embedded
 * NUL bytes are handled like data. Builders such as JoinSearchPath and EscapeXml return 1 or 0
 * with an out-parameter and an ExtError. FormatRing hands out pointers into a ring of buffers
 * reused in turn, and TTextTriple's three text lists are created, cleared and freed together.
 */
#include "ext/ExtStrings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ext/ExtErrors.h"
#include "ext/ExtFiles.h"

namespace {

// An empty pattern is found at 0 from the front and at the text length from the back; overlapping
// occurrences count, so "aa" in "aaa" is last found at 1. SearchCase and SearchLastCase take 1 for
// an exact search and 0 for a search that ignores case.
TEST(ExtStrings, SearchesFromEitherEnd) {
  struct Case {
    const char* text;
    const char* pattern;
    int64_t first, firstNoCase, last, lastNoCase;
  };
  const Case cases[] = {
      {"abcabc", "bc", 1, 1, 4, 4},
      {"aBcAbC", "bc", -1, 1, -1, 4},
      {"abc", "abcd", -1, -1, -1, -1},  // pattern longer than the text
      {"abc", "", 0, 0, 3, 3},
      {"", "a", -1, -1, -1, -1},
      {"aaa", "aa", 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
    EXPECT_EQ(FindFirst(c.text, c.pattern), c.first);
    EXPECT_EQ(FindFirstNoCase(c.text, c.pattern), c.firstNoCase);
    EXPECT_EQ(FindLast(c.text, c.pattern), c.last);
    EXPECT_EQ(FindLastNoCase(c.text, c.pattern), c.lastNoCase);
    EXPECT_EQ(SearchCase(1, c.text, c.pattern), c.first);
    EXPECT_EQ(SearchCase(0, c.text, c.pattern), c.firstNoCase);
    EXPECT_EQ(SearchLastCase(1, c.text, c.pattern), c.last);
    EXPECT_EQ(SearchLastCase(0, c.text, c.pattern), c.lastNoCase);
  }
  // A null text or pattern gives -1.
  EXPECT_EQ(FindFirst(nullptr, "a"), -1);
  EXPECT_EQ(FindLastNoCase("a", nullptr), -1);
  // CompareCase uses the same flag: 1 compares exactly and 0 ignores case.
  EXPECT_EQ(CompareCase(1, "abc", "ABC") != 0, true);
  EXPECT_EQ(CompareCase(0, "abc", "ABC"), 0);
}

// Indexes are zero-based and -1 means no such character; CountLines counts newlines plus one, so
// "a\nb\n" has 3 lines and "" has 1, while null gives -1.
TEST(ExtStrings, CharacterIndexes) {
  EXPECT_EQ(FirstNot("xxaxx", 'x'), 2);
  EXPECT_EQ(LastNot("xxaxbx", 'x'), 4);
  EXPECT_EQ(FirstNot("xxx", 'x'), -1);
  // Tabs count as spaces, so in " \t a b " the a is at index 3.
  EXPECT_EQ(FirstNonSpace(" \t a b "), 3);
  EXPECT_EQ(FirstSpace("ab c"), 2);
  EXPECT_EQ(LastNonSpace(" a b \n"), 3);
  EXPECT_EQ(LastSpace("a b c"), 3);
  EXPECT_EQ(FirstNonSpace("  "), -1);
  EXPECT_EQ(LastSpace(nullptr), -1);
  EXPECT_EQ(CountChar("a,b,,c", ','), 3);
  EXPECT_EQ(CountLines("a\nb\n"), 3);
  EXPECT_EQ(CountLines(""), 1);
  EXPECT_EQ(CountLines(nullptr), -1);
}

// In-place operations: each row gives the input and the expected result, run
// through both the char* and the std::string form.
TEST(ExtStrings, InPlaceOperations) {
  using CharOp = void (*)(char*);
  using StringOp = void (*)(std::string&);
  // onChars and onString name the two overloads of one operation; the function-pointer types pick
  // each overload by its signature.
  struct Case {
    const char* name;
    CharOp onChars;
    StringOp onString;
    const char* input;
    const char* expected;
  };
  // StripQuotes removes balanced outer quotes repeatedly but leaves a lone or unbalanced quote,
  // TrimBlanks removes spaces and keeps tabs, ControlsToBlanks keeps byte 0x7f while
  // RemoveControls drops it, and NormalizeDirectory drops the trailing separator of "\a\b\" yet
  // keeps it in "/" and "a/".
  const Case cases[] = {
      {"Trim", Trim, Trim, " \t x y \r\n", "x y"},
      {"Trim only blanks", Trim, Trim, " \t\n ", ""},
      {"TrimLeft", TrimLeft, TrimLeft, "\t x ", "x "},
      {"TrimRight", TrimRight, TrimRight, " x \t\n", " x"},
      {"TrimBlanks", TrimBlanks, TrimBlanks, "  \tx\t  ", "\tx\t"},
      {"TrimBlanks all", TrimBlanks, TrimBlanks, "   ", ""},
      {"TrimRightBlanks", TrimRightBlanks, TrimRightBlanks, " x \t ", " x \t"},
      {"ToUpper", ToUpper, ToUpper, "aB1_z", "AB1_Z"},
      {"ToLower", ToLower, ToLower, "aB1_Z", "ab1_z"},
      {"StripQuotes nested", StripQuotes, StripQuotes, "\"\"a\"\"", "a"},
      {"StripQuotes one quote", StripQuotes, StripQuotes, "\"", "\""},
      {"StripQuotes empty quotes", StripQuotes, StripQuotes, "\"\"", ""},
      {"StripQuotes unbalanced", StripQuotes, StripQuotes, "\"a", "\"a"},
      {"StripSingleQuotes", StripSingleQuotes, StripSingleQuotes, "'a b'", "a b"},
      {"RemoveLineFeeds", RemoveLineFeeds, RemoveLineFeeds, "a\r\nb\n", "a\rb"},
      {"RemoveCarriageReturns", RemoveCarriageReturns, RemoveCarriageReturns, "a\r\nb\r", "a\nb"},
      {"RemoveLineEnds", RemoveLineEnds, RemoveLineEnds, "\ra\r\nb\n", "ab"},
      {"LineEndsToBlanks", LineEndsToBlanks, LineEndsToBlanks, "a\r\nb\tc", "a  b\tc"},
      {"ControlsToBlanks", ControlsToBlanks, ControlsToBlanks, "a\x01\tb\x1f\x7f", "a  b \x7f"},
      {"RemoveControls", RemoveControls, RemoveControls, "a\tb\nc\x01\x7f", "abc"},
      {"RemoveControlsKeepLines", RemoveControlsKeepLines, RemoveControlsKeepLines, "a\tb\r\nc\x01", "a\tb\nc"},
      {"NormalizeSeparators", NormalizeSeparators, NormalizeSeparators, "C:\\a\\b\\", "C:/a/b/"},
      {"NormalizeDirectory", NormalizeDirectory, NormalizeDirectory, "\\a\\b\\", "/a/b"},
      {"NormalizeDirectory root", NormalizeDirectory, NormalizeDirectory, "/", "/"},
      {"NormalizeDirectory one slash", NormalizeDirectory, NormalizeDirectory, "a/", "a/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The copy includes the terminating NUL because the char* form edits a NUL-terminated string
    // in place.
    std::vector<char> buffer(c.input, c.input + std::strlen(c.input) + 1);
    c.onChars(buffer.data());
    EXPECT_STREQ(buffer.data(), c.expected);
    std::string value = c.input;
    c.onString(value);
    EXPECT_EQ(value, c.expected);
    // Each char* form must tolerate a null pointer; there is no result to check.
    c.onChars(nullptr);  // NULL is accepted
  }
}

// IsBlank treats null as blank; StartsWithChar skips leading whitespace before comparing, and an
// all-blank line starts with no character.
TEST(ExtStrings, SmallPredicatesAndCopies) {
  EXPECT_EQ(IsBlank(" \t\n"), 1);
  EXPECT_EQ(IsBlank(nullptr), 1);
  EXPECT_EQ(IsBlank(" x"), 0);
  EXPECT_EQ(StartsWithChar('#', "  # comment"), 1);
  EXPECT_EQ(StartsWithChar(';', "x ;"), 0);
  EXPECT_EQ(StartsWithChar('#', "   "), 0);
  char cut[] = "key=value=x";
  // CutAtChar ends the string at the first '=', not the last.
  CutAtChar('=', cut);
  EXPECT_STREQ(cut, "key");
  EXPECT_EQ(ToUpperCopy("ora_home"), "ORA_HOME");
  EXPECT_EQ(ToLowerCopy(nullptr), "");

  // QuoteIfBlank adds double quotes only when the value holds a space; Quote adds them even to
  // "ab".
  std::string quoted = "a b";
  QuoteIfBlank(quoted);
  EXPECT_EQ(quoted, "\"a b\"");
  std::string plain = "ab";
  QuoteIfBlank(plain);
  EXPECT_EQ(plain, "ab");
  Quote(plain);
  EXPECT_EQ(plain, "\"ab\"");

  // Runs of spaces collapse outside quotes only.
  EXPECT_EQ(CollapseBlanks('_', "a  b \"c  d\"   e"), "a_b_\"c  d\"_e");
  // CR and LF become the two-character sequences \r and \n.
  EXPECT_EQ(EscapeLineEnds("a\r\nb"), "a\\r\\nb");
}

// Each filter edits a raw buffer of a given length instead of relying on a terminator, so NUL
// bytes are kept or dropped like any other byte and the length shrinks to match. ConvertCrLf turns
// CR LF into LF but keeps a lone CR, so "\r\r\n" becomes "\r\n".
TEST(ExtStrings, ByteFiltersKeepLengthInStep) {
  struct Case {
    const char* name;
    void (*filter)(char*, int64_t*);
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"RemoveNonAscii", RemoveNonAscii, std::string("a\xc3\xa9z\0b", 6), std::string("az\0b", 4)},
      {"RemoveUnprintable", RemoveUnprintable, std::string("a\tb\r\nc\x01\0d", 9), "a\tb\ncd"},
      {"RemoveXmlSpecials", RemoveXmlSpecials, "<a href=\"x\">&'", "a href=x"},
      {"ConvertCrLf", ConvertCrLf, "a\r\nb\rc\r\r\n", "a\nb\rc\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string buffer = c.input;
    auto length = static_cast<int64_t>(buffer.size());
    c.filter(buffer.data(), &length);
    EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(length)), c.expected);
  }
  int64_t length = 0;
  // A null buffer leaves the length at 0.
  RemoveNonAscii(nullptr, &length);
  EXPECT_EQ(length, 0);
}

// EscapeXml replaces < & " ' > with entities and copies the rest, NUL included: the pieces
// 1+4+1+5+1+6+6+4+1+1 sum to the 30 bytes reported in length.
TEST(ExtStrings, EscapeXmlIsExactlySized) {
  ExtError error;
  std::string out;
  int64_t length = -1;
  const std::string input("a<b&c\"'>\0z", 10);
  ASSERT_EQ(EscapeXml(input.data(), static_cast<int64_t>(input.size()), &out, &length, &error), 1);
  EXPECT_EQ(out, std::string("a&lt;b&amp;c&quot;&apos;&gt;\0z", 30));
  EXPECT_EQ(length, 30);
  // A null input with a non-zero length still returns 1, with an empty result of length 0.
  ASSERT_EQ(EscapeXml(nullptr, 5, &out, &length, &error), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(length, 0);
}

// Letters, digits, underscore, dot and space are accepted up to 256 characters; a 257th character,
// slash, hyphen, tab, non-ASCII bytes, the empty string and null all give 0.
TEST(ExtStrings, IsPlainName) {
  const std::string longest(256, 'a');
  const struct {
    std::string name;
    int expected;
  } cases[] = {
      {"Group_1.v2 test", 1}, {"", 0},   {longest, 1},      {longest + "a", 0},
      {"a/b", 0},             {"a-b", 0}, {"caf\xc3\xa9", 0}, {"tab\t", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPlainName(c.name.c_str()), c.expected) << c.name;
  EXPECT_EQ(IsPlainName(nullptr), 0);
}

// The extension is whatever follows the last dot, even across a separator, so "/a.b/c" has
// extension "b/c" and strips to "/a"; a trailing slash leaves an empty base name, and the
// directory is returned without that slash.
TEST(ExtStrings, PathParts) {
  const struct {
    const char* path;
    const char* base;
    const char* dir;
    const char* ext;
    const char* stripped;
  } cases[] = {
      {"/opt/app/bin/tool.sh", "tool.sh", "/opt/app/bin", "sh", "/opt/app/bin/tool"},
      {"tool", "tool", "", "", "tool"},
      {"/a.b/c", "c", "/a.b", "b/c", "/a"},
      {"/dir/", "", "/dir", "", "/dir/"},
      {"archive.tar.gz", "archive.tar.gz", "", "gz", "archive.tar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(BaseName(c.path), c.base);
    EXPECT_EQ(DirName(c.path), c.dir);
    EXPECT_EQ(Extension(c.path), c.ext);
    EXPECT_EQ(StripExtension(c.path), c.stripped);
  }
  // ProgramName keeps only the last path component, also after "./".
  EXPECT_EQ(ProgramName("/usr/local/bin/envprobe"), "envprobe");
  EXPECT_EQ(ProgramName("./installer"), "installer");
  EXPECT_EQ(BaseName(nullptr), "");
}

// The existing list comes first and the directory is appended after a colon, with no colon when
// either part is empty. A part of 1023 characters, or a result of 1024, fails with -1 and "Path
// too long" and leaves out empty; 511 + 1 + 511 = 1023 still fits.
TEST(ExtStrings, JoinSearchPath) {
  const std::string d1021(1021, 'd'), d1022(1022, 'd'), d1023(1023, 'd');
  const struct {
    std::string directory, list;
    int ok;
    std::string expected;
  } cases[] = {
      {"/opt/x/bin", "/usr/bin", 1, "/usr/bin:/opt/x/bin"},
      {"", "", 1, ""},
      {"/opt/x/bin", "", 1, "/opt/x/bin"},
      {"", "/usr/bin", 1, "/usr/bin"},
      {d1022, "", 1, d1022},
      {"", d1023, 0, ""},  // one part: at most 1022
      {std::string(511, 'd'), std::string(511, 'l'), 1, std::string(511, 'l') + ":" + std::string(511, 'd')},
      {std::string(512, 'd'), std::string(511, 'l'), 0, ""},  // 1024 characters
      {"d", d1021, 1, d1021 + ":d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.directory.size()) + "+" + std::to_string(c.list.size()));
    ExtError error;
    // Starts stale to show that out is overwritten on success and emptied on failure.
    std::string out = "stale";
    EXPECT_EQ(JoinSearchPath(c.directory.c_str(), c.list.c_str(), &out, &error), c.ok);
    EXPECT_EQ(out, c.expected);
    if (c.ok) {
      EXPECT_EQ(error.code, 0);
    } else {
      EXPECT_EQ(error.code, -1);
      EXPECT_STREQ(error.context, "");
      EXPECT_STREQ(error.message, "Path too long");
    }
  }
}

TEST(ExtStrings, TimeFormats) {
  // Fixing the zone to UTC keeps the expected texts independent of the machine's local time.
  setenv("TZ", "UTC", 1);
  tzset();
  const time_t moment = 1580479439;  // 2020-01-31 14:03:59 UTC
  const struct {
    const char* format;
    const char* expected;
  } cases[] = {
      {kTimeFormat, "14:03:59"},
      {kShortDateFormat, "20-01-31"},
      {kDateFormat, "2020-01-31"},
      {kDateTimeFormat, "2020-01-31 14:03:59"},
      {kCompactStampFormat, "20200131140359"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatTime(moment, c.format), c.expected);
  // The second argument is appended as three zero-padded digits to the 14-digit stamp, 17
  // characters in all.
  EXPECT_EQ(FormatStamp17(moment, 7), "20200131140359007");
  EXPECT_EQ(FormatNowStamp17().size(), 17u);
  // A result that needs 256 bytes or more is empty.
  EXPECT_EQ(FormatTime(moment, std::string(255, 'x').c_str()), std::string(255, 'x'));
  EXPECT_EQ(FormatTime(moment, std::string(256, 'x').c_str()), "");
  EXPECT_EQ(FormatTime(moment, nullptr), "");
}

// Types 1 to 6 get their name and any other type gets UNKNOWN; flag 1 prints y, 0 prints n and any
// other value prints ?. STRING adds the length, DOUBLE adds the precision, and the rest add
// neither.
TEST(ExtStrings, FieldTypeText) {
  const struct {
    int type, flag;
    int64_t length;
    int precision;
    const char* expected;
  } cases[] = {
      {1, 0, 0, 0, "BOOLEAN(n)"}, {2, 1, 40, 0, "STRING(y,40)"}, {3, 2, 0, 0, "LONG(?)"},
      {4, 1, 8, 3, "DOUBLE(y,3)"}, {5, 0, 0, 0, "DATE(n)"},       {6, -1, 0, 0, "BIN(?)"},
      {0, 1, 0, 0, "UNKNOWN(y)"},  {7, 0, 0, 0, "UNKNOWN(n)"},
  };
  for (const auto& c : cases) EXPECT_EQ(FieldTypeText(c.type, c.flag, c.length, c.precision), c.expected);
}

// Scanning resumes after each inserted replacement, so matches never overlap and new text is never
// searched again. An empty or null pattern, or a null replacement, returns the text unchanged, and
// only a null text gives no result.
TEST(ExtStrings, ReplaceAll) {
  const struct {
    const char* pattern;
    const char* replacement;
    const char* text;
    const char* expected;
  } cases[] = {
      {"ab", "X", "abcabab", "XcXX"},
      {"aa", "a", "aaaa", "aa"},  // no overlaps, no rescanning of the replacement
      {"a", "aa", "aba", "aabaa"},
      {"", "X", "abc", "abc"},
      {nullptr, "X", "abc", "abc"},
      {"b", nullptr, "abc", "abc"},
      {"b", "", "abcb", "ac"},
      {"x", "y", "", ""},
  };
  for (const auto& c : cases) {
    auto out = ReplaceAll(c.pattern, c.replacement, c.text);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, c.expected);
  }
  EXPECT_FALSE(ReplaceAll("a", "b", nullptr).has_value());
}

// Each call writes into the next of kFormatRingCount buffers, so a result stays valid until the
// ring comes round to its buffer again.
TEST(ExtStrings, FormatRingCyclesAndCuts) {
  const char* first = FormatRing("%s-%d", "ring", 0);
  EXPECT_STREQ(first, "ring-0");
  std::set<const char*> seen{first};
  for (int i = 1; i < kFormatRingCount; ++i) seen.insert(FormatRing("%d", i));
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kFormatRingCount));
  EXPECT_STREQ(first, "ring-0");  // still valid after 49 more calls
  EXPECT_EQ(FormatRing("%c", '/'), first);  // the 51st call reuses the first
  EXPECT_STREQ(first, "/");

  // A result longer than a buffer is cut, not written past it.
  const std::string huge(3 * kFormatRingSize, 'h');
  const char* cutResult = FormatRing("%s", huge.c_str());
  // The text is cut to kFormatRingSize - 1 characters plus the terminator.
  EXPECT_EQ(std::strlen(cutResult), kFormatRingSize - 1);
  const char* next = FormatRing("%s", "after");
  EXPECT_STREQ(next, "after");
  // The next call used another buffer, so the cut result is untouched.
  EXPECT_EQ(std::strlen(cutResult), kFormatRingSize - 1);
}

// Create allocates all three lists and returns 1, Clear empties all three while keeping them, and
// Free releases them and resets each pointer.
TEST(ExtStrings, TextTripleLivesAsOne) {
  TTextTriple triple;
  ASSERT_EQ(TTextTriple__Create(&triple), 1);
  TText__Add(triple.first.get(), "company");
  TText__Add(triple.second.get(), "name");
  TText__Add(triple.third.get(), "path");
  TTextTriple__Clear(&triple);
  EXPECT_EQ(triple.first->count + triple.second->count + triple.third->count, 0);
  TTextTriple__Free(&triple);
  EXPECT_FALSE(triple.first || triple.second || triple.third);
}

}  // namespace

namespace {

// A slash goes between a non-empty directory and the name, even an empty name; an empty directory
// gives the bare name, and a null part gives an empty result.
TEST(ExtStrings, JoinPathOfTwoPartsOrNone) {
  struct Case {
    const char* directory;
    const char* name;
    const char* joined;
  };
  const Case cases[] = {
      {"/opt/ora", "bin", "/opt/ora/bin"},
      {"", "bin", "bin"},
      {"/opt/ora", "", "/opt/ora/"},
      {nullptr, "bin", ""},
      {"/opt/ora", nullptr, ""},
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.directory ? c.directory : "NULL") + " + " + (c.name ? c.name : "NULL"));
    EXPECT_EQ(JoinPath(c.directory, c.name), c.joined);
  }
}

}  // namespace
