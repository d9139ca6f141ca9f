// SPDX-License-Identifier: BSD-2-Clause
// The byte-string exports through the DLL with OleAut32 strings: round trips in every block
// size and round count, the empty (not null) result of every refusal, arguments that come
// back untouched, and calls on many threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "dllClient.h"

namespace {

struct ModeShape {
    std::int16_t mode;
    std::size_t blockSize;
};

constexpr ModeShape kModes[] = {{0, 8}, {1, 16}, {2, 8}, {3, 16}, {4, 8}, {-1, 8}, {7, 16}};

TEST(ByteStrings, RoundTripInEveryModeAndAwkwardLength)
{
    ASSERT_TRUE(loaded());
    const Bytes key = textBytes("round trip key");
    for (const ModeShape& shape : kModes) {
        for (std::size_t length : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 255u, 4099u, 32769u}) {
            const Bytes data = randomBytes(length, static_cast<std::uint32_t>(length * 31 + 7));
            const Bytes cipher = encryptBytes(data, key, shape.mode);
            const std::size_t padded = (length + shape.blockSize - 1) / shape.blockSize * shape.blockSize;
            ASSERT_EQ(cipher.size(), padded + 1) << "mode " << shape.mode << ", " << length << " bytes";
            EXPECT_EQ(cipher.back(), padded - length) << "mode " << shape.mode << ", " << length << " bytes";
            EXPECT_EQ(decryptBytes(cipher, key, shape.mode), data)
                << "mode " << shape.mode << ", " << length << " bytes";
        }
    }
}

// Calls with BSTRs that may be null; the result must be a BSTR of length 0 that is not null.
struct Refusal {
    const char* what;
    bool decrypting;
    const char* dataHex;  // null: a null BSTR
    const char* keyHex;   // null: a null BSTR
    std::int16_t mode;
};

constexpr Refusal kRefusals[] = {
    {"empty data", false, "", "0102030405", 1},
    {"null data", false, nullptr, "0102030405", 1},
    {"four-byte key", false, "00", "01020304", 1},
    {"empty key", false, "00", "", 4},
    {"null key", false, "00", nullptr, 4},
    {"decrypting empty data", true, "", "0102030405", 1},
    {"decrypting null data", true, nullptr, "0102030405", 1},
    {"decrypting 16 bytes in 16-byte blocks", true, "000102030405060708090a0b0c0d0e0f", "0102030405", 1},
    {"decrypting 10 bytes in 8-byte blocks", true, "00010203040506070800", "0102030405", 4},
    {"decrypting a trailer of 16", true, "000102030405060708090a0b0c0d0e0f10", "0102030405", 1},
    {"decrypting a trailer of 8", true, "000102030405060708", "0102030405", 4},
    {"decrypting one byte that claims padding", true, "01", "0102030405", 4},
    {"decrypting with a four-byte key", true, "000102030405060700", "01020304", 4},
    {"decrypting with a null key", true, "000102030405060700", nullptr, 4},
};

TEST(ByteStrings, EveryRefusalGivesTheEmptyStringNotNull)
{
    ASSERT_TRUE(loaded());
    for (const Refusal& refusal : kRefusals) {
        OwnedBstr data(refusal.dataHex == nullptr ? OwnedBstr() : OwnedBstr(fromHex(refusal.dataHex)));
        OwnedBstr key(refusal.keyHex == nullptr ? OwnedBstr() : OwnedBstr(fromHex(refusal.keyHex)));
        CipherFunction call = refusal.decrypting ? diamond2().decrypt : diamond2().encrypt;
        OwnedBstr result(call(&data.value, &key.value, refusal.mode));
        ASSERT_NE(result.value, nullptr) << refusal.what;
        EXPECT_EQ(SysStringByteLen(result.value), 0u) << refusal.what;
    }
}

TEST(ByteStrings, AcceptFiveByteKeysAndLoneTrailers)
{
    ASSERT_TRUE(loaded());
    const Bytes fiveBytes = fromHex("0001020304");
    const Bytes cipher = encryptBytes(textBytes("x"), fiveBytes, 4);
    EXPECT_EQ(cipher.size(), 9u);
    EXPECT_EQ(decryptBytes(cipher, fiveBytes, 4), textBytes("x"));
    // The lone trailer byte 0 is empty data: an empty result, as for a refusal.
    EXPECT_EQ(decryptBytes(fromHex("00"), fiveBytes, 4), Bytes{});
}

TEST(ByteStrings, LeaveTheCallersStringsAndVariablesAsTheyWere)
{
    ASSERT_TRUE(loaded());
    const Bytes data = randomBytes(40, 3), key = fromHex("00ff00ff0011");
    OwnedBstr dataString(data), keyString(key);
    const BSTR dataBefore = dataString.value, keyBefore = keyString.value;
    OwnedBstr cipher(diamond2().encrypt(&dataString.value, &keyString.value, 1));
    OwnedBstr plain(diamond2().decrypt(&cipher.value, &keyString.value, 1));
    const BSTR cipherBefore = cipher.value;
    OwnedBstr again(diamond2().decrypt(&cipher.value, &keyString.value, 1));
    EXPECT_EQ(dataString.value, dataBefore);
    EXPECT_EQ(keyString.value, keyBefore);
    EXPECT_EQ(cipher.value, cipherBefore);
    EXPECT_EQ(dataString.bytes(), data);
    EXPECT_EQ(keyString.bytes(), key);
    EXPECT_EQ(plain.bytes(), data);
    EXPECT_EQ(again.bytes(), data);
    // Results are new strings, never one of the arguments.
    EXPECT_NE(cipher.value, dataString.value);
    EXPECT_NE(plain.value, cipher.value);
}

TEST(ByteStrings, CallsOnManyThreadsAtOnceGiveTheSameAnswers)
{
    ASSERT_TRUE(loaded());
    // Each call owns its key schedule: threads with other keys and modes must not disturb it.
    struct Job {
        Bytes key, data, cipher;
        std::int16_t mode;
    };
    std::vector<Job> jobs;
    for (std::uint32_t i = 0; i < 8; ++i) {
        Job job{randomBytes(5 + i * 3, i), randomBytes(1000 + i * 37, 100 + i), {}, kModes[i % std::size(kModes)].mode};
        job.cipher = encryptBytes(job.data, job.key, job.mode);
        jobs.push_back(job);
    }
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (const Job& job : jobs)
        threads.emplace_back([&job, &mismatches] {
            for (int round = 0; round < 40; ++round)
                if (encryptBytes(job.data, job.key, job.mode) != job.cipher ||
                    decryptBytes(job.cipher, job.key, job.mode) != job.data)
                    ++mismatches;
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
