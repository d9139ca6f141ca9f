// SPDX-License-Identifier: BSD-2-Clause
// Many blocks without vector instructions: groups of 16 bytes (one 16-byte block or two 8-byte
// blocks) held as two little-endian 64-bit words, each byte looked up in its box on its own.
// The loop over stretches, the last group and the wiping are those of bulkLoop.h.
#include "bitPlanes.h"
#include "bulkTransforms.h"
#include "cpuFeatures.h"

#define DIAMOND2_BULK_TARGET
#include "bulkLoop.h"

namespace diamond2 {

namespace {

// Byte i of x through box i of boxes (eight boxes of 256 bytes), in 32-bit halves, which
// also suit 32-bit processors.
DIAMOND2_BULK_INLINE std::uint64_t substitute64(const std::uint8_t* boxes, std::uint64_t x)
{
    const std::uint32_t low = static_cast<std::uint32_t>(x), high = static_cast<std::uint32_t>(x >> 32);
    std::uint32_t lowOut = 0, highOut = 0;
#pragma GCC unroll 4
    for (unsigned i = 0; i < 4; ++i) {
        lowOut |= std::uint32_t{boxes[i * 256 + ((low >> (8 * i)) & 0xFF)]} << (8 * i);
        highOut |= std::uint32_t{boxes[(i + 4) * 256 + ((high >> (8 * i)) & 0xFF)]} << (8 * i);
    }
    return (std::uint64_t{highOut} << 32) | lowOut;
}

struct PortablePath {
    using Group = std::uint64_t[2];
    static constexpr std::size_t kStretchBytes = 4096;

    static DIAMOND2_BULK_INLINE void loadGroup(const std::uint8_t* bytes, Group& w)
    {
        w[0] = load64(bytes);
        w[1] = load64(bytes + 8);
    }

    static DIAMOND2_BULK_INLINE void storeGroup(const Group& w, std::uint8_t* bytes)
    {
        store64(bytes, w[0]);
        store64(bytes + 8, w[1]);
    }

    template <unsigned width, bool forward>
    static DIAMOND2_BULK_INLINE void permute(const Group& in, Group& out)
    {
        if constexpr (width == 16) {
            out[0] = in[0];
            out[1] = in[1];
            permute16<forward>(out[0], out[1]);
        } else {
            out[0] = permute8<forward>(in[0]);
            out[1] = permute8<forward>(in[1]);
        }
    }

    // The permuted words in the wiped scratch, as in the vector paths.
    template <unsigned width, bool forward>
    static DIAMOND2_BULK_INLINE void round(const std::uint8_t* boxes, Group& w, Group& scratch)
    {
        permute<width, forward>(w, scratch);
        substitute<width>(boxes, scratch, w);
    }

    template <unsigned width>
    static DIAMOND2_BULK_INLINE void substitute(const std::uint8_t* boxes, const Group& in, Group& out)
    {
        out[0] = substitute64(boxes, in[0]);
        out[1] = substitute64(width == 16 ? boxes + 8 * 256 : boxes, in[1]);
    }
};

}  // namespace

void encryptBlocksPortable(const SboxSet& set, const std::uint8_t* input, std::size_t inputBytes, std::uint8_t* output,
                           std::size_t outputBytes)
{
    runPath<PortablePath, true>(BlockPath::portable, set, input, inputBytes, output, outputBytes);
}

void decryptBlocksPortable(const SboxSet& set, const std::uint8_t* input, std::size_t inputBytes, std::uint8_t* output,
                           std::size_t outputBytes)
{
    runPath<PortablePath, false>(BlockPath::portable, set, input, inputBytes, output, outputBytes);
}

}  // namespace diamond2

#if !defined(__i386__) && !defined(__x86_64__)

namespace diamond2 {

// Not an x86 processor: the vector paths are never chosen, and their entry points, which the
// tests may still name, are this path's.
void encryptBlocksSsse3(const SboxSet& set, const std::uint8_t* input, std::size_t inputBytes, std::uint8_t* output,
                        std::size_t outputBytes)
{
    encryptBlocksPortable(set, input, inputBytes, output, outputBytes);
}

void decryptBlocksSsse3(const SboxSet& set, const std::uint8_t* input, std::size_t inputBytes, std::uint8_t* output,
                        std::size_t outputBytes)
{
    decryptBlocksPortable(set, input, inputBytes, output, outputBytes);
}

void encryptBlocksAvx2(const SboxSet& set, const std::uint8_t* input, std::size_t inputBytes, std::uint8_t* output,
                       std::size_t outputBytes)
{
    encryptBlocksPortable(set, input, inputBytes, output, outputBytes);
}

void decryptBlocksAvx2(const SboxSet& set, const std::uint8_t* input, std::size_t inputBytes, std::uint8_t* output,
                       std::size_t outputBytes)
{
    decryptBlocksPortable(set, input, inputBytes, output, outputBytes);
}

void encryptBlocksAvx512(const SboxSet& set, const std::uint8_t* input, std::size_t inputBytes, std::uint8_t* output,
                         std::size_t outputBytes)
{
    encryptBlocksPortable(set, input, inputBytes, output, outputBytes);
}

void decryptBlocksAvx512(const SboxSet& set, const std::uint8_t* input, std::size_t inputBytes, std::uint8_t* output,
                         std::size_t outputBytes)
{
    decryptBlocksPortable(set, input, inputBytes, output, outputBytes);
}

void encryptBlocksAvx512Gfni(const SboxSet& set, const std::uint8_t* input, std::size_t inputBytes,
                             std::uint8_t* output, std::size_t outputBytes)
{
    encryptBlocksPortable(set, input, inputBytes, output, outputBytes);
}

void decryptBlocksAvx512Gfni(const SboxSet& set, const std::uint8_t* input, std::size_t inputBytes,
                             std::uint8_t* output, std::size_t outputBytes)
{
    decryptBlocksPortable(set, input, inputBytes, output, outputBytes);
}

}  // namespace diamond2

#endif
