// SPDX-License-Identifier: BSD-2-Clause
// Reading the exports' BSTR arguments as byte strings.
#pragma once

#include <cstdint>

#include "platform/systemServices.h"

namespace diamond2 {

struct ByteView {
    const std::uint8_t* bytes;
    std::uint32_t length;
};

// A null reference reads as a null string, and a null string has no bytes.
inline ByteView readByteString(const BSTR* reference)
{
    if (reference == nullptr || *reference == nullptr) return ByteView{nullptr, 0};
    return ByteView{reinterpret_cast<const std::uint8_t*>(*reference), SysStringByteLen(*reference)};
}

}  // namespace diamond2
