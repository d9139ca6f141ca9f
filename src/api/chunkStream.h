// SPDX-License-Identifier: BSD-2-Clause
// The file engine's chunk loop: the input streamed through one buffer on the caller's thread,
// framed by the public framer (diamond2_stream.hpp) and enciphered in place, chunk by chunk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipherHandle.h"
#include "diamond2_stream.hpp"

namespace diamond2 {

constexpr std::size_t kChunkSize = 32768;  // a multiple of both block sizes

struct StreamResult {
    StreamStatus status;
    std::uint64_t written;  // bytes written before the loop ended
};

// chunk is kChunkSize bytes of the caller's; it holds data when the loop returns, for the
// caller to wipe. outputLimit bounds the bytes the loop may write. Decrypting needs no length
// up front.
StreamResult streamChunks(const diamond2_cipher& cipher, Direction direction, const StreamCalls& calls,
                          std::uint8_t* chunk, std::uint64_t outputLimit);

}  // namespace diamond2
