// SPDX-License-Identifier: BSD-2-Clause
// What a call leaves on its stack: each call runs on a thread whose stack is a buffer of the
// test's own, filled beforehand, and the part it reached is scanned for the plaintext, the key,
// the key schedule's boxes and the draws that made them (the key through the box before, the
// accumulator and its low byte after each attempt, the ranks drawn), on every key-schedule path
// and block path of this processor. The scan looks for those bytes in every arrangement a path
// may hold them in (in order, one byte position across blocks, a rank in a wider slot), not
// for the variables of one path.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "api/bufferTransforms.h"
#include "api/encryptedLayout.h"
#include "cipher/cpuFeatures.h"
#include "cipher/generator.h"
#include "pathNames.h"
#include "testData.h"
#include "testSupport.h"

#if defined(DIAMOND2_TEST_ASAN)
#  include <sanitizer/asan_interface.h>
#endif
#if __has_include(<valgrind/memcheck.h>)
#  include <valgrind/memcheck.h>
#endif

using namespace diamond2;

namespace {

// --- A stack of the test's own -------------------------------------------------------------

// Room for a sanitizer's wider frames and for the thread's own records, which glibc keeps at
// the top of a stack it is given.
constexpr std::size_t kStackBytes = std::size_t{1} << 20;
constexpr std::uint8_t kFill = 0xA5;
constexpr const char* kFakeStack =
    "AddressSanitizer keeps the locals on a stack of its own (detect_stack_use_after_return)";

// The call runs this far below the thread's first frame, so that what the thread does once the
// call has returned (its ending) writes over none of the frames that the call left.
constexpr std::size_t kHeadroomBytes = std::size_t{64} << 10;

__attribute__((noinline)) void runWithHeadroom(const std::function<void()>& call)
{
    std::uint8_t headroom[kHeadroomBytes];
    __asm__ volatile("" : : "r"(headroom) : "memory");
    call();
}

struct StackRun {
    const std::function<void()>* call;
    bool fakeStack;
};

void* runCall(void* argument)
{
    auto* run = static_cast<StackRun*>(argument);
#if defined(DIAMOND2_TEST_ASAN)
    run->fakeStack = __asan_get_current_fake_stack() != nullptr;
#endif
    runWithHeadroom(*run->call);
    return nullptr;
}

// Runs call on a thread whose stack is a filled buffer, and returns what is left in the part
// it reached: from the lowest byte that changed to the top. Empty, with fakeStack set, when the
// locals did not live on that stack.
Bytes runOnOwnedStack(const std::function<void()>& call, bool& fakeStack)
{
    auto* stack = static_cast<std::uint8_t*>(std::aligned_alloc(4096, kStackBytes));
    std::memset(stack, kFill, kStackBytes);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, stack, kStackBytes);
    StackRun run{&call, false};
    pthread_t thread;
    const int made = pthread_create(&thread, &attributes, runCall, &run);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(made, 0) << "no thread on the test's stack";
    if (made == 0) {
        pthread_join(thread, nullptr);
    }
    // AddressSanitizer (its red zones) and valgrind (what lies below the stack pointer) mark a
    // finished thread's frames unreadable: to the test they are the buffer's bytes again.
#if defined(DIAMOND2_TEST_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(stack, kStackBytes);
#endif
#if defined(VALGRIND_MAKE_MEM_DEFINED)
    VALGRIND_MAKE_MEM_DEFINED(stack, kStackBytes);
#endif
    std::size_t low = 0;
    while (low < kStackBytes && stack[low] == kFill) ++low;
    fakeStack = run.fakeStack;
    Bytes used = fakeStack ? Bytes{} : Bytes(stack + low, stack + kStackBytes);
    std::free(stack);
    return used;
}

// --- What is secret -------------------------------------------------------------------------

enum class Secret : std::uint8_t { plaintext, key, substitutedKey, forwardBox, inverseBox, lowBytes, ranks };

const char* secretName(Secret secret)
{
    switch (secret) {
    case Secret::plaintext: return "plaintext";
    case Secret::key: return "the key";
    case Secret::substitutedKey: return "the key through a box";
    case Secret::forwardBox: return "a forward box";
    case Secret::inverseBox: return "an inverse box";
    case Secret::lowBytes: return "the accumulator's low bytes";
    case Secret::ranks: return "the ranks drawn for a box";
    }
    return "?";
}

constexpr unsigned kWindow = 8;

inline std::uint64_t gather(const std::uint8_t* bytes, std::size_t stride)
{
    std::uint64_t window = 0;
    for (unsigned k = 0; k < kWindow; ++k) window |= std::uint64_t{bytes[k * stride]} << (8 * k);
    return window;
}

// Every run of 8 secret bytes, each a stride apart in the secret, as a 64-bit word, sorted,
// with a bitmap in front that rejects most words of a stack at once; and whole values (the
// accumulator, the generator's state).
struct Secrets {
    std::vector<std::pair<std::uint64_t, Secret>> windows;
    std::vector<std::uint64_t> bitmap = std::vector<std::uint64_t>(std::size_t{1} << 18);
    std::vector<std::pair<Bytes, std::string>> values;

    static std::size_t slot(std::uint64_t window) { return (window * 0x9E3779B97F4A7C15ull) >> 40; }

    void add(Secret secret, const std::uint8_t* bytes, std::size_t count, std::size_t stride = 1)
    {
        for (std::size_t start = 0; start + (kWindow - 1) * stride < count; ++start) {
            const std::uint64_t window = gather(bytes + start, stride);
            windows.emplace_back(window, secret);
            bitmap[slot(window) / 64] |= std::uint64_t{1} << (slot(window) % 64);
        }
    }

    void addValue(const void* value, std::size_t size, const std::string& name)
    {
        const auto* bytes = static_cast<const std::uint8_t*>(value);
        values.emplace_back(Bytes(bytes, bytes + size), name);
    }

    // Once everything is added.
    void seal() { std::sort(windows.begin(), windows.end()); }

    const Secret* find(std::uint64_t window) const
    {
        if ((bitmap[slot(window) / 64] >> (slot(window) % 64) & 1) == 0) return nullptr;
        const auto found = std::lower_bound(windows.begin(), windows.end(), std::make_pair(window, Secret{}));
        return found != windows.end() && found->first == window ? &found->second : nullptr;
    }
};

// The key schedule's build replayed draw by draw, keeping what the fast builders hold on the
// way: for each box the key through the box before it, the accumulator's low byte after each
// attempt and the rank drawn for each max; the generator where the build leaves it.
struct ReplayedSchedule {
    Bytes forward, inverse;
    std::vector<Bytes> substitutedKeys, lowBytes, ranks;
    KeyDrivenGenerator generator{};
};

ReplayedSchedule replaySchedule(const Bytes& key, std::uint32_t roundCount, std::uint32_t blockSize)
{
    ReplayedSchedule replay;
    const std::size_t boxCount = std::size_t{roundCount} * blockSize;
    replay.forward.assign(boxCount * 256, 0);
    replay.inverse.assign(boxCount * 256, 0);
    KeyDrivenGenerator& g = replay.generator;
    startGenerator(g, key.data(), static_cast<std::uint32_t>(key.size()));
    for (std::size_t box = 0; box < boxCount; ++box) {
        const std::uint8_t* substitution = box == 0 ? nullptr : &replay.forward[(box - 1) * 256];
        Bytes substituted(key);
        if (substitution != nullptr)
            for (std::uint8_t& b : substituted) b = substitution[b];
        Bytes lows, ranks(256, 0);
        bool taken[256] = {};
        for (std::size_t v = 256; v-- > 0;) {
            std::uint32_t rank = 0;
            if (v > 0) {
                // The attempts of drawKeyedValue, one at a time.
                const auto max = static_cast<std::uint32_t>(v);
                const std::uint32_t mask = drawMask(max);
                for (std::uint32_t attempt = 1;; ++attempt) {
                    g.accumulator = crc32Step(g.accumulator, substituted[g.keyIndex]);
                    if (++g.keyIndex >= g.keyLength) {
                        g.keyIndex = 0;
                        g.accumulator = crc32Step(g.accumulator, g.keyLength & 0xFF);
                        g.accumulator = crc32Step(g.accumulator, (g.keyLength >> 8) & 0xFF);
                    }
                    lows.push_back(static_cast<std::uint8_t>(g.accumulator));
                    rank = g.accumulator & mask;
                    if (attempt >= kFoldingAttempt && rank > max) rank -= max;
                    if (rank <= max) break;
                }
            }
            ranks[v] = static_cast<std::uint8_t>(rank);
            std::size_t slot = 0;
            for (std::uint32_t free = rank;; ++slot) {
                if (taken[slot]) continue;
                if (free == 0) break;
                --free;
            }
            taken[slot] = true;
            replay.forward[box * 256 + slot] = static_cast<std::uint8_t>(v);
            replay.inverse[box * 256 + v] = static_cast<std::uint8_t>(slot);
        }
        replay.substitutedKeys.push_back(substitution != nullptr ? substituted : Bytes{});
        replay.lowBytes.push_back(lows);
        replay.ranks.push_back(ranks);
    }
    return replay;
}

// The data with its padding, in order and as byte j of every block, every second, fourth or
// eighth block: the ways the side-by-side paths lay out a group.
void addPlaintext(Secrets& secrets, const Bytes& data, std::uint32_t blockSize)
{
    Bytes padded(data);
    padded.resize((data.size() + blockSize - 1) / blockSize * blockSize, 0);
    secrets.add(Secret::plaintext, padded.data(), padded.size());
    for (std::size_t blocks : {1u, 2u, 4u, 8u})
        secrets.add(Secret::plaintext, padded.data(), padded.size(), blocks * blockSize);
}

// The exports' two block sizes with their round counts, and data of more than the widest
// path's stretch of 16 KiB, so that its first stretch is full and its last holds one group,
// then a block that ends in padding.
struct ModeCase {
    std::int16_t mode;
    std::uint32_t blockSize, roundCount;
    std::size_t size;
};

const ModeCase kModeCases[] = {
    {1, 16, 15, 16384 + 3 * 16 + 13},
    {4, 8, 8, 16384 + 3 * 8 + 5},
};

// One mode's key (long enough to wrap in every box, and not a multiple of 4, so that the
// builders' four-attempt steps meet the wrap at every position), data, encrypted form and the
// secrets of both: the key, the tables and the draws; the plaintext. Made once, and the replay
// held to the plain form.
struct ModeSecrets {
    ModeCase c{};
    Bytes key, data, cipher;
    ReplayedSchedule replay;
    Secrets schedule, plaintext;
};

ModeSecrets makeModeSecrets(const ModeCase& c)
{
    ModeSecrets m;
    m.c = c;
    m.key = randomBytes(37, 41);
    m.data = randomBytes(c.size, 43u + static_cast<std::uint32_t>(c.mode));
    m.cipher = encryptPlainString(m.data, m.key, c.mode);
    m.replay = replaySchedule(m.key, c.roundCount, c.blockSize);
    EXPECT_EQ(m.replay.forward, plainForwardTable(m.key, c.roundCount, c.blockSize)) << "the replay's boxes";
    const KeyDrivenGenerator plain = plainGeneratorAfterBuild(m.key, c.roundCount, c.blockSize);
    EXPECT_EQ(m.replay.generator.accumulator, plain.accumulator) << "the replay's accumulator";
    EXPECT_EQ(m.replay.generator.keyIndex, plain.keyIndex) << "the replay's key index";

    Secrets& s = m.schedule;
    s.add(Secret::key, m.key.data(), m.key.size());
    s.add(Secret::forwardBox, m.replay.forward.data(), m.replay.forward.size());
    s.add(Secret::inverseBox, m.replay.inverse.data(), m.replay.inverse.size());
    for (std::size_t box = 0; box < m.replay.lowBytes.size(); ++box) {
        const Bytes& substituted = m.replay.substitutedKeys[box];
        s.add(Secret::substitutedKey, substituted.data(), substituted.size());
        s.add(Secret::lowBytes, m.replay.lowBytes[box].data(), m.replay.lowBytes[box].size());
        // By max, up and down, from max 64 on, where eight ranks make a word that nothing else
        // on a stack does.
        Bytes ranks(m.replay.ranks[box].begin() + 64, m.replay.ranks[box].end());
        s.add(Secret::ranks, ranks.data(), ranks.size());
        std::reverse(ranks.begin(), ranks.end());
        s.add(Secret::ranks, ranks.data(), ranks.size());
    }
    s.addValue(&m.replay.generator.accumulator, sizeof m.replay.generator.accumulator, "the generator's accumulator");
    // The generator as the build leaves it, key reference and all (without the padding after it).
    s.addValue(&m.replay.generator, offsetof(KeyDrivenGenerator, accumulator) + sizeof(std::uint32_t),
               "the generator's state");
    s.seal();
    addPlaintext(m.plaintext, m.data, c.blockSize);
    m.plaintext.seal();
    return m;
}

const std::vector<ModeSecrets>& everyMode()
{
    static const std::vector<ModeSecrets> modes = [] {
        std::vector<ModeSecrets> made;
        for (const ModeCase& c : kModeCases) made.push_back(makeModeSecrets(c));
        return made;
    }();
    return modes;
}

// What of the secrets the stack holds: 8 bytes in a row, or one every 2 or 4 bytes (a rank in
// a wider slot), and the whole values. A line for each of the first few, empty when none.
std::string secretsLeft(const Bytes& stack, std::initializer_list<const Secrets*> secrets)
{
    std::string found;
    int count = 0;
    const auto note = [&](const std::string& what, std::size_t offset) {
        if (++count <= 8)
            found += "  " + what + ", " + std::to_string(stack.size() - offset) + " bytes below the top\n";
    };
    for (const Secrets* kind : secrets) {
        for (std::size_t stride : {1u, 2u, 4u}) {
            for (std::size_t offset = 0; offset + (kWindow - 1) * stride < stack.size(); ++offset) {
                if (const Secret* secret = kind->find(gather(&stack[offset], stride)))
                    note(std::string(secretName(*secret)) +
                             (stride == 1 ? "" : ", a byte every " + std::to_string(stride)),
                         offset);
            }
        }
        for (const auto& [value, name] : kind->values) {
            for (auto at = stack.begin();
                 (at = std::search(at, stack.end(), value.begin(), value.end())) != stack.end(); ++at)
                note(name, static_cast<std::size_t>(at - stack.begin()));
        }
    }
    if (count > 8) found += "  and " + std::to_string(count - 8) + " more\n";
    return found;
}

// Runs call once on this thread, then on a stack of the test's own, and says what it left there.
// The first call lets the dynamic linker bind the functions it calls: binding saves every
// vector register on the stack, whatever they hold. Empty, with fakeStack set, when the scan
// cannot see the locals.
std::string leftOnTheStack(const std::function<void()>& call, std::initializer_list<const Secrets*> secrets,
                           bool& fakeStack)
{
    call();
    const Bytes stack = runOnOwnedStack(call, fakeStack);
    return fakeStack ? "" : secretsLeft(stack, secrets);
}

// --- The calls ------------------------------------------------------------------------------

// Puts back the best paths, whatever a test forced.
class StackWiping : public testing::Test {
protected:
    void SetUp() override
    {
#if defined(DIAMOND2_TEST_TSAN)
        GTEST_SKIP() << "ThreadSanitizer's runtime, called at every memory access, keeps the library's registers in "
                        "frames of its own, deeper than the library's";
#endif
    }
    void TearDown() override { chooseBestPaths(); }
};

std::uint32_t lengthOf(const Bytes& bytes) { return static_cast<std::uint32_t>(bytes.size()); }

// The build and the block paths on their own, without the exports' wipe of the stack below
// them, as the native interface calls them; their named wipes hold for the code that ships. An
// unoptimised build gives every temporary a stack slot of its own, which no wipe of a variable
// reaches: there only the exports are checked.
#if defined(__OPTIMIZE__)
constexpr bool kOptimised = true;
#else
constexpr bool kOptimised = false;
#endif
constexpr const char* kUnoptimised = "unoptimised: every temporary has a stack slot that no wipe of a variable reaches";

TEST_F(StackWiping, TheKeyScheduleBuildLeavesNoKeyOrDrawOnTheStack)
{
    if (!kOptimised) GTEST_SKIP() << kUnoptimised;
    for (const ModeSecrets& m : everyMode()) {
        for (SchedulePath path : kEverySchedulePath) {
            if (!forceSchedulePath(path)) continue;
            const std::string where =
                "block size " + std::to_string(m.c.blockSize) + ", key schedule path " + pathName(path);
            OwnedSboxSet schedule;
            std::int32_t result = 0;
            bool fakeStack = false;
            const std::string left = leftOnTheStack(
                [&] {
                    result =
                        buildSboxSet(schedule.set, m.key.data(), lengthOf(m.key), m.c.roundCount, 255, m.c.blockSize);
                },
                {&m.schedule}, fakeStack);
            if (fakeStack) GTEST_SKIP() << kFakeStack;
            ASSERT_EQ(result, kBuildSucceeded) << where;
            EXPECT_EQ(Bytes(schedule.set.forwardBoxes, schedule.set.forwardBoxes + tableSize(schedule.set)),
                      m.replay.forward)
                << where;
            EXPECT_EQ(left, "") << where;
        }
    }
}

TEST_F(StackWiping, EncryptingABufferLeavesNoPlaintextOrBoxOnTheStack)
{
    if (!kOptimised) GTEST_SKIP() << kUnoptimised;
    for (const ModeSecrets& m : everyMode()) {
        OwnedSboxSet schedule;
        ASSERT_EQ(buildSboxSet(schedule.set, m.key.data(), lengthOf(m.key), m.c.roundCount, 0, m.c.blockSize),
                  kBuildSucceeded);
        for (BlockPath path : kEveryBlockPath) {
            if (!forceBlockPath(path)) continue;
            const std::string where = "mode " + std::to_string(m.c.mode) + ", block path " + pathName(path);
            Bytes out(encryptedLength(m.data.size(), m.c.blockSize));
            bool fakeStack = false;
            const std::string left =
                leftOnTheStack([&] { encryptBuffer(schedule.set, m.data.data(), m.data.size(), out.data()); },
                               {&m.schedule, &m.plaintext}, fakeStack);
            if (fakeStack) GTEST_SKIP() << kFakeStack;
            EXPECT_EQ(out, m.cipher) << where;
            EXPECT_EQ(left, "") << where;
        }
    }
}

TEST_F(StackWiping, ByteStringExportsLeaveNoSecretOnTheStack)
{
    for (const ModeSecrets& m : everyMode()) {
        OwnedBstr dataString(m.data), cipherString(m.cipher), keyString(m.key);
        // The build's generator refers to the key string's bytes.
        KeyDrivenGenerator generator = m.replay.generator;
        generator.key = reinterpret_cast<const std::uint8_t*>(keyString.value);
        Secrets state;
        state.addValue(&generator, offsetof(KeyDrivenGenerator, accumulator) + sizeof(std::uint32_t),
                       "the generator's state");
        for (std::size_t b = 0; b < std::size(kEveryBlockPath); ++b) {
            const BlockPath blockPath = kEveryBlockPath[b];
            if (!forceBlockPath(blockPath)) continue;
            for (bool decrypting : {false, true}) {
                // Each block path with both key-schedule paths, one a direction: the build's
                // own test meets every schedule path with both block sizes.
                SchedulePath schedulePath = kEverySchedulePath[(b + decrypting) % 2];
                if (!forceSchedulePath(schedulePath)) forceSchedulePath(schedulePath = SchedulePath::portable);
                const std::string where = std::string(decrypting ? "decrypting" : "encrypting") + ", mode " +
                                          std::to_string(m.c.mode) + ", key schedule path " + pathName(schedulePath) +
                                          ", block path " + pathName(blockPath);
                OwnedBstr result;
                bool fakeStack = false;
                const std::string left = leftOnTheStack(
                    [&] {
                        SysFreeString(result.value);
                        result.value = decrypting ? cDIAMOND2decrypt(&cipherString.value, &keyString.value, m.c.mode)
                                                  : cDIAMOND2encrypt(&dataString.value, &keyString.value, m.c.mode);
                    },
                    {&m.schedule, &m.plaintext, &state}, fakeStack);
                if (fakeStack) GTEST_SKIP() << kFakeStack;
                EXPECT_EQ(result.bytes(), decrypting ? m.data : m.cipher) << where;
                EXPECT_EQ(left, "") << where;
            }
        }
    }
}

TEST_F(StackWiping, FileExportsLeaveNoSecretOnTheStack)
{
    const TemporaryFolder folder;
    const std::string plain = folder.file("plain"), sealed = folder.file("sealed"), out = folder.file("out");
    for (const ModeSecrets& m : everyMode()) {
        OwnedBstr keyString(m.key);
        writeFile(plain, m.data);
        writeFile(sealed, m.cipher);
        for (BlockPath path : kEveryBlockPath) {
            if (!forceBlockPath(path)) continue;
            for (bool decrypting : {false, true}) {
                const std::string where = std::string(decrypting ? "decrypting" : "encrypting") + ", mode " +
                                          std::to_string(m.c.mode) + ", block path " + pathName(path);
                std::int32_t written = 0;
                bool fakeStack = false;
                const std::string left = leftOnTheStack(
                    [&] {
                        std::remove(out.c_str());
                        written = decrypting
                                      ? cDIAMOND2decryptFile(sealed.c_str(), out.c_str(), &keyString.value, m.c.mode)
                                      : cDIAMOND2encryptFile(plain.c_str(), out.c_str(), &keyString.value, m.c.mode);
                    },
                    {&m.schedule, &m.plaintext}, fakeStack);
                if (fakeStack) GTEST_SKIP() << kFakeStack;
                EXPECT_EQ(readFile(out), decrypting ? m.data : m.cipher) << where;
                EXPECT_EQ(written, static_cast<std::int32_t>(decrypting ? m.data.size() : m.cipher.size())) << where;
                EXPECT_EQ(left, "") << where;
            }
        }
    }
}

// The scan sees the stack that the calls ran on: plaintext that a call leaves in its frame is
// found.
__attribute__((noinline)) void leavePlaintext(const std::uint8_t* data)
{
    std::uint8_t frame[16];
    std::memcpy(frame, data, sizeof frame);
    // The copy counts as read, so that it is made.
    __asm__ volatile("" : : "r"(frame) : "memory");
}

TEST_F(StackWiping, TheScanFindsPlaintextThatACallLeaves)
{
    const ModeSecrets& m = everyMode()[0];
    bool fakeStack = false;
    const Bytes stack = runOnOwnedStack([&] { leavePlaintext(m.data.data() + 32); }, fakeStack);
    if (fakeStack) GTEST_SKIP() << kFakeStack;
    EXPECT_NE(secretsLeft(stack, {&m.plaintext}).find("plaintext"), std::string::npos);
}

}  // namespace
