// SPDX-License-Identifier: BSD-2-Clause
// Stream calls over memory for a stream loop, header-only: the tool's self-test streams its
// known answers through its pipeline with them, and the tests cut the input of the loops into
// awkward pieces with them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "diamond2_stream.hpp"

namespace diamond2 {

// Reads hand out the input in the listed piece sizes in turn (none: as much as asked); the
// output and the progress reports are collected.
struct MemoryStreams {
    std::vector<std::uint8_t> input;
    std::vector<std::size_t> pieces;
    std::size_t position = 0;
    std::size_t reads = 0;
    std::vector<std::uint8_t> output;
    std::vector<std::uint64_t> progress;

    explicit MemoryStreams(std::vector<std::uint8_t> in, std::vector<std::size_t> cut = {})
        : input(std::move(in)), pieces(std::move(cut))
    {
    }
};

namespace memoryStreamCalls {

inline std::size_t read(void* context, std::uint8_t* buffer, std::size_t count, bool& failed)
{
    auto& memory = *static_cast<MemoryStreams*>(context);
    std::size_t taken = std::min(count, memory.input.size() - memory.position);
    if (!memory.pieces.empty()) taken = std::min(taken, memory.pieces[memory.reads % memory.pieces.size()]);
    ++memory.reads;
    if (taken != 0) std::memcpy(buffer, memory.input.data() + memory.position, taken);
    memory.position += taken;
    failed = false;
    return taken;
}

inline std::size_t write(void* context, const std::uint8_t* data, std::size_t count, bool& failed)
{
    auto& memory = *static_cast<MemoryStreams*>(context);
    memory.output.insert(memory.output.end(), data, data + count);
    failed = false;
    return count;
}

inline void noteProgress(void* context, std::uint64_t bytesRead)
{
    static_cast<MemoryStreams*>(context)->progress.push_back(bytesRead);
}

}  // namespace memoryStreamCalls

// The stream calls over memory, which must outlive them.
inline StreamCalls memoryStreamsFor(MemoryStreams& memory)
{
    return StreamCalls{&memory, memoryStreamCalls::read, memoryStreamCalls::write, memoryStreamCalls::noteProgress};
}

}  // namespace diamond2
