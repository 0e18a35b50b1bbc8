// Fake machines: private namespaces with fixture files over system paths.
#include "tests/support/FakeMachine.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void SetupFailed(const std::string& what) {
  std::fprintf(stderr, "fake machine: %s: %s\n", what.c_str(), std::strerror(errno));
  _exit(kChildSetupFailed);
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/// The nearest existing ancestor directory of path.
std::string ExistingAncestor(const std::string& path) {
  fs::path p = fs::path(path).parent_path();
  while (!p.empty() && p != "/" && !Exists(p.string())) p = p.parent_path();
  return p.empty() ? "/" : p.string();
}

}  // namespace

FakeMachine::FakeMachine() : root_(dir_ / "fs") {
  fs::create_directories(root_);
  fs::create_directories(dir_ / "overlay");
}

std::string FakeMachine::Write(const std::string& relative, const std::string& content, int mode) {
  WriteFile(Path(relative), content, mode);
  return Path(relative);
}

std::string FakeMachine::WriteScript(const std::string& relative, const std::string& body) {
  return Write(relative, "#!/bin/sh\n" + body, 0755);
}

std::string FakeMachine::MakeDir(const std::string& relative) {
  fs::create_directories(Path(relative));
  return Path(relative);
}

void FakeMachine::MountOver(const std::string& systemPath, const std::string& fixturePath) {
  mounts_.emplace_back(systemPath, fixturePath);
}

void FakeMachine::Hide(const std::string& systemPath) { hidden_.push_back(systemPath); }

namespace {

std::optional<std::string> Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// The ODBC configuration named by the environment the test program was
// started with: the machine's, not a fixture a test names later.  Read once
// when the program loads, before any test changes the environment.
const std::optional<std::string> gStartupOdbcIni = Variable("ODBCINI");
const std::optional<std::string> gStartupHome = Variable("HOME");

/// The paths hidden on every run: the product paths, the per-user ODBC
/// configuration of the user running the tests, and what the test added.
std::vector<std::string> PathsToHide(const std::vector<std::string>& extra) {
  std::vector<std::string> paths(kProductPaths.begin(), kProductPaths.end());
  if (gStartupHome && !gStartupHome->empty()) paths.push_back(*gStartupHome + "/.odbc.ini");
  if (gStartupOdbcIni && !gStartupOdbcIni->empty() && gStartupOdbcIni->front() == '/') {
    paths.push_back(*gStartupOdbcIni);
  }
  paths.insert(paths.end(), extra.begin(), extra.end());
  return paths;
}

/// True when path is dir or lies below it.
bool IsWithin(const std::string& path, const std::string& dir) {
  return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/');
}

}  // namespace

void FakeMachine::SetHost(const std::string& name, const std::string& address) {
  hostName_ = name;
  hostAddress_ = address;
}

void FakeMachine::AddHostEntry(const std::string& name, const std::string& address) {
  extraHosts_ += address + "\t" + name + "\n";
}

// Runs in the forked child, before exec.
void FakeMachine::EnterNamespace() const {
  if (unshare(CLONE_NEWNS | CLONE_NEWUTS) != 0) SetupFailed("unshare(CLONE_NEWNS | CLONE_NEWUTS)");
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) SetupFailed("make / private");

  std::vector<std::pair<std::string, std::string>> mounts = mounts_;
  mounts.emplace_back("/etc/hosts", dir_ / "hosts");
  mounts.emplace_back("/etc/nsswitch.conf", dir_ / "nsswitch.conf");

  // The machine's own products disappear: an empty file system over a
  // directory, /dev/null over anything else.  The fixtures are mounted
  // afterwards, over them or inside them.
  std::vector<std::string> toEmpty, toNull;
  for (const std::string& path : PathsToHide(hidden_)) {
    if (Exists(path)) (IsDirectory(path) ? toEmpty : toNull).push_back(path);
  }

  // Missing mount points need their parents created.  The nearest existing
  // ancestor gets an overlay whose upper layer lives in the temporary
  // directory, so the directories appear only inside the namespace; inside
  // a directory about to be emptied they are simply created, as its empty
  // file system exists only in the namespace.  The overlays come first, as
  // an overlay would cover the hiding mounts below it.
  std::set<std::string> overlaid;
  for (const auto& [target, source] : mounts) {
    if (Exists(target)) continue;
    std::string ancestor = ExistingAncestor(target);
    if (std::any_of(toEmpty.begin(), toEmpty.end(), [&](const std::string& dir) { return IsWithin(ancestor, dir); })) {
      continue;
    }
    if (ancestor == "/") {
      errno = EINVAL;
      SetupFailed("no overlay on / for " + target);
    }
    if (!overlaid.insert(ancestor).second) continue;
    // Named after the child, so every run of the same machine gets its own.
    std::string tag = std::to_string(getpid()) + "-" + std::to_string(overlaid.size());
    std::string upper = dir_ / ("overlay/upper" + tag), work = dir_ / ("overlay/work" + tag);
    if (mkdir(upper.c_str(), 0755) != 0 || mkdir(work.c_str(), 0755) != 0) SetupFailed("overlay directories");
    std::string options = "lowerdir=" + ancestor + ",upperdir=" + upper + ",workdir=" + work;
    if (mount("overlay", ancestor.c_str(), "overlay", 0, options.c_str()) != 0) SetupFailed("overlay " + ancestor);
  }
  // A path inside a directory emptied before it is gone already.
  for (const std::string& path : toEmpty) {
    if (!Exists(path)) continue;
    if (mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) SetupFailed("hide " + path);
  }
  for (const std::string& path : toNull) {
    if (!Exists(path)) continue;
    if (mount("/dev/null", path.c_str(), nullptr, MS_BIND, nullptr) != 0) SetupFailed("hide " + path);
  }
  for (const auto& [target, source] : mounts) {
    if (!Exists(target)) {
      std::error_code ec;
      fs::create_directories(fs::path(target).parent_path(), ec);
      if (IsDirectory(source)) {
        if (mkdir(target.c_str(), 0755) != 0) SetupFailed("mkdir " + target);
      } else {
        FILE* f = std::fopen(target.c_str(), "w");
        if (!f) SetupFailed("create " + target);
        std::fclose(f);
      }
    }
    if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
      SetupFailed("bind " + source + " over " + target);
  }
  if (sethostname(hostName_.c_str(), hostName_.size()) != 0) SetupFailed("sethostname");
}

RunResult FakeMachine::Run(const std::string& program, const std::vector<std::string>& args, RunOptions options,
                           const std::string& argv0) const {
  WriteFile(dir_ / "hosts", "127.0.0.1\tlocalhost\n" + hostAddress_ + "\t" + hostName_ + "\n" + extraHosts_);
  WriteFile(dir_ / "nsswitch.conf", "passwd: files\ngroup: files\nhosts: files\n");
  // The machine's ODBCINI does not reach the program; one the test set does.
  if (options.env.count("ODBCINI") == 0 && gStartupOdbcIni && Variable("ODBCINI") == gStartupOdbcIni) {
    options.unset.push_back("ODBCINI");
  }
  options.childSetup = [this] { EnterNamespace(); };
  RunResult r = RunProgram(program, args, options, argv0);
  if (r.status == kChildSetupFailed && r.err.rfind("fake machine:", 0) == 0) {
    ADD_FAILURE() << "cannot create the fake machine: " << r.err;
  }
  return r;
}

}  // namespace testsupport
