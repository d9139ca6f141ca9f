// The file engine: the source and destination owners, the layout and size checks made before
// the destination is opened, and the chunk loop between the two streams.
#include "fileTransforms.h"

#include <cerrno>

#include "encryptedLayout.h"
#include "fileOperations.h"
#include "platform/fileIdentity.h"

namespace diamond2 {
namespace {

// The C library's stream buffer would keep a copy of the data that it frees unwiped at the
// close; the call reads and writes whole chunks, so it does without one.
void unbuffer(std::FILE* stream)
{
    if (stream != nullptr) std::setvbuf(stream, nullptr, _IONBF, 0);
}

// The stream calls that take a path, on whichever form of it the caller gave.
std::FILE* openFile(const FileOperations& files, const FilePath& path, bool forWriting)
{
#if defined(_WIN32)
    if (path.wide != nullptr) return files.openWide(path.wide, forWriting ? L"wb" : L"rb");
#endif
    return files.open(path.narrow, forWriting ? "wb" : "rb");
}

void removeFile(const FileOperations& files, const FilePath& path)
{
#if defined(_WIN32)
    if (path.wide != nullptr) {
        files.removeWide(path.wide);
        return;
    }
#endif
    files.removeFile(path.narrow);
}

bool namesOpenFile(std::FILE* stream, const FilePath& path)
{
#if defined(_WIN32)
    if (path.wide != nullptr) return isSameFile(stream, path.wide);
#endif
    return isSameFile(stream, path.narrow);
}

// The source, closed when the call ends.
struct Source {
    const FileOperations& files;
    std::FILE* stream = nullptr;
    int openError = 0;
    Source(const FileOperations& operations, const FilePath& path)
        : files(operations), stream(openFile(files, path, false)), openError(stream == nullptr ? errno : 0)
    {
        unbuffer(stream);
    }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    ~Source()
    {
        if (stream != nullptr) files.close(stream);
    }
};

// The destination from its opening on: closed when the call ends, and removed unless the
// call committed it.
struct Destination {
    const FileOperations& files;
    const FilePath& path;
    std::FILE* stream = nullptr;
    bool opened = false;
    bool committed = false;
    int openError = 0;
    Destination(const FileOperations& operations, const FilePath& name)
        : files(operations), path(name), stream(openFile(files, name, true)), opened(stream != nullptr),
          openError(opened ? 0 : errno)
    {
        unbuffer(stream);
    }
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;
    // Data still buffered goes out here; if it cannot, the file is not complete, and
    // systemError is the first failing call's errno.
    bool commit(int& systemError)
    {
        const bool flushed = files.flush(stream) == 0 && files.error(stream) == 0;
        if (!flushed) systemError = errno;
        const bool closed = files.close(stream) == 0;
        if (!closed && flushed) systemError = errno;
        stream = nullptr;
        committed = flushed && closed;
        return committed;
    }
    ~Destination()
    {
        if (stream != nullptr) files.close(stream);
        if (opened && !committed) removeFile(files, path);
    }
};

// The chunk loop's two streams; systemError keeps the errno of a read or write that failed,
// since the loop ends on it.
struct Streams {
    const FileOperations& files;
    std::FILE* source;
    std::FILE* destination;
    int systemError = 0;
};

std::size_t readSource(void* context, std::uint8_t* buffer, std::size_t count, bool& failed)
{
    Streams& streams = *static_cast<Streams*>(context);
    const std::size_t got = streams.files.read(buffer, 1, count, streams.source);
    failed = streams.files.error(streams.source) != 0;
    if (failed) streams.systemError = errno;
    return got;
}

std::size_t writeDestination(void* context, const std::uint8_t* data, std::size_t count, bool& failed)
{
    Streams& streams = *static_cast<Streams*>(context);
    const std::size_t sent = streams.files.write(data, 1, count, streams.destination);
    failed = streams.files.error(streams.destination) != 0;
    if (failed) streams.systemError = errno;
    return sent;
}

// The encrypted layout, read off the source before anything is written; a source larger than
// the limit is refused with it.
bool looksEncrypted(const FileOperations& files, std::FILE* source, std::uint32_t blockSize, std::uint64_t limit)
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

bool encryptedSizeFits(std::FILE* source, std::uint32_t blockSize, std::uint64_t limit)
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
    if (source.stream == nullptr) return {kSourceRefused, 0, source.openError};
    if (decrypting ? !looksEncrypted(files, source.stream, blockSize, limit)
                   : !encryptedSizeFits(source.stream, blockSize, limit))
        return {decrypting ? kNotEncrypted : kSourceRefused, 0};
    // Opening the destination would empty a source that it names.
    if (namesOpenFile(source.stream, destinationPath)) return {kDestinationRefused, 0};
    Destination destination(files, destinationPath);
    if (destination.stream == nullptr) return {kDestinationRefused, 0, destination.openError};

    Streams streams{files, source.stream, destination.stream};
    const StreamCalls calls{&streams, readSource, writeDestination, nullptr};
    const StreamResult outcome = streamChunks(cipher, direction, calls, chunk, limit);
    if (outcome.status != StreamStatus::done)
        return {fileResultCode(outcome.status), outcome.written, streams.systemError};
    int closeError = 0;
    if (!destination.commit(closeError)) return {kWriteFailed, outcome.written, closeError};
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
