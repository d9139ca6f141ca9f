// SPDX-License-Identifier: BSD-2-Clause
// The terminal (a console on Windows) as the tool meets it (consolePosix.cpp,
// consoleWindows.cpp): whether a standard stream is one, the messages and the progress line on
// standard error, and the key typed without echo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

enum class StandardStream { input, output, error };

bool isTerminal(StandardStream stream);

// Writes text, UTF-8, to standard error at once: on a Windows console as the characters it
// spells, anywhere else as its bytes.
void writeError(const std::string& text);
// Rubs out the line of `columns` characters last written to standard error, which was begun
// with a carriage return, and leaves the cursor at its start.
void eraseErrorLine(std::size_t columns);

// Shows prompt on the terminal and reads one line typed at it, without the line's end, into
// line (in UTF-8 on Windows, where the console gives characters); false when it is longer than
// capacity bytes (the rest of it is read and dropped).
using ReadHiddenLine =
    std::function<bool(const char* prompt, std::uint8_t* line, std::size_t capacity, std::size_t& length)>;

// Runs read on the terminal with its echo off, and gives the echo back however the run ends: on
// return, and from an interruption. Returns read's status; when there is no terminal to ask on,
// or its echo cannot be turned off, reports it and returns kExitKey instead.
int withEchoOff(const std::function<int(const ReadHiddenLine& readLine)>& read);
