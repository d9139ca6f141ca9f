// cDIAMOND2encryptFile and cDIAMOND2decryptFile: one file into another through the chunk
// loop, with a byte count or a negative code as the result. A failed call leaves no
// destination behind, and never touches the source.
#include "fileExports.h"

#include <cstring>

#include "automationArguments.h"
#include "cipherMode.h"
#include "diamond2.h"
#include "fileOperations.h"
#include "platform/allocation.h"
#include "platform/fileIdentity.h"

namespace diamond2 {
namespace {

constexpr std::size_t kPathBufferSize = 256;  // 255 characters and the terminating zero

enum class Direction { encrypt, decrypt };

// Everything one call holds, given back by finishFileCall on every exit.
struct FileCall {
    const FileOperations* operations = nullptr;
    SboxSet set{};
    std::uint8_t* chunk = nullptr;
    std::FILE* source = nullptr;
    std::FILE* destination = nullptr;
    char sourcePath[kPathBufferSize] = {};
    char destinationPath[kPathBufferSize] = {};
};

// The C library's stream buffer would keep a copy of the data that it frees unwiped at the
// close; the call reads and writes whole chunks, so it does without one.
void unbuffer(std::FILE* stream)
{
    if (stream != nullptr) std::setvbuf(stream, nullptr, _IONBF, 0);
}

bool copyPath(const char* path, char (&copy)[kPathBufferSize])
{
    if (path == nullptr) return false;
    const std::size_t length = strnlen(path, kPathBufferSize);
    if (length >= kPathBufferSize) return false;
    std::memcpy(copy, path, length + 1);
    return true;
}

std::int32_t finishFileCall(FileCall& call, std::int32_t result)
{
    const FileOperations& files = *call.operations;
    releaseSboxSet(call.set);
    if (call.destination != nullptr) {
        // Data still buffered goes out here; if it cannot, the file is not complete.
        if (result >= 0 && (files.flush(call.destination) != 0 || files.error(call.destination) != 0))
            result = kWriteFailed;
        if (files.close(call.destination) != 0 && result >= 0) result = kWriteFailed;
    }
    if (call.source != nullptr) files.close(call.source);
    releaseScratch(call.chunk, kChunkSize);
    if (call.destination != nullptr && result < 0) files.removeFile(call.destinationPath);
    return result;
}

std::size_t readSource(void* context, std::uint8_t* buffer, std::size_t count, bool& failed)
{
    const FileCall& call = *static_cast<const FileCall*>(context);
    const std::size_t got = call.operations->read(buffer, 1, count, call.source);
    failed = call.operations->error(call.source) != 0;
    return got;
}

std::size_t writeDestination(void* context, const std::uint8_t* data, std::size_t count, bool& failed)
{
    const FileCall& call = *static_cast<const FileCall*>(context);
    const std::size_t sent = call.operations->write(data, 1, count, call.destination);
    failed = call.operations->error(call.destination) != 0;
    return sent;
}

// The encrypted layout, read off the source before anything is written: blocks and one
// trailer byte that counts at most blockSize - 1 padding bytes of the data before it.
bool looksEncrypted(const FileCall& call, std::uint32_t blockSize)
{
    const FileOperations& files = *call.operations;
    std::uint64_t size = 0;
    if (regularFileSize(call.source, size) && size > kLargestResult) return false;
    if (files.seek(call.source, 0, SEEK_END) != 0) return false;
    const long length = files.tell(call.source);
    if (length < 1 || static_cast<std::uint64_t>(length) > kLargestResult) return false;
    if (static_cast<std::uint64_t>(length) % blockSize != 1) return false;
    if (files.seek(call.source, length - 1, SEEK_SET) != 0) return false;
    const int padCount = files.readByte(call.source);
    if (padCount < 0 || static_cast<std::uint32_t>(padCount) > blockSize - 1 || padCount > length - 1) return false;
    return files.seek(call.source, 0, SEEK_SET) == 0;
}

bool encryptedSizeFits(const FileCall& call, std::uint32_t blockSize)
{
    std::uint64_t size = 0;
    if (!regularFileSize(call.source, size)) return true;  // the chunk loop bounds the rest
    return (size + blockSize - 1) / blockSize * blockSize + 1 <= kLargestResult;
}

std::int32_t runFileCall(Direction direction, const char* sourcePath, const char* destinationPath,
                         const BSTR* keyReference, std::int16_t modeNumber)
{
    const CipherMode mode = decodeMode(modeNumber);
    const ByteView key = readByteString(keyReference);
    if (key.length < kMinimumKeyLength) return kShortKey;

    FileCall call;
    call.operations = &fileOperations();
    const bool decrypting = direction == Direction::decrypt;
    if (buildSboxSet(call.set, key.bytes, key.length, mode.roundCount, decrypting ? 255 : 0, mode.blockSize) !=
        kBuildSucceeded)
        return finishFileCall(call, kKeyScheduleFailed);
    call.chunk = static_cast<std::uint8_t*>(allocateScratch(kChunkSize));
    if (call.chunk == nullptr) return finishFileCall(call, kNoChunkBuffer);
    if (!copyPath(sourcePath, call.sourcePath)) return finishFileCall(call, kSourceRefused);
    if (!copyPath(destinationPath, call.destinationPath)) return finishFileCall(call, kDestinationRefused);

    const FileOperations& files = *call.operations;
    call.source = files.open(call.sourcePath, "rb");
    unbuffer(call.source);
    if (call.source == nullptr) return finishFileCall(call, kSourceRefused);
    if (decrypting ? !looksEncrypted(call, mode.blockSize) : !encryptedSizeFits(call, mode.blockSize))
        return finishFileCall(call, decrypting ? kNotEncrypted : kSourceRefused);
    // Opening the destination would empty a source that it names.
    if (isSameFile(call.source, call.destinationPath)) return finishFileCall(call, kDestinationRefused);
    call.destination = files.open(call.destinationPath, "wb");
    unbuffer(call.destination);
    if (call.destination == nullptr) return finishFileCall(call, kDestinationRefused);

    const ByteStreams streams{&call, readSource, writeDestination, nullptr};
    const StreamResult outcome = decrypting ? decryptStream(call.set, streams, call.chunk, kLargestResult)
                                            : encryptStream(call.set, streams, call.chunk, kLargestResult);
    const std::int32_t result =
        outcome.status == StreamStatus::done ? static_cast<std::int32_t>(outcome.written) : fileResultCode(outcome.status);
    return finishFileCall(call, result);
}

}  // namespace

std::int32_t fileResultCode(StreamStatus status)
{
    switch (status) {
    case StreamStatus::done: return 0;
    case StreamStatus::readFailed: return kReadFailed;
    case StreamStatus::tooLarge: return kReadFailed;
    case StreamStatus::writeFailed: return kWriteFailed;
    case StreamStatus::writeShort: return kWriteShort;
    case StreamStatus::trailerFailed: return kTrailerFailed;
    case StreamStatus::trailerShort: return kTrailerShort;
    case StreamStatus::badLayout: return kNotEncrypted;
    }
    return kReadFailed;
}

}  // namespace diamond2

extern "C" DIAMOND2_API std::int32_t DIAMOND2_CALL cDIAMOND2encryptFile(const char* sourcePath,
                                                                      const char* destinationPath, BSTR* key,
                                                                      std::int16_t mode)
{
    return diamond2::runFileCall(diamond2::Direction::encrypt, sourcePath, destinationPath, key, mode);
}

extern "C" DIAMOND2_API std::int32_t DIAMOND2_CALL cDIAMOND2decryptFile(const char* sourcePath,
                                                                      const char* destinationPath, BSTR* key,
                                                                      std::int16_t mode)
{
    return diamond2::runFileCall(diamond2::Direction::decrypt, sourcePath, destinationPath, key, mode);
}
