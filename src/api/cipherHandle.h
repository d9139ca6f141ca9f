// The native interface's cipher handle: a built key schedule, read and never written once made,
// so that any number of threads may use one at once. The file exports make one for each call,
// for the file engine that both interfaces share.
#pragma once

#include "cipher/sboxSet.h"
#include "diamond2_native.h"

struct diamond2_cipher {
    diamond2::SboxSet set{};
    diamond2_cipher() = default;
    diamond2_cipher(const diamond2_cipher&) = delete;
    diamond2_cipher& operator=(const diamond2_cipher&) = delete;
    // The tables are wiped and freed with the handle.
    ~diamond2_cipher() { diamond2::releaseSboxSet(set); }
};
