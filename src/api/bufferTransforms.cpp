// The encrypted layout between two buffers, without a copy of the data outside them.
#include "bufferTransforms.h"

#include <cstring>

#include "cipher/blockTransforms.h"
#include "encryptedLayout.h"
#include "platform/secureZero.h"

namespace diamond2 {

namespace {

// Whole blocks from source to a distinct destination go a stretch at a time: the stretch is
// copied into the destination, then enciphered there in place. The many-block paths store a
// result as soon as it is ready, and into memory that is not in the cache (a fresh result, a
// large buffer) each of those stores waits for its line to be read; a copy brings the lines
// in far faster, and the in-place pass then finds them in the L2 cache. The destination holds
// the source's bytes only until its stretch is enciphered, and it is the caller's result.
using BlockFunction = void (*)(const SboxSet&, const std::uint8_t*, std::uint8_t*, std::size_t);

void transformWholeBlocks(BlockFunction transform, const SboxSet& set, const std::uint8_t* source,
                          std::uint8_t* destination, std::size_t blockCount)
{
    if (source == destination) {
        transform(set, source, destination, blockCount);
        return;
    }
    const std::size_t stretchBlocks = kCopyStretchBytes / set.blockSize;
    for (std::size_t done = 0; done < blockCount; done += stretchBlocks) {
        const std::size_t blocks = blockCount - done < stretchBlocks ? blockCount - done : stretchBlocks;
        const std::size_t offset = done * set.blockSize;
        std::memcpy(destination + offset, source + offset, blocks * set.blockSize);
        transform(set, destination + offset, destination + offset, blocks);
    }
}

}  // namespace

void encryptBuffer(const SboxSet& set, const std::uint8_t* data, std::size_t length, std::uint8_t* out)
{
    const std::size_t blockSize = set.blockSize;
    const std::size_t wholeBlocks = length / blockSize;
    const std::size_t tail = length % blockSize;
    transformWholeBlocks(encryptBlocks, set, data, out, wholeBlocks);
    std::uint8_t* end = out + wholeBlocks * blockSize;
    if (tail != 0) {
        // The zeros after the data are the padding.
        std::uint8_t last[16] = {};
        std::memcpy(last, data + wholeBlocks * blockSize, tail);
        encryptBlocks(set, last, end, 1);
        secureZero(last, sizeof last);
        end += blockSize;
    }
    *end = static_cast<std::uint8_t>(tail == 0 ? 0 : blockSize - tail);
}

void decryptBuffer(const SboxSet& set, const std::uint8_t* encrypted, std::size_t length, std::uint8_t* out)
{
    const std::size_t blockSize = set.blockSize;
    const auto kept = static_cast<std::size_t>(decryptedLength(length, encrypted[length - 1]));
    // Blocks of data alone go straight to the output; the block that ends in padding goes
    // through a buffer, of which only the data is kept. In place, that block is still
    // ciphertext when it is read, since only the blocks before it have been written.
    const std::size_t wholeBlocks = kept / blockSize;
    const std::size_t rest = kept % blockSize;
    transformWholeBlocks(decryptBlocks, set, encrypted, out, wholeBlocks);
    if (rest != 0) {
        std::uint8_t last[16];
        decryptBlocks(set, encrypted + wholeBlocks * blockSize, last, 1);
        std::memcpy(out + wholeBlocks * blockSize, last, rest);
        secureZero(last, sizeof last);
    }
}

}  // namespace diamond2
