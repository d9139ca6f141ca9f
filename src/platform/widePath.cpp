// SPDX-License-Identifier: BSD-2-Clause
// Windows paths in UTF-16.
#include "widePath.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace diamond2 {

wchar_t* copyWide(const wchar_t* text, std::size_t length) noexcept
{
    auto* copy = static_cast<wchar_t*>(std::malloc((length + 1) * sizeof(wchar_t)));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text, length * sizeof(wchar_t));
    copy[length] = L'\0';
    return copy;
}

WidePath::WidePath(const FilePath& path) noexcept
{
    if (path.wide != nullptr) {
        text = copyWide(path.wide, std::wcslen(path.wide));
        return;
    }
    if (path.narrow == nullptr) return;
    const UINT codePage = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    const int length = MultiByteToWideChar(codePage, 0, path.narrow, -1, nullptr, 0);
    if (length <= 0) return;
    text = static_cast<wchar_t*>(std::malloc(static_cast<std::size_t>(length) * sizeof(wchar_t)));
    if (text != nullptr && MultiByteToWideChar(codePage, 0, path.narrow, -1, text, length) != length) {
        std::free(text);
        text = nullptr;
    }
}

WidePath::~WidePath() { std::free(text); }

}  // namespace diamond2
