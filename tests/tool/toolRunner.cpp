// SPDX-License-Identifier: BSD-2-Clause
// Process plumbing of the tool's tests: posix_spawn with pipes, forkpty for the terminal.
#include "toolRunner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace {

// No run takes long; a hung one is ended so that the suite reports it instead of hanging.
constexpr auto kRunLimit = std::chrono::seconds(120);
// Between two pieces of a slow writer's input.
constexpr auto kPiecePause = std::chrono::milliseconds(1);
// The longest wait for wine's console to read the terminal before a step types.
constexpr auto kRawModeWait = std::chrono::seconds(1);

struct CStrings {
    std::vector<std::string> owned;
    std::vector<char*> pointers;
    explicit CStrings(std::vector<std::string> strings) : owned(std::move(strings))
    {
        for (std::string& text : owned) pointers.push_back(text.data());
        pointers.push_back(nullptr);
    }
};

// A cross build's tool does not run on the build machine by itself: its emulator (qemu-user)
// starts it, with the emulator's own arguments first. Empty in a native build.
#ifndef DIAMOND2_TOOL_LAUNCHER
#  define DIAMOND2_TOOL_LAUNCHER
#endif

// Another build's tool (the Windows builds' diamond2.exe) with the program that starts it (a
// script that runs it under wine), when the environment names them; this build's otherwise.
std::string setting(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}
const std::string kOtherTool = setting("DIAMOND2_TEST_TOOL");
const std::string kTool = kOtherTool.empty() ? DIAMOND2_TOOL : kOtherTool;
const std::vector<std::string> kLauncher = kOtherTool.empty() ? std::vector<std::string>{DIAMOND2_TOOL_LAUNCHER}
                                           : setting("DIAMOND2_TEST_TOOL_LAUNCHER").empty()
                                               ? std::vector<std::string>{}
                                               : std::vector<std::string>{setting("DIAMOND2_TEST_TOOL_LAUNCHER")};

// The program that is started: the tool, or the emulator that runs it.
const char* startedProgram() { return kLauncher.empty() ? kTool.c_str() : kLauncher.front().c_str(); }

CStrings argumentList(const ToolCall& call)
{
    std::vector<std::string> arguments = kLauncher;
    arguments.emplace_back(kTool);
    arguments.insert(arguments.end(), call.arguments.begin(), call.arguments.end());
    return CStrings(arguments);
}

// Under the emulator, the build machine's loader starts the emulator and would take a preloaded
// library for it, refuse the target's one and say so on standard error; qemu-user's
// QEMU_SET_ENV hands the variable to the emulated tool alone.
std::string forTheTool(const std::string& variable)
{
    const bool preload = variable.rfind("LD_PRELOAD=", 0) == 0;
    return preload && !kLauncher.empty() ? "QEMU_SET_ENV=" + variable : variable;
}

bool windowsTool() { return kTool.size() > 4 && kTool.compare(kTool.size() - 4, 4, ".exe") == 0; }

// The inherited environment, in the C locale so that messages are predictable (for wine, which
// gives the Windows tool its arguments and file names from the locale's character set, the C
// locale in UTF-8), with the call's own variables in place of any of the same name.
CStrings environmentList(const ToolCall& call)
{
    std::vector<std::string> added;
    for (const std::string& variable : call.environment) added.push_back(forTheTool(variable));
    added.push_back(windowsTool() ? "LC_ALL=C.UTF-8" : "LC_ALL=C");
    std::vector<std::string> all;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        const bool replaced = std::any_of(added.begin(), added.end(), [&](const std::string& extra) {
            return extra.substr(0, extra.find('=')) == name;
        });
        if (!replaced) all.push_back(text);
    }
    all.insert(all.end(), added.begin(), added.end());
    return CStrings(all);
}

int statusOf(int waitStatus)
{
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return -1;
}

void check(bool ok, const char* what)
{
    if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// A program that has already ended (by a signal sent to it, say) makes the write fail with
// EPIPE; the SIGPIPE that comes with it would end this process, so it is blocked and taken.
ssize_t writeToChild(int descriptor, const std::uint8_t* data, std::size_t count)
{
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &brokenPipe, &previous);
    const ssize_t sent = write(descriptor, data, count);
    const int error = errno;
    if (sent < 0 && error == EPIPE) {
        const timespec noWait{};
        while (sigtimedwait(&brokenPipe, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return sent;
}

// The signals a test sends, which reach the tool as they reach a terminal's foreground job:
// a run started where they are ignored or blocked (a background job of a script, say) would
// otherwise hand that on, and the tool keeps an ignored interruption ignored.
constexpr int kSentSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

sigset_t sentSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signalNumber : kSentSignals) sigaddset(&set, signalNumber);
    return set;
}

}  // namespace

ToolRun runTool(const ToolCall& call, const HeldInput* hold)
{
    int inPipe[2], outPipe[2], errPipe[2];
    check(pipe2(inPipe, O_CLOEXEC) == 0 && pipe2(outPipe, O_CLOEXEC) == 0 && pipe2(errPipe, O_CLOEXEC) == 0, "pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (call.input) {
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    if (!call.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, call.folder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    const sigset_t defaulted = sentSignals();
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    for (const int signalNumber : kSentSignals) sigdelset(&mask, signalNumber);
    posix_spawnattr_setsigdefault(&attributes, &defaulted);
    posix_spawnattr_setsigmask(&attributes, &mask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    CStrings arguments = argumentList(call);
    CStrings environment = environmentList(call);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, startedProgram(), &actions, &attributes, arguments.pointers.data(),
                                    environment.pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        errno = spawned;
        check(false, "posix_spawn");
    }

    ToolRun run;
    const Bytes noInput;
    const Bytes& input = call.input ? *call.input : noInput;
    std::size_t fed = 0;
    int toChild = inPipe[1];
    const bool holding = hold != nullptr;
    if (input.empty() && !holding) {
        close(toChild);
        toChild = -1;
    } else {
        fcntl(toChild, F_SETFL, O_NONBLOCK);
    }
    int fromOut = outPipe[0];
    int fromErr = errPipe[0];
    bool released = false;
    auto nextPiece = std::chrono::steady_clock::now();
    const auto deadline = nextPiece + kRunLimit;
    while (fromOut >= 0 || fromErr >= 0) {
        const auto now = std::chrono::steady_clock::now();
        if (now > deadline) {
            kill(child, SIGKILL);
            break;
        }
        // Only once the input is all in the pipe, so that the program is seen waiting for more.
        if (holding && !released && (fed == input.size() || toChild < 0) && hold->until()) {
            if (hold->signal != 0) {
                kill(child, hold->signal);
            } else if (toChild >= 0) {
                close(toChild);
                toChild = -1;
            }
            released = true;
        }
        const bool pausing = call.inputPiece != 0 && now < nextPiece;
        pollfd watched[3];
        nfds_t count = 0;
        if (toChild >= 0 && fed < input.size() && !pausing) watched[count++] = pollfd{toChild, POLLOUT, 0};
        if (fromOut >= 0) watched[count++] = pollfd{fromOut, POLLIN, 0};
        if (fromErr >= 0) watched[count++] = pollfd{fromErr, POLLIN, 0};
        // While holding the input or pausing between pieces, look again soon.
        const int wait = holding && !released ? 10 : pausing ? 1 : 1000;
        if (poll(watched, count, wait) < 0 && errno != EINTR) break;
        for (nfds_t i = 0; i < count; ++i) {
            if (watched[i].revents == 0) continue;
            const int descriptor = watched[i].fd;
            if (descriptor == toChild) {
                const std::size_t rest = input.size() - fed;
                const std::size_t piece = call.inputPiece != 0 ? std::min(call.inputPiece, rest) : rest;
                const ssize_t sent = writeToChild(toChild, input.data() + fed, piece);
                if (sent > 0) fed += static_cast<std::size_t>(sent);
                if (sent > 0 && call.inputPiece != 0) nextPiece = std::chrono::steady_clock::now() + kPiecePause;
                if ((sent < 0 && errno != EAGAIN) || (fed == input.size() && !holding)) {
                    close(toChild);  // the child may stop reading early; that ends the feed too
                    toChild = -1;
                }
                continue;
            }
            std::uint8_t buffer[65536];
            const ssize_t got = read(descriptor, buffer, sizeof buffer);
            if (got <= 0) {
                close(descriptor);
                (descriptor == fromOut ? fromOut : fromErr) = -1;
            } else if (descriptor == fromOut) {
                run.out.insert(run.out.end(), buffer, buffer + got);
            } else {
                run.err.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(got));
            }
        }
    }
    for (const int descriptor : {toChild, fromOut, fromErr})
        if (descriptor >= 0) close(descriptor);
    int waitStatus = 0;
    rusage usage{};
    wait4(child, &waitStatus, 0, &usage);
    run.status = statusOf(waitStatus);
    run.peakMemoryKiB = usage.ru_maxrss;
    return run;
}

bool toolRunsUnderLauncher() { return !kLauncher.empty(); }

bool toolIsForWindows() { return windowsTool(); }

long emulatorPeakMemoryKiB()
{
    if (kLauncher.empty()) return 0;
    ToolCall call;
    call.arguments = {"--version"};
    static const long peak = runTool(call).peakMemoryKiB;
    return peak;
}

bool pseudoTerminalsAvailable()
{
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0) return false;
    close(terminal);
    return true;
}

// What wine's console shows on a terminal, as text: it draws its screen with escape sequences,
// moving the cursor over blanks (ESC [ n C) rather than writing them.
std::string screenText(const std::string& drawn)
{
    std::string text;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        if (drawn[i] != '\033' || i + 1 == drawn.size()) {
            text += drawn[i];
        } else if (drawn[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < drawn.size() && (drawn[end] < 0x40 || drawn[end] > 0x7e)) ++end;
            if (end < drawn.size() && drawn[end] == 'C') {
                const std::string count = drawn.substr(i + 2, end - i - 2);
                text.append(count.empty() ? 1 : static_cast<std::size_t>(std::stoi(count)), ' ');
            }
            i = end;
        } else if (drawn[i + 1] == ']') {
            const std::size_t end = drawn.find('\a', i);  // a window title, up to BEL
            i = end == std::string::npos ? drawn.size() : end;
        } else {
            ++i;
        }
    }
    return text;
}

TerminalRun runOnTerminal(const ToolCall& call, const std::vector<TerminalStep>& steps)
{
    CStrings arguments = argumentList(call);
    CStrings environment = environmentList(call);
    int terminal = -1;
    // Wide enough that no message wraps (wine's console breaks lines at the terminal's width).
    winsize size{};
    size.ws_row = 50;
    size.ws_col = 250;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
    check(child >= 0, "forkpty");
    if (child == 0) {
        for (const int signalNumber : kSentSignals) signal(signalNumber, SIG_DFL);
        const sigset_t sent = sentSignals();
        sigprocmask(SIG_UNBLOCK, &sent, nullptr);
        if (!call.folder.empty() && chdir(call.folder.c_str()) != 0) _exit(126);
        execve(startedProgram(), arguments.pointers.data(), environment.pointers.data());
        _exit(127);
    }
    TerminalRun run;
    std::size_t step = 0;
    std::size_t searchedFrom = 0;
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    std::size_t awaitedStep = steps.size();
    auto rawAwaitedUntil = deadline;
    for (;;) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            break;
        }
        if (step < steps.size()) {
            const std::string shown = windowsTool() ? screenText(run.transcript) : run.transcript;
            const std::size_t found = shown.find(steps[step].awaited, searchedFrom);
            // Wine's console puts the terminal in raw mode only as the program first reads it:
            // what is typed before is the line discipline's, echoed, and ended by a newline
            // that the console does not take for Enter. A person never types that fast. (A
            // program that never reads is typed at after a second.)
            if (found != std::string::npos && awaitedStep != step) {
                awaitedStep = step;
                rawAwaitedUntil = std::chrono::steady_clock::now() + kRawModeWait;
            }
            termios settings{};
            const bool cooked = windowsTool() && steps[step].signal == 0 && tcgetattr(terminal, &settings) == 0 &&
                                (settings.c_lflag & ICANON) != 0 && std::chrono::steady_clock::now() < rawAwaitedUntil;
            if (found != std::string::npos && cooked) {
                pollfd watched{terminal, POLLIN, 0};
                poll(&watched, 1, 10);
                if (watched.revents == 0) continue;
            } else if (found != std::string::npos) {
                searchedFrom = found + steps[step].awaited.size();
                const std::string& typed = steps[step].typed;
                if (steps[step].signal != 0) {
                    kill(child, steps[step].signal);
                } else {
                    check(write(terminal, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size()), "write");
                }
                ++step;
                continue;
            }
        }
        pollfd watched{terminal, POLLIN, 0};
        if (poll(&watched, 1, 1000) < 0 && errno != EINTR) break;
        if (watched.revents == 0) continue;
        char buffer[65536];
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got <= 0) break;  // EIO once the child has gone and the terminal closed
        run.transcript.append(buffer, static_cast<std::size_t>(got));
    }
    int waitStatus = 0;
    waitpid(child, &waitStatus, 0);
    run.status = statusOf(waitStatus);
    if (windowsTool()) run.transcript = screenText(run.transcript);
    termios settings{};
    run.echoing = tcgetattr(terminal, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
    close(terminal);
    return run;
}

std::vector<std::pair<std::string, Bytes>> snapshotFolder(const std::string& folder)
{
    std::vector<std::pair<std::string, Bytes>> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = std::filesystem::relative(entry.path(), folder).string();
        entries.emplace_back(name, entry.is_regular_file() ? readFile(entry.path().string()) : Bytes{});
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}
