# Reliability builds: AddressSanitizer with UndefinedBehaviorSanitizer for everything
# (DAVEROVA_SANITIZE), and the libFuzzer targets of fuzz/ (DAVEROVA_FUZZ, clang only, which
# implies the sanitizers). The flags go to the daverova_options target, which every one of
# our targets links.
option(DAVEROVA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(DAVEROVA_FUZZ "Build the libFuzzer targets in fuzz/ (needs clang)" OFF)

set(DAVEROVA_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer
                             -fno-sanitize-recover=all)

if(DAVEROVA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR
      "DAVEROVA_FUZZ=ON needs clang (libFuzzer), but the C++ compiler is "
      "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}. Configure with "
      "-DCMAKE_CXX_COMPILER=clang++ (Debian: clang-14 and libclang-rt-14-dev).")
  endif()
  # Coverage instrumentation for the code under test; only the fuzz targets link the
  # fuzzer's main.
  target_compile_options(daverova_options INTERFACE ${DAVEROVA_SANITIZER_FLAGS}
                         -fsanitize=fuzzer-no-link)
  target_link_options(daverova_options INTERFACE ${DAVEROVA_SANITIZER_FLAGS})
elseif(DAVEROVA_SANITIZE)
  target_compile_options(daverova_options INTERFACE ${DAVEROVA_SANITIZER_FLAGS})
  target_link_options(daverova_options INTERFACE ${DAVEROVA_SANITIZER_FLAGS})
endif()
