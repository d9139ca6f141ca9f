// SPDX-License-Identifier: BSD-2-Clause
// What the file functions ask of open files beyond reading and writing them: whether two are
// one file, and the size of a regular one.
#pragma once

#include <cstdint>

#include "fileOperations.h"

namespace diamond2 {

// True when both are open on the very same file (device and inode, or volume and file index),
// whatever names they were opened by.
bool isSameFile(FileHandle one, FileHandle other);

// The size of the regular file open in file; false when it is not a regular file or the size
// cannot be taken.
bool regularFileSize(FileHandle file, std::uint64_t& size);

}  // namespace diamond2
