// SPDX-License-Identifier: BSD-2-Clause
// Filling a box fast. Within one box the bytes fed to the generator do not depend on the
// draws (the key, through one fixed substitution, with the length bytes at each wrap), so a
// run of attempts is fed ahead and the draws only read the accumulators' low bytes back (no
// mask is wider than a byte). A run is never longer than the draws still to come, each of
// which takes at least one attempt, so nothing fed ahead is ever wasted.
#include "boxBuilders.h"

#include <cstring>

#include "platform/secureZero.h"

#if defined(__i386__) || defined(__x86_64__)
#  include <immintrin.h>
#endif

// The slot codes and the draw loop have a few lines of inline assembly on x86-64, with C forms
// beside them that 32-bit builds use. Those keep the free slots of a box in 32-bit words, as
// 32-bit x86 splits 64-bit arithmetic in two: eight words on the portable path, sixteen blocks
// of 16 found with vector compares on the BMI2 path. DIAMOND2_ASM off (DIAMOND2_NO_ASM) builds
// the C forms on x86-64 too, so that they are tested there; the README gives the two forms'
// speed on x86-64.
#if defined(__x86_64__) && !defined(DIAMOND2_NO_ASM)
#  define DIAMOND2_INLINE_ASM 1
#endif

namespace diamond2 {

namespace {

// advanced[k][x]: entry x of the CRC-32 table carried through k more zero bytes. The CRC is
// linear, so up to six bytes can be fed with independent lookups, one step of the chain. Made
// by the compiler, so nothing waits for the load notification.
constexpr unsigned kSlices = 6;
struct SliceTables {
    std::uint32_t advanced[kSlices][256];
};

constexpr SliceTables makeSliceTables()
{
    SliceTables tables{};
    for (unsigned x = 0; x < 256; ++x) {
        std::uint32_t value = crc32Entry(x);
        for (unsigned k = 0; k < kSlices; ++k) {
            tables.advanced[k][x] = value;
            value = (value >> 8) ^ crc32Entry(value & 0xFF);
        }
    }
    return tables;
}

constexpr SliceTables kSliceTables = makeSliceTables();

// step[i][x]: what the index x, met at byte i of four key bytes, contributes to the four
// attempts they make: to the low bytes of the first three accumulators (bytes 0 to 2) and to
// the whole fourth (bits 24 to 55). With the accumulator's own upper bytes (acc >> 8), four
// lookups give all four attempts at once.
struct StepTables {
    std::uint64_t step[4][256];
};

constexpr StepTables makeStepTables()
{
    StepTables tables{};
    const auto& a = kSliceTables.advanced;
    for (unsigned x = 0; x < 256; ++x)
        for (unsigned i = 0; i < 4; ++i) {
            std::uint64_t entry = std::uint64_t{a[3 - i][x]} << 24;
            for (unsigned k = i; k < 3; ++k) entry |= std::uint64_t{a[k - i][x] & 0xFF} << (8 * k);
            tables.step[i][x] = entry;
        }
    return tables;
}

constexpr StepTables kStepTables = makeStepTables();

constexpr unsigned kRunLength = 32;

// Keys up to this length are substituted once per box; longer ones byte by byte as fed.
constexpr std::uint32_t kPresubstitutedLength = 512;

// The bytes a box feeds for the key: key bytes, each through substitution when it is given.
struct KeyBytes {
    const std::uint8_t* bytes;
    const std::uint8_t* substitution;  // null: the bytes are fed as they are
    std::uint8_t operator[](std::uint32_t i) const
    {
        return substitution != nullptr ? substitution[bytes[i]] : bytes[i];
    }
};

// The accumulator after the first j bytes of b (j up to 6) from acc: the first four bytes
// meet the accumulator's bytes, later ones only their tables.
template <unsigned j>
__attribute__((always_inline)) inline std::uint32_t fedBytes(std::uint32_t acc, const unsigned (&x)[4],
                                                             const std::uint8_t (&b)[6], const SliceTables& tables)
{
    std::uint32_t value = j < 4 ? acc >> (8 * j) : 0;
    for (unsigned i = 0; i < j; ++i) value ^= tables.advanced[j - 1 - i][i < 4 ? x[i] : b[i]];
    return value;
}

// Four attempts of which the one at position w takes the last key byte and so also feeds the
// two length bytes: six bytes, one step of the chain.
template <unsigned w>
__attribute__((always_inline)) inline std::uint32_t feedWrappingFour(std::uint32_t acc, const std::uint8_t (&b)[6],
                                                                     std::uint32_t* out, const SliceTables& tables)
{
    const unsigned x[4] = {(acc ^ b[0]) & 0xFF, ((acc >> 8) ^ b[1]) & 0xFF, ((acc >> 16) ^ b[2]) & 0xFF,
                           ((acc >> 24) ^ b[3]) & 0xFF};
    // Attempt a ends after a + 1 bytes before the wrap, after a + 3 from it on.
    out[0] = w == 0 ? fedBytes<3>(acc, x, b, tables) : fedBytes<1>(acc, x, b, tables);
    out[1] = w <= 1 ? fedBytes<4>(acc, x, b, tables) : fedBytes<2>(acc, x, b, tables);
    out[2] = w <= 2 ? fedBytes<5>(acc, x, b, tables) : fedBytes<3>(acc, x, b, tables);
    out[3] = fedBytes<6>(acc, x, b, tables);
    return out[3];
}

// Feeds count attempts ahead, writing the low byte of the accumulator that attempt t leaves
// to lows[t] (which has room for 8 bytes from any t below count). Attempts go four at a time,
// one step of the chain each; the attempt that takes the last key byte feeds the two length
// bytes after it. Keys shorter than four bytes, which wrap more than once in four attempts,
// and the last few attempts of a run go byte by byte.
__attribute__((always_inline)) inline void feedRun(KeyDrivenGenerator& g, KeyBytes keyBytes, unsigned count,
                                                   std::uint8_t* lows, const SliceTables& tables)
{
    const auto& e = kStepTables.step;
    const std::uint32_t length = g.keyLength;
    const std::uint8_t lengthLow = static_cast<std::uint8_t>(length & 0xFF);
    const std::uint8_t lengthHigh = static_cast<std::uint8_t>((length >> 8) & 0xFF);
    std::uint32_t index = g.keyIndex;
    std::uint32_t acc = g.accumulator;
    unsigned t = 0;
    if (length >= 4) {
        for (; t + 4 <= count; t += 4) {
            const std::uint32_t beforeWrap = length - 1 - index;
            if (beforeWrap >= 4) {
                std::uint32_t bytes;
                if (keyBytes.substitution == nullptr) {
                    std::memcpy(&bytes, keyBytes.bytes + index, 4);
                } else {
                    bytes = std::uint32_t{keyBytes[index]} | std::uint32_t{keyBytes[index + 1]} << 8 |
                            std::uint32_t{keyBytes[index + 2]} << 16 | std::uint32_t{keyBytes[index + 3]} << 24;
                }
                const std::uint32_t x = acc ^ bytes;
                const std::uint64_t r =
                    (acc >> 8) ^ e[0][x & 0xFF] ^ e[1][(x >> 8) & 0xFF] ^ e[2][(x >> 16) & 0xFF] ^ e[3][x >> 24];
                std::memcpy(lows + t, &r, 8);
                acc = static_cast<std::uint32_t>(r >> 24);
                index += 4;
                continue;
            }
            // The wrap falls on attempt beforeWrap of these four.
            std::uint8_t b[6];
            unsigned n = 0;
            std::uint32_t at = index;
            for (unsigned k = 0; k < 4; ++k) {
                b[n++] = keyBytes[at];
                if (++at == length) {
                    at = 0;
                    b[n++] = lengthLow;
                    b[n++] = lengthHigh;
                }
            }
            std::uint32_t fed[4];
            switch (beforeWrap) {
            case 0: acc = feedWrappingFour<0>(acc, b, fed, tables); break;
            case 1: acc = feedWrappingFour<1>(acc, b, fed, tables); break;
            case 2: acc = feedWrappingFour<2>(acc, b, fed, tables); break;
            default: acc = feedWrappingFour<3>(acc, b, fed, tables); break;
            }
            for (unsigned k = 0; k < 4; ++k) lows[t + k] = static_cast<std::uint8_t>(fed[k]);
            index = at;
        }
    }
    for (; t < count; ++t) {
        acc = crc32Step(acc, keyBytes[index]);
        if (++index == length) {
            index = 0;
            acc = crc32Step(acc, lengthLow);
            acc = crc32Step(acc, lengthHigh);
        }
        lows[t] = static_cast<std::uint8_t>(acc);
    }
    g.keyIndex = index;
    g.accumulator = acc;
}

// position[b][r]: where the r-th set bit of the byte b lies (0 when there is none).
struct ByteSelect {
    std::uint8_t position[256][8];
};

constexpr ByteSelect makeByteSelect()
{
    ByteSelect table{};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned r = 0;
        for (unsigned bit = 0; bit < 8; ++bit)
            if ((b >> bit) & 1) table.position[b][r++] = static_cast<std::uint8_t>(bit);
    }
    return table;
}

constexpr ByteSelect kByteSelect = makeByteSelect();

// The n-th set bit of a word with more than n set bits, by counts of every byte at once: the
// running sums of the byte counts (one multiplication) show which byte holds the bit, and a
// table gives the bit within that byte.
template <class Word>
inline unsigned selectBitPortable(Word word, unsigned n)
{
    constexpr Word ones = ~Word{0} / 255, highs = ones * 0x80;
    constexpr Word pairs = ones * 0x55, quads = ones * 0x33, nibbles = ones * 0x0F;
    Word counts = word - ((word >> 1) & pairs);
    counts = (counts & quads) + ((counts >> 2) & quads);
    counts = (counts + (counts >> 4)) & nibbles;
    const Word sums = counts * ones;  // byte i: set bits in bytes 0 to i
    // High bit of byte i set when n is at least the running sum through byte i.
    const Word passed = ((n * ones) | highs) - sums;
    const unsigned byte = static_cast<unsigned>((((passed & highs) >> 7) * ones) >> (8 * sizeof(Word) - 8));
    const unsigned place = 8 * byte;
    const unsigned before = static_cast<unsigned>(((sums << 8) >> place) & 0xFF);
    return place + kByteSelect.position[(word >> place) & 0xFF][n - before];
}

#if defined(__i386__) || defined(__x86_64__)
// The BMI2 path may use SSE2 as well, which 32-bit x86 does not always have: the path is chosen
// only with it (cpuFeatures).
#  define DIAMOND2_BMI2_TARGET "sse2,bmi,bmi2,popcnt"
#endif

#if defined(DIAMOND2_INLINE_ASM)
// Slots taken below words 1, 2 and 3 of a box's free slots, 64 to a word.
struct TakenBelow {
    std::uint32_t word1 = 0, word2 = 0, word3 = 0;
};

// The slot of rank p among the free ones, as a code: its word in the top two bits and its rank
// among that word's free slots below. The rank lands in word k or above when p plus the slots
// taken below word k reaches 64k, and then that sum is its code. Which word a rank falls in
// depends on the ranks alone, so the codes take no part in the chain of updates to the words.
__attribute__((always_inline)) inline std::uint32_t slotCode(std::uint32_t p, TakenBelow& taken)
{
    // cmov and adc: no branch for the random ranks to mispredict.
    std::uint32_t code = p, q;
    __asm__(
        "leal (%[p],%[t1]), %[q]\n\tcmpl $64, %[q]\n\tcmovael %[q], %[code]\n\tadcl $0, %[t1]\n\t"
        "leal (%[p],%[t2]), %[q]\n\tcmpl $128, %[q]\n\tcmovael %[q], %[code]\n\tadcl $0, %[t2]\n\t"
        "leal (%[p],%[t3]), %[q]\n\tcmpl $192, %[q]\n\tcmovael %[q], %[code]\n\tadcl $0, %[t3]"
        : [code] "+&r"(code), [q] "=&r"(q), [t1] "+&r"(taken.word1), [t2] "+&r"(taken.word2), [t3] "+&r"(taken.word3)
        : [p] "r"(p)
        : "cc");
    return code;
}

// How each path finds the free slot of rank n in a word of 64 with more than n free.
struct PortableSlots {
    static unsigned selectBit(std::uint64_t word, unsigned n) { return selectBitPortable(word, n); }
};

struct Bmi2Slots {
    __attribute__((target(DIAMOND2_BMI2_TARGET))) static unsigned selectBit(std::uint64_t word, unsigned n)
    {
        return static_cast<unsigned>(_tzcnt_u64(_pdep_u64(1ull << n, word)));
    }
};
#else
// Writes value v into the slot of rank drawn[v] among the free ones, for v from 255 down to 0,
// with the free slots in eight 32-bit words: the word size of 32-bit x86, whose 64-bit
// arithmetic goes in halves. As with 64-slot words, which group of 64 a rank falls in follows
// from the ranks alone: it lands in group k or above when the rank plus the slots taken below
// group k reaches 64k. The three counts share one register, a byte each, as do the four
// counts of slots taken in the low half of each group, which then say which half it falls in.
template <bool withInverse>
__attribute__((always_inline)) inline void placeValues(const std::uint16_t* drawn, std::uint8_t* box,
                                                       std::uint8_t* inverse)
{
    std::uint32_t words[8] = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u};
    std::uint32_t takenBelow = 0;  // byte k (1 to 3): slots taken below group k
    std::uint32_t takenLow = 0;    // byte k (0 to 3): slots taken in the low half of group k
    for (int v = 255; v >= 0; --v) {
        const std::uint32_t p = drawn[v] & 0xFFu;
        // Byte k: p plus the slots taken below group k, which never passes 255 (p is at most v,
        // the slots taken are 255 - v), so nothing carries between the bytes.
        const std::uint32_t sums = p * 0x01010101u + takenBelow;
        // Bit 2 of byte k: that sum reaches 64k, that is its top two bits reach k.
        const std::uint32_t reached = (((sums >> 6) & 0x03030303u) + 0x01020300u) & 0x04040400u;
        takenBelow += (reached ^ 0x04040400u) >> 2;
        // 8 times the group, the number of bits in reached.
        const std::uint32_t shift = ((reached >> 2) * 0x08080808u) >> 24;
        const std::uint32_t rank = (sums >> shift) & 63;  // among the group's free slots
        const std::uint32_t pastLow = rank + ((takenLow >> shift) & 63);
        const std::uint32_t high = pastLow >> 5;  // the low half has fewer free slots than rank + 1
        takenLow += (high ^ 1) << shift;
        const std::uint32_t w = (shift >> 2) + high;
        const std::uint32_t word = words[w];
        const std::uint32_t bit = selectBitPortable(word, high != 0 ? pastLow & 31 : rank);
        words[w] = word & ~(1u << bit);
        const std::uint32_t slot = 32 * w + bit;
        box[slot] = static_cast<std::uint8_t>(v);
        if (withInverse) inverse[v] = static_cast<std::uint8_t>(slot);
    }
}

// How each path places the values of a box.
struct PortableSlots {
    template <bool withInverse>
    __attribute__((always_inline)) static void place(const std::uint16_t* drawn, std::uint8_t* box,
                                                     std::uint8_t* inverse)
    {
        placeValues<withInverse>(drawn, box, inverse);
    }
};

#  if defined(DIAMOND2_BMI2_TARGET)
// The same with the free slots in sixteen blocks of 16 and vector compares, no count going
// through memory. Byte j of one vector counts the free slots in blocks 0 to j: one compare with
// the rank marks every block from the rank's own on, and their counts drop by one. Byte j of
// another counts those of block j alone: the sum of its bytes below the rank's block is where
// the rank is counted from within it, and pdep finds the slot.
template <bool withInverse>
__attribute__((target(DIAMOND2_BMI2_TARGET))) inline void placeValuesInBlocks(const std::uint16_t* drawn,
                                                                              std::uint8_t* box, std::uint8_t* inverse)
{
    std::uint32_t words[16];
    for (std::uint32_t& word : words) word = 0xFFFF;
    // The counts through each block less 128, so that a signed compare orders them, and modulo
    // 256: the last block's (256 at first) takes part in no compare, the rank always being in it
    // or before it.
    __m128i through = _mm_setr_epi8(-112, -96, -80, -64, -48, -32, -16, 0, 16, 32, 48, 64, 80, 96, 112, -128);
    __m128i within = _mm_set1_epi8(16);
    const __m128i lastLane = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1);
    const __m128i zero = _mm_setzero_si128();
    for (int v = 255; v >= 0; --v) {
        const std::uint32_t p = drawn[v] & 0xFFu;
        const __m128i rank = _mm_shuffle_epi32(_mm_cvtsi32_si128(static_cast<int>((p ^ 0x80) * 0x01010101u)), 0);
        // All ones from the rank's block on: the sum through it is above the rank.
        const __m128i from = _mm_or_si128(_mm_cmpgt_epi8(through, rank), lastLane);
        const std::uint32_t block = _tzcnt_u32(static_cast<std::uint32_t>(_mm_movemask_epi8(from)));
        const __m128i sums = _mm_sad_epu8(_mm_andnot_si128(from, within), zero);
        const std::uint32_t below = static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
        through = _mm_add_epi8(through, from);
        // Less one in the rank's block alone: the first byte of from that is set.
        within = _mm_add_epi8(within, _mm_xor_si128(from, _mm_slli_si128(from, 1)));
        const std::uint32_t word = words[block];
        const std::uint32_t bit = _pdep_u32(1u << (p - below), word);
        words[block] = word ^ bit;
        const std::uint32_t slot = 16 * block + _tzcnt_u32(bit);
        box[slot] = static_cast<std::uint8_t>(v);
        if (withInverse) inverse[v] = static_cast<std::uint8_t>(slot);
    }
}

struct Bmi2Slots {
    template <bool withInverse>
    __attribute__((always_inline)) static void place(const std::uint16_t* drawn, std::uint8_t* box,
                                                     std::uint8_t* inverse)
    {
        placeValuesInBlocks<withInverse>(drawn, box, inverse);
    }
};
#  endif
#endif

// The draws of a run in which the folding attempt cannot come: drawn[max] takes each value
// with its attempt in the run, and max drops when the value is not above it. max drops by one
// at most, so it meets half the mask before passing below it, and the mask halves there.
__attribute__((always_inline)) inline void drawRun(const std::uint8_t* lows, unsigned count, std::uint16_t* drawn,
                                                   unsigned& max, unsigned& mask)
{
#if defined(DIAMOND2_INLINE_ASM)
    // In assembly so that the loop's values stay in registers whatever else the box holds.
    // max and t index memory, so they are held in 64 bits, with the upper half zero. The loop
    // tests at its end: count must be at least 1 (a run is never empty).
    std::uint64_t wideMax = max, t = 0;
    unsigned value, tagged;
    __asm__(
        "1:\n\t"
        "movzbl (%[lows],%[t]), %[value]\n\t"
        "andl %[mask], %[value]\n\t"
        "movl %k[t], %[tagged]\n\t"
        "shll $8, %[tagged]\n\t"
        "orl %[value], %[tagged]\n\t"
        "movw %w[tagged], (%[drawn],%[max],2)\n\t"
        "cmpl %[value], %k[max]\n\t"
        "adcl $-1, %k[max]\n\t"
        "movl %[mask], %[value]\n\t"
        "shrl $1, %[value]\n\t"
        "cmpl %[value], %k[max]\n\t"
        "jne 2f\n\t"
        "movl %[value], %[mask]\n"
        "2:\n\t"
        "incl %k[t]\n\t"
        "cmpl %[count], %k[t]\n\t"
        "jb 1b"
        : [max] "+r"(wideMax), [mask] "+r"(mask), [t] "+r"(t), [value] "=&r"(value), [tagged] "=&r"(tagged),
          "+m"(*reinterpret_cast<std::uint16_t(*)[256]>(drawn))
        : [lows] "r"(lows), [drawn] "r"(drawn), [count] "r"(count),
          "m"(*reinterpret_cast<const std::uint8_t(*)[kRunLength]>(lows))
        : "cc");
    max = static_cast<unsigned>(wideMax);
#else
    for (unsigned t = 0; t < count; ++t) {
        const unsigned value = lows[t] & mask;
        const bool accepted = value <= max;
        drawn[max] = static_cast<std::uint16_t>(value | t << 8);
        max -= accepted;
        if (max == (mask >> 1)) mask >>= 1;
    }
#endif
}

// The key bytes of a box through its substitution: wiped once, after the last box of a set.
struct BoxScratch {
    std::uint8_t substituted[kPresubstitutedLength];
};

// Draws for max from 255 down to 1 as the plain generator makes them, then max 0 (which
// feeds nothing) takes the last free slot.
template <class Slots, bool withInverse>
__attribute__((always_inline)) inline void fillBox(KeyDrivenGenerator& g, const std::uint8_t* substitution,
                                                   std::uint8_t* box, std::uint8_t* inverse, BoxScratch& scratch)
{
    const SliceTables& tables = kSliceTables;
    // Local, so that no store to the boxes can be taken to change them.
    std::uint8_t lows[kRunLength + 8];
    // drawn[max]: the rank drawn for max in the low byte, and in the high byte the attempt of
    // its run that drew it, from which the attempts of an unfinished draw are counted.
    std::uint16_t drawn[256];
    KeyBytes keyBytes{g.key, substitution};
    if (substitution != nullptr && g.keyLength <= kPresubstitutedLength) {
        for (std::uint32_t i = 0; i < g.keyLength; ++i) scratch.substituted[i] = substitution[g.key[i]];
        keyBytes = KeyBytes{scratch.substituted, nullptr};
    }
    unsigned max = 255;
    unsigned mask = 255;
    unsigned attempt = 0;  // attempts already made by the draw for max
    while (max > 0) {
        const unsigned count = max < kRunLength ? max : kRunLength;
        feedRun(g, keyBytes, count, lows, tables);
        if (attempt + count < kFoldingAttempt) {
            // The folding attempt cannot come within this run.
            const unsigned before = max;
            drawRun(lows, count, drawn, max, mask);
            // The last draw accepted was for max + 1.
            attempt = max != before ? count - 1 - (drawn[max + 1] >> 8) : attempt + count;
        } else {
            for (unsigned t = 0; t < count; ++t) {
                unsigned value = lows[t] & mask;
                if (++attempt >= kFoldingAttempt && value > max) value -= max;
                const bool accepted = value <= max;
                drawn[max] = static_cast<std::uint16_t>(value);
                max -= accepted;
                attempt = accepted ? 0 : attempt;
                if (max == (mask >> 1)) mask >>= 1;
            }
        }
    }
    // Max 0 takes the last free slot.
    drawn[0] = 0;
#if defined(DIAMOND2_INLINE_ASM)
    // Written out here: as a function of its own, even inlined, it changes what GCC makes of
    // the x86-64 build around it. The words hold the free slots, 64 to a word.
    TakenBelow taken;
    std::uint64_t words[4] = {~0ull, ~0ull, ~0ull, ~0ull};
    for (int v = 255; v >= 0; --v) {
        const std::uint32_t code = slotCode(drawn[v] & 0xFFu, taken);
        const std::uint32_t w = code >> 6;
        const std::uint64_t word = words[w];
        const std::uint32_t bit = Slots::selectBit(word, code & 63);
        words[w] = word & ~(1ull << bit);
        const std::uint32_t slot = (code & 192) + bit;
        box[slot] = static_cast<std::uint8_t>(v);
        if (withInverse) inverse[v] = static_cast<std::uint8_t>(slot);
    }
#else
    Slots::template place<withInverse>(drawn, box, inverse);
#endif
    secureZero(lows, sizeof lows);
    secureZero(drawn, sizeof drawn);
}

template <class Slots>
__attribute__((always_inline)) inline void fillBoxes(KeyDrivenGenerator& g, std::uint8_t* table, std::uint32_t boxCount,
                                                     std::uint8_t* inverseTable)
{
    BoxScratch scratch;
    for (std::uint32_t n = 0; n < boxCount; ++n) {
        const std::uint8_t* box = table + n * 256;
        if (inverseTable != nullptr)
            fillBox<Slots, true>(g, n == 0 ? nullptr : box - 256, table + n * 256, inverseTable + n * 256, scratch);
        else
            fillBox<Slots, false>(g, n == 0 ? nullptr : box - 256, table + n * 256, nullptr, scratch);
    }
    secureZero(&scratch, sizeof scratch);
}

template <class Slots>
__attribute__((always_inline)) inline void fillOneBox(KeyDrivenGenerator& g, const std::uint8_t* substitution,
                                                      std::uint8_t* box)
{
    BoxScratch scratch;
    fillBox<Slots, false>(g, substitution, box, nullptr, scratch);
    secureZero(&scratch, sizeof scratch);
}

}  // namespace

void buildBoxPortable(KeyDrivenGenerator& generator, const std::uint8_t* substitution, std::uint8_t* box)
{
    fillOneBox<PortableSlots>(generator, substitution, box);
}

void buildBoxesPortable(KeyDrivenGenerator& generator, std::uint8_t* table, std::uint32_t boxCount,
                        std::uint8_t* inverseTable)
{
    fillBoxes<PortableSlots>(generator, table, boxCount, inverseTable);
}

#if defined(__i386__) || defined(__x86_64__)
__attribute__((target(DIAMOND2_BMI2_TARGET))) void buildBoxBmi2(KeyDrivenGenerator& generator,
                                                                const std::uint8_t* substitution, std::uint8_t* box)
{
    fillOneBox<Bmi2Slots>(generator, substitution, box);
}

__attribute__((target(DIAMOND2_BMI2_TARGET))) void buildBoxesBmi2(KeyDrivenGenerator& generator, std::uint8_t* table,
                                                                  std::uint32_t boxCount, std::uint8_t* inverseTable)
{
    fillBoxes<Bmi2Slots>(generator, table, boxCount, inverseTable);
}
#else
void buildBoxBmi2(KeyDrivenGenerator& generator, const std::uint8_t* substitution, std::uint8_t* box)
{
    buildBoxPortable(generator, substitution, box);
}

void buildBoxesBmi2(KeyDrivenGenerator& generator, std::uint8_t* table, std::uint32_t boxCount,
                    std::uint8_t* inverseTable)
{
    buildBoxesPortable(generator, table, boxCount, inverseTable);
}
#endif

}  // namespace diamond2
