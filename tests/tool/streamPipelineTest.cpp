// SPDX-License-Identifier: BSD-2-Clause
// The tool's pipeline on its own, over memory: with only some of its threads started (the
// writer alone cannot run it), and with stream calls that fail, where the failure that comes
// first in the stream is the one reported, whichever thread meets it first.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <system_error>

#include "memoryStreams.h"
#include "streamPipeline.h"
#include "testSupport.h"

using diamond2::Direction;
using diamond2::StreamStatus;

namespace {

const Bytes kKey = {'p', 'i', 'p', 'e', 'l', 'i', 'n', 'e'};

const char* directionName(Direction direction) { return direction == Direction::encrypt ? "encrypt" : "decrypt"; }

// Starts the first `allowed` threads it is asked for and refuses the rest, as a system out of
// threads refuses them.
struct RationedThreads {
    unsigned allowed;
    unsigned asked = 0;
    ThreadStarter starter()
    {
        return [this](const std::function<void()>& body) {
            if (++asked > allowed)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            return std::thread(body);
        };
    }
};

// With threads refused from the first on, from the second (the writer alone started) and from
// the third (the writer and one worker), the pipeline still gives the whole output: on the
// calling thread alone, or on the threads that started. A pipeline that ran with its writer
// alone would wait for ever, and ctest's time limit would fail the test.
TEST(ToolPipeline, RunsWhateverThreadsStart)
{
    const diamond2::Cipher cipher(kKey, 1);
    const Bytes data = randomBytes(kPipelineChunk + 5, 2);
    const Bytes encrypted = cipher.encrypt(data);
    for (const unsigned allowed : {0u, 1u, 2u}) {
        for (const Direction direction : {Direction::encrypt, Direction::decrypt}) {
            SCOPED_TRACE(std::to_string(allowed) + " threads start, " + directionName(direction));
            RationedThreads threads{allowed};
            diamond2::MemoryStreams memory(direction == Direction::encrypt ? data : encrypted);
            const StreamRun run =
                runStream(cipher, direction, diamond2::memoryStreamsFor(memory), 4, threads.starter());
            EXPECT_EQ(run.status, StreamStatus::done);
            EXPECT_GT(threads.asked, allowed);
            EXPECT_EQ(describeDifference(memory.output, direction == Direction::encrypt ? encrypted : data), "");
        }
    }
}

// Memory streams whose n-th read or write fails (a failing write writes nothing, a short one all
// but a byte). A write can be held until a given read has been made, so that a read failure
// that comes later in the stream is met before the write failure that comes earlier.
struct FaultyMemory {
    explicit FaultyMemory(const Bytes& input) : memory(input) {}
    diamond2::MemoryStreams memory;
    int failingRead = 0;
    int failingWrite = 0;
    bool shortWrite = false;
    int writeWaitsForRead = 0;
    int reads = 0, writes = 0, writesAfterFailure = 0;
    bool writeFailed = false;
    std::mutex lock;
    std::condition_variable readMade;

    static std::size_t read(void* context, std::uint8_t* buffer, std::size_t count, bool& failed)
    {
        auto& self = *static_cast<FaultyMemory*>(context);
        {
            const std::lock_guard<std::mutex> held(self.lock);
            ++self.reads;
        }
        self.readMade.notify_all();
        if (self.reads == self.failingRead) {
            failed = true;
            return 0;
        }
        return diamond2::memoryStreamCalls::read(&self.memory, buffer, count, failed);
    }

    static std::size_t write(void* context, const std::uint8_t* data, std::size_t count, bool& failed)
    {
        auto& self = *static_cast<FaultyMemory*>(context);
        {
            std::unique_lock<std::mutex> held(self.lock);
            self.readMade.wait(held, [&] { return self.reads >= self.writeWaitsForRead; });
        }
        if (self.writeFailed) ++self.writesAfterFailure;
        if (++self.writes != self.failingWrite)
            return diamond2::memoryStreamCalls::write(&self.memory, data, count, failed);
        self.writeFailed = true;
        if (!self.shortWrite) {
            failed = true;
            return 0;
        }
        return diamond2::memoryStreamCalls::write(&self.memory, data, count - 1, failed);
    }

    diamond2::StreamCalls calls() { return {this, read, write, nullptr}; }
};

// Each failure of a stream call, on one thread and on four: the status of the first failure in
// the stream's order, what went out before it, and no write after a failed one. Encrypting,
// every chunk is one write and the trailer byte the one after the last chunk's; decrypting, the
// last block and the byte after it are held back, so the first chunk's output is 16 bytes
// short of a chunk (8-byte blocks) and every later chunk's a whole one.
TEST(ToolPipeline, ReportsTheFirstFailureInTheStream)
{
    struct Case {
        const char* what;
        Direction direction;
        std::size_t dataLength;
        int failingRead;
        int failingWrite;
        bool shortWrite;
        StreamStatus status;
        std::size_t written;  // the output written before the failure
    };
    constexpr std::size_t chunk = kPipelineChunk;
    constexpr std::size_t three = 3 * chunk + 100;
    const Case cases[] = {
        {"the first read fails", Direction::encrypt, three, 1, 0, false, StreamStatus::readFailed, 0},
        {"the third read fails", Direction::encrypt, three, 3, 0, false, StreamStatus::readFailed, 2 * chunk},
        {"the third read fails", Direction::decrypt, three, 3, 0, false, StreamStatus::readFailed, 2 * chunk - 16},
        {"the first write fails, then the second read", Direction::encrypt, three, 2, 1, false,
         StreamStatus::writeFailed, 0},
        {"the second write fails, then the fourth read", Direction::encrypt, three, 4, 2, false,
         StreamStatus::writeFailed, chunk},
        {"the first write fails, then the third read", Direction::decrypt, three, 3, 1, false,
         StreamStatus::writeFailed, 0},
        {"the second write is short", Direction::encrypt, three, 0, 2, true, StreamStatus::writeShort, 2 * chunk - 1},
        {"the trailer byte fails", Direction::encrypt, 100, 0, 2, false, StreamStatus::trailerFailed, 104},
        {"the trailer byte is not written", Direction::encrypt, 100, 0, 2, true, StreamStatus::trailerShort, 104},
        {"the zero trailer byte fails", Direction::encrypt, chunk, 0, 2, false, StreamStatus::trailerFailed, chunk},
    };
    const diamond2::Cipher cipher(kKey, 4);
    for (const Case& c : cases) {
        const Bytes data = randomBytes(c.dataLength, static_cast<std::uint32_t>(c.dataLength));
        const Bytes encrypted = cipher.encrypt(data);
        const Bytes& input = c.direction == Direction::encrypt ? data : encrypted;
        const Bytes& output = c.direction == Direction::encrypt ? encrypted : data;
        for (const unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(std::string(directionName(c.direction)) + ", " + c.what + ", " + std::to_string(threads) +
                         " threads");
            FaultyMemory streams(input);
            streams.failingRead = c.failingRead;
            streams.failingWrite = c.failingWrite;
            streams.shortWrite = c.shortWrite;
            // On one thread the write comes before the next read; on several the read is made
            // first, and the failed write must still be what is reported.
            if (threads > 1 && c.failingRead > 0 && c.failingWrite > 0) streams.writeWaitsForRead = c.failingRead;
            const StreamRun run = runStream(cipher, c.direction, streams.calls(), threads);
            EXPECT_EQ(run.status, c.status);
            EXPECT_EQ(streams.writesAfterFailure, 0);
            ASSERT_EQ(streams.memory.output.size(), c.written);
            EXPECT_EQ(describeDifference(streams.memory.output,
                                         Bytes(output.begin(), output.begin() + static_cast<long>(c.written))),
                      "");
        }
    }
}

}  // namespace
