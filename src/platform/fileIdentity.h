// What the file functions ask of the file system beyond standard streams: whether a path
// names the file an open stream reads, and the size of an open regular file.
#pragma once

#include <cstdint>
#include <cstdio>

namespace diamond2 {

// True when path names an existing file that is the very file open in stream (same device
// and inode, or volume and file index), whatever the spelling of the path.
bool isSameFile(std::FILE* stream, const char* path);
#if defined(_WIN32)
bool isSameFile(std::FILE* stream, const wchar_t* path);
#endif

// The size of the regular file open in stream; false when it is not a regular file or the
// size cannot be taken.
bool regularFileSize(std::FILE* stream, std::uint64_t& size);

}  // namespace diamond2
