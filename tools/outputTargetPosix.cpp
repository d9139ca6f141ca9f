// SPDX-License-Identifier: BSD-2-Clause
// The output's part of POSIX systems: standard output examined with fstat and written with
// write(2), and paths handed to the library as their bytes.
#include <cerrno>
#include <cstdint>
#include <sys/stat.h>
#include <unistd.h>

#include "failure.h"
#include "outputTarget.h"

int openStandardOutput(bool ciphertext, const InputSource& input, OutputTarget& output)
{
    output.name = "standard output";
    struct stat status {};
    if (fstat(STDOUT_FILENO, &status) != 0)
        return reportFailure(kExitOutput, output.name, "cannot examine: " + systemError(errno));
    if (ciphertext && isatty(STDOUT_FILENO) != 0)
        return reportFailure(kExitOutput, output.name,
                             "is a terminal; ciphertext is not written to one (use -o PATH or a pipe)");
    const FileIdentity identity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    if (S_ISREG(status.st_mode) && input.regular && identity == input.identity)
        return reportFailure(kExitOutput, output.name, "is the input file itself");
    return kExitSuccess;
}

bool writeStandardOutput(const void* data, std::size_t count, int& error)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t sent = 0;
    while (sent < count) {
        const ssize_t piece = write(STDOUT_FILENO, bytes + sent, count - sent);
        if (piece > 0) {
            sent += static_cast<std::size_t>(piece);
        } else if (piece < 0 && errno == EINTR) {
            continue;
        } else {
            error = piece == 0 ? 0 : errno;
            return false;
        }
    }
    return true;
}

int openOutputPath(diamond2_output** file, const std::string& path, unsigned flags, int sourceDescriptor)
{
    return diamond2_output_open(file, path.c_str(), flags, sourceDescriptor);
}

bool isDirectoryError(int error) { return error == EISDIR; }

bool isNoReaderError(int error) { return error == ENXIO; }
