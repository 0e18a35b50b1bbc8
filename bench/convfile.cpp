// Command-line driver of the file conversion into UTF-8 for the side-by-side
// comparison with the system's iconv command (bench/convert_compare.sh).
//
//   convfile <code> <source> [<target>]     target omitted: standard output
//
// Exit 0 on success; 1 with the error record on standard error.
#include <cstdio>
#include <cstdlib>

#include "ext/ExtConvert.h"
#include "ext/ExtErrors.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: convfile <code> <source> [<target>]\n");
    return 2;
  }
  ExtError error;
  if (!ConvertFileToUtf8(nullptr, std::atoi(argv[1]), argv[2], argc == 4 ? argv[3] : nullptr, &error)) {
    std::fprintf(stderr, "OS Error: %d -> %s [%s]\n", error.code, error.message, error.context);
    return 1;
  }
  return 0;
}
