// An Oracle home written as a fixture: bin/sqlplus (which makes a directory
// a home), library directories, instance files in dbs/, the net files in
// network/admin and the version file.  Built in a plain directory (unit
// tests) or on a fake machine, where its fixture directory is shown at the
// home's system path inside the namespace.  Calls chain:
//
//   FakeMachine machine;
//   FakeOracle(machine, "/u/ora1").version("19.3.0.0.0").sid("ORCL").tnsnames("...");
//   WriteOratab(machine, "ORCL:/u/ora1:N\n");
#pragma once

#include <string>

#include "tests/support/FakeMachine.h"

namespace testsupport {

class FakeOracle {
 public:
  /// A home in the directory itself (created when missing), with bin/sqlplus.
  explicit FakeOracle(std::string directory);
  /// A home that the machine shows at systemPath, with bin/sqlplus.
  FakeOracle(FakeMachine& machine, std::string systemPath);

  /// The home as the program under test sees it.
  const std::string& path() const { return path_; }
  /// The fixture path of a file of the home (the directory itself for "").
  std::string fixture(const std::string& relative = "") const;

  /// orainst/unix.rgs naming the rdbms component with this version.
  FakeOracle& version(const std::string& version);
  /// Creates lib/ (and lib32/ with both set).
  FakeOracle& libraries(bool lib, bool lib32);
  /// dbs/init<SID>.ora, an instance of the home.
  FakeOracle& sid(const std::string& sid);
  /// network/admin/tnsnames.ora and network/admin/listener.ora.
  FakeOracle& tnsnames(const std::string& text);
  FakeOracle& listener(const std::string& text);
  /// Any file of the home, relative to its directory.
  FakeOracle& file(const std::string& relative, const std::string& text, int mode = 0644);
  /// Removes a file or directory of the home.
  FakeOracle& remove(const std::string& relative);

 private:
  std::string directory_;  // fixture directory
  std::string path_;       // as seen by the program under test
};

/// The machine's /etc/oratab with the given content.  A real
/// /var/opt/oracle/oratab is hidden as well, so only the fixture counts.
void WriteOratab(FakeMachine& machine, const std::string& text);
/// Hides both oratab files and the inventory pointers of this machine, so
/// that a test sees no real Oracle installation.  Every fake machine does
/// this by default (kProductPaths); the call only says so explicitly.
void HideRealOracle(FakeMachine& machine);

/// A tnsnames.ora entry: alias, host, service id (SERVICE_NAME) on one line.
std::string TnsEntry(const std::string& alias, const std::string& host, const std::string& serviceId);

}  // namespace testsupport
