// Feeds arbitrary bytes as oraInst.loc lines to ParseOraInstLoc.  Aborts
// when an invariant of the inventory locations breaks: at most one per
// line naming the inventory key, none holding "=", each taken from the
// input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "containers/TText.h"
#include "ext/ExtSupportORACLE.h"
#include "tests/fuzz/OracleLinesFuzz.h"

using oraclelinesfuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TTextPtr lines, locations;
  if (!locations && !TText__Create(&locations)) return 0;
  TText* text = oraclelinesfuzz::LinesOf(data, size, lines);
  if (text == nullptr) return 0;
  ParseOraInstLoc(text, locations.get());

  int64_t naming = 0;
  for (int64_t i = 0; i < text->count; ++i) {
    if (std::string_view(text->line(i)).find(kInventoryLocKey) != std::string_view::npos) ++naming;
  }
  Check(locations->count <= naming);
  for (int64_t i = 0; i < locations->count; ++i) {
    const std::string location = locations->str(i);
    Check(location.find('=') == std::string::npos);
    oraclelinesfuzz::CheckWithinInput(location, data, size);
  }
  return 0;
}
