// Drawing the progress bar: one line rewritten in place with a carriage return.
#include "progressBar.h"

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kBarWidth = 30;
constexpr double kMebibyte = 1024.0 * 1024.0;

}  // namespace

void startProgress(ProgressBar& bar, bool sizeKnown, std::uint64_t total)
{
    bar.active = sizeKnown && total > kProgressThreshold && isatty(STDERR_FILENO) != 0;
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
    std::fprintf(stderr, "\r%3d%% [%s] %.1f of %.1f MiB, %.1f MiB/s ", static_cast<int>(fraction * 100.0), cells,
                 doneMebibytes, static_cast<double>(bar.total) / kMebibyte, rate);
    std::fflush(stderr);
}

void endProgress(ProgressBar& bar)
{
    if (bar.active && bar.drawn) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    bar.active = false;
}
