// An Ingres installation written as a fixture: ingres/bin with the fake
// tools of tests/fixtures/ingres (sql, ingprenv, netutil), which print what
// the data files next to them say in the layout of the real tools and
// record every call (arguments, standard input, environment) in
// ingres/bin/calls.log.  Built in a plain directory (unit tests) or on a
// fake machine, where its fixture directory is shown at the installation's
// system path inside the namespace.  Calls chain:
//
//   FakeIngres(machine, "/opt/CA/IngresII").version("II 10.2/0001 (a64.lnx/100)")
//       .setting("II_INSTALLATION", "II").connection("Global", "nodea", "fakehost", "II")
//       .databases("iidbdb", {"iidbdb", "sales"});
#pragma once

#include <string>
#include <vector>

#include "tests/support/FakeMachine.h"

namespace testsupport {

class FakeIngres {
 public:
  /// An installation in the directory itself (created when missing).
  explicit FakeIngres(std::string directory);
  /// An installation that the machine shows at systemPath.
  FakeIngres(FakeMachine& machine, std::string systemPath);

  /// The installation as the program under test sees it.
  const std::string& path() const { return path_; }
  /// The fixture path of a file of the installation (the directory for "").
  std::string fixture(const std::string& relative = "") const;

  /// ingres/version.rel with exactly this text.
  FakeIngres& version(const std::string& text);
  /// Creates ingres/lib.
  FakeIngres& libraries();
  /// A NAME=value line that ingprenv prints.
  FakeIngres& setting(const std::string& name, const std::string& value);
  /// A connection entry that netutil shows for "Global" or "Private"
  /// connections: "<kind> connection <vnode> <host> tcp_ip <listen>".
  FakeIngres& connection(const std::string& kind, const std::string& vnode, const std::string& host,
                         const std::string& listen);
  /// Any line netutil prints for the kind ("Global" or "Private").
  FakeIngres& netutilLine(const std::string& kind, const std::string& line);
  /// The result sql prints for "select name from iidatabase" in the target
  /// ([vnode::]database): a heading and one row per name, columns between
  /// the separator 0x01, with the monitor's other lines around them.
  FakeIngres& databases(const std::string& target, const std::vector<std::string>& names);
  /// Makes the tool fail (exit 1) printing text on standard error, and
  /// output on standard output.
  FakeIngres& fail(const std::string& tool, const std::string& text, const std::string& output = "");
  /// Makes the tool work again.
  FakeIngres& heal(const std::string& tool);
  /// Any file of the installation, relative to its directory.
  FakeIngres& file(const std::string& relative, const std::string& text, int mode = 0644);
  /// Removes a file or directory of the installation.
  FakeIngres& remove(const std::string& relative);

  /// What the tools recorded so far; clearCalls forgets it.
  std::string calls() const;
  void clearCalls() const;

 private:
  void Append(const std::string& relative, const std::string& text);
  void Install();

  std::string directory_;  // fixture directory
  std::string path_;       // as seen by the program under test
};

}  // namespace testsupport
