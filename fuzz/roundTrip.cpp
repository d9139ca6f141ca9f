// SPDX-License-Identifier: BSD-2-Clause
// Encryption then decryption of any data, key and mode: the data comes back whole, and the
// ciphertext has the encrypted layout (whole enciphered blocks of the zero-padded data, each
// depending on its own block only, then the trailer byte counting the padding).
//
// Input: the mode (2 bytes), the key length (1 byte), the key, then the data.
#include <algorithm>
#include <map>

#include "fuzzDriver.h"

namespace {

// Equal data blocks give equal enciphered blocks and different ones different blocks: the
// blocks are enciphered on their own by one permutation.
void requireBlockwise(const Bytes& padded, const Bytes& cipher, std::size_t blockSize)
{
    std::map<Bytes, Bytes> forward, backward;
    for (std::size_t offset = 0; offset + blockSize <= padded.size(); offset += blockSize) {
        const auto at = [&](const Bytes& b) {
            return Bytes(b.begin() + static_cast<std::ptrdiff_t>(offset),
                         b.begin() + static_cast<std::ptrdiff_t>(offset + blockSize));
        };
        const Bytes plainBlock = at(padded), cipherBlock = at(cipher);
        const auto [f, newPlain] = forward.emplace(plainBlock, cipherBlock);
        const auto [b, newCipher] = backward.emplace(cipherBlock, plainBlock);
        require(f->second == cipherBlock, "equal data blocks give equal enciphered blocks");
        require(b->second == plainBlock, "different data blocks give different enciphered blocks");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    FuzzInput input{bytes, size};
    const std::int16_t mode = takeMode(input);
    const Bytes key = takeBytes(input, takeByte(input));
    const Bytes data = takeRest(input);

    OwnedBstr dataString(data), keyString(key);
    OwnedBstr cipherString(cDIAMOND2encrypt(&dataString.value, &keyString.value, mode));
    require(cipherString.value != nullptr, "the encryption is a string, never null");
    require(dataString.bytes() == data && keyString.bytes() == key, "encryption leaves its arguments unchanged");
    const Bytes cipher = cipherString.bytes();
    if (data.empty() || key.size() < 5) {
        require(cipher.empty(), "empty data or a short key gives the empty result");
        return 0;
    }

    const std::size_t blockSize = blockSizeOfMode(mode);
    const std::size_t padded = (data.size() + blockSize - 1) / blockSize * blockSize;
    require(cipher.size() == padded + 1, "the ciphertext is the padded length and one trailer byte");
    require(cipher.back() == padded - data.size(), "the trailer byte counts the padding");

    Bytes paddedData = data;
    paddedData.resize(padded, 0);
    requireBlockwise(paddedData, cipher, blockSize);
    // The first block alone enciphers as it does within the string.
    const Bytes firstBlock(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(blockSize, data.size())));
    const Bytes firstCipher = encryptBytes(firstBlock, key, mode);
    require(
        firstCipher.size() == blockSize + 1 && std::equal(firstCipher.begin(), firstCipher.end() - 1, cipher.begin()),
        "the first block enciphers on its own as within the string");

    OwnedBstr plainString(cDIAMOND2decrypt(&cipherString.value, &keyString.value, mode));
    require(plainString.value != nullptr, "the decryption is a string, never null");
    require(plainString.bytes() == data, "decryption gives the data back whole");
    require(cipherString.bytes() == cipher, "decryption leaves its arguments unchanged");
    return 0;
}
