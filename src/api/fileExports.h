// Results of the file exports: a byte count, or a negative code whose tens digit names the
// stage that failed.
#pragma once

#include <cstdint>

#include "chunkStream.h"

namespace diamond2 {

enum FileResultCode : std::int32_t {
    kShortKey = -1,             // the key is shorter than five bytes
    kKeyScheduleFailed = -2,    // the key schedule could not be built
    kNoChunkBuffer = -11,       // the chunk buffer could not be allocated
    kSourceRefused = -21,       // the source path is unusable, cannot be opened, or is too large
    kDestinationRefused = -22,  // the destination path is unusable, is the source, or cannot be opened
    kReadFailed = -31,          // reading the source failed, or it grew past what a result can count
    kWriteFailed = -41,         // writing, flushing or closing the destination failed
    kWriteShort = -42,          // a data write wrote fewer bytes than asked
    kTrailerFailed = -51,       // writing the trailer byte failed
    kTrailerShort = -52,        // the trailer byte was not written
    kNotEncrypted = -61,        // the source is not an encrypted file of this block size
};

// The largest count a result can report.
constexpr std::uint64_t kLargestResult = 0x7FFFFFFF;

enum class Direction { encrypt, decrypt };

// A file call's outcome: code 0 and the bytes written, or a negative code.
struct FileOutcome {
    std::int32_t code;
    std::uint64_t written;
};

// One file into another with a built set, through a chunk buffer of kChunkSize bytes, from
// the opening of the source on: the same-file refusal, the layout check when decrypting, and
// the removal of a destination that did not get complete. limit bounds the source when
// decrypting and what is written.
FileOutcome transformFile(const SboxSet& set, Direction direction, const char* sourcePath, const char* destinationPath,
                          std::uint64_t limit, std::uint8_t* chunk) noexcept;

// The code of a chunk loop that did not end done.
std::int32_t fileResultCode(StreamStatus status);

}  // namespace diamond2
