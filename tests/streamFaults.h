// Stream calls for the file exports that fail on demand: the n-th use of one call fails, by
// raising the stream's error indicator, or, when the fault is partial, after moving some bytes
// (a read hands out half of what was asked and raises the indicator; a write writes one byte
// less and raises nothing). The source can also grow before its first read, as a file that
// another program appends to. Every other use goes to the C library. Shared by the file
// export and wiping tests and the file fuzz target.
#pragma once

#include <cstdint>
#include <cstdio>
#include <set>

enum StreamCall { kOpen, kRead, kWrite, kSeek, kTell, kReadByte, kFlush, kClose, kStreamCallCount };
extern const char* const kStreamCallNames[kStreamCallCount];

// What goes wrong during one file call.
struct StreamFault {
    StreamCall call = kStreamCallCount;  // the call to fail, or none
    int failAt = 0;                      // its use (from 1) that fails
    bool partial = false;                // the failing read or write still moves some bytes
    std::uint64_t growSourceTo = 0;      // when not 0, the source's size just before its first read
};

// What the failing calls did during one file call.
struct StreamFaults {
    StreamFault fault;
    bool hit = false;  // the armed fault happened
    int used[kStreamCallCount] = {};
    std::set<std::FILE*> errored;  // streams whose error indicator the faults raised
    std::FILE* source = nullptr;   // the stream opened for reading, while it is open
    bool grown = false;
    int opened = 0, closed = 0;
};

// The record of the calls made while a FaultyStreams lives.
const StreamFaults& streamFaults();

// Installs the failing stream calls for the file exports while it lives, with at most one fault
// armed. Not for calls running on several threads at once.
struct FaultyStreams {
    explicit FaultyStreams(const StreamFault& fault);
    FaultyStreams(StreamCall call, int failAt, bool partial) : FaultyStreams(StreamFault{call, failAt, partial, 0}) {}
    ~FaultyStreams();
    FaultyStreams(const FaultyStreams&) = delete;
    FaultyStreams& operator=(const FaultyStreams&) = delete;
};
