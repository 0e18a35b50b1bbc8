// Guards for process state that an operation changes for its duration, and
// owners of the stdio handles it opens: a signal disposition, the current
// directory, a FILE* and a DIR*.  Each guard puts the state back (or closes
// the handle) when it goes out of scope, so this happens on every path.
//
// These guards report failures as system error numbers (0 for success), so
// that the utility library and the installer need no error record; the
// service layer wraps them with its own error reporting.
#pragma once

#include <dirent.h>

#include <csignal>
#include <cstdio>

/// Sets a signal's disposition for the lifetime of the object and puts the
/// previous one back.
class SignalDispositionGuard {
 public:
  SignalDispositionGuard(int signal, void (*handler)(int));
  ~SignalDispositionGuard();
  SignalDispositionGuard(const SignalDispositionGuard&) = delete;
  SignalDispositionGuard& operator=(const SignalDispositionGuard&) = delete;
  /// 0, or the error number of the sigaction that failed when made.
  int error() const { return error_; }
  /// Puts the saved disposition back now; 0 or the error number.
  int Restore();

 private:
  int signal_;
  struct sigaction saved_ {};
  bool active_ = false;
  int error_ = 0;
};

/// Keeps a descriptor of the current directory and returns to it with
/// fchdir, so the way back works even when the directory's path changed or
/// is longer than a path buffer.
class WorkingDirectoryGuard {
 public:
  WorkingDirectoryGuard();
  ~WorkingDirectoryGuard();
  WorkingDirectoryGuard(const WorkingDirectoryGuard&) = delete;
  WorkingDirectoryGuard& operator=(const WorkingDirectoryGuard&) = delete;
  /// True when the current directory could be opened (and can be returned to).
  bool valid() const { return descriptor_ >= 0; }
  /// Descriptor of the saved directory (-1 when not valid).
  int descriptor() const { return descriptor_; }
  /// chdir(path); 0 or the error number.  Without a way back (not valid) the
  /// directory is not left at all: EBADF.
  int Change(const char* path);
  /// Returns to the saved directory now; 0 or the error number.
  int Restore();

 private:
  int descriptor_ = -1;
  bool changed_ = false;
};

/// Owns a FILE*: closes it when the object goes out of scope.  Close() closes
/// it early and says whether everything written reached the file.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(FILE* stream) : stream_(stream) {}
  ~FileHandle();
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  FILE* get() const { return stream_; }
  explicit operator bool() const { return stream_ != nullptr; }
  /// Closes the stream; 0, or the error number of a failed write or close.
  /// Nothing to close gives 0.
  int Close();

 private:
  FILE* stream_ = nullptr;
};

/// Owns a DIR*: closes it when the object goes out of scope.
class DirHandle {
 public:
  DirHandle() = default;
  explicit DirHandle(DIR* dir) : dir_(dir) {}
  ~DirHandle();
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;
  DIR* get() const { return dir_; }
  explicit operator bool() const { return dir_ != nullptr; }
  /// Closes the directory; 0 or the error number.
  int Close();

 private:
  DIR* dir_ = nullptr;
};
