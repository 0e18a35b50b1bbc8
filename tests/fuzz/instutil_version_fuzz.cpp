// Feeds arbitrary bytes to the reader of version files, which come with a
// delivered kit or an installation, and checks what it gives back: the
// fields keep their limits and come from one line of the input, and a
// version file written from them reads back the same.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "installer/instutil.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool HasAny(std::string_view text, std::string_view bytes) { return text.find_first_of(bytes) != text.npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<KitVersion> kit = ParseVersionText(text);
  if (!kit) return 0;

  // The product: not empty, cut to its limit, starting with no blank.
  Check(!kit->product.empty() && kit->product.size() <= kVersionFieldMax);
  Check(!std::isspace(static_cast<unsigned char>(kit->product.front())));
  Check(!HasAny(kit->product, "\n"));
  // "version.build" is one word of the input within its limit; the version
  // holds exactly one dot, the build what follows the second.
  const std::string word = kit->version + "." + kit->build;
  Check(word.size() <= kVersionFieldMax);
  Check(text.find(word) != text.npos);
  Check(!HasAny(word, " \n"));
  Check(kit->version.find('.') != std::string::npos &&
        kit->version.find('.') == kit->version.rfind('.'));

  // Written back: the first line reads as the same product and version, the
  // build as the number it starts with, when the written line keeps the
  // limits (a huge number can outgrow them) and holds no NUL.
  const std::string file = FormatVersionFile(*kit, kLinuxPlatformCode);
  Check(!file.empty() && file.back() == '\n');
  const bool plain = !HasAny(kit->product, std::string_view("\0", 1)) &&
                     !HasAny(kit->version, std::string_view("\0", 1)) &&
                     !std::isspace(static_cast<unsigned char>(kit->product.back()));
  const std::string first = file.substr(0, file.find('\n'));
  const std::string written = first.substr(first.rfind(' ') + 1);
  if (plain && written.size() <= kVersionFieldMax) {
    std::optional<KitVersion> again = ParseVersionText(file);
    Check(again.has_value());
    Check(again->product == kit->product);
    Check(again->version == kit->version);
    Check(BuildNumber(again->build) == BuildNumber(kit->build));
  }
  return 0;
}
