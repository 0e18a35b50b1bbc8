// The JSON facts document: property lists turned into trees, strings made
// valid JSON whatever their bytes, the document's layout, and the gathering
// loop over a product table of fake discoveries and collectors.
#include "envprobe/Facts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <new>
#include <string>
#include <vector>

#include "containers/TText.h"
#include "ext/ExtErrors.h"
#include "tests/support/TestSupport.h"

namespace {

TTextPtr List(const std::vector<std::string>& entries) {
  TTextPtr list;
  EXPECT_EQ(TText__Create(&list), 1);
  for (const auto& e : entries) TText__Append(list.get(), e.c_str());
  return list;
}

/// A tree in one line: key=value, "comment", !error(context|message),
/// children in braces, siblings separated by "; ".
std::string Render(const std::vector<PropertyNode>& nodes) {
  std::string s;
  for (const PropertyNode& node : nodes) {
    if (!s.empty()) s += "; ";
    s += node.key + "=" + node.value;
    if (node.comment) s += " \"" + *node.comment + "\"";
    if (node.error) {
      s += " !" + (node.error->code ? std::to_string(*node.error->code) : std::string("-")) + "(" +
           node.error->context + "|" + node.error->message + ")";
    }
    if (!node.children.empty()) s += " {" + Render(node.children) + "}";
  }
  return s;
}

TEST(Facts, PropertyListsBecomeTreesByLevel) {
  struct Case {
    std::vector<std::string> entries;
    std::string tree;
  };
  const std::vector<Case> cases = {
      // Every level byte, each one level below the last.
      {{"L0=0", "\x01L1=1", "\x02L2=2", "\x03L3=3", "\x0BL4=4", "\x0CL5=5", "\x0EL6=6"},
       "L0=0 {L1=1 {L2=2 {L3=3 {L4=4 {L5=5 {L6=6}}}}}}"},
      // The marker the printed report also indents as level 4.
      {{"A=1", "\x01" "B=2", "\x02" "C=3", "\x03" "D=4", "\x04" "E=5"}, "A=1 {B=2 {C=3 {D=4 {E=5}}}}"},
      // Back up several levels at once; repeated keys keep their order.
      {{"PACKAGE_COMB=1\x19" "Base", "\x01VSE_COMPNR=000\x19" "Main", "\x02" "DATABASE=ora", "\x03HOST=a",
        "\x03HOST=b", "\x01VSE_COMPNR=001", "PACKAGE_COMB=2", "USER=jd\x19John Doe", "USER=ab"},
       "PACKAGE_COMB=1 \"Base\" {VSE_COMPNR=000 \"Main\" {DATABASE=ora {HOST=a; HOST=b}}; VSE_COMPNR=001}; "
       "PACKAGE_COMB=2; USER=jd \"John Doe\"; USER=ab"},
      // A skipped level hangs below the last shallower entry; without one
      // the entry is a top node.
      {{"\x02" "ORPHAN=1", "A=1", "\x03" "DEEP=2", "\x01" "B=2"}, "ORPHAN=1; A=1 {DEEP=2; B=2}"},
      // An entry of a lower level closes the subtree above it.
      {{"A=1", "\x01" "B=2", "C=3", "\x02" "D=4"}, "A=1 {B=2}; C=3 {D=4}"},
      // Comments: later separators stay in the comment; an empty comment
      // after a separator is still a comment.
      {{"A=1\x19x\x19y", "B=2\x19"}, "A=1 \"x\x19y\"; B=2 \"\""},
      // Empty values, "=" inside values, no "=" at all, empty entries.
      {{"EMPTY=", "", "URL=a=b", "BARE"}, "EMPTY=; URL=a=b; BARE="},
      // Error entries carry their message and context as an error.
      {{"VERSION=7", "\x01" "ERROR=No such file or directory\x19/etc/oratab", "\x01OK=1"},
       "VERSION=7 {ERROR=No such file or directory \"/etc/oratab\" !-(/etc/oratab|No such file or directory); OK=1}"},
      {{"ERROR=Version not supported"}, "ERROR=Version not supported !-(|Version not supported)"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Render(BuildPropertyTree(*List(c.entries))), c.tree) << c.tree;
  }
}

TEST(Facts, StringsAreAlwaysValidJson) {
  struct Case {
    std::string bytes;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"", "\"\""},
      {"/u/ora1", "\"/u/ora1\""},
      {"say \"x\" \\ y/", "\"say \\\"x\\\" \\\\ y/\""},
      {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
      {"\x01\x19\x1f\x7f", "\"\\u0001\\u0019\\u001f\x7f\""},
      // Well-formed UTF-8 of two, three and four bytes stays as it is.
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBF \xF4\x8F\xBF\xBF",
       "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBF \xF4\x8F\xBF\xBF\""},
      // Each byte of anything else becomes U+FFFD: Latin-1, a lone
      // continuation byte, overlong forms, a surrogate, beyond U+10FFFF,
      // bytes that never occur, a sequence cut short at the end.
      {"\xE9t\xE9", "\"\xEF\xBF\xBDt\xEF\xBF\xBD\""},
      {"\x80", "\"\xEF\xBF\xBD\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xE0\x80\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xF5\xFF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"a\xE2\x82", "\"a\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xE2\x82" "A\"", "\"\xEF\xBF\xBD\xEF\xBF\xBD" "A\\\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.bytes), c.json) << c.json;
}

FactsDocument SampleDocument() {
  FactsDocument document;
  document.scope = 2;
  ProductFact& oracle = document.products.emplace_back();
  oracle.product = "oracle";
  oracle.key = "ORACLE_HOME";
  PassFact& native = oracle.passes.emplace_back();
  native.pass = "native";
  native.type = "oracle";
  InstallationFact& home = native.installations.emplace_back();
  home.key = "ORACLE_HOME";
  home.value = "/u/ora1";
  home.properties = BuildPropertyTree(*List({"VERSION=19.3", "DSN=prod\x19Oracle 19", "\x01" "ALIAS=PROD"}));
  InstallationFact& broken = native.installations.emplace_back();
  broken.key = "ORACLE_HOME";
  broken.value = "/u/ora2";
  broken.error = ErrorFact{2, "/u/ora2", "No such file or directory"};
  PassFact& odbc = oracle.passes.emplace_back();
  odbc.pass = "odbc";
  odbc.type = "odbc_oracle";
  ProductFact& mysql = document.products.emplace_back();
  mysql.product = "mysql";
  mysql.key = "MYSQLDIR";
  mysql.error = ErrorFact{12, "operator new", "Cannot allocate memory"};
  return document;
}

TEST(Facts, DocumentLayout) {
  EXPECT_EQ(FactsJson(SampleDocument()),
            R"({
  "format": 1,
  "scope": 2,
  "products": [
    {
      "product": "oracle",
      "key": "ORACLE_HOME",
      "passes": [
        {
          "pass": "native",
          "type": "oracle",
          "installations": [
            {
              "key": "ORACLE_HOME",
              "value": "/u/ora1",
              "properties": [
                {
                  "key": "VERSION",
                  "value": "19.3"
                },
                {
                  "key": "DSN",
                  "value": "prod",
                  "comment": "Oracle 19",
                  "children": [
                    {
                      "key": "ALIAS",
                      "value": "PROD"
                    }
                  ]
                }
              ]
            },
            {
              "key": "ORACLE_HOME",
              "value": "/u/ora2",
              "error": {
                "code": 2,
                "context": "/u/ora2",
                "message": "No such file or directory"
              },
              "properties": []
            }
          ]
        },
        {
          "pass": "odbc",
          "type": "odbc_oracle",
          "installations": []
        }
      ]
    },
    {
      "product": "mysql",
      "key": "MYSQLDIR",
      "error": {
        "code": 12,
        "context": "operator new",
        "message": "Cannot allocate memory"
      },
      "passes": []
    }
  ]
}
)");
}

// A real JSON parser accepts a document whose strings hold every byte value
// and the usual kinds of broken UTF-8, and reads back the text that was
// valid.
TEST(Facts, APythonParserReadsHostileDocuments) {
  std::string every;
  for (int c = 1; c < 256; ++c) every += static_cast<char>(c);
  FactsDocument document = SampleDocument();
  InstallationFact& hostile = document.products[0].passes[1].installations.emplace_back();
  hostile.key = every;
  hostile.value = "/u/\"ora\\\x01\xC3(\xE2\x82\xFF\"";
  hostile.properties = BuildPropertyTree(*List({"HOSTILE=" + every, "\x01\xED\xA0\x80=\xF0\x9F"}));
  testsupport::RunOptions options;
  options.input = FactsJson(document);
  testsupport::RunResult r = testsupport::RunProgram(
      "/usr/bin/python3",
      {"-c",
       "import json, sys\n"
       "d = json.loads(sys.stdin.buffer.read().decode('utf-8', 'strict'))\n"
       "i = d['products'][0]['passes'][1]['installations'][0]\n"
       "sys.stdout.write(ascii(i['value']) + '\\n' + ascii(i['properties'][0]['children'][0]['key']) + '\\n')\n"
       "sys.stdout.write(str(len(i['properties'][0]['comment'])) + '\\n')\n"},
      options);
  ASSERT_EQ(r.status, 0) << r.err;
  // The comment holds the bytes after 0x19: one character each, ASCII or
  // U+FFFD.
  EXPECT_EQ(r.out, "'/u/\"ora\\\\\\x01\\ufffd(\\ufffd\\ufffd\\ufffd\"'\n'\\ufffd\\ufffd\\ufffd'\n230\n");
}

// The gathering loop, over a product table of fakes that record their calls.
std::vector<std::string> gCalls;

void ListTwo(TText* list) {
  TText__Append(list, "/one");
  TText__Append(list, "/two");
}
void ListNothing(TText*) {}
void ListOutOfMemory(TText* list) {
  TText__Append(list, "/half");
  throw std::bad_alloc();
}
int CollectRecording(const char* installation, int scope, int typesFlag, int nativeFlag, const char* typeName,
                     TText* list, ExtError* error) {
  ClearExtError(error);
  gCalls.push_back(std::string(installation) + " " + std::to_string(scope) + " " + std::to_string(typesFlag) + " " +
                   std::to_string(nativeFlag) + " " + typeName);
  if (std::string(installation) == "/two" && nativeFlag) {
    TText__Append(list, "PARTIAL=1");
    SetExtError(EACCES, "/two/bin", error);
    return 0;
  }
  if (std::string(installation) == "/two") {
    // A failure without a code: nothing is printed, but it is recorded.
    SetExtErrorMessage("no data sources", error);
    return 0;
  }
  TText__Append(list, nativeFlag ? "MODE=native" : "MODE=odbc");
  TText__Append(list, "\x01SUB=1");
  return 1;
}

const Product kFakeProducts[] = {
    {'b', "VORN PROPERTIES\n", nullptr, "VSE=", "vorn", nullptr, ListTwo, nullptr},
    {'o', "ORACLE PROPERTIES (NATIVE)\n", "ORACLE PROPERTIES (ODBC)\n", "ORACLE_HOME=", "oracle", "odbc_oracle", ListTwo,
     CollectRecording},
    {'m', "MYSQL PROPERTIES (NATIVE)\n", "MYSQL PROPERTIES (ODBC)\n", "MYSQLDIR=", "mysql", "odbc_mysql",
     ListOutOfMemory, CollectRecording},
    {'n', "INGRES PROPERTIES (NATIVE)\n", "INGRES PROPERTIES (ODBC)\n", "II_SYSTEM=", "ingres", "odbc_ingres",
     ListNothing, CollectRecording},
    {'s', "SQLSERVER PROPERTIES (NATIVE)\n", "SQLSERVER PROPERTIES (ODBC)\n", "SQLPATH=", "sqlserver",
     "odbc_sqlserver", nullptr, nullptr},
};

std::string Outline(const FactsDocument& document) {
  std::string s;
  for (const ProductFact& product : document.products) {
    s += product.product + " " + product.key;
    if (product.error) s += " !" + std::to_string(*product.error->code) + "(" + product.error->context + ")";
    s += "\n";
    for (const PassFact& pass : product.passes) {
      s += "  " + pass.pass + " " + pass.type + "\n";
      for (const InstallationFact& installation : pass.installations) {
        s += "    " + installation.key + "=" + installation.value;
        if (installation.error) {
          s += " !" + std::to_string(*installation.error->code) + "(" + installation.error->context + "|" +
               installation.error->message + ")";
        }
        s += " [" + Render(installation.properties) + "]\n";
      }
    }
  }
  return s;
}

TEST(Facts, GatheringCollectsEveryInstallationInBothPasses) {
  gCalls.clear();
  FactsDocument document;
  ExtError error;
  testsupport::MemoryStream errors;
  ASSERT_EQ(GatherFacts(kFakeProducts, 1, errors.get(), &document, &error), 1);
  EXPECT_EQ(document.scope, 1);
  EXPECT_EQ(Outline(document),
            "vorn VSE\n"
            "  native vorn\n"
            "    VSE=/one []\n"
            "    VSE=/two []\n"
            "oracle ORACLE_HOME\n"
            "  native oracle\n"
            "    ORACLE_HOME=/one [MODE=native {SUB=1}]\n"
            "    ORACLE_HOME=/two !13(/two/bin|Permission denied) []\n"
            "  odbc odbc_oracle\n"
            "    ORACLE_HOME=/one [MODE=odbc {SUB=1}]\n"
            "    ORACLE_HOME=/two !0(|no data sources) []\n"
            "mysql MYSQLDIR !12(operator new)\n"
            "  native mysql\n"
            "  odbc odbc_mysql\n"
            "ingres II_SYSTEM\n"
            "  native ingres\n"
            "  odbc odbc_ingres\n"
            "sqlserver SQLPATH\n"
            "  native sqlserver\n"
            "  odbc odbc_sqlserver\n");
  // Types flag 0 and the scope as given, every installation of a pass
  // before the next pass.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"/one 1 0 1 oracle", "/two 1 0 1 oracle", "/one 1 0 0 odbc_oracle",
                                              "/two 1 0 0 odbc_oracle"}));
  // Failures with a code are printed as time-stamped lines, as envprobe
  // prints them.
  const std::string printed = errors.text();
  EXPECT_TRUE(testsupport::MatchesRegex(printed,
                                        "[0-9-]{10} [0-9:]{8} : OS Error: 13 -> Permission denied \\[/two/bin\\]\n"
                                        "[0-9-]{10} [0-9:]{8} : OS Error: 12 -> Cannot allocate memory "
                                        "\\[operator new\\]\n"))
      << printed;
}

}  // namespace
