// The tool's exit statuses, as --help lists them, and its one-line failure messages.
#pragma once

#include <string>

enum ExitStatus : int {
    kExitSuccess = 0,
    kExitSelfTestFailed = 1,  // a known answer came out wrong
    kExitUsage = 2,           // the command line is wrong
    kExitKey = 3,             // no usable key
    kExitInput = 4,           // the input cannot be opened or read
    kExitOutput = 5,          // the output is refused or cannot be written
    kExitNotEncrypted = 6,    // decrypting: the input is not encrypted data of this block size
    kExitNoMemory = 7,        // memory ran out
};

// Prints "diamond2: subject: cause" as one line on standard error and returns status.
int reportFailure(int status, const std::string& subject, const std::string& cause);

// The system's text for an errno value.
std::string systemError(int error);
