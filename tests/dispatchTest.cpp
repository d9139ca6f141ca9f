// SPDX-License-Identifier: BSD-2-Clause
// Every fast path of the key schedule and of the many-block transforms that this processor
// has, forced in turn and checked against the plain forms: the linear-walk key schedule and
// the one-block transforms; for the many-block paths also which code ran, as each path reports
// it, and the paths that DIAMOND2_CLEAR_CPUID leaves. Random keys and data; the seed is printed
// (set DIAMOND2_TEST_SEED to repeat a run).
#include <gtest/gtest.h>

#ifdef _WIN32
#  include <windows.h>
#else
#  include <sys/mman.h>
#  include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "cipher/blockTransforms.h"
#include "cipher/bulkTransforms.h"
#include "cipher/cpuFeatures.h"
#include "cipher/generator.h"
#include "diamond2_native.h"
#include "pathNames.h"
#include "plainForms.h"
#include "testData.h"

using namespace diamond2;

namespace diamond2 {
// For GoogleTest's messages: the path's name rather than its bytes.
void PrintTo(BlockPath path, std::ostream* out);
}  // namespace diamond2

namespace {

std::uint32_t runSeed()
{
    static const std::uint32_t seed = [] {
        const char* fixed = std::getenv("DIAMOND2_TEST_SEED");
        const std::uint32_t value =
            fixed != nullptr ? static_cast<std::uint32_t>(std::stoul(fixed)) : std::random_device{}();
        std::cout << "dispatch tests: DIAMOND2_TEST_SEED=" << value << "\n";
        return value;
    }();
    return seed;
}


}  // namespace

void diamond2::PrintTo(BlockPath path, std::ostream* out) { *out << pathName(path); }

namespace {

// The paths that reported running since the last clear, in order.
std::vector<BlockPath> pathsRun;
void notePathRun(BlockPath path) { pathsRun.push_back(path); }

// Watches the paths run; puts the best paths back whatever a test forced.
class DispatchTest : public testing::Test {
protected:
    void SetUp() override
    {
        pathsRun.clear();
        setBlockPathObserver(notePathRun);
    }
    void TearDown() override
    {
        setBlockPathObserver(nullptr);
        chooseBestPaths();
    }
};

struct BuiltSet : OwnedSboxSet {
    BuiltSet(const Bytes& key, std::uint32_t rounds, std::uint32_t blockSize)
    {
        EXPECT_EQ(buildSboxSet(set, key.data(), static_cast<std::uint32_t>(key.size()), rounds, 255, blockSize),
                  kBuildSucceeded);
    }
};

TEST_F(DispatchTest, EveryKeySchedulePathBuildsThePlainTables)
{
    std::mt19937 random(runSeed());
    // Every length up to 40, then a spread with the lengths around 256 (where the second
    // length byte fed at each wrap stops being 0) and around 512 (above which the boxes feed
    // the key through their substitution byte by byte instead of substituting it first).
    std::vector<std::size_t> lengths;
    for (std::size_t n = 1; n <= 40; ++n) lengths.push_back(n);
    for (std::size_t n : {41u, 63u, 64u, 97u, 128u, 200u, 255u, 256u, 257u, 299u, 300u, 511u, 512u, 513u, 1000u})
        lengths.push_back(n);

    for (SchedulePath path : kEverySchedulePath) {
        if (!forceSchedulePath(path)) {
            std::cout << "key schedule path " << pathName(path) << ": not on this processor\n";
            continue;
        }
        for (std::size_t length : lengths) {
            const std::uint32_t blockSize = random() % 2 == 0 ? 8 : 16;
            // The largest sets take the longest to check; most keys get a random round count.
            const std::uint32_t rounds =
                static_cast<std::uint32_t>(blockSize == 8 ? 3 + random() % 29 : 5 + random() % 11);
            const Bytes key = randomBytes(length, static_cast<std::uint32_t>(random()));
            SCOPED_TRACE(std::string(pathName(path)) + ", key " + toHex(key) + ", block size " + std::to_string(blockSize) +
                         ", rounds " + std::to_string(rounds));
            BuiltSet built(key, rounds, blockSize);
            const SboxSet& set = built.set;
            ASSERT_NE(set.inverseBoxes, nullptr);
            const Bytes forward(set.forwardBoxes, set.forwardBoxes + tableSize(set));
            ASSERT_EQ(forward, plainForwardTable(key, rounds, blockSize));
            for (std::uint32_t offset = 0; offset < tableSize(set); offset += 256)
                for (unsigned x = 0; x < 256; ++x)
                    ASSERT_EQ(set.inverseBoxes[offset + forward[offset + x]], x) << "box " << offset / 256;
        }
        // The largest sets of both widths, and a key of zeros (every byte value counts).
        for (const auto& [rounds, blockSize] : {std::pair{15u, 16u}, std::pair{31u, 8u}}) {
            for (const Bytes& key : {randomBytes(16, static_cast<std::uint32_t>(random())), Bytes(7, 0)}) {
                SCOPED_TRACE(std::string(pathName(path)) + ", key " + toHex(key));
                BuiltSet built(key, rounds, blockSize);
                const Bytes forward(built.set.forwardBoxes, built.set.forwardBoxes + tableSize(built.set));
                ASSERT_EQ(forward, plainForwardTable(key, rounds, blockSize));
            }
        }
    }
}

// A key whose first box has, for some values of max, a streak of that many raw values above
// max before one at or below it; a streak of 98 ends in the fold. Random keys almost never
// make a draw last more than a few attempts, so without this the fast paths' count of
// attempts, kept across runs, would go unchecked. Returns the key and the attempts each
// streaked draw took, counted by the plain generator.
std::pair<Bytes, std::map<unsigned, std::uint32_t>> keyWithStreaks(const std::map<unsigned, unsigned>& streaks,
                                                                   std::uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes key;
    std::uint32_t accumulator = 0xFFFFFFFFu;
    for (unsigned max = 255; max >= 1; --max) {
        const std::uint32_t mask = drawMask(max);
        const auto found = streaks.find(max);
        const unsigned streak = found == streaks.end() ? 0 : found->second;
        for (unsigned attempt = 1;; ++attempt) {
            const unsigned start = random() % 256;
            std::uint8_t chosen = static_cast<std::uint8_t>(start);
            if (found != streaks.end()) {
                for (unsigned b = 0; b < 256; ++b) {
                    chosen = static_cast<std::uint8_t>((start + b) % 256);
                    if (((crc32Step(accumulator, chosen) & mask) > max) == (attempt <= streak)) break;
                }
            }
            key.push_back(chosen);
            accumulator = crc32Step(accumulator, chosen);
            std::uint32_t value = accumulator & mask;
            if (attempt >= kFoldingAttempt && value > max) value -= max;
            if (value <= max) break;
        }
    }
    // Room to spare, so that the first box ends before the key wraps.
    const Bytes rest = randomBytes(200, seed + 1);
    key.insert(key.end(), rest.begin(), rest.end());

    std::map<unsigned, std::uint32_t> attempts;
    KeyDrivenGenerator generator;
    startGenerator(generator, key.data(), static_cast<std::uint32_t>(key.size()));
    for (unsigned max = 255; max >= 1; --max) {
        const std::uint32_t before = generator.keyIndex;
        drawKeyedValue(generator, max, nullptr);
        if (streaks.count(max) != 0) attempts[max] = generator.keyIndex - before;
    }
    return {key, attempts};
}

// The key of keyWithStreaks: its draws take the attempts planned, and every schedule path
// builds the plain table from it.
void expectPlannedKeyBuildsThePlainTables(const std::map<unsigned, unsigned>& streaks, std::uint32_t seed)
{
    const auto [key, attempts] = keyWithStreaks(streaks, seed);
    for (const auto& [max, streak] : streaks)
        ASSERT_EQ(attempts.at(max), std::min(streak + 1, kFoldingAttempt)) << "the key's draw for max " << max;
    for (SchedulePath path : kEverySchedulePath) {
        if (!forceSchedulePath(path)) continue;
        SCOPED_TRACE(std::string(pathName(path)) + ", key " + toHex(key));
        BuiltSet built(key, 3, 8);
        EXPECT_EQ(Bytes(built.set.forwardBoxes, built.set.forwardBoxes + tableSize(built.set)),
                  plainForwardTable(key, 3, 8));
    }
}

TEST_F(DispatchTest, LongRejectionStreaksAndTheFoldBuildThePlainTables)
{
    // Streaks that start and end at every place in runs of 32 attempts, reach the fold, stop
    // one short of it, and cross the points where the mask halves.
    const std::map<unsigned, unsigned> streaks = {{250, 98}, {240, 97}, {200, 65}, {170, 33}, {150, 31},
                                                  {129, 98}, {128, 40}, {100, 96}, {64, 98},  {40, 32},
                                                  {17, 98},  {9, 64},   {5, 97},   {2, 98}};
    expectPlannedKeyBuildsThePlainTables(streaks, runSeed() + 5);
}

// The first attempt of each run that the fast paths feed ahead, for a box whose draws take
// attempts[max] attempts (max from 255 down to 1): a run is 32 attempts, or max when fewer
// draws are left, max being that of the draw under way where the run starts. Attempts are
// counted from 0 at the start of the box; the last entry is the box's total.
std::vector<std::uint32_t> runStarts(const std::map<unsigned, std::uint32_t>& attempts)
{
    std::vector<unsigned> drawOf;  // the max of the draw that each attempt belongs to
    for (unsigned max = 255; max >= 1; --max) drawOf.insert(drawOf.end(), attempts.at(max), max);
    std::vector<std::uint32_t> starts;
    for (std::uint32_t at = 0; at < drawOf.size(); at += std::min(drawOf[at], 32u)) starts.push_back(at);
    starts.push_back(static_cast<std::uint32_t>(drawOf.size()));
    return starts;
}

// A draw that folds on its 98th attempt where that attempt is the last of a run: the fast
// paths must take that run attempt by attempt, since their quick form of a run never folds.
// The test above reaches it only where its random choices happen to put a fold there; this
// key is planned so that it comes for draws across the masks and the run lengths (32
// attempts, or max below 32). Each such draw is moved into place by a shorter streak of the
// draw before it (or the one before that where max is 2^k - 1, which never rejects).
TEST_F(DispatchTest, AFoldOnTheLastAttemptOfARunBuildsThePlainTables)
{
    const unsigned folding[] = {250, 200, 128, 100, 64, 40, 33, 20, 12, 5, 2};
    std::map<unsigned, unsigned> streaks;
    for (unsigned max = 255; max >= 1; --max) streaks[max] = 0;
    const auto attemptsOf = [&] {
        std::map<unsigned, std::uint32_t> attempts;
        for (const auto& [max, streak] : streaks) attempts[max] = std::min(streak + 1, kFoldingAttempt);
        return attempts;
    };
    for (unsigned max : folding) {
        const unsigned shifter = drawMask(max + 1) == max + 1 ? max + 2 : max + 1;
        streaks[max] = kFoldingAttempt;
        bool placed = false;
        for (unsigned shift = 0; shift < kFoldingAttempt - 1 && !placed; ++shift) {
            streaks[shifter] = shift;
            const std::map<unsigned, std::uint32_t> attempts = attemptsOf();
            std::uint32_t start = 0;
            for (unsigned before = 255; before > max; --before) start += attempts.at(before);
            const std::vector<std::uint32_t> starts = runStarts(attempts);
            // The attempt after the fold starts a run.
            placed = std::find(starts.begin(), starts.end(), start + kFoldingAttempt) != starts.end();
        }
        ASSERT_TRUE(placed) << "no streak of the draw for " << shifter << " puts the fold for " << max
                            << " at the end of a run";
    }
    expectPlannedKeyBuildsThePlainTables(streaks, 19);
}

// buildSbox fills one box from the generator it is given: box after box, each through the one
// before, it makes the table of the whole build, on every path.
TEST_F(DispatchTest, BuildingBoxByBoxGivesTheSameTable)
{
    std::mt19937 random(runSeed() + 3);
    for (SchedulePath path : kEverySchedulePath) {
        if (!forceSchedulePath(path)) continue;
        for (const auto& [rounds, blockSize] : {std::pair{5u, 16u}, std::pair{3u, 8u}}) {
            const Bytes key = randomBytes(5 + random() % 40, static_cast<std::uint32_t>(random()));
            SCOPED_TRACE(std::string(pathName(path)) + ", key " + toHex(key));
            BuiltSet built(key, rounds, blockSize);
            const Bytes expected(built.set.forwardBoxes, built.set.forwardBoxes + tableSize(built.set));
            // The same set refilled box by box from a freshly started generator.
            std::fill(built.set.forwardBoxes, built.set.forwardBoxes + tableSize(built.set), std::uint8_t{0});
            KeyDrivenGenerator generator;
            startGenerator(generator, key.data(), static_cast<std::uint32_t>(key.size()));
            const std::uint8_t* previous = nullptr;
            for (std::uint32_t r = 0; r < rounds; ++r) {
                for (std::uint32_t j = 0; j < blockSize; ++j) {
                    buildSbox(built.set, generator, r, j, previous);
                    previous = built.set.forwardBoxes + r * built.set.bytesPerRound + j * 256;
                }
            }
            EXPECT_EQ(Bytes(built.set.forwardBoxes, built.set.forwardBoxes + tableSize(built.set)), expected);
        }
    }
}

using PathEntry = void (*)(const SboxSet&, const std::uint8_t*, std::size_t, std::uint8_t*, std::size_t);

// The path's own entry point.
PathEntry pathFunction(BlockPath path, bool encrypting)
{
    switch (path) {
    case BlockPath::avx512Gfni: return encrypting ? encryptBlocksAvx512Gfni : decryptBlocksAvx512Gfni;
    case BlockPath::avx512: return encrypting ? encryptBlocksAvx512 : decryptBlocksAvx512;
    case BlockPath::avx2: return encrypting ? encryptBlocksAvx2 : decryptBlocksAvx2;
    case BlockPath::ssse3: return encrypting ? encryptBlocksSsse3 : decryptBlocksSsse3;
    case BlockPath::portable: break;
    }
    return encrypting ? encryptBlocksPortable : decryptBlocksPortable;
}

// Runs call and checks that it ran the path in use, and it alone, however few its blocks.
template <typename Call>
void expectActivePathRuns(const char* what, Call call)
{
    const std::vector<BlockPath> ran(1, activeBlockPath());
    pathsRun.clear();
    call();
    ASSERT_EQ(pathsRun, ran) << "the paths run, " << what << " (expected " << pathName(ran[0]) << ")";
}

// Whole blocks through the many-block entry point and through the path's own, out of place
// (the input must stay as it was, and what the output held before must not matter) and in
// place; each call must have run the path in use, and it alone.
void checkManyBlocks(const SboxSet& set, const Bytes& input, bool encrypting)
{
    const std::size_t count = input.size() / set.blockSize;
    Bytes expected(input.size());
    (encrypting ? encryptPlainBlocks : decryptPlainBlocks)(set, input.data(), expected.data(), count);
    const PathEntry own = pathFunction(activeBlockPath(), encrypting);
    const auto entry = encrypting ? encryptBlocks : decryptBlocks;
    for (const bool throughEntry : {true, false}) {
        SCOPED_TRACE(throughEntry ? "through encryptBlocks or decryptBlocks" : "through the path's own entry point");
        const auto run = [&](const std::uint8_t* in, std::uint8_t* out) {
            if (throughEntry)
                entry(set, in, out, count);
            else
                own(set, in, input.size(), out, input.size());
        };
        Bytes output(input.size(), 0xA5);
        const Bytes before = input;
        expectActivePathRuns("out of place", [&] { run(input.data(), output.data()); });
        ASSERT_EQ(output, expected) << "out of place";
        ASSERT_EQ(input, before) << "the input changed";

        Bytes inPlace = input;
        expectActivePathRuns("in place", [&] { run(inPlace.data(), inPlace.data()); });
        ASSERT_EQ(inPlace, expected) << "in place";
    }
}

// The bytes after a buffer's last byte that a call must leave alone.
constexpr std::size_t kGuardBytes = 32;

// Bytes from to to of bytes, and from to its end.
Bytes part(const Bytes& bytes, std::size_t from, std::size_t to)
{
    return Bytes(bytes.data() + from, bytes.data() + to);
}
Bytes from(const Bytes& bytes, std::size_t start) { return part(bytes, start, bytes.size()); }

// count blocks of which the last holds tail bytes (1 to the block size): encrypting, that many
// bytes of data padded with zeros, and deciphering, that many bytes kept of the last block.
// Out of place the data is a buffer of exactly its length (so that AddressSanitizer sees a
// read past it) and the output is followed by guard bytes that must stay as they were; in
// place the buffer after the data holds bytes that must not be taken for the padding, and
// decrypting, the cut bytes of the last block must not be written.
void checkCutLastBlock(const SboxSet& set, std::size_t count, std::size_t tail, std::uint32_t seed)
{
    const std::size_t blockSize = set.blockSize, whole = count * blockSize, length = whole - blockSize + tail;
    SCOPED_TRACE("blocks " + std::to_string(count) + ", last block " + std::to_string(tail) + " bytes");
    const Bytes data = randomBytes(length, seed);
    Bytes padded = data;
    padded.resize(whole, 0);
    Bytes encrypted(whole);
    encryptPlainBlocks(set, padded.data(), encrypted.data(), count);

    Bytes out(whole + kGuardBytes, 0x5A);
    expectActivePathRuns("padded, out of place", [&] { encryptPaddedBlocks(set, data.data(), length, out.data()); });
    ASSERT_EQ(part(out, 0, whole), encrypted) << "padded, out of place";
    ASSERT_EQ(from(out, whole), Bytes(kGuardBytes, 0x5A)) << "written past the padded blocks";

    Bytes inPlace = data;
    inPlace.resize(whole + kGuardBytes, 0xC3);
    expectActivePathRuns("padded, in place", [&] { encryptPaddedBlocks(set, inPlace.data(), length, inPlace.data()); });
    ASSERT_EQ(part(inPlace, 0, whole), encrypted) << "padded, in place";
    ASSERT_EQ(from(inPlace, whole), Bytes(kGuardBytes, 0xC3)) << "padded, in place";

    Bytes kept(length + kGuardBytes, 0x5A);
    expectActivePathRuns("cut, out of place",
                         [&] { decryptKeptBytes(set, encrypted.data(), count, kept.data(), length); });
    ASSERT_EQ(part(kept, 0, length), data) << "cut, out of place";
    ASSERT_EQ(from(kept, length), Bytes(kGuardBytes, 0x5A)) << "written past the kept bytes";

    Bytes cutInPlace = encrypted;
    expectActivePathRuns("cut, in place",
                         [&] { decryptKeptBytes(set, cutInPlace.data(), count, cutInPlace.data(), length); });
    ASSERT_EQ(part(cutInPlace, 0, length), data) << "cut, in place";
    ASSERT_EQ(from(cutInPlace, length), from(encrypted, length)) << "the cut bytes of the last block were written";
}

// Block counts around every group and stretch size of the paths: every count from 1 to 65,
// then the groups of 16, 32, 64 and 128 blocks and the stretches of 4, 8 and 16 KiB of either
// block size, whole, less one and plus one.
std::vector<std::size_t> awkwardCounts()
{
    std::vector<std::size_t> counts;
    for (std::size_t n = 1; n <= 65; ++n) counts.push_back(n);
    for (std::size_t n :
         {127u, 128u, 129u, 255u, 256u, 257u, 511u, 512u, 513u, 1023u, 1024u, 1025u, 1100u, 2047u, 2048u, 2049u})
        counts.push_back(n);
    return counts;
}

TEST_F(DispatchTest, EveryBlockPathMatchesTheOneBlockTransforms)
{
    std::mt19937 random(runSeed() + 1);
    const std::vector<std::size_t> counts = awkwardCounts();
    for (BlockPath path : kEveryBlockPath) {
        if (!forceBlockPath(path)) {
            std::cout << "block path " << pathName(path) << ": not on this processor\n";
            continue;
        }
        ASSERT_EQ(activeBlockPath(), path);
        for (std::uint32_t blockSize : {16u, 8u}) {
            for (std::uint32_t rounds : {15u, 8u}) {
                const Bytes key = randomBytes(5 + random() % 30, static_cast<std::uint32_t>(random()));
                BuiltSet built(key, rounds, blockSize);
                for (std::size_t count : counts) {
                    SCOPED_TRACE(std::string(pathName(path)) + ", block size " + std::to_string(blockSize) + ", rounds " +
                                 std::to_string(rounds) + ", blocks " + std::to_string(count));
                    const Bytes data = randomBytes(count * blockSize, static_cast<std::uint32_t>(random()));
                    checkManyBlocks(built.set, data, true);
                    checkManyBlocks(built.set, data, false);
                    // A last block of one byte, of all but one, or of a length between.
                    const std::size_t tails[] = {1, blockSize - 1, 2 + random() % (blockSize - 2)};
                    checkCutLastBlock(built.set, count, tails[count % 3], static_cast<std::uint32_t>(random()));
                }
            }
        }
    }
}

// A page of memory with an inaccessible page after it, so that a buffer placed at its end is
// followed by memory that faults when touched.
class PageBeforeAGap {
public:
    PageBeforeAGap()
    {
#ifdef _WIN32
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        size_ = info.dwPageSize;
        base_ = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 2 * size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        if (base_ != nullptr && !VirtualProtect(base_ + size_, size_, PAGE_NOACCESS, &old)) base_ = nullptr;
#else
        size_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void* mapped = mmap(nullptr, 2 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = mapped == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(mapped);
        if (base_ != nullptr && mprotect(base_ + size_, size_, PROT_NONE) != 0) base_ = nullptr;
#endif
    }
    ~PageBeforeAGap()
    {
#ifdef _WIN32
        if (base_ != nullptr) VirtualFree(base_, 0, MEM_RELEASE);
#else
        if (base_ != nullptr) munmap(base_, 2 * size_);
#endif
    }
    PageBeforeAGap(const PageBeforeAGap&) = delete;
    PageBeforeAGap& operator=(const PageBeforeAGap&) = delete;

    bool made() const { return base_ != nullptr; }
    // The last length bytes of the page.
    std::uint8_t* endingWith(std::size_t length) const { return base_ + size_ - length; }

private:
    std::uint8_t* base_ = nullptr;
    std::size_t size_ = 0;
};

// Data, its encrypted blocks and the kept bytes of a cut last block, each ending where a page
// does with nothing mapped after it: no path may touch a byte beyond them (the AVX-512 paths
// read and write the row that a buffer ends in with masks, which suppress faults but cost an
// assist where they reach such a page, so that those rows go through a copy), and the bytes
// are the plain forms'.
TEST_F(DispatchTest, BuffersThatEndAPageBeforeAGap)
{
    const PageBeforeAGap data, blocks, kept;
    ASSERT_TRUE(data.made() && blocks.made() && kept.made());
    std::mt19937 random(runSeed() + 10);
    for (BlockPath path : kEveryBlockPath) {
        if (!forceBlockPath(path)) continue;
        for (std::uint32_t blockSize : {16u, 8u}) {
            BuiltSet built(randomBytes(16, static_cast<std::uint32_t>(random())), 8, blockSize);
            for (std::size_t length : {1u, 7u, 15u, 17u, 63u, 100u, 1000u, 1023u, 1025u, 2047u}) {
                if (length % blockSize == 0) continue;
                SCOPED_TRACE(std::string(pathName(path)) + ", block size " + std::to_string(blockSize) + ", " +
                             std::to_string(length) + " bytes");
                const std::size_t whole = (length + blockSize - 1) / blockSize * blockSize;
                const Bytes plain = randomBytes(length, static_cast<std::uint32_t>(random()));
                Bytes padded = plain;
                padded.resize(whole, 0);
                Bytes expected(whole);
                encryptPlainBlocks(built.set, padded.data(), expected.data(), whole / blockSize);

                std::uint8_t* in = data.endingWith(length);
                std::copy(plain.begin(), plain.end(), in);
                std::uint8_t* out = blocks.endingWith(whole);
                encryptPaddedBlocks(built.set, in, length, out);
                ASSERT_EQ(Bytes(out, out + whole), expected) << "padded";

                std::uint8_t* cut = kept.endingWith(length);
                decryptKeptBytes(built.set, out, whole / blockSize, cut, length);
                ASSERT_EQ(Bytes(cut, cut + length), plain) << "cut";
            }
        }
    }
}

TEST_F(DispatchTest, EveryBlockPathFollowsTheRoundCountOfTheSet)
{
    std::mt19937 random(runSeed() + 2);
    for (BlockPath path : kEveryBlockPath) {
        if (!forceBlockPath(path)) continue;
        for (std::uint32_t blockSize : {8u, 16u}) {
            const std::uint32_t lowest = blockSize == 8 ? 3 : 5, highest = blockSize == 8 ? 31 : 15;
            for (std::uint32_t rounds = lowest; rounds <= highest; ++rounds) {
                SCOPED_TRACE(std::string(pathName(path)) + ", block size " + std::to_string(blockSize) + ", rounds " +
                             std::to_string(rounds));
                BuiltSet built(randomBytes(16, static_cast<std::uint32_t>(random())), rounds, blockSize);
                // Enough blocks for a full group of every path and a partial one after it.
                const std::size_t count = 1024 / blockSize + 3;
                const Bytes data = randomBytes(count * blockSize, static_cast<std::uint32_t>(random()));
                checkManyBlocks(built.set, data, true);
                checkManyBlocks(built.set, data, false);
            }
        }
    }
}

// The AVX-512 paths (with and without GFNI) group 64 blocks of 16 bytes or 128 of 8, take 16 KiB
// at a time, and on x86-64 go through the rounds in bands of 6 (16-byte blocks) or 12 (8-byte
// blocks), or group by group through every round when a band holds them all: every round count
// meets every kind of last band, and these counts one block, a group and a stretch, whole,
// less one and plus one or more.
constexpr const char* kNoAvx512 =
    "this processor lacks AVX-512 F, BW, VL or VBMI, or its system does not save the 512-bit and mask registers";
constexpr BlockPath kAvx512Paths[] = {BlockPath::avx512, BlockPath::avx512Gfni};

TEST_F(DispatchTest, Avx512PathsAtEveryRoundCountAndAwkwardCounts)
{
    if (!blockPathAvailable(BlockPath::avx512)) GTEST_SKIP() << kNoAvx512;
    std::mt19937 random(runSeed() + 6);
    for (BlockPath path : kAvx512Paths) {
        if (!forceBlockPath(path)) {
            std::cout << "block path " << pathName(path) << ": not on this processor\n";
            continue;
        }
        for (std::uint32_t blockSize : {16u, 8u}) {
            const std::uint32_t lowest = blockSize == 8 ? 3 : 5, highest = blockSize == 8 ? 31 : 15;
            for (std::uint32_t rounds = lowest; rounds <= highest; ++rounds) {
                BuiltSet built(randomBytes(5 + random() % 30, static_cast<std::uint32_t>(random())), rounds, blockSize);
                for (std::size_t count : {1u, 63u, 64u, 65u, 129u, 1000u, 2100u}) {
                    SCOPED_TRACE(std::string(pathName(path)) + ", block size " + std::to_string(blockSize) + ", rounds " +
                                 std::to_string(rounds) + ", blocks " + std::to_string(count));
                    const Bytes data = randomBytes(count * blockSize, static_cast<std::uint32_t>(random()));
                    checkManyBlocks(built.set, data, true);
                    checkManyBlocks(built.set, data, false);
                }
            }
        }
    }
}

// The chunks that the file calls (32768 bytes) and the tool (1 MiB) hand to the transforms.
TEST_F(DispatchTest, Avx512PathsOverTheChunksOfTheFileCallsAndTheTool)
{
    if (!blockPathAvailable(BlockPath::avx512)) GTEST_SKIP() << kNoAvx512;
    std::mt19937 random(runSeed() + 7);
    for (BlockPath path : kAvx512Paths) {
        if (!forceBlockPath(path)) continue;
        for (const auto& [rounds, blockSize] :
             {std::pair{15u, 16u}, std::pair{8u, 16u}, std::pair{15u, 8u}, std::pair{8u, 8u}}) {
            BuiltSet built(randomBytes(16, static_cast<std::uint32_t>(random())), rounds, blockSize);
            for (std::size_t bytes : {std::size_t{32768}, std::size_t{1} << 20}) {
                SCOPED_TRACE(std::string(pathName(path)) + ", block size " + std::to_string(blockSize) + ", rounds " +
                             std::to_string(rounds) + ", bytes " + std::to_string(bytes));
                const Bytes data = randomBytes(bytes, static_cast<std::uint32_t>(random()));
                checkManyBlocks(built.set, data, true);
                checkManyBlocks(built.set, data, false);
            }
        }
    }
}

// Sets or (with null) removes an environment variable of this process.
void setVariable(const char* name, const char* value)
{
#ifdef _WIN32
    _putenv_s(name, value != nullptr ? value : "");  // an empty value removes it
#else
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

// The best block path of this processor at or below the given one.
BlockPath bestUpTo(BlockPath ceiling)
{
    BlockPath best = BlockPath::portable;
    for (BlockPath path : kEveryBlockPath)
        if (static_cast<int>(path) <= static_cast<int>(ceiling) && blockPathAvailable(path)) best = path;
    return best;
}

// DIAMOND2_CLEAR_CPUID, read when the paths are chosen: the paths it names, and those that build
// on them, are no longer chosen, and the path that runs, and that the native interface names,
// is the one left.
TEST_F(DispatchTest, ClearCpuidTurnsPathsOff)
{
    const char* const variable = "DIAMOND2_CLEAR_CPUID";
    const char* const outside = std::getenv(variable);
    const std::string saved = outside != nullptr ? outside : "";
    const SchedulePath fastest = cpuFeatures().fastPdep ? SchedulePath::bmi2 : SchedulePath::portable;
    const struct {
        const char* list;
        BlockPath block;
        SchedulePath schedule;
    } cases[] = {
        {nullptr, bestUpTo(BlockPath::avx512Gfni), fastest},
        {"gfni", bestUpTo(BlockPath::avx512), fastest},
        {"avx512", bestUpTo(BlockPath::avx2), fastest},
        {"avx2", bestUpTo(BlockPath::ssse3), fastest},
        {"ssse3", BlockPath::portable, fastest},
        {"bmi2", bestUpTo(BlockPath::avx512Gfni), SchedulePath::portable},
        {" AVX512 ,bmi2", bestUpTo(BlockPath::avx2), SchedulePath::portable},
        {" GFNI,bmi2 ", bestUpTo(BlockPath::avx512), SchedulePath::portable},
        {"sse4,avx5122,,avx,gfni2", bestUpTo(BlockPath::avx512Gfni), fastest},
    };
    BuiltSet built(randomBytes(16, runSeed() + 8), 15, 16);
    const Bytes data = randomBytes(1024, runSeed() + 9);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("DIAMOND2_CLEAR_CPUID=") + (c.list != nullptr ? c.list : "(unset)"));
        setVariable(variable, c.list);
        chooseBestPaths();
        EXPECT_EQ(activeBlockPath(), c.block);
        EXPECT_EQ(activeSchedulePath(), c.schedule);
        EXPECT_EQ(std::string(diamond2_paths_in_use()),
                  std::string("block transforms ") + pathName(c.block) + ", key schedule " + pathName(c.schedule));
        checkManyBlocks(built.set, data, true);
        checkManyBlocks(built.set, data, false);
    }
    setVariable(variable, outside != nullptr ? saved.c_str() : nullptr);
}

}  // namespace
