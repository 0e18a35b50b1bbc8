// Collecting the files of an old installation by the migration table.
#include "installer/filelist.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "installer/InstallerState.h"
#include "util/StateGuards.h"

extern const char kSccsFilelist[] = "@(#)filelist\t1.6 07/07/02";

namespace {

// lstat does not follow a link, so a link to a file is not taken; a size of 0 leaves empty files
// out.
bool IsRegularNonEmpty(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The names in a directory, sorted so that the list does not depend on the
// order the file system keeps.
std::vector<std::string> Names(const std::string& directory) {
  std::vector<std::string> names;
  DirHandle dir(opendir(directory.c_str()));
  // A directory that cannot be opened gives an empty list.
  if (!dir) return names;
  while (struct dirent* entry = readdir(dir.get())) names.emplace_back(entry->d_name);
  std::sort(names.begin(), names.end());
  return names;
}

// Applies one pattern in one directory.
void CollectIn(const std::string& directory, const MigrationRow& row, std::vector<std::string>* list,
               const FixFile& fix) {
  if (!IsDirectory(directory)) return;
  auto take = [&](const std::string& path) {
    // Checked before fix and again after it, since fix may empty or remove the file.
    if (!IsRegularNonEmpty(path)) return;
    if (row.fix && fix) fix(path);
    if (IsRegularNonEmpty(path)) list->push_back(path);
  };
  // A pattern without a leading '*' names one file, which is taken directly without listing the
  // directory, so the name filter below does not apply to it.
  if (row.pattern != nullptr && row.pattern[0] != '*') {
    take(directory + "/" + row.pattern);
    return;
  }
  for (const std::string& name : Names(directory)) {
    // Also drops "." and "..", which begin with '.'.
    if (name.empty() || name[0] == '.' || name[0] == '_' || name[0] == '#') continue;
    if (MatchesMigrationPattern(name, row.pattern)) take(directory + "/" + name);
  }
}

}  // namespace

bool MatchesMigrationPattern(std::string_view name, const char* pattern) {
  if (pattern == nullptr) return true;
  const std::string_view p = pattern;
  if (!p.starts_with('*')) return name == p;
  const std::string_view end = p.substr(1);
  // The name needs at least one character before the suffix: with "*.txt", "a.txt" matches and
  // ".txt" (4 characters, not more than 4) does not.
  return name.size() > end.size() && name.ends_with(end);
}

int CollectMigrationFiles(std::vector<std::string>* list, const FixFile& fix) {
  // The list may already hold entries; only those appended here are counted.
  const std::size_t before = list->size();
  for (const MigrationRow& row : kMigrationTable) {
    if (row.kind == MigrationKind::kFiles) {
      CollectIn(row.directory, row, list, fix);
      continue;
    }
    if (!IsDirectory(row.directory)) continue;
    // Only immediate sub-directories whose names do not begin with '.' are searched; their paths
    // stay relative.
    for (const std::string& name : Names(row.directory)) {
      if (name.empty() || name[0] == '.') continue;
      const std::string sub = std::string(row.directory) + "/" + name;
      if (IsDirectory(sub)) CollectIn(sub, row, list, fix);
    }
  }
  return static_cast<int>(list->size() - before);
}

int BuildFileList(const std::string& directory, std::vector<std::string>* list, const FixFile& fix) {
  WorkingDirectoryGuard start;
  int error = start.Change(directory.c_str());
  if (error == 0) {
    const int found = CollectMigrationFiles(list, fix);
    // A failure to change back gives -1 even though files were found; the entries already appended
    // stay in list.
    error = start.Restore();
    if (error == 0) return found;
  }
  InstallerTrace("BuildFileList: directory %s - error %d\n", directory.c_str(), error);
  return -1;
}
