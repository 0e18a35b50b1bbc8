// XML document access: opening (plain, scrambled, validated), the registry,
// element searches with conditions and references, value extraction with
// group numbers, the debug dump and the module's error rendering.
#include "ext/ExtLibXml.h"

#include <gtest/gtest.h>
#include <regex.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ext/ExtErrors.h"
#include "ext/ExtFiles.h"
#include "ext/ExtRegEx.h"
#include "tests/support/HostileFile.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::TempDir;

// Fixture paths are absolute, so registry lines and error contexts that echo them can be compared
// as whole strings.
std::string Fixture(const std::string& name) { return std::string(OMBREL_FIXTURES) + "/xml/" + name; }

using testsupport::MemoryStream;
using testsupport::MatchesRegex;

// Captures the registry dump as text, where each open document is a line of three spaces and its
// path, followed by one six-space line per document loaded through its references; an empty result
// means nothing is left open.
std::string Registry() {
  MemoryStream out;
  DumpXmlRegistry(out.get());
  return out.text();
}

// A document opened for one test and closed at its end.
class Opened {
 public:
  // The OpenXml call writes into error_, which is declared before document_ and so is already
  // constructed when the initializer runs.
  explicit Opened(const std::string& path, int validate = 0, int validityOnly = 0, int scrambled = 0)
      : document_(OpenXml(path.c_str(), validate, validityOnly, scrambled, &error_)) {}
  // CloseXml is skipped for a failed open; on success it also sets document_ to null.
  ~Opened() {
    if (document_ != nullptr) CloseXml(&document_, &error_);
  }
  XmlDocument* get() const { return document_; }
  const ExtError& error() const { return error_; }

 private:
  ExtError error_;
  XmlDocument* document_;
};

// All values joined, or "-" when there is none.
std::string AllValues(const XmlNodeList* list, const char* path, int kind) {
  ExtError error;
  std::optional<std::string> value;
  // GetAllValues returns 1 even when nothing matches, leaving the optional empty, so "-" marks no
  // value; found values are joined with line feeds, as in "3\n1\n2".
  EXPECT_EQ(GetAllValues(list, path, kind, &value, &error), 1) << error.context;
  return value.value_or("-");
}

// ---------------------------------------------------------------- opening

struct OpenCase {
  const char* file;
  int validate;
  int validityOnly;
  // Either an errno value such as ENOENT or one of the module's codes.
  int code;               // 0: the open succeeds
  const char* inContext;  // part of the error context
};

// An empty inContext always passes the context check, since find of an empty string returns 0.
TEST(ExtLibXmlTest, OpenOutcomes) {
  const OpenCase cases[] = {
      {"well.xml", 0, 0, 0, ""},
      {"valid.xml", 1, 0, 0, ""},
      {"valid.xml", 1, 1, 0, ""},
      {"invalid.xml", 0, 0, 0, ""},
      {"invalid.xml", 1, 0, kXmlDtdError, "validity error : No declaration for element colour"},
      {"invalid.xml", 1, 1, kXmlDtdError, "validity error"},
      {"syntax.xml", 0, 0, kXmlParseError, "syntax.xml:4: parser error : Opening and ending tag mismatch: b line 3 and a"},
      // Without a DTD the validating parser also reports a validity error.
      {"syntax.xml", 1, 1, kXmlDtdError, "parser error : Opening and ending tag mismatch"},
      {"warning.xml", 0, 0, kXmlParseError, "xmlns: URI relative/uri is not absolute"},
      {"warning.xml", 0, 1, 0, ""},
      {"network_dtd.xml", 1, 0, kXmlDtdError, "refused to load a network resource: http://127.0.0.1:9/record.dtd"},
      {"bomb.xml", 0, 0, kXmlParseError, "Detected an entity reference loop"},
      {"broken_ref.xml", 0, 0, kXmlParseError, "syntax.xml:4: parser error"},
      {"missing_ref.xml", 0, 0, ENOENT, "/xml/no_such_file.xml"},
      {"no_such_file.xml", 0, 0, ENOENT, "/xml/no_such_file.xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " validate " + std::to_string(c.validate) + " validityOnly " +
                 std::to_string(c.validityOnly));
    ExtError error;
    XmlDocument* document = OpenXml(Fixture(c.file).c_str(), c.validate, c.validityOnly, 0, &error);
    EXPECT_EQ(error.code, c.code);
    EXPECT_NE(std::string(error.context).find(c.inContext), std::string::npos) << error.context;
    if (c.code == 0) {
      ASSERT_NE(document, nullptr);
      // After a successful open the registry holds exactly this document, and it references
      // nothing.
      EXPECT_EQ(Registry(), "   " + Fixture(c.file) + "\n");
      EXPECT_EQ(CloseXml(&document, &error), 1);
      EXPECT_EQ(document, nullptr);
    } else {
      EXPECT_EQ(document, nullptr);
      // Only the module's own codes have a text of their own; errno codes such as ENOENT are below
      // kXmlParseError and are not checked here.
      if (c.code >= kXmlParseError) {
        EXPECT_STREQ(error.message, XmlErrorText(c.code));
      }
    }
    // Every case, failed or closed, must leave the registry empty.
    EXPECT_EQ(Registry(), "");
  }
}

TEST(ExtLibXmlTest, RefusesAttributeEntityExpansion) {
  // 100 kB entity referenced 1000 times in one attribute: 100 MB if read.
  TempDir dir;
  std::string refs;
  for (int i = 0; i < 1000; ++i) refs += "&big;";
  testsupport::WriteFile(dir / "bomb.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY big \"" +
                                               std::string(100000, 'x') + "\">]>\n<r a=\"" + refs + "\"/>\n");
  ExtError error;
  // The open fails as a parse error whose context names the attribute and its element.
  EXPECT_EQ(OpenXml((dir / "bomb.xml").c_str(), 0, 0, 0, &error), nullptr);
  EXPECT_EQ(error.code, kXmlParseError);
  EXPECT_NE(std::string(error.context).find("attribute a of element r expand beyond the limit"), std::string::npos)
      << error.context;
}

TEST(ExtLibXmlTest, ReadsOnlyRegularFiles) {
  // A pipe named as DTD or referenced document would block the open for ever.
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  testsupport::WriteFile(dir / "dtd.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE r SYSTEM \"pipe\">\n<r/>\n");
  testsupport::WriteFile(dir / "ref.xml", "<?xml version=\"1.0\"?>\n<r><i href=\"pipe\"/></r>\n");
  ExtError error;
  // With validation on, a DTD that is a pipe is refused with a message in the context.
  EXPECT_EQ(OpenXml((dir / "dtd.xml").c_str(), 1, 0, 0, &error), nullptr);
  EXPECT_NE(std::string(error.context).find("refused to load a file that is not a regular file"), std::string::npos)
      << error.context;
  // A referenced document that is a pipe is reported as missing: ENOENT with the pipe's path as
  // the whole context.
  EXPECT_EQ(OpenXml((dir / "ref.xml").c_str(), 0, 0, 0, &error), nullptr);
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_EQ(std::string(error.context), dir / "pipe");
  EXPECT_EQ(Registry(), "");
}

TEST(ExtLibXmlTest, HostileFilesAreRefusedBeforeParsing) {
  // Named as the document itself, plain or scrambled, or as a DTD: a pipe
  // blocks, a device never ends, a sparse giant fills the memory.
  using testsupport::HostileKind;
  // The counter gives each hostile file a name of its own.
  int n = 0;
  for (HostileKind kind : testsupport::kHostileKinds) {
    TempDir dir;
    const std::string hostile = dir / ("hostile" + std::to_string(n++));
    testsupport::MakeHostile(kind, hostile);
    testsupport::WriteFile(dir / "dtd.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE r SYSTEM \"" + hostile + "\">\n<r/>\n");
    // The sparse giant is refused for its size with EFBIG; every other kind is reported as ENOENT.
    const int code = kind == HostileKind::kSparseGiant ? EFBIG : ENOENT;
    for (int scrambled : {0, 1}) {
      // The lambda returns an empty string only when the open fails with the expected code and
      // path and leaves the registry empty; any other result names what went wrong.
      EXPECT_EQ(testsupport::RunBounded([&]() -> std::string {
                  ExtError error;
                  if (OpenXml(hostile.c_str(), 0, 0, scrambled, &error) != nullptr) return "opened";
                  if (error.code != code || std::string(error.context) != hostile) {
                    return "error " + std::to_string(error.code) + " " + error.context;
                  }
                  return Registry();
                }),
                "")
          << testsupport::HostileName(kind) << " scrambled " << scrambled;
    }
    EXPECT_EQ(testsupport::RunBounded([&]() -> std::string {
                ExtError error;
                // Validating the small document makes the parser load the hostile file as its DTD,
                // which must be refused by name.
                if (OpenXml((dir / "dtd.xml").c_str(), 1, 0, 0, &error) != nullptr) return "opened";
                if (std::string(error.context).find("refused to load a file") == std::string::npos) {
                  return std::string("error ") + error.context;
                }
                return "";
              }),
              "")
        << testsupport::HostileName(kind) << " as DTD";
  }
}

TEST(ExtLibXmlTest, CloseAndValidate) {
  Opened catalog(Fixture("catalog.xml"));
  ASSERT_NE(catalog.get(), nullptr) << catalog.error().context;
  // catalog.xml references part.xml, so the referenced file appears below it with a six-space
  // indent.
  EXPECT_EQ(Registry(), "   " + Fixture("catalog.xml") + "\n      part.xml\n");

  ExtError error;
  int notADocument = 0;
  // A pointer that OpenXml never returned, and a null one, must both be rejected with kXmlNotOpen
  // and an empty context.
  XmlDocument* foreign = reinterpret_cast<XmlDocument*>(&notADocument);
  XmlDocument* none = nullptr;
  for (XmlDocument** document : {&foreign, &none}) {
    EXPECT_EQ(CloseXml(document, &error), 0);
    EXPECT_EQ(error.code, kXmlNotOpen);
    EXPECT_STREQ(error.context, "");
    // FormatXmlError lays out the code, its text and the context in brackets.
    EXPECT_EQ(FormatXmlError(&error), "XML Error: 902 -> document not open []");
  }
  // The rejected close leaves the caller's pointer as it was.
  EXPECT_EQ(foreign, reinterpret_cast<XmlDocument*>(&notADocument));

  // Opening and closing the same file a second time must leave the first handle and its registry
  // lines untouched.
  XmlDocument* copy = catalog.get();
  XmlDocument* second = OpenXml(Fixture("catalog.xml").c_str(), 0, 0, 0, &error);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(CloseXml(&second, &error), 1);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(Registry(), "   " + Fixture("catalog.xml") + "\n      part.xml\n");
  EXPECT_EQ(copy, catalog.get());

  EXPECT_EQ(ValidateXml(Fixture("valid.xml").c_str(), 1, 1, 0, &error), 1);
  EXPECT_EQ(ValidateXml(Fixture("invalid.xml").c_str(), 1, 1, 0, &error), 0);
  EXPECT_EQ(error.code, kXmlDtdError);
  EXPECT_EQ(Registry(), "   " + Fixture("catalog.xml") + "\n      part.xml\n");
}

TEST(ExtLibXmlTest, ScrambledFileOpensLikeItsPlainTwin) {
  TempDir dir;
  ExtError error;
  for (const char* name : {"catalog.xml", "part.xml", "valid.xml", "invalid.xml"}) {
    std::string text = testsupport::ReadFile(Fixture(name)).value();
    // Each fixture is stored scrambled under the same name in the temporary directory, so
    // references between them still resolve.
    ASSERT_EQ(WriteScrambledFile((dir / name).c_str(), text.data(), static_cast<int64_t>(text.size()), &error), 1);
  }
  // As the string-list writer stores it: the text and its terminating NUL.
  std::string well = testsupport::ReadFile(Fixture("well.xml")).value();
  ASSERT_EQ(WriteScrambledFile((dir / "well.xml").c_str(), well.c_str(), static_cast<int64_t>(well.size() + 1), &error), 1);
  // The DTD is copied unscrambled; the validations below still pass, so a DTD beside scrambled
  // documents is read as plain text.
  testsupport::WriteFile(dir / "record.dtd", testsupport::ReadFile(Fixture("record.dtd")).value());

  {
    Opened plain(Fixture("catalog.xml"));
    Opened scrambled(dir / "catalog.xml", 0, 0, 1);
    ASSERT_NE(scrambled.get(), nullptr) << scrambled.error().context;
    XmlNodeListPtr a, b;
    ASSERT_EQ(FindAllElements(plain.get(), 0, "item", nullptr, nullptr, nullptr, &a, &error), 1);
    // Item 3 comes from part.xml, so the scrambled catalog's reference is also followed and read
    // scrambled.
    ASSERT_EQ(FindAllElements(scrambled.get(), 0, "item", nullptr, nullptr, nullptr, &b, &error), 1);
    EXPECT_EQ(AllValues(b.get(), "item.id", kXmlAttribute), "3\n1\n2");
    EXPECT_EQ(AllValues(b.get(), "name", kXmlText), AllValues(a.get(), "name", kXmlText));
  }
  {
    Opened scrambled(dir / "well.xml", 0, 0, 1);
    ASSERT_NE(scrambled.get(), nullptr) << scrambled.error().context;
  }
  EXPECT_EQ(ValidateXml((dir / "valid.xml").c_str(), 1, 1, 1, &error), 1) << error.context;
  EXPECT_EQ(ValidateXml((dir / "invalid.xml").c_str(), 1, 1, 1, &error), 0);
  EXPECT_EQ(error.code, kXmlDtdError);
  // Read as plain text the scrambled bytes are no XML.
  EXPECT_EQ(ValidateXml((dir / "catalog.xml").c_str(), 0, 0, 0, &error), 0);
  EXPECT_EQ(error.code, kXmlParseError);
  // ValidateXml and the scoped Opened handles have released everything by now.
  EXPECT_EQ(Registry(), "");
}

// ---------------------------------------------------------------- searches

struct SearchCase {
  const char* what;
  bool first;
  // 1 keeps the search inside the opened document and out of the documents it references.
  int noFollow;
  const char* element;
  const char* condition;
  const char* pattern;
  XmlSearchSpec searchSpec;
  // For example, "2:3\n1" means two hits whose item ids are 3 and 1.
  const char* hits;  // number of hits, ":" and the ids of the items below them
};

TEST(ExtLibXmlTest, ElementSearch) {
  Opened catalog(Fixture("catalog.xml"));
  ASSERT_NE(catalog.get(), nullptr) << catalog.error().context;
  // exact, text and cdata compare a whole attribute, text or CDATA value, regex matches a POSIX
  // pattern, and plain finds a substring, as the cases show.
  const XmlSearchSpec exact{0, kXmlAttribute, 0, 0};
  const XmlSearchSpec text{0, kXmlText, 0, 0};
  const XmlSearchSpec cdata{0, kXmlCData, 0, 0};
  const XmlSearchSpec regex{1, kXmlText, 1, kRegExPosix};
  const XmlSearchSpec plain{1, kXmlText, 0, kRegExPlain};
  // Item 3 lives in part.xml and is listed where its reference stands, before items 1 and 2; a
  // condition met only inside part.xml still selects the catalog element that references it.
  const SearchCase cases[] = {
      {"all, reference followed where it stands", false, 0, "item", nullptr, nullptr, exact, "3:3\n1\n2"},
      {"all, no follow", false, 1, "item", nullptr, nullptr, exact, "2:1\n2"},
      {"first", true, 0, "item", nullptr, nullptr, exact, "1:3"},
      {"first, no follow", true, 1, "item", nullptr, nullptr, exact, "1:1"},
      {"only in the referenced file", false, 0, "extra", nullptr, nullptr, exact, "1:-"},
      {"only in the referenced file, no follow", false, 1, "extra", nullptr, nullptr, exact, "0:-"},
      {"attribute condition", false, 0, "item", "item.kind", "disk", exact, "2:3\n1"},
      {"attribute condition, first", true, 0, "item", "item.kind", "tape", exact, "1:2"},
      {"text condition", false, 0, "item", "name", "beta", text, "1:2"},
      {"text condition is exact", false, 0, "item", "name", "bet", text, "0:-"},
      {"CDATA condition", false, 0, "item", "note", "fragile", cdata, "1:2"},
      {"text is not CDATA", false, 0, "item", "note", "fragile", text, "0:-"},
      {"regular expression", false, 0, "item", "name", "^(al|ga)", regex, "2:3\n1"},
      {"substring", false, 0, "item", "name", "mm", plain, "1:3"},
      {"condition in a referenced file", false, 0, "catalog", "name", "gamma", text, "1:3\n1\n2"},
      {"condition in a referenced file, no follow", false, 1, "catalog", "name", "gamma", text, "0:-"},
      {"no pattern, no condition", false, 0, "item", "name", nullptr, text, "3:3\n1\n2"},
      {"attribute path without dot", false, 0, "item", "kind", "disk", exact, "0:-"},
      {"unknown element", false, 0, "nothing", nullptr, nullptr, exact, "0:-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExtError error;
    XmlNodeListPtr nodes;
    // Both functions share one signature, so each case picks one through a function pointer.
    auto find = c.first ? FindFirstElement : FindAllElements;
    ASSERT_EQ(find(catalog.get(), c.noFollow, c.element, c.condition, c.pattern, &c.searchSpec, &nodes, &error), 1)
        << error.context;
    std::string got = std::to_string(nodes ? nodes->nodes.size() : 0) + ":" +
                      AllValues(nodes.get(), "item.id", kXmlAttribute);
    EXPECT_EQ(got, c.hits);
    if (nodes) {
      // Even nodes found in a referenced file are returned in a list tied to the document that was
      // searched.
      EXPECT_EQ(nodes->document, catalog.get());
    }
  }
}

TEST(ExtLibXmlTest, SearchBelowNodesAndFailures) {
  Opened catalog(Fixture("catalog.xml"));
  ASSERT_NE(catalog.get(), nullptr);
  ExtError error;
  XmlNodeListPtr roots, items, names;
  ASSERT_EQ(FindAllElements(catalog.get(), 0, "catalog", nullptr, nullptr, nullptr, &roots, &error), 1);
  ASSERT_EQ(FindElementsBelow(roots.get(), 0, "item", nullptr, nullptr, nullptr, &items, &error), 1);
  EXPECT_EQ(AllValues(items.get(), "item.id", kXmlAttribute), "3\n1\n2");
  ASSERT_EQ(FindElementsBelow(roots.get(), 1, "item", nullptr, nullptr, nullptr, &items, &error), 1);
  EXPECT_EQ(AllValues(items.get(), "item.id", kXmlAttribute), "1\n2");
  const XmlSearchSpec text{0, kXmlText, 0, 0};
  // A condition can also be tested on the element being searched for: here name elements whose own
  // text is beta.
  ASSERT_EQ(FindElementsBelow(items.get(), 0, "name", "name", "beta", &text, &names, &error), 1);
  EXPECT_EQ(AllValues(names.get(), "name", kXmlText), "beta");
  // FreeNodeList releases the list and sets the caller's pointer to null.
  FreeNodeList(&names);
  EXPECT_EQ(names, nullptr);
  // A null list is an empty input rather than an error: success with no result.
  ASSERT_EQ(FindElementsBelow(nullptr, 0, "item", nullptr, nullptr, nullptr, &names, &error), 1);
  EXPECT_EQ(names, nullptr);

  // A pattern the engine rejects fails the search with its error.
  const XmlSearchSpec badRegex{1, kXmlText, 1, kRegExPosix};
  EXPECT_EQ(FindAllElements(catalog.get(), 0, "item", "name", "(", &badRegex, &names, &error), 0);
  EXPECT_NE(error.code, 0);
  EXPECT_EQ(names, nullptr);
  // A condition without an XmlSearchSpec saying what to compare matches nothing.
  ASSERT_EQ(FindAllElements(catalog.get(), 0, "item", "name", "beta", nullptr, &names, &error), 1);
  EXPECT_EQ(names, nullptr);
  // A null document, unlike a null list, fails with kXmlNotOpen.
  EXPECT_EQ(FindFirstElement(nullptr, 0, "item", nullptr, nullptr, nullptr, &names, &error), 0);
  EXPECT_EQ(error.code, kXmlNotOpen);
}

// ---------------------------------------------------------------- values

TEST(ExtLibXmlTest, ValueExtraction) {
  Opened well(Fixture("well.xml"));
  Opened table(Fixture("table.xml"));
  ASSERT_NE(well.get(), nullptr);
  ASSERT_NE(table.get(), nullptr);
  ExtError error;
  XmlNodeListPtr wellRoot, tableRoot;
  ASSERT_EQ(FindFirstElement(well.get(), 0, "templates", nullptr, nullptr, nullptr, &wellRoot, &error), 1);
  ASSERT_EQ(FindFirstElement(table.get(), 0, "table", nullptr, nullptr, nullptr, &tableRoot, &error), 1);

  struct Case {
    const XmlNodeList* list;
    const char* path;
    int kind;
    const char* all;    // GetAllValues, "-" for none
    const char* first;  // GetFirstValue
  };
  // A text or CDATA path names an element and an attribute path is element.attribute; note holds
  // CDATA only, so reading it as text yields nothing, and an unknown kind such as 7 yields nothing
  // but still succeeds.
  const Case cases[] = {
      {wellRoot.get(), "q_template", kXmlText, "first\nsecond", "first"},
      {tableRoot.get(), "col", kXmlText, "a\n1\nb\n2\nc", "a"},
      {tableRoot.get(), "note", kXmlCData, "x < y", "x < y"},
      {tableRoot.get(), "note", kXmlText, "-", "-"},
      {tableRoot.get(), "col", kXmlCData, "-", "-"},
      {tableRoot.get(), "col", 7, "-", "-"},
      {nullptr, "col", kXmlText, "-", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " kind " + std::to_string(c.kind));
    EXPECT_EQ(AllValues(c.list, c.path, c.kind), c.all);
    std::optional<std::string> first;
    // GetFirstValue gives the first of the values GetAllValues would join, and leaves the optional
    // empty when there is none.
    ASSERT_EQ(GetFirstValue(c.list, c.path, c.kind, &first, &error), 1);
    EXPECT_EQ(first.value_or("-"), c.first);
  }
}

// Flattens the values to group and value pairs so that a whole list compares in one expectation.
std::vector<std::pair<int64_t, std::string>> Pairs(const XmlValueList& values) {
  std::vector<std::pair<int64_t, std::string>> pairs;
  for (const auto& v : values) pairs.emplace_back(v.group, v.value);
  return pairs;
}

TEST(ExtLibXmlTest, GroupNumbersAndBlocks) {
  Opened table(Fixture("table.xml"));
  Opened catalog(Fixture("catalog.xml"));
  ASSERT_NE(table.get(), nullptr);
  ASSERT_NE(catalog.get(), nullptr);
  ExtError error;
  XmlNodeListPtr tableRoot, catalogRoot;
  ASSERT_EQ(FindFirstElement(table.get(), 0, "table", nullptr, nullptr, nullptr, &tableRoot, &error), 1);
  ASSERT_EQ(FindFirstElement(catalog.get(), 0, "catalog", nullptr, nullptr, nullptr, &catalogRoot, &error), 1);

  // The elements of one record share a group; the record's last one closes it.
  XmlValueList values;
  ASSERT_EQ(GetValueList(tableRoot.get(), "col", kXmlText, &values, &error), 1);
  using P = std::vector<std::pair<int64_t, std::string>>;
  // Row one gives a and 1 in group 1, row two b and 2 in group 2, and row three c alone in group
  // 3.
  EXPECT_EQ(Pairs(values), (P{{1, "a"}, {1, "1"}, {2, "b"}, {2, "2"}, {3, "c"}}));
  // Every attribute value is a group of its own; the reference is followed.
  ASSERT_EQ(GetValueList(catalogRoot.get(), "item.id", kXmlAttribute, &values, &error), 1);
  EXPECT_EQ(Pairs(values), (P{{1, "3"}, {2, "1"}, {3, "2"}}));
  // Text values do not lead into referenced documents.
  ASSERT_EQ(GetValueList(catalogRoot.get(), "name", kXmlText, &values, &error), 1);
  EXPECT_EQ(Pairs(values), (P{{1, "alpha"}, {1, "beta"}}));

  struct Case {
    const XmlNodeList* list;
    const char* path;
    int kind;
    char separator;
    int quote;
    std::vector<std::string> rows;
  };
  // Each group becomes one row, its values joined by the separator and quoted when quote is 1;
  // each attribute is a group of its own, so it gets its own row.
  const Case cases[] = {
      {tableRoot.get(), "col", kXmlText, ';', 1, {"\"a\";\"1\"", "\"b\";\"2\"", "\"c\""}},
      {tableRoot.get(), "col", kXmlText, ',', 0, {"a,1", "b,2", "c"}},
      {catalogRoot.get(), "item.kind", kXmlAttribute, ',', 0, {"disk", "disk", "tape"}},
      {tableRoot.get(), "nothing", kXmlText, ',', 0, {}},
      {nullptr, "col", kXmlText, ',', 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TBlockArrayPtr blocks;
    ASSERT_EQ(TBlockArray__Create(&blocks), 1);
    // The entry added first must not survive the select, so the rows equal only what the select
    // produced.
    TBlockArray__Append(blocks.get(), "left over");
    ASSERT_EQ(SelectIntoBlocks(c.list, c.path, c.kind, c.separator, c.quote, &blocks, &error), 1);
    std::vector<std::string> rows;
    for (int64_t i = 0; i < blocks->count; ++i) rows.push_back(blocks->item(i));
    EXPECT_EQ(rows, c.rows);
  }
}

// ---------------------------------------------------------------- cycles and dumps

TEST(ExtLibXmlTest, ReferenceCyclesTerminate) {
  struct Case {
    const char* file;
    const char* references;  // registry lines below the file
    const char* ids;         // ids of every x found following references
  };
  // self.xml references itself and cycle_a.xml references cycle_b.xml, which references
  // cycle_a.xml back; the registry lists each loaded document once.
  const Case cases[] = {
      {"self.xml", "      self.xml\n", "self"},
      {"cycle_a.xml", "      cycle_b.xml\n      cycle_a.xml\n", "b\na"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Opened opened(Fixture(c.file));
    ASSERT_NE(opened.get(), nullptr) << opened.error().context;
    EXPECT_EQ(Registry(), "   " + Fixture(c.file) + "\n" + c.references);
    ExtError error;
    XmlNodeListPtr nodes, roots;
    // Following references around the cycle still finds each x only once.
    ASSERT_EQ(FindAllElements(opened.get(), 0, "x", nullptr, nullptr, nullptr, &nodes, &error), 1);
    EXPECT_EQ(AllValues(nodes.get(), "x.id", kXmlAttribute), c.ids);
    const XmlSearchSpec never{0, kXmlAttribute, 0, 0};
    // A condition that never matches must also terminate, and gives no list.
    ASSERT_EQ(FindAllElements(opened.get(), 0, "x", "x.id", "none", &never, &nodes, &error), 1);
    EXPECT_EQ(nodes, nullptr);
    // The root is found without following references ("loop" for self.xml, "a" for cycle_a.xml);
    // reading attribute values from it still follows the references, giving the same ids.
    ASSERT_EQ(FindFirstElement(opened.get(), 1, c.file[0] == 's' ? "loop" : "a", nullptr, nullptr, nullptr, &roots,
                               &error), 1);
    EXPECT_EQ(AllValues(roots.get(), "x.id", kXmlAttribute), c.ids);
  }
}

TEST(ExtLibXmlTest, Dump) {
  struct Case {
    const char* file;
    int follow, text, cdata;
    const char* expected;
  };
  // A child element is indented three spaces past its parent, while attributes, text and CDATA are
  // six past their element; with follow set, the referenced document's root takes the place of the
  // link's href attribute, and the cycle stops at the second link, which is shown as an attribute.
  const Case cases[] = {
      {"cycle_a.xml", 1, 1, 1,
       "<ELEMENT>a\n"
       "   <ELEMENT>link\n"
       "         <ELEMENT>b\n"
       "            <ELEMENT>link\n"
       "                  <ATTR>:href=cycle_a.xml\n"
       "            <ELEMENT>x\n"
       "                  <ATTR>:id=b\n"
       "   <ELEMENT>x\n"
       "         <ATTR>:id=a\n"},
      {"cycle_a.xml", 0, 1, 1,
       "<ELEMENT>a\n"
       "   <ELEMENT>link\n"
       "         <ATTR>:href=cycle_b.xml\n"
       "   <ELEMENT>x\n"
       "         <ATTR>:id=a\n"},
      {"table.xml", 0, 1, 0,
       "<ELEMENT>table\n"
       "   <ELEMENT>row\n      <ELEMENT>col\n            <TEXT>a\n      <ELEMENT>col\n            <TEXT>1\n"
       "   <ELEMENT>row\n      <ELEMENT>col\n            <TEXT>b\n      <ELEMENT>col\n            <TEXT>2\n"
       "   <ELEMENT>row\n      <ELEMENT>col\n            <TEXT>c\n"
       "   <ELEMENT>note\n"},
      {"table.xml", 0, 0, 1,
       "<ELEMENT>table\n"
       "   <ELEMENT>row\n      <ELEMENT>col\n      <ELEMENT>col\n"
       "   <ELEMENT>row\n      <ELEMENT>col\n      <ELEMENT>col\n"
       "   <ELEMENT>row\n      <ELEMENT>col\n"
       "   <ELEMENT>note\n         <CDATA>x < y\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " follow " + std::to_string(c.follow));
    Opened opened(Fixture(c.file));
    ASSERT_NE(opened.get(), nullptr);
    MemoryStream out;
    // The flags choose whether references are followed and whether text and CDATA nodes are
    // printed.
    DumpXml(out.get(), opened.get(), c.follow, c.text, c.cdata);
    EXPECT_EQ(out.text(), c.expected);
  }
}

// ---------------------------------------------------------------- errors

TEST(ExtLibXmlTest, ErrorRendering) {
  // Codes 900 to 902 have texts of their own; any other code, such as errno 2, gets "unknown
  // error".
  EXPECT_STREQ(XmlErrorText(900), "error parsing file");
  EXPECT_STREQ(XmlErrorText(901), "dtd check error");
  EXPECT_STREQ(XmlErrorText(902), "document not open");
  EXPECT_STREQ(XmlErrorText(2), "unknown error");

  ExtError error;
  EXPECT_EQ(OpenXml(Fixture("syntax.xml").c_str(), 0, 0, 0, &error), nullptr);
  std::string expected = "XML Error: 900 -> error parsing file [" + std::string(error.context) + "]";
  EXPECT_EQ(FormatXmlError(&error), expected);
  // Each diagnostic line of the parser is in the context, without line feeds.
  EXPECT_EQ(std::string(error.context).find('\n'), std::string::npos);
  EXPECT_EQ(std::string(error.context).rfind(Fixture("syntax.xml") + ":4: parser error : Opening", 0), 0u);

  MemoryStream out;
  PrintXmlError(out.get(), &error);
  std::string printed = out.text();
  // PrintXmlError puts a date and time before the formatted error and ends the line with a line
  // feed.
  EXPECT_TRUE(MatchesRegex(printed, "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} : XML Error: 900 -> [^\n]*\n"))
      << printed;
  EXPECT_NE(printed.find(expected), std::string::npos);

  TempDir dir;
  // AppendXmlError returns the error's code and appends to the file the same line PrintXmlError
  // prints.
  EXPECT_EQ(AppendXmlError((dir / "log").c_str(), &error), 900);
  EXPECT_EQ(testsupport::ReadFile(dir / "log").value_or(""), printed);

  // Once the error is cleared nothing is printed, 0 is returned and the log file is never created.
  ClearExtError(&error);
  MemoryStream silent;
  PrintXmlError(silent.get(), &error);
  EXPECT_EQ(silent.text(), "");
  EXPECT_EQ(AppendXmlError((dir / "empty").c_str(), &error), 0);
  EXPECT_FALSE(testsupport::ReadFile(dir / "empty").has_value());
}

}  // namespace
