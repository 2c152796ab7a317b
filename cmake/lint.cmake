# Lint tests, ctest label "lint", run by scripts/lint:
#   clang_format        clang-format-14 --dry-run -Werror over every C++ file of src/, tests/,
#                       bench/ and fuzz/ (style: .clang-format)
#   clang_tidy:FILE     clang-tidy-14 over one source file with the checks of .clang-tidy and
#                       the compile commands of this build
# A missing tool skips the test (exit status 77); under CI (CI set) it fails the test.
set(daverova_lint_patterns)
foreach(dir src tests bench fuzz)
  list(APPEND daverova_lint_patterns "${PROJECT_SOURCE_DIR}/${dir}/*.cc" "${PROJECT_SOURCE_DIR}/${dir}/*.h")
endforeach()
file(GLOB_RECURSE daverova_lint_files CONFIGURE_DEPENDS RELATIVE "${PROJECT_SOURCE_DIR}"
     ${daverova_lint_patterns})
list(FILTER daverova_lint_files EXCLUDE REGEX "(^|/)node_modules/")
list(SORT daverova_lint_files)
set(daverova_tidy_files ${daverova_lint_files})
list(FILTER daverova_tidy_files INCLUDE REGEX "\\.cc$")

set(daverova_lint bash "${PROJECT_SOURCE_DIR}/scripts/lint")
add_test(NAME clang_format
         COMMAND ${daverova_lint} format "${PROJECT_SOURCE_DIR}" ${daverova_lint_files})
set(daverova_lint_tests clang_format)
foreach(file IN LISTS daverova_tidy_files)
  add_test(NAME clang_tidy:${file}
           COMMAND ${daverova_lint} tidy "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}" "${file}")
  list(APPEND daverova_lint_tests clang_tidy:${file})
endforeach()
set_tests_properties(${daverova_lint_tests} PROPERTIES LABELS lint SKIP_RETURN_CODE 77 TIMEOUT 600)
