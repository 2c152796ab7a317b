// The program's operator new and delete, which count the bytes they hand out, so that the
// page writers can keep their documents within a memory budget. qpdf allocates through them
// too. The count is kept in slots, one cache line each, so that threads do not contend.
#include "burst/heap.h"

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

// mimalloc, where the program is linked with it: found at run time, so that the library and
// its tests, which keep the C library's malloc, need not link it.
extern "C" {
void mi_collect(bool force) __attribute__((weak));                 // NOLINT
void mi_option_set(int option, long value) __attribute__((weak));  // NOLINT
}

namespace daverova {
namespace {

// Each thread counts in a slot of its own, which no other thread writes: a plain load and
// store then do, with none of the locked read-modify-write an atomic add costs on every
// allocation. Threads beyond the slots share the last one, with atomic adds. A block freed on
// another thread than the one that made it lowers that thread's count: the sum is right.
constexpr size_t kSlots = 128;

struct alignas(64) Slot {
  std::atomic<int64_t> bytes{0};
};

Slot slots[kSlots + 1];
std::atomic<size_t> slots_taken{0};

/// Adds `change` to the count of the calling thread.
void count(int64_t change) {
  thread_local const size_t slot = slots_taken.fetch_add(1, std::memory_order_relaxed);
  if (slot < kSlots) {
    std::atomic<int64_t>& bytes = slots[slot].bytes;
    bytes.store(bytes.load(std::memory_order_relaxed) + change, std::memory_order_relaxed);
  } else {
    slots[kSlots].bytes.fetch_add(change, std::memory_order_relaxed);
  }
}

void* allocate(size_t size) {
  void* pointer = std::malloc(size != 0 ? size : 1);
  if (pointer == nullptr) throw std::bad_alloc();
  count(static_cast<int64_t>(malloc_usable_size(pointer)));
  return pointer;
}

void* allocate_aligned(size_t size, std::align_val_t alignment) {
  const size_t align = static_cast<size_t>(alignment);
  void* pointer = nullptr;
  if (::posix_memalign(&pointer, align < sizeof(void*) ? sizeof(void*) : align,
                       size != 0 ? size : 1) != 0) {
    throw std::bad_alloc();
  }
  count(static_cast<int64_t>(malloc_usable_size(pointer)));
  return pointer;
}

void release(void* pointer) noexcept {
  if (pointer == nullptr) return;
  count(-static_cast<int64_t>(malloc_usable_size(pointer)));
  std::free(pointer);
}

}  // namespace

size_t heap_in_use() {
  int64_t total = 0;
  for (const Slot& slot : slots) total += slot.bytes.load(std::memory_order_relaxed);
  return total > 0 ? static_cast<size_t>(total) : 0;
}

}  // namespace daverova

// NOLINTBEGIN(misc-new-delete-overloads): every form is replaced, each calling the above.
void* operator new(size_t size) { return daverova::allocate(size); }
void* operator new[](size_t size) { return daverova::allocate(size); }
void* operator new(size_t size, const std::nothrow_t& /*tag*/) noexcept {
  try {
    return daverova::allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void* operator new(size_t size, std::align_val_t alignment) {
  return daverova::allocate_aligned(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return daverova::allocate_aligned(size, alignment);
}
void operator delete(void* pointer) noexcept { daverova::release(pointer); }
void operator delete[](void* pointer) noexcept { daverova::release(pointer); }
void operator delete(void* pointer, size_t /*size*/) noexcept { daverova::release(pointer); }
void operator delete[](void* pointer, size_t /*size*/) noexcept { daverova::release(pointer); }
void operator delete(void* pointer, const std::nothrow_t& /*tag*/) noexcept {
  daverova::release(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t& /*tag*/) noexcept {
  daverova::release(pointer);
}
void operator delete(void* pointer, std::align_val_t /*alignment*/) noexcept {
  daverova::release(pointer);
}
void operator delete[](void* pointer, std::align_val_t /*alignment*/) noexcept {
  daverova::release(pointer);
}
void operator delete(void* pointer, size_t /*size*/, std::align_val_t /*alignment*/) noexcept {
  daverova::release(pointer);
}
void operator delete[](void* pointer, size_t /*size*/, std::align_val_t /*alignment*/) noexcept {
  daverova::release(pointer);
}
// NOLINTEND(misc-new-delete-overloads)

namespace daverova {

void release_free_memory() {
  if (mi_collect != nullptr) {
    mi_collect(true);
  } else {
    ::malloc_trim(0);
  }
}

void tune_heap(size_t threads) {
  // On more than two threads, a thread's free pages go back to the system after a millisecond
  // rather than mimalloc's 25: a thread does not reuse what another freed, and held that long
  // they add about 120 MB to the peak on 15 threads (the reference manual: 408 MB, against
  // 281 MB so, for 5 % more processor time).
  constexpr int kDecommitDelayOption = 15;  // mi_option_decommit_delay
  constexpr long kMilliseconds = 1;
  if (mi_option_set != nullptr && threads > 2) mi_option_set(kDecommitDelayOption, kMilliseconds);
}

}  // namespace daverova
