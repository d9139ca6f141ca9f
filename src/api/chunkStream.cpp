// SPDX-License-Identifier: BSD-2-Clause
// The file engine's chunk loop over the framer.
#include "chunkStream.h"

#include <cstring>

#include "cipher/blockTransforms.h"

namespace diamond2 {

namespace {

StreamResult finish(StreamStatus status, std::uint64_t written) { return StreamResult{status, written}; }

}  // namespace

StreamResult streamChunks(const diamond2_cipher& cipher, Direction direction, const StreamCalls& calls,
                          std::uint8_t* chunk, std::uint64_t outputLimit)
{
    StreamFramer framer(cipher, direction);
    const std::size_t blockSize = framer.blockSize();
    // Encrypting, a trailer byte always follows, so it counts against the limit from the start.
    bool trailerOwed = direction == Direction::encrypt;
    std::size_t carried = 0;
    std::uint64_t bytesRead = 0;
    std::uint64_t written = 0;
    for (;;) {
        bool failed = false;
        const std::size_t count = calls.read(calls.context, chunk + carried, kChunkSize - carried, failed);
        if (failed) return finish(StreamStatus::readFailed, written);
        bytesRead += count;
        if (calls.progress != nullptr) calls.progress(calls.context, bytesRead);

        const ChunkFrame frame = framer.frame(chunk, carried + count, count);
        if (frame.fault != StreamStatus::done) return finish(frame.fault, written);
        if (written + frame.emit + (trailerOwed ? 1 : 0) > outputLimit) return finish(StreamStatus::tooLarge, written);
        if (direction == Direction::encrypt)
            encryptBlocks(cipher.set, chunk, chunk, frame.encipher / blockSize);
        else
            decryptBlocks(cipher.set, chunk, chunk, frame.encipher / blockSize);

        if (frame.emit != 0) {
            const std::size_t sent = calls.write(calls.context, chunk, frame.emit, failed);
            if (failed) return finish(StreamStatus::writeFailed, written);
            if (sent < frame.emit) return finish(StreamStatus::writeShort, written);
            written += frame.emit;
        }
        if (frame.writesTrailer) {
            const std::size_t sent = calls.write(calls.context, &frame.trailer, 1, failed);
            if (failed) return finish(StreamStatus::trailerFailed, written);
            if (sent < 1) return finish(StreamStatus::trailerShort, written);
            trailerOwed = false;
            written += 1;
        }
        if (frame.end) return finish(StreamStatus::done, written);
        carried = frame.carry;
        std::memmove(chunk, chunk + frame.encipher, carried);
    }
}

}  // namespace diamond2
