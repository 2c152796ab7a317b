# The allocator of daverova-burst: mimalloc (MIT) where it is installed. The burst allocates
# and frees a great many small objects (qpdf's object handles) on many threads at once, where
# the C library's malloc costs it a quarter of its time, more with every thread.
# daverova-index keeps the C library's: mimalloc's first block of address space is larger than
# a small limit (`ulimit -v` of 40 MB), and poppler's first allocation, before main, would
# then abort with no message of ours. AUTO takes mimalloc when it is found and says so when it is not;
# ON requires it; OFF keeps the C library's. The sanitizer and fuzzing builds keep their own
# allocator.
set(DAVEROVA_MIMALLOC AUTO CACHE STRING
    "Link daverova-burst with mimalloc: AUTO (when found), ON or OFF")
set_property(CACHE DAVEROVA_MIMALLOC PROPERTY STRINGS AUTO ON OFF)

set(DAVEROVA_WITH_MIMALLOC OFF)
string(TOUPPER "${DAVEROVA_MIMALLOC}" daverova_mimalloc_choice)
if(DAVEROVA_SANITIZE OR DAVEROVA_FUZZ)
  message(STATUS "Sanitizer build: daverova-burst keeps the sanitizer's allocator, not mimalloc")
elseif(daverova_mimalloc_choice STREQUAL "OFF")
  message(STATUS "DAVEROVA_MIMALLOC=OFF: daverova-burst uses the C library's malloc")
else()
  if(daverova_mimalloc_choice STREQUAL "ON")
    find_package(mimalloc CONFIG REQUIRED)
  else()
    find_package(mimalloc CONFIG QUIET)
  endif()
  if(TARGET mimalloc)
    set(DAVEROVA_WITH_MIMALLOC ON)
    message(STATUS "mimalloc ${mimalloc_VERSION} found: daverova-burst uses it")
  else()
    message(STATUS "mimalloc not found: daverova-burst uses the C library's malloc and is "
                   "slower on many threads (Debian: libmimalloc-dev, or scripts/install-deps)")
  endif()
endif()

# Gives `target`, an executable, mimalloc in place of malloc, when it is taken. The code that
# tunes it finds it at run time (src/burst/heap.cc).
function(daverova_use_allocator target)
  if(DAVEROVA_WITH_MIMALLOC)
    target_link_libraries(${target} PRIVATE mimalloc)
  endif()
endfunction()
