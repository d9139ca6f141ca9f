// The encrypted layout between two buffers, without a copy of the data.
#include "bufferTransforms.h"

#include <cstring>

#include "cipher/blockTransforms.h"
#include "encryptedLayout.h"
#include "platform/secureZero.h"

namespace diamond2 {

void encryptBuffer(const SboxSet& set, const std::uint8_t* data, std::size_t length, std::uint8_t* out)
{
    const std::size_t blockSize = set.blockSize;
    const std::size_t wholeBlocks = length / blockSize;
    const std::size_t tail = length % blockSize;
    encryptBlocks(set, data, out, wholeBlocks);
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
    decryptBlocks(set, encrypted, out, wholeBlocks);
    if (rest != 0) {
        std::uint8_t last[16];
        decryptBlocks(set, encrypted + wholeBlocks * blockSize, last, 1);
        std::memcpy(out + wholeBlocks * blockSize, last, rest);
        secureZero(last, sizeof last);
    }
}

}  // namespace diamond2
