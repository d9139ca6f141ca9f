// Signal handlers that restore the terminal and remove the temporary output: only
// async-signal-safe calls, on state noted beforehand in static storage.
#include "interruption.h"

#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int kWatchedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile std::sig_atomic_t terminalNoted = 0;
int notedTerminal = -1;
termios notedSettings{};

volatile std::sig_atomic_t fileNoted = 0;
char notedFile[PATH_MAX] = {};

void undoAndLeave(int signalNumber)
{
    if (terminalNoted != 0) tcsetattr(notedTerminal, TCSAFLUSH, &notedSettings);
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

void noteTerminalToRestore(int terminal, const termios* saved)
{
    terminalNoted = 0;
    if (saved == nullptr) return;
    notedTerminal = terminal;
    notedSettings = *saved;
    terminalNoted = 1;
}

void noteFileToRemove(const char* path)
{
    fileNoted = 0;
    if (path == nullptr || std::strlen(path) >= sizeof notedFile) return;
    std::strcpy(notedFile, path);
    fileNoted = 1;
}
