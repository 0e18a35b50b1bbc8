// Process-wide state of the installer.
#include "installer/InstallerState.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "util/trace.h"

namespace {

// Owned by this module; set once at start-up by main().
std::string programName = "installer";
int traceLevel = 0;

}  // namespace

const char* InstallerProgramName() { return programName.c_str(); }

void SetInstallerProgramName(const char* argv0) {
  const char* slash = std::strrchr(argv0, '/');
  programName = slash != nullptr ? slash + 1 : argv0;
}

int InstallerTraceLevel() { return traceLevel; }
void RaiseInstallerTraceLevel() { ++traceLevel; }

void InstallerTrace(const char* format, ...) {
  if (traceLevel == 0) return;
  FILE* out = TraceStream();
  va_list args;
  va_start(args, format);
  std::vfprintf(out, format, args);
  va_end(args);
  std::fflush(out);
}
