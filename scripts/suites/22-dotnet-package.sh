#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The .NET package (cmake/dotnetPackage.cmake) as its users meet it: made from the builds of the
# four presets whose native libraries it carries, its layout held to NuGet's
# (dotnet/tests/checkPackage.py), installed from a folder by Debian's nuget, which must give back
# every file; a .NET Framework project built by xbuild with the package's build step, which must
# put both Windows DLLs beside the program; and a client compiled against the packed assembly and
# run by mono with the packed linux-x64 library (dotnet/tests/PackageTest.cs). No .NET SDK or
# Windows .NET runs here: the Windows DLLs are run by the Windows suite's C client instead.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/common.sh
quietly scripts/dotnet-package

out=build/dotnet-package
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/default/CMakeCache.txt)
package=$out/Diamond2.$version.nupkg
python3 dotnet/tests/checkPackage.py "$package" "$version"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/unpacked" "$work/feed" "$work/client" "$work/scratch" "$work/home"
(cd "$work/unpacked" && cmake -E tar xf "$OLDPWD/$package")

# nuget reads the manifest to find the package by id and version, and installs every file.
cp "$package" "$work/feed/"
HOME=$work/home quietly nuget install Diamond2 -Version "$version" -Source "$work/feed" -OutputDirectory "$work/installed" \
  -NonInteractive -NoCache
installed=$work/installed/Diamond2.$version
for file in $(cd "$work/unpacked" && find lib build runtimes LICENSE.txt -type f); do
  cmp -s "$work/unpacked/$file" "$installed/$file" || { echo "nuget installed $file otherwise, or not at all" >&2; exit 1; }
done
echo "-- nuget installs Diamond2 $version from a folder, every file as packed"

# A .NET Framework project of the kind that imports the package's build step from packages\.
mkdir -p "$work/project"
cat >"$work/project/Client.csproj" <<XML
<Project ToolsVersion="4.0" DefaultTargets="Build" xmlns="http://schemas.microsoft.com/developer/msbuild/2003">
  <PropertyGroup>
    <OutputType>Exe</OutputType>
    <AssemblyName>Client</AssemblyName>
    <TargetFrameworkVersion>v4.6.2</TargetFrameworkVersion>
    <OutputPath>bin\\</OutputPath>
  </PropertyGroup>
  <ItemGroup>
    <Reference Include="System" />
    <Reference Include="Diamond2"><HintPath>$installed/lib/net462/Diamond2.dll</HintPath></Reference>
    <Compile Include="Client.cs" />
  </ItemGroup>
  <Import Project="\$(MSBuildToolsPath)\\Microsoft.CSharp.targets" />
  <Import Project="$installed/build/net462/Diamond2.targets" />
</Project>
XML
echo 'static class Client { static void Main() { using (new Diamond2.Cipher(new byte[5], 1)) { } } }' >"$work/project/Client.cs"
quietly xbuild /nologo /verbosity:minimal "$work/project/Client.csproj"
for architecture in x86 x64; do
  cmp "$work/project/bin/$architecture/diamond2_native.dll" "$installed/runtimes/win-$architecture/native/diamond2_native.dll"
done
echo "-- a .NET Framework project gets x86/diamond2_native.dll and x64/diamond2_native.dll beside its program"

# The documentation's example of the package, compiled against the packed assembly.
python3 - "$work/Example.cs" README.md $(compgen -G "docs/*.md" || true) <<'PY'
import re, sys
blocks = [block for path in sys.argv[2:] for block in re.findall(r"^```csharp\n(.*?)^```$", open(path).read(), re.S | re.M)
          if "using Diamond2;" in block]
if len(blocks) != 1:
    sys.exit(f"the documentation has {len(blocks)} C# examples of the package, not 1")
open(sys.argv[1], "w").write(blocks[0])
PY
quietly mcs -langversion:6 -warnaserror+ -r:"$work/unpacked/lib/net462/Diamond2.dll" -out:"$work/Example.exe" "$work/Example.cs"
echo "-- the documentation's example compiles against the packed assembly"

native=$work/unpacked/runtimes/linux-x64/native
quietly mcs -langversion:6 -warnaserror+ -r:"$work/unpacked/lib/net462/Diamond2.dll" -out:"$work/client/PackageTest.exe" \
  dotnet/tests/PackageTest.cs
cp "$work/unpacked/lib/net462/Diamond2.dll" "$work/client/"
LD_LIBRARY_PATH=$native mono "$work/client/PackageTest.exe" tests/data/byte-strings.txt "$work/scratch" "$work/unpacked"
