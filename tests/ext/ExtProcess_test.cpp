// Allocation that reports failure in an ExtError, and scratch buffers.
#include "ext/ExtProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "ext/ExtErrors.h"

// Under the address sanitizer an impossible request must fail the way the C
// allocator does (NULL) instead of stopping the test program.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// A request no allocator can satisfy.
const std::size_t kImpossible = std::numeric_limits<std::size_t>::max() - 4096;

// A record holding a stale error, to show that every operation clears it.
ExtError StaleError() {
  ExtError error;
  SetExtError(EIO, "stale", &error);
  return error;
}

void ExpectNoMemory(const ExtError& error, const char* context) {
  EXPECT_EQ(error.code, ENOMEM);
  EXPECT_STREQ(error.context, context);
  EXPECT_STREQ(error.message, std::strerror(ENOMEM));
}

TEST(ExtProcessTest, AllocMemoryReportsZeroSizeAndFailure) {
  ExtError error = StaleError();
  void* block = AllocMemory(16, &error);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(error.code, 0);
  EXPECT_STREQ(error.context, "");
  std::free(block);

  EXPECT_EQ(AllocMemory(0, &error), nullptr);
  ExpectNoMemory(error, "AllocMemory (Size=0)");
  EXPECT_EQ(AllocMemory(kImpossible, &error), nullptr);
  ExpectNoMemory(error, "AllocMemory");
}

TEST(ExtProcessTest, ReallocMemoryKeepsOrReleasesTheBlock) {
  ExtError error = StaleError();
  char* block = static_cast<char*>(AllocMemory(4, &error));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "abc", 4);

  block = static_cast<char*>(ReallocMemory(block, 4096, &error));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(error.code, 0);
  EXPECT_STREQ(block, "abc");

  // A failed request leaves the old block allocated and intact.
  EXPECT_EQ(ReallocMemory(block, kImpossible, &error), nullptr);
  ExpectNoMemory(error, "ReallocMemory");
  EXPECT_STREQ(block, "abc");

  // Size 0 releases the block (the leak checker sees it otherwise).
  EXPECT_EQ(ReallocMemory(block, 0, &error), nullptr);
  ExpectNoMemory(error, "ReallocMemory (Size=0)");
}

TEST(ExtProcessTest, StrDupCopiesTheString) {
  ExtError error = StaleError();
  const std::string text = "some\x01text";
  char* copy = StrDup(text.c_str(), &error);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, text.c_str());
  EXPECT_EQ(std::string(copy), text);
  EXPECT_EQ(error.code, 0);
  std::free(copy);

  EXPECT_EQ(StrDup(nullptr, &error), nullptr);
  EXPECT_EQ(error.code, EINVAL);
  EXPECT_STREQ(error.context, "StrDup");
}

TEST(ExtProcessTest, ScratchGrowsByAtLeastOneChunk) {
  const struct {
    std::size_t request;
    std::size_t size;  // expected size afterwards, starting from 1024
  } cases[] = {
      {0, 1024}, {500, 1024}, {1024, 1024}, {1025, 2048}, {2047, 2048}, {2048, 2048}, {5000, 5000}, {5001, 5001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    ScratchBuffer scratch{nullptr, 0};
    ExtError error = StaleError();
    ASSERT_EQ(PrepareScratch(&scratch, &error), 1);
    EXPECT_EQ(error.code, 0);
    ASSERT_NE(scratch.pointer, nullptr);
    ASSERT_EQ(scratch.size, 1024u);
    std::memset(scratch.pointer, 'k', scratch.size);

    EXPECT_EQ(GrowScratch(&scratch, c.request, &error), 1);
    EXPECT_EQ(scratch.size, c.size);
    // The old content moves along; the new bytes are writable.
    EXPECT_EQ(std::string(scratch.pointer, 1024), std::string(1024, 'k'));
    std::memset(scratch.pointer, 'n', scratch.size);
    std::free(scratch.pointer);
  }
}

TEST(ExtProcessTest, ScratchFromNothingAndAfterFailure) {
  ExtError error;
  ScratchBuffer scratch{nullptr, 0};
  // Growing a buffer that was never prepared allocates it.
  ASSERT_EQ(GrowScratch(&scratch, 10, &error), 1);
  EXPECT_EQ(scratch.size, 1024u);
  char* const first = scratch.pointer;
  ASSERT_NE(first, nullptr);

  // Preparing a buffer that already has a block keeps it.
  EXPECT_EQ(PrepareScratch(&scratch, &error), 1);
  EXPECT_EQ(scratch.pointer, first);
  EXPECT_EQ(scratch.size, 1024u);

  // A failed growth leaves an empty buffer that can be prepared again.
  EXPECT_EQ(GrowScratch(&scratch, kImpossible, &error), 0);
  ExpectNoMemory(error, "ReallocMemory");
  EXPECT_EQ(scratch.pointer, nullptr);
  EXPECT_EQ(scratch.size, 0u);
  EXPECT_EQ(GrowScratch(&scratch, std::numeric_limits<std::size_t>::max(), &error), 0);
  ExpectNoMemory(error, "ReallocMemory");
  EXPECT_EQ(PrepareScratch(&scratch, &error), 1);
  EXPECT_EQ(scratch.size, 1024u);
  std::free(scratch.pointer);
}

}  // namespace
