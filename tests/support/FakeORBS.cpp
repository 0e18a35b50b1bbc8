// The ORBS administration database writer of the tests.
#include "tests/support/FakeORBS.h"

#include "tests/support/TestSupport.h"

namespace testsupport {

// Byte i takes bits 8i to 8i+7, so 0x01020304 becomes the bytes 04 03 02 01.
std::string OrbsInteger(uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

// The prefix counts bytes: "abc" becomes 03 00 00 00 then a, b, c.
std::string OrbsString(const std::string& text) {
  return OrbsInteger(static_cast<uint32_t>(text.size())) + text;
}

OrbsFileWriter& OrbsFileWriter::database(uint32_t kind, const std::string& user, const std::string& second,
                                         const std::string& home, const std::string& alias,
                                         const std::string& description) {
  // Each record is kept already encoded; section 1 is one integer followed by five length-prefixed
  // strings.
  records_[0].push_back(OrbsInteger(kind) + OrbsString(user) + OrbsString(second) + OrbsString(home) +
                        OrbsString(alias) + OrbsString(description));
  return *this;
}

OrbsFileWriter& OrbsFileWriter::section2(const std::string& b1, const std::string& b2, const std::string& b3) {
  records_[1].push_back(OrbsString(b1) + OrbsString(b2) + OrbsString(b3));
  return *this;
}

OrbsFileWriter& OrbsFileWriter::section3(uint32_t i, uint32_t j, uint32_t c, uint32_t d, uint32_t e,
                                         const std::string& c1, const std::string& c2) {
  // Five integers, then two strings, in argument order.
  records_[2].push_back(OrbsInteger(i) + OrbsInteger(j) + OrbsInteger(c) + OrbsInteger(d) + OrbsInteger(e) +
                        OrbsString(c1) + OrbsString(c2));
  return *this;
}

OrbsFileWriter& OrbsFileWriter::section4(const std::string& d1, const std::string& d2) {
  records_[3].push_back(OrbsString(d1) + OrbsString(d2));
  return *this;
}

// Each of the four sections is written in order behind its record count, so an empty writer still
// yields four counts of zero, 16 bytes.
std::string OrbsFileWriter::bytes() const {
  std::string out;
  for (const auto& section : records_) {
    out += OrbsInteger(static_cast<uint32_t>(section.size()));
    for (const auto& record : section) out += record;
  }
  return out;
}

std::string OrbsFileWriter::WriteTo(const std::string& directory) const {
  // Always the fixed name admin/ktlORBS.db below directory.
  const std::string path = directory + "/admin/ktlORBS.db";
  WriteFile(path, bytes());
  return path;
}

}  // namespace testsupport
