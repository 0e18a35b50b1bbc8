// Feeds arbitrary bytes as unix.rgs lines to both unix.rgs readers
// (orainst/ and install/).  Aborts when an invariant of a version breaks:
// one non-empty word without enclosing quotes, taken from the input, and
// only when some line mentions the rdbms component.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "containers/TText.h"
#include "ext/ExtSupportORACLE.h"
#include "tests/fuzz/OracleLinesFuzz.h"

using oraclelinesfuzz::Check;

namespace {

void CheckVersion(const std::optional<std::string>& version, bool mentionsRdbms, const uint8_t* data, size_t size) {
  if (!version) return;
  Check(mentionsRdbms);
  Check(!version->empty());
  for (char c : *version) Check(!std::isspace(static_cast<unsigned char>(c)));
  Check(!(version->size() >= 2 && version->front() == '"' && version->back() == '"'));
  oraclelinesfuzz::CheckWithinInput(*version, data, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TTextPtr lines;
  TText* text = oraclelinesfuzz::LinesOf(data, size, lines);
  if (text == nullptr) return 0;
  bool mentionsRdbms = false;
  for (int64_t i = 0; i < text->count && !mentionsRdbms; ++i) {
    mentionsRdbms = std::string_view(text->line(i)).find("rdbms") != std::string_view::npos;
  }
  CheckVersion(ParseOrainstUnixRgs(text), mentionsRdbms, data, size);
  CheckVersion(ParseInstallUnixRgs(text), mentionsRdbms, data, size);
  return 0;
}
