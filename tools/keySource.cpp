// The three key sources. Every buffer that held key bytes is wiped (KeyBytes and
// diamond2_wipe), on failures too, and kept out of swap where the limit allows; a key from the
// environment is wiped there too.
#include "keySource.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <new>

#include "diamond2_native.h"
#include "failure.h"
#include "interruption.h"
#include "secretMemory.h"

namespace {

// A key file that others may read is no secret, as ssh says of its keys; a pipe (--key-file
// /dev/stdin) is nobody else's.
void warnIfOthersMayRead(int file, const std::string& path)
{
    struct stat status {};
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode) || (status.st_mode & 077) == 0) return;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    reportWarning(path, std::string("the key file may be read by others (mode ") + mode + "); chmod 600 " + path);
}

int readKeyFile(const std::string& path, KeyBytes& key)
{
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return reportFailure(kExitKey, path, "cannot open the key file: " + systemError(errno));
    warnIfOthersMayRead(file, path);
    // One byte more than the limit shows a file that passes it.
    if (!key.reserve(kMaximumKeyFileSize + 1)) {
        close(file);
        return reportFailure(kExitNoMemory, path, "out of memory reading the key file");
    }
    while (key.length < key.capacity()) {
        const ssize_t got = read(file, key.bytes() + key.length, key.capacity() - key.length);
        if (got > 0) {
            key.length += static_cast<std::size_t>(got);
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            const int error = errno;
            close(file);
            return reportFailure(kExitKey, path, "cannot read the key file: " + systemError(error));
        }
    }
    close(file);
    if (key.length > kMaximumKeyFileSize)
        return reportFailure(kExitKey, path, "the key file is larger than 1 MiB; is it the right file?");
    // Every byte is the key's: a newline that echo put there makes another key, silently.
    if (key.length > 0 && key.bytes()[key.length - 1] == '\n')
        reportWarning(path,
                      "the key file ends in a newline, which is part of the key; to write a key without one, "
                      "use printf '%s' rather than echo");
    return kExitSuccess;
}

int readKeyEnvironment(const std::string& name, KeyBytes& key)
{
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return reportFailure(kExitKey, name, "the key's environment variable is not set");
    const std::size_t length = std::strlen(value);
    if (!key.reserve(length + 1)) return reportFailure(kExitNoMemory, name, "out of memory reading the key");
    std::memcpy(key.bytes(), value, length);
    key.length = length;
    // Gone from the process's environment block (which /proc shows) and from what a child
    // would inherit.
    diamond2_wipe(const_cast<char*>(value), length);
    unsetenv(name.c_str());
    return kExitSuccess;
}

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

int promptKey(bool confirm, KeyBytes& key)
{
    const int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios saved{};
    if (terminal < 0 || tcgetattr(terminal, &saved) != 0) {
        if (terminal >= 0) close(terminal);
        return reportFailure(kExitKey, "key",
                             "none given and no terminal to ask on; use --key-file PATH or --key-env NAME");
    }
    // Two lines side by side: the key, and its confirmation.
    if (!key.reserve(2 * kMaximumTypedKey)) {
        close(terminal);
        return reportFailure(kExitNoMemory, "key", "out of memory reading the key");
    }
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    holdInterruptions();
    noteTerminalToRestore(terminal, &saved);
    const bool quieted = tcsetattr(terminal, TCSAFLUSH, &quiet) == 0;
    releaseInterruptions();
    if (!quieted) {
        noteTerminalToRestore(terminal, nullptr);
        close(terminal);
        return reportFailure(kExitKey, "key", "cannot turn off the terminal's echo: " + systemError(errno));
    }

    std::uint8_t* again = key.bytes() + kMaximumTypedKey;
    std::size_t againLength = 0;
    bool fits = readTypedLine(terminal, "diamond2: key: ", key.bytes(), kMaximumTypedKey, key.length);
    if (fits && confirm) fits = readTypedLine(terminal, "diamond2: key again: ", again, kMaximumTypedKey, againLength);

    tcsetattr(terminal, TCSAFLUSH, &saved);
    noteTerminalToRestore(terminal, nullptr);
    close(terminal);
    if (!fits) return reportFailure(kExitKey, "key", "the typed key is longer than 4096 bytes");
    if (confirm && (againLength != key.length || std::memcmp(again, key.bytes(), key.length) != 0))
        return reportFailure(kExitKey, "key", "the two keys typed differ");
    return kExitSuccess;
}

}  // namespace

int obtainKey(const KeyRequest& request, KeyBytes& key)
{
    int status = kExitSuccess;
    std::string source = "key";
    if (!request.file.empty()) {
        status = readKeyFile(request.file, key);
        source = request.file;
    } else if (!request.environment.empty()) {
        status = readKeyEnvironment(request.environment, key);
        source = request.environment;
    } else {
        status = promptKey(request.confirm, key);
    }
    if (status != kExitSuccess) return status;
    if (key.length < DIAMOND2_MINIMUM_KEY_LENGTH)
        return reportFailure(kExitKey, source,
                             "the key is " + std::to_string(key.length) + " bytes long, shorter than 5 bytes");
    return kExitSuccess;
}

bool KeyBytes::reserve(std::size_t capacity)
{
    release();
    buffer_.reset(new (std::nothrow) std::uint8_t[capacity]);
    capacity_ = buffer_ ? capacity : 0;
    keepOutOfSwap(buffer_.get(), capacity_);
    return buffer_ != nullptr;
}

void KeyBytes::release()
{
    if (buffer_) diamond2_wipe(buffer_.get(), capacity_);
    releaseFromSwapLock(buffer_.get(), capacity_);
    buffer_.reset();
    capacity_ = 0;
    length = 0;
}
