// Version display of both programs.
#include "util/showsccs.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace {
// Longest module name and version taken from an identification string.
constexpr std::size_t kModuleNameMax = 63;
constexpr std::size_t kVersionMax = 31;
}  // namespace

void PrintVersionLine(FILE* stream, const char* string) {
  std::string_view s = string ? string : "";
  if (s.starts_with(kSccsMarker)) s.remove_prefix(std::strlen(kSccsMarker));
  std::size_t tab = s.find('\t');
  // The blank is searched for only after the tab; when there is no tab, npos carries through and
  // the entry is printed whole. For example, "@(#)mod\t1.4 x" gives module "mod", version "1.4"
  // and rest "x".
  std::size_t blank = tab == std::string_view::npos ? tab : s.find(' ', tab + 1);
  if (blank == std::string_view::npos) {
    std::fprintf(stream, "\t%.*s\n", static_cast<int>(s.size()), s.data());
    return;
  }
  // The printf widths only pad and never cut. So the module is cut here to 63 characters and the
  // version to 31, while the rest after the blank is kept whole.
  std::string name(s.substr(0, std::min(tab, kModuleNameMax)));
  std::string version(s.substr(tab + 1, std::min(blank - tab - 1, kVersionMax)));
  std::string date(s.substr(blank + 1));
  std::fprintf(stream, "\t%-30s\t%8s\t%s\n", name.c_str(), version.c_str(), date.c_str());
}

void PrintVersionList(FILE* stream, const char* programName, const char* const* list) {
  std::fprintf(stream, "Version information program %s:\n", programName ? programName : "");
  for (; list && *list; ++list) PrintVersionLine(stream, *list);
}
