// Feeds arbitrary bytes as oratab lines (split as the product file reader
// splits them) to ParseOratab.  Aborts when an invariant of the candidate
// homes breaks: at most one per line of three fields, none from a comment,
// none holding a field or comment separator, each taken from the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "containers/TText.h"
#include "ext/ExtSupportORACLE.h"
#include "tests/fuzz/OracleLinesFuzz.h"

using oraclelinesfuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TTextPtr lines, candidates;
  if (!candidates && !TText__Create(&candidates)) return 0;
  TText* text = oraclelinesfuzz::LinesOf(data, size, lines);
  if (text == nullptr) return 0;
  ParseOratab(text, candidates.get());

  // Only a line with exactly two ":" before its first "#" can give a home
  // (a comment line has none there).
  int64_t possible = 0;
  for (int64_t i = 0; i < text->count; ++i) {
    std::string_view line = text->line(i);
    line = line.substr(0, line.find('#'));
    if (std::count(line.begin(), line.end(), ':') == 2) ++possible;
  }
  Check(candidates->count <= possible);
  for (int64_t i = 0; i < candidates->count; ++i) {
    const std::string home = candidates->str(i);
    Check(home.find_first_of(":#") == std::string::npos);
    oraclelinesfuzz::CheckWithinInput(home, data, size);
  }
  return 0;
}
