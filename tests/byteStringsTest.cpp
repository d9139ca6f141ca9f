// SPDX-License-Identifier: BSD-2-Clause
// The byte-string exports and what they share with the other exports: mode decoding, the
// key rule, the encrypted layout, malformed input, failures of every allocation, and calls
// from many threads at once.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "api/cipherMode.h"
#include "testSupport.h"

using namespace diamond2;

namespace {

const Bytes kKey = {'k', 'e', 'y', 0, 0x80, 0xFF, 7};

// One mode of each block size and round count.
struct ModeCase {
    std::int16_t mode;
    std::uint32_t blockSize;
};
const ModeCase kModes[] = {{1, 16}, {3, 16}, {0, 8}, {4, 8}};

TEST(DecodeMode, GivesTheBlockSizeAndRoundsOfEveryMode)
{
    struct Row {
        int mode;
        std::uint32_t blockSize, roundCount;
    };
    const Row rows[] = {{0, 8, 15}, {1, 16, 15}, {2, 8, 15}, {3, 16, 8}, {4, 8, 8},      {5, 16, 8},     {6, 8, 8},
                        {7, 16, 8}, {-1, 8, 8},  {-2, 8, 8}, {-3, 8, 8}, {32767, 16, 8}, {-32768, 8, 8}, {32766, 8, 8}};
    for (const Row& row : rows) {
        const CipherMode mode = decodeMode(static_cast<std::int16_t>(row.mode));
        EXPECT_EQ(mode.blockSize, row.blockSize) << "mode " << row.mode;
        EXPECT_EQ(mode.roundCount, row.roundCount) << "mode " << row.mode;
    }
}

TEST(Exports, VersionIsOnePointOne) { EXPECT_EQ(cGetVersion(), 1.1); }

TEST(Exports, HigherBitsOfAWiderModeAreIgnored)
{
    // A caller that passes a 32-bit value: only its low 16 bits reach the export.
    using WideEncrypt = BSTR (*)(BSTR*, BSTR*, std::int32_t);
    const Bytes data = randomBytes(20, 1);
    OwnedBstr dataString(data), keyString(kKey);
    auto wide = reinterpret_cast<WideEncrypt>(reinterpret_cast<void (*)()>(cDIAMOND2encrypt));
    OwnedBstr asOne(wide(&dataString.value, &keyString.value, 0x70000001));
    OwnedBstr asMinusOne(wide(&dataString.value, &keyString.value, 0x7000FFFF));
    EXPECT_EQ(asOne.bytes(), encryptBytes(data, kKey, 1));
    EXPECT_EQ(asMinusOne.bytes(), encryptBytes(data, kKey, -1));
}

TEST(ByteStrings, RoundTripEveryLengthInEveryMode)
{
    for (const ModeCase& m : kModes) {
        for (std::size_t length = 1; length <= 100; ++length) {
            const Bytes data = randomBytes(length, static_cast<std::uint32_t>(length));
            const Bytes cipher = encryptBytes(data, kKey, m.mode);
            const std::size_t padded = (length + m.blockSize - 1) / m.blockSize * m.blockSize;
            ASSERT_EQ(cipher.size(), padded + 1) << "mode " << m.mode << " length " << length;
            EXPECT_EQ(cipher.back(), padded - length);
            ASSERT_EQ(decryptBytes(cipher, kKey, m.mode), data) << "mode " << m.mode << " length " << length;
        }
        for (std::size_t length : {std::size_t{4096}, std::size_t{100003}, std::size_t{1} << 20}) {
            const Bytes data = randomBytes(length, 99);
            ASSERT_EQ(decryptBytes(encryptBytes(data, kKey, m.mode), kKey, m.mode), data) << "length " << length;
        }
    }
}

// The longest data whose encrypted form a string's 32-bit length holds, and one byte more, in
// each block size: the longest gets as far as its result string (refused here, so that no
// 4 GiB is made or read: the null that a failed allocation gives), one byte more is refused
// before anything is built, with the empty string. The data is a string whose length prefix
// says so; nothing past its first bytes is read.
TEST(ByteStrings, DataAtTheLengthLimitGetsToItsResultAndOneByteMoreIsRefusedAtOnce)
{
    struct Case {
        std::int16_t mode;
        std::uint32_t length;
        bool fits;
    };
    const Case cases[] = {
        {1, 0xFFFFFFF0u, true},   // 2^32 - 16 bytes: 2^32 - 15 encrypted
        {1, 0xFFFFFFF1u, false},  // padded to 2^32, one more than a length holds with its trailer
        {4, 0xFFFFFFF8u, true},
        {4, 0xFFFFFFF9u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + ", " + std::to_string(c.length) + " bytes");
        // The length just before the string pointer, as the string functions keep it.
        alignas(8) std::uint8_t block[64] = {};
        std::memcpy(block + 4, &c.length, sizeof c.length);
        BSTR data = reinterpret_cast<BSTR>(block + 8);
        OwnedBstr key(kKey);
        AllocationWatch watch;
        watch.failOn(diamond2::AllocationKind::resultString, c.fits ? 1 : 0);
        BSTR result = cDIAMOND2encrypt(&data, &key.value, c.mode);
        if (c.fits) {
            EXPECT_EQ(result, nullptr);
            EXPECT_EQ(watch.allocations(diamond2::AllocationKind::keyTable), 1);
        } else {
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(SysStringByteLen(result), 0u);
            EXPECT_EQ(watch.allocations(diamond2::AllocationKind::keyTable), 0);
        }
        EXPECT_EQ(watch.allocations(diamond2::AllocationKind::resultString), 1);
        SysFreeString(result);
    }
}

TEST(ByteStrings, PaddingIsMarkedByTheTrailerNotByZeros)
{
    const Bytes endsInZeros = {1, 2, 3, 0, 0, 0};
    for (const ModeCase& m : kModes)
        EXPECT_EQ(decryptBytes(encryptBytes(endsInZeros, kKey, m.mode), kKey, m.mode), endsInZeros);
}

TEST(ByteStrings, EqualBlocksGiveEqualCiphertext)
{
    const Bytes block = randomBytes(16, 5);
    Bytes twice = block;
    twice.insert(twice.end(), block.begin(), block.end());
    const Bytes cipher = encryptBytes(twice, kKey, 1);
    const Bytes alone = encryptBytes(block, kKey, 1);
    ASSERT_EQ(cipher.size(), 33u);
    EXPECT_EQ(Bytes(cipher.begin(), cipher.begin() + 16), Bytes(cipher.begin() + 16, cipher.begin() + 32));
    EXPECT_EQ(Bytes(cipher.begin(), cipher.begin() + 16), Bytes(alone.begin(), alone.begin() + 16));
}

TEST(ByteStrings, ModesWithTheSameCipherModeAreInterchangeable)
{
    const Bytes data = randomBytes(37, 6);
    EXPECT_EQ(decryptBytes(encryptBytes(data, kKey, 4), kKey, 6), data);
    EXPECT_EQ(decryptBytes(encryptBytes(data, kKey, 4), kKey, -1), data);
    EXPECT_EQ(decryptBytes(encryptBytes(data, kKey, 3), kKey, 5), data);
    EXPECT_EQ(decryptBytes(encryptBytes(data, kKey, 0), kKey, 2), data);
    // Same block size, other round count: wrong bytes of the right length.
    const Bytes wrong = decryptBytes(encryptBytes(data, kKey, 4), kKey, 2);
    EXPECT_EQ(wrong.size(), data.size());
    EXPECT_NE(wrong, data);
}

TEST(ByteStrings, KeyRuleCountsEveryByte)
{
    const Bytes data = {1, 2, 3};
    EXPECT_EQ(encryptBytes(data, Bytes(4, 'k'), 1).size(), 0u);
    EXPECT_EQ(encryptBytes(data, Bytes(5, 'k'), 1).size(), 17u);
    EXPECT_EQ(encryptBytes(data, Bytes(5, 0), 1).size(), 17u);
    // Keys that differ only after a zero byte give different ciphertext.
    EXPECT_NE(encryptBytes(data, {'a', 0, 'b', 'c', 'd'}, 1), encryptBytes(data, {'a', 0, 'b', 'c', 'e'}, 1));
}

TEST(ByteStrings, FailuresGiveTheEmptyStringNotNull)
{
    const Bytes cipher16 = encryptBytes(randomBytes(20, 7), kKey, 1);  // 33 bytes
    struct Case {
        const char* what;
        Bytes data;
        Bytes key;
        std::int16_t mode;
        bool decrypt;
    };
    Bytes lastSixteen = cipher16;
    lastSixteen.back() = 16;
    Bytes last255 = cipher16;
    last255.back() = 255;
    const Case cases[] = {
        {"empty data", {}, kKey, 1, false},
        {"short key", {1}, Bytes(4, 1), 1, false},
        {"empty ciphertext", {}, kKey, 1, true},
        {"length 2", {0, 0}, kKey, 1, true},
        {"length B", Bytes(16, 0), kKey, 1, true},
        {"length 2B", Bytes(32, 0), kKey, 1, true},
        {"last byte B", lastSixteen, kKey, 1, true},
        {"last byte 255", last255, kKey, 1, true},
        {"lone byte 1", {1}, kKey, 1, true},
        {"lone byte 7 with B 8", {7}, kKey, 4, true},
        {"lone byte 15", {15}, kKey, 1, true},
        {"short key decrypting", cipher16, Bytes(4, 1), 1, true},
        {"lone byte 0 with a short key", {0}, Bytes(4, 1), 1, true},
    };
    for (const Case& c : cases) {
        OwnedBstr data(c.data), key(c.key);
        OwnedBstr result(c.decrypt ? cDIAMOND2decrypt(&data.value, &key.value, c.mode)
                                   : cDIAMOND2encrypt(&data.value, &key.value, c.mode));
        ASSERT_NE(result.value, nullptr) << c.what;
        EXPECT_EQ(SysStringByteLen(result.value), 0u) << c.what;
    }
}

TEST(ByteStrings, NullStringsAndNullReferencesReadAsEmpty)
{
    OwnedBstr key(kKey), data(Bytes{1, 2, 3}), none;
    for (auto function : {cDIAMOND2encrypt, cDIAMOND2decrypt}) {
        for (auto [dataRef, keyRef] : {std::pair{&none.value, &key.value},
                                       {nullptr, &key.value},
                                       {&data.value, &none.value},
                                       {&data.value, nullptr},
                                       {nullptr, nullptr}}) {
            OwnedBstr result(function(dataRef, keyRef, 1));
            ASSERT_NE(result.value, nullptr);
            EXPECT_EQ(SysStringByteLen(result.value), 0u);
        }
    }
}

TEST(ByteStrings, LoneZeroByteIsEmptyData)
{
    AllocationWatch watch;
    EXPECT_EQ(decryptBytes({0}, kKey, 1).size(), 0u);
    EXPECT_EQ(watch.allocations(AllocationKind::keyTable), 2);  // the schedule is built all the same
}

TEST(ByteStrings, TrailerChangesOnlyTheLength)
{
    const Bytes data = randomBytes(40, 8);  // 48 + 1 bytes, pad count 8
    Bytes cipher = encryptBytes(data, kKey, 1);
    ASSERT_EQ(cipher.back(), 8);
    cipher.back() = 11;  // three more bytes dropped
    EXPECT_EQ(decryptBytes(cipher, kKey, 1), Bytes(data.begin(), data.end() - 3));
    cipher.back() = 5;  // three bytes of deciphered padding, which is zeros
    Bytes longer = data;
    longer.insert(longer.end(), 3, 0);
    EXPECT_EQ(decryptBytes(cipher, kKey, 1), longer);
}

TEST(ByteStrings, SixteenByteDataCanPassAnEightByteCheck)
{
    Bytes cipher = encryptBytes(randomBytes(16, 9), kKey, 1);  // 17 bytes, trailer 0
    const Bytes wrong = decryptBytes(cipher, kKey, 4);
    EXPECT_EQ(wrong.size(), 16u);
}

TEST(ByteStrings, CallersStringsAreLeftAsTheyWere)
{
    const Bytes data = randomBytes(33, 10);
    OwnedBstr dataString(data), keyString(kKey);
    BSTR dataBefore = dataString.value, keyBefore = keyString.value;
    OwnedBstr cipher(cDIAMOND2encrypt(&dataString.value, &keyString.value, 1));
    OwnedBstr plain(cDIAMOND2decrypt(&cipher.value, &keyString.value, 1));
    EXPECT_EQ(dataString.value, dataBefore);
    EXPECT_EQ(keyString.value, keyBefore);
    EXPECT_EQ(dataString.bytes(), data);
    EXPECT_EQ(keyString.bytes(), kKey);
    EXPECT_EQ(plain.bytes(), data);
}

TEST(ByteStrings, LengthsWhosePaddedFormPassesThirtyTwoBitsGiveTheEmptyString)
{
    // Only the length prefix is real: the export must refuse before it reads the data.
    for (auto [length, mode] :
         {std::pair{0xFFFFFFFFu, std::int16_t{1}}, {0xFFFFFFF1u, std::int16_t{1}}, {0xFFFFFFFFu, std::int16_t{4}}}) {
        alignas(4) unsigned char fake[16] = {};
        std::memcpy(fake, &length, 4);
        BSTR data = reinterpret_cast<BSTR>(fake + 4);
        ASSERT_EQ(SysStringByteLen(data), length);
        OwnedBstr key(kKey);
        OwnedBstr result(cDIAMOND2encrypt(&data, &key.value, mode));
        ASSERT_NE(result.value, nullptr);
        EXPECT_EQ(SysStringByteLen(result.value), 0u);
    }
}

TEST(ByteStrings, EveryAllocationFailureIsAnsweredAndNothingLeaks)
{
    const Bytes data = randomBytes(21, 11);
    const Bytes cipher = encryptBytes(data, kKey, 1);
    struct Case {
        AllocationKind kind;
        int n;
        bool decrypt;
        const char* message;
        bool nullResult;
    };
    const Case cases[] = {
        {AllocationKind::keyTable, 1, false, "E\n", false}, {AllocationKind::keyTable, 1, true, "E\n", false},
        {AllocationKind::keyTable, 2, true, "F\n", false},  {AllocationKind::resultString, 1, false, "", true},
        {AllocationKind::resultString, 1, true, "", true},
    };
    for (const Case& c : cases) {
        OwnedBstr dataString(c.decrypt ? cipher : data), keyString(kKey);  // allocations made before the watch
        AllocationWatch watch;
        // A call that succeeds makes one string, its result.
        watch.failOn(c.kind, c.n);
        testing::internal::CaptureStderr();
        OwnedBstr result(c.decrypt ? cDIAMOND2decrypt(&dataString.value, &keyString.value, 1)
                                   : cDIAMOND2encrypt(&dataString.value, &keyString.value, 1));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        SCOPED_TRACE(std::string(c.decrypt ? "decrypt" : "encrypt") + " failing allocation " + std::to_string(c.n));
        if (c.nullResult) {
            EXPECT_EQ(result.value, nullptr);
        } else {
            ASSERT_NE(result.value, nullptr);
            EXPECT_EQ(SysStringByteLen(result.value), 0u);
        }
        for (AllocationKind kind : {AllocationKind::keyTable, AllocationKind::scratch}) {
            const int failed = kind == c.kind ? 1 : 0;
            EXPECT_EQ(watch.releases(kind), watch.allocations(kind) - failed);
            EXPECT_EQ(watch.unwipedReleases(kind), 0);
        }
    }
}

// A result may hold decrypted data: the library's own SysFreeString wipes a string before it
// frees it. (On Windows the system's is used.)
TEST(AutomationStrings, FreeingAStringWipesItFirst)
{
    const Bytes secret = randomBytes(100, 5);
    BSTR text = SysAllocStringByteLen(reinterpret_cast<const char*>(secret.data()), 100);
    ASSERT_NE(text, nullptr);
    AllocationWatch watch;
    SysFreeString(text);
    SysFreeString(nullptr);
    EXPECT_EQ(watch.releases(AllocationKind::resultString), 1);
    // The length before the bytes and the two zero bytes after them go too.
    EXPECT_EQ(watch.releasedBytes[static_cast<int>(AllocationKind::resultString)], 100u + 4 + 2);
    EXPECT_EQ(watch.unwipedReleases(AllocationKind::resultString), 0);
}

TEST(ByteStrings, CallsFromEightThreadsAtOnceAreCorrect)
{
    struct Job {
        Bytes key, data, cipher;
        std::int16_t mode;
    };
    std::vector<Job> jobs;
    for (std::uint32_t t = 0; t < 8; ++t) {
        Job job{randomBytes(5 + t * 7, t), randomBytes(100 + t * 997, t + 100), {}, kModes[t % 4].mode};
        job.cipher = encryptBytes(job.data, job.key, job.mode);
        jobs.push_back(job);
    }
    std::vector<int> failures(jobs.size(), 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < jobs.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                if (encryptBytes(jobs[t].data, jobs[t].key, jobs[t].mode) != jobs[t].cipher) ++failures[t];
                if (decryptBytes(jobs[t].cipher, jobs[t].key, jobs[t].mode) != jobs[t].data) ++failures[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (std::size_t t = 0; t < jobs.size(); ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
