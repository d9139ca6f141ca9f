// SPDX-License-Identifier: BSD-2-Clause
// The plain forms that tests, benchmarks and fuzz targets hold the fast code against: the key
// schedule as a linear walk over the taken-flags, one block at a time, the byte-string calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/generator.h"
#include "cipher/sboxSet.h"
#include "testData.h"

// The key schedule exactly as the cipher defines it: a linear walk over 256 taken-flags for
// every draw. Returns the forward table.
Bytes plainForwardTable(const Bytes& key, std::uint32_t roundCount, std::uint32_t blockSize);
// Where that walk leaves its generator once the last box is drawn.
diamond2::KeyDrivenGenerator plainGeneratorAfterBuild(const Bytes& key, std::uint32_t roundCount,
                                                      std::uint32_t blockSize);

// The tables of a plain key schedule and the set that points into them.
struct PlainSchedule {
    Bytes forward;
    Bytes inverse;
    diamond2::SboxSet set;
};

void buildPlainSchedule(PlainSchedule& schedule, const Bytes& key, std::uint32_t roundCount, std::uint32_t blockSize,
                        bool wantInverse);

// Whole blocks, one at a time with the one-block transforms (in place allowed).
void encryptPlainBlocks(const diamond2::SboxSet& set, const std::uint8_t* input, std::uint8_t* output,
                        std::size_t blockCount);
void decryptPlainBlocks(const diamond2::SboxSet& set, const std::uint8_t* input, std::uint8_t* output,
                        std::size_t blockCount);

// What the byte-string exports do with accepted arguments, in the plain form: schedule,
// padding, blocks, trailer. Decryption takes data in the encrypted layout.
Bytes encryptPlainString(const Bytes& data, const Bytes& key, std::int16_t mode);
Bytes decryptPlainString(const Bytes& data, const Bytes& key, std::int16_t mode);
