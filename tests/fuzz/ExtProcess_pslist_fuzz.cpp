// Feeds arbitrary text as ps output to ParseProcessList and the tree
// builder.  The first byte picks the mode; the rest is split into lines.
// Checked: no entry from the header or a short line, names of the shape
// the mode gives, and a tree that holds every process at most once.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "containers/TStrings.h"
#include "ext/ExtProcess.h"

namespace {

void CheckTree(const ProcessTreeNode& node, std::set<uint64_t>& seen) {
  if (!seen.insert(node.processId).second) std::abort();
  for (const ProcessTreeNode& child : node.children) CheckTree(child, seen);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int mode = (data[0] & 1) != 0 ? kProcessListCommandLine : kProcessListName;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  TStrings lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::size_t stop = end == std::string::npos ? text.size() : end;
    TStrings__Add(lines, text.substr(start, stop - start).c_str());
    if (end == std::string::npos) break;
    start = end + 1;
  }

  const std::vector<ProcessEntry> list = ParseProcessList(mode, lines);
  if (lines.count() == 0 ? !list.empty() : list.size() > static_cast<std::size_t>(lines.count() - 1)) std::abort();
  for (const ProcessEntry& entry : list) {
    if (mode == kProcessListName) {
      if (entry.name.find('/') != std::string::npos) std::abort();
    } else {
      // Words joined by single blanks: never empty, no blank at either end.
      if (entry.name.empty() || entry.name.front() == ' ' || entry.name.back() == ' ') std::abort();
      if (entry.name.find("  ") != std::string::npos) std::abort();
    }
  }
  if (!list.empty()) {
    ProcessTreeNode tree;
    if (BuildProcessTree(list, list.back().processId, &tree) != 1) std::abort();
    std::set<uint64_t> seen;
    CheckTree(tree, seen);
    if (seen.size() > list.size()) std::abort();
  }
  return 0;
}
