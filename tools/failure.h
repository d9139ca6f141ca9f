// SPDX-License-Identifier: BSD-2-Clause
// The tool's exit statuses with the cause of each, from which --help lists them, and its
// one-line failure messages and warnings.
#pragma once

#include <cstddef>
#include <string>

enum ExitStatus : int {
    kExitSuccess = 0,
    kExitSelfTestFailed = 1,
    kExitUsage = 2,
    kExitKey = 3,
    kExitInput = 4,
    kExitOutput = 5,
    kExitNotEncrypted = 6,
    kExitNoMemory = 7,
};

struct ExitStatusCause {
    ExitStatus status;
    const char* cause;
};

// Every status in order. The manual page says the same by hand, which a tool test checks.
inline constexpr ExitStatusCause kExitStatusCauses[] = {
    {kExitSuccess, "success"},
    {kExitSelfTestFailed, "selftest: a known answer came out wrong"},
    {kExitUsage, "the command line is wrong"},
    {kExitKey,
     "no usable key: none given and no terminal, unreadable, shorter than 5 bytes, or the two typed keys "
     "differ"},
    {kExitInput, "the input cannot be opened or read, or is a terminal"},
    {kExitOutput,
     "the output is refused (exists without --force, is the input file, is a directory, is a terminal "
     "for ciphertext) or cannot be written"},
    {kExitNotEncrypted, "decrypting: the input is not encrypted data of the mode's block size"},
    {kExitNoMemory, "out of memory"},
};

// The "Exit status:" part of --help: a line "  N  cause" for each, wrapped within width columns.
std::string describeExitStatuses(std::size_t width);

// Prints "diamond2: subject: cause" as one line on standard error and returns status.
int reportFailure(int status, const std::string& subject, const std::string& cause);
// Prints "diamond2: subject: warning: text" as one line on standard error; the run goes on.
void reportWarning(const std::string& subject, const std::string& text);

// The system's code for why its last call failed: errno, or GetLastError() on Windows
// (failurePosix.cpp, failureWindows.cpp).
int lastSystemError();
// The text for such a code.
std::string systemError(int error);
