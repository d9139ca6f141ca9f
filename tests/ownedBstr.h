// SPDX-License-Identifier: BSD-2-Clause
// A BSTR that frees itself, for the native and the Windows suites. Each suite defines the
// constructor that copies bytes in, since only the Windows one treats a failed allocation as
// an error (the native suite refuses allocations on purpose).
#pragma once

#include <cstdint>

#if defined(_WIN32)
#  include <windows.h>
#  include <oleauto.h>
#else
#  include "diamond2.h"
#endif

#include "testData.h"

struct OwnedBstr {
    BSTR value = nullptr;
    OwnedBstr() = default;
    explicit OwnedBstr(BSTR taken) : value(taken) {}
    explicit OwnedBstr(const Bytes& bytes);
    OwnedBstr(const OwnedBstr&) = delete;
    OwnedBstr& operator=(const OwnedBstr&) = delete;
    ~OwnedBstr() { SysFreeString(value); }
    Bytes bytes() const
    {
        const auto* start = reinterpret_cast<const std::uint8_t*>(value);
        return value == nullptr ? Bytes{} : Bytes(start, start + SysStringByteLen(value));
    }
};
