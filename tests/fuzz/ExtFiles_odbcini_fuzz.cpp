// Feeds arbitrary bytes to the ODBC configuration parser: the file's lines
// cut the way the text loader cuts them, the section reader, and the choice
// of valid data sources.  Aborts when an invariant of the results breaks.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "containers/TText.h"
#include "ext/ExtFiles.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Keys and values stay parallel, values are never empty, both are trimmed.
void CheckPairs(const TText* keys, const TText* values) {
  Check(keys->count == values->count);
  for (int64_t i = 0; i < values->count; ++i) {
    const std::string& key = keys->str(i);
    const std::string& value = values->str(i);
    Check(!value.empty());
    Check(!std::isspace(static_cast<unsigned char>(value.front())) &&
          !std::isspace(static_cast<unsigned char>(value.back())));
    if (!key.empty()) {
      Check(!std::isspace(static_cast<unsigned char>(key.front())) &&
            !std::isspace(static_cast<unsigned char>(key.back())));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TTextPtr lines, keys, values, names, descriptions;
  if (!lines && !(TText__Create(&lines) && TText__Create(&keys) && TText__Create(&values) &&
                  TText__Create(&names) && TText__Create(&descriptions))) {
    return 0;
  }
  TText__Clear(lines.get());
  // Lines as the loader gives them: cut at line feeds, one trailing carriage
  // return removed, each ending at its first NUL byte.
  std::string text(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    TText__Add(lines.get(), line.c_str());
    start = end + 1;
  }

  for (const char* section : {kOdbcDataSources, kOdbcDataSources32, "x", ""}) {
    if (ReadIniSection(lines.get(), section, keys.get(), values.get())) {
      CheckPairs(keys.get(), values.get());
    } else {
      Check(keys->count == 0 && values->count == 0);
    }
  }

  // Drivers "exist" when their name has an even length.
  auto exists = [](const char* driver) { return std::strlen(driver) % 2 == 0; };
  if (SelectValidDSNs(lines.get(), exists, names.get(), descriptions.get())) {
    Check(names->count == descriptions->count);
    // Every name chosen is a key of one of the two list sections.
    const bool has64 = ReadIniSection(lines.get(), kOdbcDataSources, keys.get(), values.get()) != 0;
    if (!has64) Check(ReadIniSection(lines.get(), kOdbcDataSources32, keys.get(), values.get()) != 0);
    for (int64_t i = 0; i < names->count; ++i) Check(TText__IndexOf(keys.get(), names->line(i)) >= 0);
  } else {
    Check(names->count == 0 && descriptions->count == 0);
  }
  return 0;
}
