// SPDX-License-Identifier: BSD-2-Clause
// One encryption or decryption from the input to the output through the stream loop, with a
// cipher of the native interface, so the bytes are the exports' bytes.
#pragma once

#include <string>

#include "keySource.h"

struct CipherRequest {
    bool decrypting = false;
    int mode = 1;              // the exports' mode number
    std::string input = "-";   // "-" is standard input
    std::string output = "-";  // "-" is standard output
    bool force = false;
    unsigned threads = 1;
    KeyRequest key;
};

// Returns kExitSuccess silently, or reports the failure in one line and returns its status.
int runCipher(const CipherRequest& request);
