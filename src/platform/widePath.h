// SPDX-License-Identifier: BSD-2-Clause
// Windows: a file call's path in UTF-16, the form every file call of the system takes. A narrow
// path is read in the code page of the file functions, as CreateFileA reads it.
#pragma once

#include "fileOperations.h"

namespace diamond2 {

struct WidePath {
    wchar_t* text = nullptr;  // null when the path is absent or cannot be read
    explicit WidePath(const FilePath& path) noexcept;
    WidePath(const WidePath&) = delete;
    WidePath& operator=(const WidePath&) = delete;
    ~WidePath();
};

// A copy on the heap (freed with std::free), or null.
wchar_t* copyWide(const wchar_t* text, std::size_t length) noexcept;

}  // namespace diamond2
