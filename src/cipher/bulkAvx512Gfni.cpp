// SPDX-License-Identifier: BSD-2-Clause
// Many blocks with AVX-512 (F, BW, VL, VBMI) and GFNI: the group of avx512Group.h with index
// bit 7 spread over its byte by an affine transform. The stretch loop, the last group and the
// wiping are those of bulkLoop.h, as on the AVX-512 path without GFNI (bulkAvx512.cpp).
#include "bulkTransforms.h"
#include "cpuFeatures.h"

#if defined(__i386__) || defined(__x86_64__)

#  define DIAMOND2_BULK_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,gfni")))
#  include "bulkLoop.h"
#  include "avx512Group.h"

namespace diamond2 {

void encryptBlocksAvx512Gfni(const SboxSet& set, const std::uint8_t* input, std::size_t inputBytes,
                             std::uint8_t* output, std::size_t outputBytes)
{
    runPath<Avx512Group<true>, true>(BlockPath::avx512Gfni, set, input, inputBytes, output, outputBytes);
}

void decryptBlocksAvx512Gfni(const SboxSet& set, const std::uint8_t* input, std::size_t inputBytes,
                             std::uint8_t* output, std::size_t outputBytes)
{
    runPath<Avx512Group<true>, false>(BlockPath::avx512Gfni, set, input, inputBytes, output, outputBytes);
}

}  // namespace diamond2

#endif
