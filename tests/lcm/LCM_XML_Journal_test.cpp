// The service journal in a real workspace under a temporary directory: a
// whole run from installing a question to packing its area, checked by
// xmllint and GNU tar as peers, and the journal's edge cases.
#include "lcm/LCM_XML_Journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ext/ExtFiles.h"
#include "ext/ExtStrings.h"
#include "lcm/LCM_Errors.h"
#include "lcm/LCM_FileFunc.h"
#include "lcm/LCM_FileFunc_Output.h"
#include "lcm/LCM_ProfileFunc.h"
#include "lcm/LCM_ReposFunc.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::TempDir;
using Lines = std::vector<std::string>;

// The shipped DTDs are copied into each workspace, so journals are validated against the
// definitions the code ships with.
const std::string kShippedDtd = std::string(OMBREL_FIXTURES) + "/../../lcm/data/Dtd";

// Resumes the search one character after each hit, so overlapping matches are counted: "aaa" holds
// "aa" twice.
std::size_t Count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

class JournalTest : public ::testing::Test {
 protected:
  // Setup follows the dependencies: the workspace before its DTDs and relations, the interface
  // file before the template, the template before the profile, and the profile before its data.
  void SetUp() override {
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    CreateWorkspace((dir_ / "sys").c_str(), (dir_ / "data").c_str());
    for (const char* name : {"relations.dtd", "question.dtd", "lx_service.dtd"}) {
      testsupport::WriteFile(GetDtdFile(name), *testsupport::ReadFile(kShippedDtd + "/" + name));
    }
    // A profile "prod" of template "oracle" (interface lcs_ora, type ORA).
    const std::string dtd = *testsupport::ReadFile(kShippedDtd + "/relations.dtd");
    // Keeps the shipped relations.dtd up to its <tc_relations> element and appends one relation.
    // Template oracle then maps every key to type ORA, which CreateProfile names.
    testsupport::WriteFile(GetRelationsFile(), dtd.substr(0, dtd.find("<tc_relations>")) +
                                                   "<tc_relations><tc_relation tc_template=\"oracle\">"
                                                   "<tc_q_type tc_key1=\".\">ORA</tc_q_type></tc_relation>"
                                                   "</tc_relations>\n");
    testsupport::WriteFile(GetInterfaceFile("lcs_ora"), "lcs_ora\n");
    ASSERT_TRUE(CreateTemplate("oracle", "lcs_ora", &error_)) << error_.lcmText;
    // Template and profile data share one byte layout. The journal checks later show that the
    // ORACLE_HOME value reaches the connection entry while the PASSWORD value never does.
    const std::string tmpl = "m\x02" "e\x02ORACLE_HOME=\x01p\x02" "e\x02PASSWORD=";
    ASSERT_TRUE(PutTemplate("oracle", tmpl.data(), static_cast<int64_t>(tmpl.size()), &error_));
    ASSERT_TRUE(CreateProfile("prod", "oracle", "ORA", &error_)) << error_.lcmText << error_.lcmContext;
    SetProfile("/u01");
  }
  // Closes any journal and unlocks any area that a failed assertion left behind, ignoring errors,
  // because that state outlives the test. It then leaves the temporary directory before dir_
  // removes it.
  void TearDown() override {
    LcmError ignored;
    CloseXMLOutput(&ignored);
    UnlockCurrentOutput();
    EXPECT_EQ(::chdir("/"), 0);
  }
  // Rewriting the profile data changes what WriteXML_ConnectionInfo compares, and that decides
  // whether it reuses a connection index.
  void SetProfile(const std::string& home) {
    const std::string data = "m\x02" "e\x02ORACLE_HOME=" + home + "\x01p\x02" "e\x02PASSWORD=secret";
    ASSERT_TRUE(PutProfile("prod", data.data(), static_cast<int64_t>(data.size()), &error_)) << error_.lcmText;
  }
  // Resolves the journal through the area's latest-service pointer with the flag at 0.
  // LatestServiceNamePointer shows that flag 1 refuses a locked area.
  std::string Journal(const char* area) {
    std::string name;
    EXPECT_TRUE(GetLatestXMLServiceName(area, &name, 0, &error_)) << error_.lcmText;
    return GetOutputFile(area, name.c_str());
  }
  // xmllint --valid checks the journal against its DOCTYPE, and the failure message includes the
  // file itself.
  static void ExpectValid(const std::string& path) {
    testsupport::RunResult r = testsupport::RunProgram("/usr/bin/xmllint", {"--valid", "--noout", path});
    EXPECT_EQ(r.status, 0) << r.err << *testsupport::ReadFile(path);
  }
  // Splits tar's output at newlines and sorts the names, so the comparison does not depend on
  // archive order.
  static Lines TarListing(const std::string& tar) {
    testsupport::RunResult r = testsupport::RunProgram("/usr/bin/tar", {"-tf", tar});
    EXPECT_EQ(r.status, 0) << r.err;
    Lines names;
    for (std::size_t start = 0; start < r.out.size();) {
      const std::size_t end = r.out.find('\n', start);
      names.push_back(r.out.substr(start, end - start));
      start = end + 1;
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_;
  LcmError error_;
};

TEST_F(JournalTest, ARunFromInstallToPackedArea) {
  // A question group delivered as a tar archive.
  const std::string src = dir_ / "src";
  ASSERT_EQ(::mkdir(src.c_str(), 0755), 0);
  // The definition keeps the shipped DTD through "]>" and the newline after it. It uses CRLF line
  // ends, which the linked copy must drop.
  std::string dtd = *testsupport::ReadFile(kShippedDtd + "/question.dtd");
  testsupport::WriteFile(src + "/size.xml", dtd.substr(0, dtd.find("]>") + 3) +
                                                "<question>\r\n<q_data q_nr=\"4711\" q_version=\"1\">\r\n"
                                                "<q_prog_name>size.sh</q_prog_name>\r\n</q_data>\r\n</question>\r\n");
  testsupport::WriteFile(src + "/size.sh", "#!/bin/sh\n", 0755);
  testsupport::RunOptions inSrc;
  inSrc.cwd = src;
  // Running tar inside src stores the members under bare names, which Install then looks up as
  // size.xml.
  ASSERT_EQ(testsupport::RunProgram("/usr/bin/tar", {"-cf", dir_ / "q.tar", "size.xml", "size.sh"}, inSrc).status, 0);
  ASSERT_TRUE(Install("ora", "size.xml", (dir_ / "q.tar").c_str(), &error_)) << error_.lcmContext;

  ASSERT_TRUE(CreateOutput("run", &error_)) << error_.lcmText;
  ASSERT_TRUE(OpenXMLOutput("run", &error_)) << error_.lcmText << error_.osContext;
  const std::string journal = Journal("run");
  // Journal names carry a 14-digit stamp and a 3-digit counter.
  EXPECT_TRUE(testsupport::MatchesRegex(BaseName(journal.c_str()), "^lx_service_[0-9]{14}_[0-9]{3}\\.xml$"));

  long first = -2;
  long again = -2;
  // Two calls with unchanged profile data return the same index 0 and write only one conndata
  // element. Only ORACLE_HOME shows in the profile CDATA, never the password value.
  ASSERT_TRUE(WriteXML_ConnectionInfo("prod", &first, &error_)) << error_.lcmText << error_.lcmContext;
  ASSERT_TRUE(WriteXML_ConnectionInfo("prod", &again, &error_));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(again, 0);
  std::string text = *testsupport::ReadFile(journal);
  EXPECT_EQ(Count(text, "<conndata "), 1u);
  EXPECT_NE(text.find("<c_profile><![CDATA[\"ORACLE_HOME=/u01\"]]></c_profile>"), std::string::npos);
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_NE(text.find("<c_interface>lcs_ora</c_interface>"), std::string::npos);

  // Two runs of one question: the first links the definition, the second
  // refers to it.
  const std::string area = GetOutputPath("run");
  for (const char* doc : {"out1.xml", "log1.xml", "out2.xml", "log2.xml"}) {
    testsupport::WriteFile(area + "/" + doc, "<?xml version=\"1.0\"?>\n<d/>\n");
  }
  // The first run passes nullptr and the second an empty string for the same document. Both
  // entries are checked below; the second carries exit code 3 and relative hrefs to out2.xml and
  // log2.xml.
  ASSERT_TRUE(WriteXML_Question(first, "ora", "size.xml", "4711", "2024-01-01 10:00:00", "2024-01-01 10:00:05", 0,
                                (area + "/out1.xml").c_str(), nullptr, (area + "/log1.xml").c_str(), &error_))
      << error_.lcmText << error_.lcmContext;
  ASSERT_TRUE(WriteXML_Question(first, "ora", "size.xml", "4711", "s", "e", 3, (area + "/out2.xml").c_str(), "",
                                (area + "/log2.xml").c_str(), &error_));
  // The description holds markup characters and "]]>", which the journal must still carry as valid
  // XML. The attachment is moved into the area, leaving no file at its source path.
  testsupport::WriteFile(dir_ / "attach.txt", "attached data");
  LcmEvent event;
  event.program = "collector";
  event.eventType = "w";
  event.errorDescription = "disk <full> & ]]> stop";
  event.attachment = dir_ / "attach.txt";
  ASSERT_TRUE(WriteXML_Event(event, &error_)) << error_.lcmText;
  EXPECT_FALSE(IsRegularFile((dir_ / "attach.txt").c_str()));

  testsupport::WriteFile(dir_ / "extra_src.xml", "<?xml version=\"1.0\"?>\n<extra/>\n");
  // The bare name "extra" is stored as extra.xml, and the source is removed as with the
  // attachment.
  ASSERT_TRUE(PutGenericXml("run", "extra", (dir_ / "extra_src.xml").c_str(), &error_)) << error_.lcmText;
  EXPECT_FALSE(IsRegularFile((dir_ / "extra_src.xml").c_str()));
  ASSERT_TRUE(CloseXMLOutput(&error_));
  ASSERT_TRUE(CloseOutput("run", &error_));

  text = *testsupport::ReadFile(journal);
  ExpectValid(journal);
  // The first question entry links the definition copy by id Q4711, and the second only refers to
  // that id, so one copy serves every run of a question.
  EXPECT_TRUE(testsupport::MatchesRegex(text, "(.|\n)*<question q_seqnr=\"1\">\n<q_info>\n<q_link q_nr_id=\"Q4711\" "
                                              "href=\"[0-9]{14}_[0-9]{3}\\.xml\"></q_link>\n(.|\n)*"));
  EXPECT_NE(text.find("<question q_seqnr=\"2\">\n<q_info>\n<q_link_ref q_nr_idref=\"Q4711\"></q_link_ref>\n"),
            std::string::npos);
  EXPECT_NE(text.find("exitcode=\"3\">\n<data_out href=\"out2.xml\"></data_out>\n<data_log href=\"log2.xml\">"),
            std::string::npos);
  // The event adds a single connection entry with code "event". Its attachment appears as an .eref
  // href following the journal's naming pattern.
  EXPECT_EQ(Count(text, "<conndata c_code=\"event\">"), 1u);
  EXPECT_NE(text.find("e_type=\"w\" e_seqnr=\"1\""), std::string::npos);
  EXPECT_NE(text.find("<additional_info href=\"extra.xml\"></additional_info>\n</user_service>\n"), std::string::npos);
  EXPECT_TRUE(testsupport::MatchesRegex(text, "(.|\n)*<e_href>[0-9]{14}_[0-9]{3}\\.eref</e_href>(.|\n)*"));

  // The linked copy is the plain definition with LF line ends.
  Lines expected;
  // Only .xml and .eref names are collected. A 22-character .xml name is the definition copy: 14
  // digits, an underscore, 3 digits and ".xml" make 14+1+3+4=22. That copy must contain no
  // carriage return.
  TStrings files;
  ASSERT_TRUE(ListFiles(area.c_str(), "*", 0, files, nullptr));
  for (const std::string& path : files.items) {
    const std::string name = BaseName(path.c_str());
    if (name.ends_with(".xml") || name.ends_with(".eref")) expected.push_back(name);
    if (name.size() == 22 && name.ends_with(".xml")) {
      EXPECT_EQ(testsupport::ReadFile(path)->find('\r'), std::string::npos);
    }
  }
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(expected.size(), 8u);  // journal, definition copy, four documents, extra, attachment

  std::string tar;
  // The sorted listings are compared in full, so the archive holds exactly those .xml and .eref
  // files.
  ASSERT_TRUE(PackOutputWithPath(0, "run", &tar, &error_)) << error_.lcmText << error_.lcmContext;
  EXPECT_EQ(TarListing(tar), expected);

  // A file put into the packed, closed area lands in its journal.
  testsupport::WriteFile(dir_ / "late_src.xml", "<late/>\n");
  // Putting a file into the packed, closed area unlocks it again, deletes the archive and adds
  // late.xml after extra.xml. A name that already ends in .xml is kept as given.
  ASSERT_TRUE(PutGenericXml("run", "late.xml", (dir_ / "late_src.xml").c_str(), &error_)) << error_.lcmText;
  EXPECT_FALSE(IsOutputLocked("run"));
  EXPECT_FALSE(IsRegularFile(tar.c_str()));
  text = *testsupport::ReadFile(journal);
  EXPECT_NE(text.find("<additional_info href=\"extra.xml\"></additional_info>\n"
                      "<additional_info href=\"late.xml\"></additional_info>\n</user_service>\n"),
            std::string::npos);
  ExpectValid(journal);
}

TEST_F(JournalTest, ConnectionsFollowTheProfileDataAndEventsDefaultToNA) {
  ASSERT_TRUE(CreateOutput("conn", &error_));
  ASSERT_TRUE(OpenXMLOutput("conn", &error_));
  long index = -2;
  ASSERT_TRUE(WriteXML_ConnectionInfo("prod", &index, &error_));
  EXPECT_EQ(index, 0);
  // New profile data makes the next call add a second connection with index 1. Its code starts
  // with an underscore and ends with 17 digits and the index.
  SetProfile("/u02");
  ASSERT_TRUE(WriteXML_ConnectionInfo("prod", &index, &error_));
  EXPECT_EQ(index, 1);
  EXPECT_TRUE(testsupport::MatchesRegex(ConnectionCode(1), "^_.+_[0-9]{17}_1$")) << ConnectionCode(1);
  EXPECT_EQ(ConnectionCode(-1), "NA");
  // An unknown profile fails with 95 and sets the index to -1, for which ConnectionCode gives
  // "NA".
  EXPECT_FALSE(WriteXML_ConnectionInfo("noprofile", &index, &error_));
  EXPECT_EQ(error_.lcmCode, 95);
  EXPECT_EQ(index, -1);

  // A default event writes NA in every field and type "c". The unknown type "x" also becomes "c",
  // while "w" in the first test was kept. Sequence numbers count up per event, and the event
  // connection is written once.
  ASSERT_TRUE(WriteXML_Event(LcmEvent{}, &error_));
  LcmEvent other;
  other.eventType = "x";
  ASSERT_TRUE(WriteXML_Event(other, &error_));
  ASSERT_TRUE(CloseXMLOutput(&error_));
  const std::string journal = Journal("conn");
  const std::string text = *testsupport::ReadFile(journal);
  ExpectValid(journal);
  EXPECT_EQ(Count(text, "<conndata c_code=\"event\">"), 1u);
  EXPECT_NE(text.find("<event e_program=\"NA\" e_c_code=\"NA\" e_c_profile_name=\"NA\" e_type=\"c\" e_seqnr=\"1\">\n"
                      "<e_hostname>NA</e_hostname>\n<e_date>NA</e_date>\n<e_time>NA</e_time>\n"
                      "<e_os_user>NA</e_os_user>\n<e_user>NA</e_user>\n<e_quest>NA</e_quest>\n"
                      "<e_qdesc><![CDATA[NA]]></e_qdesc>\n<e_edesc><![CDATA[NA]]></e_edesc>\n"
                      "<e_ddesc><![CDATA[NA]]></e_ddesc>\n<e_href>NA</e_href>\n</event>\n"),
            std::string::npos);
  EXPECT_NE(text.find("e_type=\"c\" e_seqnr=\"2\""), std::string::npos);
}

// Without a current area, every journal call fails with 16. After CreateOutput("mine"), opening a
// different area fails with 20.
TEST_F(JournalTest, JournalNeedsAnOpenArea) {
  long index = 0;
  EXPECT_FALSE(OpenXMLOutput("none", &error_));
  EXPECT_EQ(error_.lcmCode, 16);
  EXPECT_FALSE(WriteXML_ConnectionInfo("prod", &index, &error_));
  EXPECT_EQ(error_.lcmCode, 16);
  EXPECT_FALSE(WriteXML_Event(LcmEvent{}, &error_));
  EXPECT_EQ(error_.lcmCode, 16);
  EXPECT_FALSE(CloseXMLOutput(&error_));
  EXPECT_EQ(error_.lcmCode, 16);
  ASSERT_TRUE(CreateOutput("mine", &error_));
  EXPECT_FALSE(OpenXMLOutput("other", &error_));
  EXPECT_EQ(error_.lcmCode, 20);
}

TEST_F(JournalTest, PutGenericXmlEdgeCases) {
  ASSERT_TRUE(CreateOutput("gen", &error_));
  ASSERT_TRUE(OpenXMLOutput("gen", &error_));
  const std::string area = GetOutputPath("gen");
  TStrings before;
  // The listing taken before the calls lets the missing-source case prove that no file was added.
  ASSERT_TRUE(ListFiles(area.c_str(), "*", 0, before, nullptr));

  // A missing source: success, nothing changes.
  ASSERT_TRUE(PutGenericXml("gen", "", (dir_ / "missing.xml").c_str(), &error_)) << error_.lcmText;
  TStrings after;
  ASSERT_TRUE(ListFiles(area.c_str(), "*", 0, after, nullptr));
  EXPECT_EQ(after.count(), before.count());

  // Not XML: 24, the source consumed, a warning journalled.
  testsupport::WriteFile(dir_ / "bad.xml", "<open>");
  // Content that fails the DTD check gives 24, consumes the source and journals a warning. The
  // area stays current and locked.
  EXPECT_FALSE(PutGenericXml("gen", "", (dir_ / "bad.xml").c_str(), &error_));
  EXPECT_EQ(error_.lcmCode, 24);
  EXPECT_FALSE(IsRegularFile((dir_ / "bad.xml").c_str()));
  EXPECT_TRUE(IsCurrentOutput("gen"));
  EXPECT_TRUE(IsOutputLocked("gen"));

  testsupport::WriteFile(dir_ / "ok.xml", "<ok/>");
  // A name containing "../" is refused with 22 and also journalled as a warning; the count of two
  // LCM warnings covers both failures.
  EXPECT_FALSE(PutGenericXml("gen", "../evil", (dir_ / "ok.xml").c_str(), &error_));
  EXPECT_EQ(error_.lcmCode, 22);
  ASSERT_TRUE(CloseXMLOutput(&error_));
  const std::string text = *testsupport::ReadFile(Journal("gen"));
  EXPECT_EQ(Count(text, "e_program=\"LCM\" e_c_code=\"NA\" e_c_profile_name=\"NA\" e_type=\"w\""), 2u);
  EXPECT_NE(text.find("<e_edesc><![CDATA[DTD check error ["), std::string::npos);

  // Another process's area: locked, not ours.
  ASSERT_TRUE(CloseOutput("gen", &error_));
  // An area locked through LockOutput and not made current here is refused with 16. Unlike the
  // bad-XML case, the source file stays where it was.
  ASSERT_EQ(::mkdir(GetOutputPath("theirs").c_str(), 0770), 0);
  ASSERT_TRUE(LockOutput("theirs", "test", &error_));
  testsupport::WriteFile(dir_ / "ok.xml", "<ok/>");
  EXPECT_FALSE(PutGenericXml("theirs", "", (dir_ / "ok.xml").c_str(), &error_));
  EXPECT_EQ(error_.lcmCode, 16);
  EXPECT_TRUE(IsRegularFile((dir_ / "ok.xml").c_str()));
}

TEST_F(JournalTest, LatestServiceNamePointer) {
  struct Case {
    std::string bytes;
    const char* name;  // nullptr: refused
  };
  // The pointer must hold exactly one name, optionally ended by LF or CRLF. Empty, blank,
  // multi-line, path-like or NUL-containing content is refused, and a refusal clears the output
  // name rather than leaving "stale".
  const Case cases[] = {
      {"lx_service_20240101000000_000.xml\n", "lx_service_20240101000000_000.xml"},
      {"lx_service_1.xml", "lx_service_1.xml"},
      {"a.xml\r\n", "a.xml"},
      {"", nullptr},
      {"\n", nullptr},
      {"a.xml\nb.xml\n", nullptr},
      {"../../etc/passwd\n", nullptr},
      {std::string("a\0b", 3), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::string name = "stale";
    EXPECT_EQ(ParseLatestServiceName(c.bytes, &name), c.name != nullptr ? 1 : 0);
    EXPECT_EQ(name, c.name != nullptr ? c.name : "");
  }

  // With the flag at 1, an area without a pointer file fails with 99 and is left unlocked. Once
  // the pointer exists, the name is read. A locked area fails with 17, reported under the function
  // name GetLatestLXServiceName.
  ASSERT_EQ(::mkdir(GetOutputPath("p").c_str(), 0770), 0);
  std::string name;
  EXPECT_FALSE(GetLatestXMLServiceName("p", &name, 1, &error_));
  EXPECT_EQ(error_.lcmCode, 99);
  EXPECT_FALSE(IsOutputLocked("p"));
  testsupport::WriteFile(GetOutputFile("p", kLatestServiceFile), "j.xml\n");
  ASSERT_TRUE(GetLatestXMLServiceName("p", &name, 1, &error_));
  EXPECT_EQ(name, "j.xml");
  ASSERT_TRUE(LockOutput("p", "test", &error_));
  EXPECT_FALSE(GetLatestXMLServiceName("p", &name, 1, &error_));
  EXPECT_EQ(error_.lcmCode, 17);
  EXPECT_STREQ(error_.function, "GetLatestLXServiceName");

  // "]]>" cannot sit inside one CDATA section, so the text is split after "]]": "a]]" ends the
  // first section and ">b" starts the second.
  EXPECT_EQ(XmlCData("a]]>b"), "<![CDATA[a]]]]><![CDATA[>b]]>");
}

}  // namespace
