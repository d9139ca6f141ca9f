// SPDX-License-Identifier: BSD-2-Clause
// File identity and size through the system's own calls.
#include "fileIdentity.h"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <sys/stat.h>
#endif

namespace diamond2 {

#if defined(_WIN32)
namespace {
bool identify(FileHandle file, BY_HANDLE_FILE_INFORMATION& info)
{
    return file != kNoFile && GetFileInformationByHandle(reinterpret_cast<HANDLE>(file), &info) != 0;
}
}  // namespace

bool isSameFile(FileHandle one, FileHandle other)
{
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return identify(one, first) && identify(other, second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

bool regularFileSize(FileHandle file, std::uint64_t& size)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(file);
    LARGE_INTEGER length{};
    if (GetFileType(handle) != FILE_TYPE_DISK || GetFileSizeEx(handle, &length) == 0) return false;
    size = static_cast<std::uint64_t>(length.QuadPart);
    return true;
}
#else
bool isSameFile(FileHandle one, FileHandle other)
{
    struct stat first {};
    struct stat second {};
    return fstat(one, &first) == 0 && fstat(other, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool regularFileSize(FileHandle file, std::uint64_t& size)
{
    struct stat status {};
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
}
#endif

}  // namespace diamond2
