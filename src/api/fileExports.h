// SPDX-License-Identifier: BSD-2-Clause
// Results of the file exports: a byte count, or a negative code whose tens digit names the
// stage that failed. Clients have stored these numbers for as long as the exports exist: they
// never change.
#pragma once

#include <cstdint>

#include "fileTransforms.h"

namespace diamond2 {

// The codes of the stages before the file engine, which the exports alone return. The native
// interface checks the key where a cipher is made (the same -1), and reports every memory
// failure, of the key schedule or of the chunk buffer, as DIAMOND2_ERROR_NO_MEMORY (-12)
// instead of -2 and -11.
enum ExportCode : std::int32_t {
    kShortKey = DIAMOND2_ERROR_KEY_LENGTH,  // the key is shorter than five bytes
    kKeyScheduleFailed = -2,                // the key schedule could not be built
    kNoChunkBuffer = -11,                   // the chunk buffer could not be allocated
};

// The numbers the exports return, tied to the names both interfaces share.
static_assert(kShortKey == -1 && kKeyScheduleFailed == -2 && kNoChunkBuffer == -11);
static_assert(kSourceRefused == -21 && kDestinationRefused == -22);
static_assert(kReadFailed == -31 && kWriteFailed == -41 && kWriteShort == -42);
static_assert(kTrailerFailed == -51 && kTrailerShort == -52 && kNotEncrypted == -61);

// The largest count a result can report.
constexpr std::uint64_t kLargestResult = 0x7FFFFFFF;

}  // namespace diamond2
