// Fixture VSEs: files of a Vorn software environment written into a
// directory, optionally shown at a system path of a fake machine.
#include "tests/support/FakeVse.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>

namespace testsupport {

namespace {

/// Appends value as little-endian bytes.
void PutLittleEndian(std::string& out, uint64_t value, int bytes) {
  // Byte i takes bits 8i to 8i+7 of value, so 62 over 2 bytes appends 0x3e then 0x00. Bits beyond
  // bytes*8 are dropped.
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

/// The ELF header of an executable: enough for a type test to tell its word
/// size, without any real program behind it.
std::string ElfHeader(int bits) {
  const bool wide = bits == 64;
  // The 16 identification bytes are the magic, the class byte (2 for 64 bits, 1 for 32) that a
  // word-size test reads, two further bytes and nine zero bytes of padding.
  std::string h = std::string("\x7f" "ELF", 4) + static_cast<char>(wide ? 2 : 1) + "\x01\x01" + std::string(9, '\0');
  PutLittleEndian(h, 2, 2);                // executable
  PutLittleEndian(h, wide ? 62 : 3, 2);    // x86-64 or i386
  PutLittleEndian(h, 1, 4);                // version
  const int word = wide ? 8 : 4;
  // These three fields are one word each: 8 bytes for 64 bits, 4 for 32.
  for (int i = 0; i < 3; ++i) PutLittleEndian(h, 0, word);  // entry, program and section headers
  PutLittleEndian(h, 0, 4);                // flags
  PutLittleEndian(h, wide ? 64 : 52, 2);   // header size
  // The five remaining 2-byte fields stay zero. The total is 16+2+2+4+24+4+2+10 = 64 bytes for 64
  // bits and 16+2+2+4+12+4+2+10 = 52 for 32, which matches the header size written above.
  for (int i = 0; i < 5; ++i) PutLittleEndian(h, 0, 2);
  return h;
}

}  // namespace

// Members are initialized in declaration order, so directory is copied into directory_ before it
// is moved into path_. Both end up naming the same directory.
FakeVse::FakeVse(std::string directory) : directory_(directory), path_(std::move(directory)) {
  std::filesystem::create_directories(directory_);
}

// The fixture directory is made on the machine as "vse" + systemPath, for example vse/usr/vse1,
// before systemPath is moved into path_. The directory is then mounted at that system path.
FakeVse::FakeVse(FakeMachine& machine, std::string systemPath)
    : directory_(machine.MakeDir("vse" + systemPath)), path_(std::move(systemPath)) {
  machine.MountOver(path_, directory_);
}

std::string FakeVse::fixture(const std::string& relative) const {
  return relative.empty() ? directory_ : directory_ + "/" + relative;
}

// The version is kept for shellBits, queryTool and tabledef, which throw without it. A second call
// with another version writes a second set of files and leaves the first set in place.
FakeVse& FakeVse::porting(const std::string& version) {
  version_ = version;
  file("lib/tss" + version, "");
  file("lib/tabledef" + version, "");
  tool("bin/kvquery" + version, "exit 0\n");
  tool("bin/vshell" + version, "exit 0\n");
  return *this;
}

FakeVse& FakeVse::shellBits(int bits) {
  if (version_.empty()) throw std::logic_error("FakeVse::shellBits needs porting() first");
  // This replaces the succeeding shell script written by porting with bare header bytes.
  return file("bin/vshell" + version_, ElfHeader(bits), 0755);
}

FakeVse& FakeVse::queryTool() {
  if (version_.empty()) throw std::logic_error("FakeVse::queryTool needs porting() first");
  auto tool = ReadFile(std::string(OMBREL_FIXTURES) + "/vorn/kvquery");
  if (!tool) throw std::runtime_error("the fixture query tool cannot be read");
  return file("bin/kvquery" + version_, *tool, 0755);
}

FakeVse& FakeVse::table(const std::string& name, const std::string& rows, const std::string& remote) {
  // Without remote the file is kvdata/<name>; with remote "far" it is kvdata/far/<name>. Writing
  // the same table again overwrites it.
  return file("kvdata/" + (remote.empty() ? "" : remote + "/") + name, rows);
}

FakeVse& FakeVse::tabledef(const std::string& text) {
  if (version_.empty()) throw std::logic_error("FakeVse::tabledef needs porting() first");
  return file("lib/tabledef" + version_, text);
}

FakeVse& FakeVse::dbResource(const std::string& text) { return file("lib/defaults/db_resource", text); }

FakeVse& FakeVse::vseVars(const std::string& text) { return file("lib/vse_vars", text); }

FakeVse& FakeVse::remoteUser(const std::string& user, const std::string& text) {
  return file("lib/user/r" + user, text);
}

FakeVse& FakeVse::file(const std::string& relative, const std::string& text, int mode) {
  WriteFile(fixture(relative), text, mode);
  return *this;
}

FakeVse& FakeVse::tool(const std::string& relative, const std::string& body) {
  // The body gets a /bin/sh interpreter line and mode 0755, so it runs as a program.
  return file(relative, "#!/bin/sh\n" + body, 0755);
}

FakeVse& FakeVse::remove(const std::string& relative) {
  RemoveTree(fixture(relative));
  return *this;
}

void WriteVseList(FakeMachine& machine, const std::string& text) {
  // The list is written into the machine's fixture area and then shown at the fixed system path.
  machine.MountOver("/usr/adm/vselist", machine.Write("vselist", text));
}

}  // namespace testsupport
