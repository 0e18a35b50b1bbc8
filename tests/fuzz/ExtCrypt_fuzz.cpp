// Feeds arbitrary bytes to the readers of scrambled and encrypted files.
// They must accept anything without reading or writing outside the buffers,
// and scrambling what was unscrambled must give a readable copy again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ext/ExtCrypt.h"
#include "ext/ExtErrors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const auto length = static_cast<int64_t>(size);
  ExtError error;
  std::string out, back;
  int64_t outLength = 0, backLength = 0;

  UnscrambleBuffer("fuzz.xml", bytes, length, &out, &outLength, &error);
  if (outLength != length) std::abort();
  // Plain 7-bit text survives a scramble round trip.
  if (size > 4 && (data[0] | data[1] | data[2] | data[3]) < 0x80) {
    ScrambleBuffer("fuzz.xml", bytes, length, &out, &outLength, &error);
    UnscrambleBuffer("fuzz.xml.01.02.03-04:05", out.data(), outLength, &back, &backLength, &error);
    if (back != std::string(bytes, size)) std::abort();
  }

  const int64_t key = size > 0 ? static_cast<int8_t>(data[0]) * 1000003LL : 1;
  DecryptBlock(key, bytes, length, &out, &outLength, &error);
  const std::string line(bytes, size);
  DecryptLine(key, line.c_str(), &out);
  return 0;
}
