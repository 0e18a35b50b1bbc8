// Collector output into XML documents: the documents made from header, data
// and log files, the repair ladder, the environment switches, the encoding
// names and the name checks.  Every document produced must be accepted by
// xmllint --valid, which is a peer of these tests: without it they fail.
#include "lcm/LCM_Convert.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "containers/TStrings.h"
#include "ext/ExtGuards.h"
#include "lcm/LCM_Errors.h"
#include "lcm/LCM_FileFunc.h"
#include "lcm/LCM_XML.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::TempDir;

// The shipped DTDs are read from the source tree relative to the fixtures directory and copied
// into each test's own workspace.
const std::string kDtdSource = std::string(OMBREL_FIXTURES) + "/../../lcm/data/Dtd";

// Returns "<missing>" when the file cannot be read, so a lost document shows up as a mismatch in
// the assertion text.
std::string Read(const std::string& path) { return testsupport::ReadFile(path).value_or("<missing>"); }

// Only tests whether the path exists (F_OK). A FIFO or directory also counts.
bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

/// A workspace with the shipped DTDs, an output directory and the three
/// collector files of one run.
class ConvertRun : public ::testing::Test {
 protected:
  // Every test starts with UTF-8 conversion enabled and the collector files kept. Tests that need
  // otherwise flip the two environment guards themselves.
  void SetUp() override {
    TStrings list;
    // The DTDs must be written after the workspace exists, because GetDtdFile names a path inside
    // it.
    CreateWorkspace((dir_ / "system").c_str(), (dir_ / "data").c_str());
    for (const char* dtd : {kOutputDtdName, kLogDtdName}) {
      testsupport::WriteFile(GetDtdFile(dtd), Read(kDtdSource + "/" + dtd));
    }
    // Mode 0700 keeps the output directory private to the test. A failure here stops the test
    // before any conversion runs.
    ASSERT_EQ(mkdir((dir_ / "out").c_str(), 0700), 0);
    run_.questionNumber = "Q17";
    run_.questionVersion = "2";
    run_.headerFile = dir_ / "lcs.hdr";
    run_.dataFile = dir_ / "lcs.dat";
    run_.logFile = dir_ / "lcs.log";
    run_.outputDirectory = dir_ / "out";
    run_.defaultEncodingName = "ISO-8859-1";
    // Entries are separated by 0x02 and each name is split from its value by 0x03. The first test
    // shows this list becoming two o_enc_value elements.
    run_.defaultEncodingList = "LX_ENCODING\x03ISO-8859-1\x02" "CODESET\x03ISO-8859-1";
    // Keeping the collector files lets a test call Files and Convert repeatedly on the same paths.
    ASSERT_TRUE(keep_.Set("1", nullptr));
    ASSERT_TRUE(disable_.Unset(nullptr));
  }

  // An empty string still creates the file. Only the CollectorFilesRemovedUnlessKept test sees
  // missing files.
  void Files(const std::string& header, const std::string& data, const std::string& log) {
    testsupport::WriteFile(run_.headerFile, header);
    testsupport::WriteFile(run_.dataFile, data);
    testsupport::WriteFile(run_.logFile, log);
  }

  /// Runs the conversion; both documents must be valid for xmllint.
  void Convert(bool expectSuccess = true) {
    // The result is reset so that a failed second Convert in one test cannot leave the previous
    // run's document paths to be linted.
    result_ = LcsConversionResult{};
    int ok = ConvertLCSOutputIntoXMLOutput(&run_, &result_, &error_);
    // On failure the message carries every LcmError field, so a wrong code shows its context and
    // OS text.
    ASSERT_EQ(ok, expectSuccess ? 1 : 0) << error_.lcmCode << " " << error_.lcmContext << " " << error_.osText
                                         << " [" << error_.osContext << "]";
    // A refused conversion produces no documents worth validating, so xmllint runs only on
    // success.
    if (!expectSuccess) return;
    // Validation uses the DTD that each document carries inline, so a broken internal subset fails
    // here too.
    for (const std::string& document : {result_.outputDocument, result_.logDocument}) {
      auto lint = testsupport::RunProgram("/usr/bin/xmllint", {"--noout", "--valid", document});
      EXPECT_EQ(lint.status, 0) << "xmllint must accept " << document << ":\n" << lint.err << Read(document);
    }
    output_ = Read(result_.outputDocument);
    log_ = Read(result_.logDocument);
  }

  /// The output document from its <output> line on (the DTD is not repeated).
  std::string Body() const { return output_.substr(output_.find("<output ")); }
  // When "<log>" is absent, find returns npos and substr throws std::out_of_range, which gtest
  // reports as a failure of the test.
  std::string LogBody() const { return log_.substr(log_.find("<log>")); }

  TempDir dir_;
  LcsRunDescription run_;
  LcsConversionResult result_;
  LcmError error_;
  std::string output_;
  std::string log_;
  // The guards are built with the variable names. SetUp and the tests set or unset the variables
  // only through them.
  EnvironmentVariableGuard keep_{kKeepAsciiFilesVariable};
  EnvironmentVariableGuard disable_{kDisableUtf8ConversionVariable};
};

// With empty collector files, no o_columns element is written and o_records stays empty. The
// encoding elements come straight from defaultEncodingList.
TEST_F(ConvertRun, DocumentWithoutColumnsOrRecords) {
  Files("", "", "");
  Convert();
  EXPECT_EQ(Body(),
            "<output o_q_nr=\"Q17\" o_version=\"2\">\n"
            "<o_encoding>\n"
            "<o_enc_value o_enc_name=\"LX_ENCODING\"><![CDATA[ISO-8859-1]]></o_enc_value>\n"
            "<o_enc_value o_enc_name=\"CODESET\"><![CDATA[ISO-8859-1]]></o_enc_value>\n"
            "</o_encoding>\n"
            "<o_records>\n"
            "</o_records>\n"
            "</output>\n");
  // The head: declaration, document type with the DTD's lines inside.
  EXPECT_EQ(output_.substr(0, 41), "<?xml version=\"1.0\"?>\n<!DOCTYPE output [\n");
  // The DTD's last element line is followed directly by the end of the internal subset and the
  // root element.
  EXPECT_NE(output_.find("<!ELEMENT o_f (#PCDATA)>\n]>\n<output "), std::string::npos);
  // An empty log file still yields one empty CDATA section.
  EXPECT_EQ(LogBody(), "<log>\n<![CDATA[]]>\n</log>\n");
  // With no header ENCODING and no outputEncoding set, the reported name is defaultEncodingName.
  EXPECT_EQ(result_.encodingName, "ISO-8859-1");
  // Unique names in the output directory.
  EXPECT_TRUE(testsupport::MatchesRegex(result_.outputDocument, ".*/out/[0-9]{14}_000_out\\.xml"))
      << result_.outputDocument;
  // Both documents share the 14-digit stem and the 000 counter; only the suffix differs.
  EXPECT_TRUE(testsupport::MatchesRegex(result_.logDocument, ".*/out/[0-9]{14}_000_log\\.xml"))
      << result_.logDocument;
}

// Only column 3 is described, yet o_col_total is 3 and columns 1 and 2 appear with empty name,
// format and description.
TEST_F(ConvertRun, ColumnsRecordsAndFields) {
  // Only column 3 is named; records: no final 0x01, an empty record, CRs.
  Files("COL_NAME_3=\"\"third\"\"\nCOL_FORMAT_3=C<10>\nCOL_DESC_3=  d & e  \n",
        "a\x02" "b\r\n\x01x\x01\x01last\x02", "");
  Convert();
  EXPECT_NE(Body().find("<o_columns o_col_total=\"3\">\n"
                        "<o_column o_col_nr=\"1\">\n"
                        "<o_col_name><![CDATA[]]></o_col_name>\n"
                        "<o_col_format></o_col_format>\n"
                        "<o_col_desc><![CDATA[]]></o_col_desc>\n"
                        "</o_column>\n"),
            std::string::npos)
      << Body();
  // The doubled quotes around the name are dropped and the description is trimmed. The format goes
  // out as escaped text rather than CDATA.
  EXPECT_NE(Body().find("<o_column o_col_nr=\"3\">\n"
                        "<o_col_name><![CDATA[third]]></o_col_name>\n"
                        "<o_col_format>C&lt;10&gt;</o_col_format>\n"
                        "<o_col_desc><![CDATA[d & e]]></o_col_desc>\n"
                        "</o_column>\n"
                        "</o_columns>\n<o_records>\n"),
            std::string::npos)
      << Body();
  // The data traced: "a" 0x02 "b" CRLF 0x01 gives fields a and "b\n" (CR dropped). "x" 0x01 gives
  // one field. A bare 0x01 gives one empty field. "last" 0x02 gives "last" plus an empty field,
  // closed without a final 0x01.
  EXPECT_NE(Body().find("<o_records>\n"
                        "<o_r>\n<o_f><![CDATA[a]]></o_f>\n<o_f><![CDATA[b\n]]></o_f>\n</o_r>\n"
                        "<o_r>\n<o_f><![CDATA[x]]></o_f>\n</o_r>\n"
                        "<o_r>\n<o_f><![CDATA[]]></o_f>\n</o_r>\n"
                        "<o_r>\n<o_f><![CDATA[last]]></o_f>\n<o_f><![CDATA[]]></o_f>\n</o_r>\n"
                        "</o_records>\n</output>\n"),
            std::string::npos)
      << Body();
}

// Only the entry with exactly one name and one value survives in o_encoding. "broken" has no 0x03
// and X/Y/Z has two, so both vanish. The LX_ENCODING value becomes encodingName.
TEST_F(ConvertRun, NestedHeaderListsAndEncodingFromTheHeader) {
  Files(std::string("ENCODING=LX_ENCODING\x03") + "8859_7\x02" "broken\x02" "X\x03" "Y\x03" "Z\n" +
            "COL_NAME_1=n\n"
            "COL_DESCS_1=en\x03" "Name\x02" "de\x03" "Na\"me\n"
            "COL_FORMAT_ORG_1=NUMBER\x03" "10\x03" "scale\x0B" "2\x03" "sign\x0B\x0B" "deep\x0C" "v\x0C" "leaf\x02" "DATE\n",
        "\xe1\x01", "");
  Convert();
  EXPECT_EQ(result_.encodingName, "8859_7");
  EXPECT_NE(Body().find("<o_encoding>\n<o_enc_value o_enc_name=\"LX_ENCODING\"><![CDATA[8859_7]]></o_enc_value>\n"
                        "</o_encoding>\n"),
            std::string::npos)
      << Body();
  // Nesting traced: NUMBER 0x03 10 0x03 holds children split by 0x03. A child is name 0x0B value
  // 0x0B grandchildren, and a grandchild is name 0x0C value 0x0C its child. So sign has an empty
  // value, deep holds v, and leaf sits at kl4 without a value.
  EXPECT_NE(Body().find("<o_col_format_org>\n"
                        "<o_col_kl1 o_col_kl1_name=\"NUMBER\">\n<o_col_kl1_value><![CDATA[10]]></o_col_kl1_value>\n"
                        "<o_col_kl2 o_col_kl2_name=\"scale\">\n<o_col_kl2_value><![CDATA[2]]></o_col_kl2_value>\n"
                        "</o_col_kl2>\n"
                        "<o_col_kl2 o_col_kl2_name=\"sign\">\n<o_col_kl2_value><![CDATA[]]></o_col_kl2_value>\n"
                        "<o_col_kl3 o_col_kl3_name=\"deep\">\n<o_col_kl3_value><![CDATA[v]]></o_col_kl3_value>\n"
                        "<o_col_kl4 o_col_kl4_name=\"leaf\">\n<o_col_kl4_value><![CDATA[]]></o_col_kl4_value>\n"
                        "</o_col_kl4>\n</o_col_kl3>\n</o_col_kl2>\n</o_col_kl1>\n"
                        "<o_col_kl1 o_col_kl1_name=\"DATE\">\n<o_col_kl1_value><![CDATA[]]></o_col_kl1_value>\n"
                        "</o_col_kl1>\n</o_col_format_org>\n"
                        "<o_col_descrs>\n"
                        "<o_col_descr o_col_descr_lang=\"en\"><![CDATA[Name]]></o_col_descr>\n"
                        "<o_col_descr o_col_descr_lang=\"de\"><![CDATA[Na\"me]]></o_col_descr>\n"
                        "</o_col_descrs>\n"),
            std::string::npos)
      << Body();
  // The data is Greek in ISO-8859-7: alpha.
  EXPECT_NE(Body().find("<o_f><![CDATA[\xce\xb1]]></o_f>"), std::string::npos);
}

// The same ladder one level deeper, with 0x0E under the fourth level, is refused as a whole with
// error 12.
TEST_F(ConvertRun, HeaderNestedTooDeepFails) {
  Files("COL_NAME_1=n\nCOL_FORMAT_ORG_1=a\x03" "b\x03" "c\x0B" "d\x0B" "e\x0C" "f\x0C" "g\x0E" "h\x0E" "i\n", "", "");
  Convert(false);
  EXPECT_EQ(error_.lcmCode, 12);
  EXPECT_STREQ(error_.lcmText, "max nr of header sepa's exceeded");
  EXPECT_STREQ(error_.function, "ConvertLCSOutputIntoXMLOutput");
}

TEST_F(ConvertRun, DeclaredOutputCodeNamesTheEncoding) {
  // Code 11 is "8859_6" in the name table (index 10). It replaces the default name in LX_ENCODING,
  // while the CODESET entry still follows.
  run_.outputEncoding = 11;
  Files("", "\xc7\x01", "");
  Convert();
  EXPECT_NE(Body().find("<o_enc_value o_enc_name=\"LX_ENCODING\"><![CDATA[8859_6]]></o_enc_value>\n"
                        "<o_enc_value o_enc_name=\"CODESET\">"),
            std::string::npos)
      << Body();
  EXPECT_EQ(result_.encodingName, "8859_6");
  EXPECT_NE(Body().find("<o_f><![CDATA[\xd8\xa7]]></o_f>"), std::string::npos) << "Arabic alef";
}

TEST_F(ConvertRun, Latin1BecomesUtf8) {
  // The default ISO-8859-1 applies to header, data and log alike. Each turns the single accented
  // byte into a two-byte UTF-8 sequence, and the log's CRLF becomes LF.
  Files("COL_NAME_1=caf\xe9\n", "caf\xe9\x01", "log caf\xe9\r\n");
  Convert();
  EXPECT_NE(Body().find("<o_col_name><![CDATA[caf\xc3\xa9]]></o_col_name>"), std::string::npos);
  EXPECT_NE(Body().find("<o_f><![CDATA[caf\xc3\xa9]]></o_f>"), std::string::npos);
  EXPECT_EQ(LogBody(), "<log>\n<![CDATA[log caf\xc3\xa9\n]]>\n</log>\n");
}

// The repairs: each case names what the data holds, the repairs the log
// must list, and what the record becomes.
TEST_F(ConvertRun, RepairsMakeEveryDocumentValid) {
  // code is the outputEncoding (6 is "8859_1", 21 is "japanese") and disable sets the UTF-8
  // switch. repairs lists the log lines in the order the ladder tried them until xmllint accepted
  // the document.
  struct Case {
    const char* what;
    int code;
    bool disable;
    std::string data;
    std::vector<std::string> repairs;
    std::string record;
  } cases[] = {
      {"end of CDATA in the data", 6, false, "a]]>b\x01", {"ConvertRepairOutFile::ReplaceProtectedXmlChars"},
       "<o_f><![CDATA[a]]&gt;b]]></o_f>"},
      {"no valid Shift-JIS", 21, false, "ok\x82\xa0\xff\x01", {}, "<o_f><![CDATA[ok]]></o_f>"},
      {"control character", 6, false, "be\x07ll\x02x\x01y\x01", {},
       "<o_r>\n<o_f><![CDATA[bell]]></o_f>\n<o_f><![CDATA[x]]></o_f>\n</o_r>\n<o_r>\n<o_f><![CDATA[y]]></o_f>"},
      {"Latin-1 without conversion", 6, true, "caf\xe9\x01",
       {"ConvertRepairOutFile::ReplaceProtectedXmlChars", "ConvertRepairOutFile::RemoveNonAsciiChars"},
       "<o_f><![CDATA[caf]]></o_f>"},
      {"control character without conversion", 6, true, "<a>\x07\x02z\x01",
       {"ConvertRepairOutFile::ReplaceProtectedXmlChars", "ConvertRepairOutFile::RemoveNonAsciiChars",
        "ConvertRepairOutFile::RemoveDangerousChars"},
       "<o_r>\n<o_f><![CDATA[&lt;a&gt;]]></o_f>\n<o_f><![CDATA[z]]></o_f>\n</o_r>\n</o_records>"},
  };
  // The Japanese case and the converted control character show bytes dropped during conversion,
  // with no repair logged. The three-repair case shows escaping of "<" and ">" inside CDATA once
  // conversion is off.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // run_ persists across iterations, so each case must set its own code.
    run_.outputEncoding = c.code;
    // The switch is set or cleared on every case so that a disabled case does not leak into the
    // next.
    if (c.disable) {
      ASSERT_TRUE(disable_.Set("1", nullptr));
    } else {
      ASSERT_TRUE(disable_.Unset(nullptr));
    }
    Files("", c.data, "");
    Convert();
    EXPECT_NE(Body().find(c.record), std::string::npos) << Body();
    std::string expectedLog;
    // Each repair appears on its own line, and an empty list leaves the CDATA empty.
    for (const std::string& repair : c.repairs) expectedLog += repair + "\n";
    EXPECT_EQ(LogBody(), "<log>\n<![CDATA[" + expectedLog + "]]>\n</log>\n");
  }
}

TEST_F(ConvertRun, LogDocumentRepairsAndEndsAtNul) {
  // The length argument keeps the NUL and "hidden". Counted: "one\r\n" is 5, "two ]]> three" 13,
  // NUL 1, "hidden" 6, giving 25.
  const std::string log("one\r\ntwo ]]> three\0hidden", 25);
  Files("", "", log);
  Convert();
  // The document stops at the NUL and turns CRLF into LF. In the file, replacing "]]>" by "]]&gt;"
  // adds 3 bytes (25 becomes 28) before the repair name is appended.
  EXPECT_EQ(LogBody(), "<log>\n<![CDATA[one\ntwo ]]&gt; three\n]]>\n</log>\n");
  // The log file itself was repaired and names its repair on a line of its own.
  EXPECT_EQ(Read(run_.logFile), std::string("one\r\ntwo ]]&gt; three\0hidden", 28) +
                                    "\nConvertRepairLogFile::ReplaceProtectedXmlChars\n");
}

// The name counts the unrepaired attempt plus the four repairs.
TEST_F(ConvertRun, UnrepairableDataFailsAfterFiveAttempts) {
  // A workspace DTD that no record can satisfy: refused, with all four
  // repairs tried and named.
  std::string dtd = Read(GetDtdFile(kOutputDtdName));
  // 24 is the length of "<!ELEMENT o_f (#PCDATA)>", so exactly that declaration is replaced and
  // every record with a field becomes invalid.
  dtd.replace(dtd.find("<!ELEMENT o_f (#PCDATA)>"), 24, "<!ELEMENT o_f EMPTY>");
  testsupport::WriteFile(GetDtdFile(kOutputDtdName), dtd);
  Files("", "a\x01", "");
  Convert(false);
  // Error 92 comes only after the whole ladder. The log file lists the four repairs in the order
  // tried.
  EXPECT_EQ(error_.lcmCode, 92);
  EXPECT_EQ(Read(run_.logFile),
            "ConvertRepairOutFile::ReplaceProtectedXmlChars\nConvertRepairOutFile::RemoveNonAsciiChars\n"
            "ConvertRepairOutFile::RemoveDangerousChars\nConvertRepairOutFile::RemoveProtectedXmlChars\n");
}

TEST_F(ConvertRun, CollectorFilesRemovedUnlessKept) {
  Files("", "a\x01", "l");
  // With the keep variable set, the collector files stay after conversion.
  Convert();
  EXPECT_TRUE(Exists(run_.dataFile));
  // Unsetting the variable makes the next conversion delete all three collector files.
  ASSERT_TRUE(keep_.Unset(nullptr));
  Convert();
  EXPECT_FALSE(Exists(run_.headerFile));
  EXPECT_FALSE(Exists(run_.dataFile));
  EXPECT_FALSE(Exists(run_.logFile));
  // Missing collector files: a document without records and an empty log.
  Convert();
  EXPECT_NE(Body().find("<o_records>\n</o_records>"), std::string::npos);
}

TEST_F(ConvertRun, EbcdicData) {
  // Code 25 is "ebcdic_37" in the name table.
  run_.outputEncoding = 25;
  std::string data = "\xc1\x5a\x01";  // "A!" in code page 037
  Files("", data, "");
  Convert();
  EXPECT_NE(Body().find("<o_f><![CDATA[A!]]></o_f>"), std::string::npos) << Body();
}

TEST_F(ConvertRun, CollectorFilesMustBeRegularFiles) {
  Files("", "", "");
  // The data path is turned into a FIFO, so it exists but is not a regular file.
  ASSERT_EQ(unlink(run_.dataFile.c_str()), 0);
  ASSERT_EQ(mkfifo(run_.dataFile.c_str(), 0600), 0);
  Convert(false);
  // The conversion is refused with code 91, and the OS text states the reason.
  EXPECT_EQ(error_.lcmCode, 91);
  EXPECT_STREQ(error_.osText, "not a regular file");
}

TEST(LcmConvertNames, EncodingTableAndNameChecks) {
  const char* names[] = {"no_conversion", "no_danger", "ascii",   "oem",     "ansi",        "8859_1",
                         "8859_2",        "8859_3",    "8859_4",  "8859_5",  "8859_6",      "8859_7",
                         "8859_8",        "8859_9",    "8859_10", "8859_11", "8859_13",     "8859_14",
                         "8859_15",       "8859_16",   "japanese", "chinese_big5", "chinese_cn", "korean",
                         "ebcdic_37",     "codepage"};
  // Codes are 1-based positions in names, so each code and name must round-trip.
  for (int code = 1; code <= 26; ++code) {
    EXPECT_EQ(EncodingCodeFromName(names[code - 1]), code);
    EXPECT_EQ(EncodingNameFromCode(code), names[code - 1]);
  }
  // Lookup is case-sensitive: "ASCII" is unknown and gives 0, as does the empty name.
  EXPECT_EQ(EncodingCodeFromName("ASCII"), 0);
  EXPECT_EQ(EncodingCodeFromName(""), 0);
  EXPECT_EQ(EncodingNameFromCode(0), "");
  // Codes outside 1..26 give the empty name.
  EXPECT_EQ(EncodingNameFromCode(27), "");
  // The UTF-8 entry uses the same 0x03 name/value form as the encoding lists.
  EXPECT_EQ(Utf8EncodingEntry(), "LX_ENCODING\x03LX_UTF8");

  LcmError error;
  // A space in the name is allowed. A wrong extension gives 22 and a path separator gives 23.
  EXPECT_TRUE(CheckXmlFileName("out 1.xml", "Op", &error));
  EXPECT_FALSE(CheckXmlFileName("out.txt", "Op", &error));
  EXPECT_EQ(error.lcmCode, 22);
  EXPECT_FALSE(CheckXmlFileName("a/b.xml", "Op", &error));
  EXPECT_EQ(error.lcmCode, 23);
  // CheckNotXmlFileName is the inverse and reports an ".xml" name with the same code 22. The
  // function field records the caller's name.
  EXPECT_TRUE(CheckNotXmlFileName("out.txt", "Op", &error));
  EXPECT_FALSE(CheckNotXmlFileName("out.xml", "Op", &error));
  EXPECT_EQ(error.lcmCode, 22);
  EXPECT_STREQ(error.function, "Op");
}

}  // namespace
