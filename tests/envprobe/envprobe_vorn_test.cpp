// The Vorn section of the envprobe listing, on a fake machine: the valid
// VSEs of /usr/adm/vselist in file order, once each, then one empty line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/FakeMachine.h"
#include "tests/support/FakeVse.h"

namespace {

using testsupport::FakeMachine;
using testsupport::FakeVse;

const std::string kEnvprobe = OMBREL_ENVPROBE;

TEST(EnvprobeVorn, ListsTheValidVSEsOnceInVselistOrder) {
  FakeMachine machine;
  FakeVse(machine, "/usr/vse1").porting("6.2");
  FakeVse(machine, "/usr/vse2").porting("7.1");
  FakeVse(machine, "/usr/vse3").porting("6.2").remove("bin/kvquery6.2");
  testsupport::WriteVseList(machine,
                            "# environments of this machine\n"
                            "\n"
                            "  /usr/vse2/   # newest\n"
                            "/usr/vse1\n"
                            "/usr/vse2\n"
                            "/usr/vse3\n");
  auto r = machine.Run(kEnvprobe, {});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "VORN PROPERTIES\n    VSE=/usr/vse2\n    VSE=/usr/vse1\n\n");
}

TEST(EnvprobeVorn, NoValidVSEPrintsNothing) {
  for (const std::string vselist : {"", "# nothing here\n/usr/vse3\n/usr/absent\n"}) {
    FakeMachine machine;
    FakeVse(machine, "/usr/vse3").porting("6.2").remove("bin/kvquery6.2");
    testsupport::WriteVseList(machine, vselist);
    auto r = machine.Run(kEnvprobe, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "") << vselist;
  }
  // A machine without /usr/adm/vselist at all.
  FakeMachine bare;
  auto r = bare.Run(kEnvprobe, {});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
}

}  // namespace
