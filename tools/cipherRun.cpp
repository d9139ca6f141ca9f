// SPDX-License-Identifier: BSD-2-Clause
// Runs the stream loop from the input to the output, with every outcome of the loop and of the
// checks before it mapped to one message and exit status.
#include "cipherRun.h"

#include <cstdint>
#include <new>
#include <optional>

#include "diamond2.hpp"
#include "failure.h"
#include "inputSource.h"
#include "outputTarget.h"
#include "progressBar.h"
#include "streamPipeline.h"

namespace {

using diamond2::StreamStatus;

// What the stream callbacks share: the input, the output, and what went wrong on them.
struct StreamContext {
    InputSource* input = nullptr;
    OutputTarget* output = nullptr;
    bool inputEnded = false;
    int readError = 0;
    int writeError = 0;
    ProgressBar* bar = nullptr;
};

// Everything one run holds, given back when the run ends: the output is abandoned unless the
// run committed it (a commit lets go of it), and the key and the cipher are wiped as they go.
struct CipherCall {
    InputSource input;
    OutputTarget output;
    KeyBytes key;
    std::optional<diamond2::Cipher> cipher;
    ProgressBar bar;
    CipherCall() = default;
    CipherCall(const CipherCall&) = delete;
    CipherCall& operator=(const CipherCall&) = delete;
    ~CipherCall()
    {
        endProgress(bar);
        closeInput(input);
        abandonOutput(output);
    }
};

// Pipes and terminals deliver in pieces: the loop asks for full reads, so keep reading
// until the count is met or the input ends.
std::size_t readInput(void* context, std::uint8_t* buffer, std::size_t count, bool& failed)
{
    StreamContext& streams = *static_cast<StreamContext*>(context);
    std::size_t got = 0;
    // After the end, a terminal would wait for another end-of-file; do not ask again.
    while (got < count && !streams.inputEnded) {
        const std::ptrdiff_t piece = readInputPiece(*streams.input, buffer + got, count - got, streams.readError);
        if (piece > 0) {
            got += static_cast<std::size_t>(piece);
        } else if (piece == 0) {
            streams.inputEnded = true;
        } else {
            failed = true;
            break;
        }
    }
    return got;
}

std::size_t writeToOutput(void* context, const std::uint8_t* data, std::size_t count, bool& failed)
{
    StreamContext& streams = *static_cast<StreamContext*>(context);
    if (writeOutput(*streams.output, data, count, streams.writeError)) return count;
    // Error 0: the output took nothing more, which the loop reports as a short write.
    failed = streams.writeError != 0;
    return 0;
}

void noteProgress(void* context, std::uint64_t bytesRead)
{
    showProgress(*static_cast<StreamContext*>(context)->bar, bytesRead);
}

// Why data of this length and last byte is not in the encrypted layout; empty when it is.
std::string describeLayoutFault(std::uint64_t length, std::uint8_t lastByte, int mode)
{
    const char* problem = diamond2_layout_problem(static_cast<std::size_t>(length), lastByte, mode);
    if (problem == nullptr) return {};
    return "is not encrypted data with " + std::to_string(diamond2_mode_block_size(mode)) + "-byte blocks: " + problem +
           " (" + std::to_string(length) + " bytes, the last one " + std::to_string(lastByte) + ")";
}

int reportStreamFailure(const StreamRun& run, const StreamContext& streams, const CipherCall& call, int mode)
{
    const std::string& in = call.input.name;
    const std::string& out = call.output.name;
    switch (run.status) {
    case StreamStatus::done: return kExitSuccess;
    case StreamStatus::noMemory: return reportFailure(kExitNoMemory, in, "out of memory for the chunk buffers");
    case StreamStatus::readFailed:
        return reportFailure(kExitInput, in, "read failed: " + systemError(streams.readError));
    case StreamStatus::writeFailed:
        return reportFailure(kExitOutput, out, "write failed: " + systemError(streams.writeError));
    case StreamStatus::writeShort: return reportFailure(kExitOutput, out, "a write wrote fewer bytes than asked");
    case StreamStatus::trailerFailed:
        return reportFailure(kExitOutput, out, "writing the trailer byte failed: " + systemError(streams.writeError));
    case StreamStatus::trailerShort: return reportFailure(kExitOutput, out, "the trailer byte was not written");
    case StreamStatus::notEncrypted:
        return reportFailure(kExitNotEncrypted, in, describeLayoutFault(run.bytesRead, run.lastByte, mode));
    case StreamStatus::tooLarge: break;  // the tool's loop has no limit
    }
    return reportFailure(kExitOutput, out, "the chunk loop ended in an unknown state");
}

}  // namespace

int runCipher(const CipherRequest& request)
{
    CipherCall call;
    int status = openInput(request.input, call.input);
    if (status != kExitSuccess) return status;
    if (request.decrypting && call.input.regular) {
        // A file that cannot be encrypted data is refused before anything is asked or written.
        std::uint8_t lastByte = 0;
        if (call.input.size > 0 && !readLastByte(call.input, lastByte))
            return reportFailure(kExitInput, call.input.name, "read failed: " + systemError(lastSystemError()));
        const std::string fault = describeLayoutFault(call.input.size, lastByte, request.mode);
        if (!fault.empty()) return reportFailure(kExitNotEncrypted, call.input.name, fault);
    }
    // The output's refusals come before the key is asked for; a pipe that no one reads yet is
    // waited for once the key is in.
    status = openOutput(request.output, request.force, !request.decrypting, call.input, call.output, false);
    const bool awaitReader = status == kExitAwaitReader;
    if (status != kExitSuccess && !awaitReader) return status;
    status = obtainKey(request.key, call.key);
    if (status != kExitSuccess) return status;

    try {
        call.cipher.emplace(std::span<const std::uint8_t>(call.key.bytes(), call.key.length), request.mode);
    } catch (const std::bad_alloc&) {
        return reportFailure(kExitNoMemory, "key", "out of memory building the key schedule");
    }
    call.key.release();  // the schedule holds all it needs of the key
    // Out of swap where the limit allows; core dumps are off in any case.
    call.cipher->lockMemory();
    if (awaitReader) {
        status = openOutput(request.output, request.force, !request.decrypting, call.input, call.output, true);
        if (status != kExitSuccess) return status;
    }

    startProgress(call.bar, call.input.regular, call.input.size);
    StreamContext context;
    context.input = &call.input;
    context.output = &call.output;
    context.bar = &call.bar;
    const diamond2::StreamCalls calls{&context, readInput, writeToOutput, noteProgress};
    const diamond2::Direction direction =
        request.decrypting ? diamond2::Direction::decrypt : diamond2::Direction::encrypt;
    const StreamRun run = runStream(*call.cipher, direction, calls, request.threads);
    endProgress(call.bar);
    if (run.status != StreamStatus::done) return reportStreamFailure(run, context, call, request.mode);
    return commitOutput(call.output);
}
