// The output: standard output, a device written in place, or a file that is written to a
// temporary file beside it and renamed over it only when everything went out.
#pragma once

#include <string>

#include "inputSource.h"

struct OutputTarget {
    int descriptor = -1;
    std::string name;  // for messages: the path, or "standard output"
    bool isStandard = false;
    bool direct = false;        // written in place: standard output, a device or a pipe
    bool ciphertext = false;    // refused on a terminal
    bool replace = false;       // --force: an existing file may be replaced
    std::string finalPath;      // the file the temporary file becomes
    std::string temporaryPath;  // while it exists
};

// Checks the output before anything is created or asked: the input itself, a directory, an
// existing file without --force, a terminal for ciphertext. "-" is standard output.
// Reports a refusal and returns its exit status, or kExitSuccess.
int prepareOutput(const std::string& path, bool force, bool ciphertext, const InputSource& input, OutputTarget& output);
// Creates the temporary file (exclusively, readable by its owner only) or opens the device.
int openOutput(OutputTarget& output);
// Flushes the temporary file to disk and renames it over the output.
int commitOutput(OutputTarget& output);
// Closes and removes the temporary file; an old output stays as it was.
void abandonOutput(OutputTarget& output);
