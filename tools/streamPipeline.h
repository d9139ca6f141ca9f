// SPDX-License-Identifier: BSD-2-Clause
// The tool's stream loop: the input cut into chunks, framed by the library's framer
// (diamond2_stream.hpp), enciphered on one thread or on a pool of threads that share one
// cipher, and written in order. Every block is enciphered on its own, so the bytes are the same
// however many threads there are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

#include "diamond2.hpp"
#include "diamond2_stream.hpp"

// A chunk: large enough that handing it to another thread costs little beside its
// enciphering, and a multiple of both block sizes.
constexpr std::size_t kPipelineChunk = std::size_t{1} << 20;

struct StreamRun {
    diamond2::StreamStatus status;
    std::uint64_t bytesRead;  // the whole input, when it was read to its end
    std::uint8_t lastByte;    // decrypting: the trailer byte, once the input has ended
};

// Starts one of the pipeline's threads running body, or throws std::system_error when none
// can start, as std::thread does; tests put in one that fails as a system out of threads does.
using ThreadStarter = std::function<std::thread(const std::function<void()>& body)>;

// threads: 1 runs the loop on the calling thread; more run it on a writer and a pool of that
// many workers, with two chunks of kPipelineChunk bytes in flight per thread at most. Threads
// come from startThread (std::thread when it is empty); when the writer and at least one
// worker cannot start, the loop runs on the calling thread alone.
StreamRun runStream(const diamond2::Cipher& cipher, diamond2::Direction direction, const diamond2::StreamCalls& calls,
                    unsigned threads, const ThreadStarter& startThread = {});
