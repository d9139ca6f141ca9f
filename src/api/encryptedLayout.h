// SPDX-License-Identifier: BSD-2-Clause
// The encrypted-data layout shared by byte strings, files and streams: the data padded with
// zeros to whole blocks, every block enciphered on its own, then one plain trailer byte that
// counts the zero padding.
#pragma once

#include <cstdint>

namespace diamond2 {

// The data's length rounded up to whole blocks; 0 stays 0.
constexpr std::uint64_t paddedLength(std::uint64_t dataLength, std::uint32_t blockSize)
{
    return (dataLength + blockSize - 1) / blockSize * blockSize;
}

// The whole encrypted form: the padded blocks and the trailer byte.
constexpr std::uint64_t encryptedLength(std::uint64_t dataLength, std::uint32_t blockSize)
{
    return paddedLength(dataLength, blockSize) + 1;
}

// Why length bytes ending in trailer cannot be encrypted data of this block size.
enum class LayoutFault {
    none,
    empty,                // even empty data encrypts to one byte
    notBlocksAndTrailer,  // the length is not whole blocks and one byte
    padCountTooLarge,     // the trailer counts blockSize or more padding bytes
    padCountBeyondData,   // the trailer counts more padding than there is data (a lone byte)
};

constexpr LayoutFault layoutFault(std::uint64_t length, std::uint8_t trailer, std::uint32_t blockSize)
{
    if (length == 0) return LayoutFault::empty;
    if (length % blockSize != 1) return LayoutFault::notBlocksAndTrailer;
    if (trailer > blockSize - 1) return LayoutFault::padCountTooLarge;
    if (trailer > length - 1) return LayoutFault::padCountBeyondData;
    return LayoutFault::none;
}

constexpr bool isEncryptedLayout(std::uint64_t length, std::uint8_t trailer, std::uint32_t blockSize)
{
    return layoutFault(length, trailer, blockSize) == LayoutFault::none;
}

// What the data of a valid encrypted form comes to: all but the trailer and the padding.
constexpr std::uint64_t decryptedLength(std::uint64_t length, std::uint8_t trailer) { return length - 1 - trailer; }

}  // namespace diamond2
