// Feeds arbitrary text to ParseLcmError, the reader of error lines that
// other processes write, and checks the record it fills: every field ends
// within its size, the severity is one of the four, and the record can be
// serialized and turned into a Nack message of the documented shape.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lcm/LCM_Errors.h"

namespace {

template <std::size_t N>
void CheckTerminated(const char (&field)[N]) {
  if (std::memchr(field, '\0', N) == nullptr) std::abort();
}

LcmError record;  // large: kept out of the stack

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ParseLcmError(text.c_str(), &record);
  CheckTerminated(record.function);
  CheckTerminated(record.osContext);
  CheckTerminated(record.osText);
  CheckTerminated(record.dbCode);
  CheckTerminated(record.dbContext);
  CheckTerminated(record.dbText);
  CheckTerminated(record.appCode);
  CheckTerminated(record.appContext);
  CheckTerminated(record.appText);
  CheckTerminated(record.lcmContext);
  CheckTerminated(record.lcmText);
  if (record.severity < kLcmInfo || record.severity > kLcmFatal) std::abort();

  char serialized[kLcmSerializedSize];
  SerializeLcmError('\x01', &record, serialized);
  if (std::memchr(serialized, '\0', sizeof serialized) == nullptr) std::abort();

  std::string nack;
  std::size_t length = 0;
  BuildNackMessage(&record, &nack, &length);
  if (length != nack.size() || length < 3) std::abort();
  if (static_cast<unsigned char>(nack[0]) != kNackMarker || nack[1] != LcmSeverityLetter(record.severity)) std::abort();
  if (static_cast<unsigned char>(nack[2]) > 4) std::abort();
  return 0;
}
