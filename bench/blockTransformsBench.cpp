// SPDX-License-Identifier: BSD-2-Clause
// The many-block transforms over a sweep of sizes, for each width and direction: each path of
// the library, and the plain loop over the one-block transforms.
#include <benchmark/benchmark.h>

#include "cipher/blockTransforms.h"
#include "cipher/cpuFeatures.h"
#include "plainForms.h"
#include "testSupport.h"

using namespace diamond2;

namespace {

// Arguments: block size, 1 to encrypt or 0 to decrypt, bytes of data.
void sizeArguments(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"block", "encrypt", "bytes"});
    for (int width : {16, 8})
        for (int encrypting : {1, 0})
            for (int bytes : {16, 256, 4096, 32768, 1 << 20, 16 << 20}) b->Args({width, encrypting, bytes});
}

// The exports' round counts: 15 with 16-byte blocks (mode 1), 8 with 8-byte blocks (mode 4).
// Built by the library, as every caller's set is, in its tables that start on a cache line.
OwnedSboxSet& scheduleFor(std::uint32_t width)
{
    static OwnedSboxSet sixteen, eight;
    static bool built = false;
    if (!built) {
        const Bytes key16 = randomBytes(16, 11), key8 = randomBytes(16, 12);
        buildSboxSet(sixteen.set, key16.data(), static_cast<std::uint32_t>(key16.size()), 15, 255, 16);
        buildSboxSet(eight.set, key8.data(), static_cast<std::uint32_t>(key8.size()), 8, 255, 8);
        built = true;
    }
    return width == 16 ? sixteen : eight;
}

template <bool plain>
void runBlocks(benchmark::State& state)
{
    const auto width = static_cast<std::uint32_t>(state.range(0));
    const bool encrypting = state.range(1) != 0;
    const auto bytes = static_cast<std::size_t>(state.range(2));
    const SboxSet& set = scheduleFor(width).set;
    Bytes data = randomBytes(bytes, 5);
    for (auto _ : state) {
        if (plain)
            (encrypting ? encryptPlainBlocks : decryptPlainBlocks)(set, data.data(), data.data(), bytes / width);
        else
            (encrypting ? encryptBlocks : decryptBlocks)(set, data.data(), data.data(), bytes / width);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

void runPath(benchmark::State& state, BlockPath path)
{
    if (!forceBlockPath(path)) {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    runBlocks<false>(state);
    chooseBestPaths();
}

void Blocks_fast(benchmark::State& state)
{
    chooseBestPaths();
    runBlocks<false>(state);
}
void Blocks_avx512gfni(benchmark::State& state) { runPath(state, BlockPath::avx512Gfni); }
void Blocks_avx512(benchmark::State& state) { runPath(state, BlockPath::avx512); }
void Blocks_avx2(benchmark::State& state) { runPath(state, BlockPath::avx2); }
void Blocks_ssse3(benchmark::State& state) { runPath(state, BlockPath::ssse3); }
void Blocks_portable(benchmark::State& state) { runPath(state, BlockPath::portable); }
void Blocks_plain(benchmark::State& state) { runBlocks<true>(state); }

}  // namespace

BENCHMARK(Blocks_fast)->Apply(sizeArguments);
BENCHMARK(Blocks_avx512gfni)->Name("Blocks_avx512-gfni")->Apply(sizeArguments);
BENCHMARK(Blocks_avx512)->Apply(sizeArguments);
BENCHMARK(Blocks_avx2)->Apply(sizeArguments);
BENCHMARK(Blocks_ssse3)->Apply(sizeArguments);
BENCHMARK(Blocks_portable)->Apply(sizeArguments);
BENCHMARK(Blocks_plain)->Apply(sizeArguments);
