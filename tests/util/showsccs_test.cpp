// The version table lines of both programs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/TestSupport.h"
#include "util/showsccs.h"

namespace {

// Runs PrintVersionLine on a single entry and captures what it writes, so each case is compared
// byte for byte, tabs and the final newline included.
std::string Line(const char* entry) {
  return testsupport::CaptureStream([&](FILE* f) { PrintVersionLine(f, entry); });
}

TEST(VersionDisplay, Lines) {
  struct Case {
    const char* entry;
    std::string line;
  };
  // longName is longer than the padded name column; its case expects the name whole and unpadded.
  const std::string longName(40, 'n');
  // hugeName and the 40-digit version in hugeEntry exceed the limits, so their case expects only
  // the first 63 and 31 characters.
  const std::string hugeName(70, 'h');
  const std::string longEntry = "@(#)" + longName + "\t1.2 01/02/03";
  const std::string hugeEntry = hugeName + "\t" + std::string(40, '9') + " 01/02/03";
  // A leading "@(#)" is dropped. Short names are padded to one width. A version followed by a date
  // is right-aligned in 8 columns before a tab and the date. A bare version, or an entry with no
  // tab, is printed as given.
  const Case cases[] = {
      {"@(#)kr_tar\t1.24 06/08/15", "\tkr_tar                        \t    1.24\t06/08/15\n"},
      {"kr_tar\t1.24 06/08/15", "\tkr_tar                        \t    1.24\t06/08/15\n"},
      {"@(#)mod\t1.0", "\tmod\t1.0\n"},
      {"@(#)no tab here", "\tno tab here\n"},
      {"@(#)ExtSupport\t1.0 09/010/16", "\tExtSupport                    \t     1.0\t09/010/16\n"},
      {longEntry.c_str(), "\t" + longName + "\t     1.2\t01/02/03\n"},
      {hugeEntry.c_str(), "\t" + hugeName.substr(0, 63) + "\t" + std::string(31, '9') + "\t01/02/03\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Line(c.entry), c.line) << c.entry;
}

TEST(VersionDisplay, ListHasHeaderAndOneLinePerEntry) {
  // The nullptr marks the end of the list.
  const char* const list[] = {"@(#)installer\t1.42 06/05/04", "@(#)GetTime\t4.15 06/02/03", nullptr};
  // The output is a header naming the program, then one line per entry in list order, formatted as
  // in the Lines test.
  EXPECT_EQ(testsupport::CaptureStream([&](FILE* f) { PrintVersionList(f, "installer", list); }),
            "Version information program installer:\n"
            "\tinstaller                     \t    1.42\t06/05/04\n"
            "\tGetTime                       \t    4.15\t06/02/03\n");
}

}  // namespace
