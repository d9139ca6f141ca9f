#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The Debian packages installed with apt as a user installs them, used, and purged, on this
# machine as it is, without changing it: apt runs in a chroot into an overlay of / whose writes
# go to a tmpfs, both mounted in a mount namespace of this script's own, so that they go when it
# ends. After the install: the tool runs from PATH, man diamond2 shows its page, ldconfig's cache
# (which the library's trigger updates) has the soname, and a C program builds with pkg-config
# and CMake's find_package from the system folders alone and runs. After apt purge: not one file
# of the packages is left, nor the soname in the cache.
# Needs root. usage: systemInstall.sh VERSION PACKAGE.deb...
set -euo pipefail
if [ -z "${DIAMOND2_OWN_MOUNTS:-}" ]; then
  DIAMOND2_OWN_MOUNTS=1 exec unshare --mount --propagation private bash "$0" "$@"
fi
version=$1
shift
fail() {
  echo "package install: $*" >&2
  exit 1
}
# unshare ran this shell in place of itself, so its parent is in the namespace it left.
mine=$(readlink /proc/self/ns/mnt)
theirs=$(readlink "/proc/$PPID/ns/mnt")
[ -n "$mine" ] && [ -n "$theirs" ] && [ "$mine" != "$theirs" ] || fail "no mount namespace of my own (mine $mine, my parent's $theirs)"

scratch=$(mktemp -d)
cleanUp() {
  umount -R "$scratch" 2>/dev/null || true
  rmdir "$scratch" 2>/dev/null || true
}
trap cleanUp EXIT
mount -t tmpfs tmpfs "$scratch"
mkdir "$scratch/upper" "$scratch/work" "$scratch/system"
system=$scratch/system
mount -t overlay overlay -o "lowerdir=/,upperdir=$scratch/upper,workdir=$scratch/work" "$system" ||
  fail "no overlay of / could be mounted"
mount --rbind /dev "$system/dev"
mount -t proc proc "$system/proc"
mkdir "$system/tmp/diamond2-packages"
cp "$@" "$system/tmp/diamond2-packages/"
names=()
for package in "$@"; do names+=("$(dpkg-deb -f "$package" Package)"); done

# A command in the chroot, with a clean environment; its output is kept in $log.
log=$scratch/log
inSystem() {
  chroot "$system" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
    bash -c "$1" >"$log" 2>&1
}

inSystem "apt-get install -y --no-install-recommends ./tmp/diamond2-packages/*.deb" ||
  fail "apt-get install ./*.deb failed: $(cat "$log")"
for name in "${names[@]}"; do
  inSystem "dpkg-query -W -f '\${db:Status-Status} \${Version}' $name"
  [ "$(cat "$log")" = "installed $version" ] || fail "$name after the install: $(cat "$log")"
done
inSystem "diamond2 --version && diamond2 selftest" || fail "the installed tool: $(cat "$log")"
grep -qx "diamond2 $version" "$log" || fail "diamond2 --version: $(head -n 1 "$log")"
inSystem "MANWIDTH=80 man diamond2" || fail "man diamond2: $(cat "$log")"
grep -q '^NAME' "$log" || fail "man diamond2 shows no page: $(head -n 5 "$log")"
inSystem "ldconfig -p" || fail "ldconfig -p: $(cat "$log")"
grep -q 'libdiamond2\.so\.1 ' "$log" || fail "ldconfig's cache lacks libdiamond2.so.1 after the install"

mkdir -p "$system/tmp/client"
cat >"$system/tmp/client/client.c" <<'C'
#include <diamond2.h>
int main(void)
{
    BSTR key = SysAllocStringByteLen("secret key", 10), data = SysAllocStringByteLen("hello", 5);
    BSTR cipher = cDIAMOND2encrypt(&data, &key, 1);
    BSTR plain = cDIAMOND2decrypt(&cipher, &key, 1);
    int ok = SysStringByteLen(cipher) == 17 && SysStringByteLen(plain) == 5;
    SysFreeString(plain); SysFreeString(cipher); SysFreeString(data); SysFreeString(key);
    return ok ? 0 : 1;
}
C
printf 'cmake_minimum_required(VERSION 3.25)\nproject(client C)\nfind_package(diamond2 REQUIRED)\n%s\n%s\n' \
  'add_executable(client client.c)' 'target_link_libraries(client PRIVATE diamond2::diamond2)' >"$system/tmp/client/CMakeLists.txt"
inSystem 'cd /tmp/client && cc client.c $(pkg-config --cflags --libs diamond2) -o pkg-config-client && ./pkg-config-client' ||
  fail "a client built with pkg-config against the installed packages: $(cat "$log")"
inSystem 'cd /tmp/client && cmake -S . -B build && cmake --build build && build/client' ||
  fail "a client built with find_package against the installed packages: $(cat "$log")"

# Everything that the packages put in place, then nothing of it after the purge.
inSystem "dpkg-query -L ${names[*]}" || fail "dpkg-query -L: $(cat "$log")"
owned=$(grep '^/' "$log" | sort -u)
inSystem "apt-get purge -y ${names[*]}" || fail "apt-get purge failed: $(cat "$log")"
left=()
while read -r path; do
  # Folders that other packages share stay; any other path of the packages must be gone.
  if [ -d "$system$path" ] && [ ! -L "$system$path" ]; then
    case $path in */diamond2 | */libdiamond2* | */cmake/diamond2 | */doc/*diamond2*) left+=("$path") ;; esac
  elif [ -e "$system$path" ] || [ -L "$system$path" ]; then
    left+=("$path")
  fi
done <<<"$owned"
[ ${#left[@]} -eq 0 ] || fail "apt-get purge left ${left[*]}"
# Nor anything else with the packages' names that the install made, as the overlay's own layer
# shows (the scratch folders in /tmp aside, and man's cache of the page shown above).
made=$(cd "$scratch/upper" && find . \( -path ./tmp -o -path ./var/cache/man \) -prune -o -path '*diamond2*' -print |
  sed 's|^\.||')
[ -z "$made" ] || fail "apt-get purge left $made"
for name in "${names[@]}"; do
  if inSystem "dpkg-query -W -f '\${db:Status-Status}' $name" && [ -n "$(cat "$log")" ] && [ "$(cat "$log")" != not-installed ]; then
    fail "$name after the purge: $(cat "$log")"
  fi
done
inSystem "ldconfig -p" || fail "ldconfig -p: $(cat "$log")"
if grep 'libdiamond2' "$log"; then fail "ldconfig's cache still names the library after the purge"; fi
echo "apt-get install, the tool, man diamond2, ldconfig, pkg-config and find_package from /usr, and apt-get purge of ${names[*]}"
