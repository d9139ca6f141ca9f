// SPDX-License-Identifier: BSD-2-Clause
// Opening the input on Windows: the path in UTF-16 through CreateFileW, shared as a POSIX
// system shares it, under a descriptor of the C runtime for the library's same-file refusal;
// standard input through its handle, which no text mode touches.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>

#include "failure.h"
#include "inputSource.h"
#include "wideText.h"

namespace {

HANDLE handleOf(const InputSource& input) { return reinterpret_cast<HANDLE>(_get_osfhandle(input.descriptor)); }

}  // namespace

int openInput(const std::string& path, InputSource& input)
{
    input.isStandard = path == "-";
    input.name = input.isStandard ? "standard input" : path;
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (input.isStandard) {
        input.descriptor = _fileno(stdin);
        handle = handleOf(input);
        if (handle == INVALID_HANDLE_VALUE || handle == nullptr)
            return reportFailure(kExitInput, input.name, "cannot open: " + systemError(ERROR_INVALID_HANDLE));
    } else {
        const std::wstring wide = utf16Of(path);
        handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            // A folder is refused as access denied: say what it is.
            const DWORD attributes = GetFileAttributesW(wide.c_str());
            if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
                (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                error = ERROR_DIRECTORY;
            return reportFailure(kExitInput, input.name, "cannot open: " + systemError(static_cast<int>(error)));
        }
        input.descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
        if (input.descriptor < 0) {
            CloseHandle(handle);
            return reportFailure(kExitInput, input.name, "cannot open: " + systemError(ERROR_TOO_MANY_OPEN_FILES));
        }
    }
    // Data typed at a console is almost never what was meant, and binary data cannot be typed.
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode) != 0)
        return reportFailure(kExitInput, input.name,
                             "is a terminal; name an input file, or pipe the data in (... | diamond2 encrypt)");
    input.regular = GetFileType(handle) == FILE_TYPE_DISK;
    if (input.regular) {
        BY_HANDLE_FILE_INFORMATION information{};
        if (GetFileInformationByHandle(handle, &information) == 0)
            return reportFailure(kExitInput, input.name, "cannot examine: " + systemError(lastSystemError()));
        input.identity = FileIdentity{information.dwVolumeSerialNumber,
                                      (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
        input.fileSize = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
        // Standard input may start part way into its file; only the rest is read.
        LARGE_INTEGER start{};
        const LARGE_INTEGER none{};
        const bool known = SetFilePointerEx(handle, none, &start, FILE_CURRENT) != 0 && start.QuadPart >= 0 &&
                           static_cast<std::uint64_t>(start.QuadPart) <= input.fileSize;
        input.size = known ? input.fileSize - static_cast<std::uint64_t>(start.QuadPart) : input.fileSize;
    }
    return kExitSuccess;
}

void closeInput(InputSource& input)
{
    if (input.descriptor >= 0 && !input.isStandard) _close(input.descriptor);
    input.descriptor = -1;
}

std::ptrdiff_t readInputPiece(InputSource& input, std::uint8_t* buffer, std::size_t count, int& error)
{
    DWORD got = 0;
    const auto asked = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
    if (ReadFile(handleOf(input), buffer, asked, &got, nullptr) != 0) return static_cast<std::ptrdiff_t>(got);
    const DWORD cause = GetLastError();
    // A pipe's writer has closed its end: the input's end, as on a POSIX pipe.
    if (cause == ERROR_BROKEN_PIPE) return 0;
    error = static_cast<int>(cause);
    return -1;
}

bool readLastByte(const InputSource& input, std::uint8_t& lastByte)
{
    if (!input.regular || input.size == 0) return false;
    const HANDLE handle = handleOf(input);
    // A read at an offset moves a handle's position too: it is put back.
    LARGE_INTEGER position{};
    const LARGE_INTEGER none{};
    if (SetFilePointerEx(handle, none, &position, FILE_CURRENT) == 0) return false;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(input.fileSize - 1);
    at.OffsetHigh = static_cast<DWORD>((input.fileSize - 1) >> 32);
    DWORD got = 0;
    const bool read = ReadFile(handle, &lastByte, 1, &got, &at) != 0 && got == 1;
    const DWORD error = read ? ERROR_SUCCESS : GetLastError();
    SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
    SetLastError(error == ERROR_SUCCESS && !read ? ERROR_HANDLE_EOF : error);
    return read;
}
