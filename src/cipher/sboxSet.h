// SPDX-License-Identifier: BSD-2-Clause
// The key schedule: one key-dependent substitution box per round and byte position, and
// their inverses for decryption. An export's call builds its own set and releases it before it
// returns; a native cipher keeps one for its whole life, read by any number of threads at once.
// A set holds only its tables: the generator that drew them belongs to the build alone.
#pragma once

#include <cstdint>

#include "generator.h"

namespace diamond2 {

// Box n of a table is F(r, j) with n = r * blockSize + j: 256 bytes at r * bytesPerRound +
// j * 256. The inverse box G(r, j) lies at the same offset of inverseBoxes.
struct SboxSet {
    std::uint8_t* forwardBoxes = nullptr;
    std::uint8_t* inverseBoxes = nullptr;  // only after a build that asked for it
    std::uint32_t blockSize = 0;
    std::uint32_t roundCount = 0;
    std::uint32_t bytesPerRound = 0;
};

// Results of buildSboxSet.
constexpr std::int32_t kBuildSucceeded = -1;
constexpr std::int32_t kBuildBadRounds = 1;
constexpr std::int32_t kBuildOutOfMemory = 2;
constexpr std::int32_t kBuildBadBlockSize = 3;

// The largest number of boxes in one table.
constexpr std::uint64_t kMaximumBoxes = 255;

// Releases whatever set was there, then builds a new one from the key. Refusals and
// allocation failures show a one-letter message ("A" to "F") and return 1, 2 or 3. The key is
// read only while the build runs: its generator is started inside and wiped before it returns.
std::int32_t buildSboxSet(SboxSet& set, const std::uint8_t* key, std::uint32_t keyLength, std::uint32_t roundCount,
                          std::uint8_t wantInverse, std::uint32_t blockSize);

// The same build for callers that report a failure in their own words, where a message box
// (a line on standard error off Windows) would say it a second time.
enum class ScheduleMessages { shown, hidden };
std::int32_t buildKeySchedule(SboxSet& set, const std::uint8_t* key, std::uint32_t keyLength, std::uint32_t roundCount,
                              std::uint8_t wantInverse, std::uint32_t blockSize, ScheduleMessages messages);

// Wipes and frees whichever tables exist; harmless on an empty set.
void releaseSboxSet(SboxSet& set);

// Fills F(round, position) of the set's forward table from generator, which runs on; substitution
// is the box built before it, or null for the first box.
void buildSbox(SboxSet& set, KeyDrivenGenerator& generator, std::uint32_t round, std::uint32_t position,
               const std::uint8_t* substitution);

inline std::uint32_t tableSize(const SboxSet& set) { return set.roundCount * set.bytesPerRound; }

// A set that belongs to one scope: whatever it holds is wiped and freed when the scope ends.
struct OwnedSboxSet {
    SboxSet set{};
    OwnedSboxSet() = default;
    OwnedSboxSet(const OwnedSboxSet&) = delete;
    OwnedSboxSet& operator=(const OwnedSboxSet&) = delete;
    ~OwnedSboxSet() { releaseSboxSet(set); }
};

}  // namespace diamond2
