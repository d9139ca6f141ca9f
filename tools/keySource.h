// Where the key comes from: a file's exact bytes, an environment variable, or a prompt on
// the terminal that does not echo. Never the command line, which other users can read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/allocation.h"

// Key files larger than this are refused: such a file is far more likely the wrong file
// than a key.
constexpr std::size_t kMaximumKeyFileSize = std::size_t{1} << 20;
// The longest key line the prompt takes.
constexpr std::size_t kMaximumTypedKey = 4096;

// The key in scratch memory, wiped when it is released or goes out of scope.
struct KeyBytes {
    diamond2::ScratchBuffer buffer;
    std::size_t length = 0;
    std::uint8_t* bytes() const { return buffer.data(); }
    std::size_t capacity() const { return buffer.size(); }
};

struct KeyRequest {
    std::string file;         // --key-file, or empty
    std::string environment;  // --key-env, or empty
    bool confirm = false;     // a typed key is asked for twice (when encrypting)
};

// Fills key from the requested source and checks its length. Returns kExitSuccess, or
// reports the failure and returns its exit status.
int obtainKey(const KeyRequest& request, KeyBytes& key);

// Wipes and frees the key; harmless when empty.
void releaseKey(KeyBytes& key);
