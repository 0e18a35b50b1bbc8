// The fake machine itself: fixture files appear at system paths inside the
// namespace only, real files can be hidden, and the host name is the fixture's.
#include "tests/support/FakeMachine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using testsupport::FakeMachine;

TEST(FakeMachine, FixturesAppearOnlyInsideTheNamespace) {
  struct stat st;
  ASSERT_NE(stat("/usr/adm", &st), 0) << "this test needs a machine without /usr/adm";
  FakeMachine m;
  m.MountOver("/usr/adm/vselist", m.Write("vselist", "/usr/vse1\n"));
  m.MountOver("/usr/wam", m.MakeDir("wam"));
  m.Hide("/usr/bin/id");
  m.SetHost("probehost", "192.0.2.55");
  auto r = m.Run("/bin/sh", {"-c",
                             "cat /usr/adm/vselist; test -d /usr/wam && echo wam; "
                             "test -f /usr/bin/id || echo hidden; hostname; getent hosts probehost"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "/usr/vse1\nwam\nhidden\nprobehost\n192.0.2.55      probehost\n");
  EXPECT_NE(stat("/usr/adm", &st), 0);
  EXPECT_NE(stat("/usr/wam", &st), 0);
  EXPECT_EQ(stat("/usr/bin/id", &st), 0);
  // The same machine runs again with the same view.
  auto again = m.Run("/bin/cat", {"/usr/adm/vselist"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "/usr/vse1\n");
}

TEST(FakeMachine, HidesTheMachinesProductsByDefault) {
  // /opt shows only what the test mounts inside it and the machine's
  // product files are no regular files.
  FakeMachine m;
  m.MountOver("/opt/CA/IngresII/ingres/version.rel", m.Write("version.rel", "II 2.6/0305 x\n"));
  auto r = m.Run("/bin/sh", {"-c",
                             "ls -A /opt; cat /opt/CA/IngresII/ingres/version.rel; "
                             "for f in /etc/oratab /etc/odbc.ini /usr/adm/vselist \"$HOME/.odbc.ini\"; do "
                             "  test -f \"$f\" && echo \"$f is visible\"; done; true"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "CA\nII 2.6/0305 x\n");
}

}  // namespace
