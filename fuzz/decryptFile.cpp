// SPDX-License-Identifier: BSD-2-Clause
// File decryption of any file contents, key and mode, with or without one failing stream call:
// the result is a byte count or a code of the file functions' table; a count leaves the complete
// destination, holding what byte-string decryption gives for the same bytes; a code leaves the
// destination as it was (absent, or the file that was there) and no other file behind; every
// file opened is closed.
//
// Input: a flags byte (bit 0: a destination file exists before the call; bit 1: a stream call
// fails; bit 2: a failing read or write moves part of its bytes), the failing call and its use
// (1 byte each), the mode (2 bytes), the key length (1 byte), the key, a repeat count (1 byte),
// then a piece of the file that is repeated 1 to 256 times, so that short inputs reach files of
// several chunks.
#include <algorithm>
#include <filesystem>

#include "fuzzDriver.h"
#include "streamFaults.h"

namespace {

bool isFileCode(std::int32_t result)
{
    static const std::int32_t codes[] = {-1, -2, -11, -21, -22, -31, -41, -42, -51, -52, -61};
    return std::find(std::begin(codes), std::end(codes), result) != std::end(codes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    static const TemporaryFolder folder;
    FuzzInput input{bytes, size};
    const std::uint8_t flags = takeByte(input);
    const auto faultyCall = static_cast<StreamCall>(takeByte(input) % kStreamCallCount);
    const int faultyUse = takeByte(input) % 8 + 1;
    const std::int16_t mode = takeMode(input);
    const Bytes key = takeBytes(input, takeByte(input));
    const std::size_t copies = std::size_t{takeByte(input)} + 1;
    const Bytes piece = takeRest(input);
    Bytes contents;
    for (std::size_t i = 0; i < copies; ++i) contents.insert(contents.end(), piece.begin(), piece.end());

    const std::string source = folder.file("source.d2");
    const std::string destination = folder.file("destination");
    writeFile(source, contents);
    std::filesystem::remove(destination);
    const bool destinationExisted = (flags & 1) != 0;
    const Bytes before = {'k', 'e', 'e', 'p'};
    if (destinationExisted) writeFile(destination, before);

    OwnedBstr keyString(key);
    const bool faulty = (flags & 2) != 0;
    std::int32_t result = 0;
    bool faultHit = false;
    {
        const FaultyStreams streams(faulty ? faultyCall : kStreamCallCount, faultyUse, (flags & 4) != 0);
        result = cDIAMOND2decryptFile(source.c_str(), destination.c_str(), &keyString.value, mode);
        faultHit = streamFaults().hit;
        require(streamFaults().opened == streamFaults().closed, "every file opened is closed");
    }

    require(result >= 0 || isFileCode(result), "the result is a count or a code of the table");
    require(readFile(source) == contents, "the source is never changed");
    const bool exists = std::filesystem::exists(destination);
    if (result >= 0) {
        require(exists, "a count leaves the destination");
        const Bytes written = readFile(destination);
        require(written.size() == static_cast<std::size_t>(result), "the count is the size of the destination");
        require(written == decryptBytes(contents, key, mode), "the destination holds the byte-string decryption");
    } else if (destinationExisted) {
        require(exists && readFile(destination) == before, "a failure leaves an existing destination as it was");
    } else {
        require(!exists, "a failure leaves no destination");
    }
    const auto entries = std::distance(std::filesystem::directory_iterator(folder.path), {});
    require(entries == (exists ? 2 : 1), "nothing but the source and the destination is left in the folder");

    std::filesystem::remove(destination);
    if (faultHit) return 0;

    // Without a fault, only a short key or data that is not encrypted data of the mode's block
    // size is refused.
    const std::uint32_t blockSize = blockSizeOfMode(mode);
    const std::size_t n = contents.size();
    const std::size_t padCount = n == 0 ? 0 : contents.back();
    const bool wellFormed = n % blockSize == 1 && padCount <= blockSize - 1 && padCount <= n - 1;
    if (key.size() < 5)
        require(result == -1, "a short key gives -1");
    else if (!wellFormed)
        require(result == -61, "data that is not encrypted with this block size gives -61");
    else
        require(result == static_cast<std::int32_t>(n - 1 - padCount), "well-formed data decrypts to n - 1 - p bytes");
    return 0;
}
