// Block transforms: substitutions through F(r, j) or G(r, j), bit-plane rotations between
// rounds, one block at a time; many blocks go to the fastest path the processor has.
#include "blockTransforms.h"

#include <bit>

#include "bulkTransforms.h"
#include "cpuFeatures.h"
#include "platform/secureZero.h"

namespace {

// Bit plane k of a little-endian word: bit k of every byte.
constexpr std::uint64_t plane(unsigned k) { return 0x0101010101010101ull << k; }

inline std::uint64_t load64(const std::uint8_t* p)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
    return value;
}

inline void store64(std::uint8_t* p, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Moving plane k down k bytes is a rotation of the little-endian word by 8k bits.
inline std::uint64_t rotatePlanes64(std::uint64_t x)
{
    std::uint64_t y = x & plane(0);
    y |= std::rotr(x & plane(1), 8);
    y |= std::rotr(x & plane(2), 16);
    y |= std::rotr(x & plane(3), 24);
    y |= std::rotr(x & plane(4), 32);
    y |= std::rotr(x & plane(5), 40);
    y |= std::rotr(x & plane(6), 48);
    y |= std::rotr(x & plane(7), 56);
    return y;
}

inline std::uint64_t unrotatePlanes64(std::uint64_t x)
{
    std::uint64_t y = x & plane(0);
    y |= std::rotl(x & plane(1), 8);
    y |= std::rotl(x & plane(2), 16);
    y |= std::rotl(x & plane(3), 24);
    y |= std::rotl(x & plane(4), 32);
    y |= std::rotl(x & plane(5), 40);
    y |= std::rotl(x & plane(6), 48);
    y |= std::rotl(x & plane(7), 56);
    return y;
}

// The same over a 128-bit block held as two words, low = bytes 0 to 7.
template <unsigned k>
inline void rotatePlane128(std::uint64_t lo, std::uint64_t hi, std::uint64_t& outLo, std::uint64_t& outHi)
{
    constexpr unsigned s = 8 * k;
    const std::uint64_t a = lo & plane(k);
    const std::uint64_t b = hi & plane(k);
    outLo |= (a >> s) | (b << (64 - s));
    outHi |= (b >> s) | (a << (64 - s));
}

template <unsigned k>
inline void unrotatePlane128(std::uint64_t lo, std::uint64_t hi, std::uint64_t& outLo, std::uint64_t& outHi)
{
    constexpr unsigned s = 8 * k;
    const std::uint64_t a = lo & plane(k);
    const std::uint64_t b = hi & plane(k);
    outLo |= (a << s) | (b >> (64 - s));
    outHi |= (b << s) | (a >> (64 - s));
}

inline const std::uint8_t* forwardBox(const SboxSet& set, std::uint32_t round, std::uint32_t position)
{
    return set.forwardBoxes + round * set.bytesPerRound + position * 256;
}

inline const std::uint8_t* inverseBox(const SboxSet& set, std::uint32_t round, std::uint32_t position)
{
    return set.inverseBoxes + round * set.bytesPerRound + position * 256;
}

inline void substitute(const std::uint8_t* roundBoxes, std::uint32_t width, const std::uint8_t* source,
                       std::uint8_t* destination)
{
    for (std::uint32_t j = 0; j < width; ++j) destination[j] = roundBoxes[j * 256 + source[j]];
}

// One block with its scratch supplied by the caller, so that a many-block loop wipes it
// once at the end.
template <unsigned width, void (*permute)(const std::uint8_t*, std::uint8_t*)>
inline void encryptWith(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output, std::uint8_t* scratch)
{
    substitute(forwardBox(set, 0, 0), width, input, output);
    for (std::uint32_t r = 1; r < set.roundCount; ++r) {
        permute(output, scratch);
        substitute(forwardBox(set, r, 0), width, scratch, output);
    }
}

template <unsigned width, void (*permute)(const std::uint8_t*, std::uint8_t*)>
inline void decryptWith(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output, std::uint8_t* scratch)
{
    substitute(inverseBox(set, set.roundCount - 1, 0), width, input, output);
    for (std::uint32_t r = set.roundCount - 1; r-- > 0;) {
        permute(output, scratch);
        substitute(inverseBox(set, r, 0), width, scratch, output);
    }
}

template <void (*transform)(const SboxSet&, const std::uint8_t*, std::uint8_t*, std::uint8_t*), unsigned width>
void forEachBlock(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output, std::size_t blockCount)
{
    std::uint8_t scratch[width];
    for (std::size_t i = 0; i < blockCount; ++i) transform(set, input + i * width, output + i * width, scratch);
    secureZero(scratch, sizeof scratch);
}

}  // namespace

void applyForwardBoxes(const SboxSet& set, std::uint32_t round, const std::uint8_t* source, std::uint8_t* destination)
{
    substitute(forwardBox(set, round, 0), set.blockSize, source, destination);
}

void applyInverseBoxes(const SboxSet& set, std::uint32_t round, const std::uint8_t* source, std::uint8_t* destination)
{
    substitute(inverseBox(set, round, 0), set.blockSize, source, destination);
}

void rotateBitPlanes8(const std::uint8_t* source, std::uint8_t* destination)
{
    store64(destination, rotatePlanes64(load64(source)));
}

void unrotateBitPlanes8(const std::uint8_t* source, std::uint8_t* destination)
{
    store64(destination, unrotatePlanes64(load64(source)));
}

void rotateBitPlanes16(const std::uint8_t* source, std::uint8_t* destination)
{
    const std::uint64_t lo = load64(source);
    const std::uint64_t hi = load64(source + 8);
    std::uint64_t outLo = lo & plane(0);
    std::uint64_t outHi = hi & plane(0);
    rotatePlane128<1>(lo, hi, outLo, outHi);
    rotatePlane128<2>(lo, hi, outLo, outHi);
    rotatePlane128<3>(lo, hi, outLo, outHi);
    rotatePlane128<4>(lo, hi, outLo, outHi);
    rotatePlane128<5>(lo, hi, outLo, outHi);
    rotatePlane128<6>(lo, hi, outLo, outHi);
    rotatePlane128<7>(lo, hi, outLo, outHi);
    store64(destination, outLo);
    store64(destination + 8, outHi);
}

void unrotateBitPlanes16(const std::uint8_t* source, std::uint8_t* destination)
{
    const std::uint64_t lo = load64(source);
    const std::uint64_t hi = load64(source + 8);
    std::uint64_t outLo = lo & plane(0);
    std::uint64_t outHi = hi & plane(0);
    unrotatePlane128<1>(lo, hi, outLo, outHi);
    unrotatePlane128<2>(lo, hi, outLo, outHi);
    unrotatePlane128<3>(lo, hi, outLo, outHi);
    unrotatePlane128<4>(lo, hi, outLo, outHi);
    unrotatePlane128<5>(lo, hi, outLo, outHi);
    unrotatePlane128<6>(lo, hi, outLo, outHi);
    unrotatePlane128<7>(lo, hi, outLo, outHi);
    store64(destination, outLo);
    store64(destination + 8, outHi);
}

namespace {
void encrypt16(const SboxSet& s, const std::uint8_t* in, std::uint8_t* out, std::uint8_t* scratch)
{
    encryptWith<16, rotateBitPlanes16>(s, in, out, scratch);
}
void decrypt16(const SboxSet& s, const std::uint8_t* in, std::uint8_t* out, std::uint8_t* scratch)
{
    decryptWith<16, unrotateBitPlanes16>(s, in, out, scratch);
}
void encrypt8(const SboxSet& s, const std::uint8_t* in, std::uint8_t* out, std::uint8_t* scratch)
{
    encryptWith<8, rotateBitPlanes8>(s, in, out, scratch);
}
void decrypt8(const SboxSet& s, const std::uint8_t* in, std::uint8_t* out, std::uint8_t* scratch)
{
    decryptWith<8, unrotateBitPlanes8>(s, in, out, scratch);
}
}  // namespace

void encryptBlock16(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output)
{
    forEachBlock<encrypt16, 16>(set, input, output, 1);
}

void decryptBlock16(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output)
{
    forEachBlock<decrypt16, 16>(set, input, output, 1);
}

void encryptBlock8(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output)
{
    forEachBlock<encrypt8, 8>(set, input, output, 1);
}

void decryptBlock8(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output)
{
    forEachBlock<decrypt8, 8>(set, input, output, 1);
}

// The many-block path is chosen by what the processor has (cpuFeatures.h). Below this many
// bytes a group of blocks side by side would be mostly padding: one block at a time is faster.
constexpr std::size_t kSideBySideBytes = 256;

void encryptBlocks(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output, std::size_t blockCount)
{
    const BlockPath path = blockCount * set.blockSize < kSideBySideBytes ? BlockPath::portable : activeBlockPath();
    switch (path) {
    case BlockPath::avx2: encryptBlocksAvx2(set, input, output, blockCount); return;
    case BlockPath::ssse3: encryptBlocksSsse3(set, input, output, blockCount); return;
    case BlockPath::portable: encryptBlocksPortable(set, input, output, blockCount); return;
    }
}

void decryptBlocks(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output, std::size_t blockCount)
{
    const BlockPath path = blockCount * set.blockSize < kSideBySideBytes ? BlockPath::portable : activeBlockPath();
    switch (path) {
    case BlockPath::avx2: decryptBlocksAvx2(set, input, output, blockCount); return;
    case BlockPath::ssse3: decryptBlocksSsse3(set, input, output, blockCount); return;
    case BlockPath::portable: decryptBlocksPortable(set, input, output, blockCount); return;
    }
}
