// SPDX-License-Identifier: BSD-2-Clause
// Processor features: the registers read with cpuid and xgetbv, what they mean for the fast
// paths (a pure function, so that tests can feed it any processor), the user's list of
// features to leave unused, and the paths in use.
#include "cpuFeatures.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#  include <cpuid.h>
#  define DIAMOND2_X86 1
#endif

namespace diamond2 {

namespace {

// The bits that count: leaf 1 ecx, leaf 1 edx, leaf 7 ebx and ecx, and xgetbv 0 (the SSE and
// AVX register states; the opmask, the upper halves of zmm0-15 and zmm16-31).
constexpr std::uint32_t kSse3 = 1u << 0, kSsse3 = 1u << 9, kPopcnt = 1u << 23, kOsxsave = 1u << 27, kAvx = 1u << 28;
constexpr std::uint32_t kSse2 = 1u << 26;
constexpr std::uint32_t kBmi1 = 1u << 3, kAvx2 = 1u << 5, kBmi2 = 1u << 8, kAvx512F = 1u << 16, kAvx512Bw = 1u << 30,
                        kAvx512Vl = 1u << 31;
constexpr std::uint32_t kAvx512Vbmi = 1u << 1, kGfni = 1u << 8;
constexpr std::uint64_t kWideStates = 0x6, kAvx512States = 0xE0;

bool hasAll(std::uint64_t bits, std::uint64_t wanted) { return (bits & wanted) == wanted; }

}  // namespace

CpuRegisters readCpuRegisters()
{
    CpuRegisters registers;
#if DIAMOND2_X86
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // __get_cpuid also checks that the instruction exists at all (a 32-bit processor may lack it).
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0) return registers;
    registers.maxLeaf = eax;
    registers.vendor[0] = ebx;
    registers.vendor[1] = edx;
    registers.vendor[2] = ecx;
    if (registers.maxLeaf >= 1) {
        __cpuid(1, eax, ebx, ecx, edx);
        registers.leaf1Eax = eax;
        registers.leaf1Ecx = ecx;
        registers.leaf1Edx = edx;
        // xgetbv faults unless the operating system has turned it on (OSXSAVE).
        if ((ecx & kOsxsave) != 0) {
            unsigned low = 0, high = 0;
            __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
            registers.enabledStates = (std::uint64_t{high} << 32) | low;
        }
    }
    if (registers.maxLeaf >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        registers.leaf7Ebx = ebx;
        registers.leaf7Ecx = ecx;
    }
#endif
    return registers;
}

CpuFeatures decodeCpuFeatures(const CpuRegisters& registers)
{
    CpuFeatures features;
    if (registers.maxLeaf < 1) return features;
    const std::uint32_t ecx = registers.leaf1Ecx;
    const std::uint32_t leaf7 = registers.maxLeaf >= 7 ? registers.leaf7Ebx : 0;
    const std::uint32_t leaf7Ecx = registers.maxLeaf >= 7 ? registers.leaf7Ecx : 0;
    features.ssse3 = hasAll(ecx, kSse3 | kSsse3) && hasAll(registers.leaf1Edx, kSse2);
    // The wide registers are usable only when the operating system saves them.
    const bool osSavesAvx = hasAll(ecx, kOsxsave | kAvx) && hasAll(registers.enabledStates, kWideStates);
    features.avx2 = features.ssse3 && osSavesAvx && hasAll(leaf7, kAvx2);
    // VL because the compiler may give the path's code 128- and 256-bit EVEX forms of its own
    // (it does under AddressSanitizer); every processor with VBMI has it.
    features.avx512 = features.avx2 && hasAll(leaf7, kAvx512F | kAvx512Bw | kAvx512Vl) &&
                      hasAll(leaf7Ecx, kAvx512Vbmi) && hasAll(registers.enabledStates, kWideStates | kAvx512States);
    // GFNI's instructions come in SSE, VEX and EVEX forms; the path uses the 512-bit ones.
    features.gfni = features.avx512 && hasAll(leaf7Ecx, kGfni);
    features.bmi2 = hasAll(leaf7, kBmi1 | kBmi2) && hasAll(ecx, kPopcnt) && hasAll(registers.leaf1Edx, kSse2);
    // AMD before family 19h (Zen 3) runs pdep in microcode, slower than counting.
    const bool amd = registers.vendor[0] == 0x68747541u && registers.vendor[1] == 0x69746e65u &&
                     registers.vendor[2] == 0x444d4163u;  // "AuthenticAMD"
    const std::uint32_t baseFamily = (registers.leaf1Eax >> 8) & 0xF;
    const std::uint32_t family = baseFamily + (baseFamily == 0xF ? (registers.leaf1Eax >> 20) & 0xFF : 0);
    features.fastPdep = features.bmi2 && (!amd || family >= 0x19);
    return features;
}

const CpuFeatures& cpuFeatures()
{
    static const CpuFeatures features = decodeCpuFeatures(readCpuRegisters());
    return features;
}

namespace {

// Whether the list names word: a name between commas, spaces around it ignored, in any case.
bool listNames(const char* list, const char* word)
{
    const std::size_t length = std::strlen(word);
    for (const char* p = list;; ++p) {
        while (*p == ' ' || *p == '\t') ++p;
        const char* start = p;
        while (*p != '\0' && *p != ',') ++p;
        const char* end = p;
        while (end > start && (end[-1] == ' ' || end[-1] == '\t')) --end;
        if (static_cast<std::size_t>(end - start) == length) {
            std::size_t i = 0;
            while (i < length && (start[i] | 0x20) == word[i]) ++i;
            if (i == length) return true;
        }
        if (*p == '\0') return false;
    }
}

}  // namespace

CpuFeatures clearFeatures(CpuFeatures features, const char* list)
{
    if (list == nullptr) return features;
    if (listNames(list, "ssse3")) features.ssse3 = false;
    if (listNames(list, "avx2")) features.avx2 = false;
    if (listNames(list, "avx512")) features.avx512 = false;
    if (listNames(list, "gfni")) features.gfni = false;
    if (listNames(list, "bmi2")) features.bmi2 = false;
    // What builds on a cleared feature goes with it.
    features.avx2 = features.avx2 && features.ssse3;
    features.avx512 = features.avx512 && features.avx2;
    features.gfni = features.gfni && features.avx512;
    features.fastPdep = features.fastPdep && features.bmi2;
    return features;
}

BlockPath chooseBlockPath(const CpuFeatures& features)
{
    if (features.gfni) return BlockPath::avx512Gfni;
    if (features.avx512) return BlockPath::avx512;
    if (features.avx2) return BlockPath::avx2;
    if (features.ssse3) return BlockPath::ssse3;
    return BlockPath::portable;
}

SchedulePath chooseSchedulePath(const CpuFeatures& features)
{
    return features.fastPdep ? SchedulePath::bmi2 : SchedulePath::portable;
}

namespace {

// -1 until the first call chooses; every thread that races there chooses the same.
std::atomic<int> blockChoice{-1};
std::atomic<int> scheduleChoice{-1};
std::atomic<BlockPathObserver> blockPathObserver{nullptr};

// The features that the paths are chosen from: the processor's, less the user's list.
CpuFeatures usableFeatures() { return clearFeatures(cpuFeatures(), std::getenv("DIAMOND2_CLEAR_CPUID")); }

}  // namespace

bool blockPathAvailable(BlockPath path)
{
    switch (path) {
    case BlockPath::portable: return true;
    case BlockPath::ssse3: return cpuFeatures().ssse3;
    case BlockPath::avx2: return cpuFeatures().avx2;
    case BlockPath::avx512: return cpuFeatures().avx512;
    case BlockPath::avx512Gfni: return cpuFeatures().gfni;
    }
    return false;
}

bool schedulePathAvailable(SchedulePath path)
{
    return path == SchedulePath::portable || (path == SchedulePath::bmi2 && cpuFeatures().bmi2);
}

BlockPath activeBlockPath()
{
    int choice = blockChoice.load(std::memory_order_relaxed);
    if (choice < 0) {
        choice = static_cast<int>(chooseBlockPath(usableFeatures()));
        blockChoice.store(choice, std::memory_order_relaxed);
    }
    return static_cast<BlockPath>(choice);
}

SchedulePath activeSchedulePath()
{
    int choice = scheduleChoice.load(std::memory_order_relaxed);
    if (choice < 0) {
        choice = static_cast<int>(chooseSchedulePath(usableFeatures()));
        scheduleChoice.store(choice, std::memory_order_relaxed);
    }
    return static_cast<SchedulePath>(choice);
}

bool forceBlockPath(BlockPath path)
{
    if (!blockPathAvailable(path)) return false;
    blockChoice.store(static_cast<int>(path), std::memory_order_relaxed);
    return true;
}

bool forceSchedulePath(SchedulePath path)
{
    if (!schedulePathAvailable(path)) return false;
    scheduleChoice.store(static_cast<int>(path), std::memory_order_relaxed);
    return true;
}

void chooseBestPaths()
{
    const CpuFeatures features = usableFeatures();
    blockChoice.store(static_cast<int>(chooseBlockPath(features)), std::memory_order_relaxed);
    scheduleChoice.store(static_cast<int>(chooseSchedulePath(features)), std::memory_order_relaxed);
}

void setBlockPathObserver(BlockPathObserver observer) { blockPathObserver.store(observer); }

void noteBlockPath(BlockPath path)
{
    const BlockPathObserver observer = blockPathObserver.load(std::memory_order_relaxed);
    if (observer != nullptr) observer(path);
}

}  // namespace diamond2
