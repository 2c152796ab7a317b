#!/usr/bin/env bash
# Checks how scripts/test-all counts: runs ctest on a small project whose tests pass, fail,
# time out, skip with exit status 77, skip the GoogleTest way, are disabled or cannot start,
# and compares what scripts/junit-counts.awk reads from ctest's JUnit file with the verdicts
# expected, and with ctest's own summary line.
# Usage: test-counts.sh SOURCE_DIR CMAKE CTEST
set -euo pipefail
src=$1 cmake=$2 ctest=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$tmp/project"
cat >"$tmp/project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(counts NONE)
enable_testing()
add_test(NAME passes COMMAND sh -c "echo fine")
add_test(NAME fails COMMAND sh -c "echo 'expected 1, got 2'; exit 1")
add_test(NAME times_out COMMAND sleep 30)
set_tests_properties(times_out PROPERTIES TIMEOUT 1)
add_test(NAME skips_77 COMMAND sh -c "echo 'tidy & <chromium> are not installed' >&2; exit 77")
set_tests_properties(skips_77 PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME skips_gtest COMMAND sh -c "echo 'Running main() from gtest_main.cc'; echo '[ RUN      ] A.B'; echo 'a_test.cc:9: Skipped'; echo 'no /dev/full'; echo '[  SKIPPED ] A.B (0 ms)'")
set_tests_properties(skips_gtest PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME is_disabled COMMAND sh -c "exit 1")
set_tests_properties(is_disabled PROPERTIES DISABLED TRUE)
add_test(NAME cannot_start COMMAND /nonexistent/program)
CMAKE
"$cmake" -S "$tmp/project" -B "$tmp/build" >"$tmp/configure.log" 2>&1 ||
  fail "configure: $(cat "$tmp/configure.log")"
"$ctest" --test-dir "$tmp/build" --output-junit "$tmp/junit.xml" >"$tmp/ctest.log" 2>&1 || true
[ -s "$tmp/junit.xml" ] || fail "ctest wrote no JUnit file: $(cat "$tmp/ctest.log")"

got=$(awk -f "$src/scripts/junit-counts.awk" "$tmp/junit.xml" | sort)
expected=$(sort <<'EXPECTED'
P	passes
F	fails	failed
F	times_out	failed
S	skips_77	tidy & <chromium> are not installed
S	skips_gtest	no /dev/full
S	is_disabled	disabled
F	cannot_start	Unable to find executable
EXPECTED
)
[ "$got" = "$expected" ] || fail "verdicts read from the JUnit file:"$'\n'"$got"$'\n'"expected:"$'\n'"$expected"

# ctest counts the skipped tests among the passed ones and leaves the disabled one out.
grep -qx '50% tests passed, 3 tests failed out of 6' "$tmp/ctest.log" ||
  fail "ctest's summary differs from the one scripts/test-all checks against: $(grep 'tests passed' "$tmp/ctest.log")"

out=$(awk -v dump=1 -f "$src/scripts/junit-counts.awk" "$tmp/junit.xml")
case $out in *"---- fails: failed"*"expected 1, got 2"*) ;; *) fail "failure output not shown: $out" ;; esac
echo "junit-counts.awk: 1 passed, 3 failed, 3 skipped, as ctest ran them"
