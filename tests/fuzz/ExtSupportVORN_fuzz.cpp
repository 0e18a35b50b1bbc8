// Feeds arbitrary bytes, cut into lines, to the readers of the VSE files:
// vselist, tabledef (with the driver selection and variable look-up over
// the whole text), db_resource, vse_vars and the remote user files.  Besides
// not crashing, each reader must keep the shape of what it returns.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "containers/TText.h"
#include "ext/ExtSupportVORN.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool HasSpace(std::string_view s) { return s.find_first_of(" \t\n\v\f\r") != std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TTextPtr lines;
  if (!TText__Create(&lines)) return 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // The loaders hand over C strings: a line ends at its first NUL.
    line.resize(std::char_traits<char>::length(line.c_str()));
    TText__Add(lines.get(), line.c_str());

    if (auto vse = ParseVSEListLine(line)) {
      Check(!vse->empty() && !HasSpace(*vse) && vse->find('#') == std::string::npos);
    }
    if (auto row = ParseTabledefLine(line)) {
      Check(row->table.find(':') == std::string::npos && row->company.find(':') == std::string::npos);
      Check(row->trailing.find(':') == std::string::npos);
      Check(row->table.size() + row->company.size() + row->driver.size() + row->trailing.size() <= line.size());
    }
    if (auto entry = ParseDbResourceLine(line)) Check(entry->first.find(':') == std::string::npos);
    if (auto entry = ParseVseVarsLine(line)) {
      Check(entry->first.find('=') == std::string::npos && entry->second.find('=') == std::string::npos);
    }
    if (auto entry = ParseRemoteUserLine(line)) {
      Check(!entry->system.empty() && !entry->second.empty() && !HasSpace(entry->third));
    }
  }

  const auto rows = ParseTabledef(lines.get());
  for (const char* company : {"*", "000", "100"}) {
    Check(SelectVSEDatabaseDrivers(rows, company).size() <= rows.size());
  }
  TTextPtr values;
  if (!TText__Create(&values)) return 0;
  CollectVSEVariableValues("ORACLE_HOME", lines.get(), lines.get(), lines.get(), values.get());
  for (int64_t i = 0; i < values->count; ++i) {
    for (int64_t j = i + 1; j < values->count; ++j) Check(values->str(i) != values->str(j));
  }
  return 0;
}
