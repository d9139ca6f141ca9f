// One encryption or decryption from the input to the output, through the library's chunk
// loop (the same one the file exports run), so the bytes are the exports' bytes.
#pragma once

#include <string>

#include "api/cipherMode.h"
#include "keySource.h"

struct CipherRequest {
    bool decrypting = false;
    diamond2::CipherMode mode{16, 15};
    std::string input = "-";   // "-" is standard input
    std::string output = "-";  // "-" is standard output
    bool force = false;
    KeyRequest key;
};

// Returns kExitSuccess silently, or reports the failure in one line and returns its status.
int runCipher(const CipherRequest& request);
