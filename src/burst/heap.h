#pragma once

#include <cstddef>

namespace daverova {

/// The bytes that operator new has handed out and not yet taken back, on every thread: what
/// the documents hold. Cheap enough to ask at every run of pages.
size_t heap_in_use();

}  // namespace daverova
