// Question types of a version, added to a property list.
#include "lcm/LCM_QuestionTypes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "containers/TText.h"
#include "ext/ExtErrors.h"
#include "lcm/LCM_Errors.h"
#include "lcm/LCM_FileFunc.h"
#include "lcm/LCM_ProfileFunc.h"
#include "tests/support/TestSupport.h"

namespace {

// Copies the count strings of the TText into a vector, so a whole list can be compared in one
// EXPECT_EQ; an empty list gives an empty vector.
std::vector<std::string> Lines(const TText& text) {
  std::vector<std::string> lines;
  for (int64_t i = 0; i < text.count; ++i) lines.push_back(text.str(i));
  return lines;
}

class QuestionTypes : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateWorkspace((dir_ / "sys").c_str(), (dir_ / "data").c_str());
    // Template "t" has three question types in this order: Z_NEW with key "^2", M_ANY with an
    // empty key and A_ALL with key ".". The tests read both the choice and the order back from
    // this file.
    testsupport::WriteFile(
        GetRelationsFile(),
        "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ELEMENT r (tc_relation*)>"
        "<!ELEMENT tc_relation (tc_q_type*)><!ATTLIST tc_relation tc_template CDATA #REQUIRED>"
        "<!ELEMENT tc_q_type (#PCDATA)><!ATTLIST tc_q_type tc_key1 CDATA #REQUIRED>]>\n"
        "<r><tc_relation tc_template=\"t\"><tc_q_type tc_key1=\"^2\">Z_NEW</tc_q_type>"
        "<tc_q_type tc_key1=\"\">M_ANY</tc_q_type><tc_q_type tc_key1=\".\">A_ALL</tc_q_type></tc_relation></r>\n");
    testsupport::WriteFile(GetInterfaceFile("lcs_t"), "");
    LcmError lcm;
    ASSERT_EQ(CreateTemplate("t", "lcs_t", &lcm), 1);
    ASSERT_EQ(TText__Create(&list_), 1);
    // The list never starts empty, so the tests can see that results are appended after "kept" and
    // that failures append nothing.
    TText__Append(list_.get(), "kept");
  }
  testsupport::TempDir dir_;
  TTextPtr list_;
};

TEST_F(QuestionTypes, VersionPicksMatchingTypesInDocumentOrder) {
  ExtError error;
  // With 2 as the first argument and version "2.1", Z_NEW and A_ALL are chosen and M_ANY, whose
  // key is empty, is not. They keep document order, and each line starts with \x02.
  ASSERT_EQ(ConvertVersionToType(2, "t", "2.1", list_.get(), &error), 1);
  EXPECT_EQ(Lines(*list_), (std::vector<std::string>{"kept", "\x02Q_TYPE=Z_NEW", "\x02Q_TYPE=A_ALL"}));
}

TEST_F(QuestionTypes, NoVersionGivesEveryTypeSorted) {
  ExtError error;
  // A null and an empty version behave alike: with 0 as the first argument every type comes back,
  // unprefixed and sorted by name. The list is cleared each round so the second pass cannot pass
  // on the first one's lines.
  for (const char* version : {static_cast<const char*>(nullptr), ""}) {
    TText__Clear(list_.get());
    ASSERT_EQ(ConvertVersionToType(0, "t", version, list_.get(), &error), 1);
    EXPECT_EQ(Lines(*list_), (std::vector<std::string>{"Q_TYPE=A_ALL", "Q_TYPE=M_ANY", "Q_TYPE=Z_NEW"}));
  }
}

TEST_F(QuestionTypes, FailuresAreHandedDown) {
  ExtError error;
  // Nothing fits the version: the version is the context.
  std::string relations = testsupport::ReadFile(GetRelationsFile()).value_or("");
  // Turning the key "." into "^1" leaves "^2", "" and "^1", none of which takes version "3.0".
  testsupport::WriteFile(GetRelationsFile(), relations.replace(relations.find("\".\""), 3, "\"^1\""));
  EXPECT_EQ(ConvertVersionToType(0, "t", "3.0", list_.get(), &error), 0);
  EXPECT_EQ(error.code, -1);
  EXPECT_STREQ(error.context, "3.0");
  EXPECT_STREQ(error.message, "Version not supported");
  // A missing template: the template is the context.
  EXPECT_EQ(ConvertVersionToType(0, "missing", "1", list_.get(), &error), 0);
  EXPECT_EQ(error.code, -1);
  EXPECT_STREQ(error.context, "missing");
  EXPECT_STREQ(error.message, "Template not found");
  // Neither failure added anything to the list.
  EXPECT_EQ(Lines(*list_), std::vector<std::string>{"kept"});
}

}  // namespace
