// SPDX-License-Identifier: BSD-2-Clause
// cDIAMOND2encryptFile and cDIAMOND2decryptFile: the key and the key schedule, the chunk buffer
// and the path copies of one call, then the file engine, with a byte count or a negative code
// as the result. A failed call leaves no destination behind, and never touches the source.
#include "fileExports.h"

#include <cstring>

#include "automationArguments.h"
#include "cipherMode.h"
#include "diamond2.h"
#include "loadNotification.h"
#include "platform/allocation.h"
#include "platform/secureZero.h"

namespace diamond2 {
namespace {

constexpr std::size_t kPathBufferSize = 256;  // 255 characters and the terminating zero

bool copyPath(const char* path, char (&copy)[kPathBufferSize])
{
    if (path == nullptr) return false;
    const std::size_t length = strnlen(path, kPathBufferSize);
    if (length >= kPathBufferSize) return false;
    std::memcpy(copy, path, length + 1);
    return true;
}

std::int32_t runFileCall(Direction direction, const char* sourcePath, const char* destinationPath,
                         const BSTR* keyReference, std::int16_t modeNumber) noexcept
{
    const CipherMode mode = decodeMode(modeNumber);
    const ByteView key = readByteString(keyReference);
    if (key.length < kMinimumKeyLength) return kShortKey;

    const bool decrypting = direction == Direction::decrypt;
    // The stack below the call is wiped last: the block paths leave plaintext in registers that
    // the compiler spilled there.
    const CallStackWipe stackWipe;
    // Declared before the set, so that the set is released first.
    ScratchBuffer chunk;
    diamond2_cipher schedule;
    if (buildSboxSet(schedule.set, key.bytes, key.length, mode.roundCount, decrypting ? 255 : 0, mode.blockSize) !=
        kBuildSucceeded)
        return kKeyScheduleFailed;
    if (!chunk.allocate(kChunkSize)) return kNoChunkBuffer;
    char sourceCopy[kPathBufferSize], destinationCopy[kPathBufferSize];
    if (!copyPath(sourcePath, sourceCopy)) return kSourceRefused;
    if (!copyPath(destinationPath, destinationCopy)) return kDestinationRefused;

    const FileOutcome outcome = transformFile(schedule, direction, FilePath{sourceCopy}, FilePath{destinationCopy},
                                              kLargestResult, chunk.data());
    return outcome.code < 0 ? outcome.code : static_cast<std::int32_t>(outcome.written);
}

}  // namespace
}  // namespace diamond2

extern "C" DIAMOND2_API std::int32_t DIAMOND2_CALL cDIAMOND2encryptFile(const char* sourcePath,
                                                                        const char* destinationPath, BSTR* key,
                                                                        std::int16_t mode) noexcept
{
    return diamond2::runFileCall(diamond2::Direction::encrypt, sourcePath, destinationPath, key, mode);
}

extern "C" DIAMOND2_API std::int32_t DIAMOND2_CALL cDIAMOND2decryptFile(const char* sourcePath,
                                                                        const char* destinationPath, BSTR* key,
                                                                        std::int16_t mode) noexcept
{
    return diamond2::runFileCall(diamond2::Direction::decrypt, sourcePath, destinationPath, key, mode);
}
