// Feeds arbitrary bytes, split into lines as the product file reader splits
// a file, to the three Informix line readers: sqlhosts, onconfig and the
// unload files of dbaccess.  Aborts when an invariant breaks: at most one
// entry or name per line, every word taken whole from one line of the
// input with no blank, "#", line feed or NUL in it, a found server always
// one of the known ones, one row per line that differs from it only by one
// trailing delimiter.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "containers/TText.h"
#include "ext/ExtFiles.h"
#include "ext/ExtSupportINFORMIX.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

/// A word of a line: not empty, free of separators, found in the input.
void CheckWord(const std::string& word, std::string_view input) {
  Check(!word.empty());
  Check(word.find_first_of(" \t\n\r\v\f#") == std::string::npos);
  Check(word.find('\0') == std::string::npos);
  Check(input.find(word) != std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TTextPtr lines, rows;
  if ((!lines && !TText__Create(&lines)) || (!rows && !TText__Create(&rows))) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!SplitProductLines(input, lines.get())) return 0;

  const auto entries = ParseSqlhostsLines(lines.get());
  Check(static_cast<int64_t>(entries.size()) <= lines->count);
  for (const SqlhostsEntry& entry : entries) {
    for (const std::string* word : {&entry.server, &entry.protocol, &entry.host, &entry.service}) {
      CheckWord(*word, input);
    }
  }

  const auto names = ParseOnconfigServerNames(lines.get());
  Check(static_cast<int64_t>(names.size()) <= lines->count);
  for (const std::string& name : names) CheckWord(name, input);
  if (auto found = FindOnconfigServer(lines.get(), entries)) {
    bool known = false;
    for (const SqlhostsEntry& entry : entries) known = known || entry.server == *found;
    Check(known);
  }

  ParseUnloadLines(lines.get(), rows.get());
  Check(rows->count == lines->count);
  for (int64_t i = 0; i < rows->count; ++i) {
    const std::string& line = lines->str(i);
    const std::string& row = rows->str(i);
    Check(row == line || (line.size() == row.size() + 1 && line.back() == kUnloadDelimiter &&
                          line.compare(0, row.size(), row) == 0));
  }
  return 0;
}
