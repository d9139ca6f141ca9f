#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The documents' C and C++ examples, built against the unpacked Debian packages and run. An
# example is a code block whose first line names its build command with pkg-config, as
# "/* cc app.c $(pkg-config --cflags --libs diamond2) */" does: a whole program. Each is built
# five ways: by its command; by its command with diamond2-static, the static library; linked
# with -static by pkg-config's --static; and through find_package(diamond2) with each of the
# two targets, in a project of the program's language alone and no C++ standard of its own.
# Each program runs, and what it does is checked against the packaged tool (below). Below C++20
# the C++ header gives one error, the first, which says so.
# usage: examples.sh ROOT DOCUMENT...   (ROOT holds usr/ of the packages)
set -euo pipefail
root=$1
shift
usr=$root/usr
libdir=$usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "package examples: $*" >&2
  exit 1
}
export PKG_CONFIG_LIBDIR=$libdir/pkgconfig PKG_CONFIG_PATH=

# Each example as NN.c or NN.cpp, its command in NN.command.
mkdir "$work/examples"
awk -v folder="$work/examples" '
  /^```(c|cpp)$/ { inside = 1; first = 1; extension = substr($0, 4); next }
  inside && /^```$/ { inside = 0; next }
  inside && first {
    first = 0
    keep = index($0, "pkg-config --cflags --libs diamond2") > 0
    if (keep) { name = sprintf("%s/%02d", folder, ++count); print $0 > (name ".command") }
  }
  inside && keep { print > (name "." extension) }
' "$@"
mapfile -t examples < <(cd "$work/examples" && ls ./*.c ./*.cpp 2>/dev/null | sed 's|^\./||' | sort)
[ ${#examples[@]} -gt 0 ] || fail "no example in $* names its build command"
for example in "${examples[@]}"; do
  sed -n 's|.*/\* *\(.*pkg-config --cflags --libs diamond2[^*]*\) *\*/.*|\1|p; s|.*// *\(.*pkg-config --cflags --libs diamond2.*\)$|\1|p' \
    "$work/examples/${example%.*}.command" | sed 's/ *$//' >"$work/examples/${example%.*}.command.line"
  [ -s "$work/examples/${example%.*}.command.line" ] || fail "example $example: no command in '$(cat "$work/examples/${example%.*}.command")'"
  grep -q '\bmain(' "$work/examples/$example" || fail "example $example names its build command but is not a whole program"
done

# $1 the way, $2 the example, $3 the command: builds into programs/WAY/NN, in a folder that holds
# the example under the name its command gives.
buildByCommand() {
  local way=$1 example=$2 command=$3 file folder
  file=$(grep -o '[^ ]*\.c\(pp\)\?\b' <<<"$command" | head -n 1)
  [ -n "$file" ] || fail "example $example: its command '$command' names no source file"
  folder=$work/build/$way/${example%.*}
  mkdir -p "$folder" "$work/programs/$way"
  cp "$work/examples/$example" "$folder/$file"
  (cd "$folder" && bash -c "$command -Wall -Wextra -Werror -o '$work/programs/$way/${example%.*}'") >"$folder/log" 2>&1 ||
    fail "example $example does not build by '$command': $(cat "$folder/log")"
}
for example in "${examples[@]}"; do
  command=$(cat "$work/examples/${example%.*}.command.line")
  buildByCommand pkg-config "$example" "$command"
  buildByCommand pkg-config-static "$example" "${command/--libs diamond2)/--libs diamond2-static)}"
  static=${command/ / -static }
  buildByCommand pkg-config-all-static "$example" "${static/--libs diamond2)/--static --libs diamond2)}"
done

# The same through the CMake package, a project for each language.
for language in C CXX; do
  project=$work/cmake-$language
  mkdir -p "$project"
  printf 'cmake_minimum_required(VERSION 3.25)\nproject(examples %s)\nfind_package(diamond2 REQUIRED)\n' "$language" \
    >"$project/CMakeLists.txt"
  wanted=0
  for example in "${examples[@]}"; do
    case $example in *.c) [ "$language" = C ] || continue ;; *) [ "$language" = CXX ] || continue ;; esac
    wanted=1
    cp "$work/examples/$example" "$project/"
    for target in diamond2 diamond2_static; do
      printf 'add_executable(%s-%s %s)\ntarget_link_libraries(%s-%s PRIVATE diamond2::%s)\n' "${example%.*}" "$target" \
        "$example" "${example%.*}" "$target" "$target" >>"$project/CMakeLists.txt"
    done
  done
  [ $wanted = 1 ] || continue
  cmake -S "$project" -B "$project/build" -DCMAKE_PREFIX_PATH="$usr" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
    -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >"$project/log" 2>&1 ||
    fail "find_package(diamond2) does not configure in a $language project: $(cat "$project/log")"
  found=$(sed -n 's/^diamond2_DIR:PATH=//p' "$project/build/CMakeCache.txt")
  [ "$(realpath "$found")" = "$(realpath "$libdir/cmake/diamond2")" ] || fail "find_package(diamond2) found $found"
  cmake --build "$project/build" >>"$project/log" 2>&1 || fail "the $language examples do not build through the CMake package: $(cat "$project/log")"
  mkdir -p "$work/programs/cmake" "$work/programs/cmake-static"
  for example in "${examples[@]}"; do
    [ -x "$project/build/${example%.*}-diamond2" ] || continue
    cp "$project/build/${example%.*}-diamond2" "$work/programs/cmake/${example%.*}"
    cp "$project/build/${example%.*}-diamond2_static" "$work/programs/cmake-static/${example%.*}"
  done
done

# Below C++20, one error from the header, the first, which says so.
for example in "${examples[@]}"; do
  [ "${example##*.}" = cpp ] || continue
  if c++ -std=c++17 -fsyntax-only -I"$usr/include" "$work/examples/$example" 2>"$work/cxx17.log"; then
    fail "example $example compiles as C++17"
  fi
  [ "$(grep -c 'diamond2[a-z_]*\.hpp:[0-9:]* error:' "$work/cxx17.log")" = 1 ] &&
    grep -m 1 'error:' "$work/cxx17.log" | grep -q 'needs C++20' ||
    fail "example $example as C++17 does not stop first with one error from the header that asks for C++20: $(cat "$work/cxx17.log")"
done

# What each way's programs ask for and do, told by the calls they make: the exports' client
# prints the ciphertext of "hello" in hex, which must be the tool's, then "decrypted back"; the
# others print "hello" after a round trip, and one that encrypts a file (its two arguments: the
# source and the destination) makes what the tool decrypts back, one that decrypts a file
# gives back what the tool encrypted.
head -c 1024 /dev/urandom >"$work/report.pdf"
tool=$usr/bin/diamond2
export DIAMOND2_KEY="secret key"
"$tool" encrypt --key-env DIAMOND2_KEY -o "$work/report.d2" "$work/report.pdf"
hello=$(printf hello | "$tool" encrypt --key-env DIAMOND2_KEY | od -An -tx1 -v | tr -d ' \n')
for way in pkg-config pkg-config-static pkg-config-all-static cmake cmake-static; do
  folder=$work/run/$way
  mkdir -p "$folder"
  for example in "${examples[@]}"; do
    program=$work/programs/$way/${example%.*}
    dynamic=$(readelf -d "$program")
    case $way in
      pkg-config | cmake) grep -q 'NEEDED.*\[libdiamond2\.so\.1\]' <<<"$dynamic" || fail "$way $example does not ask for libdiamond2.so.1" ;;
      pkg-config-all-static) grep -q 'no dynamic section' <<<"$dynamic" || fail "$way $example is linked dynamically" ;;
      *) if grep 'NEEDED.*libdiamond2' <<<"$dynamic"; then fail "$way $example asks for the shared library"; fi ;;
    esac
    source=$work/examples/$example
    run() { (cd "$folder" && LD_LIBRARY_PATH=$libdir "$program" "$@") >"$folder/out" 2>&1 || fail "$way $example $* failed with status $?: $(cat "$folder/out")"; }
    if grep -q 'cDIAMOND2encrypt(' "$source"; then
      run
      [ "$(cat "$folder/out")" = "$hello"$'\n'"decrypted back" ] || fail "$way $example printed '$(cat "$folder/out")', not the tool's ciphertext of hello ($hello)"
    elif grep -q 'encryptFile(\|encrypt_file(' "$source"; then
      run "$work/report.pdf" "${example%.*}.d2"
      [ "$(head -n 1 "$folder/out")" = hello ] || fail "$way $example printed '$(cat "$folder/out")'"
      "$tool" decrypt --key-env DIAMOND2_KEY "$folder/${example%.*}.d2" | cmp -s - "$work/report.pdf" ||
        fail "$way $example encrypted report.pdf into what the tool does not decrypt back"
    elif grep -q 'decryptFile(\|decrypt_file(' "$source"; then
      run "$work/report.d2" "${example%.*}.pdf"
      [ "$(head -n 1 "$folder/out")" = hello ] || fail "$way $example printed '$(cat "$folder/out")'"
      cmp -s "$folder/${example%.*}.pdf" "$work/report.pdf" || fail "$way $example did not decrypt the tool's report.d2 back"
    else
      fail "$example is neither the exports' client nor an example that encrypts or decrypts a file, which this test knows how to run"
    fi
  done
done
echo "${#examples[@]} examples of $# documents, each by its command, with diamond2-static, all static, and through find_package with each target"
