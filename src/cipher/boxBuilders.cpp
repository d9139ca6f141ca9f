// Filling a box fast. Within one box the bytes fed to the generator do not depend on the
// draws (the key, through one fixed substitution, with the length bytes at each wrap), so a
// run of attempts is fed ahead and the draws only read the accumulators back. A run is never
// longer than the draws still to come, each of which takes at least one attempt, so nothing
// fed ahead is ever wasted.
#include "boxBuilders.h"

#include <bit>

#include "platform/secureZero.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// advanced[k][x]: crc32Table[x] carried through k more zero bytes. The CRC is linear, so four
// bytes can be fed with four independent lookups.
struct SliceTables {
    std::uint32_t advanced[4][256];
};

SliceTables makeSliceTables()
{
    SliceTables tables{};
    for (unsigned x = 0; x < 256; ++x) {
        std::uint32_t value = crc32Table[x];
        for (unsigned k = 0; k < 4; ++k) {
            tables.advanced[k][x] = value;
            value = crc32Step(value, 0);
        }
    }
    return tables;
}

const SliceTables& sliceTables()
{
    static const SliceTables tables = makeSliceTables();
    return tables;
}

constexpr unsigned kRunLength = 64;

// The attempts of one run: the bytes fed, and the accumulator after each attempt.
struct Run {
    std::uint8_t bytes[3 * kRunLength + 3];
    std::uint32_t accumulators[3 * kRunLength + 3];
    std::uint16_t attemptEnd[kRunLength];
};

// Feeds count attempts ahead; afterwards run.accumulators[run.attemptEnd[t]] is the
// accumulator that attempt t leaves.
__attribute__((always_inline)) inline void feedRun(KeyDrivenGenerator& g, const std::uint8_t* substitution, unsigned count, Run& run,
                    const SliceTables& tables)
{
    const std::uint8_t lengthLow = static_cast<std::uint8_t>(g.keyLength & 0xFF);
    const std::uint8_t lengthHigh = static_cast<std::uint8_t>((g.keyLength >> 8) & 0xFF);
    unsigned n = 0;
    std::uint32_t index = g.keyIndex;
    for (unsigned t = 0; t < count; ++t) {
        const std::uint8_t keyByte = g.key[index];
        run.bytes[n++] = substitution != nullptr ? substitution[keyByte] : keyByte;
        if (++index >= g.keyLength) {
            index = 0;
            run.bytes[n++] = lengthLow;
            run.bytes[n++] = lengthHigh;
        }
        run.attemptEnd[t] = static_cast<std::uint16_t>(n - 1);
    }
    g.keyIndex = index;

    // The chain runs four bytes per step; the three accumulators in between hang off it.
    const auto& a = tables.advanced;
    std::uint32_t acc = g.accumulator;
    unsigned p = 0;
    for (; p + 4 <= n; p += 4) {
        const unsigned x0 = (acc ^ run.bytes[p]) & 0xFF;
        const unsigned x1 = ((acc >> 8) ^ run.bytes[p + 1]) & 0xFF;
        const unsigned x2 = ((acc >> 16) ^ run.bytes[p + 2]) & 0xFF;
        const unsigned x3 = ((acc >> 24) ^ run.bytes[p + 3]) & 0xFF;
        run.accumulators[p] = (acc >> 8) ^ a[0][x0];
        run.accumulators[p + 1] = (acc >> 16) ^ a[1][x0] ^ a[0][x1];
        run.accumulators[p + 2] = (acc >> 24) ^ a[2][x0] ^ a[1][x1] ^ a[0][x2];
        acc = a[3][x0] ^ a[2][x1] ^ a[1][x2] ^ a[0][x3];
        run.accumulators[p + 3] = acc;
    }
    for (; p < n; ++p) run.accumulators[p] = acc = crc32Step(acc, run.bytes[p]);
    g.accumulator = acc;
}

// The free slots of a box, 256 bits in four words.
struct FreeSlots {
    std::uint64_t words[4] = {~0ull, ~0ull, ~0ull, ~0ull};
};

// The rank-th free slot, given the free slots below each word (below[0] = 0), taken out.
// Indexing by word keeps the selection free of branches: the ranks are random, and a branch
// on them would be mispredicted about every other time.
template <unsigned (*selectBit)(std::uint64_t, unsigned)>
__attribute__((always_inline)) inline unsigned takeRank(FreeSlots& s, const unsigned (&below)[4], unsigned rank)
{
    const unsigned word = static_cast<unsigned>(rank >= below[1]) + static_cast<unsigned>(rank >= below[2]) +
                          static_cast<unsigned>(rank >= below[3]);
    const unsigned bit = selectBit(s.words[word], rank - below[word]);
    s.words[word] &= ~(1ull << bit);
    return word * 64 + bit;
}

inline void countBelow(const FreeSlots& s, unsigned (&below)[4])
{
    below[0] = 0;
    below[1] = static_cast<unsigned>(std::popcount(s.words[0]));
    below[2] = below[1] + static_cast<unsigned>(std::popcount(s.words[1]));
    below[3] = below[2] + static_cast<unsigned>(std::popcount(s.words[2]));
}

inline unsigned smaller(unsigned a, unsigned b) { return b < a ? b : a; }
inline unsigned larger(unsigned a, unsigned b) { return b < a ? a : b; }

// Four draws in a row from the same set. A draw's rank among the slots that the draws before
// it left becomes its rank among all the free slots (one further on for each slot taken
// before it at or below that rank), so the four are looked up in one set and the chain of
// updates is a quarter as long. The ranks need only the drawn values, not the slots.
template <unsigned (*selectBit)(std::uint64_t, unsigned)>
__attribute__((always_inline)) inline void takeFourSlots(FreeSlots& s, const std::uint8_t* drawnFrom,
                                                         unsigned (&slot)[4])
{
    const unsigned p0 = drawnFrom[0], p1 = drawnFrom[-1], p2 = drawnFrom[-2], p3 = drawnFrom[-3];
    const unsigned r0 = p0;
    const unsigned r1 = p1 + static_cast<unsigned>(p1 >= r0);
    // The earlier ranks in increasing order: a rank is pushed on past each one it reaches.
    const unsigned low01 = smaller(r0, r1), high01 = larger(r0, r1);
    unsigned r2 = p2 + static_cast<unsigned>(p2 >= low01);
    r2 += static_cast<unsigned>(r2 >= high01);
    const unsigned a = smaller(low01, r2), c = larger(high01, r2);
    const unsigned b = r0 + r1 + r2 - a - c;
    unsigned r3 = p3 + static_cast<unsigned>(p3 >= a);
    r3 += static_cast<unsigned>(r3 >= b);
    r3 += static_cast<unsigned>(r3 >= c);

    unsigned below[4];
    countBelow(s, below);
    const unsigned ranks[4] = {r0, r1, r2, r3};
    for (unsigned i = 0; i < 4; ++i) {
        const unsigned word = static_cast<unsigned>(ranks[i] >= below[1]) +
                              static_cast<unsigned>(ranks[i] >= below[2]) + static_cast<unsigned>(ranks[i] >= below[3]);
        slot[i] = word * 64 + selectBit(s.words[word], ranks[i] - below[word]);
    }
    for (unsigned i = 0; i < 4; ++i) s.words[slot[i] >> 6] &= ~(1ull << (slot[i] & 63));
}

template <unsigned (*selectBit)(std::uint64_t, unsigned)>
__attribute__((always_inline)) inline unsigned takeSlot(FreeSlots& s, unsigned pos)
{
    unsigned below[4];
    countBelow(s, below);
    return takeRank<selectBit>(s, below, pos);
}

// Draws for max from 255 down to 1 as the plain generator makes them, then max 0 (which
// feeds nothing) takes the last free slot.
template <unsigned (*selectBit)(std::uint64_t, unsigned)>
__attribute__((always_inline)) inline void buildBoxWith(KeyDrivenGenerator& g, const std::uint8_t* substitution,
                                                        std::uint8_t* box)
{
    const SliceTables& tables = sliceTables();
    Run run;
    std::uint8_t drawn[256];
    FreeSlots slots;
    unsigned max = 255;
    unsigned mask = 255;
    unsigned attempt = 0;  // attempts already made by the draw for max
    while (max > 0) {
        const unsigned count = max < kRunLength ? max : kRunLength;
        feedRun(g, substitution, count, run, tables);
        for (unsigned t = 0; t < count;) {
            // One mask serves every max from (mask + 1) / 2 to mask.
            const unsigned lowest = (mask + 1) / 2;
            for (; t < count && max >= lowest; ++t) {
                unsigned value = run.accumulators[run.attemptEnd[t]] & mask;
                if (++attempt >= kFoldingAttempt) [[unlikely]] {
                    if (value > max) value -= max;
                }
                const bool accepted = value <= max;
                drawn[max] = static_cast<std::uint8_t>(value);
                max -= accepted;
                attempt = accepted ? 0 : attempt;
            }
            if (max < lowest) mask >>= 1;
        }
    }
    // 255 draws: 63 fours and three singles.
    unsigned v = 255;
    for (; v >= 4; v -= 4) {
        unsigned slot[4];
        takeFourSlots<selectBit>(slots, drawn + v, slot);
        for (unsigned i = 0; i < 4; ++i) box[slot[i]] = static_cast<std::uint8_t>(v - i);
    }
    for (; v > 0; --v) box[takeSlot<selectBit>(slots, drawn[v])] = static_cast<std::uint8_t>(v);
    box[takeSlot<selectBit>(slots, 0)] = 0;
    secureZero(&run, sizeof run);
    secureZero(drawn, sizeof drawn);
}

// The n-th set bit by halving with population counts.
inline unsigned selectBitPortable(std::uint64_t word, unsigned n)
{
    unsigned base = 0;
    for (unsigned width = 32; width >= 1; width /= 2) {
        const std::uint64_t low = word & ((1ull << width) - 1);
        const unsigned lowCount = static_cast<unsigned>(std::popcount(low));
        const bool high = n >= lowCount;
        n -= high ? lowCount : 0;
        word = high ? word >> width : low;
        base += high ? width : 0;
    }
    return base;
}

#if defined(__x86_64__)
__attribute__((target("bmi,bmi2,popcnt"))) inline unsigned selectBitPdep(std::uint64_t word, unsigned n)
{
    return static_cast<unsigned>(_tzcnt_u64(_pdep_u64(1ull << n, word)));
}
#elif defined(__i386__)
// pdep works on 32 bits here: pick the half first.
__attribute__((target("bmi,bmi2,popcnt"))) inline unsigned selectBitPdep(std::uint64_t word, unsigned n)
{
    const std::uint32_t low = static_cast<std::uint32_t>(word);
    const std::uint32_t high = static_cast<std::uint32_t>(word >> 32);
    const unsigned lowCount = static_cast<unsigned>(__builtin_popcount(low));
    const bool inHigh = n >= lowCount;
    const std::uint32_t half = inHigh ? high : low;
    const unsigned rank = inHigh ? n - lowCount : n;
    return (inHigh ? 32u : 0u) + static_cast<unsigned>(_tzcnt_u32(_pdep_u32(1u << rank, half)));
}
#endif

}  // namespace

void buildBoxPortable(KeyDrivenGenerator& generator, const std::uint8_t* substitution, std::uint8_t* box)
{
    buildBoxWith<selectBitPortable>(generator, substitution, box);
}

#if defined(__i386__) || defined(__x86_64__)
__attribute__((target("bmi,bmi2,popcnt"))) void buildBoxBmi2(KeyDrivenGenerator& generator,
                                                              const std::uint8_t* substitution, std::uint8_t* box)
{
    buildBoxWith<selectBitPdep>(generator, substitution, box);
}
#else
void buildBoxBmi2(KeyDrivenGenerator& generator, const std::uint8_t* substitution, std::uint8_t* box)
{
    buildBoxPortable(generator, substitution, box);
}
#endif
