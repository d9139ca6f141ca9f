// SPDX-License-Identifier: BSD-2-Clause
// The DLL's frame as a client meets it: the five exports by name and by ordinal, nothing
// else, the version number and the version resource, and a mode whose high bits are set. The
// calling convention itself is callingConventionTest.cpp's.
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

    // No ordinal outside 1 to 5, no decorated spelling, no entry point or platform service. That
    // nothing else is exported at all, internal names included, is WindowsExportTable's check
    // of the whole table.
    for (WORD ordinal : {WORD{0}, WORD{6}, WORD{7}, WORD{100}})
        EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)), nullptr) << ordinal;
    for (const char* name : {"cDIAMOND2encrypt@12", "_cDIAMOND2encrypt@12", "_cDIAMOND2encrypt", "cGetVersion@0",
                             "DllMain", "DllMain@12", "SysAllocStringByteLen", "CoTaskMemAlloc", "MessageBoxA"})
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

}  // namespace
