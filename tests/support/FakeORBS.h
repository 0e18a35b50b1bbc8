// ORBS administration databases written by the tests: a writer that lays
// out the four sections record by record in the file's binary form, and the
// raw pieces (integers, strings) for files that break the form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

/// A 4-byte unsigned little-endian integer.
std::string OrbsInteger(uint32_t value);
/// A string: its 4-byte length, then its bytes.
std::string OrbsString(const std::string& text);

/// The records of the four sections; bytes() writes them in section order,
/// each section behind its record count.
class OrbsFileWriter {
 public:
  /// Section 1: database kind, user, second field, database home, connect
  /// alias, description.
  OrbsFileWriter& database(uint32_t kind, const std::string& user, const std::string& second,
                           const std::string& home, const std::string& alias, const std::string& description);
  /// Section 2: b1, b2, b3.
  OrbsFileWriter& section2(const std::string& b1, const std::string& b2, const std::string& b3);
  /// Section 3: indexes into tables 1 and 2, three numbers, two strings.
  OrbsFileWriter& section3(uint32_t i, uint32_t j, uint32_t c, uint32_t d, uint32_t e, const std::string& c1,
                           const std::string& c2);
  /// Section 4: d1, d2.
  OrbsFileWriter& section4(const std::string& d1, const std::string& d2);

  std::string bytes() const;
  /// Writes bytes() to <directory>/admin/ktlORBS.db and returns that path.
  std::string WriteTo(const std::string& directory) const;

 private:
  std::vector<std::string> records_[4];
};

}  // namespace testsupport
