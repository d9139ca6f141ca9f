// SPDX-License-Identifier: BSD-2-Clause
// The key schedule: its refusals and messages, the boxes as permutations and inverses, the
// 16-byte/R-round table equal to the 8-byte/2R-round one, wiping on release, nothing of the
// generator left after a build, and the fast build equal to the plain one for many random keys.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "api/cipherHandle.h"
#include "api/cipherMode.h"
#include "testSupport.h"

#if __has_include(<valgrind/memcheck.h>)
#  include <valgrind/memcheck.h>
#endif

using namespace diamond2;

namespace {

Bytes forwardTable(const SboxSet& set) { return Bytes(set.forwardBoxes, set.forwardBoxes + tableSize(set)); }

struct Refusal {
    std::uint32_t blockSize, roundCount;
    const char* message;
    std::int32_t result;
};

TEST(SboxSet, RefusesImpossibleRequestsWithTheirLetterAndAllocatesNothing)
{
    const Bytes key = {1, 2, 3, 4, 5};
    const Refusal refusals[] = {
        {8, 2, "A", 1},   {8, 0, "A", 1},  {8, 32, "D", 1}, {16, 4, "B", 1},           {16, 3, "B", 1},
        {16, 16, "D", 1}, {12, 8, "C", 3}, {0, 15, "C", 3}, {16, 0x10000000u, "D", 1}, {8, 0xFFFFFFFFu, "D", 1},
    };
    for (const Refusal& r : refusals) {
        SboxSet set;
        ASSERT_EQ(buildSboxSet(set, key.data(), 5, 5, 255, 16), kBuildSucceeded);
        AllocationWatch watch;
        testing::internal::CaptureStderr();
        EXPECT_EQ(buildSboxSet(set, key.data(), 5, r.roundCount, 255, r.blockSize), r.result)
            << r.blockSize << "/" << r.roundCount;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(r.message) + "\n");
        // The set from before is gone, wiped, and nothing new was allocated.
        EXPECT_EQ(set.forwardBoxes, nullptr);
        EXPECT_EQ(set.inverseBoxes, nullptr);
        EXPECT_EQ(watch.allocations(AllocationKind::keyTable), 0);
        EXPECT_EQ(watch.releases(AllocationKind::keyTable), 2);
        EXPECT_EQ(watch.unwipedReleases(AllocationKind::keyTable), 0);
    }
}

TEST(SboxSet, AcceptsTheLimitsOfEachBlockSize)
{
    const Bytes key = {9, 8, 7, 6, 5};
    for (auto [blockSize, rounds] : {std::pair{8u, 3u}, {8u, 31u}, {16u, 5u}, {16u, 15u}}) {
        SboxSet set;
        EXPECT_EQ(buildSboxSet(set, key.data(), 5, rounds, 0, blockSize), kBuildSucceeded);
        EXPECT_EQ(tableSize(set), rounds * blockSize * 256);
        releaseSboxSet(set);
    }
}

TEST(SboxSet, ReportsExhaustedMemoryWithEAndF)
{
    const Bytes key = {1, 2, 3, 4, 5, 6};
    {
        AllocationWatch watch;
        watch.failOn(AllocationKind::keyTable, 1);
        SboxSet set;
        testing::internal::CaptureStderr();
        EXPECT_EQ(buildSboxSet(set, key.data(), 6, 8, 255, 8), kBuildOutOfMemory);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "E\n");
        EXPECT_EQ(set.forwardBoxes, nullptr);
    }
    AllocationWatch watch;
    watch.failOn(AllocationKind::keyTable, 2);
    SboxSet set;
    testing::internal::CaptureStderr();
    EXPECT_EQ(buildSboxSet(set, key.data(), 6, 8, 255, 8), kBuildOutOfMemory);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "F\n");
    // The forward table is complete after "F".
    ASSERT_NE(set.forwardBoxes, nullptr);
    EXPECT_EQ(set.inverseBoxes, nullptr);
    EXPECT_EQ(forwardTable(set), plainForwardTable(key, 8, 8));
    releaseSboxSet(set);
    EXPECT_EQ(watch.releases(AllocationKind::keyTable), 1);
    EXPECT_EQ(watch.unwipedReleases(AllocationKind::keyTable), 0);
}

// Callers that report failures themselves build without the message: the refusals and the
// exhausted memory give their codes and nothing on standard error.
TEST(SboxSet, BuildsWithoutMessagesForCallersThatReportFailuresThemselves)
{
    const Bytes key = {1, 2, 3, 4, 5, 6};
    struct Case {
        std::uint32_t rounds, blockSize;
        int failAt;  // the key-table allocation refused, or 0
        std::int32_t result;
    };
    const Case cases[] = {{2, 8, 0, kBuildBadRounds},
                          {8, 12, 0, kBuildBadBlockSize},
                          {40, 8, 0, kBuildBadRounds},
                          {8, 8, 1, kBuildOutOfMemory},
                          {8, 8, 2, kBuildOutOfMemory}};
    for (const Case& c : cases) {
        AllocationWatch watch;
        watch.failOn(AllocationKind::keyTable, c.failAt);
        SboxSet set;
        testing::internal::CaptureStderr();
        EXPECT_EQ(buildKeySchedule(set, key.data(), 6, c.rounds, 255, c.blockSize, ScheduleMessages::hidden), c.result);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.rounds << " rounds, block size " << c.blockSize;
        releaseSboxSet(set);
    }
}

TEST(SboxSet, BoxesArePermutationsAndInverseBoxesTheirInverses)
{
    const Bytes key = randomBytes(16, 3);
    for (std::uint8_t wantInverse : {std::uint8_t{1}, std::uint8_t{128}, std::uint8_t{255}}) {
        SboxSet set;
        ASSERT_EQ(buildSboxSet(set, key.data(), 16, 15, wantInverse, 16), kBuildSucceeded);
        ASSERT_NE(set.inverseBoxes, nullptr);
        for (std::uint32_t box = 0; box < 240; ++box) {
            const std::uint8_t* f = set.forwardBoxes + box * 256;
            const std::uint8_t* g = set.inverseBoxes + box * 256;
            bool seen[256] = {};
            for (int x = 0; x < 256; ++x) {
                seen[f[x]] = true;
                ASSERT_EQ(g[f[x]], x) << "box " << box;
            }
            for (bool s : seen) ASSERT_TRUE(s) << "box " << box;
        }
        releaseSboxSet(set);
    }
    SboxSet forwardOnly;
    ASSERT_EQ(buildSboxSet(forwardOnly, key.data(), 16, 15, 0, 16), kBuildSucceeded);
    EXPECT_EQ(forwardOnly.inverseBoxes, nullptr);
    releaseSboxSet(forwardOnly);
}

TEST(SboxSet, BoxNDependsOnlyOnTheKeyAndN)
{
    const Bytes key = randomBytes(11, 4);
    auto table = [&](std::uint32_t blockSize, std::uint32_t rounds, std::uint8_t wantInverse) {
        SboxSet set;
        EXPECT_EQ(buildSboxSet(set, key.data(), 11, rounds, wantInverse, blockSize), kBuildSucceeded);
        Bytes bytes = forwardTable(set);
        releaseSboxSet(set);
        return bytes;
    };
    EXPECT_EQ(table(16, 15, 0), table(8, 30, 0));
    EXPECT_EQ(table(16, 8, 0), table(8, 16, 0));
    EXPECT_EQ(table(16, 15, 255), table(16, 15, 0));
    const Bytes longer = table(8, 15, 0), shorter = table(8, 8, 0);
    EXPECT_EQ(Bytes(longer.begin(), longer.begin() + static_cast<std::ptrdiff_t>(shorter.size())), shorter);
}

TEST(SboxSet, RebuildingReleasesTheOldSetAndGivesTheSameBoxes)
{
    const Bytes key = randomBytes(20, 5);
    SboxSet once;
    ASSERT_EQ(buildSboxSet(once, key.data(), 20, 8, 255, 16), kBuildSucceeded);
    const Bytes expected = forwardTable(once);
    AllocationWatch watch;
    ASSERT_EQ(buildSboxSet(once, key.data(), 20, 8, 255, 16), kBuildSucceeded);
    EXPECT_EQ(forwardTable(once), expected);
    EXPECT_EQ(watch.releases(AllocationKind::keyTable), 2);
    releaseSboxSet(once);
    releaseSboxSet(once);  // twice is harmless
    EXPECT_EQ(watch.releases(AllocationKind::keyTable), 4);
    EXPECT_EQ(watch.unwipedReleases(AllocationKind::keyTable), 0);
    SboxSet empty;
    releaseSboxSet(empty);
    EXPECT_EQ(watch.releases(AllocationKind::keyTable), 4);
}

// Whether the bytes of an object hold a value anywhere, at any alignment. Its padding is
// scanned too, whatever it holds: under valgrind it is declared defined first, since nothing
// ever writes it.
template <typename Value>
bool holds(const void* object, std::size_t size, const Value& value)
{
#if defined(VALGRIND_MAKE_MEM_DEFINED)
    VALGRIND_MAKE_MEM_DEFINED(object, size);
#endif
    const auto* bytes = static_cast<const std::uint8_t*>(object);
    for (std::size_t at = 0; at + sizeof value <= size; ++at)
        if (std::memcmp(bytes + at, &value, sizeof value) == 0) return true;
    return false;
}

// The generator's state is key-derived: a pointer into the caller's key, which the caller may
// free once the schedule is built, and the accumulator. Nothing of it outlives the build,
// neither in a set that an export's call builds nor in a native cipher, which lives on.
TEST(SboxSet, NothingOfTheGeneratorOutlivesTheBuild)
{
    struct Case {
        std::size_t keyLength;
        std::uint32_t blockSize, roundCount;
        std::uint8_t wantInverse;
    };
    for (const Case& c : {Case{5, 16, 15, 0}, Case{7, 8, 8, 255}, Case{300, 8, 31, 1}}) {
        const Bytes key = randomBytes(c.keyLength, static_cast<std::uint32_t>(c.keyLength));
        const std::string where = std::to_string(c.keyLength) + "-byte key, " + std::to_string(c.blockSize) + "/" +
                                  std::to_string(c.roundCount);
        const KeyDrivenGenerator last = plainGeneratorAfterBuild(key, c.roundCount, c.blockSize);
        const std::uint8_t* keyAddress = key.data();
        SboxSet set;
        ASSERT_EQ(buildSboxSet(set, key.data(), static_cast<std::uint32_t>(key.size()), c.roundCount, c.wantInverse,
                               c.blockSize),
                  kBuildSucceeded);
        EXPECT_EQ(forwardTable(set), plainForwardTable(key, c.roundCount, c.blockSize)) << where;
        EXPECT_FALSE(holds(&set, sizeof set, keyAddress)) << where << ": the set points into the key";
        EXPECT_FALSE(holds(&set, sizeof set, last.accumulator)) << where << ": the set holds the accumulator";
        releaseSboxSet(set);
    }

    // A native cipher, built with its inverse boxes, in every cipher mode.
    const Bytes key = randomBytes(23, 8);
    for (const int mode : {1, 3, 2, 4}) {
        const CipherMode decoded = decodeMode(static_cast<std::int16_t>(mode));
        const KeyDrivenGenerator last = plainGeneratorAfterBuild(key, decoded.roundCount, decoded.blockSize);
        const std::uint8_t* keyAddress = key.data();
        diamond2_cipher* cipher = nullptr;
        ASSERT_EQ(diamond2_cipher_new(&cipher, key.data(), key.size(), mode), DIAMOND2_OK);
        EXPECT_FALSE(holds(cipher, sizeof *cipher, keyAddress))
            << "mode " << mode << ": the cipher points into the key";
        EXPECT_FALSE(holds(cipher, sizeof *cipher, last.accumulator))
            << "mode " << mode << ": the cipher holds the accumulator";
        diamond2_cipher_free(cipher);
    }
}

TEST(SboxSet, FastBuildEqualsThePlainWalkForRandomKeys)
{
    const std::uint32_t seed = std::random_device{}();
    std::minstd_rand random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (int trial = 0; trial < 60; ++trial) {
        const std::size_t length = 1 + random() % 300;
        const Bytes key = randomBytes(length, static_cast<std::uint32_t>(random()));
        const std::uint32_t blockSize = random() % 2 ? 16u : 8u;
        const auto rounds = static_cast<std::uint32_t>(blockSize == 16 ? 5 + random() % 11 : 3 + random() % 29);
        SboxSet set;
        ASSERT_EQ(buildSboxSet(set, key.data(), static_cast<std::uint32_t>(length), rounds, 0, blockSize),
                  kBuildSucceeded);
        ASSERT_EQ(forwardTable(set), plainForwardTable(key, rounds, blockSize))
            << "key " << toHex(key) << " " << blockSize << "/" << rounds;
        releaseSboxSet(set);
    }
}

}  // namespace
