// Guards that put process-wide state back on every path.
#include "ext/ExtGuards.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>

#include "ext/ExtErrors.h"
#include "ext/ExtProcess.h"

// ---------------------------------------------------------------- environment variable

EnvironmentVariableGuard::EnvironmentVariableGuard(std::string name) : name_(std::move(name)) {
  // An unset variable leaves saved_ empty, so Restore removes the variable again instead of
  // setting it to an empty string.
  if (const char* value = std::getenv(name_.c_str())) saved_ = value;
}

EnvironmentVariableGuard::~EnvironmentVariableGuard() {
  // A destructor cannot report, so any failure of the restore is recorded in a throwaway error and
  // dropped.
  ExtError scratch;
  Restore(&scratch);
}

int EnvironmentVariableGuard::Set(const char* value, ExtError* error) {
  ClearExtError(error);
  // Marked before setenv is tried, so the destructor restores the saved value even when the change
  // fails.
  changed_ = true;
  // A NULL value sets the variable to an empty string; only Unset removes it.
  if (setenv(name_.c_str(), value != nullptr ? value : "", 1) != 0) {
    SetExtError(errno, name_.c_str(), error);
    return 0;
  }
  return 1;
}

int EnvironmentVariableGuard::Unset(ExtError* error) {
  ClearExtError(error);
  changed_ = true;
  if (unsetenv(name_.c_str()) != 0) {
    SetExtError(errno, name_.c_str(), error);
    return 0;
  }
  return 1;
}

int EnvironmentVariableGuard::Restore(ExtError* error) {
  ClearExtError(error);
  if (!changed_) return 1;
  // Cleared before the restore is tried, so a failing restore is not repeated by a second call or
  // by the destructor.
  changed_ = false;
  const int rc = saved_ ? setenv(name_.c_str(), saved_->c_str(), 1) : unsetenv(name_.c_str());
  if (rc != 0) {
    SetExtError(errno, name_.c_str(), error);
    return 0;
  }
  return 1;
}

// ---------------------------------------------------------------- standard handle

StdHandleRedirection::~StdHandleRedirection() {
  ExtError scratch;
  Restore(&scratch);
}

int StdHandleRedirection::Redirect(int handle, const char* fileName, ExtError* error) {
  ExtError scratch;
  // Any earlier redirection is undone first, so its saved descriptor is not overwritten and lost.
  Restore(&scratch);
  if (RedirectStdHandle(handle, fileName, &stream_, &savedDescriptor_, error) == 0) {
    // After a failure the fields are reset, so Restore and the destructor have nothing to undo.
    savedDescriptor_ = -1;
    stream_ = nullptr;
    return 0;
  }
  handle_ = handle;
  return 1;
}

int StdHandleRedirection::Restore(ExtError* error) {
  ClearExtError(error);
  if (savedDescriptor_ < 0) return 1;
  const int saved = savedDescriptor_;
  FILE* stream = stream_;
  // The fields are emptied before RestoreStdHandle runs, so a failure is attempted only once.
  savedDescriptor_ = -1;
  stream_ = nullptr;
  return RestoreStdHandle(handle_, saved, stream, error);
}

// ---------------------------------------------------------------- SIGCHLD

SigchldGuard::SigchldGuard(void (*disposition)(int)) : guard_(SIGCHLD, disposition) {}

SigchldGuard::~SigchldGuard() = default;

void SigchldGuard::Restore() { guard_.Restore(); }

// ---------------------------------------------------------------- locale

LocaleGuard::LocaleGuard() {
  // The name returned by setlocale lives only until the next call: copy it.
  if (const char* current = std::setlocale(LC_ALL, nullptr)) {
    saved_ = current;
    active_ = true;
  }
}

LocaleGuard::~LocaleGuard() { Restore(); }

int LocaleGuard::Restore() {
  if (!active_) return 1;
  // The saved name is applied once; 0 when setlocale rejects it.
  active_ = false;
  return std::setlocale(LC_ALL, saved_.c_str()) != nullptr ? 1 : 0;
}

// ---------------------------------------------------------------- current directory

CurrentDirectoryGuard::CurrentDirectoryGuard() = default;

CurrentDirectoryGuard::~CurrentDirectoryGuard() = default;

int CurrentDirectoryGuard::Change(const char* path, ExtError* error) {
  ClearExtError(error);
  const int rc = guard_.Change(path);
  if (rc != 0) {
    // Without a way back the directory is not left at all.
    SetExtError(rc, rc == EBADF && !guard_.valid() ? "CurrentDirectoryGuard" : path != nullptr ? path : "NULL",
                error);
    return 0;
  }
  return 1;
}

int CurrentDirectoryGuard::Restore(ExtError* error) {
  ClearExtError(error);
  // A nonzero code is an errno value and is recorded as the error.
  const int rc = guard_.Restore();
  if (rc != 0) {
    SetExtError(rc, "CurrentDirectoryGuard", error);
    return 0;
  }
  return 1;
}
