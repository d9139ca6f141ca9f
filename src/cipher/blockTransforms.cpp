// SPDX-License-Identifier: BSD-2-Clause
// Block transforms: substitutions through F(r, j) or G(r, j), bit-plane rotations between
// rounds, one block at a time; many blocks, however few, go to the fastest path the processor
// has.
#include "blockTransforms.h"

#include "bitPlanes.h"
#include "bulkTransforms.h"
#include "cpuFeatures.h"
#include "platform/secureZero.h"

namespace diamond2 {

namespace {

// The boxes of one round: those of byte positions 0, 1, ... one after another.
inline const std::uint8_t* forwardRound(const SboxSet& set, std::uint32_t round)
{
    return set.forwardBoxes + round * set.bytesPerRound;
}

inline const std::uint8_t* inverseRound(const SboxSet& set, std::uint32_t round)
{
    return set.inverseBoxes + round * set.bytesPerRound;
}

inline void substitute(const std::uint8_t* roundBoxes, std::uint32_t width, const std::uint8_t* source,
                       std::uint8_t* destination)
{
    for (std::uint32_t j = 0; j < width; ++j) destination[j] = roundBoxes[j * 256 + source[j]];
}

// One block; the scratch holds a permuted state, so it is wiped afterwards.
template <unsigned width, void (*permute)(const std::uint8_t*, std::uint8_t*)>
inline void encryptWith(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output)
{
    std::uint8_t scratch[width];
    substitute(forwardRound(set, 0), width, input, output);
    for (std::uint32_t r = 1; r < set.roundCount; ++r) {
        permute(output, scratch);
        substitute(forwardRound(set, r), width, scratch, output);
    }
    secureZero(scratch, sizeof scratch);
}

template <unsigned width, void (*permute)(const std::uint8_t*, std::uint8_t*)>
inline void decryptWith(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output)
{
    std::uint8_t scratch[width];
    substitute(inverseRound(set, set.roundCount - 1), width, input, output);
    for (std::uint32_t r = set.roundCount - 1; r-- > 0;) {
        permute(output, scratch);
        substitute(inverseRound(set, r), width, scratch, output);
    }
    secureZero(scratch, sizeof scratch);
}

}  // namespace

void applyForwardBoxes(const SboxSet& set, std::uint32_t round, const std::uint8_t* source, std::uint8_t* destination)
{
    substitute(forwardRound(set, round), set.blockSize, source, destination);
}

void applyInverseBoxes(const SboxSet& set, std::uint32_t round, const std::uint8_t* source, std::uint8_t* destination)
{
    substitute(inverseRound(set, round), set.blockSize, source, destination);
}

void rotateBitPlanes8(const std::uint8_t* source, std::uint8_t* destination)
{
    store64(destination, permute8<true>(load64(source)));
}

void unrotateBitPlanes8(const std::uint8_t* source, std::uint8_t* destination)
{
    store64(destination, permute8<false>(load64(source)));
}

void rotateBitPlanes16(const std::uint8_t* source, std::uint8_t* destination)
{
    std::uint64_t lo = load64(source), hi = load64(source + 8);
    permute16<true>(lo, hi);
    store64(destination, lo);
    store64(destination + 8, hi);
}

void unrotateBitPlanes16(const std::uint8_t* source, std::uint8_t* destination)
{
    std::uint64_t lo = load64(source), hi = load64(source + 8);
    permute16<false>(lo, hi);
    store64(destination, lo);
    store64(destination + 8, hi);
}

void encryptBlock16(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output)
{
    encryptWith<16, rotateBitPlanes16>(set, input, output);
}

void decryptBlock16(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output)
{
    decryptWith<16, unrotateBitPlanes16>(set, input, output);
}

void encryptBlock8(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output)
{
    encryptWith<8, rotateBitPlanes8>(set, input, output);
}

void decryptBlock8(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output)
{
    decryptWith<8, unrotateBitPlanes8>(set, input, output);
}

namespace {

// The many-block path in use, chosen by what the processor has (cpuFeatures.h).
void encryptThroughPath(const SboxSet& set, const std::uint8_t* input, std::size_t inputBytes, std::uint8_t* output,
                        std::size_t outputBytes)
{
    switch (activeBlockPath()) {
    case BlockPath::avx512Gfni: encryptBlocksAvx512Gfni(set, input, inputBytes, output, outputBytes); return;
    case BlockPath::avx512: encryptBlocksAvx512(set, input, inputBytes, output, outputBytes); return;
    case BlockPath::avx2: encryptBlocksAvx2(set, input, inputBytes, output, outputBytes); return;
    case BlockPath::ssse3: encryptBlocksSsse3(set, input, inputBytes, output, outputBytes); return;
    case BlockPath::portable: encryptBlocksPortable(set, input, inputBytes, output, outputBytes); return;
    }
}

void decryptThroughPath(const SboxSet& set, const std::uint8_t* input, std::size_t inputBytes, std::uint8_t* output,
                        std::size_t outputBytes)
{
    switch (activeBlockPath()) {
    case BlockPath::avx512Gfni: decryptBlocksAvx512Gfni(set, input, inputBytes, output, outputBytes); return;
    case BlockPath::avx512: decryptBlocksAvx512(set, input, inputBytes, output, outputBytes); return;
    case BlockPath::avx2: decryptBlocksAvx2(set, input, inputBytes, output, outputBytes); return;
    case BlockPath::ssse3: decryptBlocksSsse3(set, input, inputBytes, output, outputBytes); return;
    case BlockPath::portable: decryptBlocksPortable(set, input, inputBytes, output, outputBytes); return;
    }
}

}  // namespace

void encryptBlocks(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output, std::size_t blockCount)
{
    const std::size_t bytes = blockCount * set.blockSize;
    encryptThroughPath(set, input, bytes, output, bytes);
}

void decryptBlocks(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output, std::size_t blockCount)
{
    const std::size_t bytes = blockCount * set.blockSize;
    decryptThroughPath(set, input, bytes, output, bytes);
}

void encryptPaddedBlocks(const SboxSet& set, const std::uint8_t* data, std::size_t dataBytes, std::uint8_t* output)
{
    const std::size_t blockSize = set.blockSize;
    encryptThroughPath(set, data, dataBytes, output, (dataBytes + blockSize - 1) / blockSize * blockSize);
}

void decryptKeptBytes(const SboxSet& set, const std::uint8_t* input, std::size_t blockCount, std::uint8_t* output,
                      std::size_t keptBytes)
{
    decryptThroughPath(set, input, blockCount * set.blockSize, output, keptBytes);
}

}  // namespace diamond2
