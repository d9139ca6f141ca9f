// SPDX-License-Identifier: BSD-2-Clause
// The rounds of the cipher: per-round substitution through the key schedule's boxes and the
// bit-plane rotation between rounds, for 16-byte and 8-byte blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sboxSet.h"

namespace diamond2 {

// One round's substitution over the set's block size; source and destination may coincide.
void applyForwardBoxes(const SboxSet& set, std::uint32_t round, const std::uint8_t* source, std::uint8_t* destination);
void applyInverseBoxes(const SboxSet& set, std::uint32_t round, const std::uint8_t* source, std::uint8_t* destination);

// Bit k of byte i moves to byte (i - k) mod n; the unrotations undo it. Source and
// destination are distinct.
void rotateBitPlanes16(const std::uint8_t* source, std::uint8_t* destination);
void unrotateBitPlanes16(const std::uint8_t* source, std::uint8_t* destination);
void rotateBitPlanes8(const std::uint8_t* source, std::uint8_t* destination);
void unrotateBitPlanes8(const std::uint8_t* source, std::uint8_t* destination);

// One block through all the set's rounds; input and output may be the same block. The
// decryptions need a set built with inverse boxes.
void encryptBlock16(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output);
void decryptBlock16(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output);
void encryptBlock8(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output);
void decryptBlock8(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output);

// blockCount consecutive blocks of the set's block size, each on its own (in place allowed),
// through the fastest path the processor has, however few.
void encryptBlocks(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output, std::size_t blockCount);
void decryptBlocks(const SboxSet& set, const std::uint8_t* input, std::uint8_t* output, std::size_t blockCount);

// The blocks of dataBytes bytes of data, the last one padded with zeros that data need not
// hold room for: the whole blocks, dataBytes rounded up, written to output (output may be data).
void encryptPaddedBlocks(const SboxSet& set, const std::uint8_t* data, std::size_t dataBytes, std::uint8_t* output);
// blockCount blocks deciphered, of which only the first keptBytes bytes are written to output
// (more than blockCount - 1 blocks, at most blockCount; output may be input).
void decryptKeptBytes(const SboxSet& set, const std::uint8_t* input, std::size_t blockCount, std::uint8_t* output,
                      std::size_t keptBytes);

}  // namespace diamond2
