// The burst's allocator settings, in a test program linked with mimalloc as daverova-burst is.
#include <gtest/gtest.h>
#include <mimalloc.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "burst/heap.h"

namespace daverova_test {
namespace {

/// The resident set of this process, in bytes.
long resident_bytes() {
  long pages = 0;
  long resident = 0;
  FILE* const statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
  std::fclose(statm);
  return read == 2 ? resident * ::sysconf(_SC_PAGESIZE) : -1;
}

TEST(HeapTuning, ManyThreadsGiveFreePagesBackAfterAMillisecond) {
  daverova::tune_heap(15);
  EXPECT_EQ(mi_option_get(mi_option_decommit_delay), 1);
}

TEST(HeapTuning, OneOrTwoThreadsKeepTheAllocatorsDelay) {
  const long before = mi_option_get(mi_option_decommit_delay);
  daverova::tune_heap(2);
  daverova::tune_heap(1);
  EXPECT_EQ(mi_option_get(mi_option_decommit_delay), before);
  EXPECT_GT(before, 1);
}

// What the first reading held (the whole document, in small objects) goes back to the system
// when it is freed, so that the writing threads' documents are not held on top of it.
TEST(HeapTuning, AFreedDocumentIsGivenBack) {
  constexpr size_t kBlocks = 400000;
  constexpr size_t kBlockSize = 400;  // 160 MB, as a large document's objects
  std::vector<std::unique_ptr<char[]>> blocks;
  blocks.reserve(kBlocks);
  for (size_t i = 0; i < kBlocks; ++i) {
    blocks.emplace_back(new char[kBlockSize]);
    blocks.back()[0] = static_cast<char>(i);
    blocks.back()[kBlockSize - 1] = static_cast<char>(i);
  }
  const long full = resident_bytes();
  blocks.clear();
  blocks.shrink_to_fit();
  daverova::release_free_memory();
  const long after = resident_bytes();
  ASSERT_GT(full, 0);
  EXPECT_LT(after, full - static_cast<long>(kBlocks * kBlockSize * 3 / 4))
      << "resident " << full / 1048576 << " MB with the blocks, " << after / 1048576
      << " MB after they were freed";
}

}  // namespace
}  // namespace daverova_test
