// SPDX-License-Identifier: BSD-2-Clause
// The CRC-32 table behind the key-driven generator.
#include "generator.h"

namespace diamond2 {

std::uint32_t crc32Table[256];

void buildCrc32Table()
{
    for (std::uint32_t i = 0; i < 256; ++i) crc32Table[i] = crc32Entry(i);
}

}  // namespace diamond2
