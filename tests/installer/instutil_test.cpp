// Console-free parts of the installer: version files, ports, banner,
// answers, extraction commands and the about page.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "installer/instutil.h"
#include "tests/support/TestSupport.h"

namespace {

// Runs write against an open_memstream stream and returns all it wrote. The buffer and size are
// read only after fclose, because open_memstream updates them on flush or close. The buffer then
// belongs to the caller and is freed here. Each nested call gets its own buffer, so page and
// messages can be captured at once.
std::string MemoryStream(const std::function<void(FILE*)>& write) {
  char* buffer = nullptr;
  std::size_t size = 0;
  FILE* f = open_memstream(&buffer, &size);
  write(f);
  std::fclose(f);
  std::string out(buffer, size);
  std::free(buffer);
  return out;
}

// Pins the hash to fixed outputs for three inputs, so any change to how it mixes bytes shows up
// here.
TEST(VersionFile, OneAtATimeHashKnownValues) {
  EXPECT_EQ(OneAtATimeHash(""), 0u);
  EXPECT_EQ(OneAtATimeHash("a"), 0xca2e9442u);
  EXPECT_EQ(OneAtATimeHash("The quick brown fox jumps over the lazy dog"), 0x519e91f5u);
  // Bytes count as unsigned.
  EXPECT_NE(OneAtATimeHash("\xff"), OneAtATimeHash("\x7f"));
}

TEST(VersionFile, FormatWithCheckValue) {
  KitVersion kit;  // Ombrel Diagnostics 3.2, build 1
  std::string text = FormatVersionFile(kit, 5);
  // Check input: "05-0001 " + "3.2.0001 050001" + length 23 as "17".
  char expected[128];
  std::snprintf(expected, sizeof expected, "Ombrel Diagnostics 3.2.0001\n3.2.0001 050001 %08X\n",
                OneAtATimeHash("05-0001 3.2.0001 05000117"));
  EXPECT_EQ(text, expected);

  // Build 4660 appears in decimal in the first line and the version string, but as four hex digits
  // (1234) after the two-digit hex platform 7F. The checked text "7F-1234 " + "10.4.4660 7F1234"
  // is 8 + 16 = 24 characters, written as hex 18.
  kit = {"Kit", "10.4", "4660"};
  std::snprintf(expected, sizeof expected, "Kit 10.4.4660\n10.4.4660 7F1234 %08X\n",
                OneAtATimeHash("7F-1234 10.4.4660 7F123418"));
  EXPECT_EQ(FormatVersionFile(kit, 127), expected);

  // Only the version file writes the build as a number: the number it
  // starts with.
  EXPECT_EQ(FormatVersionFile({"Foo", "4.5", "0007x"}, 5), FormatVersionFile({"Foo", "4.5", "7"}, 5));
  // Build "1.2" counts as the number 1, so the first line shows 0001 rather than the text as read.
  EXPECT_EQ(FormatVersionFile({"Foo", "4.5", "1.2"}, 5).substr(0, 14), "Foo 4.5.0001\n4");
  // Overlong digit runs clamp to INT_MAX instead of wrapping, and text with no leading digit
  // counts as build 0.
  EXPECT_EQ(BuildNumber("99999999999999"), INT_MAX);
  EXPECT_EQ(BuildNumber("x"), 0);
}

// The version file is replaced through a file beside it; a link or a special
// file in its place is refused, never followed or written.
TEST(VersionFile, WritingRefusesLinksAndSpecialFiles) {
  testsupport::TempDir dir;
  const std::string outside = dir / "outside.txt", link = dir / "version.txt";
  testsupport::WriteFile(outside, "sentinel\n", 0644);
  ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);
  KitVersion kit;
  errno = 0;
  // WriteVersionFile returns 0 on refusal and 1 on success, as the plain-file case further down
  // shows.
  EXPECT_EQ(WriteVersionFile(link.c_str(), kit, 5), 0);
  EXPECT_EQ(errno, EINVAL);  // not a regular file
  EXPECT_EQ(testsupport::ReadFile(outside), "sentinel\n");
  struct stat st {};
  ASSERT_EQ(stat(outside.c_str(), &st), 0);
  // The link target keeps both its content and its mode, so no write or chmod reached it through
  // the link.
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  // A pipe is not opened for writing (which could block), nor written.
  const std::string fifo = dir / "fifo.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_EQ(WriteVersionFile(fifo.c_str(), kit, 5), 0);

  const std::string plain = dir / "plain.txt";
  // The old file is longer than the new text and read-only. The result must hold the new text
  // alone, with no leftover tail, and it ends with mode 0440, not the old 0444.
  testsupport::WriteFile(plain, "a much longer text than the version file will be\n", 0444);
  EXPECT_EQ(WriteVersionFile(plain.c_str(), kit, 5), 1);
  EXPECT_EQ(testsupport::ReadFile(plain), FormatVersionFile(kit, 5));
  ASSERT_EQ(stat(plain.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0440u);
}

TEST(VersionFile, Reading) {
  struct Case {
    const char* text;
    bool ok;
    std::string product, version, build;
  };
  // A product name past 31 characters is cut to 31, and the blank at the cut stays. An overlong
  // version token instead rejects the whole text.
  const Case cases[] = {
      {"Ombrel Diagnostics 3.2.0001\n3.2.0001 050001 436230E4\n", true, "Ombrel Diagnostics", "3.2", "0001"},
      {"  Padded Name   4.10.0123  \r\n", true, "Padded Name", "4.10", "0123"},
      // The build is the text after the second dot, whatever it holds.
      {"no version here\nProduct 1.2.3.4\n", true, "Product", "1.2", "3.4"},
      {"Foo 4.5.0007x\n", true, "Foo", "4.5", "0007x"},
      {"header\nProduct 1.2.0042\n", true, "Product", "1.2", "0042"},  // first line that splits wins
      {"Product 1.2\n", false, "", "", ""},
      {"1.2.0001\n", false, "", "", ""},                             // no blank
      {"", false, "", "", ""},
      {"An Extremely Long Product Name Beyond Limits 1.0.0001\n", true, "An Extremely Long Product Name ", "1.0",
       "0001"},
      {"P 1.0.00000000000000000000000000001\n", false, "", "", ""},  // more than 31 characters
  };
  for (const Case& c : cases) {
    std::optional<KitVersion> kit = ParseVersionText(c.text);
    // ASSERT stops the loop at the first text whose acceptance is wrong. Rejected texts skip the
    // field checks, because no fields exist.
    ASSERT_EQ(kit.has_value(), c.ok) << c.text;
    if (!kit) continue;
    EXPECT_EQ(kit->product, c.product) << c.text;
    EXPECT_EQ(kit->version, c.version) << c.text;
    EXPECT_EQ(kit->build, c.build) << c.text;
  }
}

TEST(Platform, Codes) {
  // Names are matched without regard to case ("linux"/"LINUX", "hp11"/"HP11"), and two names share
  // code 4. "all" maps to 0, while unknown and empty names yield a value that tests false.
  const std::map<std::string, int> known = {{"linux", 5}, {"LINUX", 5}, {"AIX", 1},     {"hp11", 4},
                                            {"hpux", 4},  {"HP11", 4},  {"linuxPPC", 10}, {"all", 0},
                                            {"sun_sparc", 8}};
  for (const auto& [model, code] : known) EXPECT_EQ(PlatformCode(model), code) << model;
  EXPECT_FALSE(PlatformCode("vax"));
  EXPECT_FALSE(PlatformCode(""));
}

TEST(Ports, OnlyNumbersThatPrintBackWithinRange) {
  // A port is accepted only if it is plain decimal text within 1000..16384 that prints back
  // unchanged. "01234" would read as 1234 but prints back as "1234", so it is refused, as are a
  // sign, a trailing blank and "99999999999", which is refused rather than wrapped.
  const std::map<std::string, std::optional<int>> cases = {
      {"999", std::nullopt}, {"1000", 1000}, {"16384", 16384}, {"16385", std::nullopt},
      {"01234", std::nullopt}, {"+2000", std::nullopt}, {"2000 ", std::nullopt}, {"", std::nullopt},
      {"99999999999", std::nullopt}, {"4711", 4711}, {"-1000", std::nullopt}};
  for (const auto& [text, port] : cases) EXPECT_EQ(ParsePortNumber(text), port) << text;
}

TEST(Banner, IndentAndLayout) {
  // SpacedUpper turns each letter into its capital plus two blanks, so 20 letters give 60 columns.
  // Here the indent is 7: 84 star columns minus 60 name columns minus the 10 of "3.2 (0007)"
  // leaves 14, or 7 on each side.
  KitVersion kit{"ABCDEFGHIJKLMNOPQRST", "3.2", "0007"};  // 20 characters
  std::string stars(84, '*');
  std::string spaced = SpacedUpper("abcdefghijklmnopqrst");
  ASSERT_EQ(spaced.size(), 60u);
  EXPECT_EQ(spaced.substr(0, 6), "A  B  ");
  EXPECT_EQ(Banner(kit, "I  N  S  T  A  L  L  E  R"),
            "\n\n" + stars + "\n\n" + std::string(7, ' ') + spaced + "3.2 (0007)\n\n" +
                "\t\t\tI  N  S  T  A  L  L  E  R\n\n" + stars + "\n\n\n");
  // The build is shown as it was read.
  EXPECT_NE(Banner({"Foo", "4.5", "1.2"}, "T").find("F  O  O  4.5 (1.2)\n"), std::string::npos);
  // A name too long for the line is still indented by one column.
  kit.product = std::string(30, 'x');
  // Thirty letters take 90 columns, more than the star line, yet the line still starts with a
  // single blank.
  EXPECT_NE(Banner(kit, "T").find("\n\n X  X  "), std::string::npos);
}

TEST(Answers, ReadingLines) {
  // Leading and trailing blanks and the CR are trimmed, and a blank line yields "". A line longer
  // than kAnswerMax is cut, with the rest of it dropped, not returned as the next answer. A final
  // line without a newline still counts, and end of input gives nullopt.
  std::string input = "  first answer \r\n\nlong" + std::string(300, 'x') + "\nlast";
  FILE* in = fmemopen(input.data(), input.size(), "r");
  EXPECT_EQ(ReadAnswer(in), "first answer");
  EXPECT_EQ(ReadAnswer(in), "");
  // Four letters plus kAnswerMax - 4 x's make an answer of exactly kAnswerMax characters.
  EXPECT_EQ(ReadAnswer(in), "long" + std::string(kAnswerMax - 4, 'x'));  // the rest of the line is skipped
  EXPECT_EQ(ReadAnswer(in), "last");
  EXPECT_EQ(ReadAnswer(in), std::nullopt);
  std::fclose(in);
}

TEST(Answers, DirectoryNames) {
  struct Case {
    const char* answer;
    DirectoryAnswer::Verdict verdict;
    char character;
    std::string name;
  };
  // Control characters such as tab or \x01 are dropped silently, and an answer left empty is
  // kEmpty. A double quote has a verdict of its own. Each listed shell character is refused, and
  // the first one met is reported ("a|b&c" reports '|'). Blanks, apostrophes, parentheses,
  // backslash, '#' and ';' pass.
  const Case cases[] = {
      {"kit", DirectoryAnswer::kAccepted, 0, "kit"},
      {"/opt/my kit's (new)", DirectoryAnswer::kAccepted, 0, "/opt/my kit's (new)"},
      {"a\\b#c;d", DirectoryAnswer::kAccepted, 0, "a\\b#c;d"},
      {"tab\there", DirectoryAnswer::kAccepted, 0, "tabhere"},
      {"", DirectoryAnswer::kEmpty, 0, ""},
      {"\x01\x02", DirectoryAnswer::kEmpty, 0, ""},
      {"say \"hi\"", DirectoryAnswer::kDoubleQuote, 0, ""},
      {"a<b", DirectoryAnswer::kUnacceptable, '<', ""},
      {"x$(rm)", DirectoryAnswer::kUnacceptable, '$', ""},
      {"new-kit", DirectoryAnswer::kUnacceptable, '-', ""},
      {"~/kit", DirectoryAnswer::kUnacceptable, '~', ""},
      {"a`b`", DirectoryAnswer::kUnacceptable, '`', ""},
      {"a|b&c", DirectoryAnswer::kUnacceptable, '|', ""},
  };
  for (const Case& c : cases) {
    DirectoryAnswer d = CheckDirectoryAnswer(c.answer);
    EXPECT_EQ(d.verdict, c.verdict) << c.answer;
    EXPECT_EQ(d.character, c.character) << c.answer;
    // The name is only meaningful when accepted, so other verdicts do not check it.
    if (c.verdict == DirectoryAnswer::kAccepted) {
      EXPECT_EQ(d.name, c.name) << c.answer;
    }
  }
}

TEST(Extraction, CommandTable) {
  struct Case {
    ArchiveType type;
    const char* platform;
    const char* archive;
    std::string decompress;
    bool unpack;
    std::string output;
  };
  // On linux, decompression is piped straight into unpacking, so output stays empty. On as400
  // nothing is unpacked here; the decompressor writes the archive's base name without its
  // compression suffix, such as kit.tar. Plain tar needs no decompress step on either platform.
  const Case cases[] = {
      {ArchiveType::kPlainTar, "linux", "/k/kit.tar", "", true, ""},
      {ArchiveType::kPlainTar, "as400", "/k/kit.tar", "", false, ""},
      {ArchiveType::kGzip, "linux", "/k/kit.tar.gz", "gzip -cqd \"/k/kit.tar.gz\"", true, ""},
      {ArchiveType::kGzip, "as400", "/k/kit.tar.gz", "gzip -cqd \"/k/kit.tar.gz\"", false, "kit.tar"},
      {ArchiveType::kCompress, "linux", "/k/kit.tar.Z", "zcat \"/k/kit.tar.Z\"", true, ""},
      {ArchiveType::kCompress, "linux", "/k/kit.tar.z", "zcat \"/k/kit.tar.z\"", true, ""},
      {ArchiveType::kCompress, "as400", "/k/kit.tar.Z", "compress -dc \"/k/kit.tar.Z\"", false, "kit.tar"},
      // Without a platform nothing is run, least of all beside the archive.
      {ArchiveType::kGzip, "", "/k/kit.tar.gz", "", false, ""},
      {ArchiveType::kCompress, "", "/k/kit.tar.Z", "", false, ""},
      // Names cannot leave their quotes.
      {ArchiveType::kCompress, "linux", "/k/a\"; rm -rf $HOME `x` \\.Z", "zcat \"/k/a\\\"; rm -rf \\$HOME \\`x\\` \\\\.Z\"",
       true, ""},
  };
  for (const Case& c : cases) {
    ExtractionPlan plan = ExtractionCommand(c.type, c.platform, c.archive);
    EXPECT_EQ(plan.decompress, c.decompress) << c.archive << " " << c.platform;
    EXPECT_EQ(plan.unpack, c.unpack) << c.archive << " " << c.platform;
    EXPECT_EQ(plan.output, c.output) << c.archive << " " << c.platform;
  }
  // The path is quoted so the blank in "my kit" stays in the name. --force-local keeps a colon in
  // a name from being taken as a remote host.
  EXPECT_EQ(UnpackCommand("/k/my kit.tar"),
            "tar --force-local --no-same-owner --no-overwrite-dir --delay-directory-restore -xf \"/k/my kit.tar\"");
}

TEST(AboutPage, TemplateAndToolRows) {
  // qmtscan answers fully, qmtinfo with too few words, qmtdisk names another
  // program, qmtlist cannot run, qmtpack prints nothing, qmtclean in capitals.
  const std::map<std::string, std::optional<std::string>> answers = {
      {"qmtscan", "qmtscan c1 c2 c3 c4 c5 c6 c7 extra"},
      {"qmtinfo", "qmtinfo only two"},
      {"qmtdisk", "df 1 2 3 4 5 6 7"},
      {"qmtlist", std::nullopt},
      {"qmtpack", ""},
      {"qmtclean", "QMTCLEAN a b c d e f g"},
  };
  // answers.at throws for any tool not in the map, so this probe also checks that only these six
  // are asked for.
  ToolProbe probe = [&](const std::string& tool) { return answers.at(tool); };
  // A line starting with $T becomes the upper-cased product, and the rest of that line is dropped.
  // $t gives the product and $v gives version.build. $T elsewhere in a line is kept. The % line is
  // replaced by the tool rows, and a last line without a newline is copied as is.
  std::string templ = "<h1>\n$T ignored rest\n$t\n$v\nkeep $T inside\n%\n</table>\nno newline";
  KitVersion kit{"Ombrel Kit", "3.2", "0012x"};
  std::string messages;
  // The page is captured from out and the messages from err. The template stream is opened and
  // closed inside the outer callback, so it lives only as long as the write.
  std::string page = MemoryStream([&](FILE* out) {
    FILE* in = fmemopen(templ.data(), templ.size(), "r");
    messages = MemoryStream([&](FILE* err) { WriteAboutPage(in, out, kit, probe, err); });
    std::fclose(in);
  });
  // Builds the expected markup for one row: the first cell left-aligned, the others centred, and
  // the last cell closing the row.
  auto row = [](const std::string& first, const std::vector<std::string>& rest) {
    std::string r = "\n<tr><td bgcolor=lightgrey align=left><font color=red size=2>" + first + "</font></td>\n";
    for (std::size_t i = 0; i < rest.size(); ++i) {
      r += "<td bgcolor=lightgrey align=center><font color=red size=2>" + rest[i] + "</font></td>";
      r += i + 1 == rest.size() ? "</tr>\n" : "\n";
    }
    return r;
  };
  std::string expected = "<h1>\nOMBREL KIT\nOmbrel Kit\n3.2.0012x\nkeep $T inside\n" +
                         row("c1", {"c2", "c3", "c4", "c5", "c6", "c7"}) +
                         row("only", {"two", "<null>", "<null>", "<null>", "<null>", "<null>"}) +
                         row("a", {"b", "c", "d", "e", "f", "g"}) + "</table>\nno newline";
  EXPECT_EQ(page, expected);
  EXPECT_EQ(messages, "cannot execute qmtlist\n");
}

}  // namespace
