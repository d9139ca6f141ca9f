// Filling a box fast. Within one box the bytes fed to the generator do not depend on the
// draws (the key, through one fixed substitution, with the length bytes at each wrap), so a
// run of attempts is fed ahead and the draws only read the accumulators back. A run is never
// longer than the draws still to come, each of which takes at least one attempt, so nothing
// fed ahead is ever wasted.
#include "boxBuilders.h"

#include <bit>
#include <cstring>

#include "platform/secureZero.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// advanced[k][x]: entry x of the CRC-32 table (the one crc32Table holds) carried through k
// more zero bytes. The CRC is linear, so up to six bytes can be fed with independent lookups,
// one step of the chain. Made by the compiler, so nothing waits for the load notification.
constexpr unsigned kSlices = 6;
struct SliceTables {
    std::uint32_t advanced[kSlices][256];
};

constexpr SliceTables makeSliceTables()
{
    std::uint32_t table[256] = {};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t x = i;
        for (int bit = 0; bit < 8; ++bit) x = (x & 1) ? (x >> 1) ^ 0xEDB88320u : x >> 1;
        table[i] = x;
    }
    SliceTables tables{};
    for (unsigned x = 0; x < 256; ++x) {
        std::uint32_t value = table[x];
        for (unsigned k = 0; k < kSlices; ++k) {
            tables.advanced[k][x] = value;
            value = (value >> 8) ^ table[value & 0xFF];
        }
    }
    return tables;
}

constexpr SliceTables kSliceTables = makeSliceTables();

constexpr unsigned kRunLength = 32;

// Runs shorter than this are not cut to keep one mask.
constexpr unsigned kShortestSpan = 24;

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

// Feeds count attempts ahead, writing the accumulator that attempt t leaves to
// accumulators[t]. Attempts go four at a time, one step of the chain each; the attempt that
// takes the last key byte feeds the two length bytes after it. Keys shorter than four bytes,
// which wrap more than once in four attempts, and the last few attempts of a run go byte by byte.
__attribute__((always_inline)) inline void feedRun(KeyDrivenGenerator& g, KeyBytes keyBytes, unsigned count,
                                                   std::uint32_t* accumulators, const SliceTables& tables)
{
    const auto& a = tables.advanced;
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
                const unsigned x0 = (acc ^ keyBytes[index]) & 0xFF;
                const unsigned x1 = ((acc >> 8) ^ keyBytes[index + 1]) & 0xFF;
                const unsigned x2 = ((acc >> 16) ^ keyBytes[index + 2]) & 0xFF;
                const unsigned x3 = ((acc >> 24) ^ keyBytes[index + 3]) & 0xFF;
                accumulators[t] = (acc >> 8) ^ a[0][x0];
                accumulators[t + 1] = (acc >> 16) ^ a[1][x0] ^ a[0][x1];
                accumulators[t + 2] = (acc >> 24) ^ a[2][x0] ^ a[1][x1] ^ a[0][x2];
                acc = a[3][x0] ^ a[2][x1] ^ a[1][x2] ^ a[0][x3];
                accumulators[t + 3] = acc;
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
            switch (beforeWrap) {
            case 0: acc = feedWrappingFour<0>(acc, b, accumulators + t, tables); break;
            case 1: acc = feedWrappingFour<1>(acc, b, accumulators + t, tables); break;
            case 2: acc = feedWrappingFour<2>(acc, b, accumulators + t, tables); break;
            default: acc = feedWrappingFour<3>(acc, b, accumulators + t, tables); break;
            }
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
        accumulators[t] = acc;
    }
    g.keyIndex = index;
    g.accumulator = acc;
}

// The free slots of a box, 256 bits in four words (held in registers on x86-64), and how many are free
// below words 1, 2 and 3. The counts follow from the ranks taken alone (a rank below a count
// takes a slot below it), so they are kept up without waiting for the words.
struct FreeSlots {
    std::uint64_t words[4] = {~0ull, ~0ull, ~0ull, ~0ull};
    unsigned c1 = 64, c2 = 128, c3 = 192;
};

// x >= y ? a : b as a conditional move: the ranks are random, and a branch on them (which
// compilers like to make of a plain selection) would be mispredicted about every other time.
template <class T>
__attribute__((always_inline)) inline T ifAtLeast(unsigned x, unsigned y, T a, T b)
{
#if defined(__x86_64__)
    __asm__("cmpl %[y], %[x]\n\tcmovae %[a], %[b]" : [b] "+r"(b) : [x] "r"(x), [y] "r"(y), [a] "r"(a) : "cc");
    return b;
#else
    const T m = static_cast<T>(0) - static_cast<T>(x >= y);
    return static_cast<T>((a & m) | (b & ~m));
#endif
}

// The free slots below words 1, 2 and 3.
struct Counts {
    unsigned c1, c2, c3;
};

inline Counts countFree(const FreeSlots& s) { return Counts{s.c1, s.c2, s.c3}; }

// The counts once the slot of this rank is taken.
inline void countTaken(FreeSlots& s, unsigned rank)
{
    s.c1 -= static_cast<unsigned>(rank < s.c1);
    s.c2 -= static_cast<unsigned>(rank < s.c2);
    s.c3 -= static_cast<unsigned>(rank < s.c3);
}

// Finds the rank-th free slot and adds its bit to the words' clearing masks. On x86-64 each
// count is compared once and its flags drive every selection that depends on it.
template <unsigned (*selectBit)(std::uint64_t, unsigned)>
__attribute__((always_inline)) inline unsigned findRank(const FreeSlots& s, Counts c, unsigned rank,
                                                        std::uint64_t (&clear)[4])
{
#if defined(__x86_64__)
    std::uint64_t word = s.words[0];
    unsigned base = 0, wordIndex = 0;
    __asm__("cmpl %k[c1], %k[rank]\n\tcmovaeq %q[w1], %q[word]\n\tcmovael %k[c1], %k[base]\n\tsbbl $-1, %k[index]\n\t"
            "cmpl %k[c2], %k[rank]\n\tcmovaeq %q[w2], %q[word]\n\tcmovael %k[c2], %k[base]\n\tsbbl $-1, %k[index]\n\t"
            "cmpl %k[c3], %k[rank]\n\tcmovaeq %q[w3], %q[word]\n\tcmovael %k[c3], %k[base]\n\tsbbl $-1, %k[index]"
            : [word] "+&r"(word), [base] "+&r"(base), [index] "+&r"(wordIndex)
            : [rank] "r"(rank), [c1] "rm"(c.c1), [c2] "rm"(c.c2), [c3] "rm"(c.c3), [w1] "rm"(s.words[1]),
              [w2] "rm"(s.words[2]), [w3] "rm"(s.words[3])
            : "cc");
    const unsigned bit = selectBit(word, rank - base);
    const std::uint64_t taken = 1ull << bit;
    const std::uint64_t none = 0;
    std::uint64_t t0 = taken, t1 = taken, t2 = taken, t3 = 0;
    __asm__("cmpl %k[c1], %k[rank]\n\tcmovaeq %q[none], %q[t0]\n\tcmovbq %q[none], %q[t1]\n\t"
            "cmpl %k[c2], %k[rank]\n\tcmovaeq %q[none], %q[t1]\n\tcmovbq %q[none], %q[t2]\n\t"
            "cmpl %k[c3], %k[rank]\n\tcmovaeq %q[none], %q[t2]\n\tcmovaeq %q[taken], %q[t3]"
            : [t0] "+&r"(t0), [t1] "+&r"(t1), [t2] "+&r"(t2), [t3] "+&r"(t3)
            : [rank] "r"(rank), [c1] "rm"(c.c1), [c2] "rm"(c.c2), [c3] "rm"(c.c3), [none] "rm"(none), [taken] "rm"(taken)
            : "cc");
    clear[0] |= t0;
    clear[1] |= t1;
    clear[2] |= t2;
    clear[3] |= t3;
    return wordIndex * 64 + bit;
#else
    // Few registers (32-bit x86): the word and the count below it are looked up by index.
    const unsigned wordIndex = static_cast<unsigned>(rank >= c.c1) + static_cast<unsigned>(rank >= c.c2) +
                               static_cast<unsigned>(rank >= c.c3);
    const unsigned below[4] = {0, c.c1, c.c2, c.c3};
    const unsigned bit = selectBit(s.words[wordIndex], rank - below[wordIndex]);
    // 1 << bit in two halves, without the branch a 64-bit shift may take here.
    const std::uint32_t one = 1u << (bit & 31), upper = 0u - (bit >> 5);
    clear[wordIndex] |= (std::uint64_t{one & upper} << 32) | (one & ~upper);
    return wordIndex * 64 + bit;
#endif
}

inline void clearSlots(FreeSlots& s, const std::uint64_t (&clear)[4])
{
    for (unsigned i = 0; i < 4; ++i) s.words[i] &= ~clear[i];
}

// Two draws in a row from the same set. The second's rank among the slots the first left
// becomes its rank among all the free slots (one further on when it is not below the
// first's), so both are looked up in one set and the chain of updates is half as long.
template <unsigned (*selectBit)(std::uint64_t, unsigned)>
__attribute__((always_inline)) inline void takeTwoSlots(FreeSlots& s, unsigned p0, unsigned p1, unsigned (&slot)[2])
{
    const unsigned r1 = p1 + static_cast<unsigned>(p1 >= p0);
    const Counts counts = countFree(s);
    std::uint64_t clear[4] = {0, 0, 0, 0};
    slot[0] = findRank<selectBit>(s, counts, p0, clear);
    slot[1] = findRank<selectBit>(s, counts, r1, clear);
    clearSlots(s, clear);
    const unsigned c1 = s.c1, c2 = s.c2, c3 = s.c3;
    s.c1 = c1 - static_cast<unsigned>(p0 < c1) - static_cast<unsigned>(r1 < c1);
    s.c2 = c2 - static_cast<unsigned>(p0 < c2) - static_cast<unsigned>(r1 < c2);
    s.c3 = c3 - static_cast<unsigned>(p0 < c3) - static_cast<unsigned>(r1 < c3);
}

template <unsigned (*selectBit)(std::uint64_t, unsigned)>
__attribute__((always_inline)) inline unsigned takeSlot(FreeSlots& s, unsigned pos)
{
    std::uint64_t clear[4] = {0, 0, 0, 0};
    const unsigned slot = findRank<selectBit>(s, countFree(s), pos, clear);
    clearSlots(s, clear);
    countTaken(s, pos);
    return slot;
}

// The key bytes of a box through its substitution: wiped once, after the last box of a set.
struct BoxScratch {
    std::uint8_t substituted[kPresubstitutedLength];
};

// Draws for max from 255 down to 1 as the plain generator makes them, then max 0 (which
// feeds nothing) takes the last free slot.
template <unsigned (*selectBit)(std::uint64_t, unsigned), bool withInverse>
__attribute__((always_inline)) inline void fillBox(KeyDrivenGenerator& g, const std::uint8_t* substitution,
                                                   std::uint8_t* box, std::uint8_t* inverse, BoxScratch& scratch)
{
    const SliceTables& tables = kSliceTables;
    // Local, so that no store to the boxes can be taken to change them.
    std::uint32_t accumulators[kRunLength];
    std::uint8_t drawn[256];
    KeyBytes keyBytes{g.key, substitution};
    if (substitution != nullptr && g.keyLength <= kPresubstitutedLength) {
        for (std::uint32_t i = 0; i < g.keyLength; ++i) scratch.substituted[i] = substitution[g.key[i]];
        keyBytes = KeyBytes{scratch.substituted, nullptr};
    }
    FreeSlots slots;
    unsigned max = 255;
    unsigned mask = 255;
    unsigned attempt = 0;  // attempts already made by the draw for max
    while (max > 0) {
        while (max <= (mask >> 1)) mask >>= 1;
        // A run that stays above half the mask keeps one mask throughout; near the point where
        // the mask halves, runs go on to the end of their length and follow the mask.
        const unsigned span = max - (mask >> 1);
        const bool oneMask = span >= kShortestSpan;
        unsigned count = max < kRunLength ? max : kRunLength;
        if (oneMask && span < count) count = span;
        feedRun(g, keyBytes, count, accumulators, tables);
        if (attempt + count < kFoldingAttempt && oneMask) {
            // Neither the folding attempt nor a change of mask within this run.
            unsigned lastAccepted = 0;
            bool anyAccepted = false;
            for (unsigned t = 0; t < count; ++t) {
                const unsigned value = accumulators[t] & mask;
                const bool accepted = value <= max;
                drawn[max] = static_cast<std::uint8_t>(value);
                max -= accepted;
                lastAccepted = accepted ? t : lastAccepted;
                anyAccepted |= accepted;
            }
            attempt = anyAccepted ? count - 1 - lastAccepted : attempt + count;
        } else if (attempt + count < kFoldingAttempt) {
            unsigned lastAccepted = 0;
            bool anyAccepted = false;
            for (unsigned t = 0; t < count; ++t) {
                // max drops by at most one an attempt, so its mask halves at most once.
                const unsigned half = mask >> 1;
                const unsigned acc = accumulators[t];
                const unsigned value = ifAtLeast(half, max, acc & half, acc & mask);
                mask = ifAtLeast(half, max, half, mask);
                const bool accepted = value <= max;
                drawn[max] = static_cast<std::uint8_t>(value);
                max -= accepted;
                lastAccepted = accepted ? t : lastAccepted;
                anyAccepted |= accepted;
            }
            attempt = anyAccepted ? count - 1 - lastAccepted : attempt + count;
        } else {
            for (unsigned t = 0; t < count; ++t) {
                if (max <= (mask >> 1)) mask >>= 1;
                unsigned value = accumulators[t] & mask;
                if (++attempt >= kFoldingAttempt && value > max) value -= max;
                const bool accepted = value <= max;
                drawn[max] = static_cast<std::uint8_t>(value);
                max -= accepted;
                attempt = accepted ? 0 : attempt;
            }
        }
    }
    // 255 draws: 127 pairs and one single.
    unsigned v = 255;
    for (; v >= 2; v -= 2) {
        unsigned slot[2];
        takeTwoSlots<selectBit>(slots, drawn[v], drawn[v - 1], slot);
        box[slot[0]] = static_cast<std::uint8_t>(v);
        box[slot[1]] = static_cast<std::uint8_t>(v - 1);
        if (withInverse) {
            inverse[v] = static_cast<std::uint8_t>(slot[0]);
            inverse[v - 1] = static_cast<std::uint8_t>(slot[1]);
        }
    }
    for (; v > 0; --v) {
        const unsigned slot = takeSlot<selectBit>(slots, drawn[v]);
        box[slot] = static_cast<std::uint8_t>(v);
        if (withInverse) inverse[v] = static_cast<std::uint8_t>(slot);
    }
    const unsigned last = takeSlot<selectBit>(slots, 0);
    box[last] = 0;
    if (withInverse) inverse[0] = static_cast<std::uint8_t>(last);
    secureZero(accumulators, sizeof accumulators);
    secureZero(drawn, sizeof drawn);
}

template <unsigned (*selectBit)(std::uint64_t, unsigned)>
__attribute__((always_inline)) inline void fillBoxes(KeyDrivenGenerator& g, std::uint8_t* table,
                                                     std::uint32_t boxCount, std::uint8_t* inverseTable)
{
    BoxScratch scratch;
    for (std::uint32_t n = 0; n < boxCount; ++n) {
        const std::uint8_t* box = table + n * 256;
        if (inverseTable != nullptr)
            fillBox<selectBit, true>(g, n == 0 ? nullptr : box - 256, table + n * 256, inverseTable + n * 256, scratch);
        else
            fillBox<selectBit, false>(g, n == 0 ? nullptr : box - 256, table + n * 256, nullptr, scratch);
    }
    secureZero(&scratch, sizeof scratch);
}

template <unsigned (*selectBit)(std::uint64_t, unsigned)>
__attribute__((always_inline)) inline void fillOneBox(KeyDrivenGenerator& g, const std::uint8_t* substitution,
                                                      std::uint8_t* box)
{
    BoxScratch scratch;
    fillBox<selectBit, false>(g, substitution, box, nullptr, scratch);
    secureZero(&scratch, sizeof scratch);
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
inline unsigned selectBitPortable(std::uint64_t word, unsigned n)
{
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    std::uint64_t counts = word - ((word >> 1) & 0x5555555555555555ull);
    counts = (counts & 0x3333333333333333ull) + ((counts >> 2) & 0x3333333333333333ull);
    counts = (counts + (counts >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    const std::uint64_t sums = counts * ones;  // byte i: set bits in bytes 0 to i
    // High bit of byte i set when n is at least the running sum through byte i.
    const std::uint64_t passed = ((n * ones) | highs) - sums;
    const unsigned byte = static_cast<unsigned>((((passed & highs) >> 7) * ones) >> 56);
    const unsigned place = 8 * byte;
    const unsigned before = static_cast<unsigned>(((sums << 8) >> place) & 0xFF);
    return place + kByteSelect.position[(word >> place) & 0xFF][n - before];
}

#if defined(__x86_64__)
__attribute__((target("bmi,bmi2,popcnt"))) inline unsigned selectBitPdep(std::uint64_t word, unsigned n)
{
    return static_cast<unsigned>(_tzcnt_u64(_pdep_u64(1ull << n, word)));
}
#elif defined(__i386__)
// pdep works on 32 bits here: pick the half first, by masks rather than a branch.
__attribute__((target("bmi,bmi2,popcnt"))) inline unsigned selectBitPdep(std::uint64_t word, unsigned n)
{
    const std::uint32_t low = static_cast<std::uint32_t>(word);
    const std::uint32_t high = static_cast<std::uint32_t>(word >> 32);
    const unsigned lowCount = static_cast<unsigned>(__builtin_popcount(low));
    const std::uint32_t inHigh = 0u - static_cast<std::uint32_t>(n >= lowCount);
    const std::uint32_t half = (high & inHigh) | (low & ~inHigh);
    const unsigned rank = n - (lowCount & inHigh);
    return (32u & inHigh) + static_cast<unsigned>(_tzcnt_u32(_pdep_u32(1u << rank, half)));
}
#endif

}  // namespace

void buildBoxPortable(KeyDrivenGenerator& generator, const std::uint8_t* substitution, std::uint8_t* box)
{
    fillOneBox<selectBitPortable>(generator, substitution, box);
}

void buildBoxesPortable(KeyDrivenGenerator& generator, std::uint8_t* table, std::uint32_t boxCount,
                        std::uint8_t* inverseTable)
{
    fillBoxes<selectBitPortable>(generator, table, boxCount, inverseTable);
}

#if defined(__i386__) || defined(__x86_64__)
__attribute__((target("bmi,bmi2,popcnt"))) void buildBoxBmi2(KeyDrivenGenerator& generator,
                                                              const std::uint8_t* substitution, std::uint8_t* box)
{
    fillOneBox<selectBitPdep>(generator, substitution, box);
}

__attribute__((target("bmi,bmi2,popcnt"))) void buildBoxesBmi2(KeyDrivenGenerator& generator, std::uint8_t* table,
                                                                std::uint32_t boxCount, std::uint8_t* inverseTable)
{
    fillBoxes<selectBitPdep>(generator, table, boxCount, inverseTable);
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
