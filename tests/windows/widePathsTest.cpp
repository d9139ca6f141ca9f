// The native interface's file functions with UTF-16 paths, from the static library: names in
// Cyrillic, Greek and CJK inside a folder named so too, which no single ANSI code page spells,
// through the C functions and through diamond2::Cipher's std::filesystem::path members; and the
// failure codes and the removal of a failed destination, which go by the wide names as well.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "../testData.h"
#include "api/fileOperations.h"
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

// The destination's stream fails its first write: the call must remove the file it opened,
// by its wide name.
std::FILE* failingStream = nullptr;
std::size_t failingWrite(const void*, std::size_t, std::size_t, std::FILE* stream)
{
    failingStream = stream;
    return 0;
}
int errorOfFailedWrite(std::FILE* stream) { return stream == failingStream ? 1 : std::ferror(stream); }

struct FailingWrites {
    diamond2::FileOperations operations = diamond2::standardFileOperations();
    FailingWrites()
    {
        operations.write = failingWrite;
        operations.error = errorOfFailedWrite;
        diamond2::setFileOperations(&operations);
    }
    ~FailingWrites()
    {
        diamond2::setFileOperations(nullptr);
        failingStream = nullptr;
    }
    FailingWrites(const FailingWrites&) = delete;
    FailingWrites& operator=(const FailingWrites&) = delete;
};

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

    // A write that fails once the destination is open: the destination goes, by its wide name,
    // through the C function and through the C++ layer (which throws the code).
    DeleteFileW(folder.file(kCjk).c_str());
    {
        const FailingWrites failing;
        EXPECT_EQ(
            diamond2_encrypt_file_w(handle.cipher, folder.file(kCyrillic).c_str(), folder.file(kCjk).c_str(), nullptr),
            DIAMOND2_ERROR_WRITE);
        EXPECT_NE(failingStream, nullptr) << "no write was made";
        EXPECT_FALSE(existsWide(folder.file(kCjk)));
        const diamond2::Cipher cipher(kKey, 1);
        const std::filesystem::path directory(folder.path);
        try {
            cipher.encryptFile(directory / kCyrillic, directory / kCjk);
            ADD_FAILURE() << "no error thrown";
        } catch (const diamond2::Error& error) {
            EXPECT_EQ(error.code(), DIAMOND2_ERROR_WRITE);
        }
        EXPECT_FALSE(existsWide(folder.file(kCjk)));
    }
    EXPECT_EQ(readWide(folder.file(kCyrillic)), data);
}

}  // namespace
