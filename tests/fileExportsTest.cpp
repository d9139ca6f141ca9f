// SPDX-License-Identifier: BSD-2-Clause
// The file exports end to end: files equal the byte strings around the chunk size, the
// trailer byte alone in the last chunk, every error code from a real or injected fault with
// the destination's state afterwards, and calls from several threads at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "api/cipherMode.h"
#include "api/fileExports.h"
#include "streamFaults.h"
#include "testSupport.h"

using namespace diamond2;

namespace fs = std::filesystem;

namespace {

const Bytes kKey = {'f', 'i', 'l', 'e', ' ', 'k', 'e', 'y'};
const Bytes kOlderDestination = {'a', 'n', ' ', 'o', 'l', 'd', 'e', 'r', ' ', 'f', 'i', 'l', 'e'};
constexpr std::uint64_t kTwoGiB = std::uint64_t{1} << 31;

std::int32_t encryptFile(const std::string& source, const std::string& destination, std::int16_t mode,
                         const Bytes& key = kKey)
{
    OwnedBstr keyString(key);
    return cDIAMOND2encryptFile(source.c_str(), destination.c_str(), &keyString.value, mode);
}

std::int32_t decryptFile(const std::string& source, const std::string& destination, std::int16_t mode,
                         const Bytes& key = kKey)
{
    OwnedBstr keyString(key);
    return cDIAMOND2decryptFile(source.c_str(), destination.c_str(), &keyString.value, mode);
}

std::size_t blockSizeOf(std::int16_t mode) { return decodeMode(mode).blockSize; }

std::size_t encryptedLength(std::size_t dataLength, std::size_t blockSize)
{
    return (dataLength + blockSize - 1) / blockSize * blockSize + 1;
}

// ---- Files against byte strings ----

struct LengthCase {
    std::int16_t mode;
    std::size_t length;
};

std::vector<LengthCase> lengthsAroundTheChunk()
{
    std::vector<LengthCase> cases;
    for (const std::int16_t mode : {std::int16_t{1}, std::int16_t{3}, std::int16_t{2}, std::int16_t{4}}) {
        const std::size_t b = blockSizeOf(mode);
        for (const std::size_t length :
             {std::size_t{1}, b - 1, b, b + 1, kChunkSize - b - 1, kChunkSize - 1, kChunkSize, kChunkSize + 1,
              kChunkSize + b, 2 * kChunkSize - b + 1, 2 * kChunkSize, 3 * kChunkSize, 3 * kChunkSize + 5})
            cases.push_back({mode, length});
    }
    return cases;
}

void PrintTo(const LengthCase& c, std::ostream* out) { *out << "mode " << c.mode << ", " << c.length << " bytes"; }

class FileAgainstByteString : public testing::TestWithParam<LengthCase> {};

TEST_P(FileAgainstByteString, EncryptsToTheSameBytesAndDecryptsBack)
{
    const auto [mode, length] = GetParam();
    const std::size_t blockSize = blockSizeOf(mode);
    TemporaryFolder folder;
    const Bytes data = randomBytes(length, static_cast<std::uint32_t>(length * 5 + static_cast<std::size_t>(mode)));
    writeFile(folder.file("plain"), data);
    const Bytes expected = encryptBytes(data, kKey, mode);
    ASSERT_EQ(expected.size(), encryptedLength(length, blockSize));

    EXPECT_EQ(encryptFile(folder.file("plain"), folder.file("encrypted"), mode),
              static_cast<std::int32_t>(expected.size()));
    const Bytes encrypted = readFile(folder.file("encrypted"));
    EXPECT_EQ(describeDifference(encrypted, expected), "");
    ASSERT_FALSE(encrypted.empty());
    EXPECT_EQ(std::size_t{encrypted.back()}, (blockSize - length % blockSize) % blockSize);

    EXPECT_EQ(decryptFile(folder.file("encrypted"), folder.file("decrypted"), mode), static_cast<std::int32_t>(length));
    EXPECT_EQ(describeDifference(readFile(folder.file("decrypted")), data), "");
}

std::string lengthCaseName(const testing::TestParamInfo<LengthCase>& param)
{
    return "mode" + std::to_string(param.param.mode) + "_" + std::to_string(param.param.length) + "bytes";
}

INSTANTIATE_TEST_SUITE_P(LengthsAroundTheChunk, FileAgainstByteString, testing::ValuesIn(lengthsAroundTheChunk()),
                         lengthCaseName);

TEST(FileExports, EmptySourceBecomesALoneZeroByteAndComesBackEmpty)
{
    for (const std::int16_t mode : {std::int16_t{1}, std::int16_t{4}}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        TemporaryFolder folder;
        writeFile(folder.file("plain"), {});
        EXPECT_EQ(encryptFile(folder.file("plain"), folder.file("encrypted"), mode), 1);
        EXPECT_EQ(readFile(folder.file("encrypted")), Bytes{0});
        writeFile(folder.file("decrypted"), kOlderDestination);
        EXPECT_EQ(decryptFile(folder.file("encrypted"), folder.file("decrypted"), mode), 0);
        EXPECT_EQ(readFile(folder.file("decrypted")), Bytes{});
    }
}

// Data 1 to B - 1 bytes short of a whole number of chunks: the last read hands out the
// trailer byte alone, and the padding it counts lies at the end of the chunk before.
TEST(FileExports, TrailerByteAloneInTheLastChunk)
{
    for (const std::int16_t mode : {std::int16_t{1}, std::int16_t{4}}) {
        const std::size_t blockSize = blockSizeOf(mode);
        for (const std::size_t chunks : {std::size_t{1}, std::size_t{2}}) {
            for (std::size_t shortBy = 1; shortBy < blockSize; ++shortBy) {
                const std::size_t length = chunks * kChunkSize - shortBy;
                SCOPED_TRACE("mode " + std::to_string(mode) + ", " + std::to_string(length) + " bytes");
                TemporaryFolder folder;
                const Bytes data = randomBytes(length, static_cast<std::uint32_t>(shortBy));
                writeFile(folder.file("plain"), data);
                ASSERT_EQ(encryptFile(folder.file("plain"), folder.file("encrypted"), mode),
                          static_cast<std::int32_t>(chunks * kChunkSize + 1));
                const Bytes encrypted = readFile(folder.file("encrypted"));
                EXPECT_EQ(std::size_t{encrypted.back()}, shortBy);
                EXPECT_EQ(decryptFile(folder.file("encrypted"), folder.file("decrypted"), mode),
                          static_cast<std::int32_t>(length));
                EXPECT_EQ(describeDifference(readFile(folder.file("decrypted")), data), "");
            }
        }
    }
}

// Trailer bytes that the layout allows but that encryption would not have written here.
TEST(FileExports, DecryptsWhatTheLayoutAllows)
{
    TemporaryFolder folder;
    const Bytes data = randomBytes(32, 9);
    struct Case {
        const char* what;
        std::int16_t encryptMode, decryptMode;
        std::size_t dataLength;
        int trailer;  // replaces the trailer byte; -1 keeps it
        std::int32_t expected;
        bool sameData;  // the output is the beginning of the data
    };
    const Case cases[] = {
        {"trailer B - 1 with 16-byte blocks", 1, 1, 32, 15, 17, true},
        {"trailer B - 1 with 8-byte blocks", 4, 4, 32, 7, 25, true},
        {"16-byte blocks with a trailer below 8, read as 8-byte blocks", 1, 2, 29, -1, 29, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes plain(data.begin(), data.begin() + static_cast<long>(c.dataLength));
        Bytes encrypted = encryptBytes(plain, kKey, c.encryptMode);
        if (c.trailer >= 0) encrypted.back() = static_cast<std::uint8_t>(c.trailer);
        writeFile(folder.file("encrypted"), encrypted);
        ASSERT_EQ(decryptFile(folder.file("encrypted"), folder.file("decrypted"), c.decryptMode), c.expected);
        const Bytes decrypted = readFile(folder.file("decrypted"));
        ASSERT_EQ(decrypted.size(), static_cast<std::size_t>(c.expected));
        EXPECT_EQ(decrypted == Bytes(plain.begin(), plain.begin() + c.expected), c.sameData);
    }
}

// The path copies hold 255 bytes and the terminating zero: the longest paths still work.
std::string pathOfLength(const TemporaryFolder& folder, std::size_t length, const std::string& name)
{
    const std::string base = folder.path.string() + "/";
    const std::size_t directoryLength = length - base.size() - 1 - name.size();
    const std::string directory = base + std::string(directoryLength, 'd');
    fs::create_directories(directory);
    return directory + "/" + name;
}

TEST(FileExports, PathsOf255BytesAreAccepted)
{
    TemporaryFolder folder;
    const std::string plain = pathOfLength(folder, 255, "plain");
    const std::string encrypted = pathOfLength(folder, 255, "crypt");
    const std::string decrypted = pathOfLength(folder, 255, "again");
    ASSERT_EQ(plain.size(), 255u);
    const Bytes data = randomBytes(40, 4);
    writeFile(plain, data);
    EXPECT_EQ(encryptFile(plain, encrypted, 1), 49);
    EXPECT_EQ(decryptFile(encrypted, decrypted, 1), 40);
    EXPECT_EQ(readFile(decrypted), data);
}

// ---- Failures ----

// What goes wrong during one export call: a stream call (streamFaults.h), or the n-th
// allocation of a kind refused.
struct CaseFault {
    StreamFault stream;
    AllocationKind allocationKind = AllocationKind::scratch;
    int allocationAt = 0;
};

// What a case prepares: the paths handed over, and what the harness must know of them.
struct CaseFiles {
    const TemporaryFolder& folder;
    std::int16_t mode;
    std::string source;
    std::string destination;
    bool nullSource = false;
    bool nullDestination = false;
    bool plainDestination = true;        // a file may stand at the destination beforehand
    const char* linkedDevice = nullptr;  // a device the destination links to, which must outlive the call
    int heldDescriptor = -1;             // closed after the call
};

using Prepare = std::function<void(CaseFiles&)>;

Prepare plainSource(std::size_t length)
{
    return [length](CaseFiles& s) { writeFile(s.source, randomBytes(length, 21)); };
}

Prepare encryptedSource(std::size_t length)
{
    return [length](CaseFiles& s) { writeFile(s.source, encryptBytes(randomBytes(length, 22), kKey, s.mode)); };
}

Prepare rawSource(Bytes bytes)
{
    return [bytes](CaseFiles& s) { writeFile(s.source, bytes); };
}

Prepare sparseSource(std::uint64_t size)
{
    return [size](CaseFiles& s) {
        writeFile(s.source, {});
        fs::resize_file(s.source, size);
    };
}

const Prepare missingSource = [](CaseFiles&) {};
const Prepare nullSource = [](CaseFiles& s) { s.nullSource = true; };
const Prepare directorySource = [](CaseFiles& s) { fs::create_directory(s.source); };

Prepare longSource(Prepare content)
{
    return [content](CaseFiles& s) {
        s.source = pathOfLength(s.folder, 256, "source");
        content(s);
    };
}

// A pipe has no length to seek to. Held open for writing here, so that opening it for
// reading does not wait for a writer.
const Prepare fifoSource = [](CaseFiles& s) {
    ASSERT_EQ(mkfifo(s.source.c_str(), 0600), 0);
    s.heldDescriptor = open(s.source.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(s.heldDescriptor, 0);
    const Bytes content(17, 0);
    ASSERT_EQ(write(s.heldDescriptor, content.data(), content.size()), 17);
};

const Prepare destinationInMissingFolder = [](CaseFiles& s) {
    s.destination = s.folder.file("missing/destination");
    s.plainDestination = false;
};
const Prepare nullDestination = [](CaseFiles& s) {
    s.nullDestination = true;
    s.plainDestination = false;
};
const Prepare folderAsDestination = [](CaseFiles& s) {
    fs::create_directory(s.destination);
    s.plainDestination = false;
};
const Prepare longDestination = [](CaseFiles& s) { s.destination = pathOfLength(s.folder, 256, "destination"); };
const Prepare sourceSpelledOtherwise = [](CaseFiles& s) {
    fs::create_directory(s.folder.file("sub"));
    s.destination = s.folder.path.string() + "/./sub/../source";
    s.plainDestination = false;
};
const Prepare sourceByARelativePath = [](CaseFiles& s) {
    s.destination = fs::path(s.source).lexically_relative(fs::current_path()).string();
    s.plainDestination = false;
};
const Prepare hardLinkToSource = [](CaseFiles& s) {
    fs::create_hard_link(s.source, s.destination);
    s.plainDestination = false;
};
const Prepare symlinkToSource = [](CaseFiles& s) {
    fs::create_symlink(s.source, s.destination);
    s.plainDestination = false;
};
// A device through a link: the device is written in place, and neither it nor the link goes.
Prepare linkToDevice(const char* device)
{
    return [device](CaseFiles& s) {
        if (!fs::is_character_file(device)) GTEST_SKIP() << "no " << device << " here";
        fs::create_symlink(device, s.destination);
        s.plainDestination = false;
        s.linkedDevice = device;
    };
}
// A full disk.
const Prepare linkToFullDevice = linkToDevice("/dev/full");

// Takes the 2 GiB that a source passing the limit sends out first, at no cost of disk. That
// much through the cipher takes seconds in an optimised build but many minutes in a slow one,
// which leaves such rows out.
const Prepare linkToNullDevice = [](CaseFiles& s) {
    if (isSlowBuild()) GTEST_SKIP() << "2 GiB through the cipher would take too long in this build";
    linkToDevice("/dev/null")(s);
};

// A device that never ends.
const Prepare zeroDevice = [](CaseFiles& s) {
    if (!fs::is_character_file("/dev/zero")) GTEST_SKIP() << "no /dev/zero here";
    s.source = "/dev/zero";
};

enum class Call { encrypt, decrypt };
enum class KeyKind { valid, fourBytes, null };

struct ErrorCase {
    const char* name;
    Call call;
    std::int16_t mode;
    Prepare source;
    Prepare destination;  // none: a plain file name in the folder
    KeyKind key;
    CaseFault fault;
    std::int32_t expected;
    const char* shown;  // what the key schedule writes to standard error
};

// The n-th read of the source hands out half of what it was asked and raises its error indicator.
CaseFault readErrorAt(int n) { return CaseFault{.stream = {.call = kRead, .failAt = n, .partial = true}}; }
// The n-th write to the destination writes nothing and raises its error indicator.
CaseFault writeErrorAt(int n) { return CaseFault{.stream = {.call = kWrite, .failAt = n}}; }
// The n-th write to the destination writes one byte less than asked.
CaseFault shortWriteAt(int n) { return CaseFault{.stream = {.call = kWrite, .failAt = n, .partial = true}}; }
// The first use of a call fails: the source's seek or tell, the destination's flush, or its close
// (the destination is closed first).
CaseFault firstFails(StreamCall call) { return CaseFault{.stream = {.call = call, .failAt = 1}}; }
// The source grows (sparse) to size after its size was checked, just before its first read.
CaseFault growsTo(std::uint64_t size) { return CaseFault{.stream = {.growSourceTo = size}}; }
// For a source that never ends: the chunk write that would take the output to 2 GiB fails, so
// that a call that missed the limit ends (with -41) instead of running on.
CaseFault stopPastTheLimit()
{
    return CaseFault{.stream = {.call = kWrite, .failAt = static_cast<int>(kTwoGiB / kChunkSize)}};
}
CaseFault refuseAllocation(AllocationKind kind, int n)
{
    return CaseFault{.stream = {}, .allocationKind = kind, .allocationAt = n};
}

Bytes withLastByte(Bytes bytes, std::uint8_t last)
{
    bytes.back() = last;
    return bytes;
}

constexpr Call E = Call::encrypt;
constexpr Call D = Call::decrypt;
constexpr KeyKind kValid = KeyKind::valid;

std::vector<ErrorCase> errorCases()
{
    const std::size_t chunk = kChunkSize;
    // clang-format off
    return {
        // -1: the key, before anything else.
        {"encryptShortKey", E, 1, plainSource(100), {}, KeyKind::fourBytes, {}, kShortKey, ""},
        {"decryptShortKey", D, 1, encryptedSource(100), {}, KeyKind::fourBytes, {}, kShortKey, ""},
        {"encryptNullKey", E, 1, plainSource(100), {}, KeyKind::null, {}, kShortKey, ""},
        {"decryptNullKey", D, 4, encryptedSource(100), {}, KeyKind::null, {}, kShortKey, ""},
        // -2 and -11: memory, with the key schedule's letter.
        {"encryptKeyTableRefused", E, 1, plainSource(100), {}, kValid, refuseAllocation(AllocationKind::keyTable, 1),
         kKeyScheduleFailed, "E\n"},
        {"decryptForwardTableRefused", D, 1, encryptedSource(100), {}, kValid,
         refuseAllocation(AllocationKind::keyTable, 1), kKeyScheduleFailed, "E\n"},
        {"decryptInverseTableRefused", D, 4, encryptedSource(100), {}, kValid,
         refuseAllocation(AllocationKind::keyTable, 2), kKeyScheduleFailed, "F\n"},
        {"encryptChunkBufferRefused", E, 1, plainSource(100), {}, kValid, refuseAllocation(AllocationKind::scratch, 1),
         kNoChunkBuffer, ""},
        {"decryptChunkBufferRefused", D, 4, encryptedSource(100), {}, kValid,
         refuseAllocation(AllocationKind::scratch, 1), kNoChunkBuffer, ""},
        // -21: the source.
        {"encryptMissingSource", E, 1, missingSource, {}, kValid, {}, kSourceRefused, ""},
        {"decryptMissingSource", D, 1, missingSource, {}, kValid, {}, kSourceRefused, ""},
        {"encryptNullSource", E, 1, nullSource, {}, kValid, {}, kSourceRefused, ""},
        {"decryptNullSource", D, 1, nullSource, {}, kValid, {}, kSourceRefused, ""},
        {"encryptSourcePathOf256Bytes", E, 1, longSource(plainSource(100)), {}, kValid, {}, kSourceRefused, ""},
        {"decryptSourcePathOf256Bytes", D, 1, longSource(encryptedSource(100)), {}, kValid, {}, kSourceRefused, ""},
        // The first sizes whose encrypted form passes 2^31 - 1, and the last ones that fit.
        // The first read fails, so a size let through ends at once, with its own code.
        {"encryptSourceTooLarge16", E, 1, sparseSource(kTwoGiB - 15), {}, kValid, readErrorAt(1), kSourceRefused,
         ""},
        {"encryptSourceTooLarge8", E, 4, sparseSource(kTwoGiB - 7), {}, kValid, readErrorAt(1), kSourceRefused, ""},
        // A size cut to 32 bits would look small.
        {"encryptSourceOf4GiBAnd5Bytes", E, 1, sparseSource(2 * kTwoGiB + 5), {}, kValid, readErrorAt(1),
         kSourceRefused, ""},
        {"encryptLargestSource16", E, 1, sparseSource(kTwoGiB - 16), {}, kValid, readErrorAt(1), kReadFailed, ""},
        {"encryptLargestSource8", E, 4, sparseSource(kTwoGiB - 8), {}, kValid, readErrorAt(1), kReadFailed, ""},
        // -22: the destination.
        {"encryptDestinationInMissingFolder", E, 1, plainSource(100), destinationInMissingFolder, kValid, {},
         kDestinationRefused, ""},
        {"decryptDestinationInMissingFolder", D, 1, encryptedSource(100), destinationInMissingFolder, kValid, {},
         kDestinationRefused, ""},
        {"encryptIntoAFolder", E, 1, plainSource(100), folderAsDestination, kValid, {}, kDestinationRefused, ""},
        {"encryptNullDestination", E, 1, plainSource(100), nullDestination, kValid, {}, kDestinationRefused, ""},
        {"decryptNullDestination", D, 1, encryptedSource(100), nullDestination, kValid, {}, kDestinationRefused, ""},
        {"encryptDestinationPathOf256Bytes", E, 1, plainSource(100), longDestination, kValid, {},
         kDestinationRefused, ""},
        {"decryptDestinationPathOf256Bytes", D, 1, encryptedSource(100), longDestination, kValid, {},
         kDestinationRefused, ""},
        {"encryptIntoTheSourceSpelledOtherwise", E, 1, plainSource(100), sourceSpelledOtherwise, kValid, {},
         kDestinationRefused, ""},
        {"encryptIntoTheSourceByARelativePath", E, 1, plainSource(100), sourceByARelativePath, kValid, {},
         kDestinationRefused, ""},
        {"encryptIntoAHardLinkOfTheSource", E, 1, plainSource(100), hardLinkToSource, kValid, {},
         kDestinationRefused, ""},
        {"encryptIntoASymlinkToTheSource", E, 4, plainSource(100), symlinkToSource, kValid, {}, kDestinationRefused,
         ""},
        {"decryptIntoTheSourceSpelledOtherwise", D, 1, encryptedSource(100), sourceSpelledOtherwise, kValid, {},
         kDestinationRefused, ""},
        {"decryptIntoAHardLinkOfTheSource", D, 4, encryptedSource(100), hardLinkToSource, kValid, {},
         kDestinationRefused, ""},
        // -31: reading.
        {"encryptADirectory", E, 1, directorySource, {}, kValid, {}, kReadFailed, ""},
        {"encryptReadErrorOnFirstRead", E, 1, plainSource(100), {}, kValid, readErrorAt(1), kReadFailed, ""},
        {"encryptReadErrorInSecondChunk", E, 4, plainSource(3 * chunk), {}, kValid, readErrorAt(2), kReadFailed, ""},
        {"encryptReadErrorAtTheEnd", E, 1, plainSource(chunk), {}, kValid, readErrorAt(2), kReadFailed, ""},
        {"decryptReadErrorOnFirstRead", D, 1, encryptedSource(100), {}, kValid, readErrorAt(1), kReadFailed, ""},
        {"decryptReadErrorInSecondChunk", D, 4, encryptedSource(3 * chunk), {}, kValid, readErrorAt(2), kReadFailed,
         ""},
        {"decryptLargestSource16", D, 1, sparseSource(kTwoGiB - 15), {}, kValid, readErrorAt(1), kReadFailed, ""},
        {"decryptLargestSource8", D, 4, sparseSource(kTwoGiB - 7), {}, kValid, readErrorAt(1), kReadFailed, ""},
        // Sources that pass what a result can count while they are read: 2 GiB go out (into
        // /dev/null), then the call ends.
        {"encryptSourceThatGrowsPast2GiB", E, 4, sparseSource(kTwoGiB - 8), linkToNullDevice, kValid,
         growsTo(kTwoGiB + chunk), kReadFailed, ""},
        {"decryptSourceThatGrowsPast2GiB", D, 4, sparseSource(kTwoGiB - 7), linkToNullDevice, kValid,
         growsTo(kTwoGiB + chunk + 1), kReadFailed, ""},
        {"encryptADeviceThatNeverEnds", E, 4, zeroDevice, linkToNullDevice, kValid, stopPastTheLimit(), kReadFailed,
         ""},
        // -41: writing data, also when the failure shows only at flush or close.
        {"encryptToAFullDiskAtFlush", E, 1, plainSource(5), linkToFullDevice, kValid, {}, kWriteFailed, ""},
        {"encryptToAFullDiskAtWrite", E, 1, plainSource(chunk + 5), linkToFullDevice, kValid, {}, kWriteFailed, ""},
        {"decryptToAFullDisk", D, 4, encryptedSource(100), linkToFullDevice, kValid, {}, kWriteFailed, ""},
        {"encryptWriteErrorInFirstChunk", E, 1, plainSource(100), {}, kValid, writeErrorAt(1), kWriteFailed, ""},
        {"encryptWriteErrorInThirdChunk", E, 4, plainSource(3 * chunk), {}, kValid, writeErrorAt(3), kWriteFailed,
         ""},
        {"decryptWriteErrorInFirstChunk", D, 1, encryptedSource(100), {}, kValid, writeErrorAt(1), kWriteFailed, ""},
        {"decryptWriteErrorInSecondChunk", D, 4, encryptedSource(chunk + 100), {}, kValid, writeErrorAt(2),
         kWriteFailed, ""},
        {"encryptFlushFails", E, 1, plainSource(100), {}, kValid, firstFails(kFlush), kWriteFailed, ""},
        {"encryptCloseFails", E, 1, plainSource(100), {}, kValid, firstFails(kClose), kWriteFailed, ""},
        {"decryptCloseFails", D, 4, encryptedSource(100), {}, kValid, firstFails(kClose), kWriteFailed, ""},
        // -42: a short data write.
        {"encryptShortWriteInFirstChunk", E, 1, plainSource(100), {}, kValid, shortWriteAt(1), kWriteShort, ""},
        {"encryptShortWriteInSecondChunk", E, 4, plainSource(chunk + 100), {}, kValid, shortWriteAt(2), kWriteShort,
         ""},
        {"decryptShortWrite", D, 1, encryptedSource(100), {}, kValid, shortWriteAt(1), kWriteShort, ""},
        // -51 and -52: the trailer byte after the padded chunk, and the closing zero byte.
        {"encryptTrailerErrorAfterPadding", E, 1, plainSource(5), {}, kValid, writeErrorAt(2), kTrailerFailed, ""},
        {"encryptTrailerErrorAfterPaddedSecondChunk", E, 4, plainSource(chunk + 5), {}, kValid, writeErrorAt(3),
         kTrailerFailed, ""},
        {"encryptZeroByteErrorAfterWholeBlocks", E, 1, plainSource(32), {}, kValid, writeErrorAt(2), kTrailerFailed,
         ""},
        {"encryptZeroByteErrorAfterWholeChunks", E, 4, plainSource(2 * chunk), {}, kValid, writeErrorAt(3),
         kTrailerFailed, ""},
        {"encryptZeroByteErrorForEmptySource", E, 1, plainSource(0), {}, kValid, writeErrorAt(1), kTrailerFailed, ""},
        {"encryptTrailerUnwrittenAfterPadding", E, 4, plainSource(5), {}, kValid, shortWriteAt(2), kTrailerShort, ""},
        {"encryptTrailerUnwrittenAfterPaddedSecondChunk", E, 1, plainSource(chunk + 5), {}, kValid, shortWriteAt(3),
         kTrailerShort, ""},
        {"encryptZeroByteUnwrittenAfterWholeBlocks", E, 4, plainSource(32), {}, kValid, shortWriteAt(2),
         kTrailerShort, ""},
        {"encryptZeroByteUnwrittenForEmptySource", E, 1, plainSource(0), {}, kValid, shortWriteAt(1), kTrailerShort,
         ""},
        // -61: not an encrypted file of this block size; the destination is never opened.
        {"decryptEmptyFile", D, 1, rawSource({}), {}, kValid, {}, kNotEncrypted, ""},
        {"decrypt48Bytes", D, 1, rawSource(randomBytes(48, 1)), {}, kValid, {}, kNotEncrypted, ""},
        {"decrypt50Bytes", D, 1, rawSource(withLastByte(randomBytes(50, 2), 0)), {}, kValid, {}, kNotEncrypted, ""},
        {"decryptTrailer16With16ByteBlocks", D, 1, rawSource(withLastByte(randomBytes(33, 3), 16)), {}, kValid, {},
         kNotEncrypted, ""},
        {"decryptTrailer8With8ByteBlocks", D, 4, rawSource(withLastByte(randomBytes(17, 4), 8)), {}, kValid, {},
         kNotEncrypted, ""},
        {"decryptTrailer255", D, 1, rawSource(withLastByte(randomBytes(33, 5), 255)), {}, kValid, {}, kNotEncrypted,
         ""},
        {"decryptOneByteAnnouncingPadding16", D, 1, rawSource({1}), {}, kValid, {}, kNotEncrypted, ""},
        {"decryptOneByteAnnouncingMostPadding16", D, 1, rawSource({15}), {}, kValid, {}, kNotEncrypted, ""},
        {"decryptOneByteAnnouncingPadding8", D, 4, rawSource({7}), {}, kValid, {}, kNotEncrypted, ""},
        {"decrypt16ByteBlocksAs8ByteBlocks", D, 2,
         [](CaseFiles& s) { writeFile(s.source, encryptBytes(randomBytes(20, 6), kKey, 1)); }, {}, kValid, {},
         kNotEncrypted, ""},
        {"decryptAPipe", D, 1, fifoSource, {}, kValid, {}, kNotEncrypted, ""},
        {"decryptADevice", D, 4, zeroDevice, {}, kValid, {}, kNotEncrypted, ""},
        {"decryptSeekFails", D, 1, encryptedSource(100), {}, kValid, firstFails(kSeek), kNotEncrypted, ""},
        {"decryptTellFails", D, 4, encryptedSource(100), {}, kValid, firstFails(kTell), kNotEncrypted, ""},
        {"decryptSourceOf2GiBPlusOne16", D, 1, sparseSource(kTwoGiB + 1), {}, kValid, readErrorAt(1), kNotEncrypted,
         ""},
        {"decryptSourceOf2GiBPlusOne8", D, 4, sparseSource(kTwoGiB + 1), {}, kValid, readErrorAt(1), kNotEncrypted,
         ""},
        {"decryptSourceOf4GiBPlusOne", D, 1, sparseSource(2 * kTwoGiB + 1), {}, kValid, readErrorAt(1), kNotEncrypted,
         ""},
    };
    // clang-format on
}

struct CallOutcome {
    std::int32_t result;
    std::string shown;
};

CallOutcome runCase(const ErrorCase& c, const CaseFiles& setup)
{
    OwnedBstr key;
    if (c.key != KeyKind::null) {
        const Bytes bytes = c.key == KeyKind::valid ? kKey : Bytes{1, 2, 3, 4};
        key.value =
            SysAllocStringByteLen(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned int>(bytes.size()));
    }
    const char* source = setup.nullSource ? nullptr : setup.source.c_str();
    const char* destination = setup.nullDestination ? nullptr : setup.destination.c_str();

    AllocationWatch watch;
    watch.failOn(c.fault.allocationKind, c.fault.allocationAt);
    const FaultyStreams streams(c.fault.stream);
    testing::internal::CaptureStderr();
    const std::int32_t result = c.call == Call::encrypt ? cDIAMOND2encryptFile(source, destination, &key.value, c.mode)
                                                        : cDIAMOND2decryptFile(source, destination, &key.value, c.mode);
    const std::string shown = testing::internal::GetCapturedStderr();
    // Every call gives back what it took, on every exit.
    for (const AllocationKind kind : {AllocationKind::keyTable, AllocationKind::scratch}) {
        const bool refused = kind == c.fault.allocationKind && c.fault.allocationAt > 0 &&
                             watch.allocations(kind) >= c.fault.allocationAt;
        EXPECT_EQ(watch.releases(kind), watch.allocations(kind) - (refused ? 1 : 0))
            << "allocation kind " << static_cast<int>(kind);
    }
    return {result, shown};
}

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

class FileExportFailure : public testing::TestWithParam<ErrorCase> {};

// Each case runs twice: with no file at the destination, and with an older one there. Every
// failure, before or after the destination is opened, leaves the folder exactly as it was: an
// older destination byte for byte and mode for mode, and no new file.
TEST_P(FileExportFailure, ReturnsItsCodeAndLeavesTheFolderRight)
{
    const ErrorCase& c = GetParam();
    for (const bool olderDestination : {false, true}) {
        SCOPED_TRACE(olderDestination ? "with an older destination" : "with no destination");
        TemporaryFolder folder;
        CaseFiles setup{folder, c.mode, folder.file("source"), folder.file("destination")};
        c.source(setup);
        if (c.destination) c.destination(setup);
        if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) return;
        if (olderDestination) {
            if (!setup.plainDestination) break;
            writeFile(setup.destination, kOlderDestination);
            fs::permissions(setup.destination, fs::perms(0604));
        }
        const auto before = listFolder(folder.path);

        const CallOutcome outcome = runCase(c, setup);
        if (setup.heldDescriptor >= 0) close(setup.heldDescriptor);

        EXPECT_EQ(outcome.result, c.expected);
        EXPECT_EQ(outcome.shown, c.shown);
        auto expected = before;
        // Grown by another writer, not by the call.
        if (c.fault.stream.growSourceTo != 0)
            expected["source"] = before.at("source").substr(0, 5) + fileOfSize(c.fault.stream.growSourceTo);
        EXPECT_EQ(listFolder(folder.path), expected);
        if (setup.linkedDevice != nullptr) {
            EXPECT_TRUE(fs::is_character_file(setup.linkedDevice));
        }
    }
}

std::string errorCaseName(const testing::TestParamInfo<ErrorCase>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Codes, FileExportFailure, testing::ValuesIn(errorCases()), errorCaseName);

// ---- Threads ----

// Each call owns its key schedule and buffers, so calls on distinct files may overlap.
TEST(FileExportsThreads, EightCallsAtOnceEachGetTheirOwnResult)
{
    constexpr int kThreads = 8;
    struct Job {
        std::int16_t mode;
        Bytes key, data, encrypted;
        std::string plain, crypt, again;
        std::vector<std::int32_t> results;
    };
    TemporaryFolder folder;
    std::vector<Job> jobs(kThreads);
    for (int i = 0; i < kThreads; ++i) {
        Job& job = jobs[static_cast<std::size_t>(i)];
        const auto n = static_cast<std::uint32_t>(i);
        job.mode = std::array<std::int16_t, 4>{1, 3, 2, 4}[n % 4];
        job.key = randomBytes(5 + n, 100 + n);
        job.data = randomBytes(20000 + 9973 * n, n);
        job.encrypted = encryptBytes(job.data, job.key, job.mode);
        job.plain = folder.file("plain" + std::to_string(i));
        job.crypt = folder.file("crypt" + std::to_string(i));
        job.again = folder.file("again" + std::to_string(i));
        writeFile(job.plain, job.data);
    }
    std::vector<std::thread> threads;
    for (Job& job : jobs)
        threads.emplace_back([&job] {
            for (int round = 0; round < 3; ++round) {
                job.results.push_back(encryptFile(job.plain, job.crypt, job.mode, job.key));
                job.results.push_back(decryptFile(job.crypt, job.again, job.mode, job.key));
            }
        });
    for (std::thread& thread : threads) thread.join();
    for (const Job& job : jobs) {
        SCOPED_TRACE("mode " + std::to_string(job.mode) + ", " + std::to_string(job.data.size()) + " bytes");
        const auto encryptedSize = static_cast<std::int32_t>(job.encrypted.size());
        const auto dataSize = static_cast<std::int32_t>(job.data.size());
        EXPECT_EQ(job.results, (std::vector<std::int32_t>{encryptedSize, dataSize, encryptedSize, dataSize,
                                                          encryptedSize, dataSize}));
        EXPECT_EQ(describeDifference(readFile(job.crypt), job.encrypted), "");
        EXPECT_EQ(describeDifference(readFile(job.again), job.data), "");
    }
}

}  // namespace
