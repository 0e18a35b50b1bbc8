// Fuzz target for the tar reader: every input is listed, scanned and then
// extracted into a fresh target directory. The target sits two levels below
// a root that also holds a sentinel file; the run aborts when the sentinel
// changes, when anything appears beside the target, when the probe name
// the hostile fixtures aim at shows up in /tmp, or when an extracted entry
// keeps a set-user-id or set-group-id bit.
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <set>
#include <string>

#include "util/kr_tar.h"

namespace {

const char kSentinelText[] = "sentinel: must not change";
const char kEscapeProbe[] = "/tmp/ombrel-kr-tar-escape";

// Formats every message, so that each format meets its arguments.
void Format(const char* format, ...) {
  char text[8192];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
}

int MakeWritable(const char* path, const struct stat* st, int type, FTW*) {
  if (type == FTW_D || type == FTW_DNR) chmod(path, 0700);
  (void)st;
  return 0;
}

int RemoveOne(const char* path, const struct stat*, int type, FTW*) {
  if (type == FTW_DP || type == FTW_D)
    rmdir(path);
  else
    unlink(path);
  return 0;
}

void RemoveTree(const std::string& path) {
  nftw(path.c_str(), MakeWritable, 16, FTW_PHYS);
  nftw(path.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
}

// Set by SetIdBit when an extracted entry carries a set-user-id or
// set-group-id bit (owners are not restored, so none may).
bool g_setIdFound = false;
int SetIdBit(const char*, const struct stat* st, int, FTW*) {
  if ((st->st_mode & (S_ISUID | S_ISGID)) != 0) g_setIdFound = true;
  return 0;
}

std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "kr_tar_fuzz: %s\n", what);
    abort();
  }
}

const std::string& Base() {
  static const std::string base = [] {
    char pattern[] = "/tmp/kr_tar_fuzz.XXXXXX";
    Check(mkdtemp(pattern) != nullptr, "cannot create a temporary directory");
    return std::string(pattern);
  }();
  static const bool cleanup = [] { return std::atexit([] { RemoveTree(Base()); }) == 0; }();
  (void)cleanup;
  return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& base = Base();
  const std::string archive = base + "/input.tar";
  const std::string root = base + "/root";
  const std::string target = root + "/a/b/target";
  RemoveTree(root);
  Check(mkdir(root.c_str(), 0700) == 0 && mkdir((root + "/a").c_str(), 0700) == 0 &&
            mkdir((root + "/a/b").c_str(), 0700) == 0 && mkdir(target.c_str(), 0700) == 0,
        "cannot create the target");
  // The target tree already holds links out of it, as hostile archives expect.
  Check(symlink("/tmp", (target + "/lnk").c_str()) == 0 && symlink("..", (target + "/up").c_str()) == 0,
        "cannot create the links");
  const std::string sentinel = root + "/sentinel";
  FILE* f = fopen(sentinel.c_str(), "w");
  Check(f != nullptr, "cannot create the sentinel");
  fputs(kSentinelText, f);
  fclose(f);
  f = fopen(archive.c_str(), "w");
  Check(f != nullptr, "cannot write the archive");
  fwrite(data, 1, size, f);
  fclose(f);

  TarInit("fuzz", nullptr, 1, Format);
  TarRead(archive.c_str(), kTarList, nullptr);
  TarRead(archive.c_str(), kTarScan, nullptr);
  TarRead(archive.c_str(), kTarExtract, target.c_str());

  Check(Entries(root) == std::set<std::string>{"a", "sentinel"}, "something appeared beside the target");
  Check(Entries(root + "/a") == std::set<std::string>{"b"}, "something appeared beside the target");
  Check(Entries(root + "/a/b") == std::set<std::string>{"target"}, "something appeared beside the target");
  struct stat st;
  Check(lstat(sentinel.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == sizeof kSentinelText - 1,
        "the sentinel changed");
  char text[sizeof kSentinelText] = {};
  f = fopen(sentinel.c_str(), "r");
  Check(f != nullptr && fread(text, 1, sizeof text, f) == sizeof kSentinelText - 1, "the sentinel changed");
  fclose(f);
  Check(strcmp(text, kSentinelText) == 0, "the sentinel changed");
  Check(access(kEscapeProbe, F_OK) != 0 && errno == ENOENT, "a member escaped into /tmp");
  g_setIdFound = false;
  nftw(target.c_str(), SetIdBit, 16, FTW_PHYS);
  Check(!g_setIdFound, "an extracted entry kept a set-id bit");
  return 0;
}
