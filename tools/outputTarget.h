// The output: standard output, or a path written by the library's destination rule
// (diamond2_output_open: a new file beside the destination, renamed over it only when
// everything went out; devices and pipes in place).
#pragma once

#include <string>

#include "diamond2_native.h"
#include "inputSource.h"

struct OutputTarget {
    int descriptor = -1;              // standard output's, while it is the output
    diamond2_output* file = nullptr;  // a path's, from its opening to its commit or discard
    std::string name;                 // for messages: the path, or "standard output"
    bool isStandard = false;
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
// Writes all count bytes; false with errno set (0 when the output took nothing more).
bool writeOutput(OutputTarget& output, const void* data, std::size_t count);
// Flushes the new file to disk and renames it over the output; reports a failure.
int commitOutput(OutputTarget& output);
// Removes the new file; an old output stays as it was.
void abandonOutput(OutputTarget& output);
