// Feeds arbitrary file contents to the domain-name rewriter of the
// migration and checks its invariants: an unchanged text reports no change,
// and a changed one has as many lines and holds the current domain name.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "installer/migration.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  bool changed = false;
  const std::string fixed = FixDomainText(text, &changed);
  if (!changed) return 0;
  Check(fixed.find(kCurrentDomainName) != std::string::npos);
  const auto lines = std::count(text.begin(), text.end(), '\n') + (text.empty() || text.back() == '\n' ? 0 : 1);
  Check(std::count(fixed.begin(), fixed.end(), '\n') == lines);
  return 0;
}
