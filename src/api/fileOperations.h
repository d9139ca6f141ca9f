// The standard stream calls of the file exports, gathered in one table so that tests can
// put a failing stream in the place of a real one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace diamond2 {

struct FileOperations {
    std::FILE* (*open)(const char* path, const char* mode);
    std::size_t (*read)(void* buffer, std::size_t size, std::size_t count, std::FILE* stream);
    std::size_t (*write)(const void* data, std::size_t size, std::size_t count, std::FILE* stream);
    // In 64 bits on every system, so that a file past 2 GiB can be measured.
    int (*seek)(std::FILE* stream, std::int64_t offset, int origin);
    std::int64_t (*tell)(std::FILE* stream);
    int (*readByte)(std::FILE* stream);
    int (*error)(std::FILE* stream);
    int (*flush)(std::FILE* stream);
    int (*close)(std::FILE* stream);
    int (*removeFile)(const char* path);
#if defined(_WIN32)
    // UTF-16 paths, for names that the ANSI code page cannot spell.
    std::FILE* (*openWide)(const wchar_t* path, const wchar_t* mode);
    int (*removeWide)(const wchar_t* path);
#endif
};

// The C library's own stream functions.
const FileOperations& standardFileOperations();

// The table in use; tests replace it (null restores the standard one) while no call runs.
const FileOperations& fileOperations();
void setFileOperations(const FileOperations* operations);

}  // namespace diamond2
