// An Informix server installation written as a fixture: bin/onstat and
// bin/dbaccess (the test doubles of tests/fixtures/informix, which record
// what they were given in tool.log and answer from fixture/<server>/),
// optionally bin/finderr (which makes it a client installation too),
// library directories, etc/sqlhosts and onconfig files.  Built in a plain
// directory (unit tests) or on a fake machine, where its fixture directory
// is shown at the installation's system path inside the namespace.
//
//   FakeInformix(machine, "/opt/informix").client().sqlhosts("ol1 onsoctcp fakehost svc1\n")
//       .onconfig("onconfig.ol1", "DBSERVERNAME ol1\n").databases("ol1", {"stores"});
#pragma once

#include <string>
#include <vector>

#include "tests/support/FakeMachine.h"

namespace testsupport {

class FakeInformix {
 public:
  /// An installation in the directory itself (created when missing).
  explicit FakeInformix(std::string directory);
  /// An installation that the machine shows at systemPath.
  FakeInformix(FakeMachine& machine, std::string systemPath);

  /// The installation as the program under test sees it.
  const std::string& path() const { return path_; }
  /// The fixture path of a file of the installation (the directory for "").
  std::string fixture(const std::string& relative = "") const;
  /// What the tools recorded so far (empty when they never ran).
  std::string toolLog() const;

  /// bin/finderr: the installation is a client installation as well.
  FakeInformix& client();
  /// lib/, lib/cli/ and lib/esql/ as asked.
  FakeInformix& libraries(bool lib, bool cli, bool esql);
  /// etc/sqlhosts, and one file of etc/ (onconfig.<x>, onconfig).
  FakeInformix& sqlhosts(const std::string& text);
  FakeInformix& onconfig(const std::string& name, const std::string& text);
  /// What the query tool answers for a server: its version, its databases,
  /// the roles of one database (one row per item).
  FakeInformix& version(const std::string& server, const std::string& version);
  FakeInformix& databases(const std::string& server, const std::vector<std::string>& names);
  FakeInformix& roles(const std::string& server, const std::string& database, const std::vector<std::string>& names);
  /// The status tool reports the server down with this text.
  FakeInformix& down(const std::string& server, const std::string& text);
  /// The query tool fails for the server with this text on standard error.
  FakeInformix& failQueries(const std::string& server, const std::string& text);
  /// The query tool succeeds for the server without writing its unload file.
  FakeInformix& noUnload(const std::string& server);
  /// Any file of the installation, relative to its directory.
  FakeInformix& file(const std::string& relative, const std::string& text, int mode = 0644);
  FakeInformix& remove(const std::string& relative);

 private:
  void Tools();
  std::string directory_;  // fixture directory
  std::string path_;       // as seen by the program under test
};

}  // namespace testsupport
