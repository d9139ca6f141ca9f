// SPDX-License-Identifier: BSD-2-Clause
// Where the key comes from: a file's exact bytes, an environment variable, or a prompt on
// the terminal that does not echo. Never the command line, which other users can read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Key files larger than this are refused: such a file is far more likely the wrong file
// than a key.
constexpr std::size_t kMaximumKeyFileSize = std::size_t{1} << 20;
// The longest key line the prompt takes.
constexpr std::size_t kMaximumTypedKey = 4096;

// The key in memory of its own, wiped when it is released or goes out of scope.
class KeyBytes {
public:
    KeyBytes() = default;
    KeyBytes(const KeyBytes&) = delete;
    KeyBytes& operator=(const KeyBytes&) = delete;
    ~KeyBytes() { release(); }

    // Room for capacity bytes, empty; false when memory runs out.
    bool reserve(std::size_t capacity);
    // Wipes and frees the key now; harmless when empty.
    void release();
    std::uint8_t* bytes() const { return buffer_.get(); }
    std::size_t capacity() const { return capacity_; }

    std::size_t length = 0;

private:
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t capacity_ = 0;
};

struct KeyRequest {
    std::string file;         // --key-file, or empty
    std::string environment;  // --key-env, or empty
    bool confirm = false;     // a typed key is asked for twice (when encrypting)
};

// Fills key from the requested source and checks its length. Returns kExitSuccess, or
// reports the failure and returns its exit status.
int obtainKey(const KeyRequest& request, KeyBytes& key);

// The system's part (keySourcePosix.cpp, keySourceWindows.cpp), each reporting its failure and
// returning its exit status, or kExitSuccess:
// the key file's bytes, up to capacity of them, with a warning where others may read it;
int readKeyFileBytes(const std::string& path, std::size_t capacity, KeyBytes& key);
// the environment variable's value, then wiped from the process's environment.
int readKeyEnvironment(const std::string& name, KeyBytes& key);
// How to write a file without a final newline, for the warning of a key file that ends in one.
extern const char* const kWriteWithoutNewline;
