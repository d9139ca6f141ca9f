#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Installs the build into a scratch prefix and builds a C client against it twice: through
# pkg-config and through the CMake package, and a C++ client of the native interface against
# the static library through the CMake package, in a project that asks for no C++ standard (the
# target asks for C++20). The clients run and print the version. Then
# the pkg-config file of an absolute libdir outside the prefix, from a tree only configured,
# with the library and headers of the first install copied to where it says they are.
# A cross build passes its C compiler, its toolchain file and its emulator after the two
# folders: the clients are then built for its target and run under the emulator.
set -euo pipefail
build=$1
source_dir=$2
cc=${3:-cc}
toolchain=()
if [ $# -ge 4 ]; then toolchain=(-DCMAKE_TOOLCHAIN_FILE="$4"); fi
emulator=("${@:5}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cat >"$work/client.c" <<'C'
#include <diamond2.h>
#include <stdio.h>
int main(void)
{
    BSTR key = SysAllocStringByteLen("secret key", 10), data = SysAllocStringByteLen("hello", 5);
    BSTR cipher = cDIAMOND2encrypt(&data, &key, 1);
    BSTR plain = cDIAMOND2decrypt(&cipher, &key, 1);
    int ok = SysStringByteLen(cipher) == 17 && SysStringByteLen(plain) == 5;
    printf("diamond2 %.1f %s\n", cGetVersion(), ok ? "ok" : "wrong");
    SysFreeString(plain); SysFreeString(cipher); SysFreeString(data); SysFreeString(key);
    return ok ? 0 : 1;
}
C
libdir=$(find "$work/prefix" -name pkgconfig -type d | head -n 1)
PKG_CONFIG_PATH=$libdir "$cc" "$work/client.c" -o "$work/pkgclient" $(PKG_CONFIG_PATH=$libdir pkg-config --cflags --libs diamond2)
LD_LIBRARY_PATH=$(dirname "$libdir") "${emulator[@]}" "$work/pkgclient"
mkdir -p "$work/cmake-client"
cp "$work/client.c" "$work/cmake-client/"
cat >"$work/cmake-client/CMakeLists.txt" <<'CM'
cmake_minimum_required(VERSION 3.25)
project(client C)
find_package(diamond2 REQUIRED)
add_executable(client client.c)
target_link_libraries(client PRIVATE diamond2::diamond2)
CM
# A cross build looks for packages under its target's root only: it is given the package's folder.
found=(-DCMAKE_PREFIX_PATH="$work/prefix")
if [ ${#toolchain[@]} -gt 0 ]; then found+=(-Ddiamond2_DIR="$(dirname "$libdir")/cmake/diamond2"); fi
cmake -S "$work/cmake-client" -B "$work/cmake-build" "${toolchain[@]}" "${found[@]}" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
"${emulator[@]}" "$work/cmake-build/client"

mkdir -p "$work/static-client"
cat >"$work/static-client/client.cpp" <<'CPP'
#include <diamond2.hpp>
#include <cstdio>
int main()
{
    const diamond2::Cipher cipher(std::string_view("secret key"), 1);
    const std::vector<std::uint8_t> sealed = cipher.encrypt(std::string_view("hello"));
    const std::vector<std::uint8_t> plain = cipher.decrypt(sealed);
    const bool ok = sealed.size() == 17 && std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()) == "hello";
    std::printf("diamond2 static %s\n", ok ? "ok" : "wrong");
    return ok ? 0 : 1;
}
CPP
cat >"$work/static-client/CMakeLists.txt" <<'CM'
cmake_minimum_required(VERSION 3.25)
project(client CXX)
find_package(diamond2 REQUIRED)
add_executable(client client.cpp)
target_link_libraries(client PRIVATE diamond2::diamond2_static)
CM
# A static library built with a sanitizer would need its runtime in the client; the ordinary
# build's run of this test links it.
if nm "$(dirname "$libdir")/libdiamond2.a" 2>/dev/null | grep __asan_init >/dev/null; then
  echo "static client left out: the library carries AddressSanitizer"
else
  cmake -S "$work/static-client" -B "$work/static-build" "${toolchain[@]}" "${found[@]}" >/dev/null
  cmake --build "$work/static-build" >/dev/null
  "${emulator[@]}" "$work/static-build/client"
fi

absolute=$work/elsewhere/lib
cmake -S "$source_dir" -B "$work/absolute-build" "${toolchain[@]}" -DCMAKE_INSTALL_LIBDIR="$absolute" -DDIAMOND2_BUILD_TESTS=OFF \
  -DDIAMOND2_BUILD_TOOL=OFF -DDIAMOND2_BUILD_BENCHMARKS=OFF -DDIAMOND2_BUILD_FUZZERS=OFF >/dev/null
cmake --install "$work/absolute-build" --prefix "$work/absolute-prefix" --component pkgconfig >/dev/null
mkdir -p "$work/absolute-prefix/include"
cp "$work/prefix/include/"diamond2* "$work/absolute-prefix/include/"
cp -P "$(dirname "$libdir")"/libdiamond2.so* "$absolute/"
flags=$(PKG_CONFIG_PATH=$absolute/pkgconfig pkg-config --cflags --libs diamond2)
"$cc" "$work/client.c" -o "$work/absoluteclient" $flags
LD_LIBRARY_PATH=$absolute "${emulator[@]}" "$work/absoluteclient"
