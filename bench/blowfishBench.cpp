// SPDX-License-Identifier: BSD-2-Clause
// The peer: OpenSSL's Blowfish in ECB, a cipher with key-dependent boxes too, one 64-bit block
// at a time, over the same sizes; and its key setup.
#include <benchmark/benchmark.h>
#include <openssl/blowfish.h>

#include "testSupport.h"

namespace {

void Blowfish_ecb(benchmark::State& state)
{
    const bool encrypting = state.range(0) != 0;
    const auto bytes = static_cast<std::size_t>(state.range(1));
    const Bytes key = randomBytes(16, 2024);
    BF_KEY schedule;
    BF_set_key(&schedule, static_cast<int>(key.size()), key.data());
    Bytes data = randomBytes(bytes, 5);
    const int direction = encrypting ? BF_ENCRYPT : BF_DECRYPT;
    for (auto _ : state) {
        for (std::size_t at = 0; at + 8 <= bytes; at += 8) BF_ecb_encrypt(&data[at], &data[at], &schedule, direction);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

void Blowfish_keySetup(benchmark::State& state)
{
    const Bytes key = randomBytes(16, 2024);
    BF_KEY schedule;
    for (auto _ : state) {
        BF_set_key(&schedule, static_cast<int>(key.size()), key.data());
        benchmark::DoNotOptimize(&schedule);
    }
}

}  // namespace

BENCHMARK(Blowfish_ecb)->ArgNames({"encrypt", "bytes"})->ArgsProduct({{1, 0}, {4096, 1 << 20, 16 << 20}});
BENCHMARK(Blowfish_keySetup);
