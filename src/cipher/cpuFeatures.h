// What the processor offers the fast paths (found once with cpuid) and which path of the key
// schedule and of the bulk transforms is in use; tests and benchmarks can force each in turn.
#pragma once

#include <cstdint>

namespace diamond2 {

// The registers the choice rests on: cpuid leaves 0, 1 and 7 (subleaf 0), and xgetbv 0 (the
// register states the operating system saves). A leaf above maxLeaf, and xgetbv without
// OSXSAVE, are not read and stay zero; without cpuid everything is zero.
struct CpuRegisters {
    std::uint32_t maxLeaf = 0;
    std::uint32_t vendor[3] = {};  // leaf 0: ebx, edx, ecx, the vendor's name
    std::uint32_t leaf1Eax = 0;    // family and model
    std::uint32_t leaf1Ecx = 0;
    std::uint32_t leaf1Edx = 0;
    std::uint32_t leaf7Ebx = 0;
    std::uint64_t enabledStates = 0;
};

// Each flag: the processor has every instruction that the path's code may hold.
struct CpuFeatures {
    bool ssse3 = false;     // with SSE2 and SSE3
    bool avx2 = false;      // with AVX, and the operating system saving the wide registers
    bool bmi2 = false;      // with BMI1, POPCNT and SSE2
    bool fastPdep = false;  // pdep in hardware, not microcode
};

CpuRegisters readCpuRegisters();
CpuFeatures decodeCpuFeatures(const CpuRegisters& registers);

// Detected once; later calls return the same answer.
const CpuFeatures& cpuFeatures();

// Many-block transforms: bytes looked up one at a time, or 16 or 32 blocks side by side with
// byte shuffles over the rows of each box.
enum class BlockPath { portable, ssse3, avx2 };
// Key schedule: the free slot of a box found by population counts, or by pdep.
enum class SchedulePath { portable, bmi2 };

// The fastest paths that the features allow.
BlockPath chooseBlockPath(const CpuFeatures& features);
SchedulePath chooseSchedulePath(const CpuFeatures& features);

bool blockPathAvailable(BlockPath path);
bool schedulePathAvailable(SchedulePath path);

BlockPath activeBlockPath();
SchedulePath activeSchedulePath();

// For tests and benchmarks, while no call runs: false (and nothing changes) when the
// processor lacks the path.
bool forceBlockPath(BlockPath path);
bool forceSchedulePath(SchedulePath path);
// Back to the best paths this processor has.
void chooseBestPaths();

}  // namespace diamond2
