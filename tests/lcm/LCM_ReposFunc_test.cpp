// The question repository in a real workspace under a temporary directory;
// archives to install are made by GNU tar.
#include "lcm/LCM_ReposFunc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ext/ExtFiles.h"
#include "lcm/LCM_Errors.h"
#include "lcm/LCM_FileFunc.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::TempDir;
using Lines = std::vector<std::string>;

// Root of the DTDs kept with the sources, reached from the fixtures directory that the build
// passes in as OMBREL_FIXTURES.
const std::string kShippedDtd = std::string(OMBREL_FIXTURES) + "/../../lcm/data/Dtd";

// Keeps the shipped question.dtd up to and including the "]>" that closes it, plus one character
// after it, so a document body can follow at once. The file must exist, since the optional is
// dereferenced.
std::string QuestionDtdPart() {
  std::string dtd = *testsupport::ReadFile(kShippedDtd + "/question.dtd");
  return dtd.substr(0, dtd.find("]>") + 3);
}

// Builds a whole question document from the q_data attributes and body, so each test can make a
// valid definition or leave out a required attribute to make an invalid one.
std::string Definition(const std::string& attributes, const std::string& body) {
  return QuestionDtdPart() + "<question>\n<q_data " + attributes + ">\n" + body + "</q_data>\n</question>\n";
}

// Sets every attribute and element that GetComponentInfo is checked for below. It has two
// q_template elements to show how they are joined and a line break inside q_l_desc.
const std::string kFull = Definition(
    "q_nr=\"4711\" q_version=\"2.1\" q_tree_info=\"Oracle/Size\" q_prog_type=\"1\" q_binary_output=\"Y\" "
    "q_out_utf_conv=\"8859_1\" q_out_utf_conv_ux=\"utf8\" q_log_utf_conv=\"ascii\"",
    "<q_s_desc>Tablespace sizes</q_s_desc>\n<q_l_desc>Sizes of all\ntablespaces</q_l_desc>\n"
    "<q_template>oracle</q_template>\n<q_template>oracle_odbc</q_template>\n<q_type>ORA_BASE</q_type>\n"
    "<q_prog_name>sizes.sh</q_prog_name>\n<q_prog_arg>-a</q_prog_arg>\n<q_out_name>out.txt</q_out_name>\n");

class ReposTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test runs with the temporary directory as its working directory, and TearDown moves
    // back to / afterwards.
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    CreateWorkspace((dir_ / "sys").c_str(), (dir_ / "data").c_str());
    // A copy of the shipped question.dtd goes to the workspace place that GetDtdFile names.
    testsupport::WriteFile(GetDtdFile("question.dtd"), *testsupport::ReadFile(kShippedDtd + "/question.dtd"));
  }
  void TearDown() override { EXPECT_EQ(::chdir("/"), 0); }
  // Creates the group directory if needed. The mkdir result is ignored, so a second file in an
  // existing group goes in as well.
  void Put(const std::string& group, const std::string& file, const std::string& text) {
    ::mkdir(GetGroupDirectory(group.c_str()).c_str(), 0770);
    testsupport::WriteFile(GetGroupFile(group.c_str(), file.c_str()), text);
  }
  // Reads a list file written with one '\n' after each line, so the last newline adds no empty
  // entry; a missing or empty file gives no lines.
  static Lines ReadLines(const std::string& path) {
    Lines lines;
    const std::string text = testsupport::ReadFile(path).value_or("");
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }

  TempDir dir_;
  LcmError error_;
};

TEST_F(ReposTest, ComponentInfoReadsEveryItem) {
  Put("g", "full.xml", kFull);
  ComponentInfo info;
  ASSERT_TRUE(GetComponentInfo(GetGroupFile("g", "full.xml").c_str(), &info, &error_)) << error_.dbContext;
  EXPECT_EQ(info.number, "4711");
  EXPECT_EQ(info.version, "2.1");
  EXPECT_EQ(info.treeInfo, "Oracle/Size");
  EXPECT_EQ(info.programType, "1");
  // "Y" reads as 1 here, and "n" reads as 0 in the small definition below.
  EXPECT_EQ(info.binaryOutput, 1);
  // The output encoding comes from q_out_utf_conv_ux ("utf8"), not from q_out_utf_conv ("8859_1").
  EXPECT_EQ(info.outputEncoding, "utf8");
  EXPECT_EQ(info.logEncoding, "ascii");
  // Without q_result_set the field is -1; the small definition below, with "5", gives 5.
  EXPECT_EQ(info.resultSet, -1);
  EXPECT_EQ(info.shortDescription, "Tablespace sizes");
  EXPECT_EQ(info.longDescription, "Sizes of all\ntablespaces");
  // Both q_template elements in document order, joined by \x02; with none the field is empty.
  EXPECT_EQ(info.templates, "oracle\x02oracle_odbc");
  EXPECT_EQ(info.types, "ORA_BASE");
  EXPECT_EQ(info.programName, "sizes.sh");
  // No element in kFull sets it, so it stays empty.
  EXPECT_EQ(info.subProgramName, "");
  EXPECT_EQ(info.programArguments, "-a");
  EXPECT_EQ(info.outputName, "out.txt");

  Put("g", "small.xml", Definition("q_nr=\"1\" q_version=\"1\" q_binary_output=\"n\" q_result_set=\"5\"", ""));
  ASSERT_TRUE(GetComponentInfo(GetGroupFile("g", "small.xml").c_str(), &info, &error_));
  EXPECT_EQ(info.binaryOutput, 0);
  EXPECT_EQ(info.resultSet, 5);
  EXPECT_EQ(info.templates, "");

  struct Bad {
    const char* file;
    std::string text;
    int code;
  };
  // Four ways to fail, each with its own code: a name not ending in .xml, text that is not
  // well-formed, a definition missing q_version, and a valid document with no question or q_data
  // at all.
  const Bad bad[] = {
      {"def.txt", kFull, 22},
      {"broken.xml", "<question><q_data", 64},
      {"invalid.xml", Definition("q_nr=\"1\"", ""), 64},  // q_version is required
      {"nodata.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE other [<!ELEMENT other EMPTY>]>\n<other/>\n", 34},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.file);
    Put("g", b.file, b.text);
    // A stale number set before each call shows, through the checks below, that a failing call
    // also resets the fields: number to empty and resultSet to -1.
    info.number = "stale";
    EXPECT_FALSE(GetComponentInfo(GetGroupFile("g", b.file).c_str(), &info, &error_));
    EXPECT_EQ(error_.lcmCode, b.code);
    EXPECT_EQ(info.number, "");
    EXPECT_EQ(info.resultSet, -1);
  }
}

TEST_F(ReposTest, MatchRepositoryLineSelectsAndRewrites) {
  // The literal is split before each character that follows a \x01 and is a hex digit ('7', '0',
  // 'd', '1'); otherwise the hex escape would swallow that digit. Fields are separated by \x01,
  // and the templates and types inside a field by \x02.
  const std::string line = "tree\x01t1\x02t2\x01typeA\x02typeB\x01q.xml\x01" "7\x01" "0\x01grp\x01" "desc\x01" "1";
  struct Case {
    const char* templateName;
    const char* type;
    bool matches;
  };
  // The "_ALL_" template matches whatever the type is, and "_ALL_" as type matches any type of a
  // matching template. Names compare whole, so "t" matches neither t1 nor t2, and typeC and t3
  // match nothing.
  const Case cases[] = {
      {"_ALL_", "nothing", true}, {"t1", "_ALL_", true}, {"t2", "typeB", true},
      {"t2", "typeC", false},     {"t3", "_ALL_", false}, {"t", "_ALL_", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.templateName) + "/" + c.type);
    std::string out;
    EXPECT_EQ(MatchRepositoryLine(line, c.templateName, c.type, &out), c.matches ? 1 : 0);
    if (c.matches) {
      // A match rewrites every \x01 to ':' and every \x02 to ';'.
      EXPECT_EQ(out, "tree:t1;t2:typeA;typeB:q.xml:7:0:grp:desc:1");
    }
  }
  // A line with too few fields matches nothing, even with both names "_ALL_", and a null output
  // pointer is accepted here.
  EXPECT_EQ(MatchRepositoryLine("a\x01" "b", "_ALL_", "_ALL_", nullptr), 0);
}

TEST_F(ReposTest, RepositoryIsBuiltCachedAndRetrieved) {
  Put("g1", "full.xml", kFull);
  // The broken file is left out of the lines without failing the build.
  Put("g1", "broken.xml", "not xml");  // skipped
  Put("g2", "other.xml", Definition("q_nr=\"8\" q_version=\"3\" q_tree_info=\"T\"",
                                    "<q_s_desc>two\nlines</q_s_desc><q_template>mysql</q_template>"
                                    "<q_type>MY</q_type>\n"));
  std::vector<std::string> lines;
  ASSERT_TRUE(BuildRepository(&lines, &error_)) << error_.lcmText;
  // One line per definition, with group g1 before g2. The short description "two\nlines" appears
  // as "two lines". The last field is "1" for full.xml and empty for other.xml.
  ASSERT_EQ(lines, (Lines{"Oracle/Size\x01oracle\x02oracle_odbc\x01ORA_BASE\x01" "full.xml\x01" "4711\x01" "0\x01"
                          "g1\x01Tablespace sizes\x01" "1",
                          "T\x01mysql\x01MY\x01other.xml\x01" "8\x01" "0\x01g2\x01two lines\x01"}));

  std::string list;
  // The result is the path of a list file; "_ALL_" as template takes both lines, whatever the type
  // "x".
  ASSERT_TRUE(RetrieveRepository("_ALL_", "x", 0, &list, &error_));
  EXPECT_EQ(ReadLines(list).size(), 2u);
  // oracle_odbc is the second template of full.xml, and the line comes back in its ':' form.
  ASSERT_TRUE(RetrieveRepository("oracle_odbc", "ORA_BASE", 0, &list, &error_));
  EXPECT_EQ(ReadLines(list), (Lines{"Oracle/Size:oracle;oracle_odbc:ORA_BASE:full.xml:4711:0:g1:Tablespace sizes:1"}));

  // With 1 as the third argument and no cache yet, the call fails with code 64, with both names in
  // the context.
  EXPECT_FALSE(RetrieveRepository("mysql", "_ALL_", 1, &list, &error_));
  EXPECT_EQ(error_.lcmCode, 64);
  EXPECT_STREQ(error_.lcmContext, "mysql, _ALL_");

  ASSERT_TRUE(CreateRepositoryCache(&error_));
  ::unlink(GetGroupFile("g2", "other.xml").c_str());
  // other.xml is deleted after the cache is made; with 1 its line still comes back, so this call
  // reads the cache.
  ASSERT_TRUE(RetrieveRepository("mysql", "_ALL_", 1, &list, &error_)) << error_.osCode << error_.osContext << error_.osText;
  EXPECT_EQ(ReadLines(list), (Lines{"T:mysql:MY:other.xml:8:0:g2:two lines:"}));
  // With 0 the repository is read afresh, and the deleted definition no longer appears.
  ASSERT_TRUE(RetrieveRepository("mysql", "_ALL_", 0, &list, &error_));
  EXPECT_EQ(ReadLines(list), Lines{});
}

TEST_F(ReposTest, VersionsOfOneAllOrEveryGroup) {
  Put("g1", "full.xml", kFull);
  Put("g1", "one.xml", Definition("q_nr=\"1\" q_version=\"1.0\"", ""));
  Put("g2", "two.xml", Definition("q_nr=\"2\" q_version=\"2.0\"", ""));
  std::string list;
  // Each line is file:group:version.
  ASSERT_TRUE(GetAllVersions("g1", "one.xml", &list, &error_));
  EXPECT_EQ(ReadLines(list), (Lines{"one.xml:g1:1.0"}));
  // "_ALL_" as file gives every definition of the group, sorted by file name.
  ASSERT_TRUE(GetAllVersions("g1", "_ALL_", &list, &error_));
  EXPECT_EQ(ReadLines(list), (Lines{"full.xml:g1:2.1", "one.xml:g1:1.0"}));
  // "_ALL_" as group gives every definition of every group; the file name "one.xml" plays no part
  // then.
  ASSERT_TRUE(GetAllVersions("_ALL_", "one.xml", &list, &error_));
  EXPECT_EQ(ReadLines(list), (Lines{"full.xml:g1:2.1", "one.xml:g1:1.0", "two.xml:g2:2.0"}));
  EXPECT_FALSE(GetAllVersions("nogroup", "_ALL_", &list, &error_));
  // The error names the inner function that read the one missing group.
  EXPECT_EQ(error_.lcmCode, 50);
  EXPECT_STREQ(error_.function, "GetVersionInfoOneGroup");

  ASSERT_TRUE(GetQuestionLongDescription("g1", "full.xml", &list, &error_));
  // Written as a file whose path comes back in list. The line break of q_l_desc is kept, unlike in
  // the repository lines.
  EXPECT_EQ(testsupport::ReadFile(list), "Sizes of all\ntablespaces");
}

TEST_F(ReposTest, InstallFromArchiveAndUnInstall) {
  const std::string src = dir_ / "src";
  ::mkdir(src.c_str(), 0755);
  testsupport::WriteFile(src + "/full.xml", kFull);
  testsupport::WriteFile(src + "/sizes.sh", "#!/bin/sh\n", 0755);
  testsupport::RunOptions options;
  options.cwd = src;
  // tar runs in src, so the members carry bare file names.
  ASSERT_EQ(testsupport::RunProgram("/usr/bin/tar", {"-cf", dir_ / "q.tar", "full.xml", "sizes.sh"}, options).status, 0);

  // Group "ora" was never made; after Install, both the definition and the program it names are in
  // it.
  ASSERT_TRUE(Install("ora", "full.xml", (dir_ / "q.tar").c_str(), &error_)) << error_.lcmContext;
  EXPECT_TRUE(IsRegularFile(GetGroupFile("ora", "sizes.sh").c_str()));
  ComponentInfo info;
  ASSERT_TRUE(GetComponentInfo(GetGroupFile("ora", "full.xml").c_str(), &info, &error_));

  // UnInstall removes both files, and a second UnInstall fails with code 60.
  ASSERT_TRUE(UnInstall("ora", "full.xml", &error_));
  EXPECT_FALSE(IsRegularFile(GetGroupFile("ora", "sizes.sh").c_str()));
  EXPECT_FALSE(IsRegularFile(GetGroupFile("ora", "full.xml").c_str()));
  EXPECT_FALSE(UnInstall("ora", "full.xml", &error_));
  EXPECT_EQ(error_.lcmCode, 60);

  // A missing archive fails with code 27 and a context that begins with "TarError:". rfind from
  // position 0 can only match at the start, so comparing to 0 tests the prefix.
  EXPECT_FALSE(Install("ora", "full.xml", (dir_ / "none.tar").c_str(), &error_));
  EXPECT_EQ(error_.lcmCode, 27);
  EXPECT_EQ(std::string(error_.lcmContext).rfind("TarError:", 0), 0u);
}

TEST_F(ReposTest, HostileArchiveWritesNothingOutsideTheGroup) {
  const std::string src = dir_ / "a/b";
  ASSERT_EQ(testsupport::RunProgram("/bin/mkdir", {"-p", src}).status, 0);
  testsupport::WriteFile(dir_ / "a/climb.txt", "climb");
  testsupport::WriteFile(dir_ / "abs.txt", "absolute");
  testsupport::RunOptions options;
  options.cwd = src;
  // Made from a/b, the member "../climb.txt" points at a/climb.txt. -P keeps the ".." here, and
  // the leading "/" of the absolute member below, in the archive names.
  ASSERT_EQ(testsupport::RunProgram("/usr/bin/tar", {"-P", "-cf", dir_ / "climb.tar", "../climb.txt"}, options).status, 0);
  ASSERT_EQ(testsupport::RunProgram("/usr/bin/tar", {"-P", "-cf", dir_ / "abs.tar", dir_ / "abs.txt"}, options).status, 0);
  ::unlink((dir_ / "a/climb.txt").c_str());
  ::unlink((dir_ / "abs.txt").c_str());

  // The source files were deleted, so any file checked below could only have been written by
  // Install; each archive is refused with code 27.
  for (const char* tar : {"climb.tar", "abs.tar"}) {
    SCOPED_TRACE(tar);
    EXPECT_FALSE(Install("g", "q.xml", (dir_ / tar).c_str(), &error_));
    EXPECT_EQ(error_.lcmCode, 27);
  }
  EXPECT_FALSE(IsRegularFile((dir_ / "a/climb.txt").c_str()));
  // Where a "../" member would land from the directory of group "g".
  EXPECT_FALSE(IsRegularFile((dir_ / "sys/Groups/climb.txt").c_str()));
  EXPECT_FALSE(IsRegularFile((dir_ / "abs.txt").c_str()));
}

TEST_F(ReposTest, GroupsQuestionsAndPrograms) {
  // A second CreateGroup with the same name fails with code 29.
  ASSERT_TRUE(CreateGroup("grp", &error_));
  EXPECT_FALSE(CreateGroup("grp", &error_));
  EXPECT_EQ(error_.lcmCode, 29);
  // Dot names, a slash and the empty name are refused with code 23 by both CreateGroup and
  // DeleteGroup.
  for (const char* bad : {"..", ".", "a/b", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(CreateGroup(bad, &error_));
    EXPECT_EQ(error_.lcmCode, 23);
    EXPECT_FALSE(DeleteGroup(bad, &error_));
    EXPECT_EQ(error_.lcmCode, 23);
  }
  std::string list;
  ASSERT_TRUE(ExistingGroups(&list, &error_));
  // Sorted; include and lib_os_unix are already present in a new workspace.
  EXPECT_EQ(ReadLines(list), (Lines{"grp", "include", "lib_os_unix"}));

  // The name gets ".xml" appended, so creating "new.xml" next hits the same file and fails with
  // code 61. The new definition has number "0".
  ASSERT_TRUE(CreateQuestion("grp", "new", &error_)) << error_.lcmText << error_.lcmContext;
  EXPECT_FALSE(CreateQuestion("grp", "new.xml", &error_));
  EXPECT_EQ(error_.lcmCode, 61);
  ComponentInfo info;
  ASSERT_TRUE(GetComponentInfo(GetGroupFile("grp", "new.xml").c_str(), &info, &error_)) << error_.dbContext;
  EXPECT_EQ(info.number, "0");
  // The stored file does not start as plain XML, yet GetComponentInfo above reads it.
  EXPECT_NE(testsupport::ReadFile(GetGroupFile("grp", "new.xml")).value_or("").substr(0, 5), "<?xml");  // scrambled

  const std::string invalid = Definition("q_nr=\"1\"", "");
  // A definition without q_version is refused with code 24; kFull then replaces the empty
  // definition, so the number reads 4711.
  EXPECT_FALSE(PutQuestion("grp", "new.xml", invalid.data(), static_cast<int64_t>(invalid.size()), &error_));
  EXPECT_EQ(error_.lcmCode, 24);
  ASSERT_TRUE(PutQuestion("grp", "new.xml", kFull.data(), static_cast<int64_t>(kFull.size()), &error_));
  ASSERT_TRUE(GetComponentInfo(GetGroupFile("grp", "new.xml").c_str(), &info, &error_));
  EXPECT_EQ(info.number, "4711");
  // A name ending in .sh is refused by PutQuestion with code 22.
  EXPECT_FALSE(PutQuestion("grp", "new.sh", kFull.data(), 10, &error_));
  EXPECT_EQ(error_.lcmCode, 22);

  // Type "1" appends ".sh" to a bare name and creates the file with mode 0770; a name already
  // ending in ".sh" is kept as it is.
  ASSERT_TRUE(CreateProgram("grp", "collect", "1", &error_)) << error_.lcmText;
  struct stat st;
  ASSERT_EQ(::stat(GetGroupFile("grp", "collect.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0770u);
  ASSERT_TRUE(CreateProgram("grp", "run.sh", "1", &error_));
  EXPECT_TRUE(IsRegularFile(GetGroupFile("grp", "run.sh").c_str()));
  // Type "2" keeps the bare name "binary", as the listing below shows. Type "4" fails with code
  // 31, a name that already exists with code 61, and a .xml name with code 22.
  ASSERT_TRUE(CreateProgram("grp", "binary", "2", &error_));
  EXPECT_FALSE(CreateProgram("grp", "other", "4", &error_));
  EXPECT_EQ(error_.lcmCode, 31);
  EXPECT_FALSE(CreateProgram("grp", "binary", "3", &error_));
  EXPECT_EQ(error_.lcmCode, 61);
  EXPECT_FALSE(CreateProgram("grp", "p.xml", "2", &error_));
  EXPECT_EQ(error_.lcmCode, 22);

  // GetProgram hands back a path, and ReadScrambledFile turns that file's content back into the
  // text put in.
  ASSERT_TRUE(PutProgram("grp", "collect.sh", "echo hi\n", 8, &error_));
  std::string path;
  ASSERT_TRUE(GetProgram("grp", "collect.sh", &path, &error_));
  std::string back;
  ASSERT_TRUE(ReadScrambledFile(path.c_str(), &back, nullptr, nullptr));
  EXPECT_EQ(back, "echo hi\n");

  ASSERT_TRUE(ExistingPrograms("grp", &list, &error_));
  // Programs are listed sorted; the .xml definition appears only among the questions.
  EXPECT_EQ(ReadLines(list), (Lines{"binary", "collect.sh", "run.sh"}));
  ASSERT_TRUE(ExistingQuestions("grp", &list, &error_));
  EXPECT_EQ(ReadLines(list), (Lines{"new.xml"}));

  ASSERT_TRUE(DeleteProgram("grp", "binary", &error_));
  EXPECT_FALSE(GetProgram("grp", "binary", &path, &error_));
  EXPECT_EQ(error_.lcmCode, 60);
  ASSERT_TRUE(DeleteQuestion("grp", "new.xml", &error_));
  EXPECT_FALSE(GetQuestion("grp", "new.xml", &path, &error_));
  EXPECT_EQ(error_.lcmCode, 60);
  // collect.sh and run.sh are still in the group, so DeleteGroup removes a group directory that is
  // not empty.
  ASSERT_TRUE(DeleteGroup("grp", &error_));
  EXPECT_FALSE(IsDirectory(GetGroupDirectory("grp").c_str()));
}

}  // namespace
