// SPDX-License-Identifier: BSD-2-Clause
// The native interface's file functions with UTF-16 paths, from the static library: names in
// Cyrillic, Greek and CJK inside a folder named so too, which no single ANSI code page spells,
// through the C functions and through diamond2::Cipher's std::filesystem::path members; the
// failure codes, with nothing left of a failed call; and the destination rule where the system
// calls' table lets a test step in: an existing destination kept whole by a failure, no handle
// a child process inherits, a swap before the new file is made, a folder that refuses new files.
#include <gtest/gtest.h>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../testData.h"
#include "platform/fileOperations.h"
#include "diamond2.hpp"

namespace {

const Bytes kKey = {'w', 'i', 'd', 'e', ' ', 'k', 'e', 'y'};

// The names: Cyrillic, Greek, CJK, and all three with spaces in one.
const std::wstring kFolderName = L"папка φάκελος 文件夹";
const std::wstring kCyrillic = L"отчёт за год.txt";
const std::wstring kGreek = L"αρχείο.d2";
const std::wstring kCjk = L"報告書 数据.bin";

bool writeWide(const std::wstring& path, const Bytes& bytes)
{
    std::FILE* file = _wfopen(path.c_str(), L"wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

Bytes readWide(const std::wstring& path)
{
    Bytes bytes;
    std::FILE* file = _wfopen(path.c_str(), L"rb");
    if (file == nullptr) return bytes;
    std::uint8_t buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(file);
    return bytes;
}

bool existsWide(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A fresh folder with the wide name in the user's temporary folder, removed with what it holds.
struct WideFolder {
    std::wstring path;
    WideFolder()
    {
        wchar_t temporary[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH, temporary);
        path = std::wstring(temporary) + kFolderName + L" " + std::to_wstring(GetCurrentProcessId());
        std::filesystem::remove_all(std::filesystem::path(path));
        CreateDirectoryW(path.c_str(), nullptr);
    }
    ~WideFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(path), ignored);
    }
    WideFolder(const WideFolder&) = delete;
    WideFolder& operator=(const WideFolder&) = delete;
    std::wstring file(const std::wstring& name) const { return path + L"\\" + name; }
};

// A cipher of the C interface, freed when it goes.
struct CipherHandle {
    diamond2_cipher* cipher = nullptr;
    explicit CipherHandle(int mode) { diamond2_cipher_new(&cipher, kKey.data(), kKey.size(), mode); }
    ~CipherHandle() { diamond2_cipher_free(cipher); }
    CipherHandle(const CipherHandle&) = delete;
    CipherHandle& operator=(const CipherHandle&) = delete;
};

TEST(WindowsWidePaths, RoundTripThroughTheCFunctionsAndTheCppLayer)
{
    WideFolder folder;
    ASSERT_TRUE(existsWide(folder.path));
    for (const int mode : {1, 4}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        // Across the chunk, with a tail that takes padding.
        const Bytes data = randomBytes(70001, static_cast<std::uint32_t>(mode));
        const diamond2::Cipher cipher(kKey, mode);
        const Bytes encrypted = cipher.encrypt(data);
        ASSERT_TRUE(writeWide(folder.file(kCyrillic), data));

        // C: Cyrillic to Greek, Greek to CJK.
        const CipherHandle handle(mode);
        ASSERT_NE(handle.cipher, nullptr);
        std::uint64_t written = 0;
        ASSERT_EQ(diamond2_encrypt_file_w(handle.cipher, folder.file(kCyrillic).c_str(), folder.file(kGreek).c_str(),
                                          &written),
                  DIAMOND2_OK);
        EXPECT_EQ(written, encrypted.size());
        EXPECT_EQ(readWide(folder.file(kGreek)), encrypted);
        ASSERT_EQ(
            diamond2_decrypt_file_w(handle.cipher, folder.file(kGreek).c_str(), folder.file(kCjk).c_str(), &written),
            DIAMOND2_OK);
        EXPECT_EQ(written, data.size());
        EXPECT_EQ(readWide(folder.file(kCjk)), data);

        // C++: std::filesystem::path holds the names as they are.
        const std::filesystem::path directory(folder.path);
        DeleteFileW(folder.file(kGreek).c_str());
        DeleteFileW(folder.file(kCjk).c_str());
        EXPECT_EQ(cipher.encryptFile(directory / kCyrillic, directory / kCjk), encrypted.size());
        EXPECT_EQ(readWide(folder.file(kCjk)), encrypted);
        EXPECT_EQ(cipher.decryptFile(directory / kCjk, directory / kGreek), data.size());
        EXPECT_EQ(readWide(folder.file(kGreek)), data);
    }
}

// The destination's first write fails: the call must remove the new file it made beside the
// destination, whose name is wide too, and leave nothing else.
diamond2::FileHandle failingFile = diamond2::kNoFile;
std::ptrdiff_t failingWrite(diamond2::FileHandle file, const void*, std::size_t)
{
    failingFile = file;
    SetLastError(ERROR_DISK_FULL);
    return -1;
}

struct FailingWrites {
    diamond2::FileOperations operations = diamond2::standardFileOperations();
    FailingWrites()
    {
        operations.write = failingWrite;
        diamond2::setFileOperations(&operations);
    }
    ~FailingWrites()
    {
        diamond2::setFileOperations(nullptr);
        failingFile = diamond2::kNoFile;
    }
    FailingWrites(const FailingWrites&) = delete;
    FailingWrites& operator=(const FailingWrites&) = delete;
};

// The names in a folder.
std::vector<std::wstring> namesIn(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(folder)))
        names.push_back(entry.path().filename().wstring());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WindowsWidePaths, FailuresGiveTheirCodesAndLeaveNoDestination)
{
    WideFolder folder;
    const CipherHandle handle(1);
    ASSERT_NE(handle.cipher, nullptr);
    const Bytes data = randomBytes(100, 3);
    const Bytes before = {'o', 'l', 'd'};
    ASSERT_TRUE(writeWide(folder.file(kCyrillic), data));
    ASSERT_TRUE(CreateHardLinkW(folder.file(kGreek).c_str(), folder.file(kCyrillic).c_str(), nullptr) != 0);

    // What the destination holds afterwards: what it held before, nothing (it does not exist),
    // or the source's bytes (it is the source).
    enum class After { kept, absent, source };
    struct Case {
        const char* what;
        bool decrypting;
        std::wstring source, destination;
        After after;
        int code;
    };
    const Case cases[] = {
        {"a missing source", false, folder.file(L"нет такого файла.txt"), folder.file(kCjk), After::kept,
         DIAMOND2_ERROR_SOURCE},
        {"a destination in a missing folder", false, folder.file(kCyrillic), folder.file(L"нет\\" + kCjk),
         After::absent, DIAMOND2_ERROR_DESTINATION},
        {"the source under another spelling", false, folder.file(kCyrillic), folder.path + L"\\.\\" + kCyrillic,
         After::source, DIAMOND2_ERROR_DESTINATION},
        {"a hard link to the source", false, folder.file(kCyrillic), folder.file(kGreek), After::source,
         DIAMOND2_ERROR_DESTINATION},
        {"a source that is not encrypted", true, folder.file(kCyrillic), folder.file(kCjk), After::kept,
         DIAMOND2_ERROR_NOT_ENCRYPTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.after == After::kept) {
            ASSERT_TRUE(writeWide(c.destination, before));
        }
        std::uint64_t written = 7;
        const int code =
            c.decrypting ? diamond2_decrypt_file_w(handle.cipher, c.source.c_str(), c.destination.c_str(), &written)
                         : diamond2_encrypt_file_w(handle.cipher, c.source.c_str(), c.destination.c_str(), &written);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(written, 0u);
        EXPECT_EQ(readWide(folder.file(kCyrillic)), data) << "the source changed";
        if (c.after == After::absent) {
            EXPECT_FALSE(existsWide(c.destination));
        } else {
            EXPECT_EQ(readWide(c.destination), c.after == After::kept ? before : data);
        }
        DeleteFileW(folder.file(kCjk).c_str());
    }
    EXPECT_FALSE(existsWide(folder.file(L"нет")));

    // Null paths, as the narrow functions refuse them.
    EXPECT_EQ(diamond2_encrypt_file_w(handle.cipher, nullptr, folder.file(kCjk).c_str(), nullptr),
              DIAMOND2_ERROR_SOURCE);
    EXPECT_EQ(diamond2_encrypt_file_w(handle.cipher, folder.file(kCyrillic).c_str(), nullptr, nullptr),
              DIAMOND2_ERROR_DESTINATION);
    EXPECT_EQ(diamond2_encrypt_file_w(nullptr, folder.file(kCyrillic).c_str(), folder.file(kCjk).c_str(), nullptr),
              DIAMOND2_ERROR_INVALID_ARGUMENT);

    // A write that fails once the destination is open: nothing is left but what was there,
    // through the C function and through the C++ layer (which throws the code).
    DeleteFileW(folder.file(kCjk).c_str());
    const std::vector<std::wstring> namesBefore = namesIn(folder.path);
    {
        const FailingWrites failing;
        EXPECT_EQ(
            diamond2_encrypt_file_w(handle.cipher, folder.file(kCyrillic).c_str(), folder.file(kCjk).c_str(), nullptr),
            DIAMOND2_ERROR_WRITE);
        EXPECT_NE(failingFile, diamond2::kNoFile) << "no write was made";
        EXPECT_EQ(namesIn(folder.path), namesBefore);
        const diamond2::Cipher cipher(kKey, 1);
        const std::filesystem::path directory(folder.path);
        try {
            cipher.encryptFile(directory / kCyrillic, directory / kCjk);
            ADD_FAILURE() << "no error thrown";
        } catch (const diamond2::Error& error) {
            EXPECT_EQ(error.code(), DIAMOND2_ERROR_WRITE);
        }
        EXPECT_EQ(namesIn(folder.path), namesBefore);
    }
    EXPECT_EQ(readWide(folder.file(kCyrillic)), data);
}

// The system calls of a test's own: each open may be looked at, stepped in before or refused.
struct SteppedOpens {
    static inline std::function<DWORD(int use, const wchar_t* path, DWORD disposition)> beforeOpen;
    static inline std::function<void(diamond2::FileHandle)> afterOpen;
    static inline int opens = 0;
    diamond2::FileOperations operations = diamond2::standardFileOperations();
    // before returns 0 to let the open go on, or the error to refuse it with.
    SteppedOpens(std::function<DWORD(int, const wchar_t*, DWORD)> before,
                 std::function<void(diamond2::FileHandle)> after)
    {
        beforeOpen = std::move(before);
        afterOpen = std::move(after);
        opens = 0;
        operations.open = [](const wchar_t* path, std::uint32_t access, std::uint32_t share, std::uint32_t disposition,
                             std::uint32_t attributes) {
            const DWORD refusal = beforeOpen ? beforeOpen(++opens, path, disposition) : 0;
            if (refusal != 0) {
                SetLastError(refusal);
                return diamond2::kNoFile;
            }
            const diamond2::FileHandle file =
                diamond2::standardFileOperations().open(path, access, share, disposition, attributes);
            if (file != diamond2::kNoFile && afterOpen) afterOpen(file);
            return file;
        };
        diamond2::setFileOperations(&operations);
    }
    SteppedOpens(const SteppedOpens&) = delete;
    SteppedOpens& operator=(const SteppedOpens&) = delete;
    ~SteppedOpens()
    {
        diamond2::setFileOperations(nullptr);
        beforeOpen = nullptr;
        afterOpen = nullptr;
    }
};

int encryptWide(const CipherHandle& handle, const std::wstring& source, const std::wstring& destination)
{
    return diamond2_encrypt_file_w(handle.cipher, source.c_str(), destination.c_str(), nullptr);
}

TEST(WindowsWidePaths, TheDestinationRule)
{
    WideFolder folder;
    const CipherHandle handle(1);
    ASSERT_NE(handle.cipher, nullptr);
    const Bytes data = randomBytes(70001, 8);
    const Bytes encrypted = diamond2::Cipher(kKey, 1).encrypt(data);
    const Bytes older = {'o', 'l', 'd', 'e', 'r'};
    const std::wstring source = folder.file(kCyrillic), destination = folder.file(kGreek);
    ASSERT_TRUE(writeWide(source, data));

    {
        SCOPED_TRACE("a write failure keeps an existing destination whole");
        ASSERT_TRUE(writeWide(destination, older));
        const std::vector<std::wstring> namesBefore = namesIn(folder.path);
        const FailingWrites failing;
        EXPECT_EQ(encryptWide(handle, source, destination), DIAMOND2_ERROR_WRITE);
        EXPECT_EQ(readWide(destination), older);
        EXPECT_EQ(namesIn(folder.path), namesBefore);
    }
    {
        SCOPED_TRACE("no handle is inheritable");
        int seen = 0, inheritable = 0;
        const SteppedOpens looking(nullptr, [&](diamond2::FileHandle file) {
            DWORD flags = 0;
            ++seen;
            if (GetHandleInformation(reinterpret_cast<HANDLE>(file), &flags) != 0 && (flags & HANDLE_FLAG_INHERIT) != 0)
                ++inheritable;
        });
        EXPECT_EQ(encryptWide(handle, source, destination), DIAMOND2_OK);
        EXPECT_GE(seen, 3);  // the source, the destination examined, the new file
        EXPECT_EQ(inheritable, 0);
        EXPECT_EQ(readWide(destination), encrypted);
    }
    {
        SCOPED_TRACE("a hard link of the source swapped in before the new file is made");
        DeleteFileW(destination.c_str());
        const SteppedOpens swapping(
            [&](int, const wchar_t*, DWORD disposition) -> DWORD {
                if (disposition == CREATE_NEW) CreateHardLinkW(destination.c_str(), source.c_str(), nullptr);
                return 0;
            },
            nullptr);
        EXPECT_EQ(encryptWide(handle, source, destination), DIAMOND2_OK);
        EXPECT_EQ(readWide(source), data) << "the source was written";
        EXPECT_EQ(readWide(destination), encrypted);
    }
    // The folder refuses new files (as an access list can): the existing destination is written
    // in place; a failure before the first write leaves it whole.
    const auto refusingNewFiles = [](int, const wchar_t*, DWORD disposition) -> DWORD {
        return disposition == CREATE_NEW ? ERROR_ACCESS_DENIED : 0;
    };
    {
        SCOPED_TRACE("a folder that refuses new files");
        DeleteFileW(destination.c_str());
        ASSERT_TRUE(writeWide(destination, older));
        const std::vector<std::wstring> namesBefore = namesIn(folder.path);
        const SteppedOpens refusing(refusingNewFiles, nullptr);
        EXPECT_EQ(encryptWide(handle, source, destination), DIAMOND2_OK);
        EXPECT_EQ(readWide(destination), encrypted);
        EXPECT_EQ(namesIn(folder.path), namesBefore);
        ASSERT_TRUE(writeWide(destination, older));
        EXPECT_EQ(encryptWide(handle, folder.file(L"нет такого файла"), destination), DIAMOND2_ERROR_SOURCE);
        EXPECT_EQ(diamond2_encrypt_file_w(handle.cipher, folder.path.c_str(), destination.c_str(), nullptr),
                  DIAMOND2_ERROR_SOURCE);
        EXPECT_EQ(readWide(destination), older);
    }
    {
        SCOPED_TRACE("a new destination where the folder refuses new files");
        const SteppedOpens refusing(refusingNewFiles, nullptr);
        EXPECT_EQ(encryptWide(handle, source, folder.file(kCjk)), DIAMOND2_ERROR_DESTINATION);
        EXPECT_FALSE(existsWide(folder.file(kCjk)));
    }
}

// The native interface's outputs on Windows, with a wide name: a new file beside the destination
// while it is written, which no other program can open, put in place by the commit or gone with
// the discard; an existing file needs DIAMOND2_OUTPUT_REPLACE; the source refused; NUL in place.
TEST(WindowsWidePaths, OutputsBesideTheDestination)
{
    WideFolder folder;
    const Bytes data = randomBytes(1000, 9);
    const Bytes older = {'o', 'l', 'd'};
    const std::wstring destination = folder.file(kCjk);
    ASSERT_TRUE(writeWide(destination, older));
    diamond2_output* output = nullptr;
    EXPECT_EQ(diamond2_output_open_w(&output, destination.c_str(), 0, -1), DIAMOND2_ERROR_DESTINATION_EXISTS);
    ASSERT_EQ(diamond2_output_open_w(&output, destination.c_str(), DIAMOND2_OUTPUT_REPLACE, -1), DIAMOND2_OK);
    EXPECT_EQ(diamond2_output_kind(output), DIAMOND2_OUTPUT_REPLACED_FILE);
    ASSERT_NE(diamond2_output_temporary_path_w(output), nullptr);
    const std::wstring beside = diamond2_output_temporary_path_w(output);
    EXPECT_TRUE(existsWide(beside));
    EXPECT_EQ(CreateFileW(beside.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE)
        << "another program opened the file while it is written";
    EXPECT_EQ(diamond2_output_write(output, data.data(), data.size()), DIAMOND2_OK);
    EXPECT_EQ(readWide(destination), older);
    EXPECT_EQ(diamond2_output_commit(output), DIAMOND2_OK);
    EXPECT_EQ(readWide(destination), data);
    EXPECT_FALSE(existsWide(beside));

    const std::vector<std::wstring> namesBefore = namesIn(folder.path);
    ASSERT_EQ(diamond2_output_open_w(&output, folder.file(kGreek).c_str(), 0, -1), DIAMOND2_OK);
    EXPECT_EQ(diamond2_output_kind(output), DIAMOND2_OUTPUT_NEW_FILE);
    EXPECT_EQ(diamond2_output_write(output, data.data(), data.size()), DIAMOND2_OK);
    diamond2_output_discard(output);
    EXPECT_EQ(namesIn(folder.path), namesBefore);

    const int source = _wopen(destination.c_str(), _O_RDONLY | _O_BINARY);
    ASSERT_GE(source, 0);
    EXPECT_EQ(diamond2_output_open_w(&output, destination.c_str(), DIAMOND2_OUTPUT_REPLACE, source),
              DIAMOND2_ERROR_DESTINATION_IS_SOURCE);
    _close(source);
    ASSERT_EQ(diamond2_output_open(&output, "NUL", 0, -1), DIAMOND2_OK);
    EXPECT_EQ(diamond2_output_temporary_path(output), nullptr);
    EXPECT_EQ(diamond2_output_write(output, data.data(), data.size()), DIAMOND2_OK);
    EXPECT_EQ(diamond2_output_commit(output), DIAMOND2_OK);
    EXPECT_EQ(readWide(destination), data);
}

}  // namespace
