// cDIAMOND2encrypt and cDIAMOND2decrypt: byte strings in memory, in the encrypted layout
// (zero-padded blocks enciphered on their own, then the trailer byte counting the padding).
// Every refusal and every failure inside returns the empty string; only a result string that
// cannot be allocated comes back as null.
#include <cstring>

#include "automationArguments.h"
#include "cipher/blockTransforms.h"
#include "cipherMode.h"
#include "diamond2.h"
#include "encryptedLayout.h"
#include "platform/allocation.h"
#include "platform/loadNotification.h"

namespace diamond2 {
namespace {

BSTR emptyResult() { return SysAllocStringByteLen(nullptr, 0); }

}  // namespace

BSTR encryptByteString(const BSTR* dataReference, const BSTR* keyReference, std::int16_t modeNumber) noexcept
{
    const CipherMode mode = decodeMode(modeNumber);
    const ByteView data = readByteString(dataReference);
    if (data.length == 0) return emptyResult();
    const ByteView key = readByteString(keyReference);
    if (key.length < kMinimumKeyLength) return emptyResult();
    // The padded data and its trailer byte must fit a string's 32-bit length.
    const std::uint64_t padded = paddedLength(data.length, mode.blockSize);
    if (padded + 1 > 0xFFFFFFFFu) return emptyResult();
    const std::size_t paddedSize = static_cast<std::size_t>(padded);

    // Declared before the set, so that the set is released first.
    ScratchBuffer input, output;
    OwnedSboxSet schedule;
    if (buildSboxSet(schedule.set, key.bytes, key.length, mode.roundCount, 0, mode.blockSize) != kBuildSucceeded)
        return emptyResult();
    if (!input.allocate(paddedSize)) return emptyResult();
    std::memcpy(input.data(), data.bytes, data.length);
    std::memset(input.data() + data.length, 0, paddedSize - data.length);
    if (!output.allocate(paddedSize + 1)) return emptyResult();

    encryptBlocks(schedule.set, input.data(), output.data(), paddedSize / mode.blockSize);
    releaseSboxSet(schedule.set);
    output.data()[paddedSize] = static_cast<std::uint8_t>(paddedSize - data.length);
    return SysAllocStringByteLen(reinterpret_cast<const char*>(output.data()),
                                 static_cast<unsigned int>(paddedSize + 1));
}

BSTR decryptByteString(const BSTR* dataReference, const BSTR* keyReference, std::int16_t modeNumber) noexcept
{
    const CipherMode mode = decodeMode(modeNumber);
    const ByteView data = readByteString(dataReference);
    const std::uint32_t n = data.length;
    // A pad count that exceeds the data before it (only possible for a lone byte) has no
    // answer but the empty one.
    if (n == 0 || !isEncryptedLayout(n, data.bytes[n - 1], mode.blockSize)) return emptyResult();
    const std::uint8_t padCount = data.bytes[n - 1];
    const ByteView key = readByteString(keyReference);
    if (key.length < kMinimumKeyLength) return emptyResult();

    ScratchBuffer input, output;
    OwnedSboxSet schedule;
    if (buildSboxSet(schedule.set, key.bytes, key.length, mode.roundCount, 255, mode.blockSize) != kBuildSucceeded)
        return emptyResult();
    if (!input.allocate(n)) return emptyResult();
    std::memcpy(input.data(), data.bytes, n);
    if (!output.allocate(n)) return emptyResult();

    decryptBlocks(schedule.set, input.data(), output.data(), (n - 1) / mode.blockSize);
    releaseSboxSet(schedule.set);
    const auto kept = static_cast<unsigned int>(decryptedLength(n, padCount));
    return SysAllocStringByteLen(reinterpret_cast<const char*>(output.data()), kept);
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
