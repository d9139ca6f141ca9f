// The input: a named file or standard input, with what is known of it before reading.
#pragma once

#include <cstdint>
#include <string>
#include <sys/stat.h>

struct InputSource {
    int descriptor = -1;
    std::string name;  // for messages: the path, or "standard input"
    bool isStandard = false;
    bool regular = false;    // a regular file, whose size and last byte can be taken up front
    std::uint64_t size = 0;  // of a regular file: the bytes from the current position on
    struct stat identity {};
};

// "-" is standard input. Reports the failure and returns its exit status, or kExitSuccess.
int openInput(const std::string& path, InputSource& input);
void closeInput(InputSource& input);

// The last byte of a regular input, read without moving its position; false on an error.
bool readLastByte(const InputSource& input, std::uint8_t& lastByte);
