// The DLL's frame as a client meets it: the five exports by name and by ordinal, nothing
// else, the version number and the version resource, a mode whose high bits are set, and
// calls from code that keeps the stack aligned to four bytes only.
#include <gtest/gtest.h>

#include <cstring>

#include "dllClient.h"

namespace {

struct ExportedName {
    const char* name;
    WORD ordinal;
};

constexpr ExportedName kExports[] = {
    {"cDIAMOND2decrypt", 1},     {"cDIAMOND2decryptFile", 2}, {"cDIAMOND2encrypt", 3},
    {"cDIAMOND2encryptFile", 4}, {"cGetVersion", 5},
};

TEST(Exports, ResolveByNameAndByOrdinalToTheSameFunctions)
{
    const std::string path = dllPath();
    ASSERT_EQ(path.substr(1, 2), ":\\") << path;  // a full path with a drive letter
    HMODULE module = LoadLibraryA(path.c_str());
    ASSERT_NE(module, nullptr) << path << ": error " << GetLastError();
    char loadedFrom[MAX_PATH + 1] = {};
    ASSERT_NE(GetModuleFileNameA(module, loadedFrom, MAX_PATH), 0u);
    EXPECT_EQ(lstrcmpiA(loadedFrom, path.c_str()), 0) << loadedFrom;

    for (const ExportedName& entry : kExports) {
        const FARPROC byName = GetProcAddress(module, entry.name);
        const FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(entry.ordinal));
        EXPECT_NE(byName, nullptr) << entry.name;
        EXPECT_EQ(byName, byOrdinal) << entry.name << " is not ordinal " << entry.ordinal;
    }
    // The same module that the other tests call.
    ASSERT_TRUE(loaded());
    EXPECT_EQ(module, diamond2().module);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(3))),
              reinterpret_cast<void*>(diamond2().encrypt));

    // No ordinal outside 1 to 5, no decorated spelling, nothing internal.
    for (WORD ordinal : {WORD{0}, WORD{6}, WORD{7}, WORD{100}})
        EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)), nullptr) << ordinal;
    for (const char* name : {"cDIAMOND2encrypt@12", "_cDIAMOND2encrypt@12", "_cDIAMOND2encrypt", "cGetVersion@0",
                             "DllMain", "DllMain@12", "buildCrc32Table", "_Z15buildCrc32Tablev", "crc32Table",
                             "SysAllocStringByteLen", "CoTaskMemAlloc", "MessageBoxA", "secureZero"})
        EXPECT_EQ(GetProcAddress(module, name), nullptr) << name;
    EXPECT_NE(FreeLibrary(module), 0);
}

TEST(Exports, VersionIsOnePointOneToTheLastBit)
{
    ASSERT_TRUE(loaded());
    // Kept in memory as a double: the x87 result register could hold more precision.
    volatile double version = diamond2().version();
    const double expected = 1.1;
    const double seen = version;
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(std::memcmp(&seen, &expected, sizeof seen), 0);
}

std::string versionString(const Bytes& block, const char* name)
{
    void* value = nullptr;
    UINT length = 0;
    const std::string query = std::string("\\StringFileInfo\\040904B0\\") + name;
    if (VerQueryValueA(block.data(), query.c_str(), &value, &length) == 0 || length == 0) return "(none)";
    return std::string(static_cast<const char*>(value));
}

TEST(Exports, VersionResourceSaysOnePointOne)
{
    const std::string path = dllPath();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version resource in " << path;
    Bytes block(size);
    ASSERT_NE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()), 0);

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_NE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length), 0);
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // 1.1.0.0, the project's version, as the numbers cGetVersion is made of.
    const DWORD high = MAKELONG(DIAMOND2_VERSION_MINOR, DIAMOND2_VERSION_MAJOR);
    const DWORD low = MAKELONG(0, DIAMOND2_VERSION_PATCH);
    EXPECT_EQ(high, MAKELONG(1, 1));
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    EXPECT_EQ(versionString(block, "FileVersion"), "1, 1, 0, 0");
    EXPECT_EQ(versionString(block, "ProductVersion"), "1, 1, 0, 0");
    EXPECT_EQ(versionString(block, "OriginalFilename"), "diamond2.dll");
}

// A client that pushes the mode as a 32-bit value (a Long, or an Integer in a 32-bit slot
// with garbage above it): only the low 16 bits may count.
using WideModeCipher = BSTR(__stdcall*)(BSTR* data, BSTR* key, std::int32_t mode);

struct WideMode {
    std::uint32_t pushed;
    std::int16_t meant;
};

TEST(Exports, ModeCountsOnlyItsLow16Bits)
{
    ASSERT_TRUE(loaded());
    // Read whole, each of these would pick another block size or round count than meant.
    constexpr WideMode kModes[] = {
        {0x00010001u, 1}, {0x7FFF0000u, 0}, {0x0001FFFFu, -1}, {0xABCD0002u, 2}, {0xFFFF0001u, 1},
    };
    const auto encryptWide = reinterpret_cast<WideModeCipher>(reinterpret_cast<void*>(diamond2().encrypt));
    const Bytes data = textBytes("seventeen bytes!!"), key = textBytes("a wide key");
    for (const WideMode& mode : kModes) {
        OwnedBstr dataString(data), keyString(key);
        OwnedBstr wide(encryptWide(&dataString.value, &keyString.value, static_cast<std::int32_t>(mode.pushed)));
        EXPECT_EQ(toHex(wide.bytes()), toHex(encryptBytes(data, key, mode.meant))) << std::hex << mode.pushed;
    }
}

// Calls a byte-string export with the stack pointer at pad bytes below a 16-byte boundary
// when the call pushes its return address, as code built for 4-byte stack alignment may
// (Visual Basic 6, older Visual C++). A fast path that took 16 or 32-byte alignment for
// granted would fault here.
template <int pad>
BSTR callWithStackPad(CipherFunction function, BSTR* data, BSTR* key, std::int16_t mode)
{
    BSTR result;
    std::int32_t pushedMode = mode;
    // ecx and edx belong to the callee; ebx, edi and esi survive it (esi keeps our esp). This
    // file is built without SSE, so no vector register holds anything across the call.
    asm volatile(
        "movl %%esp, %%esi\n\t"
        "andl $-16, %%esp\n\t"
        "subl %[pad], %%esp\n\t"
        "pushl %[mode]\n\t"
        "pushl %%edx\n\t"
        "pushl %%ecx\n\t"
        "call *%[function]\n\t"
        "movl %%esi, %%esp"
        : "=a"(result), "+c"(data), "+d"(key)
        : [function] "b"(function), [mode] "D"(pushedMode), [pad] "i"(4 + pad)
        : "esi", "memory", "cc");
    return result;
}

// Where the probe found its first argument, modulo 16.
std::uintptr_t probedSlot = 0;

BSTR __stdcall probeStack(BSTR* data, BSTR*, std::int16_t)
{
    probedSlot = reinterpret_cast<std::uintptr_t>(&data) % 16;
    return nullptr;
}

TEST(Exports, WorkWithTheStackAlignedToFourBytesOnly)
{
    ASSERT_TRUE(loaded());
    using Call = BSTR (*)(CipherFunction, BSTR*, BSTR*, std::int16_t);
    constexpr Call kPads[] = {callWithStackPad<0>, callWithStackPad<4>, callWithStackPad<8>, callWithStackPad<12>};
    // The pads give every 4-byte alignment there is: the first argument at 0, 12, 8 and 4 mod 16.
    for (std::size_t pad = 0; pad < std::size(kPads); ++pad) {
        kPads[pad](probeStack, nullptr, nullptr, 0);
        EXPECT_EQ(probedSlot, (16 - pad * 4) % 16) << "pad " << pad * 4;
    }
    // Enough blocks for every bulk path, in both block sizes.
    const Bytes data = randomBytes(4099, 11), key = textBytes("an aligned key");
    for (std::int16_t mode : {std::int16_t{1}, std::int16_t{4}}) {
        const Bytes expected = encryptBytes(data, key, mode);
        for (std::size_t pad = 0; pad < std::size(kPads); ++pad) {
            OwnedBstr dataString(data), keyString(key);
            OwnedBstr cipher(kPads[pad](diamond2().encrypt, &dataString.value, &keyString.value, mode));
            EXPECT_EQ(cipher.bytes(), expected) << "mode " << mode << ", pad " << pad * 4;
            OwnedBstr plain(kPads[pad](diamond2().decrypt, &cipher.value, &keyString.value, mode));
            EXPECT_EQ(plain.bytes(), data) << "mode " << mode << ", pad " << pad * 4;
        }
    }
}

}  // namespace
