// Processor features by cpuid, and the choice of fast paths they allow.
#include "cpuFeatures.h"

#include <atomic>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define DIAMOND2_X86 1
#endif

namespace diamond2 {

namespace {

#if DIAMOND2_X86
// The operating system's enabled register states (xgetbv 0); only asked when OSXSAVE is set.
unsigned long long enabledStates()
{
    unsigned low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<unsigned long long>(high) << 32) | low;
}
#endif

CpuFeatures detect()
{
    CpuFeatures features;
#if DIAMOND2_X86
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // __get_cpuid also checks that the instruction exists at all (a 32-bit processor may lack it).
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0) return features;
    const unsigned maxLeaf = eax;
    const bool amd = ebx == 0x68747541u && edx == 0x69746e65u && ecx == 0x444d4163u;  // "AuthenticAMD"
    __get_cpuid(1, &eax, &ebx, &ecx, &edx);
    const unsigned family = ((eax >> 8) & 0xF) + (((eax >> 8) & 0xF) == 0xF ? ((eax >> 20) & 0xFF) : 0);
    features.sse2 = (edx >> 26) & 1;
    features.ssse3 = (ecx >> 9) & 1;
    const bool osSavesAvx = ((ecx >> 27) & 1) && ((ecx >> 28) & 1) && (enabledStates() & 6) == 6;
    if (maxLeaf >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        features.avx2 = osSavesAvx && ((ebx >> 5) & 1);
        features.bmi2 = (ebx >> 8) & 1;
    }
    // AMD before family 19h (Zen 3) runs pdep in microcode, slower than counting.
    features.fastPdep = features.bmi2 && (!amd || family >= 0x19);
#endif
    return features;
}

BlockPath bestBlockPath()
{
    const CpuFeatures& f = cpuFeatures();
    if (f.avx2) return BlockPath::avx2;
    if (f.ssse3) return BlockPath::ssse3;
    return BlockPath::portable;
}

SchedulePath bestSchedulePath() { return cpuFeatures().fastPdep ? SchedulePath::bmi2 : SchedulePath::portable; }

// -1 until the first call chooses; every thread that races there chooses the same.
std::atomic<int> blockChoice{-1};
std::atomic<int> scheduleChoice{-1};

}  // namespace

const CpuFeatures& cpuFeatures()
{
    static const CpuFeatures features = detect();
    return features;
}

bool blockPathAvailable(BlockPath path)
{
    switch (path) {
    case BlockPath::portable: return true;
    case BlockPath::ssse3: return cpuFeatures().ssse3;
    case BlockPath::avx2: return cpuFeatures().avx2;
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
        choice = static_cast<int>(bestBlockPath());
        blockChoice.store(choice, std::memory_order_relaxed);
    }
    return static_cast<BlockPath>(choice);
}

SchedulePath activeSchedulePath()
{
    int choice = scheduleChoice.load(std::memory_order_relaxed);
    if (choice < 0) {
        choice = static_cast<int>(bestSchedulePath());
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
    blockChoice.store(static_cast<int>(bestBlockPath()), std::memory_order_relaxed);
    scheduleChoice.store(static_cast<int>(bestSchedulePath()), std::memory_order_relaxed);
}

}  // namespace diamond2
