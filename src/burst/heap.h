#pragma once

#include <cstddef>

namespace daverova {

/// The bytes that operator new has handed out and not yet taken back, on every thread: what
/// the documents hold. Cheap enough to ask at every run of pages.
size_t heap_in_use();

/// Gives the free memory of the heap back to the system, after a large document was freed.
void release_free_memory();

/// Tunes the allocator for `threads` writing threads (with many, free memory goes back sooner).
void tune_heap(size_t threads);

}  // namespace daverova
