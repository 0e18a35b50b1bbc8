// The files carried from an old installation into a new one: the migration
// table and the walk that collects the files it names.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

/// Identification string of this module for the version display.
extern const char kSccsFilelist[];

/// Where a row of the migration table looks: in the directory itself, or in
/// each of its immediate sub-directories.
enum class MigrationKind { kFiles, kSubDirectories };

/// One row: kind, whether the file's old domain names are rewritten before
/// it is taken, directory, pattern (nullptr for every file, "*text" for
/// names ending with text, else one file's name).
struct MigrationRow {
  MigrationKind kind;
  bool fix;
  const char* directory;
  const char* pattern;
};

inline constexpr MigrationRow kMigrationTable[] = {
    {MigrationKind::kFiles, false, "Lcm/Profiles", nullptr},
    {MigrationKind::kFiles, false, "Tasks", "*.txt"},
    {MigrationKind::kFiles, false, "download", nullptr},
    {MigrationKind::kFiles, false, "ldf/Tasks", "*.txt"},
    {MigrationKind::kFiles, false, "ldf/custom", "*.txt"},
    {MigrationKind::kFiles, false, "profiles", "profiles.txt"},
    {MigrationKind::kFiles, false, "profiles", "share.bin"},
    {MigrationKind::kFiles, false, "envprobe", "*.gz"},
    {MigrationKind::kFiles, false, "envprobe", "*.tar"},
    {MigrationKind::kFiles, false, "envprobe", "*.Z"},
    {MigrationKind::kFiles, false, "updates", "*.txt"},
    {MigrationKind::kFiles, false, "profiles/admin", "options.txt"},
    {MigrationKind::kSubDirectories, false, "profiles", "CustomerDetails.txt"},
    {MigrationKind::kSubDirectories, false, "profiles", "CustomParams.txt"},
    {MigrationKind::kSubDirectories, true, "profiles", "CustomSetup.txt"},
    {MigrationKind::kSubDirectories, false, "profiles", "config.xml"},
    {MigrationKind::kSubDirectories, false, "profiles", "config.bin"},
    {MigrationKind::kSubDirectories, false, "services", "*.txt"},
};

/// Whether a file name matches a row's pattern.
bool MatchesMigrationPattern(std::string_view name, const char* pattern);

/// Called for a file of a row with fix set, before it is taken.
using FixFile = std::function<void(const std::string& path)>;

/// Walks the migration table in the current directory (the old
/// installation) and appends every regular, non-empty file it names, as a
/// path relative to that directory, to list.  Links are never followed;
/// names beginning with '.', '_' or '#' are passed over.  Returns the number
/// of files collected.
int CollectMigrationFiles(std::vector<std::string>* list, const FixFile& fix);

/// Changes into directory, collects its files and changes back.  Returns the
/// number of files, or -1 when the directory cannot be entered or left (the
/// trace gets "BuildFileList: directory %s - error %d").
int BuildFileList(const std::string& directory, std::vector<std::string>* list, const FixFile& fix);
