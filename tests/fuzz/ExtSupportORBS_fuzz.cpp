// Feeds arbitrary bytes to the reader of the ORBS administration database.
// Besides not crashing and never reading outside the bytes, the reader must
// either fail with its own error and empty lists, or return no more records
// than the bytes can hold and no more record bytes than its limit allows.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "containers/TText.h"
#include "ext/ExtErrors.h"
#include "ext/ExtSupportORBS.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

/// A small limit, so that records repeating table entries reach it.
constexpr std::size_t kRecordLimit = 1 << 16;

int64_t TotalLength(const TText& text) {
  int64_t total = 0;
  for (int64_t i = 0; i < text.count; ++i) total += static_cast<int64_t>(text.str(i).size());
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TTextPtr s1, s2, s3, s4;
  if (!TText__Create(&s1) || !TText__Create(&s2) || !TText__Create(&s3) || !TText__Create(&s4)) return 0;
  ExtError error;
  const int ok = ParseORBSDatabase(bytes, '\x01', "fuzz", kRecordLimit, s3.get(), s1.get(), s2.get(), s4.get(),
                                   &error);
  if (!ok) {
    Check(error.code == -1);
    Check(std::string_view(error.context) == "fuzz");
    Check(std::string_view(error.message).substr(0, 8) == "section ");
    Check(s1->count == 0 && s2->count == 0 && s3->count == 0 && s4->count == 0);
    return 0;
  }
  Check(error.code == 0);
  if (size == 0) {
    Check(s1->count == 0 && s2->count == 0 && s3->count == 0 && s4->count == 0);
    return 0;
  }
  // Four counts and the smallest records of each section fit in the bytes.
  Check(16 + 24 * s1->count + 12 * s2->count + 28 * s3->count + 8 * s4->count <= static_cast<int64_t>(size));
  Check(TotalLength(*s1) + TotalLength(*s2) + TotalLength(*s3) + TotalLength(*s4) <=
        static_cast<int64_t>(kRecordLimit));
  return 0;
}
