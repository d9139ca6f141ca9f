// SPDX-License-Identifier: BSD-2-Clause
// The output: standard output, or a path written by the library's destination rule
// (diamond2_output_open: a new file beside the destination, renamed over it only when
// everything went out; devices and pipes in place).
#pragma once

#include <cstddef>
#include <string>

#include "diamond2_native.h"
#include "inputSource.h"

struct OutputTarget {
    diamond2_output* file = nullptr;  // a path's, from its opening to its commit or discard
    std::string name;                 // for messages: the path, or "standard output"
};

// What openOutput returns, without a report, for a pipe with no reader when it may not wait.
constexpr int kExitAwaitReader = -1;

// Opens the output before anything is asked: refuses the input itself, a directory, an
// existing file without --force, and a terminal for ciphertext, and makes the new file
// (which an interruption removes). "-" is standard output. A pipe that no one reads yet is
// waited for when waitForReader is set, and otherwise left for later (kExitAwaitReader).
// Reports a refusal and returns its exit status, or kExitSuccess.
int openOutput(const std::string& path, bool force, bool ciphertext, const InputSource& input, OutputTarget& output,
               bool waitForReader);
// Writes all count bytes; false with error set (0 when the output took nothing more).
bool writeOutput(OutputTarget& output, const void* data, std::size_t count, int& error);
// Flushes the new file to disk and renames it over the output; reports a failure.
int commitOutput(OutputTarget& output);
// Removes the new file; an old output stays as it was.
void abandonOutput(OutputTarget& output);

// The system's part (outputTargetPosix.cpp, outputTargetWindows.cpp):
// standard output as the output, refused as a terminal for ciphertext and as the input's own
// file; reports a refusal and returns its exit status, or kExitSuccess.
int openStandardOutput(bool ciphertext, const InputSource& input, OutputTarget& output);
// All count bytes to standard output; false with error set (0 when it took nothing more).
bool writeStandardOutput(const void* data, std::size_t count, int& error);
// diamond2_output_open with the path in the system's own form: its bytes, or UTF-16 on Windows.
int openOutputPath(diamond2_output** file, const std::string& path, unsigned flags, int sourceDescriptor);
// The system's codes for a path that names a directory, and for a pipe that no one reads yet.
bool isDirectoryError(int error);
bool isNoReaderError(int error);
