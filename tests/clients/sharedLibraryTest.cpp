// Loads the shared library the way a client does, with dlopen, and calls it only through
// the names it exports: the load notification has built the CRC table, the known answer
// comes out, and nothing but the exported names can be resolved.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using Bstr = unsigned short*;
using Alloc = Bstr (*)(const char*, unsigned int);
using Length = unsigned int (*)(Bstr);
using Free = void (*)(Bstr);
using Cipher = Bstr (*)(Bstr*, Bstr*, short);
using FileCipher = int (*)(const char*, const char*, Bstr*, short);
using Version = double (*)();

struct Library {
    void* handle = dlopen(DIAMOND2_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ~Library()
    {
        if (handle != nullptr) dlclose(handle);
    }
    template <typename T>
    T find(const char* name) const
    {
        return reinterpret_cast<T>(dlsym(handle, name));
    }
};

TEST(SharedLibrary, ExportsTheFiveFunctionsAndTheStringFunctions)
{
    Library library;
    ASSERT_NE(library.handle, nullptr) << dlerror();
    for (const char* name : {"cDIAMOND2decrypt", "cDIAMOND2decryptFile", "cDIAMOND2encrypt", "cDIAMOND2encryptFile",
                             "cGetVersion", "SysAllocStringByteLen", "SysStringByteLen", "SysFreeString"})
        EXPECT_NE(library.find<void*>(name), nullptr) << name;
    for (const char* hidden : {"buildCrc32Table", "crc32Table", "_Z15buildCrc32Tablev", "_Z10decodeModes",
                               "CoTaskMemAlloc", "MessageBoxA", "_Z14CoTaskMemAllocm"})
        EXPECT_EQ(library.find<void*>(hidden), nullptr) << hidden;
}

TEST(SharedLibrary, GivesTheKnownAnswerThroughItsExports)
{
    Library library;
    ASSERT_NE(library.handle, nullptr) << dlerror();
    auto alloc = library.find<Alloc>("SysAllocStringByteLen");
    auto length = library.find<Length>("SysStringByteLen");
    auto release = library.find<Free>("SysFreeString");
    auto encrypt = library.find<Cipher>("cDIAMOND2encrypt");
    auto version = library.find<Version>("cGetVersion");
    ASSERT_TRUE(alloc && length && release && encrypt && version);
    EXPECT_EQ(version(), 1.1);
    // First row of the byte-string known answers: mode 1, key 2334333c55, data 8c.
    const unsigned char keyBytes[] = {0x23, 0x34, 0x33, 0x3c, 0x55};
    Bstr key = alloc(reinterpret_cast<const char*>(keyBytes), 5);
    Bstr data = alloc("\x8c", 1);
    Bstr cipher = encrypt(&data, &key, 1);
    ASSERT_EQ(length(cipher), 17u);
    const unsigned char expected[] = {0x48, 0x71, 0xe3, 0x1e, 0x57, 0xa1, 0xab, 0xe5, 0x3e,
                                      0xc3, 0xf9, 0x9e, 0x5b, 0x54, 0xff, 0x82, 0x0f};
    EXPECT_EQ(std::memcmp(cipher, expected, 17), 0);
    // The string layout: length just before the pointer, two zero bytes after the data.
    unsigned int prefix;
    std::memcpy(&prefix, reinterpret_cast<unsigned char*>(cipher) - 4, 4);
    EXPECT_EQ(prefix, 17u);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(cipher)[17], 0);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(cipher)[18], 0);
    release(cipher);
    release(data);
    release(key);
    EXPECT_EQ(length(nullptr), 0u);
    release(nullptr);
}

// The calls of the README's Python client, through the names alone: the known answer decrypted,
// and a file of 40000 bytes through both file functions in mode 4, equal to the byte string's
// form, written again over the old destination, and refused with a 4-byte key. A cross build's
// library cannot be loaded into the build machine's python: this is that client's part there.
TEST(SharedLibrary, DecryptsAndEnciphersFilesThroughItsExports)
{
    Library library;
    ASSERT_NE(library.handle, nullptr) << dlerror();
    auto alloc = library.find<Alloc>("SysAllocStringByteLen");
    auto length = library.find<Length>("SysStringByteLen");
    auto release = library.find<Free>("SysFreeString");
    auto encrypt = library.find<Cipher>("cDIAMOND2encrypt");
    auto decrypt = library.find<Cipher>("cDIAMOND2decrypt");
    auto encryptFile = library.find<FileCipher>("cDIAMOND2encryptFile");
    auto decryptFile = library.find<FileCipher>("cDIAMOND2decryptFile");
    ASSERT_TRUE(alloc && length && release && encrypt && decrypt && encryptFile && decryptFile);
    const auto text = [&](Bstr string) { return std::string(reinterpret_cast<const char*>(string), length(string)); };

    const char answer[] = "\x48\x71\xe3\x1e\x57\xa1\xab\xe5\x3e\xc3\xf9\x9e\x5b\x54\xff\x82\x0f";
    Bstr answerKey = alloc("\x23\x34\x33\x3c\x55", 5);
    Bstr sealed = alloc(answer, 17);
    Bstr opened = decrypt(&sealed, &answerKey, 1);
    EXPECT_EQ(text(opened), "\x8c");
    release(opened);
    release(sealed);
    release(answerKey);

    std::string folder = (std::filesystem::temp_directory_path() / "diamond2-client-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string source = folder + "/a", target = folder + "/a.d2", back = folder + "/a.out";
    const std::string data(40000, 'x');
    std::ofstream(source, std::ios::binary) << data;
    const auto contents = [](const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    };
    Bstr key = alloc("secret key", 10);
    Bstr plain = alloc(data.data(), static_cast<unsigned int>(data.size()));
    Bstr cipher = encrypt(&plain, &key, 4);
    EXPECT_EQ(encryptFile(source.c_str(), target.c_str(), &key, 4), 40001);
    EXPECT_EQ(decryptFile(target.c_str(), back.c_str(), &key, 4), 40000);
    EXPECT_TRUE(contents(target) == text(cipher));
    EXPECT_TRUE(contents(back) == data);
    EXPECT_EQ(encryptFile(source.c_str(), target.c_str(), &key, 4), 40001);
    Bstr shortKey = alloc("four", 4);
    EXPECT_EQ(encryptFile(source.c_str(), target.c_str(), &shortKey, 4), -1);
    release(shortKey);
    release(cipher);
    release(plain);
    release(key);
    std::filesystem::remove_all(folder);
}

}  // namespace
