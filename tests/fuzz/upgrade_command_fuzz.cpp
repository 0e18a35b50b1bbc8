// Feeds arbitrary lines to the reader of upgrade command files, which come
// with a delivered kit, and checks what it gives back: fields hold no
// separator and no surrounding blank, and a path accepted as relative to
// the installation never climbs out of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "installer/upgrade.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The file is split into lines before they are read.
  CommandLine parsed = ParseCommandLine(text.substr(0, text.find('\n')));
  if (parsed.kind == CommandLine::kCommand) {
    Check(!parsed.word.empty() && parsed.word.find_first_of(" \t:;") == std::string::npos);
    for (const std::string& field : parsed.fields) {
      Check(field.find_first_of(":;") == std::string::npos);
      Check(field.empty() || (field.front() != ' ' && field.back() != ' '));
      if (IsInstallationRelativePath(field)) {
        Check(field.front() != '/');
        Check(field != ".." && !field.starts_with("../") && field.find("/../") == std::string::npos &&
              !field.ends_with("/.."));
      }
    }
  }
  if (parsed.kind == CommandLine::kVersion) Check(parsed.word == "VERSION");
  DetectUpgradeInput(text);
  return 0;
}
