// SPDX-License-Identifier: BSD-2-Clause
// What the processor offers the fast paths (found once with cpuid), which of them the user
// turned off (DIAMOND2_CLEAR_CPUID), and which path of the key schedule and of the bulk
// transforms is in use; tests and benchmarks can force each in turn and see which one ran.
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
    std::uint32_t leaf7Ecx = 0;
    std::uint64_t enabledStates = 0;
};

// Each flag: the processor has every instruction that the path's code may hold.
struct CpuFeatures {
    bool ssse3 = false;  // with SSE2 and SSE3
    bool avx2 = false;   // with AVX, and the operating system saving the wide registers
    // With AVX2, AVX-512 F, BW, VL and VBMI, and the operating system saving the 512-bit
    // registers and the opmasks.
    bool avx512 = false;
    bool bmi2 = false;      // with BMI1, POPCNT and SSE2
    bool fastPdep = false;  // pdep in hardware, not microcode
    bool gfni = false;      // with AVX-512, GFNI (its 512-bit forms)
};

CpuRegisters readCpuRegisters();
CpuFeatures decodeCpuFeatures(const CpuRegisters& registers);

// Detected once; later calls return the same answer.
const CpuFeatures& cpuFeatures();

// The features less those that list names, comma-separated: gfni, avx512, avx2, ssse3, bmi2
// (any case, spaces around a name allowed, other names ignored). A path goes with every feature
// it builds on: clearing ssse3 clears avx2, avx512 and gfni, clearing avx2 clears avx512 and
// gfni, clearing avx512 clears gfni. Null clears nothing.
CpuFeatures clearFeatures(CpuFeatures features, const char* list);

// Many-block transforms: bytes looked up one at a time, or 16, 32 or 64 blocks side by side
// with byte shuffles over the rows of each box (64-byte permutes with AVX-512, and with GFNI
// the choice between a box's halves by an affine transform instead of a mask).
enum class BlockPath { portable, ssse3, avx2, avx512, avx512Gfni };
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
// processor lacks the path. DIAMOND2_CLEAR_CPUID does not stop a forced path.
bool forceBlockPath(BlockPath path);
bool forceSchedulePath(SchedulePath path);
// Back to the best paths this processor has, less those that DIAMOND2_CLEAR_CPUID names (read
// again now). The first call that needs a path chooses the same way.
void chooseBestPaths();

// Each many-block path tells the observer, when one is set, that it runs, so that tests see
// which code ran and not only its bytes. For tests, while no call runs; null by default, which
// costs a path one load and a branch a call.
using BlockPathObserver = void (*)(BlockPath path);
void setBlockPathObserver(BlockPathObserver observer);
void noteBlockPath(BlockPath path);

}  // namespace diamond2
