// SPDX-License-Identifier: BSD-2-Clause
// Drawing the progress bar: one line rewritten in place with a carriage return.
#include "progressBar.h"

#include <algorithm>
#include <cstdio>

#include "console.h"

namespace {

constexpr int kBarWidth = 30;
constexpr double kMebibyte = 1024.0 * 1024.0;

}  // namespace

void startProgress(ProgressBar& bar, bool sizeKnown, std::uint64_t total)
{
    bar.active = sizeKnown && total > kProgressThreshold && isTerminal(StandardStream::error);
    bar.drawn = false;
    bar.total = total;
    bar.start = std::chrono::steady_clock::now();
    bar.lastDrawn = bar.start;
}

void showProgress(ProgressBar& bar, std::uint64_t done)
{
    if (!bar.active) return;
    const auto now = std::chrono::steady_clock::now();
    if (done < bar.total && now - bar.lastDrawn < std::chrono::milliseconds(100)) return;
    bar.lastDrawn = now;
    bar.drawn = true;

    const double fraction = done >= bar.total ? 1.0 : static_cast<double>(done) / static_cast<double>(bar.total);
    const int filled = static_cast<int>(fraction * kBarWidth);
    char cells[kBarWidth + 1];
    for (int i = 0; i < kBarWidth; ++i) cells[i] = i < filled ? '#' : '-';
    cells[kBarWidth] = '\0';
    const double seconds = std::chrono::duration<double>(now - bar.start).count();
    const double doneMebibytes = static_cast<double>(done) / kMebibyte;
    const double rate = seconds > 0.001 ? doneMebibytes / seconds : 0.0;
    char line[128];
    const int length = std::snprintf(line, sizeof line, "\r%3d%% [%s] %.1f of %.1f MiB, %.1f MiB/s ",
                                     static_cast<int>(fraction * 100.0), cells, doneMebibytes,
                                     static_cast<double>(bar.total) / kMebibyte, rate);
    if (length <= 0) return;
    writeError(line);
    bar.columns = std::min(static_cast<std::size_t>(length), sizeof line - 1) - 1;  // after the carriage return
}

void endProgress(ProgressBar& bar)
{
    if (bar.active && bar.drawn) eraseErrorLine(bar.columns);
    bar.active = false;
}
