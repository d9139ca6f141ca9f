// The chunk loop that streams data through one buffer in the encrypted layout: the zero-
// padded data enciphered block by block, then the trailer byte that counts the padding.
// The file exports and the command-line tool both run it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/sboxSet.h"

namespace diamond2 {

constexpr std::size_t kChunkSize = 32768;  // a multiple of both block sizes

struct ByteStreams {
    void* context;
    // Reads up to count bytes; returns fewer only at the end of the input or on an error,
    // which sets failed.
    std::size_t (*read)(void* context, std::uint8_t* buffer, std::size_t count, bool& failed);
    // Writes count bytes and returns how many went out; an error sets failed.
    std::size_t (*write)(void* context, const std::uint8_t* data, std::size_t count, bool& failed);
    // Told the total of bytes read after every read; may be null.
    void (*progress)(void* context, std::uint64_t bytesRead);
};

enum class StreamStatus {
    done,
    readFailed,
    writeFailed,    // error on a data write
    writeShort,     // a data write wrote fewer bytes than asked
    trailerFailed,  // error on writing the trailer byte
    trailerShort,   // the trailer byte was not written
    badLayout,      // the input is not encrypted data of this block size
    tooLarge,       // the output would pass the caller's limit
};

struct StreamResult {
    StreamStatus status;
    std::uint64_t written;  // bytes written before the loop ended
};

// chunk is kChunkSize bytes of the caller's; it holds data when the loop returns, for the
// caller to wipe. outputLimit bounds the bytes the loop may write.
StreamResult encryptStream(const SboxSet& set, const ByteStreams& streams, std::uint8_t* chunk,
                           std::uint64_t outputLimit);
// Holds back the last block and the byte after it until the input ends, since the trailer
// byte comes last; needs no length up front.
StreamResult decryptStream(const SboxSet& set, const ByteStreams& streams, std::uint8_t* chunk,
                           std::uint64_t outputLimit);

}  // namespace diamond2
