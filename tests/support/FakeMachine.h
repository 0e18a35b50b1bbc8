// A fake machine for integration tests.  A fixture tree is built in a
// temporary directory; a real built program then runs in a child process
// inside a private mount and UTS namespace, where fixture files and
// directories are bind-mounted over the fixed system paths the program reads,
// real product files of this machine are hidden, and the host name and its
// address are the fixture's.  Nothing outside the namespace and the
// temporary directory changes.  A machine where the namespace cannot be made
// fails the test loudly.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TestSupport.h"

namespace testsupport {

/// Every fixed path where a product discovery looks for installations or
/// their configuration.  A fake machine hides all of them by default, so a
/// test sees only the fixtures it mounts, never the products of the machine
/// it runs on.  A directory is hidden by an empty file system, any other
/// object by /dev/null.  The per-user ODBC configuration of the user running
/// the tests ($HOME/.odbc.ini and the file $ODBCINI named when the test
/// program started) is hidden as well.
inline constexpr std::array<const char*, 12> kProductPaths = {
    "/etc/oratab",               // Oracle homes
    "/var/opt/oracle/oratab",
    "/etc/oraInst.loc",          // Oracle central inventory
    "/var/opt/oracle/oraInst.loc",
    "/usr/adm/vselist",          // Vorn environments
    "/usr/vorn/shared",
    "/usr/wam",
    "/var/db2",                  // DB2 instance registry
    "/opt",                      // Informix, Ingres and other installations
    "/usr/bin/mysql",            // MySQL client
    "/etc/odbc.ini",             // system ODBC data sources
    "/root/.odbc.ini",           // user ODBC data sources of root
};

class FakeMachine {
 public:
  FakeMachine();

  /// Directory that holds the fixture tree.
  const std::string& root() const { return root_; }
  /// Absolute path of a fixture file: root() + "/" + relative.
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
  /// Writes a fixture file (parents created) and returns its absolute path.
  std::string Write(const std::string& relative, const std::string& content, int mode = 0644);
  /// Writes an executable shell script that prints what a product tool prints.
  std::string WriteScript(const std::string& relative, const std::string& body);
  /// Creates a fixture directory and returns its absolute path.
  std::string MakeDir(const std::string& relative);

  /// Shows fixturePath (a file or directory) at systemPath inside the
  /// namespace.  Missing parents of systemPath are created in an overlay, so
  /// the real file system never changes.
  void MountOver(const std::string& systemPath, const std::string& fixturePath);
  /// Hides a real file or directory of this machine besides the product
  /// paths hidden by default: /dev/null is bound over a file, so it is no
  /// regular file any more, an empty file system over a directory.  A path
  /// that does not exist is left alone.
  void Hide(const std::string& systemPath);
  /// Host name inside the namespace and its address in the fixture's
  /// /etc/hosts (host look-ups then use files only).
  void SetHost(const std::string& name, const std::string& address);
  /// One more line of the fixture's /etc/hosts: another machine's name and
  /// address, so that look-ups of it never need the real network.
  void AddHostEntry(const std::string& name, const std::string& address);

  /// Runs program with args (argv[0] = argv0, or the program path when
  /// empty) on the fake machine.  An ODBCINI that the test
  /// program was started with is removed from the program's environment;
  /// one that the test set is kept.
  RunResult Run(const std::string& program, const std::vector<std::string>& args,
                RunOptions options = {}, const std::string& argv0 = "") const;

 private:
  void EnterNamespace() const;

  TempDir dir_;
  std::string root_;
  std::vector<std::pair<std::string, std::string>> mounts_;  // system path, fixture path
  std::vector<std::string> hidden_;                          // besides kProductPaths
  std::string hostName_ = "fakehost";
  std::string hostAddress_ = "192.0.2.10";
  std::string extraHosts_;                                   // more /etc/hosts lines
};

}  // namespace testsupport
