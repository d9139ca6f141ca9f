// SPDX-License-Identifier: BSD-2-Clause
// The stream loop of the tool, on one thread or as an ordered pipeline: the calling thread reads
// the chunks in order and frames them, a pool of workers enciphers them in any order, a writer
// writes them in order. Written on the standard library's threads, which the thread checker
// sees whole.
#include "streamPipeline.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "secretMemory.h"

namespace {

using diamond2::ChunkFrame;
using diamond2::StreamStatus;

// Room before a chunk for the bytes that the chunk before carries.
constexpr std::size_t kSlack = diamond2::StreamFramer::kMostCarried;

struct Job {
    std::uint8_t* bytes = nullptr;
    ChunkFrame frame;
};

class StreamLoop {
public:
    StreamLoop(const diamond2::Cipher& cipher, diamond2::Direction direction, const diamond2::StreamCalls& calls,
               std::size_t slots)
        : cipher_(cipher),
          decrypting_(direction == diamond2::Direction::decrypt),
          calls_(calls),
          jobs_(slots),
          storageSize_(slots * (kPipelineChunk + kSlack)),
          storage_(new (std::nothrow) std::uint8_t[storageSize_]),
          framer_(*cipher.handle(), direction)
    {
        for (std::size_t i = 0; i < slots && storage_; ++i)
            jobs_[i].bytes = storage_.get() + i * (kPipelineChunk + kSlack);
        keepOutOfSwap(storage_.get(), storageSize_);
    }
    StreamLoop(const StreamLoop&) = delete;
    StreamLoop& operator=(const StreamLoop&) = delete;
    // The chunks held data, plain on one side or the other.
    ~StreamLoop()
    {
        if (storage_) diamond2_wipe(storage_.get(), storageSize_);
        releaseFromSwapLock(storage_.get(), storageSize_);
        diamond2_wipe(carry_, sizeof carry_);
    }

    bool allocated() const { return storage_ != nullptr; }

    Job& slot(std::size_t sequence) { return jobs_[sequence % jobs_.size()]; }
    bool more() const { return !ended_ && !stopped_.load(std::memory_order_relaxed); }

    // Fills the job with the next chunk and its frame; false, with nothing to do, when reading
    // failed.
    bool read(Job& job)
    {
        bool failed = false;
        std::memcpy(job.bytes, carry_, carried_);
        const std::size_t count = calls_.read(calls_.context, job.bytes + carried_, kPipelineChunk, failed);
        if (failed) {
            readFailed_ = true;
            ended_ = true;
            return false;
        }
        bytesRead_ += count;
        if (calls_.progress != nullptr) calls_.progress(calls_.context, bytesRead_);
        const std::size_t held = carried_ + count;
        if (count == 0 && held > 0) lastByte_ = job.bytes[held - 1];
        job.frame = framer_.frame(job.bytes, held, count);
        // Copied out now: the slot goes to the workers, and to the writer.
        carried_ = job.frame.carry;
        std::memcpy(carry_, job.bytes + job.frame.encipher, carried_);
        ended_ = job.frame.end;
        return true;
    }

    void transform(const Job& job) const
    {
        const std::size_t blocks = job.frame.encipher / framer_.blockSize();
        if (decrypting_)
            diamond2_decrypt_blocks(cipher_.handle(), job.bytes, job.bytes, blocks);
        else
            diamond2_encrypt_blocks(cipher_.handle(), job.bytes, job.bytes, blocks);
    }

    void write(const Job& job)
    {
        if (stopped_.load(std::memory_order_relaxed)) return;
        const ChunkFrame& frame = job.frame;
        if (frame.fault != StreamStatus::done) return stop(frame.fault);
        bool failed = false;
        std::size_t sent = frame.emit == 0 ? 0 : calls_.write(calls_.context, job.bytes, frame.emit, failed);
        if (failed) return stop(StreamStatus::writeFailed);
        if (sent < frame.emit) return stop(StreamStatus::writeShort);
        if (!frame.writesTrailer) return;
        sent = calls_.write(calls_.context, &frame.trailer, 1, failed);
        if (failed) return stop(StreamStatus::trailerFailed);
        if (sent < 1) return stop(StreamStatus::trailerShort);
    }

    // A failed write came before the read that failed after it was handed on, as it would on
    // one thread.
    StreamRun result() const
    {
        const StreamStatus status = written_ != StreamStatus::done ? written_
                                    : readFailed_                  ? StreamStatus::readFailed
                                                                   : StreamStatus::done;
        return StreamRun{status, bytesRead_, lastByte_};
    }

private:
    void stop(StreamStatus status)
    {
        written_ = status;
        stopped_.store(true, std::memory_order_relaxed);
    }

    const diamond2::Cipher& cipher_;
    const bool decrypting_;
    const diamond2::StreamCalls calls_;
    std::vector<Job> jobs_;
    const std::size_t storageSize_;
    std::unique_ptr<std::uint8_t[]> storage_;
    // The reading side's own (the workers read only the framer's block size).
    diamond2::StreamFramer framer_;
    std::uint8_t carry_[kSlack] = {};
    std::size_t carried_ = 0;
    bool ended_ = false;
    bool readFailed_ = false;
    std::uint64_t bytesRead_ = 0;
    std::uint8_t lastByte_ = 0;
    // The writing side's own, but for the stop that a failed write puts to the reading.
    StreamStatus written_ = StreamStatus::done;
    std::atomic<bool> stopped_{false};
};

}  // namespace

StreamRun runStream(const diamond2::Cipher& cipher, diamond2::Direction direction, const diamond2::StreamCalls& calls,
                    unsigned threads, const ThreadStarter& startThread)
{
    const std::size_t slots = threads <= 1 ? 1 : 2 * std::size_t{threads};
    StreamLoop loop(cipher, direction, calls, slots);
    if (!loop.allocated()) return StreamRun{StreamStatus::noMemory, 0, 0};
    const auto alone = [&] {
        while (loop.more()) {
            Job& job = loop.slot(0);
            if (!loop.read(job)) break;
            loop.transform(job);
            loop.write(job);
        }
        return loop.result();
    };
    if (threads <= 1) return alone();

    // Chunk number n lives in slot n mod slots. The calling thread reads the chunks in order
    // into free slots, the workers encipher them in any order, and the writer writes them out
    // in order and frees their slots: reading and writing overlap as the enciphering does.
    std::mutex lock;
    std::condition_variable toCipher, ciphered, freed;
    std::vector<char> done(slots, 0);
    std::size_t read = 0, claimed = 0, written = 0;
    bool inputEnded = false, closing = false;
    const auto work = [&] {
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            toCipher.wait(held, [&] { return closing || claimed < read; });
            if (claimed == read) return;
            const std::size_t sequence = claimed++;
            held.unlock();
            loop.transform(loop.slot(sequence));
            held.lock();
            done[sequence % slots] = 1;
            ciphered.notify_all();
        }
    };
    const auto write = [&] {
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            ciphered.wait(held, [&] { return done[written % slots] != 0 || (inputEnded && written == read); });
            if (done[written % slots] == 0) return;
            const std::size_t sequence = written;
            held.unlock();
            loop.write(loop.slot(sequence));
            held.lock();
            done[sequence % slots] = 0;
            ++written;
            freed.notify_one();
        }
    };
    const auto start = [&](const std::function<void()>& body) {
        return startThread ? startThread(body) : std::thread(body);
    };
    std::vector<std::thread> pool;
    // Room for all of them first, so that a thread once started always finds its place.
    pool.reserve(std::size_t{threads} + 1);
    try {
        pool.push_back(start(write));
        for (unsigned i = 0; i < threads; ++i) pool.push_back(start(work));
    } catch (const std::system_error&) {
        // Without a writer and a worker the pipeline cannot run (a writer alone would wait for
        // ever); with fewer workers it runs slower.
        if (pool.size() < 2) {
            {
                const std::lock_guard<std::mutex> held(lock);
                inputEnded = true;
            }
            ciphered.notify_all();
            for (std::thread& thread : pool) thread.join();
            return alone();
        }
    }

    while (loop.more()) {
        {
            std::unique_lock<std::mutex> held(lock);
            freed.wait(held, [&] { return read - written < slots; });
        }
        if (!loop.read(loop.slot(read))) break;
        {
            const std::lock_guard<std::mutex> held(lock);
            ++read;
        }
        toCipher.notify_one();
    }
    {
        const std::lock_guard<std::mutex> held(lock);
        inputEnded = true;
    }
    ciphered.notify_all();
    pool.front().join();
    {
        const std::lock_guard<std::mutex> held(lock);
        closing = true;
    }
    toCipher.notify_all();
    for (std::size_t i = 1; i < pool.size(); ++i) pool[i].join();
    return loop.result();
}
