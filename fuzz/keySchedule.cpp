// SPDX-License-Identifier: BSD-2-Clause
// The key schedule for any key of 1 to 600 bytes and every accepted block size and round
// count: the fast build equals the plain walk of the oracle, and the inverse boxes invert it.
//
// Input: a parameter byte (bit 0: 16-byte blocks, bits 1 to 7: the round count within the
// accepted range, bit 7 also asks for inverse boxes), then the key, cut at 600 bytes.
#include "fuzzDriver.h"
#include "plainForms.h"

using namespace diamond2;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    FuzzInput input{bytes, size};
    const std::uint8_t parameters = takeByte(input);
    const Bytes key = takeBytes(input, 600);
    if (key.empty()) return 0;

    // 3 to 31 rounds with 8-byte blocks, 5 to 15 with 16-byte blocks.
    const std::uint32_t blockSize = (parameters & 1) != 0 ? 16 : 8;
    const std::uint32_t fewest = blockSize == 16 ? 5 : 3;
    const std::uint32_t choices = blockSize == 16 ? 11 : 29;
    const std::uint32_t roundCount = fewest + (parameters >> 1) % choices;
    const std::uint8_t wantInverse = (parameters & 0x80) != 0 ? 255 : 0;

    SboxSet set;
    const std::int32_t built =
        buildSboxSet(set, key.data(), static_cast<std::uint32_t>(key.size()), roundCount, wantInverse, blockSize);
    require(built == kBuildSucceeded, "accepted parameters build");
    require(set.blockSize == blockSize && set.roundCount == roundCount, "the set records its parameters");
    const Bytes fast(set.forwardBoxes, set.forwardBoxes + tableSize(set));
    require(fast == plainForwardTable(key, roundCount, blockSize), "the fast build equals the plain walk");
    require((set.inverseBoxes != nullptr) == (wantInverse != 0), "inverse boxes exist exactly when asked for");
    if (set.inverseBoxes != nullptr) {
        bool inverts = true;
        for (std::size_t box = 0; box < fast.size(); box += 256)
            for (std::size_t x = 0; x < 256; ++x) inverts = inverts && set.inverseBoxes[box + fast[box + x]] == x;
        require(inverts, "every inverse box undoes its forward box");
    }
    releaseSboxSet(set);
    require(set.forwardBoxes == nullptr && set.inverseBoxes == nullptr, "the release frees both tables");
    return 0;
}
