// SPDX-License-Identifier: BSD-2-Clause
// The native interface: a key schedule built once and kept in a cipher handle, then byte
// strings, files and blocks in the encrypted layout of the exports, with sizes and codes
// instead of Automation strings and empty results.
#include <cerrno>
#include <cstring>
#include <new>

#include "bufferTransforms.h"
#include "cipher/blockTransforms.h"
#include "cipherHandle.h"
#include "cipherMode.h"
#include "diamond2_native.h"
#include "encryptedLayout.h"
#include "fileTransforms.h"
#include "loadNotification.h"
#include "platform/allocation.h"
#include "platform/memoryLock.h"
#include "platform/secureZero.h"

namespace diamond2 {
namespace {

// Only the low 16 bits of a mode count, as in the exports.
CipherMode modeOf(int mode) { return decodeMode(static_cast<std::int16_t>(static_cast<std::uint16_t>(mode & 0xFFFF))); }

// Distinct buffers that share a byte.
bool overlap(const std::uint8_t* a, std::size_t aLength, const std::uint8_t* b, std::size_t bLength)
{
    return a != b && aLength != 0 && bLength != 0 && a < b + bLength && b < a + aLength;
}

// The layout queries, for a block size.
std::size_t encryptedSize(std::size_t dataLength, std::uint32_t blockSize)
{
    // The padding and the trailer byte add at most blockSize bytes.
    if (dataLength > SIZE_MAX - blockSize) return 0;
    return static_cast<std::size_t>(encryptedLength(dataLength, blockSize));
}

int dataSize(std::size_t encrypted, std::uint8_t trailer, std::uint32_t blockSize, std::size_t* dataLength)
{
    if (dataLength == nullptr) return DIAMOND2_ERROR_INVALID_ARGUMENT;
    *dataLength = 0;
    if (!isEncryptedLayout(encrypted, trailer, blockSize)) return DIAMOND2_ERROR_NOT_ENCRYPTED;
    *dataLength = static_cast<std::size_t>(decryptedLength(encrypted, trailer));
    return DIAMOND2_OK;
}

const char* layoutProblem(std::size_t encrypted, std::uint8_t trailer, std::uint32_t blockSize)
{
    switch (layoutFault(encrypted, trailer, blockSize)) {
    case LayoutFault::none: return nullptr;
    case LayoutFault::empty: return "it is empty, and even empty data encrypts to one byte";
    case LayoutFault::notBlocksAndTrailer: return "its length is not whole blocks and one trailer byte";
    case LayoutFault::padCountTooLarge: return "its last byte counts more padding bytes than a block holds";
    case LayoutFault::padCountBeyondData: return "its last byte counts padding bytes, but no data precedes it";
    }
    return "its layout is unknown";
}

// The many-block loop reads a group of blocks before it writes them, so an output that starts
// inside the input (but not at its start) would be read after it was overwritten.
bool blockArgumentsUsable(const diamond2_cipher* cipher, const std::uint8_t* in, const std::uint8_t* out,
                          std::size_t blockCount)
{
    if (cipher == nullptr) return false;
    if (blockCount == 0) return true;
    if (in == nullptr || out == nullptr || blockCount > SIZE_MAX / cipher->set.blockSize) return false;
    const std::size_t length = blockCount * cipher->set.blockSize;
    return !overlap(in, length, out, length);
}

FileOutcome runFile(const diamond2_cipher* cipher, Direction direction, const FilePath& source,
                    const FilePath& destination) noexcept
{
    if (cipher == nullptr) return {DIAMOND2_ERROR_INVALID_ARGUMENT, 0};
    if (!source.given()) return {DIAMOND2_ERROR_SOURCE, 0};
    if (!destination.given()) return {DIAMOND2_ERROR_DESTINATION, 0};
    ScratchBuffer chunk;
    if (!chunk.allocate(kChunkSize)) return {DIAMOND2_ERROR_NO_MEMORY, 0, ENOMEM};
    return transformFile(*cipher, direction, source, destination, UINT64_MAX, chunk.data());
}

// errno is set last, once the call's buffers and files are given back, so that nothing after
// the failure changes it.
int fileCall(const diamond2_cipher* cipher, Direction direction, const FilePath& source, const FilePath& destination,
             std::uint64_t* written) noexcept
{
    if (written != nullptr) *written = 0;
    const FileOutcome outcome = runFile(cipher, direction, source, destination);
    if (outcome.code < 0) {
        setLastSystemError(outcome.systemError);
        return outcome.code;
    }
    if (written != nullptr) *written = outcome.written;
    return DIAMOND2_OK;
}

}  // namespace
}  // namespace diamond2

using namespace diamond2;

extern "C" int diamond2_cipher_new(diamond2_cipher** cipher, const std::uint8_t* key, std::size_t keyLength,
                                   int mode) noexcept
{
    if (cipher == nullptr) return DIAMOND2_ERROR_INVALID_ARGUMENT;
    *cipher = nullptr;
    if (keyLength < kMinimumKeyLength) return DIAMOND2_ERROR_KEY_LENGTH;
    // The generator counts key bytes in 32 bits.
    if (key == nullptr || keyLength > UINT32_MAX) return DIAMOND2_ERROR_INVALID_ARGUMENT;
    auto* made = new (std::nothrow) diamond2_cipher{};
    if (made == nullptr) return DIAMOND2_ERROR_NO_MEMORY;
    const CipherMode decoded = modeOf(mode);
    // Failures are reported by the code; the one-letter message belongs to the exports.
    const std::int32_t built = buildKeySchedule(made->set, key, static_cast<std::uint32_t>(keyLength),
                                                decoded.roundCount, 255, decoded.blockSize, ScheduleMessages::hidden);
    if (built != kBuildSucceeded) {
        diamond2_cipher_free(made);
        return DIAMOND2_ERROR_NO_MEMORY;
    }
    *cipher = made;
    return DIAMOND2_OK;
}

extern "C" void diamond2_cipher_free(diamond2_cipher* cipher) noexcept { delete cipher; }

extern "C" int diamond2_cipher_lock_memory(const diamond2_cipher* cipher) noexcept
{
    if (cipher == nullptr) return DIAMOND2_ERROR_INVALID_ARGUMENT;
    const bool forward = lockMemory(cipher->set.forwardBoxes, tableSize(cipher->set));
    const bool inverse =
        cipher->set.inverseBoxes == nullptr || lockMemory(cipher->set.inverseBoxes, tableSize(cipher->set));
    cipher->locked.store(true);
    return forward && inverse ? DIAMOND2_OK : DIAMOND2_ERROR_NO_MEMORY;
}

extern "C" int diamond2_cipher_block_size(const diamond2_cipher* cipher) noexcept
{
    return cipher == nullptr ? DIAMOND2_ERROR_INVALID_ARGUMENT : static_cast<int>(cipher->set.blockSize);
}

extern "C" int diamond2_cipher_rounds(const diamond2_cipher* cipher) noexcept
{
    return cipher == nullptr ? DIAMOND2_ERROR_INVALID_ARGUMENT : static_cast<int>(cipher->set.roundCount);
}

extern "C" std::size_t diamond2_cipher_encrypted_length(const diamond2_cipher* cipher, std::size_t dataLength) noexcept
{
    return cipher == nullptr ? 0 : encryptedSize(dataLength, cipher->set.blockSize);
}

extern "C" int diamond2_cipher_decrypted_length(const diamond2_cipher* cipher, std::size_t encryptedLength,
                                                std::uint8_t trailer, std::size_t* dataLength) noexcept
{
    if (cipher == nullptr) {
        if (dataLength != nullptr) *dataLength = 0;
        return DIAMOND2_ERROR_INVALID_ARGUMENT;
    }
    return dataSize(encryptedLength, trailer, cipher->set.blockSize, dataLength);
}

extern "C" const char* diamond2_cipher_layout_problem(const diamond2_cipher* cipher, std::size_t encryptedLength,
                                                      std::uint8_t trailer) noexcept
{
    if (cipher == nullptr) return "there is no cipher to judge it by";
    return layoutProblem(encryptedLength, trailer, cipher->set.blockSize);
}

extern "C" int diamond2_mode_block_size(int mode) noexcept { return static_cast<int>(modeOf(mode).blockSize); }

extern "C" std::size_t diamond2_encrypted_length(std::size_t dataLength, int mode) noexcept
{
    return encryptedSize(dataLength, modeOf(mode).blockSize);
}

extern "C" int diamond2_decrypted_length(std::size_t encryptedLength, std::uint8_t trailer, int mode,
                                         std::size_t* dataLength) noexcept
{
    return dataSize(encryptedLength, trailer, modeOf(mode).blockSize, dataLength);
}

extern "C" const char* diamond2_layout_problem(std::size_t encryptedLength, std::uint8_t trailer, int mode) noexcept
{
    return layoutProblem(encryptedLength, trailer, modeOf(mode).blockSize);
}

extern "C" int diamond2_encrypt(const diamond2_cipher* cipher, const std::uint8_t* data, std::size_t dataLength,
                                std::uint8_t* out, std::size_t outCapacity, std::size_t* outLength) noexcept
{
    if (outLength != nullptr) *outLength = 0;
    if (cipher == nullptr || outLength == nullptr || (data == nullptr && dataLength != 0))
        return DIAMOND2_ERROR_INVALID_ARGUMENT;
    const std::uint32_t blockSize = cipher->set.blockSize;
    if (dataLength > SIZE_MAX - blockSize) return DIAMOND2_ERROR_INVALID_ARGUMENT;
    const auto needed = static_cast<std::size_t>(encryptedLength(dataLength, blockSize));
    *outLength = needed;
    if (outCapacity < needed) return DIAMOND2_ERROR_BUFFER_TOO_SMALL;
    if (out == nullptr || overlap(data, dataLength, out, needed)) return DIAMOND2_ERROR_INVALID_ARGUMENT;

    encryptBuffer(cipher->set, data, dataLength, out);
    return DIAMOND2_OK;
}

extern "C" int diamond2_decrypt(const diamond2_cipher* cipher, const std::uint8_t* data, std::size_t dataLength,
                                std::uint8_t* out, std::size_t outCapacity, std::size_t* outLength) noexcept
{
    if (outLength != nullptr) *outLength = 0;
    if (cipher == nullptr || outLength == nullptr || (data == nullptr && dataLength != 0))
        return DIAMOND2_ERROR_INVALID_ARGUMENT;
    const std::uint32_t blockSize = cipher->set.blockSize;
    if (dataLength == 0 || !isEncryptedLayout(dataLength, data[dataLength - 1], blockSize))
        return DIAMOND2_ERROR_NOT_ENCRYPTED;
    const std::uint8_t padCount = data[dataLength - 1];
    const auto kept = static_cast<std::size_t>(decryptedLength(dataLength, padCount));
    *outLength = kept;
    if (outCapacity < kept) return DIAMOND2_ERROR_BUFFER_TOO_SMALL;
    if ((out == nullptr && kept != 0) || overlap(data, dataLength, out, kept)) return DIAMOND2_ERROR_INVALID_ARGUMENT;

    decryptBuffer(cipher->set, data, dataLength, out);
    return DIAMOND2_OK;
}

extern "C" int diamond2_encrypt_file(const diamond2_cipher* cipher, const char* source, const char* destination,
                                     std::uint64_t* written) noexcept
{
    return fileCall(cipher, Direction::encrypt, FilePath{source}, FilePath{destination}, written);
}

extern "C" int diamond2_decrypt_file(const diamond2_cipher* cipher, const char* source, const char* destination,
                                     std::uint64_t* written) noexcept
{
    return fileCall(cipher, Direction::decrypt, FilePath{source}, FilePath{destination}, written);
}

#if defined(_WIN32)
extern "C" int diamond2_encrypt_file_w(const diamond2_cipher* cipher, const wchar_t* source, const wchar_t* destination,
                                       std::uint64_t* written) noexcept
{
    return fileCall(cipher, Direction::encrypt, FilePath{nullptr, source}, FilePath{nullptr, destination}, written);
}

extern "C" int diamond2_decrypt_file_w(const diamond2_cipher* cipher, const wchar_t* source, const wchar_t* destination,
                                       std::uint64_t* written) noexcept
{
    return fileCall(cipher, Direction::decrypt, FilePath{nullptr, source}, FilePath{nullptr, destination}, written);
}
#endif

extern "C" int diamond2_encrypt_blocks(const diamond2_cipher* cipher, const std::uint8_t* in, std::uint8_t* out,
                                       std::size_t blockCount) noexcept
{
    if (!blockArgumentsUsable(cipher, in, out, blockCount)) return DIAMOND2_ERROR_INVALID_ARGUMENT;
    encryptBlocks(cipher->set, in, out, blockCount);
    return DIAMOND2_OK;
}

extern "C" int diamond2_decrypt_blocks(const diamond2_cipher* cipher, const std::uint8_t* in, std::uint8_t* out,
                                       std::size_t blockCount) noexcept
{
    if (!blockArgumentsUsable(cipher, in, out, blockCount)) return DIAMOND2_ERROR_INVALID_ARGUMENT;
    decryptBlocks(cipher->set, in, out, blockCount);
    return DIAMOND2_OK;
}

extern "C" void diamond2_wipe(void* block, std::size_t length) noexcept { secureZero(block, length); }

extern "C" const char* diamond2_error_text(int code) noexcept
{
    switch (code) {
    case DIAMOND2_OK: return "success";
    case DIAMOND2_ERROR_KEY_LENGTH: return "the key is shorter than 5 bytes";
    case DIAMOND2_ERROR_NO_MEMORY: return "memory ran out";
    case DIAMOND2_ERROR_SOURCE: return "the source cannot be opened";
    case DIAMOND2_ERROR_DESTINATION: return "the destination cannot be opened or is the source itself";
    case DIAMOND2_ERROR_DESTINATION_EXISTS: return "the destination exists and may not be replaced";
    case DIAMOND2_ERROR_DESTINATION_IS_SOURCE: return "the destination is the source itself";
    case DIAMOND2_ERROR_READ: return "reading the source failed";
    case DIAMOND2_ERROR_WRITE: return "writing the destination failed";
    case DIAMOND2_ERROR_SHORT_WRITE: return "a write to the destination wrote fewer bytes than asked";
    case DIAMOND2_ERROR_TRAILER_WRITE: return "writing the trailer byte failed";
    case DIAMOND2_ERROR_TRAILER_SHORT: return "the trailer byte was not written";
    case DIAMOND2_ERROR_NOT_ENCRYPTED: return "not encrypted data of this block size";
    case DIAMOND2_ERROR_BUFFER_TOO_SMALL: return "the output buffer is too small";
    case DIAMOND2_ERROR_INVALID_ARGUMENT:
        return "an argument is unusable: a null pointer, overlapping buffers or a key over 4 GiB";
    default: return "unknown error code";
    }
}
