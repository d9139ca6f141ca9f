// SPDX-License-Identifier: BSD-2-Clause
// Loads the shared library the way a client does, with dlopen, and calls it only through
// the names it exports: the load notification has built the CRC table, the known answer
// comes out, strings have their layout, and the dynamic symbol table holds exactly the names
// that the version script exports and the public headers declare.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <elf.h>
#include <fnmatch.h>
#include <link.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

// This program's malloc, which the library's calls reach too: glibc's, filled while a
// FilledAllocations lives. Not under AddressSanitizer or ThreadSanitizer, which put their own
// malloc in glibc's place (AddressSanitizer's fills new blocks by itself, with 0xBE); valgrind
// puts its own in the place of this one, and reports the reading of bytes never written.
namespace {
std::atomic<bool> fillingAllocations{false};
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" void* __libc_malloc(std::size_t size);

extern "C" __attribute__((visibility("default"))) void* malloc(std::size_t size)
{
    void* block = __libc_malloc(size);
    if (block != nullptr && fillingAllocations.load(std::memory_order_relaxed)) std::memset(block, 0xA5, size);
    return block;
}
#endif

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

// The string functions, as a client finds them.
struct StringFunctions {
    Alloc alloc;
    Length length;
    Free release;
    explicit StringFunctions(const Library& library)
        : alloc(library.find<Alloc>("SysAllocStringByteLen")),
          length(library.find<Length>("SysStringByteLen")),
          release(library.find<Free>("SysFreeString"))
    {
    }
};

// While it lives, every block that malloc hands out, to the library too, comes filled with
// 0xA5, so that the zeros a string ends in must have been written: heap memory is zero by
// chance too often (fresh from the system, or wiped before it was freed, and glibc's
// M_PERTURB leaves alone the blocks it recycles per thread).
struct FilledAllocations {
    FilledAllocations() { fillingAllocations = true; }
    ~FilledAllocations() { fillingAllocations = false; }
    FilledAllocations(const FilledAllocations&) = delete;
    FilledAllocations& operator=(const FilledAllocations&) = delete;
};

// A file that cannot be read fails the test: read as empty, a list of names compared with
// another that is empty too would pass.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names and the patterns that a version script makes global (from "global:" to "local:").
struct VersionScript {
    std::set<std::string> names, patterns;
};

VersionScript readVersionScript(const std::string& path)
{
    VersionScript script;
    std::istringstream text(readFile(path));
    bool global = false;
    for (std::string word; text >> word;) {
        if (word == "global:" || word == "local:") {
            global = word == "global:";
        } else if (global && word.size() > 1 && word.back() == ';') {
            word.pop_back();
            (word.find_first_of("*?[") == std::string::npos ? script.names : script.patterns).insert(word);
        }
    }
    return script;
}

// The functions that the public headers declare for export: a line that opens with DIAMOND2_API.
std::set<std::string> declaredFunctions(const std::string& folder)
{
    const std::regex declaration(R"(^\s*DIAMOND2_API\b[^(;]*\b(\w+)\s*\()");
    const std::regex windowsOnly(R"(^\s*#\s*if\s+defined\s*\(\s*_WIN32\s*\)\s*$)");
    const std::regex conditionEnds(R"(^\s*#\s*(endif|else|elif)\b)");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::istringstream text(readFile(entry.path().string()));
        std::smatch match;
        // The Windows-only functions (wide paths) are no part of this library.
        bool onWindowsOnly = false;
        for (std::string line; std::getline(text, line);) {
            if (std::regex_search(line, windowsOnly)) onWindowsOnly = true;
            else if (onWindowsOnly && std::regex_search(line, conditionEnds)) onWindowsOnly = false;
            else if (!onWindowsOnly && std::regex_search(line, match, declaration)) names.insert(match[1]);
        }
    }
    return names;
}

// The symbols that one ELF image defines and lets other modules see, from its table of the
// given type: SHT_DYNSYM, what a shared object exports; SHT_SYMTAB of an object file, what a
// link could export. Global, weak or unique, of default or protected visibility; nothing from
// an image that is not ELF of this process's class.
std::set<std::string> visibleSymbols(std::string_view image, std::uint32_t tableType)
{
    std::set<std::string> names;
    const auto fits = [&](std::uint64_t offset, std::uint64_t size) {
        return offset <= image.size() && size <= image.size() - offset;
    };
    ElfW(Ehdr) header;
    if (!fits(0, sizeof header)) return names;
    std::memcpy(&header, image.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32))
        return names;
    const auto sectionAt = [&](std::uint64_t index, ElfW(Shdr) & section) {
        const std::uint64_t offset = header.e_shoff + index * header.e_shentsize;
        if (!fits(offset, sizeof section)) return false;
        std::memcpy(&section, image.data() + offset, sizeof section);
        return true;
    };
    for (std::uint64_t i = 0; i < header.e_shnum; ++i) {
        ElfW(Shdr) symbols, strings;
        if (!sectionAt(i, symbols) || symbols.sh_type != tableType || symbols.sh_entsize < sizeof(ElfW(Sym)) ||
            !sectionAt(symbols.sh_link, strings) || !fits(symbols.sh_offset, symbols.sh_size) ||
            !fits(strings.sh_offset, strings.sh_size))
            continue;
        for (std::uint64_t at = 0; at + sizeof(ElfW(Sym)) <= symbols.sh_size; at += symbols.sh_entsize) {
            ElfW(Sym) symbol;
            std::memcpy(&symbol, image.data() + symbols.sh_offset + at, sizeof symbol);
            // The binding and visibility fields are laid out alike in both classes.
            const unsigned binding = ELF64_ST_BIND(symbol.st_info);
            const unsigned visibility = ELF64_ST_VISIBILITY(symbol.st_other);
            if (symbol.st_shndx == SHN_UNDEF || symbol.st_name >= strings.sh_size ||
                (binding != STB_GLOBAL && binding != STB_WEAK && binding != STB_GNU_UNIQUE) ||
                (visibility != STV_DEFAULT && visibility != STV_PROTECTED))
                continue;
            const char* name = image.data() + strings.sh_offset + symbol.st_name;
            names.insert(std::string(name, strnlen(name, strings.sh_size - symbol.st_name)));
        }
    }
    return names;
}

// The symbols that the objects of an ar archive let other modules see.
std::set<std::string> visibleSymbolsOfArchive(const std::string& path)
{
    const std::string archive = readFile(path);
    std::set<std::string> names;
    constexpr std::size_t kMagic = 8, kHeader = 60, kSizeField = 48;
    if (archive.compare(0, kMagic, "!<arch>\n") != 0) return names;
    for (std::size_t at = kMagic; at + kHeader <= archive.size();) {
        const std::size_t size = std::strtoull(archive.substr(at + kSizeField, 10).c_str(), nullptr, 10);
        const std::size_t data = at + kHeader;
        if (size > archive.size() - data) break;
        names.merge(visibleSymbols(std::string_view(archive).substr(data, size), SHT_SYMTAB));
        at = data + size + size % 2;
    }
    return names;
}

// The names of a that b lacks, or "" when none.
std::string onlyIn(const std::set<std::string>& a, const std::set<std::string>& b)
{
    std::string listed;
    for (const std::string& name : a)
        if (b.count(name) == 0) listed += (listed.empty() ? "" : " ") + name;
    return listed;
}

// The dynamic symbol table against the version script, as the DLL's export table is checked:
// a name exported and not in the script, or in the script and not exported, or exported and
// declared in no public header, fails. Each of the two guards is checked on its own too, since
// either alone keeps the table right: the objects show only the exported names to the linker
// (hidden visibility), and the version script keeps a function that shows itself out of a
// library linked as this one is.
TEST(SharedLibrary, ExportsExactlyTheNamesOfItsVersionScript)
{
    const VersionScript script = readVersionScript(DIAMOND2_EXPORTS_MAP);
    const std::set<std::string> declared = declaredFunctions(DIAMOND2_PUBLIC_HEADERS);
    ASSERT_FALSE(script.names.empty()) << DIAMOND2_EXPORTS_MAP;
    ASSERT_FALSE(declared.empty()) << DIAMOND2_PUBLIC_HEADERS;
    // The script's names, and the declared functions that its patterns take.
    std::set<std::string> expected = script.names;
    for (const std::string& name : declared)
        for (const std::string& pattern : script.patterns)
            if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0) expected.insert(name);
    EXPECT_EQ(onlyIn(declared, expected), "") << "declared, but not exported by the version script";
    EXPECT_EQ(onlyIn(expected, declared), "") << "in the version script, but declared in no public header";

    const std::set<std::string> exported = visibleSymbols(readFile(DIAMOND2_SHARED_LIBRARY), SHT_DYNSYM);
    ASSERT_FALSE(exported.empty()) << "no dynamic symbol table read from " << DIAMOND2_SHARED_LIBRARY;
    EXPECT_EQ(onlyIn(exported, expected), "") << "exported, but not named by the version script";
    EXPECT_EQ(onlyIn(expected, exported), "") << "named by the version script, but not exported";

    const std::set<std::string> shown = visibleSymbolsOfArchive(DIAMOND2_STATIC_LIBRARY);
    ASSERT_FALSE(shown.empty()) << "no object read from " << DIAMOND2_STATIC_LIBRARY;
    EXPECT_EQ(onlyIn(shown, expected), "") << "of default visibility in the library's objects";
    const std::set<std::string> probed = visibleSymbols(readFile(DIAMOND2_LINK_PROBE), SHT_DYNSYM);
    ASSERT_EQ(visibleSymbols(readFile(DIAMOND2_LINK_PROBE_OBJECT), SHT_SYMTAB).count("diamond2ProbeVisibleFunction"),
              1u);
    EXPECT_EQ(onlyIn(probed, expected), "") << "exported by the library's link, though not named by its script";

    Library library;
    ASSERT_NE(library.handle, nullptr) << dlerror();
    for (const std::string& name : expected) EXPECT_NE(library.find<void*>(name.c_str()), nullptr) << name;
}

// The names the released library exports, in dpkg's symbols format (" name@Base version", the
// version that first exported it), which the Debian package carries: a name may be added, with
// its version, but none may go while the soname stays libdiamond2.so.1, and the exports are
// these and no others.
TEST(SharedLibrary, ExportsExactlyTheNamesOfItsSymbolsFile)
{
    std::istringstream lines(readFile(DIAMOND2_SYMBOLS_FILE));
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "libdiamond2.so.1 libdiamond2-1 #MINVER#");
    const std::regex entry(R"( (\w+)@Base [0-9]+(\.[0-9]+)*)");
    std::set<std::string> promised;
    while (std::getline(lines, line)) {
        std::smatch match;
        if (line.rfind("* ", 0) == 0) continue;  // a field, as Build-Depends-Package
        ASSERT_TRUE(std::regex_match(line, match, entry)) << "not a symbol and its version: '" << line << "'";
        EXPECT_TRUE(promised.insert(match[1]).second) << match[1] << " twice";
    }
    const std::set<std::string> exported = visibleSymbols(readFile(DIAMOND2_SHARED_LIBRARY), SHT_DYNSYM);
    ASSERT_FALSE(exported.empty()) << "no dynamic symbol table read from " << DIAMOND2_SHARED_LIBRARY;
    EXPECT_EQ(onlyIn(exported, promised), "") << "exported, but not in " << DIAMOND2_SYMBOLS_FILE
                                              << " (add each with the version that first exports it)";
    EXPECT_EQ(onlyIn(promised, exported), "") << "in " << DIAMOND2_SYMBOLS_FILE
                                              << ", but no longer exported: programs linked with the library need them";
}

TEST(SharedLibrary, GivesTheKnownAnswerThroughItsExports)
{
    Library library;
    ASSERT_NE(library.handle, nullptr) << dlerror();
    const auto [alloc, length, release] = StringFunctions(library);
    auto encrypt = library.find<Cipher>("cDIAMOND2encrypt");
    auto version = library.find<Version>("cGetVersion");
    ASSERT_TRUE(alloc && length && release && encrypt && version);
    EXPECT_EQ(version(), 1.1);
    const FilledAllocations filled;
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

// The calls of docs/windows.md's ctypes client, through the names alone: the known answer decrypted,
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
    Bstr key = alloc("secret key", 10);
    Bstr plain = alloc(data.data(), static_cast<unsigned int>(data.size()));
    Bstr cipher = encrypt(&plain, &key, 4);
    EXPECT_EQ(encryptFile(source.c_str(), target.c_str(), &key, 4), 40001);
    EXPECT_EQ(decryptFile(target.c_str(), back.c_str(), &key, 4), 40000);
    EXPECT_TRUE(readFile(target) == text(cipher));
    EXPECT_TRUE(readFile(back) == data);
    EXPECT_EQ(encryptFile(source.c_str(), target.c_str(), &key, 4), 40001);
    Bstr shortKey = alloc("four", 4);
    EXPECT_EQ(encryptFile(source.c_str(), target.c_str(), &shortKey, 4), -1);
    release(shortKey);
    release(cipher);
    release(plain);
    release(key);
    std::filesystem::remove_all(folder);
}

// Every new string ends in two zero bytes, with or without bytes to copy (the enciphering calls
// make their results without and fill them in), at any length, also where the heap hands back
// memory that is not zero.
TEST(SharedLibrary, NewStringsEndInTwoZeroBytesWhateverTheHeapHeld)
{
    Library library;
    ASSERT_NE(library.handle, nullptr) << dlerror();
    const auto [alloc, length, release] = StringFunctions(library);
    ASSERT_TRUE(alloc && length && release);
    const std::string source(5000, 's');
    const FilledAllocations filled;
    for (unsigned int size : {0u, 1u, 2u, 17u, 4096u, 4097u}) {
        for (const char* bytes : {source.c_str(), static_cast<const char*>(nullptr)}) {
            SCOPED_TRACE(std::to_string(size) + (bytes != nullptr ? " bytes copied" : " bytes, none copied"));
            Bstr text = alloc(bytes, size);
            ASSERT_NE(text, nullptr);
            const auto* end = reinterpret_cast<const unsigned char*>(text) + size;
            EXPECT_EQ(length(text), size);
            EXPECT_EQ(end[0], 0);
            EXPECT_EQ(end[1], 0);
            if (bytes != nullptr) {
                EXPECT_EQ(std::memcmp(text, bytes, size), 0);
            }
            release(text);
        }
    }
}

}  // namespace
