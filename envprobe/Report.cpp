// The printed report: one block per installation.
#include "envprobe/Report.h"

#include <array>
#include <cstring>

#include "containers/TText.h"

namespace {

/// Level bytes that start a property entry and the indentation they give.
/// Entries without a level byte are printed whole at 2 units.  The deeper
/// levels 4 to 6 continue the rule "level + 2 units" so that a nested entry
/// never comes out flatter than its parent or with its marker byte showing.
struct LevelIndent {
  unsigned char marker;
  int units;
};
constexpr std::array<LevelIndent, 7> kLevelIndents{{
    {0x01, 3}, {0x02, 4}, {0x03, 5}, {0x04, 6}, {0x0B, 6}, {0x0C, 7}, {0x0E, 8},
}};
constexpr int kPlainEntryUnits = 2;
constexpr int kKeyLineUnits = 1;

}  // namespace

std::string Indent(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "    ";
  return s;
}

std::string FormatPropertyEntry(const char* entry) {
  const char* sep = std::strchr(entry, kCommentSeparator);
  if (!sep) return entry;
  std::string s(entry, sep);
  s += " \"";
  s += sep + 1;
  s += '"';
  return s;
}

EntryLayout PropertyEntryLayout(const std::string& formatted) {
  unsigned char first = formatted.empty() ? 0 : static_cast<unsigned char>(formatted[0]);
  for (const auto& level : kLevelIndents) {
    if (level.marker == first) return {level.units, true};
  }
  return {kPlainEntryUnits, false};
}

void PrintPropertyBlock(FILE* stream, const char* key, const char* installation, const TText* list) {
  std::fprintf(stream, "%s%s%s\n", Indent(kKeyLineUnits).c_str(), key, installation);
  if (!list) return;
  for (int64_t i = 0; i < list->count; ++i) {
    const char* entry = list->line(i);
    if (entry[0] == '\0') continue;
    std::string text = FormatPropertyEntry(entry);
    EntryLayout layout = PropertyEntryLayout(text);
    std::fprintf(stream, "%s%s\n", Indent(layout.units).c_str(), text.c_str() + (layout.skipFirstByte ? 1 : 0));
  }
}
