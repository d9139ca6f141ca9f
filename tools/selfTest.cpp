// SPDX-License-Identifier: BSD-2-Clause
// Known answers for each cipher mode, encrypted and decrypted through the tool's own stream
// loop over memory, on one thread and on two, as the tool streams files; then the fast paths
// that ran them.
#include "selfTest.h"

#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "diamond2.hpp"
#include "failure.h"
#include "memoryStreams.h"
#include "selfTestAnswers.h"
#include "streamPipeline.h"

namespace {

// The four cipher modes, in the order they are reported: the mode number of each, and its
// block size and rounds.
constexpr struct {
    int mode;
    int blockSize;
    int rounds;
} kReported[] = {{1, 16, 15}, {3, 16, 8}, {2, 8, 15}, {4, 8, 8}};

std::vector<std::uint8_t> bytesOf(std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

// Runs one direction of one known answer on the given threads; true when the stream gives
// expected.
bool streamMatches(diamond2::Direction direction, const diamond2::Cipher& cipher, std::string_view input,
                   std::string_view expected, unsigned threads)
{
    diamond2::MemoryStreams memory(bytesOf(input));
    const StreamRun run = runStream(cipher, direction, diamond2::memoryStreamsFor(memory), threads);
    return run.status == diamond2::StreamStatus::done && memory.output == bytesOf(expected);
}

}  // namespace

int runSelfTest()
{
    bool allPassed = true;
    for (const auto& reported : kReported) {
        int checked = 0;
        std::string failure;
        for (const SelfTestAnswer& answer : kSelfTestAnswers) {
            const std::vector<std::uint8_t> key = bytesOf(answer.key);
            try {
                const diamond2::Cipher cipher(key, answer.mode);
                if (cipher.blockSize() != reported.blockSize || cipher.rounds() != reported.rounds) continue;
                ++checked;
                const std::string which =
                    "known answer " + std::to_string(checked) + " (mode " + std::to_string(answer.mode) + ")";
                for (const unsigned threads : {1u, 2u}) {
                    if (failure.empty() &&
                        !streamMatches(diamond2::Direction::encrypt, cipher, answer.data, answer.cipher, threads))
                        failure = which + " encrypts wrongly";
                    if (failure.empty() &&
                        !streamMatches(diamond2::Direction::decrypt, cipher, answer.cipher, answer.data, threads))
                        failure = which + " decrypts wrongly";
                }
            } catch (const std::bad_alloc&) {
                return reportFailure(kExitNoMemory, "selftest", "out of memory for the key schedule");
            } catch (const diamond2::Error& error) {
                failure = std::string("known answer refused: ") + error.what();
            }
        }
        if (checked == 0 && failure.empty()) failure = "no known answers";
        allPassed = allPassed && failure.empty();
        std::printf("mode %d (%d-byte blocks, %d rounds): %s\n", reported.mode, reported.blockSize, reported.rounds,
                    failure.empty() ? ("ok, " + std::to_string(checked) + " known answers").c_str()
                                    : ("FAILED: " + failure).c_str());
    }
    std::printf("paths in use: %s\n", diamond2_paths_in_use());
    std::fflush(stdout);
    return allPassed ? kExitSuccess : kExitSelfTestFailed;
}
