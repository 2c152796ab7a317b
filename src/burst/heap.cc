// The program's operator new and delete, which count the bytes they hand out, so that the
// page writers can keep their documents within a memory budget. qpdf allocates through them
// too. The count is kept in shards, one cache line each, so that threads do not contend.
#include "burst/heap.h"

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <thread>

namespace daverova {
namespace {

constexpr size_t kShards = 32;

struct alignas(64) Shard {
  std::atomic<int64_t> bytes{0};
};

Shard shards[kShards];

Shard& my_shard() {
  thread_local Shard& shard =
      shards[std::hash<std::thread::id>()(std::this_thread::get_id()) % kShards];
  return shard;
}

void* allocate(size_t size) {
  void* pointer = std::malloc(size != 0 ? size : 1);
  if (pointer == nullptr) throw std::bad_alloc();
  my_shard().bytes.fetch_add(static_cast<int64_t>(malloc_usable_size(pointer)),
                             std::memory_order_relaxed);
  return pointer;
}

void* allocate_aligned(size_t size, std::align_val_t alignment) {
  const size_t align = static_cast<size_t>(alignment);
  void* pointer = nullptr;
  if (::posix_memalign(&pointer, align < sizeof(void*) ? sizeof(void*) : align,
                       size != 0 ? size : 1) != 0) {
    throw std::bad_alloc();
  }
  my_shard().bytes.fetch_add(static_cast<int64_t>(malloc_usable_size(pointer)),
                             std::memory_order_relaxed);
  return pointer;
}

void release(void* pointer) noexcept {
  if (pointer == nullptr) return;
  my_shard().bytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(pointer)),
                             std::memory_order_relaxed);
  std::free(pointer);
}

}  // namespace

size_t heap_in_use() {
  int64_t total = 0;
  for (const Shard& shard : shards) total += shard.bytes.load(std::memory_order_relaxed);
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
