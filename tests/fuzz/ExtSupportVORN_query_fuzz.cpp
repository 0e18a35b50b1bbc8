// Feeds arbitrary bytes, cut into lines, to the reader of the query tool's
// rows.  Besides not crashing, a row must keep its shape: one field per
// word, no field holding the separator byte or ending in whitespace, the
// joined row splitting back into the same fields, and no field longer than
// the line it came from.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "containers/TText.h"
#include "ext/ExtErrors.h"
#include "ext/ExtSupportVORN.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TTextPtr errors;
  TTextPtr rows;
  if (!TText__Create(&errors) || !TText__Create(&rows)) return 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    line.resize(std::char_traits<char>::length(line.c_str()));
    TText__Append(errors.get(), line.c_str());

    const auto fields = ParseVSEQueryRowFields(line);
    std::size_t total = 0;
    for (const std::string& field : fields) {
      Check(field.find('\x01') == std::string::npos);
      Check(field.empty() || !std::isspace(static_cast<unsigned char>(field.back())));
      total += field.size();
    }
    Check(total <= line.size());
    const std::string row = ParseVSEQueryRow(line);
    if (!(fields.size() == 1 && fields[0].empty())) Check(SplitVSEQueryRow(row) == fields);
  }
  // The whole text as one tool run's standard error: one row per line.
  TTextPtr none;
  if (!TText__Create(&none)) return 0;
  ExtError error;
  Check(EvaluateVSEQueryOutput("kvquery", 0, none.get(), errors.get(), rows.get(), &error) == 1);
  Check(rows->count == errors->count ||
        (rows->count == 0 && errors->count == 1 && errors->str(0) == kVSENoRowsSelected));
  return 0;
}
