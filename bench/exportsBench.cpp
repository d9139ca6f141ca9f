// SPDX-License-Identifier: BSD-2-Clause
// The exports as clients call them: byte strings of 16 bytes (where the key schedule is the
// whole cost) and of 16 MiB, files of 64 MiB in the page cache, and 8 threads at once with
// keys of their own; the byte strings beside the plain form (plain key schedule, one block at
// a time). The 16-byte calls cycle through 16 keys, as clients with many users would, so that
// the branch predictor cannot learn one key's draws.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "diamond2.h"
#include "plainForms.h"
#include "testSupport.h"

namespace {

constexpr int kKeyCount = 16;

const std::vector<Bytes>& benchKeys()
{
    static const std::vector<Bytes> keys = [] {
        std::vector<Bytes> made;
        for (int i = 0; i < kKeyCount; ++i) made.push_back(randomBytes(16, static_cast<std::uint32_t>(100 + i)));
        return made;
    }();
    return keys;
}

// Arguments: mode, 1 to encrypt or 0 to decrypt, bytes of data.
void stringArguments(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"mode", "encrypt", "bytes"});
    for (int mode : {1, 4})
        for (int encrypting : {1, 0})
            for (int bytes : {16, 16 << 20}) b->Args({mode, encrypting, bytes});
}

// The call's input: the data itself, or its encryption under the same key and mode.
Bytes callInput(const Bytes& data, const Bytes& key, std::int16_t mode, bool encrypting)
{
    return encrypting ? data : encryptBytes(data, key, mode);
}

void ByteStrings_fast(benchmark::State& state)
{
    const auto mode = static_cast<std::int16_t>(state.range(0));
    const bool encrypting = state.range(1) != 0;
    const auto bytes = static_cast<std::size_t>(state.range(2));
    // Each thread of a threaded run has a key of its own.
    const std::size_t keyCount = bytes <= 16 ? kKeyCount : 1;
    std::vector<std::unique_ptr<OwnedBstr>> keys, inputs;
    for (std::size_t i = 0; i < keyCount; ++i) {
        const Bytes& key = benchKeys()[(i + static_cast<std::size_t>(state.thread_index())) % kKeyCount];
        keys.push_back(std::make_unique<OwnedBstr>(key));
        inputs.push_back(std::make_unique<OwnedBstr>(callInput(randomBytes(bytes, 7), key, mode, encrypting)));
    }
    std::size_t next = 0;
    for (auto _ : state) {
        BSTR result = encrypting ? cDIAMOND2encrypt(&inputs[next]->value, &keys[next]->value, mode)
                                 : cDIAMOND2decrypt(&inputs[next]->value, &keys[next]->value, mode);
        benchmark::DoNotOptimize(result);
        SysFreeString(result);
        next = (next + 1) % keyCount;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

void ByteStrings_plain(benchmark::State& state)
{
    const auto mode = static_cast<std::int16_t>(state.range(0));
    const bool encrypting = state.range(1) != 0;
    const auto bytes = static_cast<std::size_t>(state.range(2));
    const std::size_t keyCount = bytes <= 16 ? kKeyCount : 1;
    std::vector<Bytes> inputs;
    for (std::size_t i = 0; i < keyCount; ++i)
        inputs.push_back(callInput(randomBytes(bytes, 7), benchKeys()[i], mode, encrypting));
    std::size_t next = 0;
    for (auto _ : state) {
        Bytes result = encrypting ? encryptPlainString(inputs[next], benchKeys()[next], mode)
                                  : decryptPlainString(inputs[next], benchKeys()[next], mode);
        benchmark::DoNotOptimize(result.data());
        next = (next + 1) % keyCount;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

// A folder of the benchmark's own under the temporary directory (TMPDIR), with the data file
// and its encryption for each mode; both stay in the page cache between iterations.
struct FileBench {
    std::filesystem::path folder;
    std::string plain, encrypted[2], output;
    FileBench()
    {
        folder = std::filesystem::temp_directory_path() / ("diamond2-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        plain = (folder / "plain").string();
        output = (folder / "output").string();
        writeFile(plain, randomBytes(64u << 20, 9));
        OwnedBstr key(benchKeys()[0]);
        for (int i = 0; i < 2; ++i) {
            encrypted[i] = (folder / ("encrypted" + std::to_string(i))).string();
            cDIAMOND2encryptFile(plain.c_str(), encrypted[i].c_str(), &key.value, i == 0 ? 1 : 4);
        }
    }
    ~FileBench()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

FileBench& fileBench()
{
    static FileBench bench;
    return bench;
}

void Files_fast(benchmark::State& state)
{
    const auto mode = static_cast<std::int16_t>(state.range(0));
    const bool encrypting = state.range(1) != 0;
    FileBench& files = fileBench();
    OwnedBstr key(benchKeys()[0]);
    const std::string& source = encrypting ? files.plain : files.encrypted[mode == 1 ? 0 : 1];
    for (auto _ : state) {
        const std::int32_t written = encrypting
                                         ? cDIAMOND2encryptFile(source.c_str(), files.output.c_str(), &key.value, mode)
                                         : cDIAMOND2decryptFile(source.c_str(), files.output.c_str(), &key.value, mode);
        if (written < 0) state.SkipWithError("the file call failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (std::int64_t{64} << 20));
}

}  // namespace

BENCHMARK(ByteStrings_fast)->Apply(stringArguments);
BENCHMARK(ByteStrings_plain)->Apply(stringArguments);
BENCHMARK(Files_fast)->ArgNames({"mode", "encrypt"})->ArgsProduct({{1, 4}, {1, 0}})->UseRealTime();
// Bulk calls on 8 threads at once, each with its own key: the rate of all of them together.
BENCHMARK(ByteStrings_fast)
    ->Name("ByteStrings_threads")
    ->ArgNames({"mode", "encrypt", "bytes"})
    ->Args({1, 1, 16 << 20})
    ->Args({4, 1, 16 << 20})
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();
