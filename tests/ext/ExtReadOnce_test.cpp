// One reading of the machine per report: inside a ReadMachineOnce the VSE
// module answers from what it read first; outside, and in the next reading,
// it reads the machine again.
#include "ext/ExtReadOnce.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "containers/TText.h"
#include "ext/ExtErrors.h"
#include "ext/ExtSupportVORN.h"
#include "tests/support/TestSupport.h"

namespace {

std::string PortingVersion(const std::string& vse) {
  std::string version;
  ExtError error;
  GetVSEPortingVersion(vse.c_str(), &version, &error);
  return version;
}

std::string VseList(const std::string& file) {
  TTextPtr list;
  EXPECT_TRUE(TText__Create(&list));
  GetVSEListFromFile(file.c_str(), list.get());
  std::string joined;
  for (int64_t i = 0; i < list->count; ++i) joined += std::string(list->line(i)) + ";";
  return joined;
}

TEST(ReadMachineOnce, KeepsWhatWasReadOnlyWhileItLives) {
  testsupport::TempDir dir;
  const std::string vse = dir / "vse";
  testsupport::WriteFile(vse + "/lib/tss6.2", "");
  testsupport::WriteFile(vse + "/bin/kvquery6.2", "");
  const std::string vselist = dir / "vselist";
  testsupport::WriteFile(vselist, vse + "\n");
  auto changeMachine = [&](const char* from, const char* to) {
    ASSERT_EQ(std::rename((vse + "/lib/tss" + from).c_str(), (vse + "/lib/tss" + to).c_str()), 0);
    ASSERT_EQ(std::rename((vse + "/bin/kvquery" + from).c_str(), (vse + "/bin/kvquery" + to).c_str()), 0);
  };

  EXPECT_EQ(ReadOnceGeneration(), 0u);
  EXPECT_EQ(PortingVersion(vse), "6.2");
  {
    ReadMachineOnce reading;
    EXPECT_NE(ReadOnceGeneration(), 0u);
    EXPECT_EQ(PortingVersion(vse), "6.2");
    EXPECT_EQ(VseList(vselist), vse + ";");
    changeMachine("6.2", "7.0");
    testsupport::WriteFile(vselist, "");
    {
      ReadMachineOnce nested;  // an inner scope shares the outer reading
      EXPECT_EQ(PortingVersion(vse), "6.2");
    }
    EXPECT_EQ(PortingVersion(vse), "6.2");
    EXPECT_EQ(VseList(vselist), vse + ";");
  }
  // Outside any reading, and in the next one, the machine is read afresh.
  EXPECT_EQ(ReadOnceGeneration(), 0u);
  EXPECT_EQ(PortingVersion(vse), "7.0");
  EXPECT_EQ(VseList(vselist), "");
  testsupport::WriteFile(vselist, vse + "\n");
  changeMachine("7.0", "8.1");
  ReadMachineOnce next;
  EXPECT_EQ(PortingVersion(vse), "8.1");
  EXPECT_EQ(VseList(vselist), vse + ";");
}

}  // namespace
