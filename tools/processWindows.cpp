// SPDX-License-Identifier: BSD-2-Clause
// The process on Windows: wmain takes the arguments in UTF-16 and hands them on in UTF-8, so
// that a file name in any language reaches the library's UTF-16 functions whole, where the
// ANSI code page of main's arguments would spell some names with question marks.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "process.h"
#include "wideText.h"

int wmain(int argc, wchar_t** argv)
{
    // What goes through the C runtime (--help, --version, selftest's lines) ends its lines with
    // a byte 10 alone, as the data the tool writes through the handles does.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(utf8Of(argv[i], std::wcslen(argv[i])));
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return runTool(argc, pointers.data());
}

unsigned availableCores()
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0 || process == 0) return 1;
    unsigned count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
}
