// SPDX-License-Identifier: BSD-2-Clause
// Byte strings in the encrypted layout between the caller's buffers: a long call's blocks copied
// into the result a stretch at a time and enciphered there, the last stretch with its padded or
// cut block in one call of the many-block transforms. The byte-string exports and the native
// interface share them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/sboxSet.h"

namespace diamond2 {

// Whole blocks between distinct buffers go this many bytes at a time: copied into the output,
// then enciphered there in place (bufferTransforms.cpp says why).
constexpr std::size_t kCopyStretchBytes = std::size_t{128} << 10;

// Writes the encrypted form of length data bytes, encryptedLength(length) bytes, to out.
// out may be data itself; otherwise the two do not overlap.
void encryptBuffer(const SboxSet& set, const std::uint8_t* data, std::size_t length, std::uint8_t* out);

// Writes the data of an encrypted form of length bytes that has the layout (isEncryptedLayout),
// decryptedLength bytes, to out. out may be encrypted itself; otherwise the two do not overlap.
void decryptBuffer(const SboxSet& set, const std::uint8_t* encrypted, std::size_t length, std::uint8_t* out);

}  // namespace diamond2
