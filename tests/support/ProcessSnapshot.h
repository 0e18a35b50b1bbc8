// The process-wide state that running a tool changes for its duration and
// must leave as it found it, taken before and after a run and compared.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

/// The names in a directory, without "." and "..", in the order readdir
/// gives them; none when it cannot be opened.
std::vector<std::string> DirectoryEntries(const std::string& path);

/// PATH and the other named variables, the files behind the three standard
/// handles, the SIGCHLD disposition, the number of open descriptors and,
/// when a directory is named, the names in it (the temporary files a run
/// must not leave).
struct ProcessSnapshot {
  std::vector<std::pair<std::string, std::optional<std::string>>> variables;
  std::vector<std::pair<dev_t, ino_t>> handles;
  void (*sigchld)(int) = nullptr;
  std::size_t descriptors = 0;
  std::vector<std::string> files;

  /// variables: names to watch besides PATH; directory: whose entries are
  /// compared (nullptr: none).
  static ProcessSnapshot Now(std::initializer_list<const char*> variables = {}, const char* directory = nullptr);
  bool operator==(const ProcessSnapshot&) const = default;
};

/// Shows what differs in a failed comparison.
void PrintTo(const ProcessSnapshot& snapshot, std::ostream* out);

}  // namespace testsupport
