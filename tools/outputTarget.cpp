// SPDX-License-Identifier: BSD-2-Clause
// The output through the library's destination rule, with the tool's own messages, and the new
// file noted for the interruptions as long as it exists.
#include "outputTarget.h"

#include <cstdint>

#include "failure.h"
#include "interruption.h"

namespace {

std::string refusal(int code, int error)
{
    switch (code) {
    case DIAMOND2_ERROR_DESTINATION_EXISTS: return "already exists; use --force to replace it";
    case DIAMOND2_ERROR_DESTINATION_IS_SOURCE: return "is the input file itself";
    default: break;
    }
    if (isDirectoryError(error)) return "is a directory";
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
    // Noted for removal in the same breath as it is made, so that no interruption falls between.
    // Waiting for a pipe's reader, which makes no new file, an interruption must end the wait.
    if (!waitForReader) holdInterruptions();
    const int code = openOutputPath(&output.file, path, flags, input.descriptor);
    const int error = lastSystemError();
    if (code == DIAMOND2_OK) noteOutputToDiscard(output.file);
    if (!waitForReader) releaseInterruptions();
    if (code == DIAMOND2_ERROR_DESTINATION && isNoReaderError(error) && !waitForReader) return kExitAwaitReader;
    if (code != DIAMOND2_OK) return reportFailure(kExitOutput, output.name, refusal(code, error));
    if (ciphertext && diamond2_output_kind(output.file) == DIAMOND2_OUTPUT_TERMINAL) {
        abandonOutput(output);
        return reportFailure(kExitOutput, output.name, "is a terminal; ciphertext is not written to one");
    }
    return kExitSuccess;
}

bool writeOutput(OutputTarget& output, const void* data, std::size_t count, int& error)
{
    if (output.file == nullptr) return writeStandardOutput(data, count, error);
    beginOutputWrite();
    const int code = diamond2_output_write(output.file, data, count);
    error = code == DIAMOND2_ERROR_SHORT_WRITE ? 0 : lastSystemError();
    endOutputWrite();
    return code == DIAMOND2_OK;
}

int commitOutput(OutputTarget& output)
{
    if (output.file == nullptr) return kExitSuccess;
    holdInterruptions();
    noteOutputToDiscard(nullptr);
    const int code = diamond2_output_commit(output.file);
    const int error = lastSystemError();
    output.file = nullptr;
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
    noteOutputToDiscard(nullptr);
    diamond2_output_discard(output.file);
    output.file = nullptr;
    releaseInterruptions();
}
