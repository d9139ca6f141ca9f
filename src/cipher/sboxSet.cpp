// SPDX-License-Identifier: BSD-2-Clause
// Building and wiping the key schedule.
#include "sboxSet.h"

#include "boxBuilders.h"
#include "cpuFeatures.h"
#include "platform/allocation.h"
#include "platform/secureZero.h"
#include "platform/systemServices.h"

namespace diamond2 {

namespace {

void showMessage(ScheduleMessages messages, const char* letter)
{
    if (messages == ScheduleMessages::shown) MessageBoxA(nullptr, letter, "", MB_OK);
}

// The build's generator, wiped on every way out of the build: what it holds is a pointer into
// the caller's key and a key-derived accumulator, of no use once the boxes are drawn.
struct BuildGenerator {
    KeyDrivenGenerator state;
    BuildGenerator(const std::uint8_t* key, std::uint32_t keyLength) { startGenerator(state, key, keyLength); }
    BuildGenerator(const BuildGenerator&) = delete;
    BuildGenerator& operator=(const BuildGenerator&) = delete;
    ~BuildGenerator() { secureZero(&state, sizeof state); }
};

}  // namespace

void buildSbox(SboxSet& set, KeyDrivenGenerator& generator, std::uint32_t round, std::uint32_t position,
               const std::uint8_t* substitution)
{
    std::uint8_t* box = set.forwardBoxes + round * set.bytesPerRound + position * 256;
    if (activeSchedulePath() == SchedulePath::bmi2)
        buildBoxBmi2(generator, substitution, box);
    else
        buildBoxPortable(generator, substitution, box);
}

std::int32_t buildSboxSet(SboxSet& set, const std::uint8_t* key, std::uint32_t keyLength, std::uint32_t roundCount,
                          std::uint8_t wantInverse, std::uint32_t blockSize)
{
    return buildKeySchedule(set, key, keyLength, roundCount, wantInverse, blockSize, ScheduleMessages::shown);
}

std::int32_t buildKeySchedule(SboxSet& set, const std::uint8_t* key, std::uint32_t keyLength, std::uint32_t roundCount,
                              std::uint8_t wantInverse, std::uint32_t blockSize, ScheduleMessages messages)
{
    if (set.forwardBoxes != nullptr) releaseSboxSet(set);
    set.roundCount = roundCount;
    if (blockSize == 8) {
        set.blockSize = 8;
        set.bytesPerRound = 2048;
        if (roundCount < 3) {
            showMessage(messages, "A");
            return kBuildBadRounds;
        }
    } else if (blockSize == 16) {
        set.blockSize = 16;
        set.bytesPerRound = 4096;
        if (roundCount < 5) {
            showMessage(messages, "B");
            return kBuildBadRounds;
        }
    } else {
        showMessage(messages, "C");
        return kBuildBadBlockSize;
    }
    // Multiplied in 64 bits so that no round count wraps past the limit.
    if (std::uint64_t{roundCount} * blockSize > kMaximumBoxes) {
        showMessage(messages, "D");
        return kBuildBadRounds;
    }

    const std::uint32_t size = tableSize(set);
    set.forwardBoxes = static_cast<std::uint8_t*>(allocateTable(size));
    if (set.forwardBoxes == nullptr) {
        showMessage(messages, "E");
        return kBuildOutOfMemory;
    }
    // The inverse table is taken before the build, so that the inverse boxes are written with
    // the forward ones; the order of the two allocations, and what a failure of the second
    // leaves (the forward table, complete), are as if it came after.
    std::uint8_t* inverse = wantInverse != 0 ? static_cast<std::uint8_t*>(allocateTable(size)) : nullptr;
    BuildGenerator generator(key, keyLength);
    // The chain of substitutions runs through the whole sequence of boxes, across rounds.
    const std::uint32_t boxCount = roundCount * set.blockSize;
    if (activeSchedulePath() == SchedulePath::bmi2)
        buildBoxesBmi2(generator.state, set.forwardBoxes, boxCount, inverse);
    else
        buildBoxesPortable(generator.state, set.forwardBoxes, boxCount, inverse);
    if (wantInverse == 0) return kBuildSucceeded;

    set.inverseBoxes = inverse;
    if (set.inverseBoxes == nullptr) {
        showMessage(messages, "F");
        return kBuildOutOfMemory;
    }
    return kBuildSucceeded;
}

void releaseSboxSet(SboxSet& set)
{
    const std::uint32_t size = tableSize(set);
    if (set.forwardBoxes != nullptr) {
        releaseTable(set.forwardBoxes, size);
        set.forwardBoxes = nullptr;
    }
    if (set.inverseBoxes != nullptr) {
        releaseTable(set.inverseBoxes, size);
        set.inverseBoxes = nullptr;
    }
}

}  // namespace diamond2
