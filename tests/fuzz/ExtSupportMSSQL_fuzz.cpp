// Feeds arbitrary bytes as the query tool's output lines (split as the
// product file reader splits them) to ParseSqlServerQueryOutput, with and
// without the trim flag.  Aborts when an invariant of the rows breaks: no
// more rows than joined lines after the heading, the trimmed rows being the
// untrimmed ones or those without their last two, every field trimmed, and
// no row holding a line feed or starting a continuation.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "containers/TText.h"
#include "ext/ExtFiles.h"
#include "ext/ExtSupportMSSQL.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TTextPtr lines, rows, trimmed;
  if ((!lines && !TText__Create(&lines)) || (!rows && !TText__Create(&rows)) ||
      (!trimmed && !TText__Create(&trimmed))) {
    return 0;
  }
  if (!SplitProductLines(std::string_view(reinterpret_cast<const char*>(data), size), lines.get())) return 0;
  ParseSqlServerQueryOutput(lines.get(), 0, rows.get());
  ParseSqlServerQueryOutput(lines.get(), 1, trimmed.get());

  int64_t joined = 0;
  for (int64_t i = 0; i < lines->count; ++i) {
    if (i == 0 || lines->str(i).empty() || lines->str(i).front() != kSqlServerContinuation) ++joined;
  }
  Check(rows->count == (joined > 2 ? joined - 2 : 0));
  Check(trimmed->count == rows->count || trimmed->count == rows->count - 2);
  for (int64_t i = 0; i < trimmed->count; ++i) Check(trimmed->str(i) == rows->str(i));
  if (trimmed->count != rows->count) Check(rows->str(rows->count - 2).empty());

  for (int64_t i = 0; i < rows->count; ++i) {
    const std::string& row = rows->str(i);
    Check(row.find('\n') == std::string::npos);
    std::size_t start = 0;
    while (true) {
      const std::size_t end = row.find(kSqlServerColumnSeparator, start);
      const std::string_view field = std::string_view(row).substr(start, end - start);
      Check(field.empty() || (!IsSpace(field.front()) && !IsSpace(field.back())));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return 0;
}
