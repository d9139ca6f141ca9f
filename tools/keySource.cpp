// SPDX-License-Identifier: BSD-2-Clause
// The three key sources and the checks on what they give. Every buffer that held key bytes is
// wiped (KeyBytes and diamond2_wipe), on failures too, and kept out of swap where the limit
// allows; a key from the environment is wiped there too (keySourcePosix.cpp,
// keySourceWindows.cpp).
#include "keySource.h"

#include <cstring>
#include <new>

#include "console.h"
#include "diamond2_native.h"
#include "failure.h"
#include "secretMemory.h"

namespace {

int readKeyFile(const std::string& path, KeyBytes& key)
{
    // One byte more than the limit shows a file that passes it.
    const int status = readKeyFileBytes(path, kMaximumKeyFileSize + 1, key);
    if (status != kExitSuccess) return status;
    if (key.length > kMaximumKeyFileSize)
        return reportFailure(kExitKey, path, "the key file is larger than 1 MiB; is it the right file?");
    // Every byte is the key's: a newline that echo put there makes another key, silently.
    if (key.length > 0 && key.bytes()[key.length - 1] == '\n')
        reportWarning(path, std::string("the key file ends in a newline, which is part of the key; to write a key "
                                        "without one, use ") +
                                kWriteWithoutNewline + " rather than echo");
    return kExitSuccess;
}

int promptKey(bool confirm, KeyBytes& key)
{
    std::size_t againLength = 0;
    bool fits = true;
    const int status = withEchoOff([&](const ReadHiddenLine& readLine) -> int {
        // Two lines side by side: the key, and its confirmation.
        if (!key.reserve(2 * kMaximumTypedKey))
            return reportFailure(kExitNoMemory, "key", "out of memory reading the key");
        std::uint8_t* again = key.bytes() + kMaximumTypedKey;
        fits = readLine("diamond2: key: ", key.bytes(), kMaximumTypedKey, key.length);
        if (fits && confirm) fits = readLine("diamond2: key again: ", again, kMaximumTypedKey, againLength);
        return kExitSuccess;
    });
    if (status != kExitSuccess) return status;
    if (!fits) return reportFailure(kExitKey, "key", "the typed key is longer than 4096 bytes");
    const std::uint8_t* again = key.bytes() + kMaximumTypedKey;
    if (confirm && (againLength != key.length || std::memcmp(again, key.bytes(), key.length) != 0))
        return reportFailure(kExitKey, "key", "the two keys typed differ");
    return kExitSuccess;
}

}  // namespace

int obtainKey(const KeyRequest& request, KeyBytes& key)
{
    int status = kExitSuccess;
    std::string source = "key";
    if (!request.file.empty()) {
        status = readKeyFile(request.file, key);
        source = request.file;
    } else if (!request.environment.empty()) {
        status = readKeyEnvironment(request.environment, key);
        source = request.environment;
    } else {
        status = promptKey(request.confirm, key);
    }
    if (status != kExitSuccess) return status;
    if (key.length < DIAMOND2_MINIMUM_KEY_LENGTH)
        return reportFailure(kExitKey, source,
                             "the key is " + std::to_string(key.length) + " bytes long, shorter than 5 bytes");
    return kExitSuccess;
}

bool KeyBytes::reserve(std::size_t capacity)
{
    release();
    buffer_.reset(new (std::nothrow) std::uint8_t[capacity]);
    capacity_ = buffer_ ? capacity : 0;
    keepOutOfSwap(buffer_.get(), capacity_);
    return buffer_ != nullptr;
}

void KeyBytes::release()
{
    if (buffer_) diamond2_wipe(buffer_.get(), capacity_);
    releaseFromSwapLock(buffer_.get(), capacity_);
    buffer_.reset();
    capacity_ = 0;
    length = 0;
}
