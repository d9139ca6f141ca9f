// SPDX-License-Identifier: BSD-2-Clause
// UTF-8, the tool's own text, and UTF-16, Windows' own: for the Windows files alone.
#pragma once

#include <windows.h>

#include <string>

// Bytes that are no UTF-8 become U+FFFD.
inline std::wstring utf16Of(const std::string& text)
{
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// A lone surrogate (which a Windows file name may hold) becomes U+FFFD.
inline std::string utf8Of(const wchar_t* text, std::size_t count)
{
    if (count == 0) return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(count), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(count), narrow.data(), length, nullptr, nullptr);
    return narrow;
}
