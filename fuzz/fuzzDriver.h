// SPDX-License-Identifier: BSD-2-Clause
// What every fuzz target shares: the entry point that libFuzzer (or the replay program)
// calls, a reader that cuts one input into the arguments of a call, and the check that
// stops the run on a broken property.
#pragma once

#include <cstddef>
#include <cstdint>

#include "testSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// One fuzz input, consumed from the front. A field asked for past the end reads as zeros
// (or as fewer bytes), so that every input, however short, makes a call.
struct FuzzInput {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t offset = 0;
};

std::uint8_t takeByte(FuzzInput& input);
// Two bytes, low byte first: every 16-bit mode number is reachable.
std::int16_t takeMode(FuzzInput& input);
Bytes takeBytes(FuzzInput& input, std::size_t count);
Bytes takeRest(FuzzInput& input);

// A string argument made from bytes, or null when absent.
BSTR makeArgument(const Bytes& bytes, bool absent);

// The block size that a mode number selects: odd positive modes 16, all others 8. Kept
// apart from the library's own decoding on purpose.
std::uint32_t blockSizeOfMode(std::int16_t mode);

// Stops the run with the broken property on stderr; libFuzzer then keeps the input.
void require(bool holds, const char* property);
