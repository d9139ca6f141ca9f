// SPDX-License-Identifier: BSD-2-Clause
// The input: a named file or standard input, with what is known of it before reading
// (inputSourcePosix.cpp, inputSourceWindows.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Which file a regular file is, for the same-file refusal: its device and inode, or on Windows
// its volume's serial number and its file index.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct InputSource {
    // A descriptor of the C library (on Windows of its C runtime, over the file's handle), as
    // the library's output takes the source for its same-file refusal.
    int descriptor = -1;
    std::string name;  // for messages: the path (UTF-8), or "standard input"
    bool isStandard = false;
    bool regular = false;        // a regular file, whose size and last byte can be taken up front
    std::uint64_t size = 0;      // of a regular file: the bytes from the current position on
    std::uint64_t fileSize = 0;  // of a regular file: all its bytes
    FileIdentity identity;       // of a regular file
};

// "-" is standard input. Reports the failure and returns its exit status, or kExitSuccess.
int openInput(const std::string& path, InputSource& input);
void closeInput(InputSource& input);

// Reads what the input has ready, up to count bytes: their number, 0 at its end, or -1 with
// error set.
std::ptrdiff_t readInputPiece(InputSource& input, std::uint8_t* buffer, std::size_t count, int& error);

// The last byte of a regular input, read without moving its position; false on an error, with
// lastSystemError() set.
bool readLastByte(const InputSource& input, std::uint8_t& lastByte);
