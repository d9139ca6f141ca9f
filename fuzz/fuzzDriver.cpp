// SPDX-License-Identifier: BSD-2-Clause
// The shared reader and check of the fuzz targets.
#include "fuzzDriver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

std::uint8_t takeByte(FuzzInput& input)
{
    return input.offset < input.size ? input.data[input.offset++] : std::uint8_t{0};
}

std::int16_t takeMode(FuzzInput& input)
{
    const unsigned low = takeByte(input);
    const unsigned high = takeByte(input);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | high << 8));
}

Bytes takeBytes(FuzzInput& input, std::size_t count)
{
    const std::size_t taken = std::min(count, input.size - input.offset);
    Bytes bytes(input.data + input.offset, input.data + input.offset + taken);
    input.offset += taken;
    return bytes;
}

Bytes takeRest(FuzzInput& input) { return takeBytes(input, input.size - input.offset); }

BSTR makeArgument(const Bytes& bytes, bool absent)
{
    if (absent) return nullptr;
    return SysAllocStringByteLen(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned int>(bytes.size()));
}

std::uint32_t blockSizeOfMode(std::int16_t mode) { return mode > 0 && mode % 2 == 1 ? 16u : 8u; }

void require(bool holds, const char* property)
{
    if (holds) return;
    std::fprintf(stderr, "broken property: %s\n", property);
    std::fflush(stderr);
    std::abort();
}
