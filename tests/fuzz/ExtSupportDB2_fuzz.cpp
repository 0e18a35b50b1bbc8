// Feeds arbitrary bytes, split into lines as the tool runners load them, to
// the readers of DB2 tool output: the database directory listing (every
// selection) and the db2level line.  Aborts when an invariant breaks: the
// selections do not partition the entries, a value is not taken from one
// line of the input, the parallel lists differ in length, or a version is
// not of the form dd.dd.000d built from the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "containers/TText.h"
#include "ext/ExtFiles.h"
#include "ext/ExtSupportDB2.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckWithinInput(const std::string& value, std::string_view input) {
  Check(value.find('\n') == std::string::npos);
  Check(input.find(value) != std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TTextPtr lines, aliases, names;
  if (!lines && (!TText__Create(&lines) || !TText__Create(&aliases) || !TText__Create(&names))) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!SplitProductLines(input, lines.get())) return 0;

  const std::vector<DB2DirectoryEntry> entries = ParseDB2DirectoryEntries(lines.get());
  // Every entry number stands in the input between two blanks.
  Check(entries.size() <= size / 2);
  std::size_t remote = 0;
  for (const DB2DirectoryEntry& entry : entries) {
    for (const std::string* value : {&entry.alias, &entry.name, &entry.comment, &entry.type}) {
      CheckWithinInput(*value, input);
    }
    Check(entry.typeRead || entry.type.empty());
    if (entry.typeRead && entry.type == kDB2RemoteEntryType) ++remote;
  }
  std::vector<std::string> a, n;
  SelectDB2Databases(entries, kDB2SelectAll, &a, &n);
  Check(a.size() == entries.size() && n.size() == entries.size());
  SelectDB2Databases(entries, kDB2SelectRemote, &a, &n);
  Check(a.size() == remote && n.size() == remote);
  SelectDB2Databases(entries, kDB2SelectLocal, &a, &n);
  Check(a.size() == entries.size() - remote && n.size() == a.size());
  for (std::size_t i = 0; i < n.size(); ++i) Check(n[i].find('\n') == std::string::npos);
  ParseDB2DatabaseDirectory(lines.get(), kDB2SelectLocal, aliases.get(), names.get());
  Check(aliases->count == static_cast<int64_t>(a.size()) && names->count == aliases->count);

  if (lines->count > 0) {
    if (auto version = ParseDB2LevelLine(lines->str(0))) {
      Check(version->size() == 10 && (*version)[2] == '.' && (*version)[5] == '.' &&
            version->compare(6, 3, "000") == 0);
      const std::string code = version->substr(0, 2) + version->substr(3, 2) + version->substr(9, 1);
      CheckWithinInput("SQL" + code + "\"", input);
    }
  }
  return 0;
}
