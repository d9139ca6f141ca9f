#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The C# for .NET and PowerShell (examples/Diamond2.cs) as .NET runs it: compiled by mono's C#
# compiler as C# 5, the language of Windows PowerShell 5.1's Add-Type, and run by mono against
# the Linux library, which has the DLL's exports and Automation's three string functions, with
# diamond2.dll and oleaut32.dll mapped to it. Then once more with oleaut32.dll mapped to a
# stand-in that passes the string functions on and counts the strings freed unwiped
# (tests/hosts/stringWatch.c). Then the README's C# program, built with the file and run as its
# text says, its encrypted file decrypted by the tool. Quiet unless something fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/common.sh
scripts/setup test
buildDefault diamond2 diamond2_tool

out=build/dotnet
rm -rf "$out"
mkdir -p "$out/scratch"
library=$(realpath build/default/src/libdiamond2.so)
quietly cc -shared -fPIC -Wall -Wextra -Werror -Iinclude tests/hosts/stringWatch.c -o "$out/libstringwatch.so" -ldl
watch=$(realpath "$out/libstringwatch.so")
quietly mcs -langversion:5 -warnaserror+ -out:"$out/Diamond2Test.exe" examples/Diamond2.cs tests/hosts/Diamond2Test.cs
cp "$out/Diamond2Test.exe" "$out/Diamond2Watched.exe"

# mono's map from the names in [DllImport] to libraries, read from the program's .config.
mapping() {
  cat <<XML
<configuration>
  <dllmap dll="diamond2.dll" target="$library"/>
  <dllmap dll="oleaut32.dll" target="$1"/>
  <dllmap dll="stringwatch" target="$watch"/>
</configuration>
XML
}
mapping "$library" >"$out/Diamond2Test.exe.config"
mapping "$watch" >"$out/Diamond2Watched.exe.config"
arguments=(tests/data/byte-strings.txt docs/windows.md "$out/scratch")
mono "$out/Diamond2Test.exe" "${arguments[@]}"
DIAMOND2_LIBRARY=$library mono "$out/Diamond2Watched.exe" "${arguments[@]}" --watch

# The README's C# program: App KEY-FILE prints the round trip and encrypts report.pdf.
fail() {
  echo "dotnet: $*" >&2
  exit 1
}
awk '/^```csharp$/ { inside = 1; block = ""; next }
     inside && /^```$/ { inside = 0; if (block ~ /static int Main/) printf "%s", block; next }
     inside { block = block $0 "\n" }' README.md >"$out/App.cs"
[ -s "$out/App.cs" ] || fail "README.md has no C# program with a Main"
quietly mcs -langversion:5 -warnaserror+ -out:"$out/App.exe" "$out/App.cs" examples/Diamond2.cs ||
  fail "the README's C# program does not build with examples/Diamond2.cs"
mapping "$library" >"$out/App.exe.config"
mkdir -p "$out/app"
root=$PWD
head -c 1000 /dev/urandom >"$out/app/report.pdf"
shown=$(cd "$out/app" && mono "$root/$out/App.exe" "$root/demo/demo.key") || fail "the README's C# program failed"
[ "$shown" = "17 bytes, hello" ] || fail "the README's C# program printed '$shown'"
build/default/tools/diamond2 decrypt --key-file demo/demo.key "$out/app/report.pdf.d2" | cmp -s - "$out/app/report.pdf" ||
  fail "the README's C# program's report.pdf.d2 does not decrypt back with the tool"
echo "-- dotnet: the README's C# program built with Diamond2.cs, run on mono, its file decrypted by the tool"
