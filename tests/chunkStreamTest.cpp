// SPDX-License-Identifier: BSD-2-Clause
// The chunk loop on its own, between memory streams: decryption over reads that hand out
// the input in odd pieces, the output limit, the layout checks made at the input's end, and
// encryption's end of the data at a short read.
#include <gtest/gtest.h>

#include <algorithm>

#include "api/chunkStream.h"
#include "api/cipherMode.h"
#include "memoryStreams.h"
#include "testSupport.h"

using namespace diamond2;

namespace {

const Bytes kKey = {'c', 'h', 'u', 'n', 'k', 's', '!'};

// A key schedule for one mode in a cipher handle, released when it goes.
struct KeySchedule {
    diamond2_cipher cipher;
    KeySchedule(std::int16_t modeNumber, bool inverse)
    {
        const CipherMode mode = decodeMode(modeNumber);
        built = buildSboxSet(cipher.set, kKey.data(), static_cast<std::uint32_t>(kKey.size()), mode.roundCount,
                             inverse ? 255 : 0, mode.blockSize) == kBuildSucceeded;
    }
    bool built = false;
};

StreamResult runStream(Direction direction, std::int16_t mode, MemoryStreams& memory, std::uint64_t limit)
{
    KeySchedule schedule(mode, direction == Direction::decrypt);
    EXPECT_TRUE(schedule.built);
    Bytes chunk(kChunkSize);
    return streamChunks(schedule.cipher, direction, memoryStreamsFor(memory), chunk.data(), limit);
}

Bytes encryptedForm(const Bytes& data, std::int16_t mode)
{
    return data.empty() ? Bytes{0} : encryptBytes(data, kKey, mode);
}

// Decryption holds back the last block and the trailer byte whatever the reads hand out,
// so any cut of the input gives the same data: pieces smaller than a block, just over
// one, a whole chunk, and mixtures that shift the chunk boundaries.
TEST(DecryptStream, ReadsInOddPiecesGiveTheWholeData)
{
    const std::vector<std::vector<std::size_t>> cuts = {
        {1}, {7}, {17}, {1, 4093, 17, 32768}, {32767, 3}, {9, 16, 25, 8, 2}, {},
    };
    for (const std::int16_t mode : {std::int16_t{1}, std::int16_t{4}}) {
        const std::size_t blockSize = decodeMode(mode).blockSize;
        for (const std::size_t length : {std::size_t{0}, std::size_t{1}, blockSize - 1, 2 * blockSize + 3,
                                         kChunkSize - 3, kChunkSize, 2 * kChunkSize + 5}) {
            const Bytes data = randomBytes(length, static_cast<std::uint32_t>(length) + 17u);
            const Bytes encrypted = encryptedForm(data, mode);
            for (const auto& cut : cuts) {
                SCOPED_TRACE("mode " + std::to_string(mode) + ", " + std::to_string(length) + " bytes, cut " +
                             std::to_string(cut.empty() ? 0 : cut[0]) + "...");
                MemoryStreams memory{encrypted, cut};
                const StreamResult result = runStream(Direction::decrypt, mode, memory, ~std::uint64_t{0});
                EXPECT_EQ(result.status, StreamStatus::done);
                EXPECT_EQ(result.written, length);
                EXPECT_EQ(describeDifference(memory.output, data), "");
                // One report after every read, counting up to the whole input.
                ASSERT_EQ(memory.progress.size(), memory.reads);
                EXPECT_TRUE(std::is_sorted(memory.progress.begin(), memory.progress.end()));
                EXPECT_EQ(memory.progress.back(), encrypted.size());
            }
        }
    }
}

// The output limit stops a loop before it writes past it, and what the loop reports as
// written is what went out: the beginning of the full output.
TEST(ChunkStreams, StopBeforeTheOutputLimit)
{
    struct Case {
        Direction direction;
        std::int16_t mode;
        std::size_t dataLength;
        std::uint64_t limit;
        StreamStatus status;
        std::uint64_t written;
    };
    // 40005 bytes encrypt to 32768 + 7248 + 1 with 16-byte blocks, to 32768 + 7240 + 1 with
    // 8-byte blocks. The trailer byte counts against the limit before the chunk it follows.
    const Case cases[] = {
        {Direction::encrypt, 1, 100, 113, StreamStatus::done, 113},
        {Direction::encrypt, 1, 100, 112, StreamStatus::tooLarge, 0},
        {Direction::encrypt, 1, 32768, 32769, StreamStatus::done, 32769},
        {Direction::encrypt, 1, 32768, 32768, StreamStatus::tooLarge, 0},
        {Direction::encrypt, 1, 40005, 40017, StreamStatus::done, 40017},
        {Direction::encrypt, 1, 40005, 40016, StreamStatus::tooLarge, 32768},
        {Direction::encrypt, 4, 40005, 40009, StreamStatus::done, 40009},
        {Direction::encrypt, 4, 40005, 40008, StreamStatus::tooLarge, 32768},
        {Direction::encrypt, 4, 0, 1, StreamStatus::done, 1},  // the lone trailer byte of empty data
        {Direction::encrypt, 4, 0, 0, StreamStatus::tooLarge, 0},
        {Direction::decrypt, 1, 100, 100, StreamStatus::done, 100},
        {Direction::decrypt, 1, 100, 99, StreamStatus::tooLarge, 96},
        {Direction::decrypt, 4, 40005, 40005, StreamStatus::done, 40005},
        {Direction::decrypt, 4, 40005, 40004, StreamStatus::tooLarge, 40000},
        {Direction::decrypt, 1, 40005, 32768, StreamStatus::tooLarge, 32736},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.direction == Direction::encrypt ? "encrypt mode " : "decrypt mode ") + std::to_string(c.mode) +
                     ", " + std::to_string(c.dataLength) + " bytes, limit " + std::to_string(c.limit));
        const Bytes data = randomBytes(c.dataLength, 5);
        const Bytes encrypted = encryptedForm(data, c.mode);
        const Bytes& full = c.direction == Direction::encrypt ? encrypted : data;
        MemoryStreams memory{c.direction == Direction::encrypt ? data : encrypted, {}};
        const StreamResult result = runStream(c.direction, c.mode, memory, c.limit);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.written, c.written);
        ASSERT_EQ(memory.output.size(), result.written);
        EXPECT_EQ(describeDifference(memory.output, Bytes(full.begin(), full.begin() + static_cast<long>(c.written))),
                  "");
    }
}

// Without a length up front, decryption judges the layout when the input ends, whatever
// it has written by then.
TEST(DecryptStream, RefusesALayoutThatDoesNotEndInATrailerByte)
{
    struct Case {
        const char* what;
        std::int16_t mode;
        Bytes input;
    };
    Bytes trailer16 = randomBytes(33, 3);
    trailer16.back() = 16;
    Bytes trailer8 = randomBytes(17, 3);
    trailer8.back() = 8;
    const Case cases[] = {
        {"no input", 1, {}},
        {"48 bytes", 1, randomBytes(48, 1)},
        {"50 bytes", 1, randomBytes(50, 2)},
        {"trailer byte 16", 1, trailer16},
        {"trailer byte 8", 4, trailer8},
        {"one byte announcing padding", 1, {1}},
        {"one byte announcing padding", 4, {7}},
        {"a chunk and two bytes", 1, randomBytes(kChunkSize + 2, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", mode " + std::to_string(c.mode));
        MemoryStreams memory{c.input, {}};
        const StreamResult result = runStream(Direction::decrypt, c.mode, memory, ~std::uint64_t{0});
        EXPECT_EQ(result.status, StreamStatus::notEncrypted);
        EXPECT_EQ(memory.output.size(), result.written);
    }
}

// Encrypting, a read that brings a part of a block ends the data, which is padded there and
// followed by its trailer byte (a file's reads come short only at its end). A short read of
// whole blocks goes on; data read after a padded chunk is refused, not written after the
// trailer byte, which would make the output no encrypted form at all.
TEST(EncryptStream, RefusesDataAfterThePaddedEnd)
{
    struct Case {
        const char* what;
        std::vector<std::size_t> cut;
        std::size_t endOfData;  // the data that the output encrypts
        StreamStatus status;
    };
    const Bytes data = randomBytes(150, 6);
    const Case cases[] = {
        {"whole blocks, then the rest", {96}, 150, StreamStatus::done},
        {"a part of a block, then the rest", {100}, 100, StreamStatus::readFailed},
        {"one byte, then the rest", {1}, 1, StreamStatus::readFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStreams memory{data, c.cut};
        const StreamResult result = runStream(Direction::encrypt, 1, memory, ~std::uint64_t{0});
        EXPECT_EQ(result.status, c.status);
        const Bytes expected = encryptedForm(Bytes(data.begin(), data.begin() + static_cast<long>(c.endOfData)), 1);
        EXPECT_EQ(result.written, expected.size());
        EXPECT_EQ(describeDifference(memory.output, expected), "");
    }
}

}  // namespace
