// SPDX-License-Identifier: BSD-2-Clause
// Opening a file call's source: for reading only, close-on-exec (on Windows, not inheritable),
// through the file calls' table.
#pragma once

#include "fileOperations.h"

namespace diamond2 {

// kNoFile when it cannot be opened.
FileHandle openSource(const FilePath& path) noexcept;

}  // namespace diamond2
