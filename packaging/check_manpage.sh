#!/usr/bin/env bash
# Checks the built manual page: clean under the roff linters, carrying the project version,
# and naming every console message, template variable and template of the program.
# Usage: check_manpage.sh PAGE VERSION SOURCE_DIR
set -euo pipefail
page=$1 version=$2 src=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -s "$page" ] || fail "no manual page at $page"

if command -v mandoc >/dev/null; then
  lint=$(mandoc -T lint -W warning "$page" 2>&1) || fail "mandoc -T lint: $lint"
  [ -z "$lint" ] || fail "mandoc -T lint reports:"$'\n'"$lint"
  text=$(mandoc -T ascii -O width=400 "$page")
elif command -v groff >/dev/null; then
  lint=$(groff -ww -z -man "$page" 2>&1) || fail "groff -ww: $lint"
  [ -z "$lint" ] || fail "groff -ww reports:"$'\n'"$lint"
  text=$(groff -T ascii -rLL=400n -man "$page" 2>/dev/null)
else
  fail "neither mandoc nor groff is installed"
fi
# One line, no overstrike, single blanks: wrapped text reads as it was written.
text=$(printf '%s\n' "$text" | sed 's/.\x08//g' | tr -s ' \n\t' '   ')

grep -q '^\.TH DAVEROVA 1 .*"daverova '"$version"'"' "$page" ||
  fail ".TH line does not carry daverova $version"
case $text in *"daverova $version"*) ;; *) fail "rendered page lacks daverova $version" ;; esac

# Every message the program can print, as written in the sources (the companions in src/burst
# and src/index, and the publisher in src/site, have pages of their own, and src/common/jobs.cc
# and arguments.cc are theirs alone).
mapfile -t messages < <(grep -rhoE --exclude-dir=burst --exclude-dir=index --exclude-dir=site --exclude=jobs.cc --exclude=arguments.cc '"(Error|ERROR): [^"]*"|"Number of PDF page counted: "' "$src/src" |
  sed -e 's/^"//' -e 's/"$//' -e 's/ *$//' | sort -u)
[ ${#messages[@]} -ge 12 ] || fail "found only ${#messages[@]} messages in the sources"
# Every template variable, from the expander's table.
mapfile -t variables < <(sed -n '/kVariables\[\] = {/,/};/p' "$src/src/render/expand.cc" |
  grep -oE '\{"[A-Z0-9]+"' | tr -d '{"')
[ ${#variables[@]} -eq 17 ] || fail "expected 17 variables (the fifteen of the template language and the two label variables) in the expander, found ${#variables[@]}"
# Every template name of the output plan.
mapfile -t templates < <(grep -oE '"templates/[a-z.]+"' "$src/src/driver/output_plan.cc" | tr -d '"')
templates+=(templates/page.toc templates/page.toc.side templates/page.toc.head templates/page.head
  templates/page.toc.head.first templates/page.toc.head.final templates/page.head.first
  templates/page.head.final)

missing=()
for item in "${messages[@]}" "${variables[@]}" "${templates[@]}"; do
  case $text in *"$item"*) ;; *) missing+=("$item") ;; esac
done
[ ${#missing[@]} -eq 0 ] ||
  fail "not documented in the manual page: $(printf '[%s] ' "${missing[@]}")"
echo "manual page OK: ${#messages[@]} messages, ${#variables[@]} variables, ${#templates[@]} templates"
