// SPDX-License-Identifier: BSD-2-Clause
// Sixteen threads calling the four enciphering exports at once for a few seconds, each with
// its own keys, modes, data sizes and files; every result must equal what the same call gave
// when it ran alone. Run under ThreadSanitizer, it also shows that calls share no state.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <mutex>
#include <thread>

#include "testSupport.h"

namespace {

constexpr int kThreadCount = 16;
constexpr int kJobsPerThread = 3;
// Every thread makes at least this many rounds, however short the run.
constexpr int kLeastRounds = 2;

// How long the threads keep calling: DIAMOND2_STRESS_SECONDS, 3 when unset (slow checkers
// such as valgrind set less).
std::chrono::milliseconds runTime()
{
    const char* seconds = std::getenv("DIAMOND2_STRESS_SECONDS");
    const double value = seconds != nullptr ? std::atof(seconds) : 3.0;
    return std::chrono::milliseconds(static_cast<long>(std::max(0.0, value) * 1000));
}

// One set of arguments and what each export returned for it when it ran alone.
struct Job {
    Bytes key;
    std::int16_t mode = 0;
    Bytes data;
    std::string source, encrypted, decrypted;  // files of this job alone
    Bytes cipher, plain;                       // byte-string results
    std::int32_t encryptedCount = 0, decryptedCount = 0;
    Bytes encryptedFile, decryptedFile;
};

// Enough to tell a wrong length from wrong bytes.
std::string difference(const Bytes& actual, const Bytes& expected)
{
    return std::to_string(actual.size()) + " bytes, " + (actual == expected ? "equal" : "different") + " to the " +
           std::to_string(expected.size()) + " of the lone run";
}

enum Export { kEncrypt, kDecrypt, kEncryptFile, kDecryptFile, kExportCount };
const char* const kExportNames[kExportCount] = {"cDIAMOND2encrypt", "cDIAMOND2decrypt", "cDIAMOND2encryptFile",
                                                "cDIAMOND2decryptFile"};

struct Outcome {
    std::atomic<long> calls[kExportCount] = {};
    std::atomic<long> mismatches[kExportCount] = {};
    std::mutex firstMismatchLock;
    std::string firstMismatch;
};

// Counts one call; describe() says what went wrong, asked only for a mismatch.
template <typename Describe>
void note(Outcome& outcome, Export which, bool matches, Describe describe)
{
    ++outcome.calls[which];
    if (matches) return;
    ++outcome.mismatches[which];
    const std::lock_guard<std::mutex> lock(outcome.firstMismatchLock);
    if (outcome.firstMismatch.empty()) outcome.firstMismatch = std::string(kExportNames[which]) + ": " + describe();
}

std::int32_t encryptFile(const Job& job, const std::string& source, const std::string& destination)
{
    OwnedBstr key(job.key);
    return cDIAMOND2encryptFile(source.c_str(), destination.c_str(), &key.value, job.mode);
}

std::int32_t decryptFile(const Job& job, const std::string& source, const std::string& destination)
{
    OwnedBstr key(job.key);
    return cDIAMOND2decryptFile(source.c_str(), destination.c_str(), &key.value, job.mode);
}

// Keys of 5 to about 600 bytes, all the mode classes, and data from one byte to three chunks.
Job makeJob(const TemporaryFolder& folder, int thread, int index)
{
    static const std::int16_t modes[] = {1, 3, 0, 4, 2, 5, -1, 6, 7, -2, 32767, -32768};
    const int n = thread * kJobsPerThread + index;
    const std::size_t sizes[kJobsPerThread] = {std::size_t(1 + 53 * n), std::size_t(32768 - 3 + n),
                                               std::size_t(65536 + 1 + 97 * n)};
    Job job;
    job.key = randomBytes(std::size_t(5 + 12 * n), std::uint32_t(1000 + n));
    job.mode = modes[static_cast<std::size_t>(n) % std::size(modes)];
    job.data = randomBytes(sizes[index], std::uint32_t(2000 + n));
    const std::string stem = "t" + std::to_string(thread) + "j" + std::to_string(index);
    job.source = folder.file(stem + ".plain");
    job.encrypted = folder.file(stem + ".d2");
    job.decrypted = folder.file(stem + ".back");
    writeFile(job.source, job.data);

    job.cipher = encryptBytes(job.data, job.key, job.mode);
    job.plain = decryptBytes(job.cipher, job.key, job.mode);
    job.encryptedCount = encryptFile(job, job.source, job.encrypted);
    job.encryptedFile = readFile(job.encrypted);
    job.decryptedCount = decryptFile(job, job.encrypted, job.decrypted);
    job.decryptedFile = readFile(job.decrypted);
    return job;
}

// One thread's rounds: all four exports on each of its jobs, compared with the lone run. The
// file calls write to files of their own so that threads never share one.
void callRepeatedly(std::vector<Job>& jobs, const TemporaryFolder& folder, int thread, Outcome& outcome,
                    std::latch& start, const std::chrono::steady_clock::time_point& end)
{
    const std::string encrypted = folder.file("t" + std::to_string(thread) + ".again.d2");
    const std::string decrypted = folder.file("t" + std::to_string(thread) + ".again.back");
    start.arrive_and_wait();
    for (int round = 0; round < kLeastRounds || std::chrono::steady_clock::now() < end; ++round) {
        for (const Job& job : jobs) {
            const Bytes cipher = encryptBytes(job.data, job.key, job.mode);
            note(outcome, kEncrypt, cipher == job.cipher, [&] { return difference(cipher, job.cipher); });
            const Bytes plain = decryptBytes(job.cipher, job.key, job.mode);
            note(outcome, kDecrypt, plain == job.plain, [&] { return difference(plain, job.plain); });
            const std::int32_t encryptedCount = encryptFile(job, job.source, encrypted);
            const Bytes encryptedFile = readFile(encrypted);
            const bool encryptedMatches = encryptedCount == job.encryptedCount && encryptedFile == job.encryptedFile;
            note(outcome, kEncryptFile, encryptedMatches, [&] {
                return "result " + std::to_string(encryptedCount) + "; " + difference(encryptedFile, job.encryptedFile);
            });
            const std::int32_t decryptedCount = decryptFile(job, job.encrypted, decrypted);
            const Bytes decryptedFile = readFile(decrypted);
            const bool decryptedMatches = decryptedCount == job.decryptedCount && decryptedFile == job.decryptedFile;
            note(outcome, kDecryptFile, decryptedMatches, [&] {
                return "result " + std::to_string(decryptedCount) + "; " + difference(decryptedFile, job.decryptedFile);
            });
        }
    }
}

TEST(Stress, SixteenThreadsGetWhatEachCallGetsAlone)
{
    const TemporaryFolder folder;
    std::vector<std::vector<Job>> jobs(kThreadCount);
    for (int t = 0; t < kThreadCount; ++t)
        for (int j = 0; j < kJobsPerThread; ++j) jobs[std::size_t(t)].push_back(makeJob(folder, t, j));
    // The lone runs must themselves be right, or the comparison proves little.
    for (const auto& threadJobs : jobs) {
        for (const Job& job : threadJobs) {
            ASSERT_EQ(job.plain, job.data);
            ASSERT_EQ(job.encryptedFile, job.cipher);
            ASSERT_EQ(job.encryptedCount, static_cast<std::int32_t>(job.cipher.size()));
            ASSERT_EQ(job.decryptedFile, job.data);
            ASSERT_EQ(job.decryptedCount, static_cast<std::int32_t>(job.data.size()));
        }
    }

    Outcome outcome;
    std::latch start(kThreadCount);
    const auto end = std::chrono::steady_clock::now() + runTime();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreadCount; ++t)
        threads.emplace_back(callRepeatedly, std::ref(jobs[std::size_t(t)]), std::cref(folder), t, std::ref(outcome),
                             std::ref(start), std::cref(end));
    for (auto& thread : threads) thread.join();

    long total = 0;
    for (int e = 0; e < kExportCount; ++e) {
        total += outcome.calls[e];
        EXPECT_EQ(outcome.mismatches[e], 0) << kExportNames[e] << " of " << outcome.calls[e] << " calls";
        RecordProperty(kExportNames[e], std::to_string(outcome.calls[e]));
    }
    EXPECT_TRUE(outcome.firstMismatch.empty()) << outcome.firstMismatch;
    std::printf("%d threads made %ld calls (%ld of each export)\n", kThreadCount, total,
                outcome.calls[kEncrypt].load());
}

}  // namespace
