// The CRC-32 table behind the key-driven generator.
#include "generator.h"

namespace diamond2 {

std::uint32_t crc32Table[256];

void buildCrc32Table()
{
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t x = i;
        for (int bit = 0; bit < 8; ++bit) x = (x & 1) ? (x >> 1) ^ 0xEDB88320u : x >> 1;
        crc32Table[i] = x;
    }
}

}  // namespace diamond2
