// Paths inside a VSE: fixed relative names joined to the VSE directory, and
// user files that live in a subdirectory when it holds them.
#include "ext/ExtLibVORN.h"

#include <gtest/gtest.h>

#include "tests/support/FakeVse.h"

namespace {

TEST(ExtLibVORN, BuildsTheFixedPathsOfAVse) {
  struct Case {
    std::string built;
    std::string expected;
  };
  const Case cases[] = {
      {GetVSEBinDir("/u/vse"), "/u/vse/bin"},
      {GetVSEBinDir("/u/vse", ""), "/u/vse/bin"},
      {GetVSEBinDir("/u/vse", "kvquery6.2"), "/u/vse/bin/kvquery6.2"},
      {GetVSELibDir("/u/vse"), "/u/vse/lib"},
      {GetVSELibDir("/u/vse", "tss6.2"), "/u/vse/lib/tss6.2"},
      {GetVSEUserDir("/u/vse"), "/u/vse/lib/user"},
      {GetVSEUserUDir("/u/vse"), "/u/vse/lib/user/u"},
      {GetVSEUserRDir("/u/vse"), "/u/vse/lib/user/r"},
      {GetVSEDbResourceFile("/u/vse"), "/u/vse/lib/defaults/db_resource"},
      {GetVSEVarsFile("/u/vse"), "/u/vse/lib/vse_vars"},
      {GetVSETabledefFile("/u/vse", "6.2"), "/u/vse/lib/tabledef6.2"},
      {GetVSEQueryToolName("6.2"), "kvquery6.2"},
      {GetVSEShellName("7.1"), "vshell7.1"},
      {GetVSEBinDir(nullptr, nullptr), "/bin"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.built, c.expected);
}

TEST(ExtLibVORN, UserFilesComeFromTheirSubdirectoryOnlyWhenItHoldsThem) {
  testsupport::TempDir dir;
  testsupport::FakeVse vse(dir / "vse");
  const std::string v = vse.path();
  // Neither place holds the file: the name in lib/user.
  EXPECT_EQ(GetVSEUserRFile(v.c_str(), "john"), v + "/lib/user/rjohn");
  EXPECT_EQ(GetVSEUserUFile(v.c_str(), "john"), v + "/lib/user/ujohn");
  vse.file("lib/user/r/rjohn", "sys a b\n").file("lib/user/u/ujohn", "").file("lib/user/rjohn", "");
  EXPECT_EQ(GetVSEUserRFile(v.c_str(), "john"), v + "/lib/user/r/rjohn");
  EXPECT_EQ(GetVSEUserUFile(v.c_str(), "john"), v + "/lib/user/u/ujohn");
  // A directory of that name in the subdirectory is no user file.
  vse.file("lib/user/r/rmary/x", "");
  EXPECT_EQ(GetVSEUserRFile(v.c_str(), "mary"), v + "/lib/user/rmary");
}

}  // namespace
