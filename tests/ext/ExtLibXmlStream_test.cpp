// Streaming validation: the verdict, code and first diagnostics of a tree
// parse with validation, without building the document.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "ext/ExtErrors.h"
#include "ext/ExtLibXml.h"
#include "tests/support/TestSupport.h"

namespace {

const char* kDtd =
    "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ELEMENT r (a+)>\n<!ELEMENT a (#PCDATA)>\n"
    "<!ATTLIST a n CDATA #REQUIRED>\n]>\n";

TEST(ExtLibXmlStream, SameVerdictAsATreeParse) {
  testsupport::TempDir dir;
  struct Case {
    const char* what;
    std::string body;
    int code;  // 0: valid
  } cases[] = {
      {"valid", "<r>\n<a n=\"1\"><![CDATA[x]]></a>\n<a n=\"2\">y</a>\n</r>\n", 0},
      {"missing child", "<r>\n</r>\n", kXmlDtdError},
      {"missing attribute", "<r><a>x</a></r>\n", kXmlDtdError},
      {"undeclared element", "<r><a n=\"1\">x</a><b/></r>\n", kXmlDtdError},
      {"end of CDATA in text", "<r><a n=\"1\">x]]>y</a></r>\n", kXmlParseError},
      {"not well-formed", "<r><a n=\"1\">x</r>\n", kXmlParseError},
      {"invalid byte", "<r><a n=\"1\">caf\xe9</a></r>\n", kXmlParseError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir / "doc.xml";
    testsupport::WriteFile(path, kDtd + c.body);
    ExtError tree;
    ExtError stream;
    int treeOk = ValidateXml(path.c_str(), 1, 0, 0, &tree);
    int streamOk = ValidateXmlStream(path.c_str(), 0, &stream);
    EXPECT_EQ(streamOk, c.code == 0 ? 1 : 0) << stream.context;
    EXPECT_EQ(streamOk, treeOk);
    EXPECT_EQ(stream.code, c.code);
    EXPECT_EQ(stream.code, tree.code);
    if (c.code == kXmlDtdError) {
      EXPECT_NE(std::string(stream.context).find("validity error"), std::string::npos) << stream.context;
    }
    if (c.code != 0) {
      EXPECT_STREQ(stream.message, XmlErrorText(c.code));
    }
    // The diagnostics of the tree parse come first; the streaming validator
    // may add lines of its own after them.
    std::string first(tree.context);
    first = first.substr(0, first.find('^') + 1);
    EXPECT_EQ(std::string(stream.context).substr(0, first.size()), first);
  }
}

TEST(ExtLibXmlStream, ValidityOnlyAndFilesThatAreNoDocuments) {
  testsupport::TempDir dir;
  std::string path = dir / "doc.xml";
  // A warning-free but invalid document fails either way; a missing file with
  // its errno; a pipe is refused without blocking.
  testsupport::WriteFile(path, std::string(kDtd) + "<r/>\n");
  ExtError error;
  EXPECT_FALSE(ValidateXmlStream(path.c_str(), 1, &error));
  EXPECT_EQ(error.code, kXmlDtdError);
  EXPECT_FALSE(ValidateXmlStream((dir / "missing.xml").c_str(), 0, &error));
  EXPECT_EQ(error.code, ENOENT);
  std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(ValidateXmlStream(fifo.c_str(), 0, &error));
  EXPECT_STREQ(error.message, "not a regular file");
  EXPECT_FALSE(ValidateXmlStream("", 0, &error));
}

}  // namespace
