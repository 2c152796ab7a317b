#!/usr/bin/env bash
# Installs the build into a temporary prefix (and once more under DESTDIR), then runs the
# installed program with the installed default skin on a copy of the installed example and
# checks that the site is complete; then once more with the installed PHP skin.
# Usage: check_install.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1 src=$2 version=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" ||
  fail "cmake --install: $(cat "$tmp/install.log")"

# The layout.
[ -x "$prefix/bin/daverova" ] || fail "bin/daverova missing or not executable"
grep -q "daverova $version" "$prefix/share/man/man1/daverova.1" ||
  fail "man page missing or without version"
[ -f "$prefix/share/doc/daverova/README.md" ] || fail "share/doc/daverova/README.md missing"
skin=$prefix/share/daverova/skins/default
example=$prefix/share/doc/daverova/examples
diff -r "$build/skins/default" "$skin" >/dev/null || fail "installed skin differs from the one built in $build/skins/default"
php_skin=$prefix/share/daverova/skins/php
diff -r "$build/skins/php" "$php_skin" >/dev/null || fail "installed PHP skin differs from the one built in $build/skins/php"
# The CMake files that wire the example into the build are not installed.
diff -r -x CMakeLists.txt -x '*.cmake' "$src/examples" "$example" >/dev/null ||
  fail "installed example differs from examples/"
! find "$example" -name CMakeLists.txt -o -name '*.cmake' | grep -q . ||
  fail "CMake files installed with the example"
ls "$skin"/*.html >/dev/null 2>&1 || fail "installed skin holds no .html template"

# DESTDIR puts the same tree below the staging directory and nothing at the prefix itself.
stage=$tmp/stage
DESTDIR=$stage cmake --install "$build" --prefix /opt/daverova-check >/dev/null
[ -x "$stage/opt/daverova-check/bin/daverova" ] || fail "DESTDIR install lacks bin/daverova"
[ ! -e /opt/daverova-check ] || fail "DESTDIR install wrote outside the staging directory"
diff -r "$prefix" "$stage/opt/daverova-check" >/dev/null ||
  fail "DESTDIR tree differs from prefix tree"

# The uninstall target removes that install again, files and daverova's own directories.
mkdir -p "$stage/opt/daverova-check/bin/keep" # not ours: must survive
DESTDIR=$stage cmake --build "$build" --target uninstall >"$tmp/uninstall.log" ||
  fail "uninstall: $(cat "$tmp/uninstall.log")"
left=$(find "$stage" -type f)
[ -z "$left" ] || fail "uninstall left files: $left"
for d in share/daverova share/doc/daverova; do
  [ ! -e "$stage/opt/daverova-check/$d" ] || fail "uninstall left $d"
done
[ -d "$stage/opt/daverova-check/bin/keep" ] || fail "uninstall removed a directory not its own"

# The burst companion, when it was built: installed with its page, it bursts the installed
# example's whole PDF into the pages that daverova counts.
burst_note=""
if [ -x "$build/src/burst/daverova-burst" ]; then
  [ -x "$prefix/bin/daverova-burst" ] || fail "bin/daverova-burst missing or not executable"
  grep -q "daverova $version" "$prefix/share/man/man1/daverova-burst.1" ||
    fail "daverova-burst.1 missing or without version"
  burst_site=$tmp/burst-site
  "$prefix/bin/daverova-burst" "$example/tide-pools.pdf" "$burst_site" >"$tmp/burst-out" 2>"$tmp/burst-err" ||
    fail "installed daverova-burst: $(cat "$tmp/burst-err")"
  [ ! -s "$tmp/burst-err" ] || fail "daverova-burst on standard error: $(cat "$tmp/burst-err")"
  cp -r "$skin" "$burst_site/templates" && cp -r "$skin/assets" "$burst_site/"
  (cd "$burst_site" && "$prefix/bin/daverova" >"$tmp/burst-daverova" 2>&1) ||
    fail "daverova on the burst: $(cat "$tmp/burst-daverova")"
  burst_pages=$(sed -n 's/^Number of PDF page counted: //p' "$tmp/burst-daverova")
  [ -n "$burst_pages" ] && [ "$burst_pages" -gt 0 ] || fail "daverova counted no pages of the burst"
  burst_note="; daverova-burst OK ($burst_pages pages)"
  # daverova-site, run from outside the build tree with a PATH that holds no program of ours:
  # it finds the programs beside itself and the skins in share/daverova/skins.
  [ -x "$prefix/bin/daverova-site" ] || fail "bin/daverova-site missing or not executable"
  grep -q "daverova $version" "$prefix/share/man/man1/daverova-site.1" ||
    fail "daverova-site.1 missing or without version"
  for skin_name in default php; do
    published=$tmp/published-$skin_name
    (cd "$tmp" && env -i PATH=/usr/bin:/bin "$prefix/bin/daverova-site" --skin "$skin_name" \
      "$example/tide-pools.pdf" "$published" >"$tmp/site-out" 2>"$tmp/site-err") ||
      fail "installed daverova-site --skin $skin_name: $(cat "$tmp/site-err")"
    grep -qxF "Site ready: $published/index.html" "$tmp/site-out" ||
      fail "daverova-site --skin $skin_name: $(cat "$tmp/site-out")"
    [ -s "$published/tide-pools.pdf" ] && [ -s "$published/pg_0010.pdf" ] ||
      fail "daverova-site --skin $skin_name: no whole PDF or page files"
    for f in templates doc_data.txt .daverova.lock; do
      [ ! -e "$published/$f" ] || fail "daverova-site --skin $skin_name: the site holds $f"
    done
  done
  [ -s "$tmp/published-php/pg_0001.head.php" ] || fail "daverova-site --skin php: no PHP title bar"
  [ -s "$tmp/published-php/search.php" ] || fail "daverova-site --skin php: no search.php"
  burst_note="$burst_note, daverova-site OK"
fi

# A run of the installed program, as the manual page shows it.
site=$tmp/site
cp -r "$example" "$site"
cp -r "$skin" "$site/templates" && cp -r "$skin/assets" "$site/"
cd "$site"
pages=0
while [ -e "$(printf 'pg_%04d.pdf' $((pages + 1)))" ]; do pages=$((pages + 1)); done
[ "$pages" -gt 0 ] || fail "the installed example holds no pg_0001.pdf"
whole=$(find . -maxdepth 1 -name '*.pdf' ! -name 'pg_*' -printf '%f\n' | head -n 1)
find . -maxdepth 1 -type f -printf '%f\n' | sort >"$tmp/before"

args=()
[ -z "$whole" ] || args=("$whole")
rc=0
"$prefix/bin/daverova" "${args[@]}" >"$tmp/out" 2>"$tmp/err" || rc=$?
[ "$rc" -eq 0 ] || fail "exit status $rc; stderr: $(cat "$tmp/err")"
[ ! -s "$tmp/err" ] || fail "messages on standard error: $(cat "$tmp/err")"
! grep -q 'Error' "$tmp/out" || fail "error on standard output: $(grep Error "$tmp/out")"
sed -n 2p "$tmp/out" | grep -q "^daverova $version, " ||
  fail "banner does not carry version $version"
grep -qxF "   fullpdffn = $whole" "$tmp/out" || fail "settings listing lacks fullpdffn = $whole"
grep -qxF "Number of PDF page counted: $pages" "$tmp/out" || fail "page count $pages not reported"

# Exactly the expected files are new: five per page and the nine of the index set, each
# .html or .php as the skin has it.
expected=()
pick() { # stem: the name generated for it
  if [ -f "$1.html" ]; then expected+=("$1.html"); elif [ -f "$1.php" ]; then expected+=("$1.php");
  else fail "no $1.html or $1.php generated"; fi
}
for ((p = 1; p <= pages; p++)); do
  name=$(printf 'pg_%04d' "$p")
  for suffix in .toc "" .toc.side .toc.head .head; do pick "$name$suffix"; done
done
for stem in index.body index.head index index.toc.body index.toc.head index.toc toc toc.logo; do
  pick "$stem"
done
expected+=(script.include)
[ ${#expected[@]} -eq $((pages * 5 + 9)) ] || fail "internal: ${#expected[@]} names"
find . -maxdepth 1 -type f -printf '%f\n' | sort | comm -13 "$tmp/before" - >"$tmp/new"
# Besides the plan, the run leaves its empty lock file for the next run.
printf '%s\n' "${expected[@]}" .daverova.lock | sort >"$tmp/expected"
diff "$tmp/expected" "$tmp/new" >"$tmp/diff" ||
  fail "generated files differ from the plan:"$'\n'"$(cat "$tmp/diff")"

# Every file was expanded: nothing empty, no delimiter left, the tables of contents filled in.
for f in "${expected[@]}"; do
  [ -s "$f" ] || fail "$f is empty"
  ! grep -q '%%' "$f" || fail "$f still holds a %% delimiter"
done
grep -q 'class="li-0"><a href="pg_0001' "${expected[@]}" || fail "no table of contents in the site"

# The PHP skin: its title bars come out as .php, the pages the bookmarks name as .html.
php_site=$tmp/php-site
cp -r "$example" "$php_site"
cp -r "$php_skin" "$php_site/templates" && cp -r "$php_skin/assets" "$php_site/"
(cd "$php_site" && "$prefix/bin/daverova" "${args[@]}" >"$tmp/php-out" 2>"$tmp/php-err") ||
  fail "PHP skin: $(cat "$tmp/php-err")"
[ ! -s "$tmp/php-err" ] || fail "PHP skin: messages on standard error: $(cat "$tmp/php-err")"
for f in pg_0001.head.php pg_0001.toc.head.php index.head.php index.toc.head.php pg_0001.html pg_0001.toc.html \
  pg_0001.toc.side.html index.html toc.html script.include; do
  [ -s "$php_site/$f" ] || fail "PHP skin: $f not generated"
  ! grep -q '%%' "$php_site/$f" || fail "PHP skin: $f still holds a %% delimiter"
done
[ ! -e "$php_site/pg_0001.head.html" ] || fail "PHP skin: pg_0001.head.html generated"
# The search companion, where it was built: its index of the same site.
index_note=
if [ -x "$prefix/bin/daverova-index" ]; then
  [ -f "$prefix/share/man/man1/daverova-index.1" ] || fail "share/man/man1/daverova-index.1 missing"
  [ -f "$prefix/share/doc/daverova-index/copyright" ] || fail "share/doc/daverova-index/copyright missing"
  out=$("$prefix/bin/daverova-index" 2>"$tmp/index-err") || fail "daverova-index: $(cat "$tmp/index-err")"
  [ ! -s "$tmp/index-err" ] || fail "daverova-index: messages on standard error: $(cat "$tmp/index-err")"
  [ "$out" = "Indexed $pages of $pages pages, 0 of them without text; the index is in search/." ] ||
    fail "daverova-index closing line: $out"
  # meta.js names the generation folder that holds the words and texts.
  generation=$(sed -n 's/.*"generation":"\(g-[0-9]*\)".*/\1/p' search/meta.js 2>/dev/null)
  [ -n "$generation" ] && [ -n "$(ls "search/$generation/w")" ] && [ -n "$(ls "search/$generation/t")" ] ||
    fail "no index in search/"
  index_note="; daverova-index OK"
fi
echo "installed run OK: $pages pages, ${#expected[@]} files; PHP skin OK$burst_note$index_note"
