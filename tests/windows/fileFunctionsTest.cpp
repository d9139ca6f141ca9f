// SPDX-License-Identifier: BSD-2-Clause
// The file exports through the DLL with Windows paths: drive letters and backslashes, other
// spellings of the same paths, the refusal to write over the source under any spelling, and
// each error code a caller can cause, with an existing destination left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dllClient.h"

namespace {

const Bytes kKey = textBytes("file key 1");
const Bytes kKept = textBytes("an existing destination");

std::string withSlashes(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string upperCased(std::string path)
{
    for (char& c : path) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return path;
}

// Runs with the current folder moved, for relative paths, and puts it back.
struct CurrentFolder {
    char saved[MAX_PATH + 1] = {};
    explicit CurrentFolder(const std::string& path)
    {
        GetCurrentDirectoryA(MAX_PATH, saved);
        SetCurrentDirectoryA(path.c_str());
    }
    ~CurrentFolder() { SetCurrentDirectoryA(saved); }
};

TEST(WindowsFiles, RoundTripAsTheByteStringsDo)
{
    ASSERT_TRUE(loaded());
    TemporaryFolder folder;
    const std::string plain = folder.file("plain.bin"), encrypted = folder.file("plain.d2"),
                      restored = folder.file("restored.bin");
    // Around the 32768-byte chunk, and several chunks with a tail.
    for (std::int16_t mode : {std::int16_t{1}, std::int16_t{4}}) {
        for (std::size_t length : {1u, 32767u, 32768u, 32769u, 100003u}) {
            const Bytes data = randomBytes(length, static_cast<std::uint32_t>(length));
            writeFile(plain, data);
            const Bytes expected = encryptBytes(data, kKey, mode);
            EXPECT_EQ(encryptFile(plain, encrypted, kKey, mode), static_cast<std::int32_t>(expected.size()))
                << "mode " << mode << ", " << length << " bytes";
            EXPECT_EQ(readFile(encrypted), expected) << "mode " << mode << ", " << length << " bytes";
            EXPECT_EQ(decryptFile(encrypted, restored, kKey, mode), static_cast<std::int32_t>(length));
            EXPECT_EQ(readFile(restored), data) << "mode " << mode << ", " << length << " bytes";
        }
    }
    // Text-mode streams would turn \n into \r\n and stop reading at Ctrl-Z.
    const Bytes textLike = textBytes("one\r\ntwo\nthree\x1a after Ctrl-Z\r\n\x1a");
    writeFile(plain, textLike);
    const Bytes textCipher = encryptBytes(textLike, kKey, 1);
    EXPECT_EQ(encryptFile(plain, encrypted, kKey, 1), static_cast<std::int32_t>(textCipher.size()));
    EXPECT_EQ(readFile(encrypted), textCipher);
    EXPECT_EQ(decryptFile(encrypted, restored, kKey, 1), static_cast<std::int32_t>(textLike.size()));
    EXPECT_EQ(readFile(restored), textLike);
    // An empty file encrypts to the lone trailer byte and back to nothing.
    writeFile(plain, {});
    EXPECT_EQ(encryptFile(plain, encrypted, kKey, 1), 1);
    EXPECT_EQ(readFile(encrypted), Bytes{0});
    EXPECT_EQ(decryptFile(encrypted, restored, kKey, 1), 0);
    EXPECT_EQ(readFile(restored), Bytes{});
}

// Spellings of a file in the folder; each gets the folder's full path and the file name.
struct Spelling {
    const char* what;
    std::string (*spell)(const std::string& folder, const std::string& name);
};

const Spelling kSpellings[] = {
    {"drive letter and backslashes", [](const std::string& f, const std::string& n) { return f + "\\" + n; }},
    {"forward slashes", [](const std::string& f, const std::string& n) { return withSlashes(f + "\\" + n); }},
    {"upper case", [](const std::string& f, const std::string& n) { return upperCased(f + "\\" + n); }},
    {"a detour through a subfolder", [](const std::string& f, const std::string& n) { return f + "\\sub\\..\\" + n; }},
    {"relative to the current folder", [](const std::string&, const std::string& n) { return n; }},
};

TEST(WindowsFiles, TakePathsAsTheCallerSpellsThem)
{
    ASSERT_TRUE(loaded());
    TemporaryFolder folder;
    ASSERT_EQ(folder.path.substr(1, 2), ":\\") << folder.path;  // a drive letter, then backslashes
    ASSERT_NE(CreateDirectoryA(folder.file("sub").c_str(), nullptr), 0);
    CurrentFolder inFolder(folder.path);
    const Bytes data = textBytes("a report, with spaces and dots in its name");
    const Bytes expected = encryptBytes(data, kKey, 3);
    for (const Spelling& spelling : kSpellings) {
        const std::string plain = "my report.v2.txt", encrypted = "my report.v2.d2", restored = "restored.txt";
        writeFile(folder.file(plain), data);
        EXPECT_EQ(encryptFile(spelling.spell(folder.path, plain), spelling.spell(folder.path, encrypted), kKey, 3),
                  static_cast<std::int32_t>(expected.size()))
            << spelling.what << ": " << spelling.spell(folder.path, plain);
        EXPECT_EQ(readFile(folder.file(encrypted)), expected) << spelling.what;
        EXPECT_EQ(decryptFile(spelling.spell(folder.path, encrypted), spelling.spell(folder.path, restored), kKey, 3),
                  static_cast<std::int32_t>(data.size()))
            << spelling.what;
        EXPECT_EQ(readFile(folder.file(restored)), data) << spelling.what;
        for (const std::string& name : {plain, encrypted, restored}) DeleteFileA(folder.file(name).c_str());
    }
}

TEST(WindowsFiles, RefuseToWriteOverTheirSourceUnderAnySpelling)
{
    ASSERT_TRUE(loaded());
    TemporaryFolder folder;
    ASSERT_NE(CreateDirectoryA(folder.file("sub").c_str(), nullptr), 0);
    CurrentFolder inFolder(folder.path);
    const Bytes plainData = textBytes("must survive");
    const Bytes encryptedData = encryptBytes(plainData, kKey, 1);
    writeFile(folder.file("plain.txt"), plainData);
    writeFile(folder.file("sealed.d2"), encryptedData);
    ASSERT_NE(CreateHardLinkA(folder.file("plain link.txt").c_str(), folder.file("plain.txt").c_str(), nullptr), 0);
    ASSERT_NE(CreateHardLinkA(folder.file("sealed link.d2").c_str(), folder.file("sealed.d2").c_str(), nullptr), 0);

    for (const Spelling& spelling : kSpellings) {
        EXPECT_EQ(encryptFile(folder.file("plain.txt"), spelling.spell(folder.path, "plain.txt"), kKey, 1), -22)
            << spelling.what;
        EXPECT_EQ(decryptFile(folder.file("sealed.d2"), spelling.spell(folder.path, "sealed.d2"), kKey, 1), -22)
            << spelling.what;
    }
    EXPECT_EQ(encryptFile(folder.file("plain.txt"), folder.file("plain link.txt"), kKey, 1), -22) << "hard link";
    EXPECT_EQ(decryptFile(folder.file("sealed.d2"), folder.file("sealed link.d2"), kKey, 1), -22) << "hard link";
    EXPECT_EQ(readFile(folder.file("plain.txt")), plainData);
    EXPECT_EQ(readFile(folder.file("sealed.d2")), encryptedData);

    // A copy with the same bytes is another file.
    writeFile(folder.file("copy.txt"), plainData);
    EXPECT_EQ(encryptFile(folder.file("plain.txt"), folder.file("copy.txt"), kKey, 1),
              static_cast<std::int32_t>(encryptedData.size()));
}

enum class Source { plain, bytes, missing, folder, heldOpen, nullPath, tooLong, sparse };
enum class Destination { fresh, existing, missingFolder, folder, heldOpen, nullPath, tooLong };

struct Failure {
    const char* what;
    bool decrypting;
    Source source;
    const char* sourceHex;  // the source's bytes, for Source::bytes
    Destination destination;
    int keyLength;  // -1: a null BSTR
    std::int16_t mode;
    std::int32_t code;
    std::uint64_t sparseSize = 0;  // for Source::sparse
};

constexpr std::uint64_t kTwoGiB = std::uint64_t{1} << 31;
constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;

// A valid 17-byte file for 16-byte blocks, and a valid 9-byte one for 8-byte blocks.
#define SEVENTEEN "000102030405060708090a0b0c0d0e0f"
const Failure kFailures[] = {
    {"encrypting with a four-byte key", false, Source::plain, nullptr, Destination::existing, 4, 1, -1},
    {"encrypting with an empty key", false, Source::plain, nullptr, Destination::existing, 0, 1, -1},
    {"encrypting with a null key", false, Source::plain, nullptr, Destination::existing, -1, 1, -1},
    {"decrypting with a four-byte key", true, Source::bytes, SEVENTEEN "00", Destination::existing, 4, 1, -1},
    {"decrypting with a null key", true, Source::bytes, SEVENTEEN "00", Destination::fresh, -1, 1, -1},
    {"short key before a missing source", false, Source::missing, nullptr, Destination::existing, 3, 1, -1},
    {"encrypting a missing source", false, Source::missing, nullptr, Destination::existing, 10, 1, -21},
    {"decrypting a missing source", true, Source::missing, nullptr, Destination::existing, 10, 1, -21},
    {"a folder as the source", false, Source::folder, nullptr, Destination::existing, 10, 1, -21},
    {"a source held open without sharing", false, Source::heldOpen, nullptr, Destination::existing, 10, 1, -21},
    {"a null source path", false, Source::nullPath, nullptr, Destination::existing, 10, 1, -21},
    {"a source path of 256 characters", true, Source::tooLong, nullptr, Destination::existing, 10, 1, -21},
    {"a destination in a missing folder", false, Source::plain, nullptr, Destination::missingFolder, 10, 1, -22},
    {"a folder as the destination", false, Source::plain, nullptr, Destination::folder, 10, 1, -22},
    {"a destination held open without sharing", false, Source::plain, nullptr, Destination::heldOpen, 10, 1, -22},
    {"a null destination path", false, Source::plain, nullptr, Destination::nullPath, 10, 1, -22},
    {"a destination path of 256 characters", true, Source::bytes, SEVENTEEN "00", Destination::tooLong, 10, 1, -22},
    {"decrypting an empty file", true, Source::bytes, "", Destination::existing, 10, 1, -61},
    {"decrypting 16 bytes in 16-byte blocks", true, Source::bytes, SEVENTEEN, Destination::existing, 10, 1, -61},
    {"decrypting 18 bytes in 16-byte blocks", true, Source::bytes, SEVENTEEN "0000", Destination::existing, 10, 1, -61},
    {"decrypting a trailer of 16", true, Source::bytes, SEVENTEEN "10", Destination::existing, 10, 1, -61},
    {"decrypting a trailer of 8 in 8-byte blocks", true, Source::bytes, "000102030405060708", Destination::existing, 10,
     4, -61},
    {"decrypting one byte that claims padding", true, Source::bytes, "01", Destination::existing, 10, 4, -61},
    {"decrypting 8-byte blocks as 16-byte ones", true, Source::bytes, "000102030405060700", Destination::existing, 10,
     1, -61},
    {"decrypting a malformed file to a new name", true, Source::bytes, SEVENTEEN "11", Destination::fresh, 10, 1, -61},
    // Sizes that a 32-bit long or a size cut to 32 bits would take for small, valid ones. The
    // destination's folder is missing, so that a size let through ends the call at once (-22).
    {"encrypting a source of 4 GiB", false, Source::sparse, nullptr, Destination::missingFolder, 10, 4, -21, kFourGiB},
    {"encrypting a source of 4 GiB and 5 bytes", false, Source::sparse, nullptr, Destination::missingFolder, 10, 1, -21,
     kFourGiB + 5},
    {"decrypting a source of 4 GiB and 1 byte", true, Source::sparse, nullptr, Destination::missingFolder, 10, 1, -61,
     kFourGiB + 1},
    {"decrypting a source of 4 GiB and 9 bytes", true, Source::sparse, nullptr, Destination::missingFolder, 10, 4, -61,
     kFourGiB + 9},
    {"decrypting a source of 2 GiB and 1 byte", true, Source::sparse, nullptr, Destination::missingFolder, 10, 1, -61,
     kTwoGiB + 1},
};
#undef SEVENTEEN

// A file of zeros that takes no disk: marked sparse, then extended. False, with the reason,
// when the system cannot make one, or gives it disk all the same.
testing::AssertionResult makeSparseFile(const std::string& path, std::uint64_t size)
{
    HANDLE file =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return testing::AssertionFailure() << "cannot create " << path;
    DWORD returned = 0;
    const bool marked = DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr) != 0;
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    const bool extended = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(file) != 0;
    FILE_STANDARD_INFO info{};
    const bool known = GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof info) != 0;
    CloseHandle(file);
    if (!marked) return testing::AssertionFailure() << "FSCTL_SET_SPARSE failed: " << GetLastError();
    if (!extended || !known || static_cast<std::uint64_t>(info.EndOfFile.QuadPart) != size)
        return testing::AssertionFailure() << "cannot extend " << path << " to " << size << " bytes";
    if (info.AllocationSize.QuadPart > (1 << 20))
        return testing::AssertionFailure() << path << " takes " << info.AllocationSize.QuadPart << " bytes of disk";
    return testing::AssertionSuccess();
}

// Holds a file open with no sharing, as another program might.
struct HeldOpen {
    HANDLE handle = INVALID_HANDLE_VALUE;
    explicit HeldOpen(const std::string& path)
        : handle(
              CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr))
    {
    }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;
    ~HeldOpen() { release(); }
    void release()
    {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }
};

TEST(WindowsFiles, ReportEachCauseWithItsCodeAndLeaveTheDestination)
{
    ASSERT_TRUE(loaded());
    for (const Failure& failure : kFailures) {
        SCOPED_TRACE(failure.what);
        TemporaryFolder folder;
        const Bytes plainData = textBytes("plain data that stays");
        std::string source = folder.file("source.bin"), destination = folder.file("destination.bin");
        const Bytes sourceData = failure.source == Source::bytes ? fromHex(failure.sourceHex) : plainData;
        if (failure.source == Source::plain || failure.source == Source::bytes || failure.source == Source::heldOpen)
            writeFile(source, sourceData);
        if (failure.source == Source::folder) {
            ASSERT_NE(CreateDirectoryA(source.c_str(), nullptr), 0);
        }
        if (failure.source == Source::sparse) {
            ASSERT_TRUE(makeSparseFile(source, failure.sparseSize));
        }
        if (failure.source == Source::tooLong) source = folder.path + "\\" + std::string(255 - folder.path.size(), 'x');
        ASSERT_TRUE(failure.source != Source::tooLong || source.size() == 256);

        const bool keeps = failure.destination == Destination::existing || failure.destination == Destination::heldOpen;
        if (keeps) writeFile(destination, kKept);
        if (failure.destination == Destination::missingFolder) destination = folder.file("missing\\destination.bin");
        if (failure.destination == Destination::folder) {
            destination = folder.file("a folder");
            ASSERT_NE(CreateDirectoryA(destination.c_str(), nullptr), 0);
        }
        if (failure.destination == Destination::tooLong)
            destination = folder.path + "\\" + std::string(255 - folder.path.size(), 'y');

        HeldOpen sourceHeld(failure.source == Source::heldOpen ? source : std::string());
        HeldOpen destinationHeld(failure.destination == Destination::heldOpen ? destination : std::string());
        ASSERT_TRUE(failure.source != Source::heldOpen || sourceHeld.handle != INVALID_HANDLE_VALUE);
        ASSERT_TRUE(failure.destination != Destination::heldOpen || destinationHeld.handle != INVALID_HANDLE_VALUE);

        OwnedBstr key(failure.keyLength < 0 ? OwnedBstr()
                                            : OwnedBstr(Bytes(kKey.begin(), kKey.begin() + failure.keyLength)));
        const char* sourceArgument = failure.source == Source::nullPath ? nullptr : source.c_str();
        const char* destinationArgument = failure.destination == Destination::nullPath ? nullptr : destination.c_str();
        FileFunction call = failure.decrypting ? diamond2().decryptFile : diamond2().encryptFile;
        EXPECT_EQ(call(sourceArgument, destinationArgument, &key.value, failure.mode), failure.code);

        sourceHeld.release();
        destinationHeld.release();
        if (failure.source == Source::sparse) {
            WIN32_FILE_ATTRIBUTE_DATA attributes{};
            ASSERT_NE(GetFileAttributesExA(source.c_str(), GetFileExInfoStandard, &attributes), 0);
            EXPECT_EQ((std::uint64_t{attributes.nFileSizeHigh} << 32) | attributes.nFileSizeLow, failure.sparseSize);
        } else if (fileExists(source) && failure.source != Source::folder) {
            EXPECT_EQ(readFile(source), sourceData);
        }
        if (keeps) {
            EXPECT_EQ(readFile(destination), kKept);
        }
        if (failure.destination == Destination::fresh || failure.destination == Destination::missingFolder) {
            EXPECT_FALSE(fileExists(destination));
        }
    }
}

// The names in a folder, sorted.
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search, &found) != 0);
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// A call that fails once its destination is open leaves an existing destination byte for byte
// as it was, and no other file. The read error: a source that another program has locked, or,
// under wine, which does not keep others from reading a locked range, Linux's memory file of
// the process, whose first page is never mapped.
TEST(WindowsFiles, AFailureAfterOpeningLeavesTheDestinationAsItWas)
{
    ASSERT_TRUE(loaded());
    TemporaryFolder folder;
    std::string source = folder.file("locked.bin");
    const std::string destination = folder.file("older.d2");
    writeFile(source, randomBytes(100000, 6));
    writeFile(destination, kKept);
    HANDLE holder = CreateFileA(source.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    OVERLAPPED whole{};
    ASSERT_NE(LockFileEx(holder, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole), 0);
    const auto readFails = [](const std::string& path) {
        HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (reader == INVALID_HANDLE_VALUE) return false;
        char byte = 0;
        DWORD got = 0;
        const bool failed = ReadFile(reader, &byte, 1, &got, nullptr) == 0;
        CloseHandle(reader);
        return failed;
    };
    if (!readFails(source)) source = "Z:\\proc\\self\\mem";
    const bool failing = readFails(source);
    const std::vector<std::string> before = namesIn(folder.path);
    if (failing) {
        EXPECT_EQ(encryptFile(source, destination, kKey, 1), -31) << source;
        EXPECT_EQ(readFile(destination), kKept);
        EXPECT_EQ(namesIn(folder.path), before);
    }
    UnlockFileEx(holder, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(holder);
    if (!failing) GTEST_SKIP() << "no source here whose reads fail once it is open";
}

// A destination that another program holds open for writing, sharing it as the C library's
// streams do (no delete sharing, so its name cannot be replaced): written in place, as the
// call always could; shared for deleting too, it is replaced. Either way the same-file check
// sees through the other program's handle, and refuses the source held open so.
TEST(WindowsFiles, DestinationsHeldOpenForWritingByAnotherProgram)
{
    ASSERT_TRUE(loaded());
    TemporaryFolder folder;
    const Bytes data = textBytes("plain text held open");
    const Bytes encrypted = encryptBytes(data, kKey, 1);
    const std::string source = folder.file("plain.txt"), destination = folder.file("held.d2");
    writeFile(source, data);
    for (const DWORD sharing :
         {DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE}}) {
        SCOPED_TRACE(sharing & FILE_SHARE_DELETE ? "shared for deleting" : "not shared for deleting");
        writeFile(destination, kKept);
        HANDLE holder = CreateFileA(destination.c_str(), GENERIC_WRITE, sharing, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        EXPECT_EQ(encryptFile(source, destination, kKey, 1), static_cast<std::int32_t>(encrypted.size()));
        CloseHandle(holder);
        EXPECT_EQ(readFile(destination), encrypted);
        EXPECT_EQ(namesIn(folder.path), (std::vector<std::string>{"held.d2", "plain.txt"}));

        HANDLE sourceHolder =
            CreateFileA(source.c_str(), GENERIC_WRITE, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(sourceHolder, INVALID_HANDLE_VALUE);
        EXPECT_EQ(encryptFile(source, folder.path + "\\.\\plain.txt", kKey, 1), -22);
        CloseHandle(sourceHolder);
        EXPECT_EQ(readFile(source), data);
    }
}

// A replaced file keeps what it had of its own: its attributes, here hidden.
TEST(WindowsFiles, AReplacedFileKeepsItsAttributes)
{
    ASSERT_TRUE(loaded());
    TemporaryFolder folder;
    const std::string source = folder.file("plain.txt"), destination = folder.file("hidden.d2");
    writeFile(source, textBytes("plain"));
    writeFile(destination, kKept);
    ASSERT_NE(SetFileAttributesA(destination.c_str(), FILE_ATTRIBUTE_HIDDEN), 0);
    if ((GetFileAttributesA(destination.c_str()) & FILE_ATTRIBUTE_HIDDEN) == 0)
        GTEST_SKIP() << "this file system keeps no hidden attribute";
    EXPECT_EQ(encryptFile(source, destination, kKey, 1), 17);
    EXPECT_NE(GetFileAttributesA(destination.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(readFile(destination), encryptBytes(textBytes("plain"), kKey, 1));
}

// Devices are written in place and stay: the null device; under wine also Linux's full
// device, whose write failure is the call's, with nothing made beside it.
TEST(WindowsFiles, DevicesAreWrittenInPlace)
{
    ASSERT_TRUE(loaded());
    TemporaryFolder folder;
    writeFile(folder.file("plain.txt"), textBytes("to nowhere"));
    EXPECT_EQ(encryptFile(folder.file("plain.txt"), "NUL", kKey, 1), 17);
    EXPECT_EQ(namesIn(folder.path), (std::vector<std::string>{"plain.txt"}));
    const std::string full = "Z:\\dev\\full";
    const auto present = [&full] {
        HANDLE device =
            CreateFileA(full.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (device == INVALID_HANDLE_VALUE) return false;
        CloseHandle(device);
        return true;
    };
    if (!present()) GTEST_SKIP() << "no full device here";
    EXPECT_EQ(encryptFile(folder.file("plain.txt"), full, kKey, 1), -41);
    EXPECT_TRUE(present());
    EXPECT_EQ(namesIn(folder.path), (std::vector<std::string>{"plain.txt"}));
}

// A named pipe's server meets each open of its name as a client: with one instance, a second
// open finds it busy. The call connects once and writes through that connection; a server
// that hangs up part way is a write failure.
TEST(WindowsFiles, NamedPipesAreWrittenThroughOneConnection)
{
    ASSERT_TRUE(loaded());
    TemporaryFolder folder;
    const Bytes plain = textBytes(std::string(100000, 'p'));
    writeFile(folder.file("plain.txt"), plain);
    const Bytes whole = encryptBytes(plain, kKey, 1);
    struct Case {
        std::size_t serverReads;
        std::int32_t code;
    };
    for (const Case c : {Case{whole.size(), static_cast<std::int32_t>(whole.size())}, Case{100, -41}}) {
        SCOPED_TRACE(c.serverReads);
        const std::string name = "\\\\.\\pipe\\diamond2-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(c.serverReads);
        const HANDLE pipe = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536,
                                             65536, 0, nullptr);
        ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << GetLastError();
        Bytes received;
        std::thread server([&] {
            if (ConnectNamedPipe(pipe, nullptr) == 0 && GetLastError() != ERROR_PIPE_CONNECTED) return;
            std::uint8_t piece[4096];
            while (received.size() < c.serverReads) {
                DWORD got = 0;
                const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(sizeof piece, c.serverReads - received.size()));
                if (ReadFile(pipe, piece, asked, &got, nullptr) == 0 || got == 0) break;
                received.insert(received.end(), piece, piece + got);
            }
            DisconnectNamedPipe(pipe);
        });
        EXPECT_EQ(encryptFile(folder.file("plain.txt"), name, kKey, 1), c.code);
        // A server still waiting for a client, once the call is over, is let go by one.
        const HANDLE late = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (late != INVALID_HANDLE_VALUE) CloseHandle(late);
        server.join();
        CloseHandle(pipe);
        EXPECT_TRUE(received == Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.serverReads)));
        EXPECT_EQ(namesIn(folder.path), (std::vector<std::string>{"plain.txt"}));
    }
}

TEST(WindowsFiles, RefuseAReadOnlyDestinationAndLeaveIt)
{
    ASSERT_TRUE(loaded());
    TemporaryFolder folder;
    const std::string source = folder.file("source.txt"), destination = folder.file("read-only.d2");
    writeFile(source, textBytes("plain"));
    writeFile(destination, kKept);
    ASSERT_NE(SetFileAttributesA(destination.c_str(), FILE_ATTRIBUTE_READONLY), 0);
    // Wine keeps the attribute as the file's write permission, which root does not need.
    HANDLE probe = CreateFileA(destination.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        GTEST_SKIP() << "this system opens read-only files for writing (wine run as root)";
    }
    EXPECT_EQ(encryptFile(source, destination, kKey, 1), -22);
    EXPECT_EQ(readFile(destination), kKept);
}

}  // namespace
