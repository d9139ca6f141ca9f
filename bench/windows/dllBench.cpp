// SPDX-License-Identifier: BSD-2-Clause
// The DLL as a Windows client calls it, timed: 16-byte byte strings (where the key schedule is
// the whole cost), cycling through 16 keys as clients with many users would, and 16 MiB
// strings, in modes 1 and 4, both directions. Loaded with LoadLibraryA like any client, the
// strings real OleAut32 BSTRs. One line per figure, in the fields bench/compare reads:
//   name seconds-per-call bytes-per-second
// Usage: diamond2_dll_bench DLL-PATH [MIN-SECONDS]
#include <windows.h>
#include <oleauto.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using CipherFunction = BSTR(__stdcall*)(BSTR* data, BSTR* key, std::int16_t mode);

BSTR randomString(std::size_t length, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<char> bytes(length);
    for (char& b : bytes) b = static_cast<char>(random());
    return SysAllocStringByteLen(bytes.data(), static_cast<UINT>(length));
}

double now()
{
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / frequency;
}

// Calls function on the inputs in turn until minSeconds have passed; the seconds per call.
double timeCalls(CipherFunction function, std::vector<BSTR>& inputs, std::vector<BSTR>& keys, std::int16_t mode,
                 double minSeconds)
{
    std::size_t calls = 0;
    const double start = now();
    double elapsed = 0;
    do {
        for (std::size_t i = 0; i < inputs.size(); ++i, ++calls) SysFreeString(function(&inputs[i], &keys[i], mode));
        elapsed = now() - start;
    } while (elapsed < minSeconds);
    return elapsed / static_cast<double>(calls);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: diamond2_dll_bench DLL-PATH [MIN-SECONDS]\n");
        return 2;
    }
    const double minSeconds = argc > 2 ? std::atof(argv[2]) : 0.5;
    HMODULE dll = LoadLibraryA(argv[1]);
    if (dll == nullptr) {
        std::fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    const auto encrypt =
        reinterpret_cast<CipherFunction>(reinterpret_cast<void*>(GetProcAddress(dll, "cDIAMOND2encrypt")));
    const auto decrypt =
        reinterpret_cast<CipherFunction>(reinterpret_cast<void*>(GetProcAddress(dll, "cDIAMOND2decrypt")));
    if (encrypt == nullptr || decrypt == nullptr) {
        std::fprintf(stderr, "the exports are missing from %s\n", argv[1]);
        return 1;
    }
    for (const std::int16_t mode : {std::int16_t{1}, std::int16_t{4}}) {
        for (const std::size_t bytes : {std::size_t{16}, std::size_t{16} << 20}) {
            const std::size_t keyCount = bytes <= 16 ? 16 : 1;
            std::vector<BSTR> keys, plain, sealed;
            for (std::size_t i = 0; i < keyCount; ++i) {
                keys.push_back(randomString(16, static_cast<std::uint32_t>(100 + i)));
                plain.push_back(randomString(bytes, 7));
                sealed.push_back(encrypt(&plain.back(), &keys.back(), mode));
            }
            for (const bool encrypting : {true, false}) {
                const double seconds =
                    timeCalls(encrypting ? encrypt : decrypt, encrypting ? plain : sealed, keys, mode, minSeconds);
                std::printf("DllByteStrings/mode:%d/encrypt:%d/bytes:%zu %.9g %.6g\n", mode, encrypting ? 1 : 0, bytes,
                            seconds, static_cast<double>(bytes) / seconds);
                std::fflush(stdout);
            }
            for (std::size_t i = 0; i < keyCount; ++i) {
                SysFreeString(keys[i]);
                SysFreeString(plain[i]);
                SysFreeString(sealed[i]);
            }
        }
    }
    FreeLibrary(dll);
    return 0;
}
