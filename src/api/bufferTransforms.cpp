// SPDX-License-Identifier: BSD-2-Clause
// The encrypted layout between two buffers, without a copy of the data outside them.
#include "bufferTransforms.h"

#include <cstring>

#include "cipher/blockTransforms.h"
#include "encryptedLayout.h"

namespace diamond2 {

// Out of place, all but the last stretch of a long call is copied into the destination a
// stretch at a time, then enciphered there in place. The many-block paths store a result as soon
// as it is ready, and into memory that is not in the cache (a fresh result, a large buffer) each
// of those stores waits for its line to be read; a copy brings the lines in far faster, and the
// in-place pass then finds them in the L2 cache. The destination holds the source's bytes only
// until its stretch is enciphered, and it is the caller's result. The last stretch, with the
// last block, goes between the buffers in one call: a short call is that call alone, so that
// its blocks, the padded one with them, go through the vector paths as one group.

void encryptBuffer(const SboxSet& set, const std::uint8_t* data, std::size_t length, std::uint8_t* out)
{
    std::size_t done = 0;
    if (data != out) {
        for (; length - done > kCopyStretchBytes; done += kCopyStretchBytes) {
            std::memcpy(out + done, data + done, kCopyStretchBytes);
            encryptBlocks(set, out + done, out + done, kCopyStretchBytes / set.blockSize);
        }
    }
    // The zeros after the data are the padding, and the trailer byte counts them.
    encryptPaddedBlocks(set, data + done, length - done, out + done);
    const auto padded = static_cast<std::size_t>(paddedLength(length, set.blockSize));
    out[padded] = static_cast<std::uint8_t>(padded - length);
}

void decryptBuffer(const SboxSet& set, const std::uint8_t* encrypted, std::size_t length, std::uint8_t* out)
{
    const std::size_t blockSize = set.blockSize;
    const auto kept = static_cast<std::size_t>(decryptedLength(length, encrypted[length - 1]));
    std::size_t done = 0;
    if (encrypted != out) {
        for (; kept - done > kCopyStretchBytes; done += kCopyStretchBytes) {
            std::memcpy(out + done, encrypted + done, kCopyStretchBytes);
            decryptBlocks(set, out + done, out + done, kCopyStretchBytes / blockSize);
        }
    }
    // Only the data of the block that ends in padding is written. In place, that block is still
    // ciphertext when it is read, since the loop reads a group before it writes it.
    const std::size_t rest = kept - done;
    decryptKeptBytes(set, encrypted + done, (rest + blockSize - 1) / blockSize, out + done, rest);
}

}  // namespace diamond2
