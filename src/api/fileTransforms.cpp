// SPDX-License-Identifier: BSD-2-Clause
// The file engine: the source, the layout and size checks made before the destination is
// opened, and the chunk loop between the source and the destination. No stream of the C
// library is involved: the chunk buffer is the only place the data passes through.
#include "fileTransforms.h"

#include <cstdio>

#include "encryptedLayout.h"
#include "platform/fileIdentity.h"
#include "platform/outputFile.h"
#include "platform/sourceFile.h"

namespace diamond2 {
namespace {

// The source, closed when the call ends.
struct Source {
    const FileOperations& files;
    FileHandle file;
    Source(const FileOperations& operations, const FilePath& path) : files(operations), file(openSource(path)) {}
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    ~Source()
    {
        if (file != kNoFile) files.close(file);
    }
};

// The chunk loop's two ends; systemError keeps the system's error of a read that failed, since
// the loop ends on it (the destination keeps its own).
struct Streams {
    const FileOperations& files;
    FileHandle source;
    OutputFile& destination;
    int systemError = 0;
};

// Reads until count bytes are in, the source ends, or a read fails (a pipe delivers in pieces).
std::size_t readSource(void* context, std::uint8_t* buffer, std::size_t count, bool& failed)
{
    Streams& streams = *static_cast<Streams*>(context);
    std::size_t got = 0;
    while (got < count) {
        const std::ptrdiff_t piece = streams.files.read(streams.source, buffer + got, count - got);
        if (piece < 0) {
            streams.systemError = lastSystemError();
            failed = true;
            break;
        }
        if (piece == 0) break;
        got += static_cast<std::size_t>(piece);
    }
    return got;
}

std::size_t writeDestination(void* context, const std::uint8_t* data, std::size_t count, bool& failed)
{
    const Streams& streams = *static_cast<const Streams*>(context);
    std::size_t sent = 0;
    failed = writeOutput(streams.destination, data, count, sent) == DIAMOND2_ERROR_WRITE;
    return sent;
}

// The encrypted layout, read off the source before anything is written; a source larger than
// the limit is refused with it.
bool looksEncrypted(const FileOperations& files, FileHandle source, std::uint32_t blockSize, std::uint64_t limit)
{
    std::uint64_t size = 0;
    if (regularFileSize(source, size) && size > limit) return false;
    if (files.seek(source, 0, SEEK_END) != 0) return false;
    const std::int64_t length = files.tell(source);
    if (length < 1 || static_cast<std::uint64_t>(length) > limit) return false;
    if (files.seek(source, length - 1, SEEK_SET) != 0) return false;
    const int trailer = files.readByte(source);
    if (trailer < 0 ||
        !isEncryptedLayout(static_cast<std::uint64_t>(length), static_cast<std::uint8_t>(trailer), blockSize))
        return false;
    return files.seek(source, 0, SEEK_SET) == 0;
}

bool encryptedSizeFits(FileHandle source, std::uint32_t blockSize, std::uint64_t limit)
{
    std::uint64_t size = 0;
    if (!regularFileSize(source, size)) return true;  // the chunk loop bounds the rest
    return encryptedLength(size, blockSize) <= limit;
}

}  // namespace

FileOutcome transformFile(const diamond2_cipher& cipher, Direction direction, const FilePath& sourcePath,
                          const FilePath& destinationPath, std::uint64_t limit, std::uint8_t* chunk) noexcept
{
    const std::uint32_t blockSize = cipher.set.blockSize;
    const FileOperations& files = fileOperations();
    const bool decrypting = direction == Direction::decrypt;
    const Source source(files, sourcePath);
    if (source.file == kNoFile) return {kSourceRefused, 0, lastSystemError()};
    if (decrypting ? !looksEncrypted(files, source.file, blockSize, limit)
                   : !encryptedSizeFits(source.file, blockSize, limit))
        return {decrypting ? kNotEncrypted : kSourceRefused, 0};
    OutputFile destination;
    const std::int32_t opened = openOutput(destination, destinationPath, kOutputReplace, source.file);
    // The source as its own destination is the engine's finding, with no error of the system's.
    if (opened != 0)
        return {kDestinationRefused, 0, opened == DIAMOND2_ERROR_DESTINATION_IS_SOURCE ? 0 : destination.error};

    Streams streams{files, source.file, destination};
    const StreamCalls calls{&streams, readSource, writeDestination, nullptr};
    const StreamResult outcome = streamChunks(cipher, direction, calls, chunk, limit);
    if (outcome.status != StreamStatus::done) {
        const bool reading = outcome.status == StreamStatus::readFailed;
        const int error = reading                                    ? streams.systemError
                          : outcome.status == StreamStatus::tooLarge ? 0
                                                                     : destination.error;
        discardOutput(destination);
        return {fileResultCode(outcome.status), outcome.written, error};
    }
    if (commitOutput(destination) != 0) return {kWriteFailed, outcome.written, destination.error};
    return {0, outcome.written};
}

std::int32_t fileResultCode(StreamStatus status)
{
    switch (status) {
    case StreamStatus::readFailed:
    case StreamStatus::tooLarge: return kReadFailed;
    case StreamStatus::writeFailed: return kWriteFailed;
    case StreamStatus::writeShort: return kWriteShort;
    case StreamStatus::trailerFailed: return kTrailerFailed;
    case StreamStatus::trailerShort: return kTrailerShort;
    case StreamStatus::notEncrypted: return kNotEncrypted;
    default: return kReadFailed;
    }
}

}  // namespace diamond2
