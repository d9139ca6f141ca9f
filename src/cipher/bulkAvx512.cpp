// SPDX-License-Identifier: BSD-2-Clause
// Many blocks with AVX-512 (F, BW, VL, VBMI), for processors without GFNI: the group of
// avx512Group.h with the permutes masked by index bit 7. The stretch loop, the last group and
// the wiping are those of bulkLoop.h. On x86-64 the rounds go in bands (transformBands), since
// the 16-byte mode's boxes (60 KiB for 15 rounds) do not fit the L1 cache while a few rounds'
// boxes do, and a group fits the registers; on 32-bit x86 a round at a time (transformStretch).
#include "bulkTransforms.h"
#include "cpuFeatures.h"

#if defined(__i386__) || defined(__x86_64__)

#  define DIAMOND2_BULK_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))
#  include "bulkLoop.h"
#  include "avx512Group.h"

namespace diamond2 {

void encryptBlocksAvx512(const SboxSet& set, const std::uint8_t* input, std::size_t inputBytes, std::uint8_t* output,
                         std::size_t outputBytes)
{
    runPath<Avx512Group<false>, true>(BlockPath::avx512, set, input, inputBytes, output, outputBytes);
}

void decryptBlocksAvx512(const SboxSet& set, const std::uint8_t* input, std::size_t inputBytes, std::uint8_t* output,
                         std::size_t outputBytes)
{
    runPath<Avx512Group<false>, false>(BlockPath::avx512, set, input, inputBytes, output, outputBytes);
}

}  // namespace diamond2

#endif
