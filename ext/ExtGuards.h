// Guards for the process-wide state that an operation changes for its
// duration: an environment variable, a redirected standard handle, the
// SIGCHLD disposition, the locale and the current directory.  Each guard
// saves the state when it is made and puts it back when it goes out of
// scope, so restoration happens on every path, success and failure alike.
// Every operation of the tool kit that changes such state uses these guards.
// The SIGCHLD and current-directory guards are the utility library's guards
// (util/StateGuards.h) with failures reported in an ExtError.
//
// Restore() puts the state back early and reports a failure in the caller's
// ExtError; the destructor restores whatever is still changed and records a
// failure only in a scratch record, so it never replaces a first error.
#pragma once

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>

#include "util/StateGuards.h"

struct ExtError;

/// Saves one environment variable (its value, or that it is unset) and puts
/// it back: set to the saved value, or removed again.
class EnvironmentVariableGuard {
 public:
  explicit EnvironmentVariableGuard(std::string name);
  ~EnvironmentVariableGuard();
  EnvironmentVariableGuard(const EnvironmentVariableGuard&) = delete;
  EnvironmentVariableGuard& operator=(const EnvironmentVariableGuard&) = delete;

  /// The value the variable had when the guard was made; none when unset.
  const std::optional<std::string>& saved() const { return saved_; }
  /// setenv(name, value); 1 or 0 with errno and the name as context.
  int Set(const char* value, ExtError* error);
  /// unsetenv(name); 1 or 0 with errno and the name as context.
  int Unset(ExtError* error);
  /// Puts the saved state back now.  1 or 0 with errno and the name.
  int Restore(ExtError* error);

 private:
  std::string name_;
  std::optional<std::string> saved_;
  bool changed_ = false;
};

/// A standard handle (0, 1 or 2) redirected to a file with
/// RedirectStdHandle and put back with RestoreStdHandle.
class StdHandleRedirection {
 public:
  StdHandleRedirection() = default;
  ~StdHandleRedirection();
  StdHandleRedirection(const StdHandleRedirection&) = delete;
  StdHandleRedirection& operator=(const StdHandleRedirection&) = delete;

  /// Redirects the handle to the file (appending for output handles,
  /// reading for standard input).  1 or 0 with the error of RedirectStdHandle.
  int Redirect(int handle, const char* fileName, ExtError* error);
  /// Puts the saved handle back; nothing to do gives 1.  1 or 0 with the
  /// error of RestoreStdHandle.
  int Restore(ExtError* error);
  bool active() const { return savedDescriptor_ >= 0; }

 private:
  int handle_ = -1;
  int savedDescriptor_ = -1;
  FILE* stream_ = nullptr;
};

/// Sets the SIGCHLD disposition (by default SIG_DFL, so that pclose and
/// system can wait for their child) and puts the previous one back.
class SigchldGuard {
 public:
  explicit SigchldGuard(void (*disposition)(int) = SIG_DFL);
  ~SigchldGuard();
  SigchldGuard(const SigchldGuard&) = delete;
  SigchldGuard& operator=(const SigchldGuard&) = delete;
  /// Puts the saved disposition back now.
  void Restore();

 private:
  SignalDispositionGuard guard_;
};

/// Saves the LC_ALL locale name and sets it back with setlocale.
class LocaleGuard {
 public:
  LocaleGuard();
  ~LocaleGuard();
  LocaleGuard(const LocaleGuard&) = delete;
  LocaleGuard& operator=(const LocaleGuard&) = delete;
  const std::string& saved() const { return saved_; }
  /// Puts the saved locale back now; 1, or 0 when setlocale refuses it.
  int Restore();

 private:
  std::string saved_;
  bool active_ = false;
};

/// Keeps a descriptor of the current directory and returns to it with
/// fchdir, so the way back works even when the directory's path changed
/// or is longer than a path buffer.
class CurrentDirectoryGuard {
 public:
  CurrentDirectoryGuard();
  ~CurrentDirectoryGuard();
  CurrentDirectoryGuard(const CurrentDirectoryGuard&) = delete;
  CurrentDirectoryGuard& operator=(const CurrentDirectoryGuard&) = delete;
  /// 1 when the current directory could be opened (and can be returned to).
  bool valid() const { return guard_.valid(); }
  /// chdir(path); 1 or 0 with errno and the path as context.
  int Change(const char* path, ExtError* error);
  /// Returns to the saved directory now; 1 or 0 with errno and the context
  /// "CurrentDirectoryGuard".
  int Restore(ExtError* error);

 private:
  WorkingDirectoryGuard guard_;
};
