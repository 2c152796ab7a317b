// The heap count the page writers keep their budget by: every block counted while it lives,
// whichever threads make and free it, and however many threads there are.
#include "burst/heap.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace daverova_test {
namespace {

constexpr size_t kMegabyte = size_t{1} << 20;

// The count against `expected`, within what the test's own small blocks and the threads'
// bookkeeping may add.
void expect_near(size_t counted, size_t expected, const char* when) {
  EXPECT_GE(counted + kMegabyte / 4, expected) << when;
  EXPECT_LE(counted, expected + kMegabyte) << when;
}

TEST(HeapCount, ABlockMadeOnOneThreadAndFreedOnAnotherIsCountedWhileItLives) {
  const size_t before = daverova::heap_in_use();
  std::unique_ptr<char[]> block;
  std::thread([&] { block = std::make_unique<char[]>(8 * kMegabyte); }).join();
  expect_near(daverova::heap_in_use(), before + 8 * kMegabyte, "while the block lives");
  std::thread([&] { block.reset(); }).join();
  expect_near(daverova::heap_in_use(), before, "after another thread freed it");
}

TEST(HeapCount, ThreadsBeyondTheSlotsAreCountedToo) {
  const size_t before = daverova::heap_in_use();
  constexpr size_t kThreads = 300;
  constexpr size_t kBlock = 16 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks(kThreads);
  for (size_t round = 0; round < 2; ++round) {
    std::vector<std::thread> threads;
    for (size_t i = round; i < kThreads; i += 2) {
      threads.emplace_back([&blocks, i] { blocks[i] = std::make_unique<char[]>(kBlock); });
    }
    for (std::thread& thread : threads) thread.join();
  }
  expect_near(daverova::heap_in_use(), before + kThreads * kBlock, "while the blocks live");
  blocks.clear();
  expect_near(daverova::heap_in_use(), before, "after the blocks were freed");
}

}  // namespace
}  // namespace daverova_test
