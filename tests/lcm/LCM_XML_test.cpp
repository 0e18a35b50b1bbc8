// The readers of collector files: header values and nested lists, and the
// record markup of the data file, fed directly with text.
#include "lcm/LCM_XML.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lcm/LCM_Errors.h"

namespace {

TTextPtr Lines(const std::vector<std::string>& lines) {
  TTextPtr text;
  EXPECT_TRUE(TText__Create(&text));
  for (const std::string& line : lines) TText__Add(text.get(), line.c_str());
  return text;
}

TEST(LcmXmlHeader, ValuesOfKeys) {
  TTextPtr lines = Lines({"COL_NAME_1=  \"\"quoted\"\"  ", "COL_NAME_10=ten", "COL_DESC_1=first",
                          "COL_DESC_1=second", "COL_FORMAT_1=a", "COL_FORMAT_1=", "COL_DESCS_1=\"a\"b\""});
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {
      {"COL_NAME_1=", "quoted"},   // blanks trimmed, every pair of quotes stripped
      {"COL_NAME_10=", "ten"},     // not taken for COL_NAME_1=
      {"COL_DESC_1=", "first"},    // the first line wins
      {"COL_FORMAT_1=", ""},       // a line equal to the key wins over one beginning with it
      {"COL_DESCS_1=", "a\"b"},    // only enclosing quotes go
      {"COL_NAME_2=", ""},         // absent
  };
  for (const Case& c : cases) EXPECT_EQ(HeaderValue(*lines, c.key), c.value) << c.key;
}

TEST(LcmXmlHeader, NestedListsAndColumns) {
  std::vector<std::string> items;
  LcmError error;
  ASSERT_TRUE(SplitHeaderList(" a \x02\x02" "b\x03" "c", 0, &items, &error));
  EXPECT_EQ(items, (std::vector<std::string>{" a ", "", "b\x03" "c"}));
  ASSERT_TRUE(SplitHeaderList("", 0, &items, &error));
  EXPECT_TRUE(items.empty());
  EXPECT_FALSE(SplitHeaderList("x", kHeaderListLevels, &items, &error));
  EXPECT_EQ(error.lcmCode, 12);
  EXPECT_STREQ(error.lcmText, "max nr of header sepa's exceeded");

  std::vector<HeaderPair> pairs = HeaderPairs("en\x03" "one\x02" "bad\x02" "a\x03" "b\x03" "c\x02" "de\x03");
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].name, "en");
  EXPECT_EQ(pairs[0].value, "one");
  EXPECT_EQ(pairs[1].name, "de");
  EXPECT_EQ(pairs[1].value, "");

  // Column numbers come from any COL_NAME_<n>= line; a huge one is refused.
  CollectorHeader header;
  ASSERT_TRUE(ParseCollectorHeader(*Lines({"COL_NAME_3=c", "COL_NAME_x=", "ENCODING=\"e\""}), &header, &error));
  EXPECT_EQ(header.columns.size(), 3u);
  EXPECT_EQ(header.columns[2].name, "c");
  EXPECT_EQ(header.encoding, "e");
  EXPECT_FALSE(ParseCollectorHeader(*Lines({"COL_NAME_99999999999="}), &header, &error));
  EXPECT_EQ(error.lcmCode, 74);
}

TEST(LcmXmlData, RecordMarkupAcrossPieces) {
  const std::string data = "a\x02" "b\r\x01x\x01\x01" "last";
  const std::string expected =
      "<o_r>\n<o_f><![CDATA[a]]></o_f>\n<o_f><![CDATA[b]]></o_f>\n</o_r>\n"
      "<o_r>\n<o_f><![CDATA[x]]></o_f>\n</o_r>\n"
      "<o_r>\n<o_f><![CDATA[]]></o_f>\n</o_r>\n"
      "<o_r>\n<o_f><![CDATA[last]]></o_f>\n</o_r>\n";
  // Whole, and cut at every position: the same markup.
  for (std::size_t cut = 0; cut <= data.size(); ++cut) {
    RecordMarkup records;
    std::string out;
    records.Feed(std::string_view(data).substr(0, cut), &out);
    records.Feed(std::string_view(data).substr(cut), &out);
    EXPECT_TRUE(records.InRecord());
    records.Finish(&out);
    EXPECT_EQ(out, expected) << cut;
  }
  // The strictest cleaning keeps the separators' meaning.
  RecordMarkup printable(true);
  std::string cleaned;
  printable.Feed("a\x07\xe9\tb\x02\x1b" "c\x01", &cleaned);
  EXPECT_EQ(cleaned, "<o_r>\n<o_f><![CDATA[a\tb]]></o_f>\n<o_f><![CDATA[c]]></o_f>\n</o_r>\n");

  RecordMarkup empty;
  std::string out;
  empty.Feed("", &out);
  empty.Finish(&out);
  EXPECT_EQ(out, "");
}

TEST(LcmXmlData, EncodingListOfTheDocument) {
  const std::string machine = "LX_ENCODING\x03" "UTF-8\x02" "CODESET\x03" "UTF-8";
  EXPECT_EQ(EffectiveEncodingList("H", machine, "8859_6"), "H");
  EXPECT_EQ(EffectiveEncodingList("", machine, ""), machine);
  EXPECT_EQ(EffectiveEncodingList("", machine, "8859_6"), "LX_ENCODING\x03" "8859_6\x02" "CODESET\x03" "UTF-8");
  EXPECT_EQ(EffectiveEncodingList("", "", "korean"), "LX_ENCODING\x03korean");
  EXPECT_EQ(EffectiveEncodingList("", "CODESET\x03x", "korean"), "CODESET\x03x\x02LX_ENCODING\x03korean");
}

}  // namespace
