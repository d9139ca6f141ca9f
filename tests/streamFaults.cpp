// SPDX-License-Identifier: BSD-2-Clause
// The failing system calls of the file functions (Linux and other POSIX systems).
#include "streamFaults.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/fileOperations.h"

using namespace diamond2;

const char* const kStreamCallNames[kStreamCallCount] = {"open",     "read",  "write", "seek",  "tell",
                                                        "readByte", "flush", "close", "rename"};

namespace {

StreamFaults faults;
std::string sourcePath;

const FileOperations& real() { return standardFileOperations(); }

bool failsNow(StreamCall call)
{
    const bool fail = ++faults.used[call] == faults.fault.failAt && faults.fault.call == call;
    if (fail) faults.hit = true;
    if (fail) errno = faults.fault.error;
    return fail;
}

int faultyOpen(int folder, const char* name, int flags, unsigned mode)
{
    if (faults.fault.beforeOpen) faults.fault.beforeOpen(faults.used[kOpen] + 1, name, flags);
    if (failsNow(kOpen)) return -1;
    const int file = real().open(folder, name, flags, mode);
    if (file < 0) return -1;
    ++faults.opened;
    if ((flags & O_ACCMODE) == O_RDONLY && faults.source < 0) {
        faults.source = file;
        sourcePath = name;
    }
    return file;
}

int faultyRename(int folder, const char* from, const char* to, bool replace)
{
    return failsNow(kRename) ? -1 : real().rename(folder, from, to, replace);
}

std::ptrdiff_t faultyRead(int file, void* buffer, std::size_t count)
{
    if (file == faults.source && faults.fault.growSourceTo != 0 && !faults.grown) {
        // By its path, as the descriptor is read-only; sparse, so the zeros it gains cost no disk.
        faults.grown = truncate(sourcePath.c_str(), static_cast<off_t>(faults.fault.growSourceTo)) == 0;
    }
    // A read after a partial one fails.
    if (faults.failing.erase(file) != 0) {
        errno = faults.fault.error;
        return -1;
    }
    if (!failsNow(kRead)) return real().read(file, buffer, count);
    if (!faults.fault.partial) return -1;
    // Half, and the next read fails; nothing, at the end, fails at once.
    const std::ptrdiff_t got = real().read(file, buffer, count / 2);
    if (got <= 0) {
        errno = faults.fault.error;
        return -1;
    }
    faults.failing.insert(file);
    return got;
}

std::ptrdiff_t faultyWrite(int file, const void* data, std::size_t count)
{
    // The destination takes nothing more after a partial write.
    if (faults.failing.erase(file) != 0) return 0;
    if (!failsNow(kWrite)) return real().write(file, data, count);
    if (!faults.fault.partial) return -1;
    faults.failing.insert(file);
    return count > 1 ? real().write(file, data, count - 1) : 0;
}

int faultySeek(int file, std::int64_t offset, int origin)
{
    return failsNow(kSeek) ? -1 : real().seek(file, offset, origin);
}

std::int64_t faultyTell(int file) { return failsNow(kTell) ? -1 : real().tell(file); }

int faultyReadByte(int file) { return failsNow(kReadByte) ? -1 : real().readByte(file); }

int faultyFlush(int file) { return failsNow(kFlush) ? -1 : real().flush(file); }

// A failing close still closes: only its result says otherwise.
int faultyClose(int file)
{
    const bool fail = failsNow(kClose);
    faults.failing.erase(file);
    if (file == faults.source) faults.source = -1;
    ++faults.closed;
    const int result = real().close(file);
    if (fail) errno = faults.fault.error;
    return fail ? -1 : result;
}

const FileOperations kFaultyOperations{faultyOpen, faultyRename,   faultyRead,  faultyWrite, faultySeek,
                                       faultyTell, faultyReadByte, faultyFlush, faultyClose};

}  // namespace

const StreamFaults& streamFaults() { return faults; }

FaultyStreams::FaultyStreams(const StreamFault& fault)
{
    faults = StreamFaults{};
    faults.fault = fault;
    setFileOperations(&kFaultyOperations);
}

FaultyStreams::~FaultyStreams() { setFileOperations(nullptr); }
