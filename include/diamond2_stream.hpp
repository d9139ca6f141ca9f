// SPDX-License-Identifier: BSD-2-Clause
// diamond2 for C++ programs that cut a stream into chunks themselves (a pipe, a socket, a pool
// of threads): the framing of the encrypted layout, decided one chunk at a time over the public
// C calls of the native interface (diamond2_native.h), with the enciphering left to the caller.
// Header-only, and nothing throws. The library's file functions and the command-line tool frame
// their streams with it, so a stream framed here has their bytes.
#ifndef DIAMOND2_STREAM_HPP
#define DIAMOND2_STREAM_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "diamond2_native.h"

namespace diamond2 {

enum class Direction { encrypt, decrypt };

// The calls of a stream loop: where the input comes from and where the output goes.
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

// How a stream loop ended.
enum class StreamStatus {
    done,
    readFailed,     // a read failed, or (encrypting) data came after the padded end
    writeFailed,    // error on a data write
    writeShort,     // a data write wrote fewer bytes than asked
    trailerFailed,  // error on writing the trailer byte
    trailerShort,   // the trailer byte was not written
    notEncrypted,   // decrypting: the input is not encrypted data of the cipher's block size
    tooLarge,       // the output would pass the loop's own limit
    noMemory,       // the loop's buffers could not be allocated
};

// What to do with one chunk, in this order: encipher its first bytes in place, write its first
// bytes, write the trailer byte, and begin the next chunk with the bytes after the enciphered
// ones.
struct ChunkFrame {
    std::size_t encipher = 0;  // whole blocks
    std::size_t emit = 0;      // at most encipher bytes
    bool writesTrailer = false;
    std::uint8_t trailer = 0;  // the number of padding bytes
    std::size_t carry = 0;     // at most StreamFramer::kMostCarried bytes
    bool end = false;          // nothing more is to be read
    // Not done: the stream cannot go on, and nothing of this chunk is to be written.
    StreamStatus fault = StreamStatus::done;
};

// The framing of one stream with one cipher. The caller reads the input in chunks into buffers
// whose first bytes are the carry of the chunk before, and calls frame once for every read, the
// read of nothing that ends the input included; whatever the frames say to write is written in
// the order of the reads.
//
// Encrypting, a read that brings a part of a block ends the data: its chunk is padded with zeros
// to whole blocks and the trailer byte follows it (after whole blocks, a trailer byte 0 follows
// the read of nothing); data read after it is refused. Decrypting, the last block and the byte
// after it are carried from chunk to chunk until the input ends, when the trailer byte says how
// much of them is data, so the input may be cut anywhere.
class StreamFramer {
public:
    // The most a frame carries: a block and the trailer byte held back, and a part of a block.
    static constexpr std::size_t kMostCarried = 32;

    StreamFramer(const diamond2_cipher& cipher, Direction direction) noexcept
        : cipher_(&cipher),
          blockSize_(static_cast<std::size_t>(diamond2_cipher_block_size(&cipher))),
          decrypting_(direction == Direction::decrypt)
    {
    }

    std::size_t blockSize() const noexcept { return blockSize_; }

    // chunk holds held bytes: the carry of the frame before, then the fresh bytes of this read,
    // none at the input's end. Encrypting, the padding is written into chunk after them, which
    // must have room for held rounded up to whole blocks.
    ChunkFrame frame(std::uint8_t* chunk, std::size_t held, std::size_t fresh) noexcept
    {
        return decrypting_ ? frameDecryption(chunk, held, fresh) : frameEncryption(chunk, held, fresh);
    }

private:
    ChunkFrame frameEncryption(std::uint8_t* chunk, std::size_t held, std::size_t fresh) noexcept
    {
        ChunkFrame frame;
        if (fresh == 0) {
            // After whole blocks, or nothing at all, the trailer says there is no padding.
            frame.end = true;
            frame.writesTrailer = !padded_;
            return frame;
        }
        if (padded_) {
            frame.end = true;
            frame.fault = StreamStatus::readFailed;
            return frame;
        }
        const std::size_t padded = diamond2_cipher_encrypted_length(cipher_, held) - 1;
        std::memset(chunk + held, 0, padded - held);
        frame.encipher = frame.emit = padded;
        if (padded != held) {
            frame.writesTrailer = true;
            frame.trailer = static_cast<std::uint8_t>(padded - held);
            padded_ = true;
        }
        return frame;
    }

    ChunkFrame frameDecryption(const std::uint8_t* chunk, std::size_t held, std::size_t fresh) const noexcept
    {
        ChunkFrame frame;
        if (fresh == 0) {
            // Whatever went out before was whole blocks, so held has the length and the padding
            // of the whole input.
            frame.end = true;
            std::size_t dataLength = 0;
            const std::uint8_t trailer = held > 0 ? chunk[held - 1] : 0;
            if (diamond2_cipher_decrypted_length(cipher_, held, trailer, &dataLength) != DIAMOND2_OK) {
                frame.fault = StreamStatus::notEncrypted;
                return frame;
            }
            frame.encipher = held - 1;
            frame.emit = dataLength;
            return frame;
        }
        const std::size_t holdBack = blockSize_ + 1;
        const std::size_t ready = held > holdBack ? (held - holdBack) / blockSize_ * blockSize_ : 0;
        frame.encipher = frame.emit = ready;
        frame.carry = held - ready;
        return frame;
    }

    const diamond2_cipher* cipher_;
    std::size_t blockSize_;
    bool decrypting_;
    bool padded_ = false;  // encrypting: the last block is padded and its trailer framed
};

}  // namespace diamond2

#endif  // DIAMOND2_STREAM_HPP
