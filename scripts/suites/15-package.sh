#!/usr/bin/env bash
# The Debian package as a user gets it: made by CPack from the default build, unpacked into a
# scratch root (dpkg-deb -x), its fields and every file checked (the library under its soname
# with its links and exports, the headers, the pkg-config file, the CMake package, the tool,
# the manual page as man shows it), then the README's C examples that say they build with
# pkg-config built against it that way and through find_package, and run. Quiet unless
# something fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/common.sh
scripts/setup test
build=build/default
buildDefault
rm -f "$build"/diamond2_*.deb
quietly cpack --config "$build/CPackConfig.cmake" -G DEB

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "package: $*" >&2
  exit 1
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
architecture=$(dpkg --print-architecture)
package=$build/diamond2_${version}_${architecture}.deb
[ -f "$package" ] || fail "no $package; cpack made: $(ls "$build"/*.deb 2>/dev/null)"

# The control fields.
field() { dpkg-deb -f "$package" "$1"; }
[ "$(field Package)" = diamond2 ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), the project is $version"
[ "$(field Architecture)" = "$architecture" ] || fail "Architecture: $(field Architecture)"
for name in Maintainer Section Priority Description; do
  [ -n "$(field "$name")" ] || fail "no $name field"
done
# dpkg-shlibdeps found what the library and the tool link: the C and C++ runtimes.
for runtime in libc6 libstdc++6; do
  grep -q "\b$runtime (>= " <<<"$(field Depends)" || fail "Depends has no $runtime: $(field Depends)"
done
dpkg-deb -e "$package" "$work/control"
[ "$(cat "$work/control/shlibs")" = "libdiamond2 1 diamond2 (>= $version)" ] ||
  fail "shlibs: $(cat "$work/control/shlibs")"
grep -q ldconfig "$work/control/postinst" || fail "postinst does not run ldconfig"

# Every file, and nothing else, owned by root.
if dpkg-deb -c "$package" | awk '$2 != "root/root"' | grep .; then fail "entries not owned by root"; fi
dpkg-deb -x "$package" "$work/root"
usr=$work/root/usr
expected=(
  bin/diamond2
  include/diamond2.h include/diamond2.hpp include/diamond2_native.h include/diamond2_stream.hpp
  lib/libdiamond2.a lib/libdiamond2.so "lib/libdiamond2.so.1" "lib/libdiamond2.so.$version"
  lib/cmake/diamond2/diamond2Config.cmake lib/cmake/diamond2/diamond2ConfigVersion.cmake
  lib/cmake/diamond2/diamond2Targets.cmake lib/cmake/diamond2/diamond2Targets-relwithdebinfo.cmake
  lib/pkgconfig/diamond2.pc
  share/doc/diamond2/README.md
  share/man/man1/diamond2.1.gz
)
found=$(cd "$usr" && find . ! -type d | sed 's|^\./||' | sort)
listed=$(printf '%s\n' "${expected[@]}" | sort)
[ "$found" = "$listed" ] || fail "the files differ from those expected:
$(diff <(echo "$listed") <(echo "$found") || true)"
[ -z "$(find "$work/root" -mindepth 1 -maxdepth 1 ! -name usr)" ] || fail "files outside /usr"

# The library: its soname, the links to it, only the exports and the native interface, no
# debug information, not executable; the tool stripped as well.
library=$usr/lib/libdiamond2.so.$version
[ -f "$library" ] && [ ! -L "$library" ] || fail "$library is not a file"
[ "$(readlink "$usr/lib/libdiamond2.so.1")" = "libdiamond2.so.$version" ] || fail "libdiamond2.so.1 does not link to the library"
[ "$(readlink "$usr/lib/libdiamond2.so")" = libdiamond2.so.1 ] || fail "libdiamond2.so does not link to libdiamond2.so.1"
soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libdiamond2.so.1 ] || fail "soname '$soname'"
exports=$(nm -D --defined-only "$library" | awk '{print $3}' | grep -v '^diamond2_' | sort | paste -sd ' ')
[ "$exports" = "SysAllocStringByteLen SysFreeString SysStringByteLen cDIAMOND2decrypt cDIAMOND2decryptFile cDIAMOND2encrypt cDIAMOND2encryptFile cGetVersion" ] ||
  fail "the library exports: $exports"
[ "$(stat -c %a "$library")" = 644 ] || fail "the library's mode is $(stat -c %a "$library")"
for binary in "$library" "$usr/bin/diamond2" "$usr/lib/libdiamond2.a"; do
  if readelf -S "$binary" 2>/dev/null | grep '\.debug_info' >/dev/null; then fail "$binary carries debug information"; fi
done
for header in diamond2.h diamond2_native.h diamond2.hpp diamond2_stream.hpp; do
  cmp -s "include/$header" "$usr/include/$header" || fail "$header differs from include/$header"
done

# The tool runs from the package.
[ "$("$usr/bin/diamond2" --version)" = "diamond2 1.1" ] || fail "diamond2 --version: $("$usr/bin/diamond2" --version)"
quietly "$usr/bin/diamond2" selftest || fail "diamond2 selftest failed"

# The manual page as man shows it, with no warning from the formatter.
page=$usr/share/man/man1/diamond2.1.gz
gzip -t "$page" || fail "diamond2.1.gz is not gzip"
shown=$(MANWIDTH=80 man --warnings -l "$page" 2>"$work/man-warnings")
[ ! -s "$work/man-warnings" ] || fail "man warns: $(cat "$work/man-warnings")"
for heading in NAME SYNOPSIS OPTIONS "KEY SOURCES" "EXIT STATUS" EXAMPLES "diamond2 $version"; do
  grep -q "$heading" <<<"$shown" || fail "the manual page shows no '$heading'"
done

# The pkg-config file of the unpacked tree, found there and nowhere else.
export PKG_CONFIG_LIBDIR=$usr/lib/pkgconfig PKG_CONFIG_PATH=
[ "$(pkg-config --modversion diamond2)" = "$version" ] || fail "pkg-config --modversion: $(pkg-config --modversion diamond2)"
cflags=$(pkg-config --cflags diamond2 | sed "s/ *$//")
[ "${cflags:0:2}" = -I ] && [ "$(realpath "${cflags:2}")" = "$(realpath "$usr/include")" ] || fail "pkg-config --cflags: $cflags"

# The README's C examples that say they build with pkg-config: the exports' client and the
# native interface's, each made a program (its #include lines first, the rest in main, and
# checks of the results before its first line that frees). The first encrypts report.pdf into
# report.d2, the second decrypts report.d2 back into report.pdf, removed before it runs.
awk -v folder="$work" '
  /^```c$/ { inside = 1; block = ""; next }
  inside && /^```$/ {
    inside = 0
    if (block ~ /pkg-config --cflags --libs diamond2/) printf "%s", block > (folder "/readme" ++count ".c")
    next
  }
  inside { block = block $0 "\n" }
' README.md
exportsExample=$(grep -l 'cDIAMOND2encrypt(' "$work"/readme*.c | head -n 1)
nativeExample=$(grep -l 'diamond2_cipher_new(' "$work"/readme*.c | head -n 1)
[ -n "$exportsExample" ] && [ -n "$nativeExample" ] || fail "README.md lacks the C examples built with pkg-config"

# $1 the README's block, $2 what main starts with, $3 the checks, $4 the line the checks precede.
program() {
  grep '^#include' "$1"
  printf '#include <stdio.h>\n#include <string.h>\n\nint main(void)\n{\n%s\n' "$2"
  awk -v checks="$3" -v before="$4" '/^#include/ { next } !done && index($0, before) == 1 { print checks; done = 1 } { print }' "$1"
  printf '    return 0;\n}\n'
}
program "$exportsExample" "" '
if (SysStringByteLen(cipher) != 17 || SysStringByteLen(plain) != 5 || memcmp(plain, "hello", 5) != 0) return 1;
if (written != 16 * 64 + 1) return 2;
FILE *sealed = fopen("hello.d2", "wb");
fwrite(cipher, 1, SysStringByteLen(cipher), sealed);
fclose(sealed);' 'SysFreeString(' >"$work/exportsClient.c"
program "$nativeExample" '
static const uint8_t key[] = "secret key", data[] = "hello";
const size_t key_length = 10, data_length = 5;' '
if (code != DIAMOND2_OK || length != data_length || memcmp(out, data, data_length) != 0) return 1;' \
  'diamond2_cipher_free(' >"$work/nativeClient.c"
grep -q 'return 1;' "$work/exportsClient.c" && grep -q 'return 1;' "$work/nativeClient.c" ||
  fail "the README's C examples changed: the checks found no place"

folder=$work/run
mkdir -p "$folder"
head -c 1024 /dev/urandom >"$folder/report.pdf"
cp "$folder/report.pdf" "$work/original.pdf"
# A program linked with the package's library asks for it by its soname.
runClient() {
  local program=$1
  [ "$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(libdiamond2[^]]*\)\].*/\1/p')" = libdiamond2.so.1 ] ||
    fail "$program does not ask for libdiamond2.so.1"
  (cd "$folder" && LD_LIBRARY_PATH=$usr/lib "$program") || fail "$program failed with status $?"
}
flags=$(pkg-config --cflags --libs diamond2)
for client in exportsClient nativeClient; do
  # shellcheck disable=SC2086
  cc -std=c11 -Wall -Wextra -Werror "$work/$client.c" -o "$work/$client" $flags 2>"$work/cc.log" ||
    fail "the README's $client does not build through pkg-config: $(cat "$work/cc.log")"
done
runClient "$work/exportsClient"
cmp -s <(printf hello | DIAMOND2_KEY="secret key" "$usr/bin/diamond2" encrypt --key-env DIAMOND2_KEY) "$folder/hello.d2" ||
  fail "the exports' client and the tool encrypt hello differently"
DIAMOND2_KEY="secret key" "$usr/bin/diamond2" decrypt --key-env DIAMOND2_KEY "$folder/report.d2" |
  cmp -s - "$work/original.pdf" || fail "report.d2 of the exports' client does not decrypt with the tool"
rm "$folder/report.pdf"
runClient "$work/nativeClient"
cmp -s "$folder/report.pdf" "$work/original.pdf" || fail "the native client did not decrypt report.d2 back"

# The same two through the CMake package: the shared library and the static one.
mkdir -p "$work/cmake"
cp "$work/exportsClient.c" "$work/nativeClient.c" "$work/cmake/"
cat >"$work/cmake/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(clients C CXX)
find_package(diamond2 REQUIRED)
add_executable(exportsClient exportsClient.c)
target_link_libraries(exportsClient PRIVATE diamond2::diamond2)
add_executable(nativeClient nativeClient.c)
target_link_libraries(nativeClient PRIVATE diamond2::diamond2_static)
CMAKE
quietly cmake -S "$work/cmake" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$usr" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF ||
  fail "find_package(diamond2) does not configure against the package"
quietly cmake --build "$work/cmake-build" || fail "the CMake package's clients do not build"
runClient "$work/cmake-build/exportsClient"
[ -z "$(readelf -d "$work/cmake-build/nativeClient" | grep 'NEEDED.*libdiamond2')" ] ||
  fail "the static client asks for the shared library"
rm "$folder/report.pdf"
(cd "$folder" && "$work/cmake-build/nativeClient") || fail "the static native client failed"
cmp -s "$folder/report.pdf" "$work/original.pdf" || fail "the static native client did not decrypt report.d2 back"

echo "-- package: $(basename "$package") ($(field Installed-Size) KiB installed; Depends: $(field Depends)): fields, files, library, tool, manual page and the README's C examples through pkg-config and find_package"
