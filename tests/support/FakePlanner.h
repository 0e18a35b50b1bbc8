// A planner home written as a fixture: a manager executable (the test
// manager script of tests/fixtures/planner, which records how it was called
// in the file $QUORVAT_LOG names) and, when asked for, a client library.
// Built in a plain directory (unit tests) or on a fake machine, where its
// fixture directory is shown at the home's system path.
#pragma once

#include <string>

#include "tests/support/FakeMachine.h"

namespace testsupport {

/// The test manager script.
std::string PlannerManagerScript();

class FakePlanner {
 public:
  /// A home in the directory (created when missing) with the named manager.
  explicit FakePlanner(std::string directory, const std::string& manager = "Quorvat");
  /// A home that the machine shows at systemPath.
  FakePlanner(FakeMachine& machine, std::string systemPath, const std::string& manager = "Quorvat");

  /// The home as the code under test sees it.
  const std::string& path() const { return path_; }
  /// The fixture path of a file of the home (the directory itself for "").
  std::string fixture(const std::string& relative = "") const;
  /// Another manager executable (the same script under another name).
  FakePlanner& manager(const std::string& name);
  /// A client library file.
  FakePlanner& clientLibrary(const std::string& name = "Tellurix.dll");

 private:
  std::string directory_;
  std::string path_;
};

}  // namespace testsupport
