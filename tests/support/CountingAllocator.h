// Replaces the global allocation functions of a test program, so that a test
// can count the allocations of a stretch of code or make the large ones fail.
// Include it in exactly one source file of a test program.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace testsupport {
/// Allocations made through operator new since the program started.
inline long gAllocations = 0;
/// Requests of at least this many bytes fail with std::bad_alloc; 0: none fail.
inline std::size_t gFailFromSize = 0;
}  // namespace testsupport

// None of these is inlined, so that the compiler does not pair malloc() and
// free() with new-expressions and delete-expressions.
__attribute__((noinline)) void* operator new(std::size_t size) {
  if (testsupport::gFailFromSize != 0 && size >= testsupport::gFailFromSize) throw std::bad_alloc();
  ++testsupport::gAllocations;
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }
