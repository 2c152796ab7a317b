#!/usr/bin/env bash
# Checks the built manual page of daverova-site: clean under mandoc's linter, carrying the
# project version, and naming every message and option of the program's sources.
# Usage: check_site_manpage.sh PAGE VERSION SOURCE_DIR
set -euo pipefail
page=$1 version=$2 src=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -s "$page" ] || fail "no manual page at $page"
command -v mandoc >/dev/null || fail "mandoc is not installed"
lint=$(mandoc -T lint -W warning "$page" 2>&1) || fail "mandoc -T lint: $lint"
[ -z "$lint" ] || fail "mandoc -T lint reports:"$'\n'"$lint"
text=$(mandoc -T ascii -O width=400 "$page" | sed 's/.\x08//g' | tr -s ' \n\t' '   ')
grep -q '^\.TH DAVEROVA-SITE 1 .*"daverova '"$version"'"' "$page" ||
  fail ".TH line does not carry daverova $version"

# Every message, as written in the sources (the parts between the names the program fills
# in), and every option of the usage line.
mapfile -t items < <(grep -hoE '"(Error|Warning|Note): [^"]*"|" (is|holds|was|failed|the name)[^"]*"|"--[a-z-]+"' \
  "$src/src/site/"*.cc | sed -e 's/^"//' -e 's/"$//' -e 's/^ *//' -e 's/ *$//' | sort -u)
[ ${#items[@]} -ge 30 ] || fail "found only ${#items[@]} messages and options in src/site"
missing=()
for item in "${items[@]}"; do
  case $text in *"$item"*) ;; *) missing+=("$item") ;; esac
done
[ ${#missing[@]} -eq 0 ] ||
  fail "not documented in the manual page: $(printf '[%s] ' "${missing[@]}")"
echo "manual page OK: ${#items[@]} messages and options"
