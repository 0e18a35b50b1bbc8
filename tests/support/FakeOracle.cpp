// Fixture Oracle homes: files of a home written into a directory, optionally
// shown at a system path of a fake machine.
#include "tests/support/FakeOracle.h"

#include <filesystem>
#include <string_view>

namespace testsupport {

FakeOracle::FakeOracle(std::string directory) : directory_(directory), path_(std::move(directory)) {
  std::filesystem::create_directories(directory_);
  file("bin/sqlplus", "#!/bin/sh\nexit 0\n", 0755);
}

FakeOracle::FakeOracle(FakeMachine& machine, std::string systemPath)
    : directory_(machine.MakeDir("oracle" + systemPath)), path_(std::move(systemPath)) {
  machine.MountOver(path_, directory_);
  file("bin/sqlplus", "#!/bin/sh\nexit 0\n", 0755);
}

std::string FakeOracle::fixture(const std::string& relative) const {
  return relative.empty() ? directory_ : directory_ + "/" + relative;
}

FakeOracle& FakeOracle::version(const std::string& version) {
  // Fields: component id, two counters, the component name, the version.
  return file("orainst/unix.rgs", "oracle 1 0 rdbms \"" + version + "\" installed\n");
}

FakeOracle& FakeOracle::libraries(bool lib, bool lib32) {
  if (lib) std::filesystem::create_directories(fixture("lib"));
  if (lib32) std::filesystem::create_directories(fixture("lib32"));
  return *this;
}

FakeOracle& FakeOracle::sid(const std::string& sid) { return file("dbs/init" + sid + ".ora", "db_name=" + sid + "\n"); }

FakeOracle& FakeOracle::tnsnames(const std::string& text) { return file("network/admin/tnsnames.ora", text); }

FakeOracle& FakeOracle::listener(const std::string& text) { return file("network/admin/listener.ora", text); }

FakeOracle& FakeOracle::file(const std::string& relative, const std::string& text, int mode) {
  WriteFile(fixture(relative), text, mode);
  return *this;
}

FakeOracle& FakeOracle::remove(const std::string& relative) {
  RemoveTree(fixture(relative));
  return *this;
}

void HideRealOracle(FakeMachine& machine) {
  // Every product path is hidden by default; the Oracle ones are named
  // again for callers that hide them explicitly.
  for (const char* path : kProductPaths) {
    if (std::string_view(path).find("ora") != std::string_view::npos) machine.Hide(path);
  }
}

void WriteOratab(FakeMachine& machine, const std::string& text) {
  machine.MountOver("/etc/oratab", machine.Write("etc/oratab", text));
}

std::string TnsEntry(const std::string& alias, const std::string& host, const std::string& serviceId) {
  return alias + " = (DESCRIPTION = (ADDRESS = (PROTOCOL = TCP)(HOST = " + host +
         ")(PORT = 1521)) (CONNECT_DATA = (SERVICE_NAME = " + serviceId + ")))\n";
}

}  // namespace testsupport
