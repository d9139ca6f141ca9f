// Known answers for each cipher mode, encrypted and decrypted through encryptStream and
// decryptStream over memory, as the tool streams files.
#include "selfTest.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "api/chunkStream.h"
#include "api/cipherMode.h"
#include "api/memoryStreams.h"
#include "cipher/sboxSet.h"
#include "failure.h"
#include "platform/allocation.h"
#include "selfTestAnswers.h"

using namespace diamond2;

namespace {

// The four cipher modes, in the order they are reported, with the mode number of each.
constexpr struct {
    int mode;
    CipherMode cipherMode;
} kReported[] = {{1, {16, 15}}, {3, {16, 8}}, {2, {8, 15}}, {4, {8, 8}}};

std::vector<std::uint8_t> bytesOf(std::string_view text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Runs one direction of one known answer; true when the stream gives expected.
bool streamMatches(bool decrypting, const SelfTestAnswer& answer, std::string_view input, std::string_view expected,
                   std::uint8_t* chunk)
{
    const CipherMode mode = decodeMode(static_cast<std::int16_t>(answer.mode));
    const std::vector<std::uint8_t> key = bytesOf(answer.key);
    SboxSet set{};
    if (buildSboxSet(set, key.data(), static_cast<std::uint32_t>(key.size()), mode.roundCount, decrypting ? 255 : 0,
                     mode.blockSize) != kBuildSucceeded) {
        releaseSboxSet(set);
        return false;
    }
    MemoryStreams memory(bytesOf(input));
    const ByteStreams streams = memoryByteStreams(memory);
    const StreamResult outcome = decrypting ? decryptStream(set, streams, chunk, UINT64_MAX)
                                            : encryptStream(set, streams, chunk, UINT64_MAX);
    releaseSboxSet(set);
    return outcome.status == StreamStatus::done && memory.output == bytesOf(expected);
}

}  // namespace

int runSelfTest()
{
    auto* chunk = static_cast<std::uint8_t*>(allocateScratch(kChunkSize));
    if (chunk == nullptr) return reportFailure(kExitNoMemory, "selftest", "out of memory for the chunk buffer");
    bool allPassed = true;
    for (const auto& reported : kReported) {
        int checked = 0;
        std::string failure;
        for (const SelfTestAnswer& answer : kSelfTestAnswers) {
            const CipherMode mode = decodeMode(static_cast<std::int16_t>(answer.mode));
            if (mode.blockSize != reported.cipherMode.blockSize || mode.roundCount != reported.cipherMode.roundCount)
                continue;
            ++checked;
            const std::string which =
                "known answer " + std::to_string(checked) + " (mode " + std::to_string(answer.mode) + ")";
            if (failure.empty() && !streamMatches(false, answer, answer.data, answer.cipher, chunk))
                failure = which + " encrypts wrongly";
            if (failure.empty() && !streamMatches(true, answer, answer.cipher, answer.data, chunk))
                failure = which + " decrypts wrongly";
        }
        if (checked == 0) failure = "no known answers";
        allPassed = allPassed && failure.empty();
        std::printf("mode %d (%u-byte blocks, %u rounds): %s\n", reported.mode, reported.cipherMode.blockSize,
                    reported.cipherMode.roundCount,
                    failure.empty() ? ("ok, " + std::to_string(checked) + " known answers").c_str()
                                    : ("FAILED: " + failure).c_str());
    }
    releaseScratch(chunk, kChunkSize);
    std::fflush(stdout);
    return allPassed ? kExitSuccess : kExitSelfTestFailed;
}
