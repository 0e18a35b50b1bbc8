// Helpers shared by the tests: a temporary directory that removes itself,
// small file helpers, and a runner that starts a built program with given
// arguments, standard input and environment and captures what it prints.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

/// A fresh directory under $TMPDIR (or /tmp), removed with its contents when
/// the object goes out of scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  /// path() + "/" + relative
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

/// Writes content to path, creating missing parent directories.
void WriteFile(const std::string& path, const std::string& content, int mode = 0644);
/// The whole content of a file; std::nullopt when it cannot be read.
std::optional<std::string> ReadFile(const std::string& path);
/// Everything written to a memory stream, read back after the operation.
class MemoryStream {
 public:
  MemoryStream();
  ~MemoryStream();
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  FILE* get() { return stream_; }
  std::string text();

 private:
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  FILE* stream_;
};

/// What write() prints on a stream, captured in memory.
std::string CaptureStream(const std::function<void(FILE*)>& write);
/// Whole-text match with a POSIX extended regular expression.
bool MatchesRegex(const std::string& text, const std::string& pattern);
/// Removes a tree (like rm -rf); missing paths are fine.
void RemoveTree(const std::string& path);

struct RunResult {
  int status = -1;    // exit status, or 128 + signal number
  std::string out;    // standard output
  std::string err;    // standard error
};

struct RunOptions {
  std::string input;                          // fed to standard input, then closed
  std::string cwd;                            // working directory ("" = inherit)
  std::map<std::string, std::string> env;     // variables set for the child
  std::vector<std::string> unset;             // variables removed for the child
  int timeoutSeconds = 120;                   // the child is killed after this
  /// Runs in the child after fork, before exec (for example to enter a
  /// private namespace).  It reports failure by writing to standard error
  /// and calling _exit(kChildSetupFailed).
  std::function<void()> childSetup;
};

/// Exit status of a child whose setup failed before exec.
inline constexpr int kChildSetupFailed = 125;

/// Runs program with argv[0] = argv0 (the program path when empty) and the
/// given arguments, and waits for it.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options = {}, const std::string& argv0 = "");

}  // namespace testsupport
