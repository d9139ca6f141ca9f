// SPDX-License-Identifier: BSD-2-Clause
// The output's part of Windows: standard output examined and written through its handle, which
// no text mode touches, and paths handed to the library in UTF-16 (diamond2_output_open_w).
#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "failure.h"
#include "outputTarget.h"
#include "wideText.h"

int openStandardOutput(bool ciphertext, const InputSource& input, OutputTarget& output)
{
    output.name = "standard output";
    const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return reportFailure(kExitOutput, output.name, "cannot examine: " + systemError(ERROR_INVALID_HANDLE));
    DWORD mode = 0;
    if (ciphertext && GetConsoleMode(handle, &mode) != 0)
        return reportFailure(kExitOutput, output.name,
                             "is a terminal; ciphertext is not written to one (use -o PATH or a pipe)");
    BY_HANDLE_FILE_INFORMATION information{};
    if (input.regular && GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &information) != 0) {
        const FileIdentity identity{information.dwVolumeSerialNumber,
                                    (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
        if (identity == input.identity) return reportFailure(kExitOutput, output.name, "is the input file itself");
    }
    return kExitSuccess;
}

bool writeStandardOutput(const void* data, std::size_t count, int& error)
{
    const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t sent = 0;
    while (sent < count) {
        DWORD piece = 0;
        const auto asked = static_cast<DWORD>(std::min<std::size_t>(count - sent, 1u << 30));
        if (WriteFile(handle, bytes + sent, asked, &piece, nullptr) == 0) {
            error = static_cast<int>(GetLastError());
            return false;
        }
        if (piece == 0) {
            error = 0;
            return false;
        }
        sent += piece;
    }
    return true;
}

int openOutputPath(diamond2_output** file, const std::string& path, unsigned flags, int sourceDescriptor)
{
    const std::wstring wide = utf16Of(path);
    return diamond2_output_open_w(file, wide.c_str(), flags, sourceDescriptor);
}

bool isDirectoryError(int error) { return error == static_cast<int>(ERROR_DIRECTORY); }

// A named pipe with no server is not waited for on Windows.
bool isNoReaderError(int) { return false; }
