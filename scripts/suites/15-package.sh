#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The Debian packages as users get them: made by CPack from the debian preset's build, held to
# Debian's rules by lintian, their fields, control files and every file checked (the library
# under its soname with its links, exports and symbols, the headers, the pkg-config files, the
# CMake package, the tool, the manual page as man shows it, each package's copyright and
# changelog), the documents' C and C++ examples built against them every way and run
# (tests/package/examples.sh), then installed with apt, used and purged in an overlay of this
# machine that leaves it as it was (tests/package/systemInstall.sh, as root). Quiet unless
# something fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/common.sh
scripts/setup test
build=build/debian
rm -f "$build"/*.deb
quietly cmake --preset debian
quietly cmake --build --preset debian -j "$jobs"
quietly cpack --preset debian

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "package: $*" >&2
  exit 1
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
architecture=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
lib=usr/lib/$multiarch
# Each package: its section and what it holds, every file and link but the folders.
declare -A section files
section[libdiamond2-1]=libs
files[libdiamond2-1]="$lib/libdiamond2.so.1 $lib/libdiamond2.so.$version"
section[libdiamond2-dev]=libdevel
files[libdiamond2-dev]="usr/include/diamond2.h usr/include/diamond2.hpp usr/include/diamond2_native.h
  usr/include/diamond2_stream.hpp $lib/libdiamond2.a $lib/libdiamond2.so
  $lib/cmake/diamond2/diamond2Config.cmake $lib/cmake/diamond2/diamond2ConfigVersion.cmake
  $lib/cmake/diamond2/diamond2Targets.cmake $lib/cmake/diamond2/diamond2Targets-relwithdebinfo.cmake
  $lib/pkgconfig/diamond2.pc $lib/pkgconfig/diamond2-static.pc usr/share/doc/libdiamond2-dev/README.md
  $(cd docs && ls ./*.md | sed 's|^\./|usr/share/doc/libdiamond2-dev/docs/|')"
section[diamond2]=utils
files[diamond2]="usr/bin/diamond2 usr/share/man/man1/diamond2.1.gz"
packages=()
for name in libdiamond2-1 libdiamond2-dev diamond2; do
  package=$build/${name}_${version}_${architecture}.deb
  [ -f "$package" ] || fail "no $package; cpack made: $(ls "$build"/*.deb 2>/dev/null)"
  packages+=("$package")
done
[ "$(ls "$build"/*.deb | wc -l)" = 3 ] || fail "cpack made more than the three packages: $(ls "$build"/*.deb)"

# Debian's rules. The copyright notice has no year, as the project gives it, which lintian warns of.
lintian --fail-on error,warning --suppress-tags copyright-without-copyright-notice "${packages[@]}" >"$work/lintian" 2>&1 ||
  fail "lintian: $(grep -v 'root privileges' "$work/lintian")"

# A gzip file as Debian keeps it (gzip -9n): no file name, no time stamp, the most compression.
checkGzip() {
  local id1 id2 method flags t0 t1 t2 t3 extra
  read -r id1 id2 method flags t0 t1 t2 t3 extra _ < <(od -An -tu1 -N10 "$1")
  [ "$id1 $id2 $method" = "31 139 8" ] || fail "$1 is not gzip"
  [ $((flags & 8)) = 0 ] || fail "$1 holds its file's name (gzip without -n)"
  [ "$t0$t1$t2$t3" = 0000 ] || fail "$1 holds a time stamp (gzip without -n)"
  [ "$extra" = 2 ] || fail "$1 is not compressed at -9"
}

for package in "${packages[@]}"; do
  field() { dpkg-deb -f "$package" "$1"; }
  name=$(field Package)
  [ "$(field Version)" = "$version" ] || fail "$name Version: $(field Version), the project is $version"
  [ "$(field Architecture)" = "$architecture" ] || fail "$name Architecture: $(field Architecture)"
  [ "$(field Section)" = "${section[$name]}" ] || fail "$name Section: '$(field Section)', not ${section[$name]}"
  [ "$(field Priority)" = optional ] || fail "$name Priority: $(field Priority)"
  for other in Maintainer Description; do
    [ -n "$(field "$other")" ] || fail "$name has no $other field"
  done
  # No maintainer scripts: the library's ldconfig runs by trigger.
  mkdir -p "$work/control"
  dpkg-deb -e "$package" "$work/control/$name"
  scripts=$(cd "$work/control/$name" && ls preinst postinst prerm postrm config 2>/dev/null || true)
  [ -z "$scripts" ] || fail "$name has maintainer scripts: $scripts"
  # Every file, and nothing else, owned by root, all under /usr.
  if dpkg-deb -c "$package" | awk '$2 != "root/root"' | grep .; then fail "$name has entries not owned by root"; fi
  dpkg-deb -x "$package" "$work/$name"
  dpkg-deb -x "$package" "$work/root"
  [ -z "$(find "$work/$name" -mindepth 1 -maxdepth 1 ! -name usr)" ] || fail "$name has files outside /usr"
  found=$(cd "$work/$name" && find . ! -type d | sed 's|^\./||' | sort)
  listed=$(printf '%s\n' ${files[$name]} "usr/share/doc/$name/copyright" "usr/share/doc/$name/changelog.gz" | sort)
  [ "$found" = "$listed" ] || fail "the files of $name differ from those expected:
$(diff <(echo "$listed") <(echo "$found") || true)"
  # Its copyright, in Debian's machine-readable form, with the licence; its changelog, whose
  # first entry is this version.
  copyright=$work/$name/usr/share/doc/$name/copyright
  head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "$name's copyright is not in Debian's machine-readable form"
  grep -q '^License: BSD-2-Clause$' "$copyright" && grep -q '^ Redistribution and use in source and binary forms' "$copyright" ||
    fail "$name's copyright lacks the BSD-2-Clause licence"
  changelog=$work/$name/usr/share/doc/$name/changelog.gz
  checkGzip "$changelog"
  [ "$(zcat "$changelog" | head -n 1 | cut -d ' ' -f 1-2)" = "diamond2 ($version)" ] ||
    fail "$name's changelog opens with '$(zcat "$changelog" | head -n 1)', not an entry for $version"
done
field() { dpkg-deb -f "$build/${1}_${version}_${architecture}.deb" "$2"; }

# Dependencies: the library's from dpkg-shlibdeps (the C and C++ runtimes), -dev on the library
# of its version, the tool on the library only if it links it.
for runtime in libc6 libstdc++6; do
  for name in libdiamond2-1 diamond2; do
    grep -q "\b$runtime (>= " <<<"$(field $name Depends)" || fail "$name Depends has no $runtime: $(field $name Depends)"
  done
done
[ "$(field libdiamond2-dev Depends)" = "libdiamond2-1 (= $version)" ] || fail "libdiamond2-dev Depends: $(field libdiamond2-dev Depends)"
if readelf -d "$work/diamond2/usr/bin/diamond2" | grep -q 'NEEDED.*libdiamond2'; then
  grep -q "libdiamond2-1 (>= $version)" <<<"$(field diamond2 Depends)" || fail "the tool links the library and diamond2 Depends: $(field diamond2 Depends)"
elif grep -q libdiamond2 <<<"$(field diamond2 Depends)"; then
  fail "the tool links the static library and diamond2 Depends: $(field diamond2 Depends)"
fi
control=$work/control/libdiamond2-1
[ "$(cat "$control/shlibs")" = "libdiamond2 1 libdiamond2-1 (>= $version)" ] || fail "shlibs: $(cat "$control/shlibs")"
[ "$(cat "$control/triggers")" = "activate-noawait ldconfig" ] || fail "the library's triggers: $(cat "$control/triggers")"
cmp -s "$control/symbols" src/api/libdiamond2.symbols || fail "the library's symbols file is not src/api/libdiamond2.symbols"

# The library: its soname, the links to it, exactly the names of its symbols file, no debug
# information, not executable; the tool and the static library without debug information too.
usr=$work/root/usr
library=$usr/lib/$multiarch/libdiamond2.so.$version
[ -f "$library" ] && [ ! -L "$library" ] || fail "$library is not a file"
[ "$(readlink "$usr/lib/$multiarch/libdiamond2.so.1")" = "libdiamond2.so.$version" ] || fail "libdiamond2.so.1 does not link to the library"
[ "$(readlink "$usr/lib/$multiarch/libdiamond2.so")" = libdiamond2.so.1 ] || fail "libdiamond2.so does not link to libdiamond2.so.1"
soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libdiamond2.so.1 ] || fail "soname '$soname'"
exports=$(nm -D --defined-only "$library" | awk '{print $3}' | sort)
promised=$(sed -n 's/^ \([^@ ]*\)@Base .*/\1/p' src/api/libdiamond2.symbols | sort)
[ "$exports" = "$promised" ] || fail "the library's exports differ from its symbols file:
$(diff <(echo "$promised") <(echo "$exports") || true)"
[ "$(stat -c %a "$library")" = 644 ] || fail "the library's mode is $(stat -c %a "$library")"
for binary in "$library" "$usr/bin/diamond2" "$usr/lib/$multiarch/libdiamond2.a"; do
  if readelf -S "$binary" 2>/dev/null | grep '\.debug_info' >/dev/null; then fail "$binary carries debug information"; fi
done
for header in diamond2.h diamond2_native.h diamond2.hpp diamond2_stream.hpp; do
  cmp -s "include/$header" "$usr/include/$header" || fail "$header differs from include/$header"
done
for document in README.md docs/*.md; do
  cmp -s "$document" "$usr/share/doc/libdiamond2-dev/$document" || fail "libdiamond2-dev's $document is not the tree's"
done

# The tool runs from the package.
[ "$("$usr/bin/diamond2" --version)" = "diamond2 $version" ] || fail "diamond2 --version: $("$usr/bin/diamond2" --version)"
quietly "$usr/bin/diamond2" selftest || fail "diamond2 selftest failed"

# The manual page as man shows it, with no warning from the formatter.
page=$usr/share/man/man1/diamond2.1.gz
checkGzip "$page"
shown=$(MANWIDTH=80 man --warnings -l "$page" 2>"$work/man-warnings")
[ ! -s "$work/man-warnings" ] || fail "man warns: $(cat "$work/man-warnings")"
for heading in NAME SYNOPSIS OPTIONS "KEY SOURCES" "EXIT STATUS" EXAMPLES "diamond2 $version"; do
  grep -q "$heading" <<<"$shown" || fail "the manual page shows no '$heading'"
done

# The pkg-config files of the unpacked tree, found there and nowhere else.
export PKG_CONFIG_LIBDIR=$usr/lib/$multiarch/pkgconfig PKG_CONFIG_PATH=
for pc in diamond2 diamond2-static; do
  [ "$(pkg-config --modversion $pc)" = "$version" ] || fail "pkg-config --modversion $pc: $(pkg-config --modversion $pc)"
  cflags=$(pkg-config --cflags $pc | sed "s/ *$//")
  [ "${cflags:0:2}" = -I ] && [ "$(realpath "${cflags:2}")" = "$(realpath "$usr/include")" ] || fail "pkg-config --cflags $pc: $cflags"
done
unset PKG_CONFIG_LIBDIR PKG_CONFIG_PATH

# The examples of the README and the pages of docs/.
examples=$(bash tests/package/examples.sh "$work/root" README.md docs/*.md)

# Installed for real, where that can be done without touching the machine.
if [ "$(id -u)" = 0 ] && command -v unshare >/dev/null; then
  installed=$(bash tests/package/systemInstall.sh "$version" "${packages[@]}")
else
  installed="left out: apt install and purge need root, for a chroot into an overlay of / of their own"
fi

echo "-- package: $(for p in "${packages[@]}"; do printf '%s (%s KiB) ' "$(basename "$p")" "$(dpkg-deb -f "$p" Installed-Size)"; done)"
echo "-- package: lintian: no error or warning; fields, control files, files, library, tool, manual page"
echo "-- package: $examples"
echo "-- package: $installed"
