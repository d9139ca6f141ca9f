// SPDX-License-Identifier: BSD-2-Clause
// The native interface's cipher handle: a built key schedule, read and never written once made,
// so that any number of threads may use one at once. The file exports make one for each call,
// for the file engine that both interfaces share.
#pragma once

#include <atomic>
#include <cstddef>

#include "cipher/sboxSet.h"
#include "diamond2_native.h"
#include "platform/memoryLock.h"

struct diamond2_cipher {
    diamond2::SboxSet set{};
    // diamond2_cipher_lock_memory locked the tables (a property of their pages, not of the
    // schedule, which never changes).
    mutable std::atomic<bool> locked{false};
    diamond2_cipher() = default;
    diamond2_cipher(const diamond2_cipher&) = delete;
    diamond2_cipher& operator=(const diamond2_cipher&) = delete;
    // The bytes of each of its two tables.
    std::size_t tableSize() const { return std::size_t{set.roundCount} * set.blockSize * 256; }
    // The tables are unlocked, wiped and freed with the handle.
    ~diamond2_cipher()
    {
        if (locked.load()) {
            diamond2::unlockMemory(set.forwardBoxes, tableSize());
            diamond2::unlockMemory(set.inverseBoxes, tableSize());
        }
        diamond2::releaseSboxSet(set);
    }
};
