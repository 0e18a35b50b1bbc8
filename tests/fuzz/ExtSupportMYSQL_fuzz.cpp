// Feeds arbitrary bytes as the MySQL client's output (split into lines as
// the captured output is) to the readers of the status report and of the
// datadir query.  Aborts when an invariant breaks: every value found is
// non-empty, trimmed, taken from one line of the input, holds no line feed
// or NUL byte; the data directory holds no TAB, the host no " via ".
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "containers/TText.h"
#include "ext/ExtFiles.h"
#include "ext/ExtSupportMYSQL.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckValue(const std::optional<std::string>& value, std::string_view input) {
  if (!value) return;
  Check(!value->empty());
  Check(!std::isspace(static_cast<unsigned char>(value->front())));
  Check(!std::isspace(static_cast<unsigned char>(value->back())));
  Check(value->find('\n') == std::string::npos && value->find('\0') == std::string::npos);
  Check(input.find(*value) != std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TTextPtr lines;
  if (!lines && !TText__Create(&lines)) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!SplitProductLines(input, lines.get())) return 0;

  const std::optional<std::string> directory = ParseMySQLDatadirLines(lines.get());
  CheckValue(directory, input);
  if (directory) {
    Check(directory->find('\t') == std::string::npos);
    // Only a line naming the variable before a TAB can give one.
    Check(input.find(std::string(kMySQLDatadirVariable)) != std::string_view::npos);
  }

  const MySQLStatus status = ParseMySQLStatusLines(lines.get());
  CheckValue(status.version, input);
  CheckValue(status.host, input);
  if (status.version) Check(input.find(kMySQLVersionLabel) != std::string_view::npos);
  if (status.host) Check(status.host->find(kMySQLConnectionVia) == std::string::npos);
  return 0;
}
