// The failing stream calls of the file exports.
#include "streamFaults.h"

#include <string>
#include <unistd.h>

#include "api/fileOperations.h"

using namespace diamond2;

const char* const kStreamCallNames[kStreamCallCount] = {"open", "read",     "write", "seek",
                                                        "tell", "readByte", "flush", "close"};

namespace {

StreamFaults faults;
std::string sourcePath;

bool failsNow(StreamCall call)
{
    const bool fail = ++faults.used[call] == faults.fault.failAt && faults.fault.call == call;
    if (fail) faults.hit = true;
    return fail;
}

std::FILE* faultyOpen(const char* path, const char* mode)
{
    if (failsNow(kOpen)) return nullptr;
    std::FILE* stream = std::fopen(path, mode);
    if (stream == nullptr) return nullptr;
    ++faults.opened;
    if (mode[0] == 'r') {
        faults.source = stream;
        sourcePath = path;
    }
    return stream;
}

std::size_t faultyRead(void* buffer, std::size_t size, std::size_t count, std::FILE* stream)
{
    if (stream == faults.source && faults.fault.growSourceTo != 0 && !faults.grown) {
        // By its path, as the stream is read-only; sparse, so the zeros it gains cost no disk.
        faults.grown = truncate(sourcePath.c_str(), static_cast<off_t>(faults.fault.growSourceTo)) == 0;
    }
    // A failed stream stays failed: later reads hand out nothing.
    if (faults.errored.count(stream) != 0) return 0;
    if (!failsNow(kRead)) return std::fread(buffer, size, count, stream);
    faults.errored.insert(stream);
    return faults.fault.partial ? std::fread(buffer, size, count / 2, stream) : 0;
}

std::size_t faultyWrite(const void* data, std::size_t size, std::size_t count, std::FILE* stream)
{
    if (!failsNow(kWrite)) return std::fwrite(data, size, count, stream);
    if (faults.fault.partial) return std::fwrite(data, size, count - 1, stream);
    faults.errored.insert(stream);
    return 0;
}

int faultySeek(std::FILE* stream, std::int64_t offset, int origin)
{
    return failsNow(kSeek) ? -1 : standardFileOperations().seek(stream, offset, origin);
}

std::int64_t faultyTell(std::FILE* stream) { return failsNow(kTell) ? -1 : standardFileOperations().tell(stream); }

int faultyReadByte(std::FILE* stream) { return failsNow(kReadByte) ? EOF : std::fgetc(stream); }

int faultyError(std::FILE* stream) { return faults.errored.count(stream) != 0 || std::ferror(stream) != 0; }

int faultyFlush(std::FILE* stream) { return failsNow(kFlush) ? EOF : std::fflush(stream); }

// A failing close still closes: only its result says otherwise.
int faultyClose(std::FILE* stream)
{
    const bool fail = failsNow(kClose);
    faults.errored.erase(stream);
    if (stream == faults.source) faults.source = nullptr;
    ++faults.closed;
    const int result = std::fclose(stream);
    return fail ? EOF : result;
}

const FileOperations kFaultyOperations{faultyOpen,     faultyRead,  faultyWrite, faultySeek,  faultyTell,
                                       faultyReadByte, faultyError, faultyFlush, faultyClose, std::remove};

}  // namespace

const StreamFaults& streamFaults() { return faults; }

FaultyStreams::FaultyStreams(const StreamFault& fault)
{
    faults = StreamFaults{};
    faults.fault = fault;
    setFileOperations(&kFaultyOperations);
}

FaultyStreams::~FaultyStreams() { setFileOperations(nullptr); }
