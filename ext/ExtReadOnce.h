// One reading of the machine per report.  A report lists every product and
// each product asks again for what others asked before it (the VSE list,
// each VSE's configuration, an Oracle home's version).  While a
// ReadMachineOnce object lives, discovery modules keep what they read and
// answer later questions from memory; without one, every call reads the
// machine afresh, as a library caller changing files between calls expects.
#pragma once

#include <cstdint>

class ReadMachineOnce {
 public:
  ReadMachineOnce();
  ~ReadMachineOnce();
  ReadMachineOnce(const ReadMachineOnce&) = delete;
  ReadMachineOnce& operator=(const ReadMachineOnce&) = delete;
};

/// The reading that kept results belong to: 0 while no ReadMachineOnce
/// lives (keep nothing), else a number that changes with every outermost
/// ReadMachineOnce (results kept under another number are stale).
uint64_t ReadOnceGeneration();

/// A module's kept results, emptied whenever the reading changes.
template <class Memory>
class ReadOnceMemory {
 public:
  /// The module's memory for the current reading, or nullptr when nothing
  /// may be kept.
  Memory* Current() {
    const uint64_t generation = ReadOnceGeneration();
    if (generation == 0) {
      memory_ = Memory();
      generation_ = 0;
      return nullptr;
    }
    if (generation != generation_) {
      memory_ = Memory();
      generation_ = generation;
    }
    return &memory_;
  }

 private:
  Memory memory_;
  uint64_t generation_ = 0;
};
