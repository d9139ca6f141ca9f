// SPDX-License-Identifier: BSD-2-Clause
// Decoding the mode number.
#include "cipherMode.h"

namespace diamond2 {

CipherMode decodeMode(std::int16_t mode)
{
    const int m = mode;
    const int remainder = m % 2;       // truncated, so negative odd modes give -1
    const int quotient = (m - 1) / 2;  // 0 exactly for the modes 0, 1 and 2
    return CipherMode{remainder == 1 ? 16u : 8u, quotient == 0 ? 15u : 8u};
}

}  // namespace diamond2
