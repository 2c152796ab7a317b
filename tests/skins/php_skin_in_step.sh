#!/usr/bin/env bash
# The PHP skin stays in step with the default one. skins/php holds only what is its own: title
# bars X.php in place of the default X.html, and its search page. Everything else comes from the
# default skin as built (skins/default, its
# script joined from its parts) when the skin is put together (skins/assemble_skin.cmake).
# Checks, on a fresh assembly of both:
#  - each own file is a bar with a default twin, or a frame that differs from the default one
#    only in its header comment and its bar's address (.head.html -> .head.php), which the
#    assembly gives the default frames itself (so there should be none);
#  - no own file is a plain copy of a default file (it would drift; take it from skins/default);
#  - the assembled skin offers each default template once, as .html or as .php, nothing else,
#    and every file taken from skins/default is that file but for the skin's name and its
#    bars' addresses;
#  - no assembled page still embeds a .head.html bar that the skin replaced by .php.
# Usage: php_skin_in_step.sh SOURCE_DIR [CMAKE]
set -uo pipefail
src=$(cd "${1:?usage: php_skin_in_step.sh SOURCE_DIR [CMAKE]}" && pwd)
cmake=${2:-cmake}
own=$src/skins/php
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
default=$tmp/default
"$cmake" -DBASE="$src/skins/default" -DOUT="$default" -DNAME=default -P "$src/skins/assemble_skin.cmake" ||
  fail "the assembly of the default skin failed"
[ -s "$default/script.include" ] || fail "the default skin as built has no script.include"

# The default text as the PHP skin would say it: its name, and its bars as .php.
as_php() { sed -e 's/<!-- daverova default skin\./<!-- daverova PHP skin./' -e 's/\.head\.html/.head.php/g' "$1"; }

# Files of the PHP skin's own that are no template: the search page, which the title bar
# includes from templates/ (daverova-index's index answered on the server).
own_extras=(search.php)

for path in "$own"/*; do
  f=$(basename "$path")
  case $f in CMakeLists.txt | *.cmake) continue ;; esac
  [[ " ${own_extras[*]} " == *" $f "* ]] && continue
  if [[ $f == *.php ]]; then
    [ -f "$default/${f%.php}.html" ] || fail "skins/php/$f replaces no default bar (no skins/default/${f%.php}.html)"
  elif [ ! -f "$default/$f" ]; then
    fail "skins/php/$f has no counterpart in skins/default"
  elif cmp -s <(sed 's/<!-- daverova default skin\./<!-- daverova PHP skin./' "$default/$f") "$path"; then
    fail "skins/php/$f is a copy of skins/default/$f: remove it, the assembly takes it from there"
  elif cmp -s <(as_php "$default/$f") "$path"; then
    fail "skins/php/$f is skins/default/$f with the PHP bars: remove it, the assembly makes it"
  elif ! out=$(diff <(as_php "$default/$f") "$path"); then
    fail "skins/php/$f differs from skins/default/$f beyond the comment and the bar:"
    echo "$out" | head -20
  fi
done

"$cmake" -DBASE="$default" -DOWN="$own" -DOUT="$tmp/php" -DNAME=PHP -P "$src/skins/assemble_skin.cmake" ||
  fail "the assembly failed"
for path in "$default"/*; do
  f=$(basename "$path")
  php=${f%.html}.php
  if [[ $f == *.html && -f $own/$php ]]; then
    [ ! -e "$tmp/php/$f" ] || fail "assembled skin has both $f and $php"
    [ -f "$tmp/php/$php" ] || fail "assembled skin lacks $php"
  elif [ -f "$own/$f" ]; then
    cmp -s "$own/$f" "$tmp/php/$f" || fail "assembled $f is not skins/php/$f"
  elif [ -d "$path" ]; then
    diff -r "$path" "$tmp/php/$f" >/dev/null || fail "assembled $f/ is not the default skin's"
  elif ! cmp -s <(as_php "$path") "$tmp/php/$f"; then
    fail "assembled $f is not skins/default/$f with the skin's name and bars"
  fi
done
expected=$( (cd "$default" && for f in *; do
  if [[ $f == *.html && -f $own/${f%.html}.php ]]; then echo "${f%.html}.php"; else echo "$f"; fi
done; printf '%s\n' "${own_extras[@]}") | sort)
[ "$(cd "$tmp/php" && ls | sort)" = "$expected" ] || fail "assembled skin holds other files than $(echo $expected)"
for path in "$tmp"/php/*.html; do
  while IFS= read -r bar; do
    template=${bar/\%\%THIS\%\%/page}   # %%THIS%%.head.html comes from page.head.html
    [ ! -f "$own/${template%.html}.php" ] ||
      fail "$(basename "$path") embeds $bar, which the PHP skin serves as .php"
  done < <(grep -o 'src="[^"]*\.head\.html"' "$path" | sed 's/^src="//; s/"$//')
done

[ "$failures" -eq 0 ] || exit 1
echo "PHP skin in step with the default skin: $(ls "$own" | wc -l) own files, $(ls "$tmp/php" | wc -l) assembled"
