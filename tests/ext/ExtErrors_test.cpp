// Filling, rendering and printing of the ExtError record.
#include "ext/ExtErrors.h"

#include <gtest/gtest.h>
#include <regex.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/CountingAllocator.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::MemoryStream;
using testsupport::MatchesRegex;

// Matches the "YYYY-MM-DD hh:mm:ss : " prefix that starts every printed or appended line.
const std::string kStamp = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} : ";

// The whole text must be one stamped line ending in a single newline. The body is itself a
// pattern, so callers escape brackets.
bool IsStampedLine(const std::string& line, const std::string& body) {
  return MatchesRegex(line, kStamp + body + "\n");
}

struct StoreCase {
  const char* name;
  std::string input;
  std::size_t size;
  std::string expected;
};

// The field size includes the terminator, so a context keeps at most 2047 bytes and a message
// 8191. Control bytes and delete are removed, while bytes from 0x80 up, such as UTF-8 sequences,
// are kept.
TEST(ExtErrorsTest, StoreErrorTextCutsThenRemovesControlCharacters) {
  const StoreCase cases[] = {
      {"plain", "abc", kExtContextSize, "abc"},
      {"newline_tab_delete", "a\nb\tc\x7f" "d\r", kExtContextSize, "abcd"},
      {"high_bytes_kept", "\xc3\xa9t\xc3\xa9", kExtContextSize, "\xc3\xa9t\xc3\xa9"},
      {"context_cut", std::string(3000, 'x'), kExtContextSize, std::string(2047, 'x')},
      {"message_cut", std::string(9000, 'y'), kExtMessageSize, std::string(8191, 'y')},
      // The cut comes first: the newline inside the first 2047 bytes goes
      // away and is not replaced by a byte from beyond the cut.
      {"cut_before_strip", std::string(2046, 'x') + "\nzzz", kExtContextSize, std::string(2046, 'x')},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Prefilled with '#', so a missing terminator or an untouched tail would show in the
    // comparison.
    std::string field(c.size, '#');
    StoreErrorText(field.data(), c.size, c.input.c_str());
    EXPECT_EQ(std::string(field.c_str()), c.expected);
  }
  char small[8] = "garbage";
  // A null text stores the empty string.
  StoreErrorText(small, sizeof small, nullptr);
  EXPECT_STREQ(small, "");
}

TEST(ExtErrorsTest, SetAndClearFillTheRecord) {
  ExtError error;
  // Every byte is set to 'Z' first, so ClearExtError must write each field itself.
  std::memset(&error, 'Z', sizeof error);
  ClearExtError(&error);
  EXPECT_EQ(error.code, 0);
  EXPECT_STREQ(error.context, "");
  EXPECT_STREQ(error.message, "");

  // The message becomes the system text for the code, and the newline is stripped from the
  // context.
  SetExtError(ENOENT, "/etc/\noratab", &error);
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_STREQ(error.context, "/etc/oratab");
  EXPECT_STREQ(error.message, "No such file or directory");

  // Changes only the message, keeping the code and the context.
  SetExtErrorMessage("bad\tline", &error);
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_STREQ(error.context, "/etc/oratab");
  EXPECT_STREQ(error.message, "badline");

  // An unknown code such as -1 is accepted, and a null context stores the empty string.
  SetExtError(-1, nullptr, &error);
  EXPECT_EQ(error.code, -1);
  EXPECT_STREQ(error.context, "");

  // A record may be refilled from its own fields.
  SetExtError(5, "ctx", &error);
  // The source lies inside the record being written, and the copy must still come out whole.
  SetExtErrorMessage(error.context, &error);
  EXPECT_STREQ(error.message, "ctx");
}

TEST(ExtErrorsTest, FormatRendersCodeMessageAndContext) {
  ExtError error;
  SetExtError(ENOENT, "/etc/oratab", &error);
  // The layout is "OS Error: <code> -> <message> [<context>]".
  EXPECT_EQ(FormatExtError(&error), "OS Error: 2 -> No such file or directory [/etc/oratab]");

  char out[kExtLimitedSize];
  // Returns the number of characters written, here 54.
  EXPECT_EQ(FormatExtErrorLimited(&error, out), 54);
  EXPECT_STREQ(out, "OS Error: 2 -> No such file or directory [/etc/oratab]");

  SetExtError(-1, std::string(600, 'c').c_str(), &error);
  SetExtErrorMessage("m", &error);
  const std::string full = FormatExtError(&error);
  ASSERT_GT(full.size(), 512u);
  // A 600-character context pushes the full text past 512 characters. The limited form keeps
  // exactly the first 512.
  EXPECT_EQ(FormatExtErrorLimited(&error, out), 512);
  EXPECT_EQ(std::string(out), full.substr(0, 512));

  // Code 0 is "no error" even with a message set.
  ClearExtError(&error);
  SetExtErrorMessage("only a message", &error);
  std::memset(out, 'Q', sizeof out);
  // With code 0 the output is empty and the result 0, whatever the message. The 'Q' fill checks
  // that the terminator is still written.
  EXPECT_EQ(FormatExtErrorLimited(&error, out), 0);
  EXPECT_STREQ(out, "");
}

TEST(ExtErrorsTest, PrintWritesOneStampedLineOnlyForAnError) {
  ExtError error;
  ClearExtError(&error);
  SetExtErrorMessage("ignored", &error);
  MemoryStream quiet;
  // Code 0 prints nothing, even with a message set.
  PrintExtError(quiet.get(), &error);
  EXPECT_EQ(quiet.text(), "");

  SetExtError(ENOENT, "/etc/oratab", &error);
  MemoryStream stream;
  PrintExtError(stream.get(), &error);
  EXPECT_TRUE(IsStampedLine(stream.text(), R"(OS Error: 2 -> No such file or directory \[/etc/oratab\])"))
      << stream.text();

  MemoryStream log;
  WriteLogLine(log.get(), "free text");
  // A null text still writes a stamped empty line.
  WriteLogLine(log.get(), nullptr);
  const std::string text = log.text();
  const std::size_t split = text.find('\n') + 1;
  EXPECT_TRUE(IsStampedLine(text.substr(0, split), "free text")) << text;
  EXPECT_TRUE(IsStampedLine(text.substr(split), "")) << text;
}

// Out of memory is itself reported through these records, so filling and
// printing one must not allocate.  Every operator new fails meanwhile.
TEST(ExtErrorsTest, RecordingAndPrintingWorkWithoutMemory) {
  // The context holds a newline and is over its limit, and the message is over its limit and ends
  // in a tab. Both cut and strip therefore run without memory.
  const std::string context = "operator new\n" + std::string(3000, 'c');
  const std::string message = std::string(9000, 'm') + "\t";
  ExtError error;
  MemoryStream stream;  // opened before memory runs out
  ClearExtError(&error);
  // While set, operator new fails; the unchanged allocation count checked afterwards shows that
  // nothing was allocated.
  testsupport::gFailFromSize = 1;
  const long before = testsupport::gAllocations;
  EXPECT_NO_THROW({
    SetExtError(ENOMEM, context.c_str(), &error);
    PrintExtError(stream.get(), &error);
    SetExtError(-1, error.context, &error);  // a field copied onto itself; unknown code
    SetExtErrorMessage(message.c_str(), &error);
    PrintExtError(stream.get(), &error);
  });
  testsupport::gFailFromSize = 0;
  EXPECT_EQ(testsupport::gAllocations, before);
  EXPECT_EQ(error.code, -1);
  // The cut to 2047 bytes keeps "operator new" (12), the newline and 2034 'c's. Stripping the
  // newline then leaves 12 + 2034 characters.
  EXPECT_EQ(std::string(error.context), "operator new" + std::string(2047 - 13, 'c'));
  // The message is cut to 8191 'm's, and the tab beyond the cut is never reached.
  EXPECT_EQ(std::string(error.message), std::string(8191, 'm'));
  const std::string text = stream.text();
  const std::size_t split = text.find('\n') + 1;
  EXPECT_TRUE(IsStampedLine(text.substr(0, split),
                            "OS Error: 12 -> Cannot allocate memory \\[operator new" + std::string(2047 - 13, 'c') + "\\]"))
      << text.substr(0, 200);
  // Code -1 prints the stored message, already cut and stripped.
  EXPECT_TRUE(IsStampedLine(text.substr(split), "OS Error: -1 -> m{8191} \\[operator newc{2034}\\]"))
      << text.substr(split, 200);
}

TEST(ExtErrorsTest, AppendAddsLinesToTheFile) {
  testsupport::TempDir dir;
  const std::string path = dir / "errors.log";
  ExtError error;
  ClearExtError(&error);
  // Code 0 appends nothing, returns 0 and does not create the file.
  EXPECT_EQ(AppendExtError(path.c_str(), &error), 0);
  EXPECT_FALSE(testsupport::ReadFile(path).has_value());

  SetExtError(EACCES, "/var/x", &error);
  // Returns the code of the record it wrote.
  EXPECT_EQ(AppendExtError(path.c_str(), &error), EACCES);
  EXPECT_EQ(AppendLogLine(path.c_str(), "second"), 1);
  const std::string content = testsupport::ReadFile(path).value_or("");
  EXPECT_TRUE(MatchesRegex(content, (kStamp + R"(OS Error: 13 -> Permission denied \[/var/x\])" "\n" +
                                                   kStamp + "second\n")))
      << content;

  // A path inside missing directories returns 0; no directories are created.
  EXPECT_EQ(AppendLogLine((dir / "missing/dir/log").c_str(), "x"), 0);
}

}  // namespace
