#!/usr/bin/env bash
# The Debian package as a user gets it: made by CPack from the default build, unpacked into a
# scratch root (dpkg-deb -x), its fields and every file checked (the library under its soname
# with its links and exports, the headers, the pkg-config file, the CMake package, the tool,
# the manual page as man shows it), then the README's C and C++ examples built against it as
# their first lines say (pkg-config) and through find_package, and run. Quiet unless something
# fails.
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
  share/doc/diamond2/docs/format.md share/doc/diamond2/docs/native.md share/doc/diamond2/docs/performance.md
  share/doc/diamond2/docs/tool.md share/doc/diamond2/docs/windows.md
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

# The README's C and C++ examples, whole programs whose first line is a comment naming the
# command that builds them through pkg-config: each is written to the file that command names
# and built by that command, with warnings as errors, then run. The exports' client prints the
# ciphertext of "hello", which must be the tool's; the C++ program encrypts report.pdf into
# report.d2, which the tool decrypts back; the native client decrypts report.d2 again.
awk -v folder="$work/examples" '
  /^```(c|cpp)$/ { inside = 1; block = ""; next }
  inside && /^```$/ {
    inside = 0
    if (first ~ /^(\/\*|\/\/) .*pkg-config --cflags --libs diamond2/) {
      system("mkdir -p " folder "/" ++count)
      printf "%s", block > (folder "/" count "/example")
    }
    next
  }
  inside { if (block == "") first = $0; block = block $0 "\n" }
' README.md
example() { grep -l "$1" "$work"/examples/*/example | head -n 1; }
exportsExample=$(example 'cDIAMOND2encrypt(')
nativeExample=$(example 'diamond2_cipher_new(')
cppExample=$(example 'diamond2::Cipher')
[ -n "$exportsExample" ] && [ -n "$nativeExample" ] && [ -n "$cppExample" ] ||
  fail "README.md lacks the exports', the native and the C++ examples built with pkg-config"

# Builds the example $1 as its first line says into $2.
buildExample() {
  local folder command source
  folder=$(dirname "$1")
  command=$(head -n 1 "$1" | sed -E 's|^(/\*\|//) *||; s| *\*/ *$||')
  source=$(grep -oE '[A-Za-z]+\.(c|cpp)' <<<"$command" | head -n 1)
  cp "$1" "$folder/$source"
  (cd "$folder" && eval "$command -Wall -Wextra -Werror -o $2") 2>"$work/cc.log" ||
    fail "the README's $source does not build as its first line says ($command): $(cat "$work/cc.log")"
  cp "$1" "$work/$(basename "$2").${source##*.}"
}
buildExample "$exportsExample" "$work/exportsClient"
buildExample "$nativeExample" "$work/nativeClient"
buildExample "$cppExample" "$work/cppClient"

folder=$work/run
mkdir -p "$folder"
head -c 1024 /dev/urandom >"$work/original.pdf"
tool=$usr/bin/diamond2
# A program linked with the package's shared library asks for it by its soname, one linked with
# the static library (those listed in staticClients) for no libdiamond2; $1 the program, then
# its arguments. What it prints goes to $work/shown.
staticClients=
runClient() {
  local program=$1
  shift
  if [[ " $staticClients " != *" $program "* ]]; then
    [ "$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(libdiamond2[^]]*\)\].*/\1/p')" = libdiamond2.so.1 ] ||
      fail "$program does not ask for libdiamond2.so.1"
  elif readelf -d "$program" | grep 'NEEDED.*libdiamond2' >/dev/null; then
    fail "$program, linked with the static library, asks for the shared one"
  fi
  (cd "$folder" && LD_LIBRARY_PATH=$usr/lib "$program" "$@") >"$work/shown" || fail "$program failed with status $?"
}
# The three clients $1, $2 and $3 against the tool and each other.
runClients() {
  runClient "$1"
  [ "$(head -n 1 "$work/shown")" = "$(printf hello | DIAMOND2_KEY="secret key" "$tool" encrypt --key-env DIAMOND2_KEY |
    od -An -v -tx1 | tr -d ' \n')" ] || fail "the exports' client and the tool encrypt hello differently"
  cp "$work/original.pdf" "$folder/report.pdf"
  rm -f "$folder/report.d2" "$folder/back.pdf"
  runClient "$2" report.pdf report.d2
  [ "$(cat "$work/shown")" = hello ] || fail "the C++ client printed '$(cat "$work/shown")'"
  DIAMOND2_KEY="secret key" "$tool" decrypt --key-env DIAMOND2_KEY "$folder/report.d2" | cmp -s - "$work/original.pdf" ||
    fail "report.d2 of the C++ client does not decrypt with the tool"
  runClient "$3" report.d2 back.pdf
  [ "$(cat "$work/shown")" = hello ] || fail "the native client printed '$(cat "$work/shown")'"
  cmp -s "$folder/back.pdf" "$work/original.pdf" || fail "the native client did not decrypt report.d2 back"
}
runClients "$work/exportsClient" "$work/cppClient" "$work/nativeClient"

# The same three through the CMake package: the exports' client with the shared library, the
# others with the static one.
mkdir -p "$work/cmake"
cp "$work/exportsClient.c" "$work/nativeClient.c" "$work/cppClient.cpp" "$work/cmake/"
cat >"$work/cmake/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(clients C CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(diamond2 REQUIRED)
add_executable(exportsClient exportsClient.c)
target_link_libraries(exportsClient PRIVATE diamond2::diamond2)
add_executable(nativeClient nativeClient.c)
target_link_libraries(nativeClient PRIVATE diamond2::diamond2_static)
add_executable(cppClient cppClient.cpp)
target_link_libraries(cppClient PRIVATE diamond2::diamond2_static)
CMAKE
quietly cmake -S "$work/cmake" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$usr" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF ||
  fail "find_package(diamond2) does not configure against the package"
quietly cmake --build "$work/cmake-build" || fail "the CMake package's clients do not build"
staticClients="$work/cmake-build/cppClient $work/cmake-build/nativeClient"
runClients "$work/cmake-build/exportsClient" "$work/cmake-build/cppClient" "$work/cmake-build/nativeClient"

echo "-- package: $(basename "$package") ($(field Installed-Size) KiB installed; Depends: $(field Depends)): fields, files, library, tool, manual page and the README's C and C++ examples through pkg-config and find_package"
