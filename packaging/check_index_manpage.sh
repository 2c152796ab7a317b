#!/usr/bin/env bash
# Checks the built manual page of daverova-index: clean under mandoc (or groff), carrying the
# project version, naming every console message of src/index and poppler's licence.
# Usage: check_index_manpage.sh PAGE VERSION SOURCE_DIR
set -euo pipefail
page=$1 version=$2 src=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -s "$page" ] || fail "no manual page at $page"
if command -v mandoc >/dev/null; then
  lint=$(mandoc -T lint -W warning "$page" 2>&1) || fail "mandoc -T lint: $lint"
  [ -z "$lint" ] || fail "mandoc -T lint reports:"$'\n'"$lint"
  text=$(mandoc -T ascii -O width=400 "$page")
else
  lint=$(groff -ww -z -man "$page" 2>&1) || fail "groff -ww: $lint"
  [ -z "$lint" ] || fail "groff -ww reports:"$'\n'"$lint"
  text=$(groff -T ascii -rLL=400n -man "$page" 2>/dev/null)
fi
text=$(printf '%s\n' "$text" | sed 's/.\x08//g' | tr -s ' \n\t' '   ')
grep -q '^\.TH DAVEROVA-INDEX 1 .*"daverova-index '"$version"'"' "$page" ||
  fail ".TH line does not carry daverova-index $version"
# The messages as the sources write them: each string that begins with Error: or Warning:,
# up to its first argument.
mapfile -t messages < <(grep -rhoE '"(Error|Warning): [^"]*"' "$src/src/index" \
  "$src/src/common/program.cc" "$src/src/common/jobs.cc" |
  sed -e 's/^"//' -e 's/"$//' -e 's/ *$//' -e 's/ (.*//' | sort -u)
[ ${#messages[@]} -ge 10 ] || fail "found only ${#messages[@]} messages in src/index"
missing=()
for item in "${messages[@]}" "GPL, version 2 or later" "damaged or not a PDF" "encrypted" "empty file" "read error"; do
  case $text in *"$item"*) ;; *) missing+=("$item") ;; esac
done
[ ${#missing[@]} -eq 0 ] || fail "not documented in the manual page: $(printf '[%s] ' "${missing[@]}")"
echo "manual page of daverova-index OK: ${#messages[@]} messages"
