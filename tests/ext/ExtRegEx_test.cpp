/*
 * Exercises the regular-expression wrappers through table-driven cases: whether FindPattern finds
 * a pattern in the POSIX, BSD, GNU and plain modes, the code, context and message left in an
 * ExtError on failure, how ReplacePattern replaces literally and grows its output, and how errors
 * are formatted and appended to a log. Each call takes syntax flags together with the mode.
 * Success returns 1 with the result in an out-parameter. Failure returns 0 and fills the ExtError.
 */
#include "ext/ExtRegEx.h"

#include <gtest/gtest.h>
#include <regex.h>

#include <string>

#include "ext/ExtErrors.h"
#include "tests/support/TestSupport.h"

namespace {

// The syntax bits for extended expressions in the BSD and GNU modes.
const int kGnuExtended = static_cast<int>(RE_SYNTAX_POSIX_EXTENDED);

// One row: the mode, the pattern and text handed to FindPattern, and the expected found flag,
// which is 1 when the pattern occurs and 0 when it does not.
struct FindCase {
  int mode;
  const char* pattern;
  const char* text;
  int found;
};

// Plain mode matches the pattern as a literal substring, so ".ora" is found but "^init" is not,
// while the other modes honour anchors and reject the .bak text at the $ anchor.
TEST(ExtRegEx, FindPatternInEveryMode) {
  const FindCase cases[] = {
      {kRegExPosix, "^init.*[.]ora$", "initORCL.ora", 1},
      {kRegExPosix, "^init.*[.]ora$", "initORCL.ora.bak", 0},
      {kRegExBsd, "^init.*[.]ora$", "initORCL.ora", 1},
      {kRegExBsd, "^init.*[.]ora$", "initORCL.ora.bak", 0},
      {kRegExGnu, "^init.*[.]ora$", "initORCL.ora", 1},
      {kRegExGnu, "^init.*[.]ora$", "initORCL.ora.bak", 0},
      {kRegExPlain, ".ora", "initORCL.ora.bak", 1},
      {kRegExPlain, "^init", "initORCL.ora", 0},  // no metacharacters in plain mode
      {kRegExPosix, "(MariaDB|MySQL) ODBC", "MySQL ODBC 8.0 Driver", 1},
      {kRegExGnu, "(MariaDB|MySQL) ODBC", "MariaDB ODBC 3.1 Driver", 1},
      {kRegExGnu, "(MariaDB|MySQL) ODBC", "PostgreSQL", 0},
      // An empty pattern is found only in an empty text, in every mode.
      {kRegExPosix, "", "", 1},
      {kRegExPosix, "", "a", 0},
      {kRegExBsd, "", "a", 0},
      {kRegExGnu, "", "", 1},
      {kRegExPlain, "", "a", 0},
      {kRegExPlain, "", "", 1},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + c.pattern + " in " + c.text);
    // Flags follow the mode: REG_EXTENDED for POSIX rows, the GNU extended syntax bits for the
    // BSD, GNU and plain rows.
    const int flags = c.mode == kRegExPosix ? REG_EXTENDED : kGnuExtended;
    ExtError error;
    // Starts at -1 so that a successful call which never wrote found fails against the expected 0
    // or 1.
    int found = -1;
    // ASSERT stops at the first failing call and prints the engine's message; after success the
    // error code must also be 0.
    ASSERT_EQ(FindPattern(flags, c.mode, c.pattern, c.text, &found, &error), 1) << error.message;
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(error.code, 0);
  }
}

// A failing FindPattern returns 0 and fills code, context and message: null arguments and an
// unknown mode carry fixed codes and texts, while compile errors carry -1 and a context naming the
// pattern in braces.
TEST(ExtRegEx, Failures) {
  ExtError error;
  int found = -1;
  const struct {
    int mode;
    const char* pattern;
    const char* text;
    int code;
    const char* context;
    const char* message;
  } cases[] = {
      {kRegExPosix, nullptr, "x", kRegExNullPattern, "FindPattern", "null pattern"},
      {kRegExPosix, "x", nullptr, kRegExNullText, "FindPattern", "null text"},
      {7, "x", "x", kRegExUnknownMode, "FindPattern", "unknown regexmode"},
      {kRegExGnu, "a(", "a", -1, "CompilePattern, {a(}", nullptr},
      {kRegExBsd, "[a", "a", -1, "CompilePattern, {[a}", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.context);
    // One ExtError is reused across rows, so each failing call must overwrite all three fields
    // rather than keep the previous row's values.
    EXPECT_EQ(FindPattern(kGnuExtended, c.mode, c.pattern, c.text, &found, &error), 0);
    EXPECT_EQ(error.code, c.code);
    EXPECT_STREQ(error.context, c.context);
    if (c.message != nullptr) {
      EXPECT_STREQ(error.message, c.message);
    } else {
      // For a GNU or BSD compile error only a non-empty message is required, not a fixed text.
      EXPECT_STRNE(error.message, "");  // the engine's own text
    }
  }

  // POSIX: the regcomp code with the library's text for it.
  EXPECT_EQ(CompilePattern(REG_EXTENDED, kRegExPosix, "a(", &error), 0);
  // In POSIX mode the code is regcomp's own return, REG_EPAREN for the unmatched parenthesis, and
  // the message is regerror's text, which the next lines reproduce by compiling the same pattern
  // directly.
  EXPECT_EQ(error.code, REG_EPAREN);
  regex_t probe;
  char expected[256];
  regerror(regcomp(&probe, "a(", REG_EXTENDED), &probe, expected, sizeof expected);
  EXPECT_STREQ(error.message, expected);
  EXPECT_STREQ(error.context, "CompilePattern, {a(}");

  // A null pattern passed straight to CompilePattern gives -1 and "Pattern = NULL", unlike
  // FindPattern's kRegExNullPattern and "null pattern".
  EXPECT_EQ(CompilePattern(REG_EXTENDED, kRegExPosix, nullptr, &error), 0);
  EXPECT_EQ(error.code, -1);
  EXPECT_STREQ(error.context, "CompilePattern");
  EXPECT_STREQ(error.message, "Pattern = NULL");

  // A context that would be longer than 8191 characters stays empty.
  const std::string huge = std::string(9000, '(');
  // 9000 opening parentheses fail to compile, and the context that would quote them is left empty
  // rather than cut.
  EXPECT_EQ(CompilePattern(REG_EXTENDED, kRegExPosix, huge.c_str(), &error), 0);
  EXPECT_STREQ(error.context, "");

  // Plain mode compiles nothing that could fail, so even a lone parenthesis returns 1 with the
  // code cleared.
  EXPECT_EQ(CompilePattern(0, kRegExPlain, "(", &error), 1);
  EXPECT_EQ(error.code, 0);

  // Holds a value beforehand so the test can see a failing ReplacePattern reset out to empty.
  std::optional<std::string> out = "stale";
  // ReplacePattern refuses BSD mode with kRegExUnknownMode, although FindPattern accepts it.
  EXPECT_EQ(ReplacePattern(kGnuExtended, kRegExBsd, "a", "b", "a", &out, &error), 0);
  EXPECT_EQ(error.code, kRegExUnknownMode);
  EXPECT_STREQ(error.context, "ReplacePattern");
  EXPECT_FALSE(out.has_value());
  EXPECT_EQ(ReplacePattern(REG_EXTENDED, kRegExPosix, "a(", "b", "a", &out, &error), 0);
  EXPECT_FALSE(out.has_value());
}

// Replacement runs left to right over non-overlapping matches, and a zero-length match ends the
// loop: "a*" on "bab" matches empty at offset 0 and changes nothing, while "$" on "ab" appends X
// once.
TEST(ExtRegEx, ReplacePattern) {
  const struct {
    int mode;
    const char* pattern;
    const char* replacement;
    const char* text;
    const char* expected;  // nullptr: no result
  } cases[] = {
      {kRegExPosix, "[(][Ll][Oo][Cc][Aa][Ll][)]", "dbhost", "(local)\\SQL", "dbhost\\SQL"},
      {kRegExGnu, "[(][Ll][Oo][Cc][Aa][Ll][)]", "dbhost", "(LOCAL)\\SQL", "dbhost\\SQL"},
      {kRegExPlain, "(local)", "dbhost", "(local)\\SQL", "dbhost\\SQL"},
      // A pattern that matches empty at the start leaves the text as it is.
      {kRegExPosix, "a*", "X", "bab", "bab"},
      {kRegExGnu, "a*", "X", "bab", "bab"},
      // An empty match later on still ends the loop.
      {kRegExPosix, "$", "X", "ab", "abX"},
      {kRegExPosix, "o+", "0", "foo boo", "f0 b0"},
      {kRegExGnu, "o+", "0", "foo boo", "f0 b0"},
      // Replacements are literal: no back-references.
      {kRegExPosix, "(b)", "\\1&", "abc", "a\\1&c"},
      // Anchors hold at the start of the text, not at every restart.
      {kRegExPosix, "^a", "X", "aab", "Xab"},
      {kRegExGnu, "^a", "X", "aab", "Xab"},
      {kRegExPosix, "", "X", "abc", "abc"},
      // NULL arguments and an empty text give a copy.
      {kRegExPosix, nullptr, "X", "abc", "abc"},
      {kRegExPosix, "b", nullptr, "abc", "abc"},
      {kRegExPosix, "b", "X", "", ""},
      {kRegExPosix, "b", "X", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + (c.pattern ? c.pattern : "NULL") + " in " +
                 (c.text ? c.text : "NULL"));
    const int flags = c.mode == kRegExPosix ? REG_EXTENDED : kGnuExtended;
    ExtError error;
    std::optional<std::string> out;
    // Every row, null arguments included, must return 1; only the null text leaves out empty.
    ASSERT_EQ(ReplacePattern(flags, c.mode, c.pattern, c.replacement, c.text, &out, &error), 1) << error.message;
    if (c.expected == nullptr) {
      EXPECT_FALSE(out.has_value());
    } else {
      ASSERT_TRUE(out.has_value());
      EXPECT_EQ(*out, c.expected);
    }
  }
}

// The 20000 input bytes become 10000 × 19 = 190000 output bytes, because "<long-replacement>;" is
// 19 characters, so the output must be enlarged repeatedly without losing or repeating pieces.
TEST(ExtRegEx, ReplaceGrowsPastTheFirstBuffer) {
  // 10000 matches, each replacement longer than the match: the output must
  // grow several times over its first 8192 bytes.
  std::string text, expected;
  for (int i = 0; i < 10000; ++i) {
    text += "x;";
    expected += "<long-replacement>;";
  }
  ExtError error;
  std::optional<std::string> out;
  ASSERT_EQ(ReplacePattern(REG_EXTENDED, kRegExPosix, "x", "<long-replacement>", text.c_str(), &out, &error), 1);
  EXPECT_EQ(*out, expected);
  // The same run with the GNU engine reuses out, so the second call must replace the earlier
  // result.
  ASSERT_EQ(ReplacePattern(kGnuExtended, kRegExGnu, "x", "<long-replacement>", text.c_str(), &out, &error), 1);
  EXPECT_EQ(*out, expected);
}

// FormatRegExError renders "RegEx Error: <code> -> <message> [<context>]"; RegExErrorText maps
// known codes to fixed texts and any other code to "unknown error".
TEST(ExtRegEx, RenderingAndLogLines) {
  ExtError error;
  SetExtError(-1, "CompilePattern, {a(}", &error);
  SetExtErrorMessage("Unmatched ( or \\(", &error);
  EXPECT_EQ(FormatRegExError(&error), "RegEx Error: -1 -> Unmatched ( or \\( [CompilePattern, {a(}]");
  EXPECT_STREQ(RegExErrorText(kRegExUnexpected), "unexpected error");
  EXPECT_STREQ(RegExErrorText(804), "unknown error");

  testsupport::TempDir dir;
  const std::string log = dir / "regex.log";
  // Appending a set error returns -1 and writes a line; appending a cleared error returns 0 and
  // adds nothing, as the one-line size check below shows.
  EXPECT_EQ(AppendRegExError(log.c_str(), &error), -1);
  ExtError none;
  ClearExtError(&none);
  EXPECT_EQ(AppendRegExError(log.c_str(), &none), 0);
  auto content = testsupport::ReadFile(log);
  ASSERT_TRUE(content.has_value());
  // One time-stamped line "YYYY-MM-DD HH:MM:SS : <text>".
  EXPECT_EQ(content->size(), 22 + FormatRegExError(&error).size() + 1);
  EXPECT_EQ(content->substr(19, 3), " : ");
  EXPECT_EQ(content->substr(22), FormatRegExError(&error) + "\n");
}

}  // namespace
