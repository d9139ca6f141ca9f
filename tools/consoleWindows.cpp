// SPDX-License-Identifier: BSD-2-Clause
// The console on Windows: a standard stream is a console when GetConsoleMode takes it; text for
// standard error goes to a console as UTF-16 (WriteConsoleW, which spells every name whatever
// the console's code page) and elsewhere as its UTF-8 bytes; the key is typed into CONIN$ with
// ENABLE_ECHO_INPUT off, as a POSIX terminal's /dev/tty with ECHO off.
#include <windows.h>

#include <algorithm>

#include "console.h"
#include "diamond2_native.h"
#include "failure.h"
#include "interruption.h"
#include "keySource.h"
#include "secretMemory.h"
#include "wideText.h"

namespace {

// The prompt's console input and the mode it had, for the interruption that gives it back.
HANDLE promptInput = INVALID_HANDLE_VALUE;
DWORD savedMode = 0;

void restoreConsole() { SetConsoleMode(promptInput, savedMode); }

HANDLE standardHandle(StandardStream stream)
{
    return GetStdHandle(stream == StandardStream::input    ? STD_INPUT_HANDLE
                        : stream == StandardStream::output ? STD_OUTPUT_HANDLE
                                                           : STD_ERROR_HANDLE);
}

bool isConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

void writeConsoleText(HANDLE console, const std::wstring& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD sent = 0;
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 8192));
        if (WriteConsoleW(console, text.data() + done, piece, &sent, nullptr) == 0 || sent == 0) return;
        done += sent;
    }
}

// A line of UTF-16 units typed with the echo off, without its CR LF, as UTF-8 in line. The
// units go through a buffer of their own, locked and wiped like the key's.
bool readTypedLine(HANDLE input, HANDLE output, const char* prompt, std::uint8_t* line, std::size_t capacity,
                   std::size_t& length)
{
    writeConsoleText(output, utf16Of(prompt));
    length = 0;
    // Each unit is at least one byte of UTF-8: more units than capacity cannot fit.
    wchar_t units[kMaximumTypedKey + 1];
    const std::size_t room = std::min(capacity + 1, sizeof units / sizeof units[0]);
    keepOutOfSwap(units, sizeof units);
    std::size_t count = 0;
    bool fits = true;
    bool ended = false;
    wchar_t piece[64];
    while (!ended) {
        DWORD got = 0;
        // Nothing read: the console's end of input (Ctrl-Z) or a read that Ctrl-C broke off.
        if (ReadConsoleW(input, piece, static_cast<DWORD>(sizeof piece / sizeof piece[0]), &got, nullptr) == 0 ||
            got == 0)
            break;
        for (DWORD i = 0; i < got && !ended; ++i) {
            if (piece[i] == L'\n') {
                ended = true;
            } else if (piece[i] != L'\r') {
                if (count < room) {
                    units[count++] = piece[i];
                } else {
                    fits = false;
                }
            }
        }
    }
    diamond2_wipe(piece, sizeof piece);
    if (fits && count > 0) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, units, static_cast<int>(count),
                                              reinterpret_cast<char*>(line), static_cast<int>(capacity), nullptr,
                                              nullptr);
        fits = bytes > 0;
        length = fits ? static_cast<std::size_t>(bytes) : 0;
    }
    diamond2_wipe(units, sizeof units);
    releaseFromSwapLock(units, sizeof units);
    writeConsoleText(output, L"\r\n");
    return fits;
}

}  // namespace

bool isTerminal(StandardStream stream) { return isConsole(standardHandle(stream)); }

void writeError(const std::string& text)
{
    const HANDLE error = standardHandle(StandardStream::error);
    if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
    if (isConsole(error)) return writeConsoleText(error, utf16Of(text));
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD sent = 0;
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 20));
        if (WriteFile(error, text.data() + done, piece, &sent, nullptr) == 0 || sent == 0) return;
        done += sent;
    }
}

// The console of Windows before 10 shows escape sequences as they are: spaces over the line.
void eraseErrorLine(std::size_t columns) { writeError("\r" + std::string(columns, ' ') + "\r"); }

int withEchoOff(const std::function<int(const ReadHiddenLine& readLine)>& read)
{
    // The console itself, as /dev/tty is the terminal, whatever the standard streams are.
    const HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    const HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD saved = 0;
    if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE || GetConsoleMode(input, &saved) == 0) {
        if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
        if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
        return reportFailure(kExitKey, "key",
                             "none given and no terminal to ask on; use --key-file PATH or --key-env NAME");
    }
    // Whole lines, with Ctrl-C still an interruption, and nothing shown of what is typed.
    const DWORD quiet = (saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT);
    holdInterruptions();
    promptInput = input;
    savedMode = saved;
    noteTerminalToRestore(restoreConsole);
    const bool quieted = SetConsoleMode(input, quiet) != 0;
    const int error = lastSystemError();
    releaseInterruptions();
    if (!quieted) {
        noteTerminalToRestore(nullptr);
        CloseHandle(input);
        CloseHandle(output);
        return reportFailure(kExitKey, "key", "cannot turn off the terminal's echo: " + systemError(error));
    }
    const int status = read([input, output](const char* prompt, std::uint8_t* line, std::size_t capacity,
                                            std::size_t& length) {
        return readTypedLine(input, output, prompt, line, capacity, length);
    });
    SetConsoleMode(input, saved);
    noteTerminalToRestore(nullptr);
    CloseHandle(input);
    CloseHandle(output);
    return status;
}
