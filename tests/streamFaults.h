// SPDX-License-Identifier: BSD-2-Clause
// System calls for the file functions that fail on demand: the n-th use of one call fails
// (returns -1 with errno set to the fault's error), or, when the fault is partial, after moving
// some bytes (a read hands out half of what was asked, or fails when that is nothing, and the
// next read fails; a write writes one byte less and the next one takes nothing). The source can also grow before its first
// read, as a file that another program appends to, and a test can step in before each open.
// Every other use goes to the system. Shared by the file export and wiping tests and the file
// fuzz target.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <set>

enum StreamCall { kOpen, kRead, kWrite, kSeek, kTell, kReadByte, kFlush, kClose, kRename, kStreamCallCount };
extern const char* const kStreamCallNames[kStreamCallCount];

// What goes wrong during one file call.
struct StreamFault {
    StreamCall call = kStreamCallCount;  // the call to fail, or none
    int failAt = 0;                      // its use (from 1) that fails
    bool partial = false;                // the failing read or write still moves some bytes
    std::uint64_t growSourceTo = 0;      // when not 0, the source's size just before its first read
    int error = EIO;                     // the errno of the failure
    // Called before every open with its use (from 1), the name and the flags.
    std::function<void(int use, const char* name, int flags)> beforeOpen = {};
};

// What the failing calls did during one file call.
struct StreamFaults {
    StreamFault fault;
    bool hit = false;  // the armed fault happened
    int used[kStreamCallCount] = {};
    std::set<int> failing;  // descriptors whose next read or write fails or takes nothing
    int source = -1;        // the descriptor opened for reading, while it is open
    bool grown = false;
    int opened = 0, closed = 0;
};

// The record of the calls made while a FaultyStreams lives.
const StreamFaults& streamFaults();

// Installs the failing calls for the file functions while it lives, with at most one fault
// armed. Not for calls running on several threads at once.
struct FaultyStreams {
    explicit FaultyStreams(const StreamFault& fault);
    FaultyStreams(StreamCall call, int failAt, bool partial)
        : FaultyStreams(StreamFault{.call = call, .failAt = failAt, .partial = partial})
    {
    }
    ~FaultyStreams();
    FaultyStreams(const FaultyStreams&) = delete;
    FaultyStreams& operator=(const FaultyStreams&) = delete;
};
