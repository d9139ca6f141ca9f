#!/usr/bin/env python3
"""Holds the hosts' declarations against include/diamond2.h: every block of Visual Basic Declare
lines in docs/windows.md (VBA7's PtrSafe ones with their #Else branch for VB6 and VBA6, and any
plain block) declares the five exports with their names, Lib "diamond2.dll", and for each
argument ByRef or ByVal and the type that passes the C type; the [DllImport]s of
examples/Diamond2.cs declare the five exports and the three string functions with the C types'
.NET counterparts. No Office or Windows runs here, so this is how the VB declarations are
checked; the C# file also runs under mono (scripts/suites/17-dotnet.sh).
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


def main():
    root = pathlib.Path(sys.argv[1])
    page = (root / PAGE).read_text()
    functions = headerFunctions((root / "include" / "diamond2.h").read_text())
    exports = {name: value for name, value in functions.items() if not name.startswith("Sys")}
    if len(exports) != 5 or len(functions) != 8:
        problem(f"read {sorted(functions)} from diamond2.h, not the five exports and three string functions")
    checkVbBlocks(page, exports)
    checkCSharp((root / "examples" / "Diamond2.cs").read_text(), functions)
    for text in problems:
        print(text)
    if problems:
        return 1
    print(f"host declarations: the VB, VBA7 and C# declarations agree with diamond2.h ({len(functions)} functions)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
