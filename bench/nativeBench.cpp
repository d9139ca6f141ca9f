// The native interface's C++ layer with a built cipher: a 16-byte string with its result
// vector, beside one block transform on its own (the floor of any 16-byte call), and 16 MiB
// through Cipher::encrypt and decrypt, beside the block transforms of the same size.
#include <benchmark/benchmark.h>

#include "cipher/blockTransforms.h"
#include "diamond2.hpp"
#include "testSupport.h"

namespace {

const Bytes& benchKey()
{
    static const Bytes key = randomBytes(16, 11);
    return key;
}

// Arguments: mode, 1 to encrypt or 0 to decrypt, bytes of data.
void nativeArguments(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"mode", "encrypt", "bytes"});
    for (int mode : {1, 4})
        for (int encrypting : {1, 0})
            for (int bytes : {16, 16 << 20}) b->Args({mode, encrypting, bytes});
}

void Native_cipher(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    const bool encrypting = state.range(1) != 0;
    const auto bytes = static_cast<std::size_t>(state.range(2));
    const diamond2::Cipher cipher(benchKey(), mode);
    const Bytes data = randomBytes(bytes, 7);
    const Bytes input = encrypting ? data : cipher.encrypt(data);
    for (auto _ : state) {
        std::vector<std::uint8_t> result = encrypting ? cipher.encrypt(input) : cipher.decrypt(input);
        benchmark::DoNotOptimize(result.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}
BENCHMARK(Native_cipher)->Apply(nativeArguments);

// One block through the one-block transform of its width, with the set of the exports' mode.
void Native_oneBlock(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    const bool encrypting = state.range(1) != 0;
    diamond2::OwnedSboxSet schedule;
    const std::uint32_t width = mode == 1 ? 16 : 8;
    diamond2::buildSboxSet(schedule.set, benchKey().data(), static_cast<std::uint32_t>(benchKey().size()),
                           mode == 1 ? 15 : 8, 255, width);
    Bytes block = randomBytes(width, 3);
    for (auto _ : state) {
        if (width == 16)
            (encrypting ? diamond2::encryptBlock16 : diamond2::decryptBlock16)(schedule.set, block.data(),
                                                                               block.data());
        else
            (encrypting ? diamond2::encryptBlock8 : diamond2::decryptBlock8)(schedule.set, block.data(), block.data());
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Native_oneBlock)->ArgNames({"mode", "encrypt"})->Args({1, 1})->Args({1, 0})->Args({4, 1})->Args({4, 0});

}  // namespace
