// One reading of the machine per report: the scope object and its number.
#include "ext/ExtReadOnce.h"

namespace {

/// Owned by the ReadMachineOnce objects: how many live, and the number of
/// the outermost one's reading.
int gDepth = 0;
uint64_t gLastGeneration = 0;
uint64_t gGeneration = 0;

}  // namespace

ReadMachineOnce::ReadMachineOnce() {
  if (gDepth++ == 0) gGeneration = ++gLastGeneration;
}

ReadMachineOnce::~ReadMachineOnce() {
  if (--gDepth == 0) gGeneration = 0;
}

uint64_t ReadOnceGeneration() { return gGeneration; }
