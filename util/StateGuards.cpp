// Guards of process state and owners of stdio handles.
#include "util/StateGuards.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

// ---------------------------------------------------------------- signal disposition

SignalDispositionGuard::SignalDispositionGuard(int signal, void (*handler)(int)) : signal_(signal) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = handler;
  if (sigaction(signal, &action, &saved_) == 0) {
    active_ = true;
  } else {
    error_ = errno;
  }
}

SignalDispositionGuard::~SignalDispositionGuard() { Restore(); }

int SignalDispositionGuard::Restore() {
  if (!active_) return 0;
  active_ = false;
  return sigaction(signal_, &saved_, nullptr) == 0 ? 0 : errno;
}

// ---------------------------------------------------------------- working directory

WorkingDirectoryGuard::WorkingDirectoryGuard() {
  // O_PATH needs no read permission on the directory, and fchdir accepts it.
  descriptor_ = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

WorkingDirectoryGuard::~WorkingDirectoryGuard() {
  Restore();
  if (descriptor_ >= 0) close(descriptor_);
}

int WorkingDirectoryGuard::Change(const char* path) {
  if (descriptor_ < 0) return EBADF;
  if (path == nullptr) return ENOENT;
  if (chdir(path) != 0) return errno;
  changed_ = true;
  return 0;
}

int WorkingDirectoryGuard::Restore() {
  if (!changed_) return 0;
  changed_ = false;
  return fchdir(descriptor_) == 0 ? 0 : errno;
}

// ---------------------------------------------------------------- stdio handles

FileHandle::~FileHandle() { Close(); }

int FileHandle::Close() {
  if (stream_ == nullptr) return 0;
  FILE* stream = stream_;
  stream_ = nullptr;
  // A write error seen earlier counts as much as one the close reports.
  const bool failedBefore = std::ferror(stream) != 0;
  errno = 0;
  if (std::fclose(stream) != 0) return errno != 0 ? errno : EIO;
  return failedBefore ? EIO : 0;
}

DirHandle::~DirHandle() { Close(); }

int DirHandle::Close() {
  if (dir_ == nullptr) return 0;
  DIR* dir = dir_;
  dir_ = nullptr;
  return closedir(dir) == 0 ? 0 : errno;
}
