// Formatting and indentation of property entries in the report.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>
#include <string>

#include "containers/TText.h"
#include "envprobe/Options.h"
#include "envprobe/Report.h"
#include "tests/support/TestSupport.h"

namespace {

// Fills a new TText with the entries in order and returns what PrintPropertyBlock writes for it
// under the fixed header VSE=/usr/vse1; creation must return 1.
std::string PrintBlock(const std::vector<std::string>& entries) {
  TTextPtr list;
  EXPECT_EQ(TText__Create(&list), 1);
  for (const auto& e : entries) TText__Append(list.get(), e.c_str());
  return testsupport::CaptureStream([&](FILE* f) { PrintPropertyBlock(f, "VSE=", "/usr/vse1", list.get()); });
}

// Entries sit two units deep (eight blanks); a leading level byte adds units, e.g. \x01 gives 12
// blanks and \x0e gives 32, while \x05 is printed unchanged at the base depth.
TEST(Report, EntriesAreIndentedByTheirLevelByte) {
  struct Case {
    std::string entry;
    std::string printed;
  };
  // After the first kCommentSeparator the rest is quoted, so later separators stay inside the
  // quotes.
  const std::vector<Case> cases = {
      {"VORNHOME=/usr/vorn", "        VORNHOME=/usr/vorn\n"},
      {std::string("USER=jd") + kCommentSeparator + "John Doe", "        USER=jd \"John Doe\"\n"},
      {"\x01VSE_COMPNR=000", "            VSE_COMPNR=000\n"},
      {"\x02" "A=1", "                A=1\n"},
      {"\x03" "B=2", "                    B=2\n"},
      {"\x04" "C=3", "                        C=3\n"},
      {"\x0b" "D=4", "                        D=4\n"},
      {"\x0c" "E=5", "                            E=5\n"},
      {"\x0e" "F=6", "                                F=6\n"},
      {std::string("\x01PACKAGE_COMB=1") + kCommentSeparator + "a" + kCommentSeparator + "b",
       "            PACKAGE_COMB=1 \"a\x19" "b\"\n"},
      {"\x05" "G=7", "        \x05G=7\n"},
  };
  // Each entry is printed alone, so every output starts with the four-blank header line.
  for (const auto& c : cases) {
    EXPECT_EQ(PrintBlock({c.entry}), "    VSE=/usr/vse1\n" + c.printed) << c.printed;
  }
}

// Empty strings print no line, and an empty list prints only the header.
TEST(Report, EmptyEntriesAreSkipped) {
  EXPECT_EQ(PrintBlock({"", "A=1", ""}), "    VSE=/usr/vse1\n        A=1\n");
  EXPECT_EQ(PrintBlock({}), "    VSE=/usr/vse1\n");
}

// Indent(n) returns 4*n blanks: Indent(3) is 12.
TEST(Report, IndentIsFourBlanksPerUnit) {
  EXPECT_EQ(Indent(0), "");
  EXPECT_EQ(Indent(3), std::string(12, ' '));
}

// The argv pointers point into the by-value copy of words and end with nullptr; seen records each
// option letter, followed by its argument in parentheses.
std::string Parse(std::vector<std::string> words, std::string* diagnostics, int* rest) {
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::string seen;
  *diagnostics = testsupport::CaptureStream([&](FILE* f) {
    // In "ab:c" only b takes an argument.
    OptionParser p(static_cast<int>(words.size()), argv.data(), "ab:c", f);
    for (int c; (c = p.Next()) != -1;) {
      seen += static_cast<char>(c);
      if (p.Argument()) seen += std::string("(") + p.Argument() + ")";
    }
    *rest = p.Index();
  });
  return seen;
}

TEST(OptionParser, ClassicPosixParsing) {
  struct Case {
    std::vector<std::string> words;
    std::string seen;
    int rest;
    std::string diagnostics;
  };
  // "--" is consumed (rest 3) but a lone "-" is not (rest 2); -b takes the next word even when it
  // starts with a dash; each unknown or argument-less option yields '?' and one diagnostic line.
  const std::vector<Case> cases = {
      {{"p", "-ac", "-b", "x", "y"}, "acb(x)", 4, ""},
      {{"p", "-bx", "-a"}, "b(x)a", 3, ""},
      {{"p", "-b", "-a"}, "b(-a)", 3, ""},
      {{"p", "-a", "--", "-c"}, "a", 3, ""},
      {{"p", "-a", "-", "-c"}, "a", 2, ""},
      {{"p", "x", "-a"}, "", 1, ""},
      {{"p", "-zq"}, "??", 2, "p : illegal option -- z\np : illegal option -- q\n"},
      {{"p", "-ab"}, "a?", 2, "p : option requires an argument -- b\n"},
  };
  for (const auto& c : cases) {
    std::string diag;
    int rest = 0;
    EXPECT_EQ(Parse(c.words, &diag, &rest), c.seen) << c.words[1];
    EXPECT_EQ(rest, c.rest) << c.words[1];
    EXPECT_EQ(diag, c.diagnostics) << c.words[1];
  }
}

}  // namespace
