// SPDX-License-Identifier: BSD-2-Clause
// A progress bar on standard error (bytes done, total, rate), drawn only when standard
// error is a terminal and the input's size is known and larger than a few MiB.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

constexpr std::uint64_t kProgressThreshold = std::uint64_t{4} << 20;

struct ProgressBar {
    bool active = false;
    bool drawn = false;
    std::size_t columns = 0;  // of the line last drawn
    std::uint64_t total = 0;
    std::chrono::steady_clock::time_point start{};
    std::chrono::steady_clock::time_point lastDrawn{};
};

// sizeKnown is false for pipes and terminals, whose size is not known up front.
void startProgress(ProgressBar& bar, bool sizeKnown, std::uint64_t total);
// Redraws at most ten times a second, and always once the total is reached.
void showProgress(ProgressBar& bar, std::uint64_t done);
// Clears the bar's line, so that success leaves the terminal as it was.
void endProgress(ProgressBar& bar);
