// The file engine of both interfaces: one file into another through the chunk loop with a built
// cipher, from the opening of the source on. The file exports (fileExports.cpp) and the native
// interface's file functions run it, each with its own limit, paths and chunk buffer.
#pragma once

#include <cstdint>

#include "chunkStream.h"
#include "cipherHandle.h"
#include "diamond2_native.h"

namespace diamond2 {

// The engine's codes, which both interfaces return unchanged: they are the native interface's
// codes, and the file exports' codes of the same stages (fileExports.h holds those numbers).
enum FileCode : std::int32_t {
    kSourceRefused = DIAMOND2_ERROR_SOURCE,            // unusable, cannot be opened, or too large
    kDestinationRefused = DIAMOND2_ERROR_DESTINATION,  // unusable, the source itself, or cannot be opened
    kReadFailed = DIAMOND2_ERROR_READ,                 // reading failed, or the source grew past the limit
    kWriteFailed = DIAMOND2_ERROR_WRITE,               // writing, flushing or closing the destination failed
    kWriteShort = DIAMOND2_ERROR_SHORT_WRITE,          // a data write wrote fewer bytes than asked
    kTrailerFailed = DIAMOND2_ERROR_TRAILER_WRITE,     // writing the trailer byte failed
    kTrailerShort = DIAMOND2_ERROR_TRAILER_SHORT,      // the trailer byte was not written
    kNotEncrypted = DIAMOND2_ERROR_NOT_ENCRYPTED,      // not an encrypted file of the cipher's block size
};

// A path as the caller gave it: narrow, for the C library's fopen, or on Windows also UTF-16,
// for _wfopen (the wide one is used when it is given).
struct FilePath {
    const char* narrow = nullptr;
#if defined(_WIN32)
    const wchar_t* wide = nullptr;
#endif
    bool given() const
    {
#if defined(_WIN32)
        if (wide != nullptr) return true;
#endif
        return narrow != nullptr;
    }
};

// A file call's outcome: code 0 and the bytes written, or a negative code. systemError is the
// errno of the system call that failed, taken at the failure (the clean-up after it may change
// errno); 0 when the failure is the engine's own finding (the source is the destination, a size
// limit, a short write the system gave no reason for).
struct FileOutcome {
    std::int32_t code;
    std::uint64_t written;
    int systemError = 0;
};

// One file into another through chunk, kChunkSize bytes of the caller's: the same-file refusal,
// the layout check when decrypting, and the removal of a destination that did not get complete.
// limit bounds the source when decrypting and what is written.
FileOutcome transformFile(const diamond2_cipher& cipher, Direction direction, const FilePath& source,
                          const FilePath& destination, std::uint64_t limit, std::uint8_t* chunk) noexcept;

// The code of a chunk loop that did not end done.
std::int32_t fileResultCode(StreamStatus status);

}  // namespace diamond2
