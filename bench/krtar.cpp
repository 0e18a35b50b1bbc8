// Command-line driver of the kit's tar module, for side-by-side runs with
// other archivers: krtar [-v] create|list|extract ARCHIVE [PATHS...]
//   create  ARCHIVE PATH...   writes the paths (directories breadth-first)
//   list    ARCHIVE           prints one listing line per member
//   extract ARCHIVE [DIR]     extracts below DIR (default: current directory)
// The exit status is the module's result code.
#include <cstdio>
#include <cstring>

#include "util/kr_tar.h"

namespace {

int Usage() {
  fprintf(stderr, "usage: krtar [-v] create|list|extract ARCHIVE [PATHS...]\n");
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  int verbose = 0;
  if (arg < argc && strcmp(argv[arg], "-v") == 0) {
    verbose = 1;
    ++arg;
  }
  if (argc - arg < 2) return Usage();
  const char* command = argv[arg];
  const char* archive = argv[arg + 1];
  char** rest = argv + arg + 2;
  const int restCount = argc - arg - 2;
  if (strcmp(command, "create") == 0) {
    if (restCount == 0) return Usage();
    TarInit("krtar", stderr, verbose, nullptr);
    return TarCreate(archive, kTarDirEntries | kTarBreadthFirst, rest);
  }
  if (strcmp(command, "list") == 0) {
    TarInit("krtar", stdout, verbose, nullptr);
    return TarRead(archive, kTarList, nullptr);
  }
  if (strcmp(command, "extract") == 0) {
    TarInit("krtar", stderr, verbose, nullptr);
    return TarRead(archive, kTarExtract, restCount > 0 ? rest[0] : nullptr);
  }
  return Usage();
}
