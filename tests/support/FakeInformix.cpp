// Fixture Informix installations: files of an installation and the test
// doubles of its tools written into a directory, optionally shown at a
// system path of a fake machine.
#include "tests/support/FakeInformix.h"

#include <filesystem>
#include <stdexcept>

namespace testsupport {

namespace {

// Each item ends with a newline; an empty list gives "".
std::string Rows(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += item + "\n";
  return text;
}

// A missing fixture throws a runtime_error naming it, so a tool is never written empty.
std::string Fixture(const std::string& name) {
  auto text = ReadFile(std::string(OMBREL_FIXTURES) + "/informix/" + name);
  if (!text) throw std::runtime_error("missing fixture informix/" + name);
  return *text;
}

}  // namespace

// The directory is created first; then Tools writes bin/onstat and bin/dbaccess from the fixtures.
FakeInformix::FakeInformix(std::string directory) : directory_(directory), path_(std::move(directory)) {
  std::filesystem::create_directories(directory_);
  Tools();
}

// The fixture directory lies on the machine at "informix" + systemPath and is shown at systemPath
// inside the machine's runs.
FakeInformix::FakeInformix(FakeMachine& machine, std::string systemPath)
    : directory_(machine.MakeDir("informix" + systemPath)), path_(std::move(systemPath)) {
  machine.MountOver(path_, directory_);
  Tools();
}

void FakeInformix::Tools() {
  file("bin/onstat", Fixture("onstat"), 0755);
  file("bin/dbaccess", Fixture("dbaccess"), 0755);
}

std::string FakeInformix::fixture(const std::string& relative) const {
  return relative.empty() ? directory_ : directory_ + "/" + relative;
}

// tool.log is written by the tool doubles; it is absent, giving "", until one of them runs.
std::string FakeInformix::toolLog() const { return ReadFile(fixture("tool.log")).value_or(""); }

FakeInformix& FakeInformix::client() { return file("bin/finderr", "#!/bin/sh\nexit 0\n", 0755); }

FakeInformix& FakeInformix::libraries(bool lib, bool cli, bool esql) {
  if (lib) std::filesystem::create_directories(fixture("lib"));
  if (cli) std::filesystem::create_directories(fixture("lib/cli"));
  if (esql) std::filesystem::create_directories(fixture("lib/esql"));
  return *this;
}

FakeInformix& FakeInformix::sqlhosts(const std::string& text) { return file("etc/sqlhosts", text); }

FakeInformix& FakeInformix::onconfig(const std::string& name, const std::string& text) {
  return file("etc/" + name, text);
}

FakeInformix& FakeInformix::version(const std::string& server, const std::string& version) {
  // The answers for a server go under fixture/<server>/, where the tool doubles look for them; the
  // version gets a trailing newline.
  return file("fixture/" + server + "/version", version + "\n");
}

FakeInformix& FakeInformix::databases(const std::string& server, const std::vector<std::string>& names) {
  return file("fixture/" + server + "/databases", Rows(names));
}

FakeInformix& FakeInformix::roles(const std::string& server, const std::string& database,
                                  const std::vector<std::string>& names) {
  // Roles are kept per database, in roles.<database>.
  return file("fixture/" + server + "/roles." + database, Rows(names));
}

FakeInformix& FakeInformix::down(const std::string& server, const std::string& text) {
  return file("fixture/" + server + "/down", text);
}

FakeInformix& FakeInformix::failQueries(const std::string& server, const std::string& text) {
  return file("fixture/" + server + "/fail", text);
}

FakeInformix& FakeInformix::noUnload(const std::string& server) {
  // An empty marker file: only its presence matters.
  return file("fixture/" + server + "/nounload", "");
}

FakeInformix& FakeInformix::file(const std::string& relative, const std::string& text, int mode) {
  WriteFile(fixture(relative), text, mode);
  return *this;
}

FakeInformix& FakeInformix::remove(const std::string& relative) {
  // RemoveTree removes a file or a whole directory, so this can also undo client() or libraries().
  RemoveTree(fixture(relative));
  return *this;
}

}  // namespace testsupport
