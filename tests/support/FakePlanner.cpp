// Fixture planner homes.
#include "tests/support/FakePlanner.h"

#include <filesystem>
#include <stdexcept>

namespace testsupport {

// Read on every call; a missing fixture throws, so a wrong OMBREL_FIXTURES fails the constructor
// instead of writing an empty manager.
std::string PlannerManagerScript() {
  const auto script = ReadFile(std::string(OMBREL_FIXTURES) + "/planner/manager.sh");
  if (!script) throw std::runtime_error("missing fixture planner/manager.sh");
  return *script;
}

// directory_ is initialised from the copy before path_ moves from it, which relies on directory_
// being declared first.
FakePlanner::FakePlanner(std::string directory, const std::string& manager)
    : directory_(directory), path_(std::move(directory)) {
  std::filesystem::create_directories(directory_);
  this->manager(manager);
}

// The fixture sits under "planner" plus the system path, e.g. /opt/pl becomes
// <root>/planner/opt/pl, and is mounted at /opt/pl.
FakePlanner::FakePlanner(FakeMachine& machine, std::string systemPath, const std::string& manager)
    : directory_(machine.MakeDir("planner" + systemPath)), path_(std::move(systemPath)) {
  machine.MountOver(path_, directory_);
  this->manager(manager);
}

std::string FakePlanner::fixture(const std::string& relative) const {
  return relative.empty() ? directory_ : directory_ + "/" + relative;
}

FakePlanner& FakePlanner::manager(const std::string& name) {
  // Mode 0755 so the script can be run as the manager.
  WriteFile(fixture(name), PlannerManagerScript(), 0755);
  return *this;
}

FakePlanner& FakePlanner::clientLibrary(const std::string& name) {
  // Written with the default mode, so it is not executable.
  WriteFile(fixture(name), "client library\n");
  return *this;
}

}  // namespace testsupport
