// SPDX-License-Identifier: BSD-2-Clause
// The native interface (diamond2_native.h and its C++ layer diamond2.hpp): the shared known
// answers, round trips of every short length and some long ones with the exports' bytes,
// every error code from a real cause, one cipher shared by threads, the wiping of a freed
// cipher, and files past 4 GiB in constant memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>

#include "api/bufferTransforms.h"
#include "diamond2.hpp"
#include "plainForms.h"
#include "testSupport.h"

namespace fs = std::filesystem;

namespace {

const Bytes kKey = {'n', 'a', 't', 'i', 'v', 'e', 0, 0xFF};
constexpr int kModes[] = {1, 3, 0, 4};

using Row = std::vector<std::string>;

std::string answerName(const testing::TestParamInfo<Row>& info)
{
    const Row& row = info.param;
    std::string mode = row[0][0] == '-' ? "minus" + row[0].substr(1) : row[0];
    return "mode" + mode + "_key" + std::to_string(row[1].size() / 2) + "_data" + std::to_string(row[2].size() / 2);
}

class NativeAnswer : public testing::TestWithParam<Row> {};

TEST_P(NativeAnswer, ThroughACipherTheOneShotCallsAndInPlace)
{
    const Row& row = GetParam();
    const int mode = std::stoi(row[0]);
    const Bytes key = fromHex(row[1]), data = fromHex(row[2]), cipher = fromHex(row[3]);
    const diamond2::Cipher built(key, mode);
    EXPECT_EQ(toHex(built.encrypt(data)), row[3]);
    EXPECT_EQ(toHex(built.decrypt(cipher)), row[2]);
    EXPECT_EQ(toHex(diamond2::encrypt(data, key, mode)), row[3]);
    EXPECT_EQ(toHex(diamond2::decrypt(cipher, key, mode)), row[2]);

    // The C calls in place: the data's own buffer, long enough for its encrypted form.
    Bytes buffer = data;
    buffer.resize(cipher.size());
    std::size_t length = 0;
    ASSERT_EQ(diamond2_encrypt(built.handle(), buffer.data(), data.size(), buffer.data(), buffer.size(), &length),
              DIAMOND2_OK);
    EXPECT_EQ(length, cipher.size());
    EXPECT_EQ(toHex(buffer), row[3]);
    ASSERT_EQ(diamond2_decrypt(built.handle(), buffer.data(), buffer.size(), buffer.data(), buffer.size(), &length),
              DIAMOND2_OK);
    buffer.resize(length);
    EXPECT_EQ(toHex(buffer), row[2]);
}

INSTANTIATE_TEST_SUITE_P(Vectors, NativeAnswer,
                         testing::ValuesIn(readRows(std::string(DIAMOND2_TEST_DATA) + "/byte-strings.txt")),
                         answerName);

// Every length up to 100 and a few around the larger powers of two, in each cipher mode: the
// exports' bytes (which refuse empty data, encrypted here as the lone trailer byte 0), the
// data back, and the caller-buffer forms with a buffer of exactly the size needed.
TEST(NativeInterface, RoundTripsGiveTheExportsBytes)
{
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 100; ++n) lengths.push_back(n);
    for (std::size_t n : {4095u, 4096u, 4097u, 65539u, 1u << 20}) lengths.push_back(n);
    for (int mode : kModes) {
        const diamond2::Cipher cipher(kKey, mode);
        for (std::size_t length : lengths) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", " + std::to_string(length) + " bytes");
            const Bytes data = randomBytes(length, static_cast<std::uint32_t>(length * 7 + 1));
            const Bytes encrypted = cipher.encrypt(data);
            ASSERT_EQ(encrypted, length == 0 ? Bytes{0} : encryptBytes(data, kKey, static_cast<std::int16_t>(mode)));
            ASSERT_EQ(encrypted.size(), diamond2_encrypted_length(length, mode));
            ASSERT_EQ(cipher.decrypt(encrypted), data);

            Bytes exact(encrypted.size());
            ASSERT_EQ(cipher.encrypt(data, exact), encrypted.size());
            ASSERT_EQ(exact, encrypted);
            Bytes back(data.size());
            ASSERT_EQ(cipher.decrypt(encrypted, back), data.size());
            ASSERT_EQ(back, data);
        }
    }
}

// Data between distinct buffers goes a stretch at a time (copied into the output, enciphered
// there): lengths of one stretch, one and a partial block, a short last stretch (under the
// side-by-side threshold in mode 4), and a last stretch short of one block, give the plain
// form's bytes through the exports, Cipher's vectors, and the C calls into a separate buffer
// and in place; and decrypt back.
TEST(NativeInterface, DataOfManyStretchesGivesThePlainFormsBytes)
{
    constexpr std::size_t stretch = diamond2::kCopyStretchBytes;
    for (int mode : {1, 4}) {
        const diamond2::Cipher cipher(kKey, mode);
        for (std::size_t length : {stretch, stretch + 3, 2 * stretch + 200, 3 * stretch - 5}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", " + std::to_string(length) + " bytes");
            const Bytes data = randomBytes(length, static_cast<std::uint32_t>(length + 5));
            const Bytes expected = encryptPlainString(data, kKey, static_cast<std::int16_t>(mode));
            EXPECT_EQ(encryptBytes(data, kKey, static_cast<std::int16_t>(mode)), expected);
            EXPECT_EQ(decryptBytes(expected, kKey, static_cast<std::int16_t>(mode)), data);
            EXPECT_EQ(cipher.encrypt(data), expected);
            EXPECT_EQ(cipher.decrypt(expected), data);

            Bytes separate(expected.size(), 0xA5);
            EXPECT_EQ(cipher.encrypt(data, separate), expected.size());
            EXPECT_EQ(separate, expected);
            Bytes back(data.size(), 0xA5);
            EXPECT_EQ(cipher.decrypt(expected, back), data.size());
            EXPECT_EQ(back, data);

            Bytes buffer = data;
            buffer.resize(expected.size());
            EXPECT_EQ(cipher.encrypt(std::span(buffer).first(length), buffer), expected.size());
            EXPECT_EQ(buffer, expected);
            EXPECT_EQ(cipher.decrypt(buffer, buffer), length);
            EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length)), data);
        }
    }
}

// Whole blocks from the block calls: a stream cut anywhere into whole blocks gives the blocks
// of the encrypted form.
TEST(NativeInterface, BlocksAreTheBlocksOfTheEncryptedForm)
{
    const diamond2::Cipher cipher(kKey, 4);
    const Bytes data = randomBytes(8 * 300, 3);
    const Bytes encrypted = cipher.encrypt(data);
    Bytes blocks(data.size());
    cipher.encryptBlocks(std::span(data).first(8 * 7), std::span(blocks).first(8 * 7));
    cipher.encryptBlocks(std::span(data).subspan(8 * 7), std::span(blocks).subspan(8 * 7));
    EXPECT_EQ(blocks, Bytes(encrypted.begin(), encrypted.end() - 1));
    cipher.decryptBlocks(blocks, blocks);
    EXPECT_EQ(blocks, data);
    EXPECT_THROW(cipher.encryptBlocks(std::span(data).first(12), std::span(blocks).first(12)), diamond2::Error);
}

// The layout queries keyed on a cipher give, for every mode number, what the mode forms give
// for it, and the block size of a mode is the block size of its cipher: lengths around a block
// of each size, encrypted forms valid and not, the largest lengths of a size_t.
TEST(NativeInterface, LayoutQueriesOfACipherAgreeWithThoseOfItsMode)
{
    struct Length {
        std::size_t data, encrypted;
    };
    struct Encrypted {
        std::size_t length;
        std::uint8_t trailer;
        int code;
        std::size_t data;
    };
    struct Shape {
        int blockSize;
        std::vector<Length> lengths;
        std::vector<Encrypted> forms;
    };
    constexpr std::size_t kMost = SIZE_MAX;
    const Shape shapes[] = {
        {16,
         {{0, 1}, {1, 17}, {15, 17}, {16, 17}, {17, 33}, {kMost - 16, kMost - 14}, {kMost - 15, 0}, {kMost, 0}},
         {{1, 0, DIAMOND2_OK, 0},
          {17, 0, DIAMOND2_OK, 16},
          {17, 15, DIAMOND2_OK, 1},
          {kMost - 14, 15, DIAMOND2_OK, kMost - 30},
          {0, 0, DIAMOND2_ERROR_NOT_ENCRYPTED, 0},
          {16, 0, DIAMOND2_ERROR_NOT_ENCRYPTED, 0},
          {9, 0, DIAMOND2_ERROR_NOT_ENCRYPTED, 0},
          {17, 16, DIAMOND2_ERROR_NOT_ENCRYPTED, 0},
          {1, 1, DIAMOND2_ERROR_NOT_ENCRYPTED, 0},
          {kMost, 0, DIAMOND2_ERROR_NOT_ENCRYPTED, 0}}},
        {8,
         {{0, 1}, {1, 9}, {7, 9}, {8, 9}, {9, 17}, {kMost - 8, kMost - 6}, {kMost - 7, 0}, {kMost, 0}},
         {{1, 0, DIAMOND2_OK, 0},
          {9, 7, DIAMOND2_OK, 1},
          {17, 0, DIAMOND2_OK, 16},
          {kMost - 6, 7, DIAMOND2_OK, kMost - 14},
          {0, 0, DIAMOND2_ERROR_NOT_ENCRYPTED, 0},
          {16, 0, DIAMOND2_ERROR_NOT_ENCRYPTED, 0},
          {9, 8, DIAMOND2_ERROR_NOT_ENCRYPTED, 0},
          {1, 7, DIAMOND2_ERROR_NOT_ENCRYPTED, 0},
          {kMost, 0, DIAMOND2_ERROR_NOT_ENCRYPTED, 0}}},
    };
    // Every kind of mode number: the four modes, their repeats, both ends of 16 bits, and bits
    // above them, which do not count.
    for (const int mode : {1, 3, 5, 32767, 0x10001, 0, 2, 4, 6, -1, -32768, 0x1FFFF}) {
        diamond2_cipher* cipher = nullptr;
        ASSERT_EQ(diamond2_cipher_new(&cipher, kKey.data(), kKey.size(), mode), DIAMOND2_OK);
        const int blockSize = diamond2_mode_block_size(mode);
        EXPECT_EQ(diamond2_cipher_block_size(cipher), blockSize) << "mode " << mode;
        const Shape& shape = blockSize == 16 ? shapes[0] : shapes[1];
        EXPECT_EQ(blockSize, shape.blockSize) << "mode " << mode;
        for (const Length& length : shape.lengths) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", " + std::to_string(length.data) + " bytes of data");
            EXPECT_EQ(diamond2_cipher_encrypted_length(cipher, length.data), length.encrypted);
            EXPECT_EQ(diamond2_encrypted_length(length.data, mode), length.encrypted);
        }
        for (const Encrypted& form : shape.forms) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", " + std::to_string(form.length) + " bytes ending in " +
                         std::to_string(form.trailer));
            std::size_t data = 99, byMode = 99;
            EXPECT_EQ(diamond2_cipher_decrypted_length(cipher, form.length, form.trailer, &data), form.code);
            EXPECT_EQ(data, form.data);
            EXPECT_EQ(diamond2_decrypted_length(form.length, form.trailer, mode, &byMode), form.code);
            EXPECT_EQ(byMode, form.data);
            const char* problem = diamond2_cipher_layout_problem(cipher, form.length, form.trailer);
            EXPECT_EQ(problem == nullptr, form.code == DIAMOND2_OK);
            const char* problemByMode = diamond2_layout_problem(form.length, form.trailer, mode);
            EXPECT_STREQ(problem, problemByMode);
        }
        std::size_t data = 99;
        EXPECT_EQ(diamond2_cipher_decrypted_length(cipher, 17, 0, nullptr), DIAMOND2_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(diamond2_decrypted_length(17, 0, mode, nullptr), DIAMOND2_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(diamond2_cipher_decrypted_length(nullptr, 17, 0, &data), DIAMOND2_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(data, 0u);
        diamond2_cipher_free(cipher);
    }
    // No cipher: no length, and a reason that is not "it is in the layout".
    EXPECT_EQ(diamond2_cipher_encrypted_length(nullptr, 5), 0u);
    EXPECT_NE(diamond2_cipher_layout_problem(nullptr, 17, 0), nullptr);

    // The C++ layer asks its cipher, and a length that does not fit throws.
    const diamond2::Cipher eight(kKey, 4);
    EXPECT_EQ(eight.encryptedLength(9), 17u);
    EXPECT_EQ(eight.decryptedLength(Bytes(9, 7)), 1u);
    EXPECT_THROW(eight.decryptedLength(Bytes(17, 8)), diamond2::FormatError);
    EXPECT_THROW(eight.encryptedLength(SIZE_MAX), std::length_error);
    EXPECT_EQ(eight.encryptedLength(SIZE_MAX - 8), SIZE_MAX - 6);
}

template <typename Thrown>
int codeThrown(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Thrown& error) {
        return error.code();
    }
    return 0;
}

// Each code of the interface from a real cause, through C and through C++.
TEST(NativeInterface, EveryCodeComesFromItsCause)
{
    TemporaryFolder folder;
    const diamond2::Cipher cipher(kKey, 1);
    const diamond2_cipher* handle = cipher.handle();
    const Bytes data = randomBytes(40, 9);
    std::size_t length = 0;

    // The key, checked before the data: a short key and data that is no encrypted form.
    diamond2_cipher* made = reinterpret_cast<diamond2_cipher*>(&folder);  // must come back null
    EXPECT_EQ(diamond2_cipher_new(&made, kKey.data(), 4, 1), DIAMOND2_ERROR_KEY_LENGTH);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(codeThrown<diamond2::KeyLengthError>([&] {
                  diamond2::decrypt(Bytes{1, 2}, Bytes(4, 'k'), 1);
              }),
              DIAMOND2_ERROR_KEY_LENGTH);

    // Not encrypted data of the cipher's block size; FormatError is also an Error.
    for (const Bytes& bad : {Bytes{}, Bytes(16, 0), Bytes{1}, Bytes(17, 16), Bytes(9, 0)}) {
        EXPECT_EQ(diamond2_decrypt(handle, bad.data(), bad.size(), nullptr, 0, &length), DIAMOND2_ERROR_NOT_ENCRYPTED)
            << toHex(bad);
        EXPECT_EQ(codeThrown<diamond2::Error>([&] { cipher.decrypt(bad); }), DIAMOND2_ERROR_NOT_ENCRYPTED);
    }
    EXPECT_THROW(cipher.decrypt(Bytes{5}), diamond2::FormatError);

    // Too small a buffer: nothing written, the size needed given back.
    Bytes small(48, 0xEE);
    EXPECT_EQ(diamond2_encrypt(handle, data.data(), data.size(), small.data(), small.size(), &length),
              DIAMOND2_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 49u);
    EXPECT_EQ(small, Bytes(48, 0xEE));
    const Bytes encrypted = cipher.encrypt(data);
    EXPECT_EQ(diamond2_decrypt(handle, encrypted.data(), encrypted.size(), small.data(), 39, &length),
              DIAMOND2_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 40u);
    EXPECT_EQ(codeThrown<diamond2::Error>([&] { cipher.encrypt(data, small); }), DIAMOND2_ERROR_BUFFER_TOO_SMALL);

    // Null pointers and overlapping buffers.
    Bytes room(64);
    EXPECT_EQ(diamond2_encrypt(nullptr, data.data(), data.size(), room.data(), room.size(), &length),
              DIAMOND2_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(diamond2_encrypt(handle, nullptr, 5, room.data(), room.size(), &length), DIAMOND2_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(diamond2_encrypt(handle, data.data(), data.size(), room.data(), room.size(), nullptr),
              DIAMOND2_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(diamond2_cipher_new(nullptr, kKey.data(), kKey.size(), 1), DIAMOND2_ERROR_INVALID_ARGUMENT);
    std::copy(data.begin(), data.end(), room.begin());
    EXPECT_EQ(diamond2_encrypt(handle, room.data(), data.size(), room.data() + 8, 56, &length),
              DIAMOND2_ERROR_INVALID_ARGUMENT);

    // Files: a missing source, a destination that is the source, a file that is no encrypted
    // form, reading a directory, a full disk behind a link (which stays, as the device does).
    writeFile(folder.file("plain"), data);
    writeFile(folder.file("cut.d2"), Bytes(encrypted.begin(), encrypted.end() - 2));
    std::uint64_t written = 7;
    EXPECT_EQ(diamond2_encrypt_file(handle, folder.file("none").c_str(), folder.file("out").c_str(), &written),
              DIAMOND2_ERROR_SOURCE);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(diamond2_encrypt_file(handle, folder.file("plain").c_str(), folder.file("./plain").c_str(), nullptr),
              DIAMOND2_ERROR_DESTINATION);
    EXPECT_EQ(codeThrown<diamond2::FormatError>([&] { cipher.decryptFile(folder.file("cut.d2"), folder.file("out")); }),
              DIAMOND2_ERROR_NOT_ENCRYPTED);
    EXPECT_EQ(diamond2_encrypt_file(handle, folder.path.c_str(), folder.file("out").c_str(), nullptr),
              DIAMOND2_ERROR_READ);
    if (fs::is_character_file("/dev/full")) {
        fs::create_symlink("/dev/full", folder.file("full"));
        EXPECT_EQ(diamond2_encrypt_file(handle, folder.file("plain").c_str(), folder.file("full").c_str(), nullptr),
                  DIAMOND2_ERROR_WRITE);
        EXPECT_TRUE(fs::is_symlink(folder.file("full")));
        EXPECT_TRUE(fs::is_character_file("/dev/full"));
    }
    EXPECT_EQ(diamond2_decrypt_file(handle, nullptr, folder.file("out").c_str(), nullptr), DIAMOND2_ERROR_SOURCE);
    EXPECT_FALSE(fs::exists(folder.file("out")));
    EXPECT_EQ(cipher.encryptFile(folder.file("plain"), folder.file("out")), encrypted.size());
    EXPECT_EQ(readFile(folder.file("out")), encrypted);

    // Memory: each table of the schedule refused in turn; no message on standard error.
    for (int n = 1; n <= 2; ++n) {
        AllocationWatch watch;
        watch.failOn(diamond2::AllocationKind::keyTable, n);
        testing::internal::CaptureStderr();
        EXPECT_EQ(diamond2_cipher_new(&made, kKey.data(), kKey.size(), 1), DIAMOND2_ERROR_NO_MEMORY);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(made, nullptr);
        EXPECT_EQ(watch.releases(diamond2::AllocationKind::keyTable), n - 1);
    }
    for (int code : {0, -1, -12, -21, -22, -23, -24, -31, -41, -42, -51, -52, -61, -71, -72})
        EXPECT_STRNE(diamond2_error_text(code), "unknown error code") << code;
    EXPECT_STREQ(diamond2_error_text(-3), "unknown error code");
}

// Freeing a cipher wipes both tables before they go back, and gives back all it took.
TEST(NativeInterface, AFreedCipherIsWiped)
{
    AllocationWatch watch;
    diamond2_cipher* cipher = nullptr;
    ASSERT_EQ(diamond2_cipher_new(&cipher, kKey.data(), kKey.size(), 1), DIAMOND2_OK);
    EXPECT_EQ(diamond2_cipher_block_size(cipher), 16);
    EXPECT_EQ(diamond2_cipher_rounds(cipher), 15);
    diamond2_cipher_free(cipher);
    diamond2_cipher_free(nullptr);
    EXPECT_EQ(watch.releases(diamond2::AllocationKind::keyTable), 2);
    EXPECT_EQ(watch.releasedBytes[static_cast<int>(diamond2::AllocationKind::keyTable)], 2u * 61440);
    EXPECT_EQ(watch.unwipedReleases(diamond2::AllocationKind::keyTable), 0);
}

// A cipher whose memory was locked keeps both tables locked (out of swap) while it lives, and
// gives the locks back when it is freed.
TEST(NativeInterface, ALockedCipherHoldsItsTablesLockedUntilItIsFreed)
{
    const auto lockedKiB = [] {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmLck:", 0) == 0) return std::stol(line.substr(6));
        return -1L;
    };
    if (lockedKiB() < 0) GTEST_SKIP() << "no /proc/self/status to read the locked memory from";
    if (memoryLocksAreStubbed()) GTEST_SKIP() << "the sanitizer's runtime makes mlock lock nothing";
    EXPECT_EQ(diamond2_cipher_lock_memory(nullptr), DIAMOND2_ERROR_INVALID_ARGUMENT);
    diamond2_cipher* cipher = nullptr;
    ASSERT_EQ(diamond2_cipher_new(&cipher, kKey.data(), kKey.size(), 1), DIAMOND2_OK);
    const long before = lockedKiB();
    const int code = diamond2_cipher_lock_memory(cipher);
    const long locked = lockedKiB();
    diamond2_cipher_free(cipher);
    if (code == DIAMOND2_ERROR_NO_MEMORY) GTEST_SKIP() << "the limit on locked memory refused 120 KiB";
    EXPECT_EQ(code, DIAMOND2_OK);
    // Two tables of 61,440 bytes.
    EXPECT_GE(locked - before, 120);
    EXPECT_EQ(lockedKiB(), before);
}

// Moving a cipher into another frees the schedule that one held, wiped, at once; the moved
// schedule goes on working there, and a cipher moved into itself keeps its own.
TEST(NativeInterface, MoveAssignmentFreesTheScheduleItReplacesWiped)
{
    constexpr auto kTables = static_cast<int>(diamond2::AllocationKind::keyTable);
    const Bytes data = randomBytes(40, 12);
    AllocationWatch watch;
    {
        diamond2::Cipher moved(kKey, 1);
        diamond2::Cipher replaced(Bytes(kKey.rbegin(), kKey.rend()), 4);
        const Bytes expected = moved.encrypt(data);
        ASSERT_EQ(watch.released[kTables], 0);
        replaced = std::move(moved);
        // The forward and inverse tables of 8 rounds of 8-byte blocks.
        EXPECT_EQ(watch.released[kTables], 2);
        EXPECT_EQ(watch.releasedBytes[kTables], 2u * 16384);
        EXPECT_EQ(watch.releasedUnwiped[kTables], 0);
        EXPECT_EQ(replaced.blockSize(), 16);
        EXPECT_EQ(replaced.encrypt(data), expected);

        diamond2::Cipher& same = replaced;
        replaced = std::move(same);
        EXPECT_EQ(watch.released[kTables], 2);
        EXPECT_EQ(replaced.encrypt(data), expected);
    }
    EXPECT_EQ(watch.released[kTables], watch.granted[kTables]);
    EXPECT_EQ(watch.releasedBytes[kTables], watch.grantedBytes[kTables]);
    EXPECT_EQ(watch.releasedUnwiped[kTables], 0);
}

// The block calls of the C++ layer take an output exactly as long as the input: one longer or
// shorter, in whole blocks or not, is refused with nothing written.
TEST(NativeInterface, BlockCallsRefuseAnOutputOfAnotherLength)
{
    const diamond2::Cipher cipher(kKey, 1);
    const Bytes data = randomBytes(64, 13);
    struct Lengths {
        std::size_t in, out;
    };
    for (const Lengths lengths : {Lengths{32, 16}, Lengths{64, 48}, Lengths{16, 0}, Lengths{16, 32}, Lengths{32, 24}}) {
        for (const bool encrypting : {true, false}) {
            SCOPED_TRACE(std::string(encrypting ? "encrypt" : "decrypt") + " " + std::to_string(lengths.in) +
                         " bytes into " + std::to_string(lengths.out));
            Bytes room(80, 0xEE);
            const std::span<const std::uint8_t> in = std::span(data).first(lengths.in);
            const std::span<std::uint8_t> out = std::span(room).first(lengths.out);
            EXPECT_EQ(codeThrown<diamond2::Error>(
                          [&] { encrypting ? cipher.encryptBlocks(in, out) : cipher.decryptBlocks(in, out); }),
                      DIAMOND2_ERROR_INVALID_ARGUMENT);
            EXPECT_EQ(room, Bytes(80, 0xEE));
        }
    }
}

// Output that touches the input, right after it or right before it, is taken and gets the
// bytes; output that shares the input's first or last byte is refused with nothing written.
TEST(NativeInterface, TouchingBuffersAreTakenAndOverlappingOnesRefused)
{
    const diamond2::Cipher cipher(kKey, 1);
    const Bytes data = randomBytes(40, 14);
    const Bytes encrypted = cipher.encrypt(data);
    enum Place { after, before, onLastByte, onFirstByte };
    for (const bool encrypting : {true, false}) {
        const Bytes& input = encrypting ? data : encrypted;
        const Bytes& output = encrypting ? encrypted : data;
        const auto in = static_cast<std::ptrdiff_t>(input.size()), out = static_cast<std::ptrdiff_t>(output.size());
        for (const Place place : {after, before, onLastByte, onFirstByte}) {
            // Where the output starts, from the input's start.
            const std::ptrdiff_t offset = place == after        ? in
                                          : place == before     ? -out
                                          : place == onLastByte ? in - 1
                                                                : 1 - out;
            const bool taken = place == after || place == before;
            SCOPED_TRACE(std::string(encrypting ? "encrypt" : "decrypt") + ", output at " + std::to_string(offset));
            Bytes room(200, 0xEE);
            std::uint8_t* const start = room.data() + 100;
            std::copy(input.begin(), input.end(), start);
            const Bytes untouched = room;
            std::size_t length = 0;
            const int code = (encrypting ? diamond2_encrypt : diamond2_decrypt)(cipher.handle(), start, input.size(),
                                                                                start + offset, output.size(), &length);
            if (taken) {
                ASSERT_EQ(code, DIAMOND2_OK);
                EXPECT_EQ(length, output.size());
                EXPECT_EQ(Bytes(start + offset, start + offset + out), output);
                EXPECT_EQ(Bytes(start, start + in), input);
            } else {
                EXPECT_EQ(code, DIAMOND2_ERROR_INVALID_ARGUMENT);
                EXPECT_EQ(room, untouched);
            }
        }
    }
}

// The block calls, C and C++: exactly in place, or an output touching the input on either side,
// give the blocks; an output a block or a byte into the input, or before it and reaching into
// it, is refused with nothing written. Over many stretches of the many-block loop, where a
// later group would read what an earlier one wrote.
TEST(NativeInterface, BlockCallsTakeInPlaceAndRefuseOutputPartlyOverTheirInput)
{
    constexpr std::size_t kBlocks = 8195;
    for (const int mode : {1, 4}) {
        const diamond2::Cipher cipher(kKey, mode);
        const auto block = static_cast<std::ptrdiff_t>(cipher.blockSize());
        const auto length = static_cast<std::ptrdiff_t>(kBlocks) * block;
        const Bytes data = randomBytes(static_cast<std::size_t>(length), 15);
        Bytes expected[2] = {Bytes(data.size()), Bytes(data.size())};
        cipher.encryptBlocks(data, expected[1]);
        cipher.decryptBlocks(data, expected[0]);
        // Where the output starts, from the input's start, and whether it is taken.
        const std::pair<std::ptrdiff_t, bool> places[] = {
            {0, true},          {length, true}, {-length, true},     {block, false},  {2 * block, false},
            {3 * block, false}, {1, false},     {length - 1, false}, {-block, false}, {1 - length, false},
        };
        for (const bool encrypting : {true, false}) {
            for (const auto& [offset, taken] : places) {
                for (const bool throughCpp : {false, true}) {
                    SCOPED_TRACE("mode " + std::to_string(mode) + (encrypting ? ", encrypt" : ", decrypt") +
                                 ", output at " + std::to_string(offset) + (throughCpp ? ", C++" : ", C"));
                    Bytes room(static_cast<std::size_t>(3 * length), 0xEE);
                    std::uint8_t* const start = room.data() + length;
                    std::copy(data.begin(), data.end(), start);
                    const Bytes untouched = room;
                    const std::span<const std::uint8_t> in(start, static_cast<std::size_t>(length));
                    const std::span<std::uint8_t> out(start + offset, static_cast<std::size_t>(length));
                    int code = DIAMOND2_OK;
                    if (throughCpp) {
                        code = codeThrown<diamond2::Error>(
                            [&] { encrypting ? cipher.encryptBlocks(in, out) : cipher.decryptBlocks(in, out); });
                    } else {
                        code = (encrypting ? diamond2_encrypt_blocks : diamond2_decrypt_blocks)(
                            cipher.handle(), in.data(), out.data(), kBlocks);
                    }
                    if (taken) {
                        EXPECT_EQ(code, DIAMOND2_OK);
                        EXPECT_EQ(describeDifference(Bytes(out.begin(), out.end()), expected[encrypting]), "");
                    } else {
                        EXPECT_EQ(code, DIAMOND2_ERROR_INVALID_ARGUMENT);
                        EXPECT_TRUE(room == untouched);
                    }
                }
            }
        }
    }
}

// A 64-bit caller's key length past 4 GiB is refused before the key is read, not cut to its
// low 32 bits: each length here would cut to one that the key's 8 bytes hold, so that a cut
// shows as a cipher made, not as a read past the key.
TEST(NativeInterface, AKeyLengthPastFourGiBIsRefusedBeforeTheKeyIsRead)
{
    if (sizeof(std::size_t) <= 4) GTEST_SKIP() << "a 32-bit size_t holds no length past 4 GiB";
    constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;
    AllocationWatch watch;
    for (const std::uint64_t length : {kFourGiB + 8, kFourGiB + 5, 2 * kFourGiB + 8, (kFourGiB - 1) << 32 | 6}) {
        diamond2_cipher* made = reinterpret_cast<diamond2_cipher*>(&watch);  // must come back null
        EXPECT_EQ(diamond2_cipher_new(&made, kKey.data(), static_cast<std::size_t>(length), 1),
                  DIAMOND2_ERROR_INVALID_ARGUMENT)
            << length;
        EXPECT_EQ(made, nullptr);
        if (made != reinterpret_cast<diamond2_cipher*>(&watch)) diamond2_cipher_free(made);
    }
    EXPECT_EQ(watch.allocations(diamond2::AllocationKind::keyTable), 0);
}

// One cipher, eight threads, each with data of its own: every result as when it ran alone.
TEST(NativeInterface, OneCipherServesEightThreadsAtOnce)
{
    const diamond2::Cipher cipher(kKey, 3);
    std::vector<Bytes> inputs, expected;
    for (int t = 0; t < 8; ++t) {
        inputs.push_back(randomBytes(1000 + 997 * static_cast<std::size_t>(t), static_cast<std::uint32_t>(t)));
        expected.push_back(cipher.encrypt(inputs.back()));
    }
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                const Bytes encrypted = cipher.encrypt(inputs[t]);
                if (encrypted != expected[t] || cipher.decrypt(encrypted) != inputs[t]) ++mismatches[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

long statusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return -1;
}

// Files past 4 GiB, whose lengths and counts pass 32 bits, in constant memory: a sparse
// source of zeros, which is an encrypted form of 8-byte blocks (its length is 1 more than a
// multiple of 8 and its trailer byte 0), decrypted into the null device (through a link,
// which a failed call would remove in its place).
TEST(NativeInterface, FilesPastFourGiBInConstantMemory)
{
    if (isSlowBuild()) GTEST_SKIP() << "4 GiB through the cipher would take too long in this build";
    TemporaryFolder folder;
    const std::uint64_t size = (std::uint64_t{1} << 32) + 9;
    {
        std::ofstream sparse(folder.file("large"), std::ios::binary);
        sparse.seekp(static_cast<std::streamoff>(size - 1));
        sparse.put('\0');
    }
    ASSERT_EQ(fs::file_size(folder.file("large")), size);
    fs::create_symlink("/dev/null", folder.file("null"));
    // The highest resident size from here on (writing 5 resets it).
    const bool measurable = static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5");
    const long before = statusKiB("VmRSS:");

    const diamond2::Cipher cipher(kKey, 4);
    EXPECT_EQ(cipher.decryptFile(folder.file("large"), folder.file("null")), size - 1);
    if (measurable) {
        EXPECT_LT(statusKiB("VmHWM:") - before, 4 * 1024) << "KiB more at the peak";
    }
    EXPECT_TRUE(fs::is_symlink(folder.file("null")));
}

}  // namespace
