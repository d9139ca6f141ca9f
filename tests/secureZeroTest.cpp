// The wiping helper and its fallback zero exactly the bytes they are given.
#include <gtest/gtest.h>

#include "platform/secureZero.h"
#include "testData.h"

using namespace diamond2;

namespace {

TEST(SecureZero, ZeroesExactlyTheGivenBytes)
{
    for (auto wipe : {secureZero, secureZeroBytewise}) {
        Bytes block(64, 0xAA);
        wipe(block.data() + 8, 32);
        for (std::size_t i = 0; i < block.size(); ++i) EXPECT_EQ(block[i], i >= 8 && i < 40 ? 0 : 0xAA) << "byte " << i;
        wipe(block.data(), 0);
        wipe(nullptr, 0);
        EXPECT_EQ(block[0], 0xAA);
    }
}

}  // namespace
