#!/usr/bin/env bash
# The Windows suite: cross-builds the 32-bit DLL and its tests with mingw-w64 (the windows-x86
# preset) and runs them under wine. Installs what is missing when it can (root on Debian);
# otherwise says in one line that the suite was skipped, and how to get it. Under CI it
# always runs, and fails when it cannot.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc)

packages=(g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32:i386 libgtest-dev)
howTo="as root on Debian: dpkg --add-architecture i386 && apt-get update && apt-get install -y ${packages[*]}"

wineserverPresent() {
  command -v wineserver >/dev/null || [ -x /usr/lib/wine/wineserver ] || [ -x /usr/lib/wine-stable/wineserver ] ||
    [ -x /opt/wine-stable/bin/wineserver ]
}

toolsPresent() {
  command -v i686-w64-mingw32-g++-posix >/dev/null && command -v i686-w64-mingw32-windres >/dev/null &&
    command -v i686-w64-mingw32-objdump >/dev/null && command -v i686-w64-mingw32-dlltool >/dev/null &&
    command -v wine >/dev/null && wineserverPresent && [ -f /usr/src/googletest/CMakeLists.txt ]
}

install() {
  [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null || return 1
  echo "-- installing the cross compiler and wine: ${packages[*]}"
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null && apt-get install -y -q --no-install-recommends "${packages[@]}" >/dev/null
}

if ! toolsPresent; then
  if ! install || ! toolsPresent; then
    if [ "${CI:-}" = true ]; then
      echo "Windows suite cannot run: mingw-w64 or wine is missing ($howTo)" >&2
      exit 1
    fi
    echo "Windows suite skipped: it needs mingw-w64 and wine ($howTo)"
    exit 0
  fi
fi

# Quiet unless something fails.
quietly() {
  local output
  if ! output=$("$@" 2>&1); then
    printf '%s\n' "$output"
    return 1
  fi
}
quietly cmake --preset windows-x86
quietly cmake --build --preset windows-x86 -j "$jobs"
ctest --preset windows-x86 -j "$jobs"
