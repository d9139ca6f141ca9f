// Runs encryptStream or decryptStream between a file descriptor pair, with every outcome
// of the loop and of the checks before it mapped to one message and exit status.
#include "cipherRun.h"

#include <cerrno>
#include <cstdint>
#include <unistd.h>

#include "api/chunkStream.h"
#include "cipher/sboxSet.h"
#include "failure.h"
#include "inputSource.h"
#include "outputTarget.h"
#include "platform/allocation.h"
#include "progressBar.h"

using namespace diamond2;

namespace {

// What the stream callbacks share: the two descriptors and what went wrong on them.
struct StreamContext {
    int input = -1;
    int output = -1;
    bool inputEnded = false;
    int readError = 0;
    int writeError = 0;
    std::uint64_t bytesRead = 0;
    std::uint8_t lastByte = 0;  // of everything read so far: the trailer byte at the end
    ProgressBar* bar = nullptr;
};

// Everything one run holds, given back by finishRun on every exit.
struct CipherCall {
    InputSource input;
    OutputTarget output;
    KeyBytes key;
    SboxSet set{};
    std::uint8_t* chunk = nullptr;
    ProgressBar bar;
};

int finishRun(CipherCall& call, int status)
{
    releaseKey(call.key);
    releaseSboxSet(call.set);
    releaseScratch(call.chunk, kChunkSize);
    call.chunk = nullptr;
    endProgress(call.bar);
    closeInput(call.input);
    if (status != kExitSuccess) abandonOutput(call.output);
    return status;
}

// Pipes and terminals deliver in pieces: the loop asks for full reads, so keep reading
// until the count is met or the input ends.
std::size_t readInput(void* context, std::uint8_t* buffer, std::size_t count, bool& failed)
{
    StreamContext& streams = *static_cast<StreamContext*>(context);
    std::size_t got = 0;
    // After the end, a terminal would wait for another end-of-file; do not ask again.
    while (got < count && !streams.inputEnded) {
        const ssize_t piece = read(streams.input, buffer + got, count - got);
        if (piece > 0) {
            got += static_cast<std::size_t>(piece);
        } else if (piece == 0) {
            streams.inputEnded = true;
        } else if (errno != EINTR) {
            streams.readError = errno;
            failed = true;
            break;
        }
    }
    if (got > 0) streams.lastByte = buffer[got - 1];
    return got;
}

std::size_t writeOutput(void* context, const std::uint8_t* data, std::size_t count, bool& failed)
{
    StreamContext& streams = *static_cast<StreamContext*>(context);
    std::size_t sent = 0;
    while (sent < count) {
        const ssize_t piece = write(streams.output, data + sent, count - sent);
        if (piece > 0) {
            sent += static_cast<std::size_t>(piece);
        } else if (piece < 0 && errno == EINTR) {
            continue;
        } else {
            if (piece < 0) {
                streams.writeError = errno;
                failed = true;
            }
            break;
        }
    }
    return sent;
}

void noteProgress(void* context, std::uint64_t bytesRead)
{
    StreamContext& streams = *static_cast<StreamContext*>(context);
    streams.bytesRead = bytesRead;
    showProgress(*streams.bar, bytesRead);
}

// Why data of this length and last byte is not in the encrypted layout; empty when it is.
std::string layoutFault(std::uint64_t length, std::uint8_t lastByte, std::uint32_t blockSize)
{
    const std::string what = "is not encrypted data with " + std::to_string(blockSize) + "-byte blocks: ";
    if (length == 0) return what + "it is empty, and even empty data encrypts to one byte";
    if (length % blockSize != 1)
        return what + "its length, " + std::to_string(length) + " bytes, is not whole blocks and one trailer byte";
    if (lastByte > blockSize - 1)
        return what + "its last byte counts " + std::to_string(lastByte) + " padding bytes, more than " +
               std::to_string(blockSize - 1);
    if (lastByte > length - 1)
        return what + "its last byte counts " + std::to_string(lastByte) + " padding bytes, but no data precedes it";
    return {};
}

int reportStreamFailure(StreamStatus status, const StreamContext& streams, const CipherCall& call,
                        std::uint32_t blockSize)
{
    const std::string& in = call.input.name;
    const std::string& out = call.output.name;
    switch (status) {
    case StreamStatus::done: return kExitSuccess;
    case StreamStatus::readFailed:
        return reportFailure(kExitInput, in, "read failed: " + systemError(streams.readError));
    case StreamStatus::writeFailed:
        return reportFailure(kExitOutput, out, "write failed: " + systemError(streams.writeError));
    case StreamStatus::writeShort: return reportFailure(kExitOutput, out, "a write wrote fewer bytes than asked");
    case StreamStatus::trailerFailed:
        return reportFailure(kExitOutput, out, "writing the trailer byte failed: " + systemError(streams.writeError));
    case StreamStatus::trailerShort: return reportFailure(kExitOutput, out, "the trailer byte was not written");
    case StreamStatus::badLayout:
        return reportFailure(kExitNotEncrypted, in, layoutFault(streams.bytesRead, streams.lastByte, blockSize));
    case StreamStatus::tooLarge: return reportFailure(kExitOutput, out, "the output would pass its size limit");
    }
    return reportFailure(kExitOutput, out, "the chunk loop ended in an unknown state");
}

}  // namespace

int runCipher(const CipherRequest& request)
{
    CipherCall call;
    const std::uint32_t blockSize = request.mode.blockSize;
    int status = openInput(request.input, call.input);
    if (status != kExitSuccess) return finishRun(call, status);
    if (request.decrypting && call.input.regular) {
        // A file that cannot be encrypted data is refused before anything is asked or written.
        std::uint8_t lastByte = 0;
        if (call.input.size > 0 && !readLastByte(call.input, lastByte))
            return finishRun(call, reportFailure(kExitInput, call.input.name, "read failed: " + systemError(errno)));
        const std::string fault = layoutFault(call.input.size, lastByte, blockSize);
        if (!fault.empty()) return finishRun(call, reportFailure(kExitNotEncrypted, call.input.name, fault));
    }
    status = prepareOutput(request.output, request.force, !request.decrypting, call.input, call.output);
    if (status != kExitSuccess) return finishRun(call, status);
    status = obtainKey(request.key, call.key);
    if (status != kExitSuccess) return finishRun(call, status);

    const bool built = buildSboxSet(call.set, call.key.bytes, static_cast<std::uint32_t>(call.key.length),
                                    request.mode.roundCount, request.decrypting ? 255 : 0,
                                    blockSize) == kBuildSucceeded;
    releaseKey(call.key);  // the schedule holds all it needs of the key
    if (!built) return finishRun(call, reportFailure(kExitNoMemory, "key", "out of memory building the key schedule"));
    call.chunk = static_cast<std::uint8_t*>(allocateScratch(kChunkSize));
    if (call.chunk == nullptr)
        return finishRun(call, reportFailure(kExitNoMemory, call.input.name, "out of memory for the chunk buffer"));
    status = openOutput(call.output);
    if (status != kExitSuccess) return finishRun(call, status);

    startProgress(call.bar, call.input.regular, call.input.size);
    StreamContext context;
    context.input = call.input.descriptor;
    context.output = call.output.descriptor;
    context.bar = &call.bar;
    const ByteStreams streams{&context, readInput, writeOutput, noteProgress};
    const StreamResult outcome = request.decrypting ? decryptStream(call.set, streams, call.chunk, UINT64_MAX)
                                                    : encryptStream(call.set, streams, call.chunk, UINT64_MAX);
    endProgress(call.bar);
    if (outcome.status != StreamStatus::done)
        return finishRun(call, reportStreamFailure(outcome.status, context, call, blockSize));
    return finishRun(call, commitOutput(call.output));
}
