// The stream loop of the tool, on one thread or as an ordered pipeline: the calling thread reads
// the chunks in order, a pool of workers enciphers them in any order, a writer writes them in
// order. Written on the standard library's threads, which the thread checker sees whole.
#include "streamPipeline.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Room around a chunk: decrypting, the held-back bytes before it; encrypting, the padding.
constexpr std::size_t kSlack = 32;

struct Job {
    std::uint8_t* bytes = nullptr;
    std::size_t enciphered = 0;  // whole blocks at the start of bytes
    std::size_t kept = 0;        // what goes out of them
    bool last = false;
    bool notEncrypted = false;
    std::uint8_t trailer = 0;  // encrypting: follows the last chunk
};

class StreamLoop {
public:
    StreamLoop(const diamond2::Cipher& cipher, bool decrypting, const StreamCalls& calls, std::size_t slots)
        : cipher_(cipher),
          decrypting_(decrypting),
          calls_(calls),
          jobs_(slots),
          storageSize_(slots * (kPipelineChunk + kSlack)),
          storage_(new (std::nothrow) std::uint8_t[storageSize_])
    {
        for (std::size_t i = 0; i < slots && storage_; ++i)
            jobs_[i].bytes = storage_.get() + i * (kPipelineChunk + kSlack);
    }
    StreamLoop(const StreamLoop&) = delete;
    StreamLoop& operator=(const StreamLoop&) = delete;
    // The chunks held data, plain on one side or the other.
    ~StreamLoop()
    {
        if (storage_) diamond2_wipe(storage_.get(), storageSize_);
        diamond2_wipe(carry_, sizeof carry_);
    }

    bool allocated() const { return storage_ != nullptr; }

    Job& slot(std::size_t sequence) { return jobs_[sequence % jobs_.size()]; }
    bool more() const { return !ended_ && !stopped_.load(std::memory_order_relaxed); }

    // Fills the job with the next chunk; false, with nothing to do, when reading failed.
    bool read(Job& job)
    {
        bool failed = false;
        const std::size_t carried = decrypting_ ? carried_ : 0;
        std::memcpy(job.bytes, carry_, carried);
        const std::size_t count = calls_.read(calls_.context, job.bytes + carried, kPipelineChunk, failed);
        if (failed) {
            readFailed_ = true;
            ended_ = true;
            return false;
        }
        bytesRead_ += count;
        if (calls_.progress != nullptr) calls_.progress(calls_.context, bytesRead_);
        job.last = false;
        job.notEncrypted = false;
        if (decrypting_)
            frameDecryption(job, carried + count, count == 0);
        else
            frameEncryption(job, count, count < kPipelineChunk);
        ended_ = job.last;
        return true;
    }

    void transform(const Job& job) const
    {
        const std::size_t blocks = job.enciphered / static_cast<std::size_t>(cipher_.blockSize());
        if (decrypting_)
            diamond2_decrypt_blocks(cipher_.handle(), job.bytes, job.bytes, blocks);
        else
            diamond2_encrypt_blocks(cipher_.handle(), job.bytes, job.bytes, blocks);
    }

    void write(const Job& job)
    {
        if (stopped_.load(std::memory_order_relaxed)) return;
        if (job.notEncrypted) return stop(StreamOutcome::notEncrypted);
        bool failed = false;
        std::size_t sent = job.kept == 0 ? 0 : calls_.write(calls_.context, job.bytes, job.kept, failed);
        if (failed) return stop(StreamOutcome::writeFailed);
        if (sent < job.kept) return stop(StreamOutcome::writeShort);
        if (decrypting_ || !job.last) return;
        sent = calls_.write(calls_.context, &job.trailer, 1, failed);
        if (failed) return stop(StreamOutcome::trailerFailed);
        if (sent < 1) return stop(StreamOutcome::trailerShort);
    }

    // A failed write came before the read that failed after it was handed on, as it would on
    // one thread.
    StreamRun result() const
    {
        const StreamOutcome outcome = written_ != StreamOutcome::done ? written_
                                      : readFailed_                   ? StreamOutcome::readFailed
                                                                      : StreamOutcome::done;
        return StreamRun{outcome, bytesRead_, lastByte_};
    }

private:
    // A full chunk is whole blocks; a short one is the end, padded with zeros to whole blocks
    // and followed by the trailer byte that counts them.
    void frameEncryption(Job& job, std::size_t count, bool end)
    {
        job.enciphered = job.kept = count;
        if (!end) return;
        const std::size_t padded = diamond2_cipher_encrypted_length(cipher_.handle(), count) - 1;
        std::memset(job.bytes + count, 0, padded - count);
        job.enciphered = job.kept = padded;
        job.trailer = static_cast<std::uint8_t>(padded - count);
        job.last = true;
    }

    // The last block and the byte after it stay back, as ciphertext, until the input ends:
    // only then is it known which block carries the padding.
    void frameDecryption(Job& job, std::size_t held, bool end)
    {
        const auto blockSize = static_cast<std::size_t>(cipher_.blockSize());
        if (end) {
            std::size_t dataLength = 0;
            const std::uint8_t trailer = held > 0 ? job.bytes[held - 1] : 0;
            lastByte_ = trailer;
            job.last = true;
            job.notEncrypted =
                diamond2_cipher_decrypted_length(cipher_.handle(), held, trailer, &dataLength) != DIAMOND2_OK;
            job.enciphered = job.notEncrypted ? 0 : held - 1;
            job.kept = job.notEncrypted ? 0 : dataLength;
            return;
        }
        const std::size_t holdBack = blockSize + 1;
        const std::size_t ready = held >= holdBack + blockSize ? (held - holdBack) / blockSize * blockSize : 0;
        carried_ = held - ready;
        std::memcpy(carry_, job.bytes + ready, carried_);
        job.enciphered = job.kept = ready;
    }

    void stop(StreamOutcome outcome)
    {
        written_ = outcome;
        stopped_.store(true, std::memory_order_relaxed);
    }

    const diamond2::Cipher& cipher_;
    const bool decrypting_;
    const StreamCalls calls_;
    std::vector<Job> jobs_;
    const std::size_t storageSize_;
    std::unique_ptr<std::uint8_t[]> storage_;
    // The reading side's own.
    std::uint8_t carry_[kSlack] = {};
    std::size_t carried_ = 0;
    bool ended_ = false;
    bool readFailed_ = false;
    std::uint64_t bytesRead_ = 0;
    std::uint8_t lastByte_ = 0;
    // The writing side's own, but for the stop that a failed write puts to the reading.
    StreamOutcome written_ = StreamOutcome::done;
    std::atomic<bool> stopped_{false};
};

}  // namespace

StreamRun runStream(const diamond2::Cipher& cipher, bool decrypting, const StreamCalls& calls, unsigned threads)
{
    const std::size_t slots = threads <= 1 ? 1 : 2 * std::size_t{threads};
    StreamLoop loop(cipher, decrypting, calls, slots);
    if (!loop.allocated()) return StreamRun{StreamOutcome::noMemory, 0, 0};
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
    std::vector<std::thread> pool;
    try {
        pool.emplace_back(write);
        for (unsigned i = 0; i < threads; ++i) pool.emplace_back(work);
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
