// SPDX-License-Identifier: BSD-2-Clause
// The version query.
#include "diamond2.h"

extern "C" DIAMOND2_API double DIAMOND2_CALL cGetVersion(void) noexcept
{
    const double number = 110;
    const double scale = 0.01;
    // Stored through a volatile double so that an x87 build returns the double, not a
    // wider intermediate.
    volatile double version = number * scale;
    return version;
}
