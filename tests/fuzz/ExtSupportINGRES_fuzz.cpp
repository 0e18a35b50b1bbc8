// Feeds arbitrary bytes, split into lines as the product file reader splits
// them, to every reader of Ingres text: version.rel, ingprenv output,
// netutil connection lines and sql result lines.  Aborts when an invariant
// breaks: a version only from a one-line file and always three numbers; a
// setting taken from one line of the input; vnodes sorted, unique, single
// words of the input, the empty vnode exactly in the local list; rows no
// more than the separator lines after the heading, their fields trimmed.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "containers/TText.h"
#include "ext/ExtSupportINGRES.h"
#include "tests/fuzz/OracleLinesFuzz.h"

using oraclelinesfuzz::Check;

namespace {

bool IsNumber(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

void CheckVersion(const TText* lines) {
  const auto version = ParseIngresVersionLines(lines);
  if (!version) return;
  Check(lines->count == 1);
  const std::size_t first = version->find('.');
  const std::size_t second = version->find('.', first + 1);
  Check(first != std::string::npos && second != std::string::npos);
  Check(IsNumber(std::string_view(*version).substr(0, first)));
  Check(IsNumber(std::string_view(*version).substr(first + 1, second - first - 1)));
  Check(IsNumber(std::string_view(*version).substr(second + 1)));
}

void CheckVNodes(const TText* lines, int kind, TText* vnodes, const uint8_t* data, std::size_t size) {
  // A host counts as this machine when it starts with "l".
  ParseIngresVNodeLines(lines, kind, "II", [](const char* host) { return host[0] == 'l'; }, vnodes);
  bool hasEmpty = false;
  for (int64_t i = 0; i < vnodes->count; ++i) {
    const std::string vnode = vnodes->str(i);
    if (i > 0) Check(vnodes->str(i - 1) < vnode);
    if (vnode.empty()) {
      hasEmpty = true;
      continue;
    }
    for (char c : vnode) Check(!std::isspace(static_cast<unsigned char>(c)));
    oraclelinesfuzz::CheckWithinInput(vnode, data, size);
  }
  Check(hasEmpty == (kind == kIngresLocal));
  Check(kind != kIngresLocal || vnodes->str(0).empty());
}

void CheckRows(const TText* lines, TText* rows) {
  ParseIngresSqlRows(lines, rows);
  int64_t framed = 0;
  for (int64_t i = 0; i < lines->count; ++i) {
    const std::string& line = lines->str(i);
    if (line.size() >= 3 && line.front() == kIngresColumnSeparator && line.back() == kIngresColumnSeparator) ++framed;
  }
  Check(rows->count == (framed > 0 ? framed - 1 : 0));
  for (int64_t i = 0; i < rows->count; ++i) {
    const std::string& row = rows->str(i);
    Check(row.find('\n') == std::string::npos);
    std::size_t start = 0;
    while (true) {
      const std::size_t end = row.find(kIngresColumnSeparator, start);
      const std::string_view field = std::string_view(row).substr(start, end - start);
      if (!field.empty()) {
        Check(!std::isspace(static_cast<unsigned char>(field.front())));
        Check(!std::isspace(static_cast<unsigned char>(field.back())));
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TTextPtr lines, vnodes, rows;
  if ((!vnodes && !TText__Create(&vnodes)) || (!rows && !TText__Create(&rows))) return 0;
  TText* text = oraclelinesfuzz::LinesOf(data, size, lines);
  if (text == nullptr) return 0;

  CheckVersion(text);
  const std::string value = ParseIngprenvValue(text, "II_INSTALLATION");
  if (!value.empty()) oraclelinesfuzz::CheckWithinInput(value, data, size);
  CheckVNodes(text, kIngresLocal, vnodes.get(), data, size);
  CheckVNodes(text, kIngresRemote, vnodes.get(), data, size);
  CheckRows(text, rows.get());
  return 0;
}
