// cDIAMOND2encrypt and cDIAMOND2decrypt: byte strings in memory, in the encrypted layout
// (zero-padded blocks enciphered on their own, then the trailer byte counting the padding).
// Every failure returns the empty string.
#include <cstring>

#include "automationArguments.h"
#include "cipher/blockTransforms.h"
#include "cipherMode.h"
#include "diamond2.h"
#include "platform/allocation.h"

namespace diamond2 {
namespace {

BSTR emptyResult() { return SysAllocStringByteLen(nullptr, 0); }

// What a call holds, given back on every exit: the schedule and two scratch buffers.
struct BufferCall {
    SboxSet set{};
    std::uint8_t* input = nullptr;
    std::size_t inputSize = 0;
    std::uint8_t* output = nullptr;
    std::size_t outputSize = 0;
};

BSTR finishBufferCall(BufferCall& call, BSTR result)
{
    releaseSboxSet(call.set);
    releaseScratch(call.output, call.outputSize);
    releaseScratch(call.input, call.inputSize);
    return result;
}

// Takes a scratch buffer for the call; false when memory runs out.
bool takeScratch(std::uint8_t*& buffer, std::size_t& bufferSize, std::size_t size)
{
    buffer = static_cast<std::uint8_t*>(allocateScratch(size));
    bufferSize = buffer != nullptr ? size : 0;
    return buffer != nullptr;
}

}  // namespace

BSTR encryptByteString(const BSTR* dataReference, const BSTR* keyReference, std::int16_t modeNumber)
{
    const CipherMode mode = decodeMode(modeNumber);
    const ByteView data = readByteString(dataReference);
    if (data.length == 0) return emptyResult();
    const ByteView key = readByteString(keyReference);
    if (key.length < kMinimumKeyLength) return emptyResult();
    // The padded data and its trailer byte must fit a string's 32-bit length.
    const std::uint64_t padded = (std::uint64_t{data.length} + mode.blockSize - 1) / mode.blockSize * mode.blockSize;
    if (padded + 1 > 0xFFFFFFFFu) return emptyResult();
    const std::size_t paddedSize = static_cast<std::size_t>(padded);

    BufferCall call;
    if (buildSboxSet(call.set, key.bytes, key.length, mode.roundCount, 0, mode.blockSize) != kBuildSucceeded)
        return finishBufferCall(call, emptyResult());
    if (!takeScratch(call.input, call.inputSize, paddedSize)) return finishBufferCall(call, emptyResult());
    std::memcpy(call.input, data.bytes, data.length);
    std::memset(call.input + data.length, 0, paddedSize - data.length);
    if (!takeScratch(call.output, call.outputSize, paddedSize + 1)) return finishBufferCall(call, emptyResult());

    encryptBlocks(call.set, call.input, call.output, paddedSize / mode.blockSize);
    releaseSboxSet(call.set);
    call.output[paddedSize] = static_cast<std::uint8_t>(paddedSize - data.length);
    BSTR result = SysAllocStringByteLen(reinterpret_cast<const char*>(call.output),
                                        static_cast<unsigned int>(paddedSize + 1));
    return finishBufferCall(call, result);
}

BSTR decryptByteString(const BSTR* dataReference, const BSTR* keyReference, std::int16_t modeNumber)
{
    const CipherMode mode = decodeMode(modeNumber);
    const ByteView data = readByteString(dataReference);
    const std::uint32_t n = data.length;
    if (n == 0 || n % mode.blockSize != 1) return emptyResult();
    // A pad count that exceeds the data before it (only possible for a lone byte) has no
    // answer but the empty one.
    const std::uint32_t padCount = data.bytes[n - 1];
    if (padCount > mode.blockSize - 1 || padCount > n - 1) return emptyResult();
    const ByteView key = readByteString(keyReference);
    if (key.length < kMinimumKeyLength) return emptyResult();

    BufferCall call;
    if (buildSboxSet(call.set, key.bytes, key.length, mode.roundCount, 255, mode.blockSize) != kBuildSucceeded)
        return finishBufferCall(call, emptyResult());
    if (!takeScratch(call.input, call.inputSize, n)) return finishBufferCall(call, emptyResult());
    std::memcpy(call.input, data.bytes, n);
    if (!takeScratch(call.output, call.outputSize, n)) return finishBufferCall(call, emptyResult());

    decryptBlocks(call.set, call.input, call.output, (n - 1) / mode.blockSize);
    releaseSboxSet(call.set);
    const std::uint32_t kept = n - 1 - padCount;
    BSTR result = SysAllocStringByteLen(reinterpret_cast<const char*>(call.output), kept);
    return finishBufferCall(call, result);
}

}  // namespace diamond2

extern "C" DIAMOND2_API BSTR DIAMOND2_CALL cDIAMOND2encrypt(BSTR* data, BSTR* key, std::int16_t mode)
{
    return diamond2::encryptByteString(data, key, mode);
}

extern "C" DIAMOND2_API BSTR DIAMOND2_CALL cDIAMOND2decrypt(BSTR* data, BSTR* key, std::int16_t mode)
{
    return diamond2::decryptByteString(data, key, mode);
}
