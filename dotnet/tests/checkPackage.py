#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Holds the .NET package to NuGet's layout: exactly its files and no folder entries; a content
type for every extension and the relations that name the manifest; the manifest's id, version,
licence, description and repository; the assembly for .NET Framework 4.6.2; each native library
built for its runtime (PE machine or ELF machine) and exporting the native interface, which on
Windows is diamond2_native.dll's and not diamond2.dll's five exports.
Usage: checkPackage.py PACKAGE VERSION"""
import re
import struct
import sys
import xml.etree.ElementTree as ElementTree
import zipfile

NUSPEC = "{http://schemas.microsoft.com/packaging/2013/05/nuspec.xsd}"
RELATIONS = "{http://schemas.openxmlformats.org/package/2006/relationships}"
TYPES = "{http://schemas.openxmlformats.org/package/2006/content-types}"
MANIFEST_RELATION = "http://schemas.microsoft.com/packaging/2010/07/manifest"

# runtime: (file, what the library is built for).
NATIVE = {
    "win-x86": ("diamond2_native.dll", ("PE", 0x014C)),
    "win-x64": ("diamond2_native.dll", ("PE", 0x8664)),
    "linux-x64": ("libdiamond2.so", ("ELF", 62)),
    "linux-arm64": ("libdiamond2.so", ("ELF", 183)),
}
# Functions of the native interface that every library must export; the exports' names that
# diamond2_native.dll must not.
NATIVE_FUNCTIONS = [b"diamond2_cipher_new", b"diamond2_encrypt_blocks", b"diamond2_cipher_decrypted_length"]
WINDOWS_ONLY = [b"diamond2_encrypt_file_w", b"diamond2_decrypt_file_w"]
EXPORTS = [b"cDIAMOND2encrypt", b"cGetVersion"]

problems = []


def problem(text):
    problems.append(text)


def machine(data):
    """('PE', machine) or ('ELF', e_machine) of a binary."""
    if data[:2] == b"MZ":
        offset = struct.unpack_from("<I", data, 0x3C)[0]
        if data[offset:offset + 4] == b"PE\0\0":
            return "PE", struct.unpack_from("<H", data, offset + 4)[0]
    if data[:4] == b"\x7fELF":
        return "ELF", struct.unpack_from("<H", data, 18)[0]
    return None


def peExportNames(data):
    """The names of a PE image's export table."""
    offset = struct.unpack_from("<I", data, 0x3C)[0]
    sections = struct.unpack_from("<H", data, offset + 6)[0]
    optional = offset + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    exportRva = struct.unpack_from("<I", data, directories)[0]
    table = optional + struct.unpack_from("<H", data, offset + 20)[0]

    def fileOffset(rva):
        for i in range(sections):
            _, size, address, rawSize, rawOffset = struct.unpack_from("<8sIIII", data, table + 40 * i)
            if address <= rva < address + max(size, rawSize):
                return rva - address + rawOffset
        raise ValueError(f"no section holds {rva:#x}")

    if exportRva == 0:
        return []
    directory = fileOffset(exportRva)
    count, names = struct.unpack_from("<II", data, directory + 24)[0], struct.unpack_from("<I", data, directory + 32)[0]
    result = []
    for i in range(count):
        nameOffset = fileOffset(struct.unpack_from("<I", data, fileOffset(names) + 4 * i)[0])
        result.append(data[nameOffset:data.index(b"\0", nameOffset)])
    return result


def checkNative(package, files):
    for runtime, (name, wanted) in NATIVE.items():
        path = f"runtimes/{runtime}/native/{name}"
        if path not in files:
            continue
        data = package.read(path)
        built = machine(data)
        if built != wanted:
            problem(f"{path} is built for {built}, not {wanted}")
            continue
        if built[0] == "PE":
            names = peExportNames(data)
            for function in NATIVE_FUNCTIONS + WINDOWS_ONLY:
                if function not in names:
                    problem(f"{path} does not export {function.decode()}")
            for export in EXPORTS:
                if export in names:
                    problem(f"{path} exports {export.decode()}: it is diamond2.dll, not diamond2_native.dll")
        else:
            for function in NATIVE_FUNCTIONS:
                if function + b"\0" not in data:
                    problem(f"{path} does not name {function.decode()}")
        if b".debug_info" in data:
            problem(f"{path} has its debug information")


def checkManifest(package, version):
    manifest = ElementTree.fromstring(package.read("Diamond2.nuspec"))
    metadata = manifest.find(NUSPEC + "metadata")
    if metadata is None:
        problem("Diamond2.nuspec has no metadata in NuGet's namespace")
        return

    def field(name):
        element = metadata.find(NUSPEC + name)
        return element

    for name, wanted in (("id", "Diamond2"), ("version", version)):
        element = field(name)
        if element is None or element.text != wanted:
            problem(f"the manifest's {name} is {None if element is None else element.text}, not {wanted}")
    licence = field("license")
    if licence is None or licence.get("type") != "expression" or licence.text != "BSD-2-Clause":
        problem("the manifest's licence is not the expression BSD-2-Clause")
    description = field("description")
    if description is None or "Diamond2" not in (description.text or ""):
        problem("the manifest has no description")
    repository = field("repository")
    if repository is None or repository.get("type") != "git" or not re.match(r"https://", repository.get("url", "")):
        problem("the manifest names no git repository")
    elif not re.fullmatch(r"[0-9a-f]{40}", repository.get("commit", "")):
        problem(f"the manifest's repository names no commit: '{repository.get('commit')}'")


def checkParts(package, files):
    types = ElementTree.fromstring(package.read("[Content_Types].xml"))
    extensions = {element.get("Extension") for element in types.findall(TYPES + "Default")}
    for name in files:
        if name == "[Content_Types].xml":
            continue
        extension = name.rsplit("/", 1)[-1].rsplit(".", 1)[-1]
        if extension not in extensions:
            problem(f"[Content_Types].xml gives no content type for {name}")
    relations = ElementTree.fromstring(package.read("_rels/.rels"))
    targets = {element.get("Type"): element.get("Target") for element in relations.findall(RELATIONS + "Relationship")}
    if targets.get(MANIFEST_RELATION) != "/Diamond2.nuspec":
        problem(f"_rels/.rels names the manifest as {targets.get(MANIFEST_RELATION)}")
    for target in targets.values():
        if target.lstrip("/") not in files:
            problem(f"_rels/.rels names {target}, which the package lacks")


def main():
    path, version = sys.argv[1], sys.argv[2]
    with zipfile.ZipFile(path) as package:
        names = package.namelist()
        files = set(names)
        wanted = {"Diamond2.nuspec", "[Content_Types].xml", "_rels/.rels", "LICENSE.txt", "lib/net462/Diamond2.dll",
                  "lib/net462/Diamond2.xml", "build/net462/Diamond2.targets"}
        wanted |= {f"runtimes/{runtime}/native/{name}" for runtime, (name, _) in NATIVE.items()}
        properties = [name for name in names if re.fullmatch(r"package/services/metadata/core-properties/\w+\.psmdcp", name)]
        if len(properties) != 1:
            problem(f"the package has {len(properties)} core-properties parts, not 1")
        if len(names) != len(files):
            problem("the package holds a file twice")
        for name in sorted(files - wanted - set(properties)):
            problem(f"the package holds {name}, which it should not")
        for name in sorted(wanted - files):
            problem(f"the package lacks {name}")
        if machine(package.read("lib/net462/Diamond2.dll")) != ("PE", 0x014C):
            problem("lib/net462/Diamond2.dll is not a managed (PE32, any processor) assembly")
        checkParts(package, files)
        checkManifest(package, version)
        checkNative(package, files)
    for text in problems:
        print(f"{path}: {text}")
    if problems:
        return 1
    print(f"{path}: NuGet's layout, the manifest of Diamond2 {version}, {len(NATIVE)} native libraries for their runtimes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
