// SPDX-License-Identifier: BSD-2-Clause
// The system calls of the file functions, gathered in one table so that tests can make any of
// them fail or step in between two of them: descriptors on Linux, handles on Windows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace diamond2 {

#if defined(_WIN32)
using FileHandle = std::intptr_t;  // a HANDLE's value
#else
using FileHandle = int;  // a descriptor
#endif
// No file: -1, which is also INVALID_HANDLE_VALUE.
constexpr FileHandle kNoFile = -1;

// A path as the caller gave it: narrow (on Windows in the code page of the file functions,
// as CreateFileA takes it), or on Windows also UTF-16, which is used when it is given.
struct FilePath {
    const char* narrow = nullptr;
#if defined(_WIN32)
    const wchar_t* wide = nullptr;
#endif
    bool given() const
    {
#if defined(_WIN32)
        if (wide != nullptr) return true;
#endif
        return narrow != nullptr;
    }
};

struct FileOperations {
#if defined(_WIN32)
    // CreateFileW with a handle that no child process inherits; kNoFile and GetLastError() on a
    // failure.
    FileHandle (*open)(const wchar_t* path, std::uint32_t access, std::uint32_t share, std::uint32_t disposition,
                       std::uint32_t attributes);
    // MoveFileExW, written through; replace lets it take the place of an existing file.
    int (*rename)(const wchar_t* from, const wchar_t* to, bool replace);
#else
    // openat, with O_CLOEXEC added; -1 and errno on a failure.
    FileHandle (*open)(int folder, const char* name, int flags, unsigned mode);
    // renameat in one folder; without replace a file already at to is an error (EEXIST).
    int (*rename)(int folder, const char* from, const char* to, bool replace);
#endif
    // Up to count bytes: how many moved, 0 at the end of a source or when a destination takes
    // nothing, -1 on an error (errno or GetLastError()).
    std::ptrdiff_t (*read)(FileHandle file, void* buffer, std::size_t count);
    std::ptrdiff_t (*write)(FileHandle file, const void* data, std::size_t count);
    // Positions in 64 bits on every system: seek returns 0 or -1, tell the position or -1.
    int (*seek)(FileHandle file, std::int64_t offset, int origin);
    std::int64_t (*tell)(FileHandle file);
    // One byte at the position, or -1 at the end or on an error.
    int (*readByte)(FileHandle file);
    // To the disk (fsync, FlushFileBuffers): 0 or -1.
    int (*flush)(FileHandle file);
    int (*close)(FileHandle file);
};

// The system's error of the call that failed last on this thread (errno, GetLastError()), and
// the same set for a caller.
int lastSystemError();
void setLastSystemError(int error);

// The system's own calls.
const FileOperations& standardFileOperations();

// The table in use; tests replace it (null restores the standard one) while no call runs.
const FileOperations& fileOperations();
void setFileOperations(const FileOperations* operations);

}  // namespace diamond2
