// Fixture Ingres installations: the fake tools and their data files written
// into a directory, optionally shown at a system path of a fake machine.
#include "tests/support/FakeIngres.h"

#include <algorithm>
#include <filesystem>

namespace testsupport {

namespace {

// record.sh is installed with mode 0644 and the other tools with 0755; Install copies all four
// into ingres/bin.
constexpr const char* kTools[] = {"record.sh", "ingprenv", "netutil", "sql"};

}  // namespace

FakeIngres::FakeIngres(std::string directory) : directory_(directory), path_(std::move(directory)) {
  std::filesystem::create_directories(directory_);
  Install();
}

FakeIngres::FakeIngres(FakeMachine& machine, std::string systemPath)
    : directory_(machine.MakeDir("ingres" + systemPath)), path_(std::move(systemPath)) {
  machine.MountOver(path_, directory_);
  Install();
}

// A missing fixture source is written as an empty file, because of value_or(""), instead of
// failing.
void FakeIngres::Install() {
  for (const char* tool : kTools) {
    const std::string source = std::string(OMBREL_FIXTURES) + "/ingres/" + tool;
    file(std::string("ingres/bin/") + tool, ReadFile(source).value_or(""),
         std::string(tool) == "record.sh" ? 0644 : 0755);
  }
}

std::string FakeIngres::fixture(const std::string& relative) const {
  return relative.empty() ? directory_ : directory_ + "/" + relative;
}

// Reads the whole file and writes it back with the text added. A missing file starts empty, and
// the default mode applies.
void FakeIngres::Append(const std::string& relative, const std::string& text) {
  WriteFile(fixture(relative), ReadFile(fixture(relative)).value_or("") + text);
}

FakeIngres& FakeIngres::version(const std::string& text) { return file("ingres/version.rel", text); }

FakeIngres& FakeIngres::libraries() {
  std::filesystem::create_directories(fixture("ingres/lib"));
  return *this;
}

FakeIngres& FakeIngres::setting(const std::string& name, const std::string& value) {
  // Lines accumulate in ingprenv.out in call order.
  Append("ingres/bin/ingprenv.out", name + "=" + value + "\n");
  return *this;
}

FakeIngres& FakeIngres::connection(const std::string& kind, const std::string& vnode, const std::string& host,
                                   const std::string& listen) {
  // Fields are joined by two spaces: ("Global", "nodea", "fakehost", "II") gives "Global
  // connection  nodea  fakehost  tcp_ip  II".
  return netutilLine(kind, kind + " connection  " + vnode + "  " + host + "  tcp_ip  " + listen);
}

FakeIngres& FakeIngres::netutilLine(const std::string& kind, const std::string& line) {
  // Any kind other than exactly "Global" goes to the private file.
  Append(kind == "Global" ? "ingres/bin/netutil.global" : "ingres/bin/netutil.private", line + "\n");
  return *this;
}

// Each cell is padded with spaces to at least 32 characters (longer names stay whole) and enclosed
// by 0x01. The text has a blank line, a "name" heading row, one row per name and a count line,
// e.g. "(2 rows)" for two names.
FakeIngres& FakeIngres::databases(const std::string& target, const std::vector<std::string>& names) {
  const char sep = '\x01';
  auto row = [&](const std::string& value) {
    std::string cell = value;
    cell.resize(std::max<std::size_t>(cell.size(), 32), ' ');
    return std::string(1, sep) + cell + sep + "\n";
  };
  std::string text = "\n" + row("name");
  for (const std::string& name : names) text += row(name);
  text += "(" + std::to_string(names.size()) + " rows)\n";
  return file("ingres/bin/sql.d/" + target, text);
}

FakeIngres& FakeIngres::fail(const std::string& tool, const std::string& text, const std::string& output) {
  // An empty text or output writes nothing, so passing "" does not clear an earlier failure; heal
  // removes both files.
  if (!text.empty()) file("ingres/bin/" + tool + ".fail", text);
  if (!output.empty()) file("ingres/bin/" + tool + ".failout", output);
  return *this;
}

FakeIngres& FakeIngres::heal(const std::string& tool) {
  remove("ingres/bin/" + tool + ".fail");
  return remove("ingres/bin/" + tool + ".failout");
}

FakeIngres& FakeIngres::file(const std::string& relative, const std::string& text, int mode) {
  WriteFile(fixture(relative), text, mode);
  return *this;
}

FakeIngres& FakeIngres::remove(const std::string& relative) {
  RemoveTree(fixture(relative));
  return *this;
}

std::string FakeIngres::calls() const { return ReadFile(fixture("ingres/bin/calls.log")).value_or(""); }

// calls.log is removed, so calls() returns "" until a tool runs again.
void FakeIngres::clearCalls() const { RemoveTree(fixture("ingres/bin/calls.log")); }

}  // namespace testsupport
