// SPDX-License-Identifier: BSD-2-Clause
// Every fast path, and each by the name that DIAMOND2_CLEAR_CPUID and the self-test use, for
// the tests that run them all, their messages, and holding diamond2_paths_in_use to the names.
#pragma once

#include "cipher/cpuFeatures.h"

namespace diamond2 {

constexpr BlockPath kEveryBlockPath[] = {BlockPath::portable, BlockPath::ssse3, BlockPath::avx2, BlockPath::avx512,
                                         BlockPath::avx512Gfni};
constexpr SchedulePath kEverySchedulePath[] = {SchedulePath::portable, SchedulePath::bmi2};

inline const char* pathName(BlockPath path)
{
    switch (path) {
    case BlockPath::portable: return "portable";
    case BlockPath::ssse3: return "ssse3";
    case BlockPath::avx2: return "avx2";
    case BlockPath::avx512: return "avx512";
    case BlockPath::avx512Gfni: return "avx512-gfni";
    }
    return "?";
}

inline const char* pathName(SchedulePath path) { return path == SchedulePath::bmi2 ? "bmi2" : "portable"; }

}  // namespace diamond2
