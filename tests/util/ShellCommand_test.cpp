// Values in shell command lines: documented text for ordinary values, and no
// value can run another command.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "tests/support/TestSupport.h"
#include "util/ShellCommand.h"

namespace {

TEST(ShellCommand, OrdinaryValuesKeepTheirText) {
  EXPECT_EQ(ShellWord("/usr/bin/file"), "/usr/bin/file");
  EXPECT_EQ(ShellWord("a-b_c.d:e=f,g+h@i%j"), "a-b_c.d:e=f,g+h@i%j");
  // ShellQuoted wraps the value in double quotes, so the space stays inside one word.
  EXPECT_EQ(ShellQuoted("/opt/ora 10/bin/sqlplus"), "\"/opt/ora 10/bin/sqlplus\"");
  EXPECT_EQ(ShellEscapeInQuotes("/plain/path"), "/plain/path");
}

TEST(ShellCommand, MetacharactersAreQuoted) {
  EXPECT_EQ(ShellEscapeInQuotes("a\"b`c$d\\e"), "a\\\"b\\`c\\$d\\\\e");
  EXPECT_EQ(ShellWord("a b"), "\"a b\"");
  EXPECT_EQ(ShellWord("x;y"), "\"x;y\"");
  // An empty value still becomes one empty word rather than disappearing.
  EXPECT_EQ(ShellWord(""), "\"\"");
}

TEST(ShellCommand, HostileNamesReachTheCommandAsOneWord) {
  testsupport::TempDir dir;
  const std::string names[] = {"x\"; touch pwned; \"", "$(touch pwned)", "`touch pwned`", "a\\\"; touch pwned #",
                               "x'; touch pwned; '", "new\nline; touch pwned"};
  // Each hostile text becomes a real file name. The case passes only when cat prints that file's
  // content and no file named pwned appears, for both ShellWord and ShellQuoted.
  for (const auto& name : names) {
    std::string path = dir / name;
    testsupport::WriteFile(path, "content");
    for (const std::string& cmd : {"cat " + ShellWord(path), "cat " + ShellQuoted(path)}) {
      // The command runs inside dir, so an injected "touch pwned" would create the very file that
      // is checked below. std::system runs the line with /bin/sh.
      std::string full = "cd " + ShellQuoted(dir.path()) + " && " + cmd + " > out";
      ASSERT_EQ(std::system(full.c_str()), 0) << name;
      EXPECT_EQ(testsupport::ReadFile(dir / "out").value_or(""), "content") << name;
      struct stat st;
      EXPECT_NE(stat((dir / "pwned").c_str(), &st), 0) << name;
    }
  }
}

}  // namespace
