// SPDX-License-Identifier: BSD-2-Clause
// The fast ways of filling one forward box from the generator: the same draws as the plain
// walk, with the CRC steps of a run of attempts computed four bytes at a time and the free
// slot found by population counts (portable) or by pdep (BMI2).
#pragma once

#include <cstdint>

#include "generator.h"

namespace diamond2 {

// Fills the 256 bytes of box from the generator, which ends exactly where the plain draws
// leave it; substitution is the box built before, or null.
void buildBoxPortable(KeyDrivenGenerator& generator, const std::uint8_t* substitution, std::uint8_t* box);
void buildBoxBmi2(KeyDrivenGenerator& generator, const std::uint8_t* substitution, std::uint8_t* box);

// The boxCount boxes of a table in sequence, each substituting through the one before (none
// for the first), and their inverses when inverseTable is given.
void buildBoxesPortable(KeyDrivenGenerator& generator, std::uint8_t* table, std::uint32_t boxCount,
                        std::uint8_t* inverseTable);
void buildBoxesBmi2(KeyDrivenGenerator& generator, std::uint8_t* table, std::uint32_t boxCount,
                    std::uint8_t* inverseTable);

}  // namespace diamond2
