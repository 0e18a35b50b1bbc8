// The LcmError record: filling, the error-number table, printing,
// the serialised form and the negative-acknowledge message.
#include "lcm/LCM_Errors.h"

#include <gtest/gtest.h>
#include <regex.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ext/ExtErrors.h"
#include "util/sysfunc.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::string_literals;

// The record is large (about 60 KB): keep it off the test's stack.
std::unique_ptr<LcmError> ClearedRecord() {
  auto error = std::make_unique<LcmError>();
  // Filling every byte with 'Z' first means any byte ClearLcmError leaves alone shows as 'Z'
  // instead of a zero that would look cleared; every record here starts from the same fill, so a
  // whole-record memcmp between two of them is meaningful.
  std::memset(error.get(), 'Z', sizeof *error);
  ClearLcmError(error.get());
  return error;
}

// A record with every part filled.
std::unique_ptr<LcmError> FullRecord() {
  // Each part is filled through its own setter: OS from a system error number, DB from a
  // database-layer error, APP from an ext error with code -1, then the LCM part and a fatal
  // severity.
  auto error = ClearedRecord();
  ExtError ext;
  SetExtError(ENOENT, "/etc/oratab", &ext);
  CopyExtErrorToOs(&ext, error.get());
  DbLayerError db{};
  std::strcpy(db.code, "ORA-00942");
  std::strcpy(db.context, "select");
  std::strcpy(db.text, "table or view does not exist");
  CopyDbErrorToDb(&db, error.get());
  SetExtError(-1, "app ctx", &ext);
  SetExtErrorMessage("app failed", &ext);
  CopyExtErrorToApp(&ext, error.get());
  SetLcmError("GetSystemInfo1", 52, "/data/x", error.get());
  error->severity = kLcmFatal;
  return error;
}

using testsupport::CaptureStream;
using testsupport::MatchesRegex;

// Every printed line starts with a local time stamp and " : "; the pattern accepts any time, so
// the checks do not depend on the clock.
const std::string kStamp = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} : ";

// The cases sit on each side of the table's gaps and ends: 44 and 112 have texts, 45 to 49 and 113
// do not, 0 gives an empty text, and -1 and 501 lie outside the table.
TEST(LcmErrorsTest, ErrorTextTableEdges) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {0, ""},
      {10, "Unable to create output directory"},
      {44, "Invalid option"},
      {45, "Unknown LCM Error Number"},
      {49, "Unknown LCM Error Number"},
      {112, "Error setting encoding method"},
      {113, "Unknown LCM Error Number"},
      {264, "Unable to extend library path"},
      {400, "Error in CommLib function"},
      {500, "Error getting system information"},
      {-1, "Unknown LCM Error Number"},
      {501, "Unknown LCM Error Number"},
  };
  // Streaming c.code puts the failing code into the assertion message.
  for (const auto& c : cases) EXPECT_STREQ(LcmErrorText(c.code), c.text) << c.code;
}

TEST(LcmErrorsTest, ClearSetAndCopyFillTheParts) {
  auto error = ClearedRecord();
  EXPECT_EQ(error->severity, kLcmCritical);
  EXPECT_EQ(LcmSeverityLetter(error->severity), 'c');
  // 0, 1 and 3 give 'i', 'w' and 'f'; 7 gives 'c', the same letter as the cleared severity.
  EXPECT_EQ(LcmSeverityLetter(0), 'i');
  EXPECT_EQ(LcmSeverityLetter(1), 'w');
  EXPECT_EQ(LcmSeverityLetter(3), 'f');
  EXPECT_EQ(LcmSeverityLetter(7), 'c');

  // Code 45 has no table entry, so the text is the unknown-number text; the newline in the context
  // is dropped, turning "line\none" into "lineone".
  SetLcmError("CreateOutput", 45, "line\none", error.get());
  EXPECT_STREQ(error->function, "CreateOutput");
  EXPECT_EQ(error->lcmCode, 45);
  EXPECT_STREQ(error->lcmContext, "lineone");
  EXPECT_STREQ(error->lcmText, "Unknown LCM Error Number");
  // A null context is stored as empty, and code 0 gives an empty text.
  SetLcmError("CreateOutput", 0, nullptr, error.get());
  EXPECT_STREQ(error->lcmText, "");
  EXPECT_STREQ(error->lcmContext, "");
  // 9001 characters go in and 8191 stay.
  SetLcmErrorText(("x"s + std::string(9000, 'y')).c_str(), error.get());
  EXPECT_EQ(std::strlen(error->lcmText), 8191u);

  auto full = FullRecord();
  // The OS text is the system message for ENOENT, and the APP code -1 is stored as the string
  // "-1".
  EXPECT_EQ(full->osCode, ENOENT);
  EXPECT_STREQ(full->osText, "No such file or directory");
  EXPECT_STREQ(full->dbCode, "ORA-00942");
  EXPECT_STREQ(full->appCode, "-1");
  EXPECT_STREQ(full->appText, "app failed");
  ExtError ext;
  SetExtError(EIO, "q", &ext);
  // Copying an ext error into the DB part writes its number as decimal text, so EIO becomes "5",
  // and its context becomes the DB context.
  CopyExtErrorToDb(&ext, full.get());
  EXPECT_STREQ(full->dbCode, "5");
  EXPECT_STREQ(full->dbContext, "q");

  CopyLcmError(full.get(), error.get());
  // Both records began with the same 'Z' fill, so comparing every byte shows CopyLcmError copies
  // the whole record, not just each string up to its terminator.
  EXPECT_EQ(std::memcmp(full.get(), error.get(), sizeof *error), 0);
}

TEST(LcmErrorsTest, PrintShowsOnlyFilledParts) {
  auto cleared = ClearedRecord();
  // A cleared record prints only the function line, with an empty name.
  EXPECT_TRUE(MatchesRegex(CaptureStream([&](FILE* s) { PrintLcmError(s, cleared.get()); }),
                               (kStamp + "Function: \n")));

  auto full = FullRecord();
  const std::string all = CaptureStream([&](FILE* s) { PrintLcmError(s, full.get()); });
  // Each part prints as code, " -> ", text and the context in brackets, in the order OS, DB, APP,
  // LCM; the brackets are escaped for the regex.
  EXPECT_TRUE(MatchesRegex(
      all, (kStamp + "Function: GetSystemInfo1\n" +
                      kStamp + R"(OS Error: 2 -> No such file or directory \[/etc/oratab\])" "\n" +
                      kStamp + R"(DB Error: ORA-00942 -> table or view does not exist \[select\])" "\n" +
                      kStamp + R"(APP Error: -1 -> app failed \[app ctx\])" "\n" +
                      kStamp + R"(LCM Error: 52 -> Unable to open file \[/data/x\])" "\n")))
      << all;

  // A db code of "0" is no DB part; an empty app code is no APP part.
  std::strcpy(full->dbCode, "0");
  full->appCode[0] = '\0';
  // An OS code of 0 drops the OS line too, so only the function and LCM lines remain.
  full->osCode = 0;
  const std::string some = CaptureStream([&](FILE* s) { PrintLcmError(s, full.get()); });
  EXPECT_TRUE(MatchesRegex(some, (kStamp + "Function: GetSystemInfo1\n" + kStamp +
                                                R"(LCM Error: 52 -> Unable to open file \[/data/x\])" "\n")))
      << some;

  testsupport::TempDir dir;
  const std::string path = dir / "lcm.log";
  // The two appends land in one file in call order, the second after the first rather than
  // replacing it.
  AppendLcmError(path.c_str(), full.get());
  AppendLcmError(path.c_str(), cleared.get());
  EXPECT_TRUE(MatchesRegex(testsupport::ReadFile(path).value_or(""),
                               (kStamp + "Function: GetSystemInfo1\n" + kStamp +
                                          R"(LCM Error: 52 -> Unable to open file \[/data/x\])" "\n" + kStamp +
                                          "Function: \n")));
}

TEST(LcmErrorsTest, SerializeJoinsCutFieldsAndParseReadsThemBack) {
  auto full = FullRecord();
  char out[kLcmSerializedSize];
  // Fourteen fields in this order: function, OS code, context, text, DB code, context, text, APP
  // code, context, text, severity letter, LCM code, context, text; the LCM text is looked up from
  // code 52.
  SerializeLcmError(';', full.get(), out);
  EXPECT_STREQ(out,
               "GetSystemInfo1;2;/etc/oratab;No such file or directory;ORA-00942;select;"
               "table or view does not exist;-1;app ctx;app failed;f;52;/data/x;Unable to open file");

  // The parser reads \x01-separated fields, so the record is serialised with that separator for
  // the round trip.
  SerializeLcmError('\x01', full.get(), out);
  auto parsed = ClearedRecord();
  ParseLcmError(out, parsed.get());
  // Zeroing out first keeps the earlier serialised text from passing the comparison by chance.
  std::memset(out, 0, sizeof out);
  SerializeLcmError(';', parsed.get(), out);
  char again[kLcmSerializedSize];
  SerializeLcmError(';', full.get(), again);
  // Both records are serialised with ';' and compared as text, which covers every field the format
  // carries.
  EXPECT_STREQ(out, again);
  EXPECT_EQ(parsed->severity, kLcmFatal);
  EXPECT_EQ(parsed->lcmCode, 52);

  // Each field is cut to 256 bytes; the joined text to 1024.
  auto cleared = ClearedRecord();
  SetLcmErrorText(std::string(300, 't').c_str(), cleared.get());
  SerializeLcmError(';', cleared.get(), out);
  // A cleared record gives an empty function, OS code 0, severity 'c' and LCM code 0; the
  // 300-character text keeps 256.
  EXPECT_EQ(std::string(out), ";0;;;;;;;;;c;0;;" + std::string(256, 't'));

  std::strcpy(full->osText, std::string(300, 'o').c_str());
  std::strcpy(full->dbText, std::string(300, 'd').c_str());
  std::strcpy(full->appText, std::string(300, 'a').c_str());
  std::strcpy(full->appContext, std::string(300, 'p').c_str());
  SerializeLcmError(';', full.get(), out);
  const std::string cut(out);
  // Traced: "GetSystemInfo1;2;/etc/oratab;" is 29 bytes, 256 'o' and ';' reach 286,
  // "ORA-00942;select;" 303, 256 'd' and ';' 560, "-1;" 563, 256 'p' and ';' 820, so the 1024
  // limit keeps 204 of the 256 'a' bytes.
  EXPECT_EQ(cut.size(), 1024u);
  EXPECT_EQ(cut.find(std::string(257, 'o')), std::string::npos);
  // The OS text stands whole between its separators, so each field is cut to 256 before the joined
  // text is cut.
  EXPECT_NE(cut.find(";" + std::string(256, 'o') + ";"), std::string::npos);
}

TEST(LcmErrorsTest, ParseKeepsMissingFieldsCleared) {
  // three_fields stops after the OS context; info and warning_extra_field fill all fourteen
  // positions, the second with one more field that is ignored; an OS code "x" reads as 0; "C"
  // leaves the cleared critical severity.
  const struct {
    const char* name;
    std::string text;
    int osCode;
    int severity;
    int lcmCode;
    const char* lcmText;
  } cases[] = {
      {"three_fields", "Fn\x01" "17\x01" "ctx", 17, kLcmCritical, 0, ""},
      {"empty", "", 0, kLcmCritical, 0, ""},
      {"info", "Fn\x01" "0\x01\x01\x01\x01\x01\x01\x01\x01\x01" "info\x01" "60\x01\x01" "File not found", 0, kLcmInfo, 60,
       "File not found"},
      {"warning_extra_field", "Fn\x01" "x\x01\x01\x01\x01\x01\x01\x01\x01\x01w\x01" "7\x01\x01t\x01" "extra", 0, kLcmWarning, 7,
       "t"},
      {"other_letter", "Fn\x01" "1\x01\x01\x01\x01\x01\x01\x01\x01\x01" "C", 1, kLcmCritical, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from a full record shows ParseLcmError clears it first: any field the text lacks
    // ends cleared, not as it was.
    auto error = FullRecord();
    ParseLcmError(c.text.c_str(), error.get());
    EXPECT_EQ(error->osCode, c.osCode);
    EXPECT_EQ(error->severity, c.severity);
    EXPECT_EQ(error->lcmCode, c.lcmCode);
    EXPECT_STREQ(error->lcmText, c.lcmText);
    // DB and APP codes end empty in every case, even where the text gives those positions as empty
    // fields.
    EXPECT_STREQ(error->dbCode, "");
    EXPECT_STREQ(error->appCode, "");
  }
  auto error = ClearedRecord();
  // Fields land by position: function, OS code, OS context; the OS text position is absent and
  // stays empty.
  ParseLcmError("Fn\x01" "17\x01" "ctx", error.get());
  EXPECT_STREQ(error->function, "Fn");
  EXPECT_STREQ(error->osContext, "ctx");
  EXPECT_STREQ(error->osText, "");
}

TEST(LcmErrorsTest, NackMessageBytes) {
  std::string message = "stale";
  std::size_t length = 99;
  auto cleared = ClearedRecord();
  // message and length start as "stale" and 99 so the checks show both are overwritten, not
  // appended to.
  BuildNackMessage(cleared.get(), &message, &length);
  // A cleared record gives three bytes: the leading 0xED, the severity letter and an entry count
  // of zero.
  EXPECT_EQ(message, "\xED" "c\x00"s);
  EXPECT_EQ(length, 3u);

  auto full = FullRecord();
  BuildNackMessage(full.get(), &message, &length);
  // Entries follow in the order LCM, APP, DB, OS, each as code, "LCM", the part name and the text
  // joined by \x01 and closed by a NUL; the third byte counts them.
  const std::string expected =
      "\xED" "f\x04"s +
      "52\x01LCM\x01LCM\x01Unable to open file\x00"s +
      "-1\x01LCM\x01" "APP\x01" "app failed\x00"s +
      "ORA-00942\x01LCM\x01" "DB\x01table or view does not exist\x00"s +
      "2\x01LCM\x01OS\x01No such file or directory\x00"s;
  EXPECT_EQ(message, expected);
  EXPECT_EQ(length, expected.size());

  // A DB code "0" and an LCM code 0 give no entry for those parts, so the count drops to 2.
  std::strcpy(full->dbCode, "0");
  full->lcmCode = 0;
  BuildNackMessage(full.get(), &message, &length);
  EXPECT_EQ(message, "\xED" "f\x02"s + "-1\x01LCM\x01" "APP\x01" "app failed\x00"s +
                         "2\x01LCM\x01OS\x01No such file or directory\x00"s);

  // Entries longer than their buffer are cut.
  auto longText = ClearedRecord();
  SetLcmError("F", 36, "", longText.get());
  SetLcmErrorText(std::string(8191, 'L').c_str(), longText.get());
  BuildNackMessage(longText.get(), &message, &length);
  // The 8191-character text does not fit: the single entry is cut to kNackEntrySize bytes and
  // still ends in a NUL.
  EXPECT_EQ(length, 3u + kNackEntrySize);
  EXPECT_EQ(message.back(), '\0');
}

TEST(LcmErrorsTest, PrintNackMessage) {
  // The severity letter prints on its own line, then one line per entry with its four fields
  // joined by ", "; entries with two or five fields, unterminated ones and each entry the count
  // announces but the message lacks print "Nack message corrupted", and reading goes on; under
  // three bytes only that line prints.
  const struct {
    const char* name;
    std::string message;
    std::string printed;
  } cases[] = {
      {"no_entries", "\xED" "c\x00"s, "c\n"},
      {"two_entries", "\xED" "f\x02"s + "52\x01LCM\x01LCM\x01Unable\x00"s + "2\x01LCM\x01OS\x01\x00"s,
       "f\n52, LCM, LCM, Unable\n2, LCM, OS, \n"},
      {"corrupted_then_good", "\xED" "w\x02"s + "52\x01LCM\x00"s + "1\x01LCM\x01" "DB\x01t\x00"s,
       "w\nNack message corrupted\n1, LCM, DB, t\n"},
      {"five_fields", "\xED" "i\x01"s + "1\x01" "2\x01" "3\x01" "4\x01" "5\x00"s, "i\nNack message corrupted\n"},
      // The count announces more entries than the message holds.
      {"count_too_high", "\xED" "c\x03"s + "1\x01LCM\x01OS\x01t\x00"s,
       "c\n1, LCM, OS, t\nNack message corrupted\nNack message corrupted\n"},
      // The last entry has no terminating NUL within the length.
      {"unterminated", "\xED" "c\x01"s + "1\x01LCM\x01OS\x01t", "c\nNack message corrupted\n"},
      {"too_short", "\xED" "c"s, "Nack message corrupted\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Exactly the message bytes on the heap, so reading past them is caught
    // by the address sanitizer.
    std::vector<char> bytes(c.message.begin(), c.message.end());
    EXPECT_EQ(CaptureStream([&](FILE* s) { PrintNackMessage(s, bytes.data(), bytes.size()); }), c.printed);
  }

  auto full = FullRecord();
  std::string message;
  std::size_t length = 0;
  // Building and then printing gives the four entries in their built order.
  BuildNackMessage(full.get(), &message, &length);
  EXPECT_EQ(CaptureStream([&](FILE* s) { PrintNackMessage(s, message.data(), length); }),
            "f\n52, LCM, LCM, Unable to open file\n-1, LCM, APP, app failed\n"
            "ORA-00942, LCM, DB, table or view does not exist\n2, LCM, OS, No such file or directory\n");
}

}  // namespace

// A communication-library code lands in the OS part with the library's
// text; the other parts of the record stay as they were.
TEST(LcmErrorsTest, CommLibCodeFillsOnlyTheOsPart) {
  struct Case {
    int code;
    std::string text;
  };
  // Three kinds of code: 0, a code from the library's own table, and 256 plus a system error
  // number, which takes that number's system message.
  const Case cases[] = {
      {0, "no error"},                            // stored, but an empty OS part
      {1, "possibly more client data present"},   // a code of the library's table
      {256 + ENOENT, std::strerror(ENOENT)},      // a system error number
  };
  for (const Case& c : cases) {
    auto full = FullRecord();
    // A second full record built the same way holds the unchanged state to compare against.
    auto before = FullRecord();
    SetLcmCommError(c.code, full.get());
    EXPECT_EQ(full->osCode, c.code);
    EXPECT_STREQ(full->osContext, "CommLib");
    EXPECT_EQ(std::string(full->osText), c.text) << c.code;
    // Everything after the OS part is untouched.
    EXPECT_EQ(std::memcmp(full->dbCode, before->dbCode,
                          sizeof(LcmError) - offsetof(LcmError, dbCode)),
              0);
    EXPECT_STREQ(full->function, before->function);
  }
  // Code 0 is no OS error: the rendering leaves the OS part out.
  auto error = ClearedRecord();
  SetLcmCommError(0, error.get());
  // Searching the printed text for "OS Error" shows the line is missing even though code 0 was
  // stored.
  EXPECT_EQ(CaptureStream([&](FILE* s) { PrintLcmError(s, error.get()); }).find("OS Error"), std::string::npos);
}
