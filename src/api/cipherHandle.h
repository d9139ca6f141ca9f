// SPDX-License-Identifier: BSD-2-Clause
// The native interface's cipher handle: a built key schedule, read and never written once made,
// so that any number of threads may use one at once. The file exports make one for each call,
// for the file engine that both interfaces share.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "cipher/sboxSet.h"
#include "diamond2_native.h"
#include "platform/memoryLock.h"
#include "platform/secureZero.h"

struct diamond2_cipher {
    diamond2::SboxSet set{};
    // diamond2_cipher_lock_memory locked the tables (a property of their pages, not of the
    // schedule, which never changes).
    mutable std::atomic<bool> locked{false};
    diamond2_cipher() = default;
    diamond2_cipher(const diamond2_cipher&) = delete;
    diamond2_cipher& operator=(const diamond2_cipher&) = delete;
    // The tables are wiped while still locked, then unlocked and freed with the handle.
    ~diamond2_cipher()
    {
        if (locked.load()) {
            const std::size_t size = diamond2::tableSize(set);
            for (std::uint8_t* table : {set.forwardBoxes, set.inverseBoxes}) {
                if (table == nullptr) continue;
                diamond2::secureZero(table, size);
                diamond2::unlockMemory(table, size);
            }
        }
        diamond2::releaseSboxSet(set);
    }
};
