// The program's operator new and delete, which count the bytes they hand out, so that the
// page writers can keep their documents within a memory budget. qpdf allocates through them
// too. The count is kept in slots, one cache line each, so that threads do not contend.
#include "burst/heap.h"

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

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
