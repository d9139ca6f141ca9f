// The plain forms the benchmarks compare against: the key schedule by a linear walk over the
// taken-flags (the tests' oracle) and one block at a time through the one-block transforms.
#pragma once

#include <cstdint>
#include <vector>

#include "cipher/sboxSet.h"

using ByteVector = std::vector<std::uint8_t>;

// The tables of a plain key schedule and the set that points into them.
struct PlainSchedule {
    ByteVector forward;
    ByteVector inverse;
    diamond2::SboxSet set;
};

void buildPlainSchedule(PlainSchedule& schedule, const ByteVector& key, std::uint32_t roundCount,
                        std::uint32_t blockSize, bool wantInverse);

// Whole blocks, one at a time with the one-block transforms.
void encryptPlainBlocks(const diamond2::SboxSet& set, const std::uint8_t* input, std::uint8_t* output, std::size_t blockCount);
void decryptPlainBlocks(const diamond2::SboxSet& set, const std::uint8_t* input, std::uint8_t* output, std::size_t blockCount);

// What the byte-string exports do, in the plain form: schedule, padding, blocks, trailer.
ByteVector encryptPlainString(const ByteVector& data, const ByteVector& key, std::int16_t mode);
ByteVector decryptPlainString(const ByteVector& data, const ByteVector& key, std::int16_t mode);
