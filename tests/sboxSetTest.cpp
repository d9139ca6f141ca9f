// The key schedule: its refusals and messages, the boxes as permutations and inverses, the
// 16-byte/R-round table equal to the 8-byte/2R-round one, wiping on release, and the fast
// build equal to the plain one for many random keys.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "testSupport.h"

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

// The generator's state is key-derived (its accumulator, and where it stands in the key).
void expectGeneratorWiped(const SboxSet& set, const std::string& where)
{
    EXPECT_EQ(set.generator.key, nullptr) << where;
    EXPECT_EQ(set.generator.keyLength, 0u) << where;
    EXPECT_EQ(set.generator.keyIndex, 0u) << where;
    EXPECT_EQ(set.generator.accumulator, 0u) << where;
}

TEST(SboxSet, ReleasingWipesTheGeneratorWithTheTables)
{
    const Bytes key = randomBytes(7, 6);
    SboxSet set;
    ASSERT_EQ(buildSboxSet(set, key.data(), 7, 8, 255, 8), kBuildSucceeded);
    ASSERT_EQ(set.generator.key, key.data());
    ASSERT_NE(set.generator.accumulator, 0u);
    releaseSboxSet(set);
    expectGeneratorWiped(set, "after a release");

    // A refused rebuild releases the old set, generator included, and starts no new one.
    ASSERT_EQ(buildSboxSet(set, key.data(), 7, 8, 0, 16), kBuildSucceeded);
    testing::internal::CaptureStderr();
    EXPECT_EQ(buildSboxSet(set, key.data(), 7, 2, 0, 8), kBuildBadRounds);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "A\n");
    expectGeneratorWiped(set, "after a refused rebuild");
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
