// SPDX-License-Identifier: BSD-2-Clause
// Opening the input on POSIX systems and taking its identity (for the same-file refusal) and
// size.
#include "inputSource.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "failure.h"

int openInput(const std::string& path, InputSource& input)
{
    input.isStandard = path == "-";
    input.name = input.isStandard ? "standard input" : path;
    input.descriptor = input.isStandard ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (input.descriptor < 0) return reportFailure(kExitInput, input.name, "cannot open: " + systemError(errno));
    struct stat status {};
    if (fstat(input.descriptor, &status) != 0)
        return reportFailure(kExitInput, input.name, "cannot examine: " + systemError(errno));
    // Data typed at a terminal is almost never what was meant, and binary data cannot be typed.
    if (isatty(input.descriptor) != 0)
        return reportFailure(kExitInput, input.name,
                             "is a terminal; name an input file, or pipe the data in (... | diamond2 encrypt)");
    input.regular = S_ISREG(status.st_mode);
    if (input.regular) {
        input.identity = FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
        input.fileSize = static_cast<std::uint64_t>(status.st_size);
        // Standard input may start part way into its file; only the rest is read.
        const off_t start = lseek(input.descriptor, 0, SEEK_CUR);
        const off_t end = status.st_size;
        input.size = static_cast<std::uint64_t>(start >= 0 && start <= end ? end - start : end);
    }
    return kExitSuccess;
}

void closeInput(InputSource& input)
{
    if (input.descriptor >= 0 && !input.isStandard) close(input.descriptor);
    input.descriptor = -1;
}

std::ptrdiff_t readInputPiece(InputSource& input, std::uint8_t* buffer, std::size_t count, int& error)
{
    for (;;) {
        const ssize_t got = read(input.descriptor, buffer, count);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        error = errno;
        return -1;
    }
}

bool readLastByte(const InputSource& input, std::uint8_t& lastByte)
{
    if (!input.regular || input.size == 0) return false;
    for (;;) {
        const ssize_t got = pread(input.descriptor, &lastByte, 1, static_cast<off_t>(input.fileSize - 1));
        if (got == 1) return true;
        if (got < 0 && errno == EINTR) continue;
        return false;
    }
}
