// Templates, profiles and relations, in a real workspace under a temporary
// directory.
#include "lcm/LCM_ProfileFunc.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "containers/TText.h"
#include "ext/ExtErrors.h"
#include "ext/ExtFiles.h"
#include "ext/ExtLibXml.h"
#include "ext/ExtStrings.h"
#include "ext/ExtUtils.h"
#include "lcm/LCM_Errors.h"
#include "lcm/LCM_FileFunc.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::TempDir;
using Lines = std::vector<std::string>;

const std::string kShippedData = std::string(OMBREL_FIXTURES) + "/../../lcm/data";

const char kRelationsDtd[] =
    "<!DOCTYPE tc_relations [\n<!ELEMENT tc_relations (tc_relation*)>\n<!ELEMENT tc_relation (tc_q_type*)>\n"
    "<!ATTLIST tc_relation tc_template CDATA #REQUIRED>\n<!ELEMENT tc_q_type (#PCDATA)>\n"
    "<!ATTLIST tc_q_type tc_key1 CDATA #REQUIRED tc_key2 CDATA #IMPLIED tc_key3 CDATA #IMPLIED "
    "tc_key4 CDATA #IMPLIED>\n]>\n";

// "other" lists ORA_OLD with a pattern of its own, and "gone" has no
// template files: neither may leak into the answers about "oracle".
const std::string kRelations = std::string("<?xml version=\"1.0\"?>\n") + kRelationsDtd +
                               "<tc_relations>\n"
                               " <tc_relation tc_template=\"gone\"><tc_q_type tc_key1=\".\">GONE_T</tc_q_type>"
                               "<tc_q_type tc_key1=\".\">ORA_OLD</tc_q_type></tc_relation>\n"
                               " <tc_relation tc_template=\"other\"><tc_q_type tc_key1=\"^x\">ORA_OLD</tc_q_type>"
                               "<tc_q_type tc_key1=\".\">SHARED</tc_q_type></tc_relation>\n"
                               " <tc_relation tc_template=\"oracle\">\n"
                               "  <tc_q_type tc_key1=\"^[0-9]\">ORA_BASE</tc_q_type>\n"
                               "  <tc_q_type tc_key1=\"^(8|9)\\.\">ORA_OLD</tc_q_type>\n"
                               "  <tc_q_type tc_key1=\"\">ORA_EMPTY</tc_q_type>\n"
                               "  <tc_q_type tc_key1=\"^1[2-9]\\.\">ORA_NEW</tc_q_type>\n"
                               "  <tc_q_type tc_key1=\".\">SHARED</tc_q_type>\n"
                               " </tc_relation>\n"
                               "</tc_relations>\n";

const std::string kIptRelations =
    "<?xml version=\"1.0\"?>\n<!DOCTYPE ipt_relations [\n<!ELEMENT ipt_relations (ipt_relation*)>\n"
    "<!ELEMENT ipt_relation (ipt_p_type*)>\n<!ATTLIST ipt_relation ipt_interface CDATA #REQUIRED>\n"
    "<!ELEMENT ipt_p_type (#PCDATA)>\n]>\n<ipt_relations>\n"
    " <ipt_relation ipt_interface=\"lcs_oracle\"><ipt_p_type>2</ipt_p_type><ipt_p_type>1</ipt_p_type>"
    "<ipt_p_type>2</ipt_p_type></ipt_relation>\n"
    " <ipt_relation ipt_interface=\"lcs_upper\"><ipt_p_type>1</ipt_p_type></ipt_relation>\n"
    " <ipt_relation ipt_interface=\"lcs_none\"/>\n"
    "</ipt_relations>\n";

// Joins the lines with the separator between them and none before or after, so {"a", "b"} gives
// "a\x01b", one line gives itself and an empty vector gives "". \x01 is the line separator that
// the template and profile functions take.
std::string Joined(const Lines& lines, char separator = '\x01') {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? std::string(1, separator) : "") + lines[i];
  return text;
}

// Builds one record as attributes, environment type and KEY=value entry joined by \x02. For
// example, Line("mD", "e", "ORACLE_HOME=") gives "mD\x02e\x02ORACLE_HOME=". PutTemplateRules shows
// that a record with two or four fields is refused.
std::string Line(const std::string& attributes, const std::string& type, const std::string& entry) {
  return attributes + '\x02' + type + '\x02' + entry;
}

// Reads a workspace file back as lines through LoadWorkspaceLines, so scrambled files can be
// compared as plain text. A failed load records a non-fatal failure naming the path and returns
// whatever lines were read.
Lines Stored(const std::string& path) {
  TStrings lines;
  ExtError e;
  EXPECT_EQ(LoadWorkspaceLines(path.c_str(), lines, &e), 1) << path;
  return lines.items;
}

// Lists the base names in a directory, sorted so that comparisons do not depend on listing order.
// The tests use it to show that no stray file is left beside the profile, template or temporary
// files.
std::vector<std::string> Names(const std::string& directory) {
  TStrings files;
  ExtError e;
  ListDirectory(1, directory.c_str(), "*", 1, 0, files, &e);
  std::vector<std::string> names;
  for (const std::string& f : files.items) names.push_back(BaseName(f.c_str()));
  std::sort(names.begin(), names.end());
  return names;
}

/// The LCM part of a failure and the function that reported it.
void ExpectLcm(const LcmError& error, const char* function, int code, const std::string& context,
               const char* text = nullptr) {
  // When text is null, the expected message is LcmErrorText(code), so only cases whose message
  // carries a key and value pass text explicitly.
  EXPECT_STREQ(error.function, function);
  EXPECT_EQ(error.lcmCode, code);
  EXPECT_EQ(std::string(error.lcmContext), context);
  EXPECT_EQ(std::string(error.lcmText), text != nullptr ? text : LcmErrorText(code));
}

// Runs body in a forked child and reports how it ended. A crash or a namespace change in the child
// stays out of the test process. _exit skips the atexit handlers and the stdio flushing that the
// child inherits from the parent.
int InChild(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  // A normal exit gives its status, so returning 7 gives 7. A child killed by a signal gives 128
  // plus the signal number, so SIGSEGV (11) gives 139.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class Profiles : public ::testing::Test {
 protected:
  // Build runs before every test, so each test starts from the same fresh workspace and no test
  // sees another's templates or profiles.
  void SetUp() override { Build(dir_.path()); }

  /// A workspace under root with two interfaces, the test relation files and
  /// the template "oracle" with three keys.
  void Build(const std::string& root) {
    // The Get...File helpers are called after this, so the interface, relation and template files
    // written below land under root.
    CreateWorkspace((root + "/sys").c_str(), (root + "/data").c_str());
    // LCS_UPPER is stored in upper case while the program-type relation names lcs_upper, which
    // exercises the lower-case lookup. lcs_none has an interface file but no program types.
    for (const char* name : {"lcs_oracle", "LCS_UPPER", "lcs_none"}) {
      testsupport::WriteFile(GetInterfaceFile(name), "");
    }
    testsupport::WriteFile(GetRelationsFile(), kRelations);
    testsupport::WriteFile(GetIptRelationsFile(), kIptRelations);
    MakeTemplate("oracle", "lcs_oracle",
                 {Line("mD", "e", "ORACLE_HOME="), Line("d", "e", "ORACLE_SID="), Line("mp", "i", "PASSWORD=")});
  }
  // A failing ASSERT here returns only from this helper, not from the calling test, which then
  // goes on with a template that may be missing.
  void MakeTemplate(const char* name, const char* interfaceName, const Lines& lines) {
    LcmError error;
    ASSERT_EQ(CreateTemplate(name, interfaceName, &error), 1) << error.lcmText;
    const std::string data = Joined(lines);
    ASSERT_EQ(PutTemplate(name, data.c_str(), static_cast<int64_t>(data.size()), &error), 1) << error.lcmText;
  }
  // Passes the exact byte length of the joined data, so a NUL is never needed to end it.
  int Put(const char* profile, const Lines& lines, LcmError* error) {
    const std::string data = Joined(lines);
    return PutProfile(profile, data.c_str(), static_cast<int64_t>(data.size()), error);
  }
  TempDir dir_;
};

TEST_F(Profiles, TemplateLifecycle) {
  LcmError error;
  // An unknown interface fails with 62 and the interface as context. An existing template name
  // fails with 61 and a name containing a path part fails with 103, both with the template name as
  // context.
  EXPECT_EQ(CreateTemplate("t1", "lcs_missing", &error), 0);
  ExpectLcm(error, "CreateTemplate", 62, "lcs_missing");
  EXPECT_EQ(CreateTemplate("oracle", "lcs_oracle", &error), 0);
  ExpectLcm(error, "CreateTemplate", 61, "oracle");
  EXPECT_EQ(CreateTemplate("../escape", "lcs_oracle", &error), 0);
  ExpectLcm(error, "CreateTemplate", 103, "../escape");

  ASSERT_EQ(CreateTemplate("t1", "lcs_oracle", &error), 1);
  // A new template's interface file holds only the interface name and its data file is empty.
  // GetTemplate replaces "stale" rather than appending to it.
  EXPECT_EQ(Stored(GetTemplateInterfaceFile("t1")), Lines{"lcs_oracle"});
  EXPECT_EQ(testsupport::ReadFile(GetTemplateDataFile("t1")), "");
  std::string text = "stale";
  ASSERT_EQ(GetTemplate("t1", &text, &error), 1);
  EXPECT_EQ(text, "");

  std::string templates;
  ASSERT_EQ(ExistingTemplates(&templates, &error), 1);
  // Both listings are sorted by byte value and joined with \x01, so LCS_UPPER comes before the
  // lower-case names.
  EXPECT_EQ(templates, "oracle\x01t1");
  std::string interfaces;
  ASSERT_EQ(ExistingInterfaces(&interfaces, &error), 1);
  EXPECT_EQ(interfaces, "LCS_UPPER\x01lcs_none\x01lcs_oracle");

  ASSERT_EQ(DeleteTemplate("t1", &error), 1);
  // A second delete fails with 63 and keeps errno ENOENT in osCode.
  EXPECT_EQ(DeleteTemplate("t1", &error), 0);
  ExpectLcm(error, "DeleteTemplate", 63, "t1");
  EXPECT_EQ(error.osCode, ENOENT);
  EXPECT_EQ(GetTemplate("t1", &text, &error), 0);
  ExpectLcm(error, "GetTemplate", 66, "t1");

  // Once the templates directory is gone, listing fails with 50 and the directory path as context.
  testsupport::RemoveTree(GetTemplatesDirectory());
  EXPECT_EQ(ExistingTemplates(&templates, &error), 0);
  ExpectLcm(error, "ExistingTemplates", 50, GetTemplatesDirectory());
}

// The data and interface files on disk do not hold the key or interface name in plain text, yet
// GetTemplate returns the exact data. GetDataAttrEnvTypeFromTemplate splits each record into three
// parallel lists in file order.
TEST_F(Profiles, TemplateFilesAreScrambledAndReadBackExactly) {
  const std::string raw = testsupport::ReadFile(GetTemplateDataFile("oracle")).value_or("");
  EXPECT_EQ(raw.find("ORACLE_HOME"), std::string::npos);
  EXPECT_EQ(testsupport::ReadFile(GetTemplateInterfaceFile("oracle")).value_or("").find("lcs_oracle"),
            std::string::npos);
  LcmError error;
  std::string text;
  ASSERT_EQ(GetTemplate("oracle", &text, &error), 1);
  EXPECT_EQ(text, Joined({Line("mD", "e", "ORACLE_HOME="), Line("d", "e", "ORACLE_SID="),
                          Line("mp", "i", "PASSWORD=")}));
  TStrings keys;
  TStrings attributes;
  TStrings types;
  ASSERT_EQ(GetDataAttrEnvTypeFromTemplate("oracle", keys, attributes, types, &error), 1);
  EXPECT_EQ(keys.items, (Lines{"ORACLE_HOME=", "ORACLE_SID=", "PASSWORD="}));
  EXPECT_EQ(attributes.items, (Lines{"mD", "d", "mp"}));
  EXPECT_EQ(types.items, (Lines{"e", "e", "i"}));
}

TEST_F(Profiles, PutTemplateRules) {
  struct Case {
    const char* name;
    std::string data;
    int64_t length;   // -1: the whole data
    int expected;     // 1, or the LCM error
    Lines stored;     // the data file afterwards (when accepted)
  };
  // Environment types e, i and u are accepted. x and E are refused, so the check is case
  // sensitive.
  const std::string good = Line("a", "u", "K=");
  const std::vector<Case> cases = {
      {"environment type x", Line("m", "x", "K="), -1, 96, {}},
      {"two fields", "m\x02" "e", -1, 96, {}},
      {"four fields", Line("m", "e", "K=") + "\x02" "z", -1, 96, {}},
      {"empty line between", good + "\x01\x01" + good, -1, 96, {}},
      {"line feed inside", Line("m", "e", "K=\nL="), -1, 96, {}},
      {"second line bad", good + "\x01" + Line("m", "E", "K="), -1, 96, {}},
      {"two lines", good + "\x01" + Line("", "i", "L="), -1, 1, {good, Line("", "i", "L=")}},
      {"length cuts", good + "\x01" + Line("m", "x", "K="), static_cast<int64_t>(good.size()), 1, {good}},
      {"NUL ends the data", good + std::string(1, '\0') + "garbage", 20, 1, {good}},
      {"length 0", good, 0, 1, {}},
      {"negative length", good, -5, 1, {}},
  };
  for (const Case& c : cases) {
    // Each case gets its own template named by its index in the table (&c - cases.data()), so t_0,
    // t_1 and so on start from the same one-line data.
    MakeTemplate(("t_" + std::to_string(&c - cases.data())).c_str(), "lcs_oracle", {Line("o", "e", "OLD=")});
    const std::string name = "t_" + std::to_string(&c - cases.data());
    // This snapshot of the raw bytes is used to prove that a refused write leaves the file
    // untouched. "?" appears only if the file cannot be read.
    const std::string before = testsupport::ReadFile(GetTemplateDataFile(name.c_str())).value_or("?");
    LcmError error;
    // -1 stands for the whole data; any other value is passed as is. A length of good.size() stops
    // just before the bad second line, so that case is accepted. Length 20 runs past the NUL, yet
    // only good is stored. Zero or a negative length stores an empty file.
    const int64_t length = c.length == -1 ? static_cast<int64_t>(c.data.size()) : c.length;
    const int result = PutTemplate(name.c_str(), c.data.data(), length, &error);
    if (c.expected == 1) {
      EXPECT_EQ(result, 1) << c.name << ": " << error.lcmText;
      EXPECT_EQ(Stored(GetTemplateDataFile(name.c_str())), c.stored) << c.name;
    } else {
      EXPECT_EQ(result, 0) << c.name;
      ExpectLcm(error, "PutTemplate", c.expected, name);
      EXPECT_EQ(testsupport::ReadFile(GetTemplateDataFile(name.c_str())), before) << c.name;
    }
  }
  LcmError error;
  // Writing a template that does not exist fails with 66 and the name as context.
  EXPECT_EQ(PutTemplate("missing", "", 0, &error), 0);
  ExpectLcm(error, "PutTemplate", 66, "missing");
}

TEST_F(Profiles, CreateProfileFromTheTemplate) {
  LcmError error;
  // GONE_T belongs only to the relation of "gone", so "oracle" refuses it with 86 and the context
  // "type, template". A missing template fails with 66.
  EXPECT_EQ(CreateProfile("p1", "oracle", "GONE_T", &error), 0);
  ExpectLcm(error, "CreateProfile", 86, "GONE_T, oracle");
  EXPECT_EQ(CreateProfile("p1", "missing", "ORA_BASE", &error), 0);
  ExpectLcm(error, "CreateProfile", 66, "missing");

  ASSERT_EQ(CreateProfile("p1", "oracle", "ORA_BASE", &error), 1) << error.lcmText;
  // The profile's interface file holds three lines in order: interface, template and type. The
  // data file starts as a copy of the template's data.
  EXPECT_EQ(Stored(GetProfileInterfaceFile("p1")), (Lines{"lcs_oracle", "oracle", "ORA_BASE"}));
  EXPECT_EQ(Stored(GetProfileDataFile("p1")), Stored(GetTemplateDataFile("oracle")));
  // An existing profile name fails with 61 even when the type differs.
  EXPECT_EQ(CreateProfile("p1", "oracle", "SHARED", &error), 0);
  ExpectLcm(error, "CreateProfile", 61, "p1");

  std::string templateName;
  std::string type;
  std::string interfaceName;
  ASSERT_EQ(GetTemplateAndTypeFromProfile("p1", &templateName, &type, &interfaceName, &error), 1);
  EXPECT_EQ(templateName + "|" + type + "|" + interfaceName, "oracle|ORA_BASE|lcs_oracle");
  TStrings list;
  // The same list is reused, and each call replaces its contents with one column of the records:
  // keys, attributes or environment types.
  ASSERT_EQ(GetDataFromProfile("p1", list, &error), 1);
  EXPECT_EQ(list.items, (Lines{"ORACLE_HOME=", "ORACLE_SID=", "PASSWORD="}));
  ASSERT_EQ(GetAttrFromProfile("p1", list, &error), 1);
  EXPECT_EQ(list.items, (Lines{"mD", "d", "mp"}));
  ASSERT_EQ(GetEnvTypeFromProfile("p1", list, &error), 1);
  EXPECT_EQ(list.items, (Lines{"e", "e", "i"}));

  // An interface file with only two lines fails with 90. templateName, which held "oracle" from
  // the earlier call, is cleared to "".
  TStrings corrupt;
  TStrings__Add(corrupt, "lcs_oracle");
  TStrings__Add(corrupt, "oracle");
  ExtError e;
  ASSERT_EQ(SaveWorkspaceLines(GetProfileInterfaceFile("p1").c_str(), corrupt, 1, WorkspaceWrite::kReplace, &e), 1);
  EXPECT_EQ(GetTemplateAndTypeFromProfile("p1", &templateName, &type, &interfaceName, &error), 0);
  ExpectLcm(error, "GetTemplateAndTypeFromProfile", 90, "p1");
  EXPECT_EQ(templateName, "");
  EXPECT_EQ(GetDataFromProfile("nope", list, &error), 0);
  ExpectLcm(error, "GetDataFromProfile", 85, "nope");
}

// Every rule of the profile check, each on one line of an otherwise valid
// profile; a refused profile is left exactly as it was.
TEST_F(Profiles, PutProfileValidation) {
  LcmError error;
  ASSERT_EQ(CreateProfile("p1", "oracle", "ORA_BASE", &error), 1);
  // The two directories and the regular file give the D, F and P checks real paths that exist,
  // next to paths that do not.
  const std::string d1 = dir_ / "d1";
  const std::string d2 = dir_ / "d2";
  const std::string file = dir_ / "file.txt";
  testsupport::WriteFile(file, "x");
  ASSERT_EQ(mkdir(d1.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(d2.c_str(), 0700), 0);
  struct Case {
    std::string line;
    int code;  // 0: accepted
    std::string context;
    std::string text;
  };
  // Every case is the second line after a valid FIRST=ok. These are the rules the table shows.
  // Values are trimmed of blanks and tabs before checking, so "KEY= \t " counts as empty. An empty
  // m value fails first even with D. D accepts an empty value. F refuses a directory. P splits on
  // colons, skips blank parts and reports the first missing one. b accepts only upper-case YES or
  // NO, or nothing. Unknown letters such as adp are not checked. Broken structure fails with 97
  // and the profile name.
  const std::vector<Case> cases = {
      {Line("m", "e", "KEY="), 40, "KEY", "Mandatory field has not been filled [KEY:]"},
      {Line("m", "e", "KEY= \t "), 40, "KEY", "Mandatory field has not been filled [KEY:]"},
      {Line("m", "e", "KEY=x"), 0, "", ""},
      {Line("mD", "e", "KEY="), 40, "KEY", "Mandatory field has not been filled [KEY:]"},
      {Line("D", "e", "ORACLE_HOME=/u01/x"), 38, "/u01/x", "Directory not found [ORACLE_HOME:/u01/x]"},
      {Line("D", "e", "H= " + file + " "), 38, file, "Directory not found [H:" + file + "]"},
      {Line("D", "e", "H=" + d1), 0, "", ""},
      {Line("D", "e", "H="), 0, "", ""},
      {Line("F", "e", "F=" + d1), 60, d1, "File not found [F:" + d1 + "]"},
      {Line("F", "e", "F=" + file), 0, "", ""},
      {Line("P", "i", "PATH=" + d1 + ": :/nonexistent:" + d2), 39, "/nonexistent",
       "Path not found [PATH:/nonexistent]"},
      {Line("P", "i", "PATH= " + d1 + " :: " + d2 + ":"), 0, "", ""},
      {Line("b", "i", "NT=yes"), 108, "NT", "Invalid input [NT:yes]"},
      {Line("b", "i", "NT=YES"), 0, "", ""},
      {Line("b", "i", "NT= NO "), 0, "", ""},
      {Line("b", "i", "NT="), 0, "", ""},
      {Line("FD", "e", "X=/nonexistent"), 38, "/nonexistent", "Directory not found [X:/nonexistent]"},
      {Line("adp", "u", "X=anything"), 0, "", ""},
      {"m\x02" "e", 97, "p1", "Profile contents is corrupt"},
      {Line("m", "e", "NOEQUALS"), 97, "p1", "Profile contents is corrupt"},
      {Line("m", "e", "K=a\nb"), 97, "p1", "Profile contents is corrupt"},
  };
  // Accepted lines are stored exactly as given, untrimmed. A refused line leaves the data file
  // byte for byte as it was before the call.
  for (const Case& c : cases) {
    const std::string before = testsupport::ReadFile(GetProfileDataFile("p1")).value_or("?");
    const Lines lines = {Line("m", "e", "FIRST=ok"), c.line};
    const int result = Put("p1", lines, &error);
    if (c.code == 0) {
      EXPECT_EQ(result, 1) << c.line << ": " << error.lcmText;
      EXPECT_EQ(Stored(GetProfileDataFile("p1")), lines);
      continue;
    }
    EXPECT_EQ(result, 0) << c.line;
    ExpectLcm(error, "PutProfile", c.code, c.context, c.text.c_str());
    EXPECT_EQ(testsupport::ReadFile(GetProfileDataFile("p1")), before) << c.line;
  }
  // Empty data is accepted and empties the profile. A missing profile fails with 85.
  EXPECT_EQ(PutProfile("p1", "", 0, &error), 1);
  EXPECT_EQ(testsupport::ReadFile(GetProfileDataFile("p1")), "");
  EXPECT_EQ(PutProfile("nope", "", 0, &error), 0);
  ExpectLcm(error, "PutProfile", 85, "nope");

  // The stored data is checked under the caller's name.
  ASSERT_EQ(Put("p1", {Line("m", "e", "KEY=")}, &error), 0);
  ExtError e;
  TStrings bad;
  TStrings__Add(bad, Line("m", "e", "KEY=").c_str());
  ASSERT_EQ(SaveWorkspaceLines(GetProfileDataFile("p1").c_str(), bad, 1, WorkspaceWrite::kReplace, &e), 1);
  // Rule failures are reported under the function name the caller passes in. A missing profile
  // instead keeps the name GetDataFromProfile, from the lookup that failed.
  EXPECT_EQ(CheckProfileData("Connect", "p1", &error), 0);
  ExpectLcm(error, "Connect", 40, "KEY", "Mandatory field has not been filled [KEY:]");
  EXPECT_EQ(CheckProfileData("Connect", "nope", &error), 0);
  ExpectLcm(error, "GetDataFromProfile", 85, "nope");
}

// The profile is rebuilt in the template's order, with the template's attributes and types. Values
// are kept for keys found in both. Keys found only in the profile, such as GONE= and
// ORACLE_HOME_OLD=, are dropped; the second shows that keys match whole, not by prefix. New keys
// come in empty. ORACLE_HOME holds an existing directory, so the mD check passes.
TEST_F(Profiles, UpdateOneProfileKeepsAndDropsKeys) {
  LcmError error;
  ASSERT_EQ(CreateProfile("p1", "oracle", "ORA_BASE", &error), 1);
  ASSERT_EQ(Put("p1", {Line("x", "u", "GONE=old"), Line("mp", "i", "PASSWORD=secret"),
                       Line("a", "e", "ORACLE_HOME_OLD=/wrong"), Line("mD", "e", "ORACLE_HOME=" + dir_.path())},
                &error),
            1)
      << error.lcmText;
  // The template gains NEW= and changes the attributes of ORACLE_SID=.
  const std::string data = Joined({Line("a", "i", "NEW="), Line("mD", "e", "ORACLE_HOME="),
                                   Line("dm", "u", "ORACLE_SID="), Line("mp", "i", "PASSWORD=")});
  // Rewriting the template leaves its profiles as they were until UpdateOneProfile runs.
  ASSERT_EQ(PutTemplate("oracle", data.c_str(), static_cast<int64_t>(data.size()), &error), 1);
  ASSERT_EQ(UpdateOneProfile("p1", &error), 1) << error.lcmText;
  EXPECT_EQ(Stored(GetProfileDataFile("p1")),
            (Lines{Line("a", "i", "NEW="), Line("mD", "e", "ORACLE_HOME=" + dir_.path()), Line("dm", "u", "ORACLE_SID="),
                   Line("mp", "i", "PASSWORD=secret")}));
  EXPECT_EQ(UpdateOneProfile("nope", &error), 0);
  ExpectLcm(error, "UpdateOneProfile", 85, "nope");
}

TEST_F(Profiles, UpdateProfilesGoesOnAfterAFailure) {
  LcmError error;
  MakeTemplate("other", "lcs_oracle", {Line("a", "e", "A=")});
  // The names sort a_broken before b_good, so the broken profile is handled first. Deleting
  // "other" leaves a_broken pointing at a template that no longer exists.
  ASSERT_EQ(CreateProfile("a_broken", "other", "SHARED", &error), 1);
  ASSERT_EQ(CreateProfile("b_good", "oracle", "SHARED", &error), 1);
  ASSERT_EQ(Put("b_good", {Line("z", "e", "EXTRA=1"), Line("m", "e", "ORACLE_SID=X")}, &error), 1);
  ASSERT_EQ(DeleteTemplate("other", &error), 1);
  // The whole run returns 0 with the first failure's error, yet b_good is still updated. EXTRA= is
  // dropped and ORACLE_SID keeps X, but takes the template's attribute d. The missing keys are
  // added empty.
  EXPECT_EQ(UpdateProfiles("_ALL_", &error), 0);
  ExpectLcm(error, "UpdateProfiles", 66, "other");
  EXPECT_EQ(Stored(GetProfileDataFile("b_good")),
            (Lines{Line("mD", "e", "ORACLE_HOME="), Line("d", "e", "ORACLE_SID=X"), Line("mp", "i", "PASSWORD=")}));
  EXPECT_EQ(UpdateProfiles("b_good", &error), 1);
}

TEST_F(Profiles, RenameAndDelete) {
  LcmError error;
  ASSERT_EQ(CreateProfile("p1", "oracle", "ORA_BASE", &error), 1);
  ASSERT_EQ(CreateProfile("p2", "oracle", "ORA_NEW", &error), 1);
  ASSERT_EQ(Put("p1", {Line("m", "e", "ORACLE_SID=A")}, &error), 1);
  // Renaming onto an existing profile fails with 61 and the target as context. A missing source
  // fails with 85.
  EXPECT_EQ(RenameProfile("p1", "p2", &error), 0);
  ExpectLcm(error, "RenameProfile", 61, "p2");
  EXPECT_EQ(RenameProfile("nope", "p3", &error), 0);
  ExpectLcm(error, "RenameProfile", 85, "nope");
  // The rename carries both files over unchanged. Only p2's two files remain afterwards, so
  // nothing named p1 or p3 is left behind.
  ASSERT_EQ(RenameProfile("p1", "p3", &error), 1) << error.lcmText;
  EXPECT_EQ(Stored(GetProfileDataFile("p3")), Lines{Line("m", "e", "ORACLE_SID=A")});
  EXPECT_EQ(Stored(GetProfileInterfaceFile("p3")), (Lines{"lcs_oracle", "oracle", "ORA_BASE"}));
  std::string profiles;
  ASSERT_EQ(ExistingProfiles(&profiles, &error), 1);
  EXPECT_EQ(profiles, "p2\x01p3");
  ASSERT_EQ(DeleteProfile("p3", &error), 1);
  EXPECT_EQ(DeleteProfile("p3", &error), 0);
  // A second delete fails with 67.
  ExpectLcm(error, "DeleteProfile", 67, "p3");
  EXPECT_EQ(Names(GetProfilesDirectory()), (Lines{"p2.d_prof", "p2.i_prof"}));
}

TEST_F(Profiles, GetProfileInfoWritesOneLinePerProfile) {
  LcmError error;
  MakeTemplate("other", "lcs_none", {Line("a", "e", "A=")});
  ASSERT_EQ(CreateProfile("p1", "oracle", "ORA_NEW", &error), 1);
  // Both profiles exist when the "_ALL_" query runs. Only p1's line appears in that run, yet the
  // run still succeeds.
  ASSERT_EQ(CreateProfile("p2", "other", "SHARED", &error), 1);  // lcs_none lists no program types
  std::string path;
  ASSERT_EQ(GetProfileInfo("p1", &path, &error), 1);
  EXPECT_EQ(DirName(path.c_str()), GetTempDirectory());
  // Each line reads name, template and type joined by \x01, then the interface's program types
  // joined by \x02, then a newline. "\x01" "2" is split so the 2 is not read as part of the hex
  // escape.
  EXPECT_EQ(testsupport::ReadFile(path), "p1\x01oracle\x01ORA_NEW\x01" "1\x02" "2\n");
  ASSERT_EQ(GetProfileInfo("_ALL_", &path, &error), 1);
  EXPECT_EQ(testsupport::ReadFile(path), "p1\x01oracle\x01ORA_NEW\x01" "1\x02" "2\n");

  // Recreating the temporary directory empty lets Names prove that the failed call left no file
  // behind. The returned path is also cleared.
  testsupport::RemoveTree(GetTempDirectory());
  ASSERT_EQ(mkdir(GetTempDirectory().c_str(), 0700), 0);
  EXPECT_EQ(GetProfileInfo("p2", &path, &error), 0);
  ExpectLcm(error, "GetProfileInfo", 105, "lcs_none");
  EXPECT_EQ(path, "");
  EXPECT_EQ(Names(GetTempDirectory()), Lines{});
}

TEST_F(Profiles, RelationQueries) {
  LcmError error;
  MakeTemplate("other", "lcs_oracle", {Line("a", "e", "A=")});
  std::string text;
  // Types are listed sorted and include ORA_EMPTY, whose pattern is empty. ExistingTypes merges
  // only relations whose template exists, so GONE_T is absent and ORA_OLD appears once.
  // GetTemplatesByType skips "gone" for the same reason, and answers GONE_T with an empty string
  // and success.
  ASSERT_EQ(GetSupportedTypes("oracle", &text, &error), 1);
  EXPECT_EQ(text, "ORA_BASE\x01ORA_EMPTY\x01ORA_NEW\x01ORA_OLD\x01SHARED");
  ASSERT_EQ(ExistingTypes(&text, &error), 1);  // "gone" has no template
  EXPECT_EQ(text, "ORA_BASE\x01ORA_EMPTY\x01ORA_NEW\x01ORA_OLD\x01SHARED");
  ASSERT_EQ(GetTemplatesByType("ORA_OLD", &text, &error), 1);
  EXPECT_EQ(text, "oracle\x01other");
  ASSERT_EQ(GetTemplatesByType("GONE_T", &text, &error), 1);
  EXPECT_EQ(text, "");
  EXPECT_EQ(GetSupportedTypes("gone", &text, &error), 0);
  ExpectLcm(error, "GetSupportedTypes", 66, "gone");

  struct Case {
    const char* version;
    Lines types;
  };
  // ORA_EMPTY has an empty pattern and never matches; ORA_OLD matches with
  // the pattern of "oracle", not that of "other".
  for (const Case& c : {Case{"19.3.0.0.0", {"ORA_BASE", "ORA_NEW", "SHARED"}},
                        Case{"9.2.0.8", {"ORA_BASE", "ORA_OLD", "SHARED"}}, Case{"x9.2", {"SHARED"}},
                        Case{"", {}}}) {
    TTextPtr list;
    ASSERT_EQ(TText__Create(&list), 1);
    TText__Append(list.get(), "stale");
    ASSERT_EQ(GetSupportedTypesByVersion("oracle", c.version, list.get(), &error), 1) << c.version;
    Lines got;
    for (int64_t i = 0; i < list->count; ++i) got.push_back(list->str(i));
    EXPECT_EQ(got, c.types) << c.version;
  }
  TTextPtr list;
  ASSERT_EQ(TText__Create(&list), 1);
  // A null version fails with 107 and an empty context.
  EXPECT_EQ(GetSupportedTypesByVersion("oracle", nullptr, list.get(), &error), 0);
  ExpectLcm(error, "GetSupportedTypesByVersion", 107, "");
  EXPECT_EQ(GetSupportedTypesByVersion("gone", "1", list.get(), &error), 0);
  ExpectLcm(error, "GetSupportedTypesByVersion", 66, "gone");

  // A pattern that does not compile fails with the regular expression's error.
  std::string broken = kRelations;
  // Removing the closing parenthesis leaves ^(8|9 unbalanced. The call then fails with 35, the
  // relations file as context and a nonzero osCode.
  broken.replace(broken.find("^(8|9)"), 6, "^(8|9");
  testsupport::WriteFile(GetRelationsFile(), broken);
  EXPECT_EQ(GetSupportedTypesByVersion("oracle", "9.2", list.get(), &error), 0);
  ExpectLcm(error, "GetSupportedTypesByVersion", 35, GetRelationsFile());
  EXPECT_NE(error.osCode, 0);
  EXPECT_EQ(list->count, 0);

  // A relations file that breaks its document type, or is missing, cannot be loaded.
  testsupport::WriteFile(GetRelationsFile(), std::string("<?xml version=\"1.0\"?>\n") + kRelationsDtd +
                                                 "<tc_relations><tc_relation/></tc_relations>\n");
  EXPECT_EQ(GetSupportedTypes("oracle", &text, &error), 0);
  // The tc_relation without its required tc_template breaks the document type, and loading fails
  // with 64. A missing file also fails with 64. dbCode differs between the two cases.
  ExpectLcm(error, "GetSupportedTypes", 64, GetRelationsFile());
  EXPECT_STREQ(error.dbCode, "901");
  std::remove(GetRelationsFile().c_str());
  EXPECT_EQ(ExistingTypes(&text, &error), 0);
  ExpectLcm(error, "ExistingTypes", 64, GetRelationsFile());
  EXPECT_STREQ(error.dbCode, "2");
}

TEST_F(Profiles, ProgramTypesOfInterfaces) {
  LcmError error;
  std::string text;
  ASSERT_EQ(GetSupportedProgTypes(';', "lcs_oracle", &text, &error), 1);
  // lcs_oracle lists 2, 1 and 2, and the answer is "1;2": sorted, with the duplicate dropped,
  // joined by the separator given. lcs_none fails with 105, and an interface with neither a file
  // nor a relation fails with 62.
  EXPECT_EQ(text, "1;2");
  ASSERT_EQ(GetSupportedProgTypes('\x01', "LCS_UPPER", &text, &error), 1);  // looked up in lower case
  EXPECT_EQ(text, "1");
  EXPECT_EQ(GetSupportedProgTypes(';', "lcs_none", &text, &error), 0);
  ExpectLcm(error, "GetSupportedProgTypes", 105, "lcs_none");
  EXPECT_EQ(GetSupportedProgTypes(';', "lcs_missing", &text, &error), 0);
  ExpectLcm(error, "GetSupportedProgTypes", 62, "lcs_missing");
  EXPECT_EQ(IsProgTypeSupportedByInterface("lcs_oracle", "2", &error), 1);
  EXPECT_EQ(IsProgTypeSupportedByInterface("lcs_oracle", "3", &error), 0);
  // An unlisted program type fails with 102 and the context "type, interface".
  ExpectLcm(error, "IsProgTypeSupportedByInterface", 102, "3, lcs_oracle");
}

// The relation files shipped with the kit: valid, and they give every
// default template its question types and every interface its program types.
TEST(ShippedRelations, ServeTheDefaultTemplates) {
  TempDir dir;
  // Only the two shipped relation files are copied into a fresh workspace. Each row below adds
  // just the interface file and an empty template it needs.
  CreateWorkspace((dir / "sys").c_str(), (dir / "data").c_str());
  for (const char* file : {"Relations/relations.xml", "Relations/ipt_relations.xml"}) {
    testsupport::WriteFile(dir / "sys/" + file, testsupport::ReadFile(kShippedData + "/" + file).value_or(""));
  }
  for (const char* file : {"Dtd/relations.dtd", "Dtd/ipt_relations.dtd"}) {
    ExtError e;
    // The shipped document type files are validated where they are, in the kit's data directory.
    EXPECT_EQ(ValidateXml((kShippedData + "/" + file).c_str(), 1, 0, 1, &e), 1) << file << ": " << e.context;
  }
  struct Row {
    const char* type;
    const char* interfaceName;
    const char* version;
    const char* expected;
  };
  // Expected types are listed in the order the version query returns them, joined by \x01.
  // "DB2_BASE\x01" "DB2_10_PLUS" is split because D is a hex digit and would otherwise join the
  // escape.
  const Row rows[] = {
      {"oracle", "lcs_oracle", "19.3.0.0.0", "ORA_BASE\x01ORA_12_PLUS"},
      {"oracle-64", "lcs_oracle-64", "11.2.0.4", "ORA_BASE\x01ORA_10_11"},
      {"orbs_oracle", "lcs_orbs_oracle", "9.2.0", "ORBS_BASE\x01ORA_BASE\x01ORA_8_9"},
      {"informix", "lcs_informix", "12.10.FC14", "IFX_BASE\x01IFX_11_PLUS"},
      {"db2", "lcs_db2", "v11.5.8.0", "DB2_BASE\x01" "DB2_10_PLUS"},
      {"mysql-64", "lcs_mysql-64", "8.0.36", "MYSQL_BASE\x01MYSQL_8_PLUS"},
      {"sqlserver", "lcs_mssql", "15.0", "MSSQL_BASE"},
      {"ingres", "lcs_ingres", "II 10.2.0", "INGRES_BASE"},
      {"odbc_oracle", "lcs_odbc", "12.2", "ODBC_BASE\x01ORA_BASE\x01ORA_12_PLUS"},
      {"open_database-64", "lcs_odbc-64", "any", "ODBC_BASE"},
      {"vorn", "lcs_vorn", "7.1", "VORN_BASE"},
      {"vorn_base", "lcs_os", "7.1", "VORN_ENV"},
      {"os_linux", "lcs_os", "6.1", "OS_BASE"},
  };
  for (const Row& row : rows) {
    testsupport::WriteFile(GetInterfaceFile(row.interfaceName), "");
    LcmError error;
    ASSERT_EQ(CreateTemplate(row.type, row.interfaceName, &error), 1) << row.type;
    TTextPtr list;
    ASSERT_EQ(TText__Create(&list), 1);
    ASSERT_EQ(GetSupportedTypesByVersion(row.type, row.version, list.get(), &error), 1) << row.type;
    EXPECT_EQ(JoinWithChar('\x01', list.get()), row.expected) << row.type;
    std::string types;
    ASSERT_EQ(GetSupportedProgTypes(',', row.interfaceName, &types, &error), 1) << row.interfaceName;
    // Only the first character is checked, so each shipped interface must list program type 1
    // first in its sorted answer.
    EXPECT_EQ(types.substr(0, 1), "1") << row.interfaceName;
  }
}

// A disk that fills up while a profile or template is rewritten: the write
// fails with 65 and the old file stays byte for byte, with nothing left
// beside it.  The small file system is mounted in a private namespace.
TEST(FullDisk, RewritesLeaveTheOldFiles) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "fs").c_str(), 0700), 0);
  const std::string root = dir / "fs";
  // The child works in a private mount namespace, so the tmpfs mount never reaches the host. Each
  // nonzero return names the step that failed: 2 or 3 if the namespace or mount cannot be set up,
  // 4 if setup fails, and 5 to 13 for the checks below.
  const int status = InChild([&] {
    // Making "/" recursively private stops the mount below from propagating out of the new
    // namespace.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 2;
    if (mount("tmpfs", root.c_str(), "tmpfs", 0, "size=128k") != 0) return 3;
    CreateWorkspace((root + "/sys").c_str(), (root + "/data").c_str());
    testsupport::WriteFile(GetInterfaceFile("lcs_oracle"), "");
    testsupport::WriteFile(GetRelationsFile(), kRelations);
    LcmError error;
    const std::string small = Line("m", "e", "ORACLE_SID=");
    if (!CreateTemplate("oracle", "lcs_oracle", &error) ||
        !PutTemplate("oracle", small.c_str(), static_cast<int64_t>(small.size()), &error) ||
        !CreateProfile("p1", "oracle", "ORA_BASE", &error)) {
      return 4;
    }
    const std::string beforeProfile = testsupport::ReadFile(GetProfileDataFile("p1")).value_or("?");
    const std::string beforeTemplate = testsupport::ReadFile(GetTemplateDataFile("oracle")).value_or("?");
    // Fill the file system.
    FILE* filler = std::fopen((root + "/filler").c_str(), "w");
    if (filler == nullptr) return 5;
    const std::string block(4096, 'f');
    // Writes 4 KiB blocks until a write comes up short or a flush fails. The flush pushes buffered
    // data to the file system, so a full disk is noticed at once.
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
    }
    std::fclose(filler);
    std::string big;
    // 2000 records K0=v to K1999=v, each with a non-empty mandatory value, so PutProfile passes
    // its checks and can fail only when writing.
    for (int i = 0; i < 2000; ++i) big += (i ? "\x01" : "") + Line("m", "e", "K" + std::to_string(i) + "=v");
    if (PutProfile("p1", big.c_str(), static_cast<int64_t>(big.size()), &error) != 0) return 6;
    // Both rewrites must fail with 65 and ENOSPC, the profile with its name as context. The old
    // bytes must survive, and only the usual two files per name may remain.
    if (error.lcmCode != 65 || std::string(error.lcmContext) != "p1" || error.osCode != ENOSPC) return 7;
    if (PutTemplate("oracle", big.c_str(), static_cast<int64_t>(big.size()), &error) != 0) return 8;
    if (error.lcmCode != 65 || error.osCode != ENOSPC) return 9;
    if (testsupport::ReadFile(GetProfileDataFile("p1")) != beforeProfile) return 10;
    if (testsupport::ReadFile(GetTemplateDataFile("oracle")) != beforeTemplate) return 11;
    if (Names(GetProfilesDirectory()) != Lines{"p1.d_prof", "p1.i_prof"}) return 12;
    if (Names(GetTemplatesDirectory()) != Lines{"oracle.d_tmpl", "oracle.i_tmpl"}) return 13;
    return 0;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
