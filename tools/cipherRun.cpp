// Runs encryptStream or decryptStream between a file descriptor pair, with every outcome
// of the loop and of the checks before it mapped to one message and exit status.
#include "cipherRun.h"

#include <cerrno>
#include <cstdint>
#include <unistd.h>

#include "api/chunkStream.h"
#include "api/encryptedLayout.h"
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

// Everything one run holds, given back when the run ends: the output is abandoned unless the
// run committed it, and the key, the schedule and the chunk are wiped as they go.
struct CipherCall {
    InputSource input;
    OutputTarget output;
    bool committed = false;
    KeyBytes key;
    ScratchBuffer chunk;
    OwnedSboxSet schedule;
    ProgressBar bar;
    CipherCall() = default;
    CipherCall(const CipherCall&) = delete;
    CipherCall& operator=(const CipherCall&) = delete;
    ~CipherCall()
    {
        endProgress(bar);
        closeInput(input);
        if (!committed) abandonOutput(output);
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
std::string describeLayoutFault(std::uint64_t length, std::uint8_t lastByte, std::uint32_t blockSize)
{
    const std::string what = "is not encrypted data with " + std::to_string(blockSize) + "-byte blocks: ";
    const std::string counts = "its last byte counts " + std::to_string(lastByte) + " padding bytes";
    switch (layoutFault(length, lastByte, blockSize)) {
    case LayoutFault::none: return {};
    case LayoutFault::empty: return what + "it is empty, and even empty data encrypts to one byte";
    case LayoutFault::notBlocksAndTrailer:
        return what + "its length, " + std::to_string(length) + " bytes, is not whole blocks and one trailer byte";
    case LayoutFault::padCountTooLarge: return what + counts + ", more than " + std::to_string(blockSize - 1);
    case LayoutFault::padCountBeyondData: return what + counts + ", but no data precedes it";
    }
    return what + "its layout is unknown";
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
        return reportFailure(kExitNotEncrypted, in,
                             describeLayoutFault(streams.bytesRead, streams.lastByte, blockSize));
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
    if (status != kExitSuccess) return status;
    if (request.decrypting && call.input.regular) {
        // A file that cannot be encrypted data is refused before anything is asked or written.
        std::uint8_t lastByte = 0;
        if (call.input.size > 0 && !readLastByte(call.input, lastByte))
            return reportFailure(kExitInput, call.input.name, "read failed: " + systemError(errno));
        const std::string fault = describeLayoutFault(call.input.size, lastByte, blockSize);
        if (!fault.empty()) return reportFailure(kExitNotEncrypted, call.input.name, fault);
    }
    status = prepareOutput(request.output, request.force, !request.decrypting, call.input, call.output);
    if (status != kExitSuccess) return status;
    status = obtainKey(request.key, call.key);
    if (status != kExitSuccess) return status;

    // The tool reports its own failures: the schedule's one-letter message stays unshown.
    const bool built = buildKeySchedule(call.schedule.set, call.key.bytes(), static_cast<std::uint32_t>(call.key.length),
                                        request.mode.roundCount, request.decrypting ? 255 : 0, blockSize,
                                        ScheduleMessages::hidden) == kBuildSucceeded;
    releaseKey(call.key);  // the schedule holds all it needs of the key
    if (!built) return reportFailure(kExitNoMemory, "key", "out of memory building the key schedule");
    if (!call.chunk.allocate(kChunkSize))
        return reportFailure(kExitNoMemory, call.input.name, "out of memory for the chunk buffer");
    status = openOutput(call.output);
    if (status != kExitSuccess) return status;

    startProgress(call.bar, call.input.regular, call.input.size);
    StreamContext context;
    context.input = call.input.descriptor;
    context.output = call.output.descriptor;
    context.bar = &call.bar;
    const ByteStreams streams{&context, readInput, writeOutput, noteProgress};
    const SboxSet& set = call.schedule.set;
    const StreamResult outcome = request.decrypting ? decryptStream(set, streams, call.chunk.data(), UINT64_MAX)
                                                    : encryptStream(set, streams, call.chunk.data(), UINT64_MAX);
    endProgress(call.bar);
    if (outcome.status != StreamStatus::done) return reportStreamFailure(outcome.status, context, call, blockSize);
    status = commitOutput(call.output);
    call.committed = status == kExitSuccess;
    return status;
}
