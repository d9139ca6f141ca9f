// SPDX-License-Identifier: BSD-2-Clause
// Signal handlers that restore the terminal and remove the new output file: only
// async-signal-safe calls, on state noted beforehand in static storage.
#include "interruption.h"

#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int kWatchedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void (*volatile notedRestore)() = nullptr;

volatile std::sig_atomic_t fileNoted = 0;
char notedFile[PATH_MAX] = {};

void undoAndLeave(int signalNumber)
{
    if (notedRestore != nullptr) notedRestore();
    if (fileNoted != 0) unlink(notedFile);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

sigset_t watchedSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signalNumber : kWatchedSignals) sigaddset(&set, signalNumber);
    return set;
}

}  // namespace

void watchInterruptions()
{
    struct sigaction action {};
    action.sa_handler = undoAndLeave;
    action.sa_mask = watchedSet();
    for (const int signalNumber : kWatchedSignals) {
        struct sigaction previous {};
        // A signal the caller chose to ignore stays ignored.
        if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(signalNumber, &action, nullptr);
    }
}

void holdInterruptions()
{
    const sigset_t set = watchedSet();
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

void releaseInterruptions()
{
    const sigset_t set = watchedSet();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void noteTerminalToRestore(void (*restore)()) { notedRestore = restore; }

void noteOutputToDiscard(const diamond2_output* output)
{
    fileNoted = 0;
    const char* path = output != nullptr ? diamond2_output_temporary_path(output) : nullptr;
    if (path == nullptr || std::strlen(path) >= sizeof notedFile) return;
    std::strcpy(notedFile, path);
    fileNoted = 1;
}

void beginOutputWrite() {}
void endOutputWrite() {}
