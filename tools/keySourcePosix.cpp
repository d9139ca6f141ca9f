// SPDX-License-Identifier: BSD-2-Clause
// The key's sources on POSIX systems: a key file read with read(2) and warned of when its
// permission bits let others read it, and a variable of the environment, wiped there once read.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "diamond2_native.h"
#include "failure.h"
#include "keySource.h"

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

}  // namespace

const char* const kWriteWithoutNewline = "printf '%s'";

int readKeyFileBytes(const std::string& path, std::size_t capacity, KeyBytes& key)
{
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return reportFailure(kExitKey, path, "cannot open the key file: " + systemError(errno));
    warnIfOthersMayRead(file, path);
    if (!key.reserve(capacity)) {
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
