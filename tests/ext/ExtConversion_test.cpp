// EBCDIC tables and the "EBCDIC" encoding handler of the XML parser.
#include "ext/ExtConversion.h"

#include <gtest/gtest.h>

#include <string>

#include "ext/ExtErrors.h"
#include "ext/ExtLibXml.h"
#include "tests/support/TestSupport.h"

namespace {

// Byte i sits at index i, so converting this string in place yields the whole table in order.
std::string AllBytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes;
}

// Every one of the 256 bytes, in both directions, against the system's own
// converter for code page 037.
TEST(ExtConversion, TablesAreCodePage037) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "all", AllBytes());
  // The system iconv is the reference; 256 output bytes show that each input byte maps to exactly
  // one byte.
  auto fromEbcdic = testsupport::RunProgram("/usr/bin/iconv", {"-f", "CP037", "-t", "ISO-8859-1", dir / "all"});
  ASSERT_EQ(fromEbcdic.status, 0) << fromEbcdic.err;
  ASSERT_EQ(fromEbcdic.out.size(), 256u);
  std::string converted = AllBytes();
  EbcdicToAscii(converted.data(), static_cast<int64_t>(converted.size()));
  EXPECT_TRUE(converted == fromEbcdic.out);

  auto toEbcdic = testsupport::RunProgram("/usr/bin/iconv", {"-f", "ISO-8859-1", "-t", "CP037", dir / "all"});
  ASSERT_EQ(toEbcdic.status, 0) << toEbcdic.err;
  converted = AllBytes();
  AsciiToEbcdic(converted.data(), static_cast<int64_t>(converted.size()));
  EXPECT_TRUE(converted == toEbcdic.out);

  // The single-character forms map 'A' to 0xC1 and 0x5A to '!'. Values outside 0 to 255, such as
  // 0x20AC or -1, come back unchanged.
  EXPECT_EQ(EbcdicFromLatin1('A'), 0xC1);
  EXPECT_EQ(Latin1FromEbcdic(0x5A), '!');
  EXPECT_EQ(EbcdicFromLatin1(0x20AC), 0x20AC);
  EXPECT_EQ(Latin1FromEbcdic(-1), -1);
}

// On entry the lengths give the buffer sizes; on exit inLength holds the bytes consumed. The
// return value is the bytes written, or -2 at a character the target cannot hold.
TEST(ExtConversion, HandlerHalvesConvertAndStopAtWhatTheyCannot) {
  // EBCDIC "é!" -> UTF-8, with an output buffer that takes only the first.
  const unsigned char ebcdic[] = {0x51, 0x5A};
  unsigned char out[8];
  int outLength = 2;
  int inLength = 2;
  EXPECT_EQ(EbcdicToUtf8(out, &outLength, ebcdic, &inLength), 2);
  EXPECT_EQ(inLength, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 2), "\xc3\xa9");

  // 'A' and é fill two output bytes. The lone 0xC3 is left unconsumed, so inLength is 3.
  const unsigned char utf8[] = {'A', 0xC3, 0xA9, 0xC3};  // a cut sequence at the end waits
  outLength = 8;
  inLength = 4;
  EXPECT_EQ(Utf8ToEbcdic(out, &outLength, utf8, &inLength), 2);
  EXPECT_EQ(inLength, 3);
  EXPECT_EQ(out[0], 0xC1);
  EXPECT_EQ(out[1], 0x51);

  const unsigned char euro[] = {'A', 0xE2, 0x82, 0xAC};
  outLength = 8;
  inLength = 4;
  // The euro sign has no EBCDIC byte, so only 'A' is consumed before -2.
  EXPECT_EQ(Utf8ToEbcdic(out, &outLength, euro, &inLength), -2);
  EXPECT_EQ(inLength, 1);
}

// A document in EBCDIC declaring encoding="EBCDIC" reads like any other.
TEST(ExtConversion, XmlParserReadsEbcdicDocuments) {
  testsupport::TempDir dir;
  // é is given as Latin-1 0xE9 before the whole text is turned into EBCDIC; the parser returns it
  // as UTF-8 C3 A9.
  std::string text = "<?xml version=\"1.0\" encoding=\"EBCDIC\"?>\n<q_template>caf\xe9</q_template>\n";
  AsciiToEbcdic(text.data(), static_cast<int64_t>(text.size()));
  testsupport::WriteFile(dir / "e.xml", text);
  ExtError error;
  XmlDocument* document = OpenXml((dir / "e.xml").c_str(), 0, 0, 0, &error);
  ASSERT_NE(document, nullptr) << error.context;
  XmlNodeListPtr nodes;
  ASSERT_TRUE(FindAllElements(document, 1, "q_template", nullptr, nullptr, nullptr, &nodes, &error));
  std::optional<std::string> value;
  ASSERT_TRUE(GetAllValues(nodes.get(), "q_template", kXmlText, &value, &error));
  EXPECT_EQ(value.value_or(""), "caf\xc3\xa9");
  FreeNodeList(&nodes);
  EXPECT_TRUE(CloseXml(&document, &error));
  EXPECT_EQ(RegisterEbcdicEncoding(), 1);
}

}  // namespace
