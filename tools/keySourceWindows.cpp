// SPDX-License-Identifier: BSD-2-Clause
// The key's sources on Windows: a key file read through CreateFileW, and a variable of the
// environment, taken from the process's own block in UTF-16 and given as UTF-8 (the bytes a
// Linux shell in a UTF-8 locale gives for the same characters), then wiped from the block and
// from the C runtime's two copies of it. Windows keeps no permission bits to warn of: who may
// read a file is its access control list's to say, which a user's own folders keep private by
// default.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

#include "diamond2_native.h"
#include "failure.h"
#include "keySource.h"
#include "secretMemory.h"
#include "wideText.h"

namespace {

// Text that Notepad or PowerShell saved starts with a byte-order mark, which is part of the key
// too; PowerShell 5.1's > and Out-File write UTF-16, whose final newline is no byte 10 at the end.
void warnOfByteOrderMark(const std::string& path, const KeyBytes& key)
{
    const std::uint8_t* bytes = key.bytes();
    const bool utf8 = key.length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
    const bool utf16 = key.length >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF));
    if (!utf8 && !utf16)
        return;
    reportWarning(path, std::string("the key file starts with the byte-order mark of ") + (utf8 ? "UTF-8" : "UTF-16") +
                            " text, which is part of the key; to write a key as bytes, use [IO.File]::WriteAllBytes");
}

// The wide copy that the C runtime keeps, and the narrow one in the ANSI code page, wiped in
// place before the variable goes: removing it frees them unwiped.
void wipeRuntimeCopies(const std::wstring& name)
{
    if (wchar_t* wide = _wgetenv(name.c_str()); wide != nullptr) diamond2_wipe(wide, std::wcslen(wide) * sizeof(wchar_t));
    const int length = WideCharToMultiByte(CP_ACP, 0, name.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return;
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, name.c_str(), -1, narrow.data(), length, nullptr, nullptr);
    if (char* value = std::getenv(narrow.c_str()); value != nullptr) diamond2_wipe(value, std::strlen(value));
}

}  // namespace

const char* const kWriteWithoutNewline = "PowerShell's Set-Content -NoNewline";

int readKeyFileBytes(const std::string& path, std::size_t capacity, KeyBytes& key)
{
    const HANDLE file = CreateFileW(utf16Of(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return reportFailure(kExitKey, path, "cannot open the key file: " + systemError(lastSystemError()));
    if (!key.reserve(capacity)) {
        CloseHandle(file);
        return reportFailure(kExitNoMemory, path, "out of memory reading the key file");
    }
    while (key.length < key.capacity()) {
        DWORD got = 0;
        const auto asked = static_cast<DWORD>(std::min<std::size_t>(key.capacity() - key.length, 1u << 20));
        if (ReadFile(file, key.bytes() + key.length, asked, &got, nullptr) == 0) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE) break;
            CloseHandle(file);
            return reportFailure(kExitKey, path, "cannot read the key file: " + systemError(static_cast<int>(error)));
        }
        if (got == 0) break;
        key.length += got;
    }
    CloseHandle(file);
    warnOfByteOrderMark(path, key);
    return kExitSuccess;
}

int readKeyEnvironment(const std::string& name, KeyBytes& key)
{
    const std::wstring wideName = utf16Of(name);
    const DWORD needed = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (needed == 0) return reportFailure(kExitKey, name, "the key's environment variable is not set");
    // The value's UTF-16 in memory of its own, locked and wiped as the key's is.
    const std::size_t size = std::size_t{needed} * sizeof(wchar_t);
    const std::unique_ptr<wchar_t[]> value(new (std::nothrow) wchar_t[needed]);
    if (!value) return reportFailure(kExitNoMemory, name, "out of memory reading the key");
    keepOutOfSwap(value.get(), size);
    const DWORD units = GetEnvironmentVariableW(wideName.c_str(), value.get(), needed);
    const int bytes = units == 0 || units >= needed ? 0
                                                    : WideCharToMultiByte(CP_UTF8, 0, value.get(), static_cast<int>(units),
                                                                          nullptr, 0, nullptr, nullptr);
    int status = kExitSuccess;
    if (!key.reserve(static_cast<std::size_t>(bytes) + 1)) {
        status = reportFailure(kExitNoMemory, name, "out of memory reading the key");
    } else if (bytes > 0) {
        key.length = static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, value.get(), static_cast<int>(units),
                                                                  reinterpret_cast<char*>(key.bytes()), bytes,
                                                                  nullptr, nullptr));
    }
    // Gone from what a child would inherit and from what another process of the user reads of
    // this one: the block's value is first written over in place (an entry of the same length
    // keeps its place), then the variable removed from the C runtime and from the block.
    wipeRuntimeCopies(wideName);
    if (units > 0 && units < needed) {
        const std::wstring cover(units, L'0');
        SetEnvironmentVariableW(wideName.c_str(), cover.c_str());
    }
    _wputenv((wideName + L"=").c_str());
    SetEnvironmentVariableW(wideName.c_str(), nullptr);
    diamond2_wipe(value.get(), size);
    releaseFromSwapLock(value.get(), size);
    return status;
}
