// SPDX-License-Identifier: BSD-2-Clause
// The source of a file call, opened as the C library's "rb" would open it, with no handle
// left to a child process.
#include "sourceFile.h"

#if defined(_WIN32)
#  include <windows.h>

#  include "widePath.h"
#else
#  include <fcntl.h>
#endif

namespace diamond2 {

FileHandle openSource(const FilePath& path) noexcept
{
#if defined(_WIN32)
    const WidePath wide(path);
    if (wide.text == nullptr) return kNoFile;
    // Others may go on reading and writing it, as with the C library's streams, and renaming
    // it: a name of it that is also the destination's is then replaced, not refused.
    return fileOperations().open(wide.text, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
#else
    if (path.narrow == nullptr) return kNoFile;
    return fileOperations().open(AT_FDCWD, path.narrow, O_RDONLY | O_NOCTTY, 0);
#endif
}

}  // namespace diamond2
