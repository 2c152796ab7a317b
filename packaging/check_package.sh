#!/usr/bin/env bash
# Builds the .deb and the .tar.gz with CPack into a temporary directory and checks their
# control fields and contents; the packaged program must run and carry the version.
# Usage: check_package.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1 src=$2 version=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v dpkg-shlibdeps >/dev/null ||
  fail "dpkg-shlibdeps (dpkg-dev) is needed for the package dependencies"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1 ||
  fail "cpack: $(cat "$tmp/cpack.log")"
arch=$(dpkg --print-architecture)
deb=$tmp/daverova_${version}_$arch.deb
tgz=$tmp/daverova-$version-Linux.tar.gz
[ -f "$deb" ] || fail "no $(basename "$deb"); made: $(ls "$tmp")"
[ -f "$tgz" ] || fail "no $(basename "$tgz"); made: $(ls "$tmp")"

# Control fields.
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = daverova ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = web ] || fail "Section: $(field Section)"
[[ $(field Maintainer) == *@* ]] || fail "Maintainer without an address: $(field Maintainer)"
[[ $(field Description) == *"static web site"* ]] || fail "Description: $(field Description)"
depends=$(field Depends)
for lib in libc6 libstdc++6 libgcc-s1; do
  [[ $depends == *"$lib "* ]] || fail "Depends lacks $lib (computed from the binary?): $depends"
done
dpkg-deb --info "$deb" >/dev/null

# Contents: the program, the page, the README and licence, and every file of the skins and the example.
dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|/$||' | sort >"$tmp/deb-list"
want=(./usr/bin/daverova ./usr/share/man/man1/daverova.1 ./usr/share/doc/daverova/README.md ./usr/share/doc/daverova/LICENSE)
# The burst companion, when it was built, with its page; its qpdf library among the Depends.
if [ -x "$build/src/burst/daverova-burst" ]; then
  want+=(./usr/bin/daverova-burst ./usr/share/man/man1/daverova-burst.1)
  want+=(./usr/bin/daverova-site ./usr/share/man/man1/daverova-site.1)
  [[ $depends == *libqpdf* ]] || fail "Depends lacks qpdf's library: $depends"
fi
for s in "default $build/skins/default" "php $build/skins/php"; do
  while IFS= read -r f; do want+=("./usr/share/daverova/skins/${s%% *}/$f"); done \
    < <(cd "${s#* }" && find . -type f | sed 's|^\./||')
done
while IFS= read -r f; do want+=("./usr/share/doc/daverova/examples/$f"); done \
  < <(cd "$src/examples" && find . -type f ! -name CMakeLists.txt ! -name '*.cmake' | sed 's|^\./||')
for f in "${want[@]}"; do grep -qxF "$f" "$tmp/deb-list" || fail ".deb lacks $f"; done
! grep -v '^\./usr' "$tmp/deb-list" | grep -qv '^\.$' ||
  fail ".deb installs outside /usr: $(grep -v '^\./usr' "$tmp/deb-list")"

tar -tzf "$tgz" | sed 's|/$||' | sort >"$tmp/tgz-list"
top=daverova-$version-Linux
for f in "${want[@]}"; do
  g=$top/${f#./usr/}
  grep -qxF "$g" "$tmp/tgz-list" || fail ".tar.gz lacks $g"
done

# The packaged program runs.
dpkg-deb -x "$deb" "$tmp/root"
out=$("$tmp/root/usr/bin/daverova" --version) || fail "packaged daverova --version failed"
[[ $out == *"daverova $version, "* ]] || fail "packaged banner: $out"
if [ -x "$build/src/burst/daverova-burst" ]; then
  out=$("$tmp/root/usr/bin/daverova-burst" --version) || fail "packaged daverova-burst --version failed"
  [ "$out" = "daverova-burst $version" ] || fail "packaged daverova-burst --version: $out"
  # The packaged publisher finds the packaged programs and skins from where they lie.
  (cd "$tmp" && env -i PATH=/usr/bin:/bin "$tmp/root/usr/bin/daverova-site" --no-search \
    "$tmp/root/usr/share/doc/daverova/examples/tide-pools.pdf" "$tmp/packaged-site" >"$tmp/site-out" 2>&1) ||
    fail "packaged daverova-site: $(cat "$tmp/site-out")"
  [ -s "$tmp/packaged-site/pg_0001.html" ] || fail "packaged daverova-site made no site"
fi
# The search companion, where it is built: a .deb of its own that alone depends on poppler,
# with its manual page and the copyright notes of its GPL-2-or-later binary.
[[ $depends != *poppler* ]] || fail "daverova depends on poppler: $depends"
index_deb=$tmp/daverova-index_${version}_$arch.deb
if grep -q '^CPACK_DEBIAN_INDEX_PACKAGE_NAME\|"daverova-index"' "$build/CPackConfig.cmake"; then
  [ -f "$index_deb" ] || fail "no $(basename "$index_deb"); made: $(ls "$tmp")"
  [ "$(dpkg-deb --field "$index_deb" Package)" = daverova-index ] || fail "index Package field"
  index_depends=$(dpkg-deb --field "$index_deb" Depends)
  [[ $index_depends == *libpoppler-cpp* ]] || fail "daverova-index Depends lacks poppler-cpp: $index_depends"
  dpkg-deb --contents "$index_deb" | awk '{print $6}' | sed 's|/$||' | sort >"$tmp/index-list"
  for f in ./usr/bin/daverova-index ./usr/share/man/man1/daverova-index.1 ./usr/share/doc/daverova-index/copyright; do
    grep -qxF "$f" "$tmp/index-list" || fail "daverova-index .deb lacks $f"
    grep -qxF "$top/${f#./usr/}" "$tmp/tgz-list" || fail ".tar.gz lacks $top/${f#./usr/}"
  done
  ! grep -qxF ./usr/bin/daverova-index "$tmp/deb-list" || fail "the daverova .deb holds daverova-index"
  dpkg-deb -x "$index_deb" "$tmp/index-root"
  grep -q 'GPL-2+' "$tmp/index-root/usr/share/doc/daverova-index/copyright" || fail "copyright lacks GPL-2+"
  out=$("$tmp/index-root/usr/bin/daverova-index" --version) || fail "packaged daverova-index --version failed"
  [ "$out" = "daverova-index $version" ] || fail "packaged daverova-index --version: $out"
  echo "index package OK: $(basename "$index_deb") (Depends: $index_depends)"
fi
echo "packages OK: $(basename "$deb") (Depends: $depends), $(basename "$tgz"), ${#want[@]} files each"
