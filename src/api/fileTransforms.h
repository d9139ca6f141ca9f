// SPDX-License-Identifier: BSD-2-Clause
// The file engine of both interfaces: one file into another through the chunk loop with a built
// cipher, from the opening of the source on. The file exports (fileExports.cpp) and the native
// interface's file functions run it, each with its own limit, paths and chunk buffer.
#pragma once

#include <cstdint>

#include "chunkStream.h"
#include "cipherHandle.h"
#include "diamond2_native.h"
#include "platform/fileOperations.h"

namespace diamond2 {

// The engine's codes, which both interfaces return unchanged: they are the native interface's
// codes, and the file exports' codes of the same stages (fileExports.h holds those numbers).
enum FileCode : std::int32_t {
    kSourceRefused = DIAMOND2_ERROR_SOURCE,            // unusable, cannot be opened, or too large
    kDestinationRefused = DIAMOND2_ERROR_DESTINATION,  // unusable, the source itself, or cannot be opened
    kReadFailed = DIAMOND2_ERROR_READ,                 // reading failed, or the source grew past the limit
    kWriteFailed = DIAMOND2_ERROR_WRITE,               // writing, flushing, closing or renaming into place failed
    kWriteShort = DIAMOND2_ERROR_SHORT_WRITE,          // a data write wrote fewer bytes than asked
    kTrailerFailed = DIAMOND2_ERROR_TRAILER_WRITE,     // writing the trailer byte failed
    kTrailerShort = DIAMOND2_ERROR_TRAILER_SHORT,      // the trailer byte was not written
    kNotEncrypted = DIAMOND2_ERROR_NOT_ENCRYPTED,      // not an encrypted file of the cipher's block size
};

// A file call's outcome: code 0 and the bytes written, or a negative code. systemError is the
// system's error (errno, or GetLastError() on Windows) of the call that failed, taken at the
// failure (the clean-up after it may change errno); 0 when the failure is the engine's own
// finding (the source is the destination, a size limit, a short write the system gave no
// reason for, a source that is no encrypted file).
struct FileOutcome {
    std::int32_t code;
    std::uint64_t written;
    int systemError = 0;
};

// One file into another through chunk, kChunkSize bytes of the caller's: the size and layout
// checks of the source, then the destination by the rule of platform/outputFile.h (written
// beside and renamed, the source refused as its own destination). limit bounds the source when
// decrypting and what is written.
FileOutcome transformFile(const diamond2_cipher& cipher, Direction direction, const FilePath& source,
                          const FilePath& destination, std::uint64_t limit, std::uint8_t* chunk) noexcept;

// The code of a chunk loop that did not end done.
std::int32_t fileResultCode(StreamStatus status);

}  // namespace diamond2
