// SPDX-License-Identifier: BSD-2-Clause
// The key schedule alone, for each mode, encrypt side (forward boxes) and decrypt side (with
// inverse boxes): the library's build on each of its paths, and the plain linear walk.
#include <benchmark/benchmark.h>

#include "api/cipherMode.h"
#include "cipher/cpuFeatures.h"
#include "plainForms.h"
#include "testSupport.h"

using namespace diamond2;

namespace {

// 16 keys in turn, so that the branch predictor cannot learn the draws of one key.
const std::vector<Bytes>& benchKeys()
{
    static const std::vector<Bytes> keys = [] {
        std::vector<Bytes> made;
        for (std::uint32_t i = 0; i < 16; ++i) made.push_back(randomBytes(16, 100 + i));
        return made;
    }();
    return keys;
}

// Arguments: mode number, 1 when the inverse boxes are wanted.
void modeArguments(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"mode", "inverse"});
    for (int mode : {1, 3, 0, 4})
        for (int inverse : {0, 1}) b->Args({mode, inverse});
}

void runLibrarySchedule(benchmark::State& state, SchedulePath path)
{
    if (!forceSchedulePath(path)) {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    const CipherMode mode = decodeMode(static_cast<std::int16_t>(state.range(0)));
    const std::uint8_t wantInverse = state.range(1) != 0 ? 255 : 0;
    std::size_t next = 0;
    for (auto _ : state) {
        const Bytes& key = benchKeys()[next];
        next = (next + 1) % benchKeys().size();
        SboxSet set;
        const std::int32_t result = buildSboxSet(set, key.data(), static_cast<std::uint32_t>(key.size()),
                                                 mode.roundCount, wantInverse, mode.blockSize);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(set.forwardBoxes[0]);
        releaseSboxSet(set);
    }
    chooseBestPaths();
}

void KeySchedule_fast(benchmark::State& state)
{
    chooseBestPaths();
    runLibrarySchedule(state, activeSchedulePath());
}

void KeySchedule_portable(benchmark::State& state) { runLibrarySchedule(state, SchedulePath::portable); }
void KeySchedule_bmi2(benchmark::State& state) { runLibrarySchedule(state, SchedulePath::bmi2); }

void KeySchedule_plain(benchmark::State& state)
{
    const CipherMode mode = decodeMode(static_cast<std::int16_t>(state.range(0)));
    std::size_t next = 0;
    for (auto _ : state) {
        PlainSchedule schedule;
        buildPlainSchedule(schedule, benchKeys()[next], mode.roundCount, mode.blockSize, state.range(1) != 0);
        next = (next + 1) % benchKeys().size();
        benchmark::DoNotOptimize(schedule.forward.data());
    }
}

}  // namespace

BENCHMARK(KeySchedule_fast)->Apply(modeArguments);
BENCHMARK(KeySchedule_portable)->Apply(modeArguments);
BENCHMARK(KeySchedule_bmi2)->Apply(modeArguments);
BENCHMARK(KeySchedule_plain)->Apply(modeArguments);
