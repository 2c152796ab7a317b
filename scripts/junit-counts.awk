# Reads the JUnit file that `ctest --output-junit` writes and prints one line per test:
#   P<TAB>name                  passed
#   S<TAB>name<TAB>reason       skipped (exit status SKIP_RETURN_CODE, GTEST_SKIP, or disabled)
#   F<TAB>name<TAB>kind         failed, timed out, or not run for another reason (as ctest
#                               counts it: a missing executable is a failure, not a skip)
# With -v dump=1 it prints instead the last 40 lines of output of each failed test.
function unxml(s) {
  gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "'", s)
  gsub(/&#[0-9]+;/, " ", s); gsub(/&amp;/, "\\&", s)
  return s
}
function attr(line, key) {
  if (match(line, key "=\"[^\"]*\"")) return substr(line, RSTART + length(key) + 2, RLENGTH - length(key) - 3)
  return ""
}
# The reason of a skip: the first line of the test's output that is not GoogleTest's frame.
function reason(   i, line) {
  for (i = 0; i < n; i++) {
    line = out[i]
    if (line ~ /^Running main\(\) from / || line ~ /^Note: Google Test filter/ || line ~ /^\[/ ||
        line ~ /^[ \t]*$/ || line ~ /: Skipped$/) continue
    sub(/[ \t\r]+$/, "", line)
    return length(line) > 200 ? substr(line, 1, 197) "..." : line
  }
  return message == "" ? "no reason given" : message
}
/^[ \t]*<testcase / { name = unxml(attr($0, "name")); status = attr($0, "status"); message = ""; n = 0; next }
/^[ \t]*<(skipped|failure) / { message = unxml(attr($0, "message")); next }
/<system-out>/ { inside = 1; sub(/.*<system-out>/, "") }
inside {
  done = sub(/<\/system-out>.*/, "")
  if (!done || $0 != "") out[n++] = unxml($0)
  if (done) inside = 0
  next
}
/^[ \t]*<\/testcase>/ {
  if (status == "run") verdict = "P"
  else if (status == "disabled") { verdict = "S"; why = "disabled" }
  else if (status == "notrun" && message ~ /^SKIP_/) { verdict = "S"; why = reason() }
  else { verdict = "F"; why = (status == "fail" ? "failed" : message == "" ? status : message) }
  if (dump) {
    if (verdict == "F") {
      print "---- " name ": " why ", last lines of its output:"
      for (i = (n > 40 ? n - 40 : 0); i < n; i++) print out[i]
    }
  } else if (verdict == "P") print "P\t" name
  else print verdict "\t" name "\t" why
}
