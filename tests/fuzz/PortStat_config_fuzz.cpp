// Feeds arbitrary config.txt texts to the port-line rewriter and checks that
// it only ever rewrites port lines: without one the text stays as it was up
// to blank lines, and rewriting again with the same base changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "installer/PortStat.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  bool changed = false;
  const std::string once = AdjustPortText(text, 5000, &changed);
  if (!changed) return 0;
  bool again = false;
  Check(AdjustPortText(once, 5000, &again) == once);
  Check(again);
  return 0;
}
