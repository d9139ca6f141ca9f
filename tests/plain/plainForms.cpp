// SPDX-License-Identifier: BSD-2-Clause
// The plain key schedule, block loop and byte-string calls, kept for comparison only.
#include "plainForms.h"

#include "api/cipherMode.h"
#include "cipher/blockTransforms.h"
#include "cipher/generator.h"

using namespace diamond2;

namespace {

Bytes walkForwardTable(const Bytes& key, std::uint32_t roundCount, std::uint32_t blockSize,
                       KeyDrivenGenerator& generator)
{
    Bytes table(std::size_t{roundCount} * blockSize * 256);
    startGenerator(generator, key.data(), static_cast<std::uint32_t>(key.size()));
    for (std::size_t box = 0; box < std::size_t{roundCount} * blockSize; ++box) {
        const std::uint8_t* substitution = box == 0 ? nullptr : &table[(box - 1) * 256];
        std::uint8_t* entries = &table[box * 256];
        bool taken[256] = {};
        for (int v = 255; v >= 0; --v) {
            std::uint32_t pos = drawKeyedValue(generator, static_cast<std::uint32_t>(v), substitution);
            int slot = 0;
            for (;; ++slot) {
                if (taken[slot]) continue;
                if (pos == 0) break;
                --pos;
            }
            entries[slot] = static_cast<std::uint8_t>(v);
            taken[slot] = true;
        }
    }
    return table;
}

}  // namespace

Bytes plainForwardTable(const Bytes& key, std::uint32_t roundCount, std::uint32_t blockSize)
{
    KeyDrivenGenerator generator;
    return walkForwardTable(key, roundCount, blockSize, generator);
}

KeyDrivenGenerator plainGeneratorAfterBuild(const Bytes& key, std::uint32_t roundCount, std::uint32_t blockSize)
{
    KeyDrivenGenerator generator;
    walkForwardTable(key, roundCount, blockSize, generator);
    return generator;
}

void buildPlainSchedule(PlainSchedule& schedule, const Bytes& key, std::uint32_t roundCount, std::uint32_t blockSize,
                        bool wantInverse)
{
    schedule.forward = plainForwardTable(key, roundCount, blockSize);
    schedule.inverse.assign(schedule.forward.size(), 0);
    if (wantInverse) {
        for (std::size_t offset = 0; offset < schedule.forward.size(); offset += 256)
            for (unsigned x = 0; x < 256; ++x)
                schedule.inverse[offset + schedule.forward[offset + x]] = static_cast<std::uint8_t>(x);
    }
    schedule.set = SboxSet{};
    schedule.set.forwardBoxes = schedule.forward.data();
    schedule.set.inverseBoxes = wantInverse ? schedule.inverse.data() : nullptr;
    schedule.set.blockSize = blockSize;
    schedule.set.roundCount = roundCount;
    schedule.set.bytesPerRound = blockSize * 256;
}

void encryptPlainBlocks(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output, std::size_t blockCount)
{
    const std::size_t width = set.blockSize;
    for (std::size_t i = 0; i < blockCount; ++i) {
        if (width == 16)
            encryptBlock16(set, input + i * width, output + i * width);
        else
            encryptBlock8(set, input + i * width, output + i * width);
    }
}

void decryptPlainBlocks(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output, std::size_t blockCount)
{
    const std::size_t width = set.blockSize;
    for (std::size_t i = 0; i < blockCount; ++i) {
        if (width == 16)
            decryptBlock16(set, input + i * width, output + i * width);
        else
            decryptBlock8(set, input + i * width, output + i * width);
    }
}

Bytes encryptPlainString(const Bytes& data, const Bytes& key, std::int16_t modeNumber)
{
    const CipherMode mode = decodeMode(modeNumber);
    PlainSchedule schedule;
    buildPlainSchedule(schedule, key, mode.roundCount, mode.blockSize, false);
    const std::size_t padded = (data.size() + mode.blockSize - 1) / mode.blockSize * mode.blockSize;
    Bytes input(data);
    input.resize(padded, 0);
    Bytes output(padded + 1);
    encryptPlainBlocks(schedule.set, input.data(), output.data(), padded / mode.blockSize);
    output[padded] = static_cast<std::uint8_t>(padded - data.size());
    return output;
}

Bytes decryptPlainString(const Bytes& data, const Bytes& key, std::int16_t modeNumber)
{
    const CipherMode mode = decodeMode(modeNumber);
    PlainSchedule schedule;
    buildPlainSchedule(schedule, key, mode.roundCount, mode.blockSize, true);
    const std::size_t blocks = (data.size() - 1) / mode.blockSize;
    Bytes output(data.size() - 1);
    decryptPlainBlocks(schedule.set, data.data(), output.data(), blocks);
    output.resize(output.size() - data.back());
    return output;
}
