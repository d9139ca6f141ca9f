// SPDX-License-Identifier: BSD-2-Clause
// The native interface's C++ layer with a built cipher: a 16-byte string with its result
// vector, beside one block on its own (the floor of any 16-byte call), and 16 MiB
// through Cipher::encrypt and decrypt, beside the block transforms of the same size; and the
// C interface's diamond2_encrypt_blocks and _decrypt_blocks on 16 MiB in place, on each
// many-block path in turn; and one record at a time through a reused Cipher, over a sweep of
// lengths, on the best path, on the AVX2 path and (the lengths of the goals) on the portable one.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>

#include "cipher/blockTransforms.h"
#include "cipher/cpuFeatures.h"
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

// One block on its own, with the set of the exports' mode: through the many-block transforms
// (fast: the path in use, one group of it on a vector path, the floor of any 16-byte call), and
// through the one-block transform of its width (table: the form of processors without SSSE3).
void Native_oneBlock(benchmark::State& state, bool table)
{
    const int mode = static_cast<int>(state.range(0));
    const bool encrypting = state.range(1) != 0;
    diamond2::chooseBestPaths();
    diamond2::OwnedSboxSet schedule;
    const std::uint32_t width = mode == 1 ? 16 : 8;
    diamond2::buildSboxSet(schedule.set, benchKey().data(), static_cast<std::uint32_t>(benchKey().size()),
                           mode == 1 ? 15 : 8, 255, width);
    Bytes block = randomBytes(width, 3);
    for (auto _ : state) {
        if (!table)
            (encrypting ? diamond2::encryptBlocks : diamond2::decryptBlocks)(schedule.set, block.data(), block.data(),
                                                                             1);
        else if (width == 16)
            (encrypting ? diamond2::encryptBlock16 : diamond2::decryptBlock16)(schedule.set, block.data(),
                                                                               block.data());
        else
            (encrypting ? diamond2::encryptBlock8 : diamond2::decryptBlock8)(schedule.set, block.data(), block.data());
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
}
const bool nativeOneBlockRegistered = [] {
    for (const bool table : {false, true})
        benchmark::RegisterBenchmark(table ? "Native_oneBlock/table" : "Native_oneBlock/fast", Native_oneBlock, table)
            ->ArgNames({"mode", "encrypt"})
            ->Args({1, 1})
            ->Args({1, 0})
            ->Args({4, 1})
            ->Args({4, 0});
    return true;
}();

// Arguments: mode, 1 to encrypt or 0 to decrypt; the path is forced for the run.
void Native_blocks(benchmark::State& state, diamond2::BlockPath path)
{
    const int mode = static_cast<int>(state.range(0));
    const bool encrypting = state.range(1) != 0;
    if (!diamond2::forceBlockPath(path)) {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    const diamond2::Cipher cipher(benchKey(), mode);
    const std::size_t bytes = std::size_t{16} << 20, count = bytes / static_cast<std::size_t>(cipher.blockSize());
    Bytes data = randomBytes(bytes, 7);
    for (auto _ : state) {
        const int code = (encrypting ? diamond2_encrypt_blocks : diamond2_decrypt_blocks)(cipher.handle(), data.data(),
                                                                                          data.data(), count);
        if (code != DIAMOND2_OK) state.SkipWithError("the call failed");
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
    diamond2::chooseBestPaths();
}
// Native_blocks/avx512/mode:1/encrypt:1 and so on, each figure of one path beside the same
// figure of the other, so that a shared machine's drift weighs on both alike.
const bool nativeBlocksRegistered = [] {
    for (int mode : {1, 4}) {
        for (int encrypting : {1, 0}) {
            for (const auto& [name, path] :
                 {std::pair{"avx512-gfni", diamond2::BlockPath::avx512Gfni},
                  std::pair{"avx512", diamond2::BlockPath::avx512}, std::pair{"avx2", diamond2::BlockPath::avx2}}) {
                benchmark::RegisterBenchmark((std::string("Native_blocks/") + name).c_str(), Native_blocks, path)
                    ->ArgNames({"mode", "encrypt"})
                    ->Args({mode, encrypting});
            }
        }
    }
    return true;
}();

// Lengths of one record: around the blocks, the groups of the vector paths (256, 512 and 1024
// bytes) and the lengths of the goals (100, and 200 to 255 bytes).
constexpr int kRecordLengths[] = {1,   15,   16,   17,   64,   100,  128,  200,  255,  256,  257,  500,
                                  512, 1000, 1023, 1024, 1025, 1500, 2047, 2048, 2049, 3000, 4095, 4096};

// Arguments: mode, 1 to encrypt or 0 to decrypt, bytes of data in the record; the path is
// forced for the run (fast: the best one this processor has).
void Native_record(benchmark::State& state, const char* pathName, diamond2::BlockPath path)
{
    const int mode = static_cast<int>(state.range(0));
    const bool encrypting = state.range(1) != 0;
    const auto bytes = static_cast<std::size_t>(state.range(2));
    if (std::string(pathName) == "fast")
        diamond2::chooseBestPaths();
    else if (!diamond2::forceBlockPath(path)) {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    const diamond2::Cipher cipher(benchKey(), mode);
    const Bytes data = randomBytes(bytes, 7);
    const Bytes input = encrypting ? data : cipher.encrypt(data);
    for (auto _ : state) {
        std::vector<std::uint8_t> result = encrypting ? cipher.encrypt(input) : cipher.decrypt(input);
        benchmark::DoNotOptimize(result.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
    diamond2::chooseBestPaths();
}
// Native_record/fast/mode:1/encrypt:1/bytes:100 and so on; the many short rows take a short
// time each.
const bool nativeRecordRegistered = [] {
    for (const auto& [name, path] :
         {std::pair{"fast", diamond2::BlockPath::portable}, std::pair{"avx2", diamond2::BlockPath::avx2},
          std::pair{"portable", diamond2::BlockPath::portable}}) {
        auto* b =
            benchmark::RegisterBenchmark((std::string("Native_record/") + name).c_str(), Native_record, name, path);
        b->ArgNames({"mode", "encrypt", "bytes"})->MinTime(0.1);
        for (int mode : {1, 4})
            for (int encrypting : {1, 0})
                for (int bytes : kRecordLengths)
                    if (std::string(name) != "portable" || bytes == 100 || bytes == 200 || bytes == 255)
                        b->Args({mode, encrypting, bytes});
    }
    return true;
}();

}  // namespace
