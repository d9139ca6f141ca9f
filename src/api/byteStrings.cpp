// SPDX-License-Identifier: BSD-2-Clause
// cDIAMOND2encrypt and cDIAMOND2decrypt: byte strings in memory, in the encrypted layout
// (zero-padded blocks enciphered on their own, then the trailer byte counting the padding),
// enciphered straight from the caller's string into the result. Every refusal and every
// failure to build the key schedule returns the empty string; a result string that cannot be
// allocated comes back as null.
#include "automationArguments.h"
#include "bufferTransforms.h"
#include "cipherMode.h"
#include "diamond2.h"
#include "encryptedLayout.h"
#include "loadNotification.h"
#include "platform/secureZero.h"

namespace diamond2 {
namespace {

BSTR emptyResult() { return SysAllocStringByteLen(nullptr, 0); }

// The bytes of a string that the call has just made.
std::uint8_t* bytesOf(BSTR text) { return reinterpret_cast<std::uint8_t*>(text); }

}  // namespace

BSTR encryptByteString(const BSTR* dataReference, const BSTR* keyReference, std::int16_t modeNumber) noexcept
{
    const CipherMode mode = decodeMode(modeNumber);
    const ByteView data = readByteString(dataReference);
    if (data.length == 0) return emptyResult();
    const ByteView key = readByteString(keyReference);
    if (key.length < kMinimumKeyLength) return emptyResult();
    // The padded data and its trailer byte must fit a string's 32-bit length.
    const std::uint64_t length = encryptedLength(data.length, mode.blockSize);
    if (length > 0xFFFFFFFFu) return emptyResult();

    const CallStackWipe stackWipe;
    OwnedSboxSet schedule;
    if (buildSboxSet(schedule.set, key.bytes, key.length, mode.roundCount, 0, mode.blockSize) != kBuildSucceeded)
        return emptyResult();
    // Enciphered straight into the result: no copy of the data is made, so none is left.
    BSTR result = SysAllocStringByteLen(nullptr, static_cast<unsigned int>(length));
    if (result != nullptr) encryptBuffer(schedule.set, data.bytes, data.length, bytesOf(result));
    return result;
}

BSTR decryptByteString(const BSTR* dataReference, const BSTR* keyReference, std::int16_t modeNumber) noexcept
{
    const CipherMode mode = decodeMode(modeNumber);
    const ByteView data = readByteString(dataReference);
    const std::uint32_t n = data.length;
    // A pad count that exceeds the data before it (only possible for a lone byte) has no
    // answer but the empty one.
    if (n == 0 || !isEncryptedLayout(n, data.bytes[n - 1], mode.blockSize)) return emptyResult();
    const ByteView key = readByteString(keyReference);
    if (key.length < kMinimumKeyLength) return emptyResult();

    const CallStackWipe stackWipe;
    OwnedSboxSet schedule;
    if (buildSboxSet(schedule.set, key.bytes, key.length, mode.roundCount, 255, mode.blockSize) != kBuildSucceeded)
        return emptyResult();
    BSTR result = SysAllocStringByteLen(nullptr, static_cast<unsigned int>(decryptedLength(n, data.bytes[n - 1])));
    if (result != nullptr) decryptBuffer(schedule.set, data.bytes, n, bytesOf(result));
    return result;
}

}  // namespace diamond2

extern "C" DIAMOND2_API BSTR DIAMOND2_CALL cDIAMOND2encrypt(BSTR* data, BSTR* key, std::int16_t mode) noexcept
{
    return diamond2::encryptByteString(data, key, mode);
}

extern "C" DIAMOND2_API BSTR DIAMOND2_CALL cDIAMOND2decrypt(BSTR* data, BSTR* key, std::int16_t mode) noexcept
{
    return diamond2::decryptByteString(data, key, mode);
}
