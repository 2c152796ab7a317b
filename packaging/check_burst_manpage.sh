#!/usr/bin/env bash
# Checks the built manual page of daverova-burst: clean under mandoc's linter, carrying the
# project version, and naming every message and option of the program's sources.
# Usage: check_burst_manpage.sh PAGE VERSION SOURCE_DIR
set -euo pipefail
page=$1 version=$2 src=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -s "$page" ] || fail "no manual page at $page"
command -v mandoc >/dev/null || fail "mandoc is not installed"
lint=$(mandoc -T lint -W warning "$page" 2>&1) || fail "mandoc -T lint: $lint"
[ -z "$lint" ] || fail "mandoc -T lint reports:"$'\n'"$lint"
text=$(mandoc -T ascii -O width=400 "$page" | sed 's/.\x08//g' | tr -s ' \n\t' '   ')
grep -q '^\.TH DAVEROVA-BURST 1 .*"daverova '"$version"'"' "$page" ||
  fail ".TH line does not carry daverova $version"

# Every message, as written in the sources (the parts between the names the program fills
# in), and every option of the usage line.
mapfile -t items < <(grep -hoE '"(Error|Warning): [^"]*"|" (is|has|cannot|open|leads)[^"]*"|"--[a-z]+"' \
  "$src/src/burst/"*.cc "$src/src/common/program.cc" "$src/src/common/jobs.cc" | sed -e 's/^"//' -e 's/"$//' -e 's/^ *//' -e 's/ *$//' | sort -u)
[ ${#items[@]} -ge 20 ] || fail "found only ${#items[@]} messages and options in src/burst"
missing=()
for item in "${items[@]}"; do
  case $text in *"$item"*) ;; *) missing+=("$item") ;; esac
done
[ ${#missing[@]} -eq 0 ] ||
  fail "not documented in the manual page: $(printf '[%s] ' "${missing[@]}")"
echo "manual page OK: ${#items[@]} messages and options"
