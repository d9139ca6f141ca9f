// SPDX-License-Identifier: BSD-2-Clause
// The many-block loop that every path shares: blocks taken a stretch at a time through every
// round, so that the boxes in use stay in the cache; the last, incomplete group of blocks
// through masked loads and stores or a zero-filled buffer; the wiping. For the SSSE3 and AVX2
// paths also the group itself: 16 registers, register c holding byte c mod B of its blocks,
// transposed in and out with interleaves, and the bit permutation between rounds in three
// steps of masked exchanges.
//
// Each path's file includes this once, after naming the attributes of its functions in
// DIAMOND2_BULK_TARGET (its instruction set as a function target, never a whole-file flag, so
// that the library still runs on any x86): the loop is compiled for that instruction set with
// the path's helpers inlined into it. Loops of a fixed count carry an unroll pragma, so that
// -O2 builds get the straight-line code of -O3, with the arrays of registers in registers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bitPlanes.h"
#include "cpuFeatures.h"
#include "platform/secureZero.h"
#include "sboxSet.h"

#ifndef DIAMOND2_BULK_TARGET
#  error "bulkLoop.h needs DIAMOND2_BULK_TARGET, the function attributes of the including path"
#endif

// A helper of the loop: always inlined, which only a caller with its instruction set allows.
#define DIAMOND2_BULK_INLINE DIAMOND2_BULK_TARGET __attribute__((always_inline)) inline

namespace diamond2 {
namespace {

// A path supplies, as the static members of one type:
//   Group                        the state of sizeof(Group) bytes of blocks
//   kStretchBytes                the bytes taken through the rounds at a time
//   loadGroup(bytes, group)      and storeGroup(group, bytes), which may clobber the group
//   substitute<width>(boxes, in, out)    byte j of each block through box j of the round;
//                                        in and out may be the same group
// and the rounds in one of two ways:
//   round<width, forward>(boxes, group, scratch)   the bit permutation between rounds, then
//                                        the substitution, in place: every round goes over
//                                        all the groups of a stretch (transformStretch)
//   kBandBytes, and band<width, forward>(set, first, last, group)   the rounds first to
//                                        last - 1 through one group: each group goes
//                                        through the rounds whose boxes make kBandBytes,
//                                        then the next group (transformBands), for a path
//                                        whose group fits its registers and whose boxes of
//                                        every round do not fit the cache; a set whose boxes
//                                        fit one band goes group by group through all its
//                                        rounds (transformGroupByGroup)
// The scratch is a group that the rounds of transformStretch may use, wiped at the end of the
// call. A path may also supply prefetchGroup(bytes), called for each whole group of the next
// stretch as this one is loaded, and loadPartialGroup(bytes, count, group) with
// storePartialGroup(group, bytes, count), which read or write only the first count bytes of a
// group (LastGroup).

// Encrypting, rounds 0 to R - 1 with a permutation before all but the first; decrypting,
// rounds R - 1 down to 0 with the inverse permutation likewise. The boxes of a step's round:
template <bool forward>
inline const std::uint8_t* roundBoxes(const SboxSet& set, std::uint32_t step)
{
    const std::uint32_t round = forward ? step : set.roundCount - 1 - step;
    return (forward ? set.forwardBoxes : set.inverseBoxes) + round * set.bytesPerRound;
}

template <typename Path, unsigned width, bool forward>
DIAMOND2_BULK_TARGET void transformStretch(const SboxSet& set, typename Path::Group* groups, unsigned groupCount,
                                           typename Path::Group& scratch)
{
    const std::uint8_t* boxes = roundBoxes<forward>(set, 0);
    for (unsigned g = 0; g < groupCount; ++g) Path::template substitute<width>(boxes, groups[g], groups[g]);
    for (std::uint32_t step = 1; step < set.roundCount; ++step) {
        boxes = roundBoxes<forward>(set, step);
        for (unsigned g = 0; g < groupCount; ++g) Path::template round<width, forward>(boxes, groups[g], scratch);
    }
}

template <typename Path, unsigned width, bool forward>
DIAMOND2_BULK_TARGET void transformBands(const SboxSet& set, typename Path::Group* groups, unsigned groupCount)
{
    constexpr std::uint32_t bandRounds = Path::kBandBytes / (256 * width);
    static_assert(bandRounds >= 1);
    const std::uint32_t rounds = set.roundCount;
    for (std::uint32_t first = 0; first < rounds; first += bandRounds) {
        const std::uint32_t last = rounds - first < bandRounds ? rounds : first + bandRounds;
        for (unsigned g = 0; g < groupCount; ++g) Path::template band<width, forward>(set, first, last, groups[g]);
    }
}

// The last group of a call when input or output holds less than a whole one: through masked
// loads and stores where the path has them (loadPartialGroup, storePartialGroup), otherwise
// through a buffer of its own, zeroed before the input's bytes are copied in and wiped at the end.
// Either way the zeros that pad the last block and fill the group are never written out.
template <typename Path>
struct LastGroup {
    static constexpr bool kMasked = requires(const std::uint8_t* in, std::uint8_t* out, typename Path::Group& x)
    {
        Path::loadPartialGroup(in, std::size_t{}, x);
        Path::storePartialGroup(x, out, std::size_t{});
    };

    alignas(typename Path::Group) std::uint8_t buffer[sizeof(typename Path::Group)];
    bool used = false;

    DIAMOND2_BULK_INLINE void load(const std::uint8_t* input, std::size_t bytes, typename Path::Group& x)
    {
        if constexpr (kMasked) {
            Path::loadPartialGroup(input, bytes, x);
        } else {
            used = true;
            std::memset(buffer, 0, sizeof buffer);
            std::memcpy(buffer, input, bytes);
            Path::loadGroup(buffer, x);
        }
    }

    DIAMOND2_BULK_INLINE void store(typename Path::Group& x, std::uint8_t* output, std::size_t bytes)
    {
        if constexpr (kMasked) {
            Path::storePartialGroup(x, output, bytes);
        } else {
            Path::storeGroup(x, buffer);
            std::memcpy(output, buffer, bytes);
        }
    }

    DIAMOND2_BULK_INLINE void wipe()
    {
        if (used) secureZero(buffer, sizeof buffer);
    }
};

// What a call's lengths come to: the bytes of all its blocks, and of the groups that both buffers
// hold whole (at most one group follows them).
struct CallBytes {
    std::size_t total;
    std::size_t direct;
};

template <unsigned width, std::size_t groupBytes>
CallBytes callBytes(std::size_t inputBytes, std::size_t outputBytes)
{
    const std::size_t longer = inputBytes > outputBytes ? inputBytes : outputBytes;
    const std::size_t shorter = inputBytes > outputBytes ? outputBytes : inputBytes;
    return {(longer + width - 1) / width * width, shorter / groupBytes * groupBytes};
}

// A path with bands whose band holds every round of the set: each group goes from the input
// through all the rounds and to the output in registers, with no copy of it in a stretch
// between the rounds to wipe (what the compiler spills, the exports' stack wipe takes).
template <typename Path, unsigned width, bool forward>
DIAMOND2_BULK_TARGET __attribute__((noinline)) void transformGroupByGroup(const SboxSet& set, const std::uint8_t* input,
                                                                          std::size_t inputBytes, std::uint8_t* output,
                                                                          std::size_t outputBytes)
{
    using Group = typename Path::Group;
    constexpr std::size_t groupBytes = sizeof(Group);
    const CallBytes span = callBytes<width, groupBytes>(inputBytes, outputBytes);
    const std::size_t totalBytes = span.total, directBytes = span.direct;
    // The last group, which input or output holds only in part, in the same loop: one copy of the
    // rounds' code for every group.
    LastGroup<Path> last;
    for (std::size_t at = 0; at < totalBytes; at += groupBytes) {
        Group x;
        if (at < directBytes)
            Path::loadGroup(input + at, x);
        else
            last.load(input + at, inputBytes - at, x);
        if constexpr (requires { Path::prefetchGroup(input); }) {
            if (at + Path::kStretchBytes + groupBytes <= directBytes)
                Path::prefetchGroup(input + at + Path::kStretchBytes);
        }
        Path::template band<width, forward>(set, 0, set.roundCount, x);
        if (at < directBytes)
            Path::storeGroup(x, output + at);
        else
            last.store(x, output + at, outputBytes - at);
    }
    last.wipe();
}

// The blocks of a call: inputBytes read from input, outputBytes written to output, both
// rounding up to the same number of blocks (a last block that input holds only in part is
// padded with zeros; one that output takes only in part is cut). Whole groups go between the
// caller's buffers; the last group, when input or output holds less than a whole one, goes
// through LastGroup. What runs depends on the lengths alone, never on the bytes.
template <typename Path, unsigned width, bool forward>
DIAMOND2_BULK_TARGET __attribute__((noinline)) void transformBlocks(const SboxSet& set, const std::uint8_t* input,
                                                                    std::size_t inputBytes, std::uint8_t* output,
                                                                    std::size_t outputBytes)
{
    using Group = typename Path::Group;
    constexpr std::size_t groupBytes = sizeof(Group);  // a group holds its blocks' bytes, nothing else
    constexpr std::size_t stretchBytes = Path::kStretchBytes;
    constexpr bool inBands = requires { Path::kBandBytes; };
    static_assert(stretchBytes % groupBytes == 0 && groupBytes % width == 0);

    const CallBytes span = callBytes<width, groupBytes>(inputBytes, outputBytes);
    const std::size_t totalBytes = span.total, directBytes = span.direct;
    Group groups[stretchBytes / groupBytes];
    Group scratch;  // used by the rounds of a path without bands
    LastGroup<Path> last;
    std::size_t groupsUsed = 0;
    for (std::size_t done = 0; done < totalBytes; done += stretchBytes) {
        const std::size_t bytes = totalBytes - done < stretchBytes ? totalBytes - done : stretchBytes;
        const std::size_t groupCount = (bytes + groupBytes - 1) / groupBytes;
        const std::size_t fullGroups = done + bytes <= directBytes ? groupCount : (directBytes - done) / groupBytes;
        if (groupCount > groupsUsed) groupsUsed = groupCount;
        const std::uint8_t* in = input + done;
        std::uint8_t* out = output + done;

        for (std::size_t g = 0; g < fullGroups; ++g) {
            Path::loadGroup(in + g * groupBytes, groups[g]);
            if constexpr (requires { Path::prefetchGroup(in); }) {
                if (done + stretchBytes + (g + 1) * groupBytes <= directBytes)
                    Path::prefetchGroup(in + stretchBytes + g * groupBytes);
            }
        }
        const std::size_t lastAt = done + fullGroups * groupBytes;
        if (fullGroups != groupCount) last.load(input + lastAt, inputBytes - lastAt, groups[fullGroups]);

        if constexpr (inBands)
            transformBands<Path, width, forward>(set, groups, static_cast<unsigned>(groupCount));
        else
            transformStretch<Path, width, forward>(set, groups, static_cast<unsigned>(groupCount), scratch);

        for (std::size_t g = 0; g < fullGroups; ++g) Path::storeGroup(groups[g], out + g * groupBytes);
        if (fullGroups != groupCount) last.store(groups[fullGroups], output + lastAt, outputBytes - lastAt);
    }
    secureZero(groups, groupsUsed * sizeof(Group));
    if (!inBands && groupsUsed != 0) secureZero(scratch, sizeof scratch);
    last.wipe();
}

// The loop of one block size: group by group when the path goes in bands and one band holds
// every round of the set, otherwise a stretch at a time. Chosen here, with neither loop
// inlined, rather than inside transformBlocks, so that the group-by-group loop's frame does not
// lie below the stretch's arrays: the byte-string exports wipe a fixed depth of stack below
// them, and in an AddressSanitizer build the frames below those arrays went past it.
template <typename Path, unsigned width, bool forward>
DIAMOND2_BULK_TARGET void transformAny(const SboxSet& set, const std::uint8_t* input, std::size_t inputBytes,
                                       std::uint8_t* output, std::size_t outputBytes)
{
    if constexpr (requires { Path::kBandBytes; }) {
        if (set.roundCount * 256 * width <= Path::kBandBytes) {
            transformGroupByGroup<Path, width, forward>(set, input, inputBytes, output, outputBytes);
            return;
        }
    }
    transformBlocks<Path, width, forward>(set, input, inputBytes, output, outputBytes);
}

// A path's entry point: it notes that it runs, then the loop of the set's block size.
template <typename Path, bool forward>
DIAMOND2_BULK_TARGET void runPath(BlockPath path, const SboxSet& set, const std::uint8_t* input, std::size_t inputBytes,
                                  std::uint8_t* output, std::size_t outputBytes)
{
    noteBlockPath(path);
    if (set.blockSize == 16)
        transformAny<Path, 16, forward>(set, input, inputBytes, output, outputBytes);
    else
        transformAny<Path, 8, forward>(set, input, inputBytes, output, outputBytes);
}

// Interleaving registers i and i + 8 four times transposes the 16 x 16 bytes of each 16-byte
// lane; doing it again transposes them back. Interleaves names the register type's byte
// interleaves, interleaveLow and interleaveHigh.
template <typename Interleaves, typename Register>
DIAMOND2_BULK_INLINE void transposeLanes(Register (&x)[16])
{
#pragma GCC unroll 4
    for (int step = 0; step < 4; ++step) {
        Register t[16];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            t[2 * i] = Interleaves::interleaveLow(x[i], x[i + 8]);
            t[2 * i + 1] = Interleaves::interleaveHigh(x[i], x[i + 8]);
        }
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i) x[i] = t[i];
    }
}

// The group of the vector paths over a lane type: a register of 16 or 32 bytes with
//   loadRow(bytes, i), storeRow(x, bytes, i)   row i of a group's bytes as they lie in memory
//   splat(value), x & y, x ^ y
//   interleaveLow(x, y), interleaveHigh(x, y)  the bytes of the low or high halves of each
//                                              16-byte lane of x and y, alternately
//   lookup(box, x)                             every byte of x through one box
template <typename Lanes>
struct LaneGroups {
    using Group = Lanes[16];
    static constexpr std::size_t kStretchBytes = 8192;

    static DIAMOND2_BULK_INLINE void transpose(Group& x) { transposeLanes<Lanes>(x); }

    static DIAMOND2_BULK_INLINE void loadGroup(const std::uint8_t* bytes, Group& x)
    {
#pragma GCC unroll 16
        for (unsigned i = 0; i < 16; ++i) x[i] = Lanes::loadRow(bytes, i);
        transpose(x);
    }

    static DIAMOND2_BULK_INLINE void storeGroup(Group& x, std::uint8_t* bytes)
    {
        transpose(x);
#pragma GCC unroll 16
        for (unsigned i = 0; i < 16; ++i) Lanes::storeRow(x[i], bytes, i);
    }

    // Bit k of output byte j is bit k of input byte (j + k) mod width (encrypting), or of input
    // byte (j - k) mod width (decrypting); with 8-byte blocks registers 0-7 and 8-15 are two
    // sets of blocks. Three steps move the bits whose k has bit 0, 1 or 2 set by 1, 2 or 4
    // bytes, which together move bit k by k: three operations per register and step, where
    // masking every bit on its own takes fifteen. The middle step writes into in.
    template <unsigned width, bool forward>
    static DIAMOND2_BULK_INLINE void permute(Group& in, Group& out)
    {
        movePlanes<width, forward, 1>(in, out);
        movePlanes<width, forward, 2>(out, in);
        movePlanes<width, forward, 4>(in, out);
    }

    // The bits k with k & distance set, from the register distance bytes on (or back).
    template <unsigned width, bool forward, unsigned distance>
    static DIAMOND2_BULK_INLINE void movePlanes(const Group& in, Group& out)
    {
        constexpr auto planes = static_cast<std::uint8_t>(planesMovedBy(distance));
        const Lanes mask = Lanes::splat(planes);
#pragma GCC unroll 2
        for (unsigned base = 0; base < 16; base += width) {
#pragma GCC unroll 16
            for (unsigned j = 0; j < width; ++j) {
                const unsigned from = forward ? (j + distance) % width : (j + width - distance) % width;
                out[base + j] = in[base + j] ^ ((in[base + j] ^ in[base + from]) & mask);
            }
        }
    }

    // The permuted group in the scratch, then back through the boxes.
    template <unsigned width, bool forward>
    static DIAMOND2_BULK_INLINE void round(const std::uint8_t* boxes, Group& x, Group& scratch)
    {
        permute<width, forward>(x, scratch);
        substitute<width>(boxes, scratch, x);
    }

    // Registers base + j, for each set of blocks, through box j. Left a loop: sixteen lookups
    // written out run slower (SSSE3 at half the speed). Box j as the loop's own pointer: with
    // the box of register c found as c mod width, the compiler keeps a pointer per row of the
    // box and spills them.
    template <unsigned width>
    static DIAMOND2_BULK_INLINE void substitute(const std::uint8_t* boxes, const Group& in, Group& out)
    {
        for (unsigned base = 0; base < 16; base += width)
            for (unsigned j = 0; j < width; ++j) out[base + j] = Lanes::lookup(boxes + j * 256, in[base + j]);
    }
};

}  // namespace
}  // namespace diamond2
