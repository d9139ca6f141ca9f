// The chunk loops behind the file exports and the command-line tool.
#include "chunkStream.h"

#include <cstring>

#include "cipher/blockTransforms.h"
#include "encryptedLayout.h"

namespace diamond2 {

namespace {

StreamResult finish(StreamStatus status, std::uint64_t written) { return StreamResult{status, written}; }

}  // namespace

StreamResult encryptStream(const SboxSet& set, const ByteStreams& streams, std::uint8_t* chunk,
                           std::uint64_t outputLimit)
{
    const std::size_t blockSize = set.blockSize;
    std::uint64_t bytesRead = 0;
    std::uint64_t written = 0;
    bool trailerWritten = false;
    for (;;) {
        bool failed = false;
        const std::size_t count = streams.read(streams.context, chunk, kChunkSize, failed);
        if (failed) return finish(StreamStatus::readFailed, written);
        bytesRead += count;
        if (streams.progress != nullptr) streams.progress(streams.context, bytesRead);
        if (count == 0) break;

        const auto length = static_cast<std::size_t>(paddedLength(count, set.blockSize));
        std::memset(chunk + count, 0, length - count);  // the padding
        // The trailer byte always follows, so it counts against the limit from the start.
        if (written + length + 1 > outputLimit) return finish(StreamStatus::tooLarge, written);
        encryptBlocks(set, chunk, chunk, length / blockSize);

        std::size_t sent = streams.write(streams.context, chunk, length, failed);
        if (failed) return finish(StreamStatus::writeFailed, written);
        if (sent < length) return finish(StreamStatus::writeShort, written);
        written += length;
        if (length != count) {
            const std::uint8_t padCount = static_cast<std::uint8_t>(length - count);
            sent = streams.write(streams.context, &padCount, 1, failed);
            if (failed) return finish(StreamStatus::trailerFailed, written);
            if (sent < 1) return finish(StreamStatus::trailerShort, written);
            trailerWritten = true;
            written += 1;
        }
    }
    if (!trailerWritten) {
        // Whole blocks, or nothing at all: the trailer says there is no padding. Empty input
        // has met no limit check yet.
        if (written + 1 > outputLimit) return finish(StreamStatus::tooLarge, written);
        const std::uint8_t padCount = 0;
        bool failed = false;
        const std::size_t sent = streams.write(streams.context, &padCount, 1, failed);
        if (failed) return finish(StreamStatus::trailerFailed, written);
        if (sent < 1) return finish(StreamStatus::trailerShort, written);
        written += 1;
    }
    return finish(StreamStatus::done, written);
}

StreamResult decryptStream(const SboxSet& set, const ByteStreams& streams, std::uint8_t* chunk,
                           std::uint64_t outputLimit)
{
    const std::size_t blockSize = set.blockSize;
    // The last block and the trailer byte stay in the buffer (as ciphertext) until the input
    // ends: only then is it known which block carries the padding.
    const std::size_t holdBack = blockSize + 1;
    std::size_t carried = 0;
    std::uint64_t bytesRead = 0;
    std::uint64_t written = 0;
    auto emit = [&](const std::uint8_t* data, std::size_t count, bool& failed) -> StreamStatus {
        if (count == 0) return StreamStatus::done;
        if (written + count > outputLimit) return StreamStatus::tooLarge;
        const std::size_t sent = streams.write(streams.context, data, count, failed);
        if (failed) return StreamStatus::writeFailed;
        if (sent < count) return StreamStatus::writeShort;
        written += count;
        return StreamStatus::done;
    };
    for (;;) {
        bool failed = false;
        const std::size_t count = streams.read(streams.context, chunk + carried, kChunkSize - carried, failed);
        if (failed) return finish(StreamStatus::readFailed, written);
        bytesRead += count;
        if (streams.progress != nullptr) streams.progress(streams.context, bytesRead);
        const std::size_t held = carried + count;

        if (count == 0) {
            // held bytes remain: whole blocks, then the trailer byte. Whatever went out before
            // was whole blocks, so held has the length and the padding of the whole input.
            if (held == 0 || !isEncryptedLayout(held, chunk[held - 1], set.blockSize))
                return finish(StreamStatus::badLayout, written);
            const std::uint8_t padCount = chunk[held - 1];
            decryptBlocks(set, chunk, chunk, held / blockSize);
            const StreamStatus status = emit(chunk, static_cast<std::size_t>(decryptedLength(held, padCount)), failed);
            return finish(status, written);
        }

        const std::size_t ready = held >= holdBack + blockSize ? (held - holdBack) / blockSize * blockSize : 0;
        decryptBlocks(set, chunk, chunk, ready / blockSize);
        const StreamStatus status = emit(chunk, ready, failed);
        if (status != StreamStatus::done) return finish(status, written);
        carried = held - ready;
        std::memmove(chunk, chunk + ready, carried);
    }
}

}  // namespace diamond2
