/*
 * Records process-wide state at one moment so a test can compare a snapshot taken before a run
 * with one taken after it. Now gathers PATH and the named variables, the device and inode behind
 * descriptors 0 to 2, the SIGCHLD handler, the number of entries in /proc/self/fd and, optionally,
 * the names in a directory. DirectoryEntries serves both listings, and PrintTo renders a snapshot
 * for a failed comparison.
 */
#include "tests/support/ProcessSnapshot.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>

namespace testsupport {

std::vector<std::string> DirectoryEntries(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

ProcessSnapshot ProcessSnapshot::Now(std::initializer_list<const char*> variables, const char* directory) {
  ProcessSnapshot snapshot;
  auto watch = [&snapshot](const char* name) {
    const char* value = std::getenv(name);
    // An unset variable becomes nullopt, which stays distinct from a variable set to "".
    snapshot.variables.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
  };
  watch("PATH");
  for (const char* name : variables) watch(name);
  for (int fd = 0; fd <= 2; ++fd) {
    struct stat st {};
    fstat(fd, &st);
    snapshot.handles.emplace_back(st.st_dev, st.st_ino);
  }
  struct sigaction action {};
  sigaction(SIGCHLD, nullptr, &action);
  snapshot.sigchld = action.sa_handler;
  // The count includes the descriptor opendir holds while listing, which is equally present in
  // both snapshots.
  snapshot.descriptors = DirectoryEntries("/proc/self/fd").size();
  if (directory != nullptr) snapshot.files = DirectoryEntries(directory);
  return snapshot;
}

void PrintTo(const ProcessSnapshot& snapshot, std::ostream* out) {
  // PrintTo prints every field rather than only the differing ones.
  for (const auto& [name, value] : snapshot.variables) *out << name << "=" << value.value_or("(unset)") << " ";
  *out << "handles:";
  for (const auto& [device, inode] : snapshot.handles) *out << " " << device << ":" << inode;
  *out << " SIGCHLD:" << (snapshot.sigchld == SIG_DFL ? "default" : snapshot.sigchld == SIG_IGN ? "ignored" : "handler")
       << " descriptors:" << snapshot.descriptors << " files:";
  for (const std::string& file : snapshot.files) *out << " " << file;
}

}  // namespace testsupport
