// DB2 installations written as fixtures: bin/db2 and bin/db2level as small
// scripts that print what the real tools print for the instance named by
// DB2INSTANCE and record how they were called, a lib directory, and instance
// owners whose home holds sqllib/lib linked into the installation.  Built in
// a plain directory (unit tests) or on a fake machine, where the
// installation, the owners' homes, the instance registry under /var/db2 and
// the password database are shown at their system paths.
//
//   FakeMachine machine;
//   FakeDB2 db2(machine, "/opt/ibm/db2/V11.5");
//   db2.listing("db2inst1", DB2Listing({{"SAMPLE", "SAMPLE", "", "Indirect"}})).level("db2inst1", "11054");
//   DB2Owners owners(machine);
//   owners.add("db2inst1", "/opt/db2home/db2inst1", db2.path() + "/lib");
//   owners.registry("V11.5", "db2inst1\n");
#pragma once

#include <string>
#include <vector>

#include "tests/support/FakeMachine.h"

namespace testsupport {

/// One entry of a database directory listing.
struct DB2ListingEntry {
  std::string alias;
  std::string name;
  std::string comment;
  std::string type;  // "Indirect", "Remote", ...
};

/// The output of "db2 list database directory" for these entries, laid out
/// as the command line processor prints it (the count on the fourth line).
std::string DB2Listing(const std::vector<DB2ListingEntry>& entries);
/// A db2level first line carrying the release code ("11054").
std::string DB2LevelLine(const std::string& code);

class FakeDB2 {
 public:
  /// An installation in the directory itself (created when missing).
  explicit FakeDB2(std::string directory);
  /// An installation that the machine shows at systemPath.
  FakeDB2(FakeMachine& machine, std::string systemPath);

  /// The installation as the program under test sees it.
  const std::string& path() const { return path_; }
  /// The fixture path of a file of the installation ("" for the directory).
  std::string fixture(const std::string& relative = "") const;
  /// Every call of db2 and db2level, one line each: tool, arguments,
  /// DB2INSTANCE and PATH.
  std::string calls() const;

  /// What "db2 list database directory" prints for the instance (exit 0).
  FakeDB2& listing(const std::string& instance, const std::string& output);
  /// The instance's listing fails: the text on standard error (after its
  /// listing, if one was given, on standard output), exit 4.
  FakeDB2& failing(const std::string& instance, const std::string& message);
  /// What db2level prints for the instance (exit 0).
  FakeDB2& level(const std::string& instance, const std::string& output);
  /// Any file of the installation.
  FakeDB2& file(const std::string& relative, const std::string& text, int mode = 0644);

 private:
  void WriteTools();
  std::string directory_;  // fixture directory
  std::string path_;       // as seen by the program under test
};

/// Instance owners of a fake machine: the password database (root and the
/// owners) over /etc/passwd, their homes with sqllib/lib, and the registry
/// files under /var/db2.
class DB2Owners {
 public:
  explicit DB2Owners(FakeMachine& machine);
  /// An owner whose home (shown at homePath) holds sqllib/lib -> libTarget;
  /// an empty libTarget leaves sqllib out.
  DB2Owners& add(const std::string& login, const std::string& homePath, const std::string& libTarget);
  /// /var/db2/<subdirectory>/profiles.reg with the text.
  DB2Owners& registry(const std::string& subdirectory, const std::string& text);

 private:
  void WritePasswd();
  FakeMachine& machine_;
  std::string passwd_;
};

}  // namespace testsupport
