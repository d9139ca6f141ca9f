// SPDX-License-Identifier: BSD-2-Clause
// Wiping, checked at the moment of release: every key-schedule table and every scratch or
// chunk buffer holds only zeros when it goes back, and every block taken is given back, on
// success and on every failure path: each allocation refused in turn, and for the file
// exports each stream call made to fail in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "streamFaults.h"
#include "testSupport.h"

using namespace diamond2;

namespace {

constexpr AllocationKind kKinds[] = {AllocationKind::keyTable, AllocationKind::scratch, AllocationKind::resultString};
const char* kindName(AllocationKind kind)
{
    return kind == AllocationKind::keyTable ? "key table" : kind == AllocationKind::scratch ? "scratch" : "result";
}

// The tables and buffers went back wiped and whole. Result strings belong to the caller and
// are not released through the library.
void expectAllReleasedWiped(const AllocationWatch& watch, const std::string& where)
{
    for (AllocationKind kind : {AllocationKind::keyTable, AllocationKind::scratch}) {
        const int k = static_cast<int>(kind);
        EXPECT_EQ(watch.releasedUnwiped[k], 0) << where << ": " << kindName(kind) << " blocks released unwiped";
        EXPECT_EQ(watch.released[k], watch.granted[k]) << where << ": " << kindName(kind) << " blocks released";
        EXPECT_EQ(watch.releasedBytes[k], watch.grantedBytes[k])
            << where << ": " << kindName(kind) << " bytes released";
    }
}

// --- Byte strings ---------------------------------------------------------------------------

struct StringCase {
    const char* name;
    bool decrypting;
    std::int16_t mode;
    std::size_t size;
};

const StringCase kStringCases[] = {
    {"encrypt one byte, 16-byte blocks", false, 1, 1},        {"encrypt 100 bytes, 8-byte blocks", false, 4, 100},
    {"encrypt 40000 bytes, 16-byte blocks", false, 3, 40000}, {"decrypt one block, 16-byte blocks", true, 1, 16},
    {"decrypt 100 bytes, 8-byte blocks", true, 0, 100},       {"decrypt 40000 bytes, 8-byte blocks", true, -1, 40000},
};

struct StringRun {
    BSTR result;
    bool empty;
    Bytes bytes;
};

// The argument strings are made before the watch starts, so that it sees the call alone.
StringRun runStringCase(const StringCase& c, OwnedBstr& data, OwnedBstr& key)
{
    OwnedBstr result(c.decrypting ? cDIAMOND2decrypt(&data.value, &key.value, c.mode)
                                  : cDIAMOND2encrypt(&data.value, &key.value, c.mode));
    return StringRun{result.value, result.value != nullptr && SysStringByteLen(result.value) == 0, result.bytes()};
}

TEST(Wiping, ByteStringsReleaseEverythingWipedOnSuccessAndOnEveryRefusedAllocation)
{
    const Bytes key = randomBytes(37, 11);
    for (const StringCase& c : kStringCases) {
        const Bytes data = randomBytes(c.size, static_cast<std::uint32_t>(c.size));
        const Bytes cipher = encryptBytes(data, key, c.mode);
        OwnedBstr argument(c.decrypting ? cipher : data), keyString(key);
        int allocations[3];
        {
            AllocationWatch watch;
            const StringRun run = runStringCase(c, argument, keyString);
            EXPECT_EQ(run.bytes, c.decrypting ? data : cipher) << c.name;
            expectAllReleasedWiped(watch, c.name);
            for (AllocationKind kind : kKinds) allocations[static_cast<int>(kind)] = watch.allocations(kind);
        }
        // Forward and (decrypting) inverse table and the result, which the blocks are
        // enciphered into: no scratch copy of the data.
        EXPECT_EQ(allocations[static_cast<int>(AllocationKind::keyTable)], c.decrypting ? 2 : 1) << c.name;
        EXPECT_EQ(allocations[static_cast<int>(AllocationKind::scratch)], 0) << c.name;
        EXPECT_EQ(allocations[static_cast<int>(AllocationKind::resultString)], 1) << c.name;

        for (AllocationKind kind : kKinds) {
            for (int n = 1; n <= allocations[static_cast<int>(kind)]; ++n) {
                const std::string where =
                    std::string(c.name) + ", " + kindName(kind) + " allocation " + std::to_string(n) + " refused";
                AllocationWatch watch;
                watch.failOn(kind, n);
                const StringRun run = runStringCase(c, argument, keyString);
                // The result itself cannot be made: null; any earlier refusal: the empty string.
                if (kind == AllocationKind::resultString)
                    EXPECT_EQ(run.result, nullptr) << where;
                else
                    EXPECT_TRUE(run.empty) << where;
                expectAllReleasedWiped(watch, where);
            }
        }
    }
}

// --- Files ----------------------------------------------------------------------------------

struct FileCase {
    const char* name;
    bool decrypting;
    std::int16_t mode;
    std::size_t size;  // of the data; decryption reads its encrypted form
};

// Empty data, and data over three chunks whose last chunk needs padding.
const FileCase kFileCases[] = {
    {"encrypt an empty file", false, 1, 0},
    {"encrypt 70001 bytes, 16-byte blocks", false, 1, 70001},
    {"encrypt 70001 bytes, 8-byte blocks", false, 4, 70001},
    {"decrypt an empty file", true, 3, 0},
    {"decrypt 70001 bytes, 16-byte blocks", true, 1, 70001},
    {"decrypt 70001 bytes, 8-byte blocks", true, 2, 70001},
};

// The result a failing n-th use of a system call must give (0: the call still succeeds). The
// source is opened first and closed last, after the destination's new file is closed and
// renamed; the trailer byte is the last write of an encryption.
std::int32_t expectedCode(const FileCase& c, StreamCall call, int n, int usesInCleanRun, bool shortWrite)
{
    switch (call) {
    case kOpen: return n == 1 ? -21 : -22;
    case kRead: return -31;
    case kWrite:
        if (!c.decrypting && n == usesInCleanRun) return shortWrite ? -52 : -51;
        return shortWrite ? -42 : -41;
    case kSeek:
    case kTell:
    case kReadByte: return -61;
    case kFlush: return -41;
    case kClose: return n == 1 ? -41 : 0;  // a failure to close the source changes nothing
    case kRename: return -41;
    case kStreamCallCount: break;
    }
    return 0;
}

struct FileRun {
    std::int32_t result;
    bool destinationExists;
};

FileRun runFileCase(const FileCase& c, const TemporaryFolder& folder, OwnedBstr& keyString)
{
    const std::string source = folder.file("source"), destination = folder.file("destination");
    std::filesystem::remove(destination);
    const auto run = c.decrypting ? cDIAMOND2decryptFile : cDIAMOND2encryptFile;
    const std::int32_t result = run(source.c_str(), destination.c_str(), &keyString.value, c.mode);
    return FileRun{result, std::filesystem::exists(destination)};
}

TEST(Wiping, FileExportsReleaseEverythingWipedOnSuccessAndOnEveryFault)
{
    const TemporaryFolder folder;
    const Bytes key = randomBytes(23, 5);
    OwnedBstr keyString(key);
    for (const FileCase& c : kFileCases) {
        const Bytes data = randomBytes(c.size, static_cast<std::uint32_t>(c.size) + 1);
        const Bytes cipher = c.size == 0 ? Bytes{0} : encryptBytes(data, key, c.mode);
        const Bytes source = c.decrypting ? cipher : data;
        const Bytes expected = c.decrypting ? data : cipher;
        writeFile(folder.file("source"), source);

        int allocations[3];
        int uses[kStreamCallCount];
        {
            AllocationWatch watch;
            const FaultyStreams streams(kStreamCallCount, 0, false);
            const FileRun run = runFileCase(c, folder, keyString);
            ASSERT_EQ(run.result, static_cast<std::int32_t>(expected.size())) << c.name;
            EXPECT_EQ(readFile(folder.file("destination")), expected) << c.name;
            EXPECT_EQ(streamFaults().opened, streamFaults().closed) << c.name;
            expectAllReleasedWiped(watch, c.name);
            for (AllocationKind kind : kKinds) allocations[static_cast<int>(kind)] = watch.allocations(kind);
            std::copy(std::begin(streamFaults().used), std::end(streamFaults().used), uses);
        }
        // The tables, then the one chunk buffer, whatever the size of the file.
        EXPECT_EQ(allocations[static_cast<int>(AllocationKind::keyTable)], c.decrypting ? 2 : 1) << c.name;
        EXPECT_EQ(allocations[static_cast<int>(AllocationKind::scratch)], 1) << c.name;

        for (AllocationKind kind : {AllocationKind::keyTable, AllocationKind::scratch}) {
            for (int n = 1; n <= allocations[static_cast<int>(kind)]; ++n) {
                const std::string where =
                    std::string(c.name) + ", " + kindName(kind) + " allocation " + std::to_string(n) + " refused";
                AllocationWatch watch;
                watch.failOn(kind, n);
                const FaultyStreams streams(kStreamCallCount, 0, false);
                const FileRun run = runFileCase(c, folder, keyString);
                EXPECT_EQ(run.result, kind == AllocationKind::keyTable ? -2 : -11) << where;
                EXPECT_FALSE(run.destinationExists) << where;
                EXPECT_EQ(streamFaults().opened, 0) << where;
                expectAllReleasedWiped(watch, where);
            }
        }

        for (int call = 0; call < kStreamCallCount; ++call) {
            for (int n = 1; n <= uses[call]; ++n) {
                for (bool shortWrite : {false, true}) {
                    // A read that fails part way leaves the bytes it got in the chunk buffer.
                    if (shortWrite && call != kWrite && call != kRead) continue;
                    const std::string where = std::string(c.name) + ", " + kStreamCallNames[call] + " " +
                                              std::to_string(n) + (shortWrite ? " short" : " fails");
                    AllocationWatch watch;
                    const FaultyStreams streams(static_cast<StreamCall>(call), n, shortWrite);
                    const FileRun run = runFileCase(c, folder, keyString);
                    const std::int32_t code = expectedCode(c, static_cast<StreamCall>(call), n, uses[call], shortWrite);
                    EXPECT_TRUE(streamFaults().hit) << where;
                    if (code == 0) {
                        EXPECT_EQ(run.result, static_cast<std::int32_t>(expected.size())) << where;
                    } else {
                        EXPECT_EQ(run.result, code) << where;
                        EXPECT_FALSE(run.destinationExists) << where;
                    }
                    EXPECT_EQ(streamFaults().opened, streamFaults().closed) << where;
                    EXPECT_EQ(readFile(folder.file("source")), source) << where;
                    expectAllReleasedWiped(watch, where);
                }
            }
        }
    }
}

}  // namespace
