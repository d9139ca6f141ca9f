#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Holds the hosts' declarations against include/diamond2.h: every block of Visual Basic Declare
lines in docs/windows.md (VBA7's PtrSafe ones with their #Else branch for VB6 and VBA6, and any
plain block) declares the five exports with their names, Lib "diamond2.dll", and for each
argument ByRef or ByVal and the type that passes the C type; the [DllImport]s of
examples/Diamond2.cs declare the five exports and the three string functions with the C types'
.NET counterparts. examples/Diamond2.bas, the VBA module: every Declare of the exports (by name,
alias or ordinal), of Automation's string functions and of kernel32's, with each argument's
kind and LongPtr wherever a pointer passes under VBA7; each #Else branch the VBA7 branch less
PtrSafe and with Long for LongPtr, and neither word outside the VBA7 branches, which VB6 would
not compile; its messages those of the library for the exports' codes. No Office or Windows runs
here, so this is how the VB declarations are checked (tests/windows/vbaConversionsTest.cpp makes
the module's calls under wine); the C# file also runs under mono (scripts/suites/17-dotnet.sh).
Usage: checkDeclarations.py SOURCE_DIR"""
import pathlib
import re
import sys

# How a VB Declare passes each C type (arguments) and takes each result.
VB_ARGUMENTS = {"BSTR *": ("ByRef", "String"), "const char *": ("ByVal", "String"), "int16_t": ("ByVal", "Integer")}
VB_RESULTS = {"BSTR": "String", "int32_t": "Long", "double": "Double"}
# The .NET type of each C type; the string functions take their bytes as a byte array.
CS_TYPES = {"BSTR *": "ref IntPtr", "const char *": "string", "int16_t": "short", "BSTR": "IntPtr",
            "unsigned int": "uint", "int32_t": "int", "double": "double", "void": "void"}
CS_BYTES = {("SysAllocStringByteLen", 0): "byte[]"}

# The page that shows the declarations.
PAGE = "docs/windows.md"
problems = []


def problem(text):
    problems.append(text)


def cType(declaration):
    """'const char *sourcePath' as 'const char *', 'BSTR *key' as 'BSTR *', 'int16_t mode' as 'int16_t'."""
    declaration = " ".join(declaration.split())
    match = re.fullmatch(r"(.*?)\s*(\*?)\s*[A-Za-z_]\w*", declaration)
    base, pointer = match.group(1), match.group(2)
    return base + (" *" if pointer else "")


def headerFunctions(header):
    """name: (result type, [argument types]) for the exports and the string functions."""
    text = " ".join(header.split())
    functions = {}
    pattern = r"DIAMOND2_API ((?:unsigned )?\w+) (?:DIAMOND2_CALL )?(\w+)\(([^)]*)\)"
    for result, name, arguments in re.findall(pattern, text):
        if name.startswith("diamond2_"):
            continue
        types = [] if arguments.strip() in ("", "void") else [cType(a) for a in arguments.split(",")]
        functions[name] = (result, types)
    return functions


def fencedBlocks(text, language):
    return re.findall(r"^```" + language + r"\n(.*?)^```$", text, re.S | re.M)


VB_DECLARE = re.compile(r'(?:Private |Public )?Declare (PtrSafe )?Function (\w+) Lib "([^"]*)" (?:Alias "[^"]*" )?'
                        r"\((.*)\) As (\w+)")


def checkVbDeclares(lines, exports, where, ptrSafe):
    """The Declare lines of one branch: exactly the five exports, each passing what the header takes."""
    seen = []
    for line in lines:
        match = VB_DECLARE.fullmatch(line)
        if not match:
            problem(f"{where}: not a Declare this check reads: {line}")
            continue
        safe, name, library, arguments, result = match.groups()
        seen.append(name)
        if bool(safe) != ptrSafe:
            problem(f"{where}: {name} is {'not ' if ptrSafe else ''}declared PtrSafe")
        if library != "diamond2.dll":
            problem(f'{where}: {name} is declared from Lib "{library}"')
        if name not in exports:
            problem(f"{where}: {name} is not an export of diamond2.h")
            continue
        wantedResult, wantedArguments = exports[name]
        if result != VB_RESULTS.get(wantedResult):
            problem(f"{where}: {name} returns As {result}; the header's {wantedResult} is As {VB_RESULTS.get(wantedResult)}")
        given = [a.strip() for a in arguments.split(",")] if arguments.strip() else []
        if len(given) != len(wantedArguments):
            problem(f"{where}: {name} takes {len(given)} arguments; the header's takes {len(wantedArguments)}")
            continue
        for position, (argument, wanted) in enumerate(zip(given, wantedArguments), 1):
            parts = re.fullmatch(r"(ByRef|ByVal) \w+ As (\w+)", argument)
            passing = VB_ARGUMENTS[wanted]
            if not parts or (parts.group(1), parts.group(2)) != passing:
                problem(f"{where}: {name} argument {position} is '{argument}'; the header's {wanted} is "
                        f"{passing[0]} ... As {passing[1]}")
    if sorted(seen) != sorted(exports):
        problem(f"{where}: declares {sorted(seen)}, not the five exports {sorted(exports)}")


def checkVbBlocks(page, exports):
    blocks = [b for b in fencedBlocks(page, "vb") if "Declare " in b]
    sawVba7 = False
    for number, block in enumerate(blocks, 1):
        lines = [line.strip() for line in block.splitlines()]
        lines = [line for line in lines if line and not line.startswith("'")]
        where = f"{PAGE}, Visual Basic block {number}"
        if lines[0] == "#If VBA7 Then":
            if "#Else" not in lines or lines[-1] != "#End If" or lines.count("#Else") != 1:
                problem(f"{where}: not #If VBA7 Then ... #Else ... #End If")
                continue
            middle = lines.index("#Else")
            checkVbDeclares(lines[1:middle], exports, where + " (#If VBA7)", ptrSafe=True)
            checkVbDeclares(lines[middle + 1:-1], exports, where + " (#Else)", ptrSafe=False)
            sawVba7 = True
        elif any(line.startswith("#") for line in lines):
            problem(f"{where}: a conditional that is not #If VBA7 Then")
        else:
            checkVbDeclares(lines, exports, where, ptrSafe=False)
    if not sawVba7:
        problem(f"{PAGE} has no #If VBA7 block of Declare PtrSafe lines")


def checkCSharp(source, functions):
    pattern = r"\[DllImport\(([^]]*)\)\]\s*public static extern ([\w\[\]]+) (\w+)\(([^)]*)\);"
    declared = {}
    for attributes, result, name, arguments in re.findall(pattern, source):
        declared[name] = name
        library = re.match(r'"([^"]+)"', attributes).group(1)
        export = name.startswith("c")
        if library != ("diamond2.dll" if export else "oleaut32.dll"):
            problem(f'Diamond2.cs: {name} is imported from "{library}"')
        if export and "CallingConvention = CallingConvention.StdCall" not in attributes:
            problem(f"Diamond2.cs: {name} is not declared StdCall, the 32-bit DLL's convention")
        if name not in functions:
            problem(f"Diamond2.cs: {name} is not in diamond2.h")
            continue
        wantedResult, wantedArguments = functions[name]
        if "const char *" in wantedArguments and export and "CharSet = CharSet.Ansi" not in attributes:
            problem(f"Diamond2.cs: {name} does not pass its paths as ANSI strings")
        if result != CS_TYPES[wantedResult]:
            problem(f"Diamond2.cs: {name} returns {result}; the header's {wantedResult} is {CS_TYPES[wantedResult]}")
        given = [" ".join(a.split()[:-1]) for a in arguments.split(",")] if arguments.strip() else []
        wanted = [CS_BYTES.get((name, i), CS_TYPES[t]) for i, t in enumerate(wantedArguments)]
        if given != wanted:
            problem(f"Diamond2.cs: {name} takes ({', '.join(given)}); the header's is ({', '.join(wanted)})")
    if sorted(declared) != sorted(functions):
        problem(f"Diamond2.cs declares {sorted(declared)}, not {sorted(functions)}")


# The C types of the Windows functions the module declares, as their headers give them.
WINDOWS_FUNCTIONS = {
    "RtlMoveMemory": ("void", ["void *", "const void *", "SIZE_T"]),
    "LoadLibraryW": ("HMODULE", ["LPCWSTR"]),
    "WideCharToMultiByte": ("int", ["UINT", "DWORD", "LPCWCH", "int", "LPSTR", "int", "LPCCH", "LPBOOL"]),
    "MultiByteToWideChar": ("int", ["UINT", "DWORD", "LPCCH", "int", "LPWSTR", "int"]),
}
# C types that are pointers (or handles) although they are spelled without a star.
POINTER_TYPES = {"BSTR", "HMODULE", "LPCWSTR", "LPCWCH", "LPSTR", "LPCCH", "LPBOOL", "LPWSTR", "SIZE_T"}
INTEGER_TYPES = {"int16_t": "Integer", "int32_t": "Long", "int": "Long", "unsigned int": "Long", "UINT": "Long",
                 "DWORD": "Long"}

BAS_DECLARE = re.compile(r'(Public |Private )?Declare (PtrSafe )?(Function|Sub) (\w+) Lib "([^"]*)"'
                         r'(?: Alias "([^"]*)")? \((.*)\)(?: As (\w+))?')


def basForms(cType, export):
    """The (passing, VB type) pairs a VBA7 Declare may pass a C argument type with. An export's
    BSTR * goes as a String (converted) or as the address of a LongPtr that holds the BSTR; its
    paths as Strings; every other pointer, and SIZE_T, as a LongPtr by value."""
    if export and cType == "BSTR *":
        return {("ByRef", "String"), ("ByRef", "LongPtr")}
    if export and cType == "const char *":
        return {("ByVal", "String")}
    if cType.endswith("*") or cType in POINTER_TYPES:
        return {("ByVal", "LongPtr")}
    if cType in INTEGER_TYPES:
        return {("ByVal", INTEGER_TYPES[cType])}
    return set()


def basResults(cType, export):
    if cType == "void":
        return {None}
    if cType == "BSTR":
        return {"String", "LongPtr"} if export else {"LongPtr"}
    if cType in POINTER_TYPES or cType.endswith("*"):
        return {"LongPtr"}
    if cType == "double":
        return {"Double"}
    return {INTEGER_TYPES.get(cType)}


def ordinals(definitions):
    """'#1': 'cDIAMOND2decrypt' and so on, from the DLL's ordinal list."""
    return {f"#{number}": name for name, number in re.findall(r"^\s+(\w+)@\d+ @(\d+)", definitions, re.M)}


def checkBasDeclare(line, where, functions, exportOrdinals):
    """One Declare of the module's VBA7 branch, against the C function it names."""
    match = BAS_DECLARE.fullmatch(line)
    if not match:
        problem(f"{where}: not a Declare this check reads: {line}")
        return None
    _, safe, kind, name, library, alias, arguments, result = match.groups()
    if not safe:
        problem(f"{where}: {name} is not declared PtrSafe")
    entry = exportOrdinals.get(alias, alias) if alias else name
    library = library.lower()
    export = library == "diamond2.dll"
    if export or library == "oleaut32.dll":
        wanted = functions.get(entry)
        if wanted is None or export != (not entry.startswith("Sys")):
            problem(f'{where}: {name} calls {entry}, which {library} does not export by diamond2.h')
            return entry
    elif library == "kernel32.dll" and entry in WINDOWS_FUNCTIONS:
        wanted = WINDOWS_FUNCTIONS[entry]
    else:
        problem(f'{where}: {name} calls {entry} of "{library}", which this check does not know')
        return entry
    wantedResult, wantedArguments = wanted
    if (kind == "Sub") != (wantedResult == "void") or (result if kind == "Function" else None) not in basResults(
            wantedResult, export):
        problem(f"{where}: {name} is a {kind} As {result}; {entry}'s result is {wantedResult}")
    given = [a.strip() for a in arguments.split(",")] if arguments.strip() else []
    if len(given) != len(wantedArguments):
        problem(f"{where}: {name} takes {len(given)} arguments; {entry} takes {len(wantedArguments)}")
        return entry
    for position, (argument, cType) in enumerate(zip(given, wantedArguments), 1):
        parts = re.fullmatch(r"(ByRef|ByVal) \w+ As (\w+)", argument)
        forms = basForms(cType, export)
        if not parts or (parts.group(1), parts.group(2)) not in forms:
            problem(f"{where}: {name} argument {position} is '{argument}'; {entry}'s {cType} is "
                    + " or ".join(f"{p} ... As {t}" for p, t in sorted(forms)))
    return entry


def basBranches(lines, where):
    """The module's lines cut at its #If VBA7 blocks: [(VBA7 lines, #Else lines)] and the lines
    outside them."""
    blocks, outside, depth, current = [], [], None, None
    for number, line in enumerate(lines, 1):
        if line == "#If VBA7 Then":
            if current is not None:
                problem(f"{where}:{number}: #If VBA7 inside another")
            current, depth = ([], []), 0
        elif current is not None and line == "#Else" and depth == 0:
            depth = 1
        elif current is not None and line == "#End If" and depth in (0, 1):
            if depth == 0:
                problem(f"{where}:{number}: #If VBA7 without #Else")
            blocks.append(current)
            current, depth = None, None
        elif current is not None:
            current[depth].append(line)
        else:
            outside.append(line)
    if current is not None:
        problem(f"{where}: #If VBA7 without #End If")
    return blocks, outside


def checkBasMessages(text, root, where):
    """Diamond2ErrorText: a Case for every code the file exports return, each with the library's
    sentence where the native interface has the same code."""
    exportCodes = {int(n) for n in re.findall(r"== (-\d+)", (root / "src" / "api" / "fileExports.h").read_text())}
    header = (root / "include" / "diamond2_native.h").read_text()
    values = {name: int(value) for name, value in re.findall(r"(DIAMOND2_\w+) = (-?\d+)", header)}
    source = (root / "src" / "api" / "nativeCipher.cpp").read_text()
    sentences = {values[name]: sentence for name, sentence in re.findall(r'case (DIAMOND2_\w+):\s*return "([^"]*)"', source)}
    cases = {int(code): sentence for code, sentence in re.findall(r'Case (-\d+): Diamond2ErrorText = "([^"]*)"', text)}
    if not exportCodes or set(cases) != exportCodes:
        problem(f"{where}: Diamond2ErrorText has the codes {sorted(cases)}, not the exports' {sorted(exportCodes)}")
    for code, sentence in sorted(cases.items()):
        if code in sentences and sentence != sentences[code]:
            problem(f"{where}: Diamond2ErrorText({code}) is '{sentence}', the library's '{sentences[code]}'")
        if not sentence:
            problem(f"{where}: Diamond2ErrorText({code}) is empty")


def checkBas(root, functions, exports):
    path = root / "examples" / "Diamond2.bas"
    where = "examples/Diamond2.bas"
    raw = path.read_bytes()
    if b"\n" in raw.replace(b"\r\n", b""):
        problem(f"{where}: not every line ends in CR LF, which the VBA editor's import needs")
    text = raw.decode("ascii")
    lines = [line.strip() for line in text.splitlines()]
    if lines[0] != 'Attribute VB_Name = "Diamond2"':
        problem(f"{where}: does not begin with its module name (Attribute VB_Name)")
    code = [line for line in lines if line and not line.startswith("'")]
    blocks, outside = basBranches(code, where)
    for line in outside:
        if re.search(r"\b(PtrSafe|LongPtr)\b", line):
            problem(f"{where}: outside #If VBA7, which VB6 would not compile: {line}")
    exportOrdinals = ordinals((root / "src" / "api" / "diamond2.def").read_text())
    firstProcedure = next((i for i, line in enumerate(code) if re.match(r"(Public |Private )?(Function|Sub) ", line)),
                          len(code))
    called = set()
    for vba7, other in blocks:
        derived = [re.sub(r"\bLongPtr\b", "Long", line.replace("Declare PtrSafe ", "Declare ")) for line in vba7]
        if other != derived:
            problem(f"{where}: an #Else branch is not its VBA7 branch less PtrSafe with Long for LongPtr: "
                    f"{[line for line in other if line not in derived] or other}")
        for line in vba7:
            if "Declare " not in line:
                continue
            if code.index(line) > firstProcedure:
                problem(f"{where}: a Declare after the first procedure: {line}")
            entry = checkBasDeclare(line, where, functions, exportOrdinals)
            match = BAS_DECLARE.fullmatch(line)
            if entry and match:
                called.add((entry, "LongPtr" in (match.group(7) or "")))
    for export in ("cDIAMOND2encrypt", "cDIAMOND2decrypt", "cDIAMOND2encryptFile", "cDIAMOND2decryptFile"):
        if (export, True) not in called:
            problem(f"{where}: declares no binary-safe {export} (its BSTR * as ByRef ... As LongPtr)")
    # The exports declared under their own names: the String way, as in the documentation.
    stringWay = [line for vba7, _ in blocks for line in vba7 if 'Lib "diamond2.dll"' in line and " Alias " not in line]
    checkVbDeclares(stringWay, exports, where + ", the String declarations", ptrSafe=True)
    checkBasMessages(text, root, where)


def main():
    root = pathlib.Path(sys.argv[1])
    page = (root / PAGE).read_text()
    functions = headerFunctions((root / "include" / "diamond2.h").read_text())
    exports = {name: value for name, value in functions.items() if not name.startswith("Sys")}
    if len(exports) != 5 or len(functions) != 8:
        problem(f"read {sorted(functions)} from diamond2.h, not the five exports and three string functions")
    checkVbBlocks(page, exports)
    checkCSharp((root / "examples" / "Diamond2.cs").read_text(), functions)
    checkBas(root, functions, exports)
    for text in problems:
        print(text)
    if problems:
        return 1
    print(f"host declarations: the VB, VBA7 and C# declarations and Diamond2.bas agree with diamond2.h "
          f"({len(functions)} functions)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
