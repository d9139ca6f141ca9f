// SPDX-License-Identifier: BSD-2-Clause
// The terminal on POSIX systems: isatty, standard error through the C library, and the key
// prompt on /dev/tty with the terminal's echo turned off through termios.
#include "console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "diamond2_native.h"
#include "failure.h"
#include "interruption.h"

namespace {

// The prompt's terminal and the settings it had, for the interruption that gives them back.
int promptTerminal = -1;
termios savedSettings{};

void restoreTerminal() { tcsetattr(promptTerminal, TCSAFLUSH, &savedSettings); }

void writeText(int terminal, const char* text)
{
    std::size_t done = 0;
    const std::size_t length = std::strlen(text);
    while (done < length) {
        const ssize_t sent = write(terminal, text + done, length - done);
        if (sent > 0) {
            done += static_cast<std::size_t>(sent);
        } else if (sent < 0 && errno != EINTR) {
            return;
        }
    }
}

// One line typed with echo off, without its newline. False when the line is too long.
bool readTypedLine(int terminal, const char* prompt, std::uint8_t* line, std::size_t capacity, std::size_t& length)
{
    writeText(terminal, prompt);
    length = 0;
    bool fits = true;
    std::uint8_t byte = 0;
    for (;;) {
        const ssize_t got = read(terminal, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || byte == '\n') break;
        if (length < capacity) {
            line[length++] = byte;
        } else {
            fits = false;
        }
    }
    diamond2_wipe(&byte, sizeof byte);
    writeText(terminal, "\n");
    return fits;
}

}  // namespace

bool isTerminal(StandardStream stream)
{
    const int descriptor = stream == StandardStream::input    ? STDIN_FILENO
                           : stream == StandardStream::output ? STDOUT_FILENO
                                                              : STDERR_FILENO;
    return isatty(descriptor) != 0;
}

void writeError(const std::string& text)
{
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

void eraseErrorLine(std::size_t)
{
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

int withEchoOff(const std::function<int(const ReadHiddenLine& readLine)>& read)
{
    const int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios saved{};
    if (terminal < 0 || tcgetattr(terminal, &saved) != 0) {
        if (terminal >= 0) close(terminal);
        return reportFailure(kExitKey, "key",
                             "none given and no terminal to ask on; use --key-file PATH or --key-env NAME");
    }
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    holdInterruptions();
    promptTerminal = terminal;
    savedSettings = saved;
    noteTerminalToRestore(restoreTerminal);
    const bool quieted = tcsetattr(terminal, TCSAFLUSH, &quiet) == 0;
    const int error = errno;
    releaseInterruptions();
    if (!quieted) {
        noteTerminalToRestore(nullptr);
        close(terminal);
        return reportFailure(kExitKey, "key", "cannot turn off the terminal's echo: " + systemError(error));
    }
    const int status = read([terminal](const char* prompt, std::uint8_t* line, std::size_t capacity,
                                       std::size_t& length) {
        return readTypedLine(terminal, prompt, line, capacity, length);
    });
    tcsetattr(terminal, TCSAFLUSH, &saved);
    noteTerminalToRestore(nullptr);
    close(terminal);
    return status;
}
