// Upgrade kits: recognising the delivered archive, reading the command file
// (command.txt and the undo and commit files of the same syntax), and the
// check and processing passes over it.
//
// Every change the processing pass makes to the installation is recorded in
// a journal: a file that is removed or replaced is moved into a journal
// directory instead of being deleted, and every rename, new file, new
// directory and mode change is noted.  Rolling the journal back in reverse
// order gives the installation exactly as it was before the upgrade.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/instutil.h"

/// Identification string of this module for the version display.
extern const char kSccsUpgrade[];

/// Name of the command file in the extracted kit.
inline constexpr const char kCommandFileName[] = "command.txt";
/// File the SCRIPT commands append to, in the installation directory.
inline constexpr const char kPostUpdatesFile[] = "./PostUpdates.txt";
/// Bytes of the input archive that tell its type.
inline constexpr std::size_t kUpgradeMagicBytes = 288;
/// Largest command file read.
inline constexpr std::size_t kCommandFileLimit = 1024 * 1024;

/// What the first bytes of an upgrade archive say it is.
enum class UpgradeInputType { kPlainTar, kGzip, kCompress, kUnsupported, kUnsupportedCompression };
/// 0x1F 0x8B gzip, 0x1F 0x9D compress, another 0x1F pair an unsupported
/// compression; anything else must carry "ustar" at offset 257.
UpgradeInputType DetectUpgradeInput(std::string_view firstBytes);

/// The input archive named on the command line: the path found, or the
/// message (with the name) that refuses it.
struct UpgradeInputFile {
  std::string path;
  std::string problem;
};
/// A name ending in ".z", ".Z" or ".gz" is taken as given; otherwise the
/// name, then the name with ".gz", ".Z" and ".z" appended, are tried.
UpgradeInputFile FindUpgradeInput(const std::string& name);

/// One line of a command file, split.
struct CommandLine {
  enum Kind { kBlank, kNoSeparator, kVersion, kCommand } kind = kBlank;
  std::string word;                 // the command word
  std::vector<std::string> fields;  // platform first, each trimmed
  std::string version, build;       // of a VERSION line ("" when absent)
};
/// The command word ends at a blank, tab, ':' or ';'; the rest is split into
/// fields at ':' and ';' only.  A separator right after the blanks that end
/// the word belongs to the word.
CommandLine ParseCommandLine(std::string_view line);

/// The commands of a command file.
enum class UpgradeCommandId { kRename, kReplace, kNew, kRemove, kMode, kCompile, kMove, kRestore, kUndo, kCommit, kScript };
struct UpgradeCommandSpec {
  const char* word;
  int fields;  // after the platform field
  UpgradeCommandId id;
};
/// The command table; nullptr for an unknown word.
const UpgradeCommandSpec* FindUpgradeCommand(std::string_view word);

/// A path of a command file names a file in the installation or in the kit:
/// relative, not empty, without a ".." component.
bool IsInstallationRelativePath(std::string_view path);

/// Outcome of comparing the kit's VERSION line with the installation.
struct VersionVerdict {
  int exitCode = 0;          // 0: the upgrade may go on
  std::string message;       // the abort message (exitCode != 0)
  std::string logLine;       // "... installed [using ...]" when the versions differ
  std::string newBuild;      // the kit's build when the upgrade may go on
};
VersionVerdict CheckUpgradeVersion(const KitVersion& installed, const std::string& kitVersion,
                                   const std::string& kitBuild);

/// The check pass, processing passes and journal of one upgrade.  Paths of
/// the installation are relative to the current directory (the installation
/// directory); inputDirectory holds the extracted kit and journalDirectory
/// the files the upgrade moved out of the way.
class UpgradeSession {
 public:
  struct Settings {
    std::string inputDirectory;
    std::string journalDirectory;
    std::string platform;
    FILE* log = nullptr;       // upgrade.log
    FILE* messages = nullptr;  // the message stream; nullptr for none
  };
  /// Called for the first VERSION line of the check pass; returns false to
  /// stop the pass (the upgrade is refused).
  using VersionCheck = std::function<bool(const std::string& version, const std::string& build)>;

  struct CheckResult {
    bool opened = false;
    int fatal = 0;
    int warnings = 0;
    bool versionSeen = false;
    bool stopped = false;      // the version check refused the upgrade
    std::string undoFile;      // relative to the input directory; "" when none
    std::string commitFile;
  };

  explicit UpgradeSession(Settings settings);
  ~UpgradeSession();
  UpgradeSession(const UpgradeSession&) = delete;
  UpgradeSession& operator=(const UpgradeSession&) = delete;

  /// Checks the command file at path (in the input directory).
  CheckResult Check(const std::string& path, const VersionCheck& versionCheck);
  /// Processes a command file; returns false when a command failed (the
  /// pass stops there) or the file cannot be read.
  bool Process(const std::string& path);
  /// Removes path from the installation through the journal (a missing file
  /// is fine); false on failure.
  bool RemoveTracked(const std::string& path);
  /// Undoes every recorded change, newest first; false when one could not be
  /// undone (the others still are).
  bool Rollback();
  /// True while changes are recorded that Rollback would undo.
  bool HasChanges() const { return !journal_.empty(); }
  /// The log was closed and opened again (around a kit script).
  void ReopenLog(FILE* log) { settings_.log = log; }
  /// Forgets the recorded changes: the upgrade stands.
  void Keep() { journal_.clear(); }

 private:
  struct Change {
    enum Kind { kCreatedFile, kCreatedDirectory, kSaved, kMoved, kMode } kind;
    std::string path;   // in the installation
    std::string other;  // kSaved: the copy in the journal; kMoved: where it came from
    mode_t mode = 0;    // kMode: the mode before
  };
  bool Rename(const std::string& from, const std::string& to, bool fromInput);
  bool MakeParents(const std::string& path);
  bool ChangeMode(const std::string& text, const std::string& path);
  bool AppendScript(const std::vector<std::string>& values);
  bool Execute(UpgradeCommandId id, const std::vector<std::string>& args);
  bool PathsAcceptable(const std::vector<std::string>& args, UpgradeCommandId id);
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Report(const char* format, ...) __attribute__((format(printf, 2, 3)));
  std::string InputPath(const std::string& name) const;

  Settings settings_;
  std::vector<Change> journal_;
  unsigned saved_ = 0;  // number of files moved into the journal directory
};
