// The output through the library's destination rule, with the tool's own messages, and the new
// file noted for the signal handlers as long as it exists.
#include "outputTarget.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "failure.h"
#include "interruption.h"

namespace {

bool sameFile(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

int openStandardOutput(bool ciphertext, const InputSource& input, OutputTarget& output)
{
    output.isStandard = true;
    output.descriptor = STDOUT_FILENO;
    output.name = "standard output";
    struct stat status {};
    if (fstat(STDOUT_FILENO, &status) != 0)
        return reportFailure(kExitOutput, output.name, "cannot examine: " + systemError(errno));
    if (ciphertext && isatty(STDOUT_FILENO) != 0)
        return reportFailure(kExitOutput, output.name,
                             "is a terminal; ciphertext is not written to one (use -o PATH or a pipe)");
    if (S_ISREG(status.st_mode) && input.regular && sameFile(status, input.identity))
        return reportFailure(kExitOutput, output.name, "is the input file itself");
    return kExitSuccess;
}

std::string refusal(int code, int error)
{
    switch (code) {
    case DIAMOND2_ERROR_DESTINATION_EXISTS: return "already exists; use --force to replace it";
    case DIAMOND2_ERROR_DESTINATION_IS_SOURCE: return "is the input file itself";
    default: break;
    }
    if (error == EISDIR) return "is a directory";
    return "cannot be written: " + systemError(error);
}

}  // namespace

int openOutput(const std::string& path, bool force, bool ciphertext, const InputSource& input, OutputTarget& output,
               bool waitForReader)
{
    if (path == "-") return openStandardOutput(ciphertext, input, output);
    output.name = path;
    // A pipe waits for its reader, as a shell's redirection would.
    const unsigned flags =
        (force ? DIAMOND2_OUTPUT_REPLACE : 0u) | (waitForReader ? DIAMOND2_OUTPUT_WAIT_FOR_READER : 0u);
    // Noted for removal in the same breath as it is made, so that no signal falls between.
    holdInterruptions();
    const int code = diamond2_output_open(&output.file, path.c_str(), flags, input.descriptor);
    const int error = errno;
    if (code == DIAMOND2_OK) noteFileToRemove(diamond2_output_temporary_path(output.file));
    releaseInterruptions();
    if (code == DIAMOND2_ERROR_DESTINATION && error == ENXIO && !waitForReader) return kExitAwaitReader;
    if (code != DIAMOND2_OK) return reportFailure(kExitOutput, output.name, refusal(code, error));
    if (ciphertext && diamond2_output_kind(output.file) == DIAMOND2_OUTPUT_TERMINAL) {
        abandonOutput(output);
        return reportFailure(kExitOutput, output.name, "is a terminal; ciphertext is not written to one");
    }
    return kExitSuccess;
}

bool writeOutput(OutputTarget& output, const void* data, std::size_t count)
{
    if (output.file == nullptr) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        std::size_t sent = 0;
        while (sent < count) {
            const ssize_t piece = write(output.descriptor, bytes + sent, count - sent);
            if (piece > 0) {
                sent += static_cast<std::size_t>(piece);
            } else if (piece < 0 && errno == EINTR) {
                continue;
            } else {
                if (piece == 0) errno = 0;
                return false;
            }
        }
        return true;
    }
    const int code = diamond2_output_write(output.file, data, count);
    if (code == DIAMOND2_ERROR_SHORT_WRITE) errno = 0;
    return code == DIAMOND2_OK;
}

int commitOutput(OutputTarget& output)
{
    if (output.file == nullptr) return kExitSuccess;
    holdInterruptions();
    const int code = diamond2_output_commit(output.file);
    const int error = errno;
    output.file = nullptr;
    noteFileToRemove(nullptr);
    releaseInterruptions();
    if (code == DIAMOND2_OK) return kExitSuccess;
    if (code == DIAMOND2_ERROR_DESTINATION_EXISTS)
        return reportFailure(kExitOutput, output.name,
                             "already exists (it appeared meanwhile); use --force to replace it");
    return reportFailure(kExitOutput, output.name, "write failed: " + systemError(error));
}

void abandonOutput(OutputTarget& output)
{
    if (output.file == nullptr) return;
    holdInterruptions();
    diamond2_output_discard(output.file);
    output.file = nullptr;
    noteFileToRemove(nullptr);
    releaseInterruptions();
}
