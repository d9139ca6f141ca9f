// Many blocks without vector instructions: round by round over a stretch of blocks, so that
// only one round's boxes need to stay in the cache, with each block held as 64-bit words.
#include "bitPlanes.h"
#include "bulkTransforms.h"
#include "platform/secureZero.h"

namespace diamond2 {

namespace {

constexpr std::size_t kStretchBytes = 4096;

// Byte i of x through box i of boxes (eight boxes of 256 bytes), in 32-bit halves, which
// also suit 32-bit processors.
inline std::uint64_t substitute64(const std::uint8_t* boxes, std::uint64_t x)
{
    const std::uint32_t low = static_cast<std::uint32_t>(x), high = static_cast<std::uint32_t>(x >> 32);
    std::uint32_t lowOut = 0, highOut = 0;
    for (unsigned i = 0; i < 4; ++i) {
        lowOut |= std::uint32_t{boxes[i * 256 + ((low >> (8 * i)) & 0xFF)]} << (8 * i);
        highOut |= std::uint32_t{boxes[(i + 4) * 256 + ((high >> (8 * i)) & 0xFF)]} << (8 * i);
    }
    return (std::uint64_t{highOut} << 32) | lowOut;
}

// One stretch of blocks (state as words, width / 8 words a block) through every round.
template <unsigned width, bool forward>
void transformStretch(const SboxSet& set, std::uint64_t* words, std::size_t blockCount)
{
    const std::uint8_t* table = forward ? set.forwardBoxes : set.inverseBoxes;
    const std::uint32_t rounds = set.roundCount;
    for (std::uint32_t step = 0; step < rounds; ++step) {
        const std::uint32_t round = forward ? step : rounds - 1 - step;
        const std::uint8_t* boxes = table + round * set.bytesPerRound;
        for (std::size_t b = 0; b < blockCount; ++b) {
            std::uint64_t* w = words + b * (width / 8);
            if constexpr (width == 16) {
                if (step != 0) permute16<forward>(w[0], w[1]);
                w[0] = substitute64(boxes, w[0]);
                w[1] = substitute64(boxes + 8 * 256, w[1]);
            } else {
                if (step != 0) w[0] = permute8<forward>(w[0]);
                w[0] = substitute64(boxes, w[0]);
            }
        }
    }
}

template <unsigned width, bool forward>
void transformBlocks(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output, std::size_t blockCount)
{
    constexpr std::size_t perStretch = kStretchBytes / width;
    std::uint64_t words[kStretchBytes / 8];
    std::size_t wordsUsed = 0;
    for (std::size_t done = 0; done < blockCount; done += perStretch) {
        const std::size_t count = blockCount - done < perStretch ? blockCount - done : perStretch;
        const std::size_t wordCount = count * (width / 8);
        if (wordCount > wordsUsed) wordsUsed = wordCount;
        for (std::size_t i = 0; i < wordCount; ++i) words[i] = load64(input + done * width + i * 8);
        transformStretch<width, forward>(set, words, count);
        for (std::size_t i = 0; i < wordCount; ++i) store64(output + done * width + i * 8, words[i]);
    }
    secureZero(words, wordsUsed * sizeof words[0]);
}

}  // namespace

void encryptBlocksPortable(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output, std::size_t blockCount)
{
    if (set.blockSize == 16)
        transformBlocks<16, true>(set, input, output, blockCount);
    else
        transformBlocks<8, true>(set, input, output, blockCount);
}

void decryptBlocksPortable(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output, std::size_t blockCount)
{
    if (set.blockSize == 16)
        transformBlocks<16, false>(set, input, output, blockCount);
    else
        transformBlocks<8, false>(set, input, output, blockCount);
}

}  // namespace diamond2
