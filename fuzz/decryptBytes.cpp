// SPDX-License-Identifier: BSD-2-Clause
// Byte-string decryption of any data, key and mode: the result is never null, holds exactly
// the n - 1 - p data bytes of well-formed encrypted data and is empty for anything else, and
// the caller's strings are left as they were.
//
// Input: a flags byte (bit 0: null data string, bit 1: null key string), the mode (2 bytes),
// the key length (1 byte), the key, then the data.
#include <algorithm>

#include "fuzzDriver.h"

namespace {

// Re-encrypting the whole blocks of a decryption gives the same enciphered blocks back: every
// block is deciphered on its own.
void requireBlocksReencrypt(const Bytes& cipher, const Bytes& plain, const Bytes& key, std::int16_t mode,
                            std::uint32_t blockSize)
{
    const auto whole = static_cast<std::ptrdiff_t>(plain.size() / blockSize * blockSize);
    if (whole == 0) return;
    const Bytes again = encryptBytes(Bytes(plain.begin(), plain.begin() + whole), key, mode);
    require(again.size() == static_cast<std::size_t>(whole) + 1 && again.back() == 0,
            "whole blocks encrypt to as many bytes and a trailer byte 0");
    require(std::equal(again.begin(), again.begin() + whole, cipher.begin()),
            "re-encrypted blocks equal the enciphered blocks they came from");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    FuzzInput input{bytes, size};
    const std::uint8_t flags = takeByte(input);
    const std::int16_t mode = takeMode(input);
    const Bytes key = takeBytes(input, takeByte(input));
    const Bytes cipher = takeRest(input);
    const bool dataAbsent = (flags & 1) != 0;
    const bool keyAbsent = (flags & 2) != 0;

    OwnedBstr cipherString(makeArgument(cipher, dataAbsent));
    OwnedBstr keyString(makeArgument(key, keyAbsent));
    const BSTR cipherBefore = cipherString.value;
    const BSTR keyBefore = keyString.value;
    OwnedBstr result(cDIAMOND2decrypt(&cipherString.value, &keyString.value, mode));

    require(result.value != nullptr, "the result is a string, never null");
    require(cipherString.value == cipherBefore && keyString.value == keyBefore, "the references are only read");
    require(dataAbsent || cipherString.bytes() == cipher, "the data string is unchanged");
    require(keyAbsent || keyString.bytes() == key, "the key string is unchanged");

    const std::size_t n = dataAbsent ? 0 : cipher.size();
    const std::size_t keyLength = keyAbsent ? 0 : key.size();
    const std::uint32_t blockSize = blockSizeOfMode(mode);
    const std::size_t padCount = n == 0 ? 0 : cipher.back();
    const bool wellFormed = n % blockSize == 1 && padCount <= blockSize - 1 && padCount <= n - 1;
    const Bytes plain = result.bytes();
    if (wellFormed && keyLength >= 5) {
        require(plain.size() == n - 1 - padCount, "well-formed data decrypts to n - 1 - p bytes");
        requireBlocksReencrypt(cipher, plain, key, mode, blockSize);
    } else {
        require(plain.empty(), "malformed data or a short key gives the empty result");
    }
    return 0;
}
