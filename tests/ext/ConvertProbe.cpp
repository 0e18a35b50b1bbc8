// A small program for the tests of the conversion library's placement: it
// converts one file to UTF-8 on standard output with the tool kit's
// conversion, so a test can copy it into an installation tree of its own
// (with or without the library beside it) and see what it finds there.
//
//   convert_probe <code> <file>
//
// Exit 0 on success; 1 with "<code>|<context>|<message>" on standard error.
#include <cstdio>
#include <cstdlib>

#include "ext/ExtConvert.h"
#include "ext/ExtErrors.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: convert_probe <code> <file>\n");
    return 2;
  }
  ExtError error;
  if (!ConvertFileToUtf8(nullptr, std::atoi(argv[1]), argv[2], nullptr, &error)) {
    std::fprintf(stderr, "%d|%s|%s\n", error.code, error.context, error.message);
    return 1;
  }
  return 0;
}
