// The tool's stream loop: the input cut into chunks of whole blocks, enciphered on one thread
// or on a pool of threads that share one cipher, and written in order. Encrypting, the last
// chunk is padded and followed by the trailer byte; decrypting, the last block and the byte
// after it are held back until the input ends, when the trailer byte says what to keep. Every
// block is enciphered on its own, so the bytes are the same however the input is cut.
#pragma once

#include <cstddef>
#include <cstdint>

#include "diamond2.hpp"

// A chunk: large enough that handing it to another thread costs little beside its
// enciphering, and a multiple of both block sizes.
constexpr std::size_t kPipelineChunk = std::size_t{1} << 20;

struct StreamCalls {
    void* context;
    // Reads up to count bytes; fewer only at the end of the input or on an error, which sets
    // failed.
    std::size_t (*read)(void* context, std::uint8_t* buffer, std::size_t count, bool& failed);
    // Writes count bytes and returns how many went out; an error sets failed.
    std::size_t (*write)(void* context, const std::uint8_t* data, std::size_t count, bool& failed);
    // Told the total of bytes read after every read; may be null.
    void (*progress)(void* context, std::uint64_t bytesRead);
};

enum class StreamOutcome {
    done,
    noMemory,  // the chunk buffers could not be allocated
    readFailed,
    writeFailed,    // error on a data write
    writeShort,     // a data write wrote fewer bytes than asked
    trailerFailed,  // error on writing the trailer byte
    trailerShort,   // the trailer byte was not written
    notEncrypted,   // decrypting: the input is not encrypted data of the cipher's block size
};

struct StreamRun {
    StreamOutcome outcome;
    std::uint64_t bytesRead;  // the whole input, when it was read to its end
    std::uint8_t lastByte;    // decrypting: the trailer byte, once the input has ended
};

// threads: 1 runs the loop on the calling thread; more run it on a pool of that many, with
// two chunks of kPipelineChunk bytes in flight per thread at most.
StreamRun runStream(const diamond2::Cipher& cipher, bool decrypting, const StreamCalls& calls, unsigned threads);
