// SPDX-License-Identifier: BSD-2-Clause
// The block transforms: the bit-plane rotations against their definition and examples,
// round trips for every accepted round count, in place against two buffers, and the
// many-block loop against one block at a time.
#include <gtest/gtest.h>

#include <cstring>

#include "cipher/blockTransforms.h"
#include "testSupport.h"

using namespace diamond2;

namespace {

using Permutation = void (*)(const std::uint8_t*, std::uint8_t*);

// Bit k of output byte j is bit k of input byte (j + direction * k) mod n, bit by bit.
Bytes permuteByDefinition(const Bytes& input, int direction)
{
    const int n = static_cast<int>(input.size());
    Bytes output(input.size(), 0);
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < 8; ++k) {
            const int from = ((j + direction * k) % n + n) % n;
            output[static_cast<std::size_t>(j)] |=
                static_cast<std::uint8_t>(input[static_cast<std::size_t>(from)] & (1 << k));
        }
    return output;
}

Bytes permuteWith(Permutation permutation, const Bytes& input)
{
    Bytes output(input.size(), 0xA5);
    permutation(input.data(), output.data());
    return output;
}

TEST(BitPlanes, MatchTheirDefinitionAndUndoEachOther)
{
    struct Width {
        std::size_t n;
        Permutation rotate, unrotate;
    };
    for (Width w :
         {Width{16, rotateBitPlanes16, unrotateBitPlanes16}, Width{8, rotateBitPlanes8, unrotateBitPlanes8}}) {
        for (std::uint32_t seed = 1; seed <= 50; ++seed) {
            const Bytes block = randomBytes(w.n, seed);
            EXPECT_EQ(permuteWith(w.rotate, block), permuteByDefinition(block, +1));
            EXPECT_EQ(permuteWith(w.unrotate, block), permuteByDefinition(block, -1));
            EXPECT_EQ(permuteWith(w.unrotate, permuteWith(w.rotate, block)), block);
        }
        for (std::uint8_t fill : {std::uint8_t{0}, std::uint8_t{255}, std::uint8_t{0x5A}}) {
            const Bytes same(w.n, fill);
            EXPECT_EQ(permuteWith(w.rotate, same), same);
            EXPECT_EQ(permuteWith(w.unrotate, same), same);
        }
    }
}

TEST(BitPlanes, MoveTheExampleBits)
{
    Bytes block16(16, 0);
    block16[0] = 255;
    EXPECT_EQ(toHex(permuteWith(rotateBitPlanes16, block16)), "01000000000000000080402010080402");
    EXPECT_EQ(toHex(permuteWith(unrotateBitPlanes16, block16)), "01020408102040800000000000000000");
    Bytes block8(8, 0);
    block8[0] = 255;
    EXPECT_EQ(toHex(permuteWith(rotateBitPlanes8, block8)), "0180402010080402");
    EXPECT_EQ(toHex(permuteWith(unrotateBitPlanes8, block8)), "0102040810204080");
    // Bit 7 of byte 0 lands in byte 9 of 16 and byte 1 of 8; bit 0 stays in its byte.
    block16[0] = 0x80;
    EXPECT_EQ(permuteWith(rotateBitPlanes16, block16)[9], 0x80);
    block8[0] = 0x80;
    EXPECT_EQ(permuteWith(rotateBitPlanes8, block8)[1], 0x80);
    block16.assign(16, 0);
    block16[5] = 1;
    EXPECT_EQ(permuteWith(rotateBitPlanes16, block16), block16);
}

struct BlockPair {
    std::uint32_t width;
    void (*encrypt)(const SboxSet&, const std::uint8_t*, std::uint8_t*);
    void (*decrypt)(const SboxSet&, const std::uint8_t*, std::uint8_t*);
    std::uint32_t fewestRounds, mostRounds;
};

const BlockPair kPairs[] = {{16, encryptBlock16, decryptBlock16, 5, 15}, {8, encryptBlock8, decryptBlock8, 3, 31}};

TEST(BlockTransforms, DecryptionUndoesEncryptionForEveryRoundCount)
{
    const Bytes key = randomBytes(13, 21);
    for (const BlockPair& pair : kPairs) {
        for (std::uint32_t rounds = pair.fewestRounds; rounds <= pair.mostRounds; ++rounds) {
            SboxSet set;
            ASSERT_EQ(buildSboxSet(set, key.data(), 13, rounds, 255, pair.width), kBuildSucceeded);
            const Bytes block = randomBytes(pair.width, rounds);
            Bytes cipher(pair.width), back(pair.width);
            pair.encrypt(set, block.data(), cipher.data());
            pair.decrypt(set, cipher.data(), back.data());
            EXPECT_NE(cipher, block) << pair.width << "/" << rounds;
            EXPECT_EQ(back, block) << pair.width << "/" << rounds;
            releaseSboxSet(set);
        }
    }
}

TEST(BlockTransforms, InPlaceEqualsTwoBuffersAndIgnoresTheOldOutput)
{
    const Bytes key = randomBytes(7, 22);
    for (const BlockPair& pair : kPairs) {
        SboxSet set;
        ASSERT_EQ(buildSboxSet(set, key.data(), 7, 8, 255, pair.width), kBuildSucceeded);
        const Bytes block = randomBytes(pair.width, 23);
        for (auto transform : {pair.encrypt, pair.decrypt}) {
            Bytes input = block, zeros(pair.width, 0), ones(pair.width, 0xFF), inPlace = block;
            transform(set, input.data(), zeros.data());
            transform(set, input.data(), ones.data());
            transform(set, inPlace.data(), inPlace.data());
            EXPECT_EQ(input, block);
            EXPECT_EQ(zeros, ones);
            EXPECT_EQ(inPlace, zeros);
        }
        releaseSboxSet(set);
    }
}

// A set with fewer rounds than any build makes: the transforms follow the set's count.
TEST(BlockTransforms, RoundCountComesFromTheSet)
{
    const Bytes key = randomBytes(9, 24);
    SboxSet set;
    ASSERT_EQ(buildSboxSet(set, key.data(), 9, 15, 255, 8), kBuildSucceeded);
    const Bytes block = randomBytes(8, 25);
    Bytes out(8);
    set.roundCount = 1;  // one substitution, no permutation
    encryptBlock8(set, block.data(), out.data());
    for (std::uint32_t j = 0; j < 8; ++j) EXPECT_EQ(out[j], set.forwardBoxes[j * 256 + block[j]]);
    decryptBlock8(set, block.data(), out.data());
    for (std::uint32_t j = 0; j < 8; ++j) EXPECT_EQ(out[j], set.inverseBoxes[j * 256 + block[j]]);

    set.roundCount = 2;  // substitution, one permutation, substitution
    Bytes first(8), permuted(8), expected(8);
    applyForwardBoxes(set, 0, block.data(), first.data());
    rotateBitPlanes8(first.data(), permuted.data());
    applyForwardBoxes(set, 1, permuted.data(), expected.data());
    encryptBlock8(set, block.data(), out.data());
    EXPECT_EQ(out, expected);
    set.roundCount = 15;
    releaseSboxSet(set);
}

TEST(BlockTransforms, ManyBlocksEqualOneBlockAtATime)
{
    const Bytes key = randomBytes(16, 26);
    for (const BlockPair& pair : kPairs) {
        for (std::uint32_t rounds : {8u, 15u}) {
            SboxSet set;
            ASSERT_EQ(buildSboxSet(set, key.data(), 16, rounds, 255, pair.width), kBuildSucceeded);
            for (std::size_t count :
                 {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{33}, std::size_t{255}}) {
                const Bytes data = randomBytes(count * pair.width, static_cast<std::uint32_t>(count));
                Bytes expected(data.size()), bulk(data.size()), inPlace = data;
                for (std::size_t i = 0; i < count; ++i)
                    pair.encrypt(set, &data[i * pair.width], &expected[i * pair.width]);
                encryptBlocks(set, data.data(), bulk.data(), count);
                encryptBlocks(set, inPlace.data(), inPlace.data(), count);
                EXPECT_EQ(bulk, expected) << pair.width << "/" << rounds << " x" << count;
                EXPECT_EQ(inPlace, expected);
                decryptBlocks(set, bulk.data(), bulk.data(), count);
                EXPECT_EQ(bulk, data);
            }
            releaseSboxSet(set);
        }
    }
}

}  // namespace
