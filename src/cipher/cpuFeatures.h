// What the processor offers the fast paths (found once with cpuid) and which path of the key
// schedule and of the bulk transforms is in use; tests and benchmarks can force each in turn.
#pragma once

namespace diamond2 {

struct CpuFeatures {
    bool sse2 = false;
    bool ssse3 = false;
    bool avx2 = false;  // with the operating system saving the wide registers
    bool bmi2 = false;
    bool fastPdep = false;  // pdep in hardware, not microcode
};

// Detected once; later calls return the same answer.
const CpuFeatures& cpuFeatures();

// Many-block transforms: bytes looked up one at a time, or 16 or 32 blocks side by side with
// byte shuffles over the rows of each box.
enum class BlockPath { portable, ssse3, avx2 };
// Key schedule: the free slot of a box found by population counts, or by pdep.
enum class SchedulePath { portable, bmi2 };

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
