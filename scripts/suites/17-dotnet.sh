#!/usr/bin/env bash
# The README's C# for .NET and PowerShell (examples/Diamond2.cs, shown whole in the README) as
# .NET runs it: compiled by mono's C# compiler as C# 5, the language of Windows PowerShell 5.1's
# Add-Type, and run by mono against the Linux library, which has the DLL's exports and
# Automation's three string functions, with diamond2.dll and oleaut32.dll mapped to it. Then
# once more with oleaut32.dll mapped to a stand-in that passes the string functions on and
# counts the strings freed unwiped (tests/hosts/stringWatch.c). Quiet unless something fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/common.sh
scripts/setup test
buildDefault diamond2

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
arguments=(tests/data/byte-strings.txt README.md "$out/scratch")
mono "$out/Diamond2Test.exe" "${arguments[@]}"
DIAMOND2_LIBRARY=$library mono "$out/Diamond2Watched.exe" "${arguments[@]}" --watch
