// SPDX-License-Identifier: BSD-2-Clause
// The wiping helper and its fallback zero exactly the bytes they are given; in a build with
// AddressSanitizer, a wipe that runs past its block is caught.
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

#if defined(__SANITIZE_ADDRESS__)
#  define DIAMOND2_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define DIAMOND2_TEST_ADDRESS_SANITIZER 1
#  endif
#endif

TEST(SecureZeroDeathTest, AWipePastItsBlockIsCaughtByTheAddressSanitizer)
{
#if defined(DIAMOND2_TEST_ADDRESS_SANITIZER)
    auto* block = new std::uint8_t[40];
    EXPECT_DEATH(secureZero(block, 41), "heap-buffer-overflow");
    delete[] block;
#else
    GTEST_SKIP() << "not built with AddressSanitizer";
#endif
}

}  // namespace
