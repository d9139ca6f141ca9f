// Known answers for each cipher mode, encrypted and decrypted through encryptStream and
// decryptStream over memory, as the tool streams files.
#include "selfTest.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "api/chunkStream.h"
#include "api/cipherMode.h"
#include "cipher/sboxSet.h"
#include "failure.h"
#include "platform/allocation.h"

using namespace diamond2;

namespace {

struct KnownAnswer {
    int mode;
    const char* keyHex;
    const char* dataHex;
    const char* cipherHex;  // the last byte is the trailer byte
};

// Rows of the project's known answers (tests/data/byte-strings.txt, made by an independent
// model of the cipher), a few for each cipher mode; modes 0, 5 and -1 check the decoding.
constexpr KnownAnswer kKnownAnswers[] = {
    {1, "2334333c55", "8c", "4871e31e57a1abe53ec3f99e5b54ff820f"},
    {1, "0eae17991426fb1094af265b81d89d0b", "31fc26ef010fea6cb7d79782351f0a9a", "b3f870bfe151798ecc9472d95c2be35d00"},
    {1, "2c3d40e1cbf378c6c6cf579080f754dc", "a60581dd771ae34e20114efd567f54a7a6",
     "5935fa13503174afadb75aa8a95708f60399a25ff129b320b53c65b62196fd070f"},
    {3, "0890a9c991f4d9", "dee2ae53a8b49fcde4058112c9c3a8", "14d2909e178c88e6b0b41ad2038b4cbf01"},
    {5, "ec951bcff3810ef050115015", "2af70751874dfbd0231e6497953b3c1a6c35b6a89de188695713867daea42a",
     "25d4c16bcee8cc60030cb371e09740afbbd7d929d412a904a7df65c7dcbb1bc501"},
    {0, "0fce67136d844b0a", "ba8e0c40abdf2541", "cbc3e1233bb747b500"},
    {2, "6478c942524c0000007807f144d70069584a4693", "fc28097ac200000000", "b2cc861a9195039b159b1fe8ffdb91e907"},
    {4, "4405fde044", "28c6e3afcb0e44", "a0158eff203f4d7401"},
    {4, "25d8d21fe64537e451b7a36eea4aaeb9", "5af12230f8de89f423b1e9230c7a3dcb6ec8176092522f9e",
     "2909e7c9b501b48f0f5222d40d8d39dc0948cc82187014c600"},
    {-1, "39b8fc3160a6e57afa16", "8110d2", "7a87fcd4ba0b976705"},
};

// The four cipher modes, in the order they are reported, with the mode number of each.
constexpr struct {
    int mode;
    CipherMode cipherMode;
} kReported[] = {{1, {16, 15}}, {3, {16, 8}}, {2, {8, 15}}, {4, {8, 8}}};

constexpr std::size_t kMaximumBytes = 64;

struct Bytes {
    std::array<std::uint8_t, kMaximumBytes> bytes{};
    std::size_t length = 0;
};

Bytes fromHex(const char* hex)
{
    Bytes result;
    auto nibble = [](char digit) {
        return static_cast<std::uint8_t>(digit <= '9' ? digit - '0' : digit - 'a' + 10);
    };
    for (std::size_t i = 0; hex[i] != '\0' && hex[i + 1] != '\0' && result.length < kMaximumBytes; i += 2)
        result.bytes[result.length++] = static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1]));
    return result;
}

// Memory streams: read from source, write into sink.
struct MemoryStreams {
    const Bytes* source = nullptr;
    std::size_t position = 0;
    Bytes sink;
};

std::size_t readMemory(void* context, std::uint8_t* buffer, std::size_t count, bool&)
{
    MemoryStreams& memory = *static_cast<MemoryStreams*>(context);
    const std::size_t left = memory.source->length - memory.position;
    const std::size_t taken = count < left ? count : left;
    std::memcpy(buffer, memory.source->bytes.data() + memory.position, taken);
    memory.position += taken;
    return taken;
}

std::size_t writeMemory(void* context, const std::uint8_t* data, std::size_t count, bool& failed)
{
    MemoryStreams& memory = *static_cast<MemoryStreams*>(context);
    if (count > kMaximumBytes - memory.sink.length) {
        failed = true;
        return 0;
    }
    std::memcpy(memory.sink.bytes.data() + memory.sink.length, data, count);
    memory.sink.length += count;
    return count;
}

bool sameBytes(const Bytes& one, const Bytes& other)
{
    return one.length == other.length && std::memcmp(one.bytes.data(), other.bytes.data(), one.length) == 0;
}

// Runs one direction of one known answer; true when the stream gives expected.
bool streamMatches(bool decrypting, const KnownAnswer& answer, const Bytes& input, const Bytes& expected,
                   std::uint8_t* chunk)
{
    const CipherMode mode = decodeMode(static_cast<std::int16_t>(answer.mode));
    const Bytes key = fromHex(answer.keyHex);
    SboxSet set{};
    if (buildSboxSet(set, key.bytes.data(), static_cast<std::uint32_t>(key.length), mode.roundCount,
                     decrypting ? 255 : 0, mode.blockSize) != kBuildSucceeded) {
        releaseSboxSet(set);
        return false;
    }
    MemoryStreams memory;
    memory.source = &input;
    const ByteStreams streams{&memory, readMemory, writeMemory, nullptr};
    const StreamResult outcome = decrypting ? decryptStream(set, streams, chunk, UINT64_MAX)
                                            : encryptStream(set, streams, chunk, UINT64_MAX);
    releaseSboxSet(set);
    return outcome.status == StreamStatus::done && sameBytes(memory.sink, expected);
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
        for (const KnownAnswer& answer : kKnownAnswers) {
            const CipherMode mode = decodeMode(static_cast<std::int16_t>(answer.mode));
            if (mode.blockSize != reported.cipherMode.blockSize || mode.roundCount != reported.cipherMode.roundCount)
                continue;
            ++checked;
            const Bytes data = fromHex(answer.dataHex);
            const Bytes cipher = fromHex(answer.cipherHex);
            const std::string which =
                "known answer " + std::to_string(checked) + " (mode " + std::to_string(answer.mode) + ")";
            if (failure.empty() && !streamMatches(false, answer, data, cipher, chunk))
                failure = which + " encrypts wrongly";
            if (failure.empty() && !streamMatches(true, answer, cipher, data, chunk))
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
