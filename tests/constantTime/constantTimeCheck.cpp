// SPDX-License-Identifier: BSD-2-Clause
// The constant-time check: the block transforms run through every interface (whole blocks,
// the native byte strings and files, the byte-string and file exports, and on the table path
// the one-block forms) with the data and the built key schedule's tables marked secret, under
// valgrind's memcheck or MemorySanitizer, which then report every branch and memory address
// that depends on them. One block path is forced for the whole run: a vector path must run in
// every case and give no report; the one-block table path must give at least one report in
// every case, or the check would be blind. Each result is marked public again and compared with
// the one-block forms' answer, so that a call that did nothing cannot pass.
// Usage: diamond2_constant_time portable|ssse3|avx2|avx512|avx512-gfni
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "api/cipherHandle.h"
#include "cipher/blockTransforms.h"
#include "cipher/cpuFeatures.h"
#include "diamond2.h"
#include "diamond2_native.h"
#include "pathNames.h"
#include "plainForms.h"
#include "platform/fileOperations.h"
#include "secretMarks.h"
#include "testData.h"

using namespace diamond2;
using secretMarks::markPublic;
using secretMarks::markSecret;

// The exports build their own key schedule inside the call: the program is linked with the
// two builds wrapped (--wrap), so that a schedule built while markSchedules is set has its
// tables marked secret as soon as it is made. The build itself is not marked: its draws branch
// on key-derived values by the cipher's design.
namespace {
bool markSchedules = false;

void markScheduleSecret(const SboxSet& set)
{
    markSecret(set.forwardBoxes, tableSize(set));
    if (set.inverseBoxes != nullptr) markSecret(set.inverseBoxes, tableSize(set));
}
}  // namespace

// The two builds by their linker names: __real_ the library's, __wrap_ these, which the
// library's calls reach.
std::int32_t realBuildSboxSet(SboxSet&, const std::uint8_t*, std::uint32_t, std::uint32_t, std::uint8_t,
                              std::uint32_t) __asm__("__real__ZN8diamond212buildSboxSetERNS_7SboxSetEPKhjjhj");
std::int32_t realBuildKeySchedule(
    SboxSet&, const std::uint8_t*, std::uint32_t, std::uint32_t, std::uint8_t, std::uint32_t,
    ScheduleMessages) __asm__("__real__ZN8diamond216buildKeyScheduleERNS_7SboxSetEPKhjjhjNS_16ScheduleMessagesE");
std::int32_t markedBuildSboxSet(SboxSet&, const std::uint8_t*, std::uint32_t, std::uint32_t, std::uint8_t,
                                std::uint32_t) __asm__("__wrap__ZN8diamond212buildSboxSetERNS_7SboxSetEPKhjjhj");
std::int32_t markedBuildKeySchedule(
    SboxSet&, const std::uint8_t*, std::uint32_t, std::uint32_t, std::uint8_t, std::uint32_t,
    ScheduleMessages) __asm__("__wrap__ZN8diamond216buildKeyScheduleERNS_7SboxSetEPKhjjhjNS_16ScheduleMessagesE");

std::int32_t markedBuildSboxSet(SboxSet& set, const std::uint8_t* key, std::uint32_t keyLength, std::uint32_t rounds,
                                std::uint8_t wantInverse, std::uint32_t blockSize)
{
    const std::int32_t built = realBuildSboxSet(set, key, keyLength, rounds, wantInverse, blockSize);
    if (built == kBuildSucceeded && markSchedules) markScheduleSecret(set);
    return built;
}

std::int32_t markedBuildKeySchedule(SboxSet& set, const std::uint8_t* key, std::uint32_t keyLength,
                                    std::uint32_t rounds, std::uint8_t wantInverse, std::uint32_t blockSize,
                                    ScheduleMessages messages)
{
    const std::int32_t built = realBuildKeySchedule(set, key, keyLength, rounds, wantInverse, blockSize, messages);
    if (built == kBuildSucceeded && markSchedules) markScheduleSecret(set);
    return built;
}

namespace {

// The file calls read and write through this table: every byte read is secret but the
// trailer byte of an encrypted file (the layout's one plain byte, at publicOffset), and
// every byte written is the call's result, public.
std::int64_t publicOffset = -1;

std::ptrdiff_t readSecret(FileHandle file, void* buffer, std::size_t count)
{
    const std::int64_t at = standardFileOperations().tell(file);
    const std::ptrdiff_t got = standardFileOperations().read(file, buffer, count);
    if (got <= 0) return got;
    const auto bytes = static_cast<std::size_t>(got);
    markSecret(buffer, bytes);
    if (publicOffset >= at && publicOffset < at + static_cast<std::int64_t>(bytes))
        markPublic(static_cast<std::uint8_t*>(buffer) + (publicOffset - at), 1);
    return got;
}

std::ptrdiff_t writePublic(FileHandle file, const void* data, std::size_t count)
{
    markPublic(data, count);
    return standardFileOperations().write(file, data, count);
}

// The paths that ran in a case, one bit each, as the many-block paths tell it.
unsigned pathsRun = 0;
void notePath(BlockPath path) { pathsRun |= 1u << static_cast<unsigned>(path); }

enum class Interface { blocks, nativeBytes, exportBytes, nativeFiles, exportFiles, oneBlock };

const char* interfaceName(Interface interface)
{
    switch (interface) {
    case Interface::blocks: return "native blocks";
    case Interface::nativeBytes: return "native bytes";
    case Interface::exportBytes: return "export bytes";
    case Interface::nativeFiles: return "native files";
    case Interface::exportFiles: return "export files";
    case Interface::oneBlock: return "one block";
    }
    return "?";
}

// What the run shares: the key, and for each mode a cipher whose tables are secret and a twin
// of it, never marked, that gives the expected answers.
struct Run {
    Bytes key;
    char folder[64];
    diamond2_cipher* secret[2];
    diamond2_cipher* twin[2];
};

constexpr int kModes[2] = {1, 4};  // 16-byte blocks and 15 rounds; 8-byte blocks and 8 rounds

std::size_t roundUp(std::size_t length, std::size_t blockSize)
{
    return (length + blockSize - 1) / blockSize * blockSize;
}

// The encrypted layout by hand, through the one-block forms of the twin.
Bytes encryptedForm(const SboxSet& set, const Bytes& data)
{
    Bytes padded = data;
    padded.resize(roundUp(data.size(), set.blockSize), 0);
    Bytes out(padded.size() + 1);
    encryptPlainBlocks(set, padded.data(), out.data(), padded.size() / set.blockSize);
    out.back() = static_cast<std::uint8_t>(padded.size() - data.size());
    return out;
}

bool writeFile(const char* path, const Bytes& bytes)
{
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

Bytes readFile(const char* path)
{
    Bytes bytes;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return bytes;
    std::uint8_t buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(file);
    return bytes;
}

// One interface's call on input, the secret bytes marked, and its result marked public; empty
// when the call failed.
Bytes callInterface(const Run& run, Interface interface, int m, bool encrypting, const Bytes& input)
{
    const diamond2_cipher* cipher = run.secret[m];
    const std::size_t blockSize = cipher->set.blockSize;
    // Decrypting an encrypted form, its last byte is the plain trailer.
    const bool layout = interface != Interface::blocks && interface != Interface::oneBlock;
    const std::size_t secretLength = layout && !encrypting ? input.size() - 1 : input.size();
    Bytes in = input;
    Bytes out;
    switch (interface) {
    case Interface::blocks:
    case Interface::oneBlock: {
        out.resize(in.size());
        markSecret(in.data(), secretLength);
        int code = 0;
        if (interface == Interface::blocks)
            code = (encrypting ? diamond2_encrypt_blocks : diamond2_decrypt_blocks)(cipher, in.data(), out.data(),
                                                                                    in.size() / blockSize);
        else if (blockSize == 16)
            (encrypting ? encryptBlock16 : decryptBlock16)(cipher->set, in.data(), out.data());
        else
            (encrypting ? encryptBlock8 : decryptBlock8)(cipher->set, in.data(), out.data());
        markPublic(out.data(), out.size());
        if (code != 0) out.clear();
        break;
    }
    case Interface::nativeBytes: {
        out.resize(encrypting ? diamond2_cipher_encrypted_length(cipher, in.size()) : in.size());
        markSecret(in.data(), secretLength);
        std::size_t written = 0;
        const int code = (encrypting ? diamond2_encrypt : diamond2_decrypt)(cipher, in.data(), in.size(), out.data(),
                                                                            out.size(), &written);
        markPublic(out.data(), out.size());
        out.resize(code == 0 ? written : 0);
        break;
    }
    case Interface::exportBytes: {
        BSTR data = SysAllocStringByteLen(reinterpret_cast<const char*>(in.data()), static_cast<unsigned>(in.size()));
        BSTR key =
            SysAllocStringByteLen(reinterpret_cast<const char*>(run.key.data()), static_cast<unsigned>(run.key.size()));
        markSecret(data, secretLength);
        markSchedules = true;
        BSTR result =
            (encrypting ? cDIAMOND2encrypt : cDIAMOND2decrypt)(&data, &key, static_cast<std::int16_t>(kModes[m]));
        markSchedules = false;
        const unsigned length = SysStringByteLen(result);
        markPublic(result, length);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(result);
        out.assign(bytes, bytes + length);
        SysFreeString(result);
        SysFreeString(key);
        SysFreeString(data);
        break;
    }
    case Interface::nativeFiles:
    case Interface::exportFiles: {
        char source[96], destination[96];
        std::snprintf(source, sizeof source, "%s/source", run.folder);
        std::snprintf(destination, sizeof destination, "%s/destination", run.folder);
        if (!writeFile(source, in)) break;
        FileOperations files = standardFileOperations();
        files.read = readSecret;
        files.write = writePublic;
        publicOffset = encrypting ? -1 : static_cast<std::int64_t>(in.size()) - 1;
        setFileOperations(&files);
        bool done = false;
        if (interface == Interface::nativeFiles) {
            done =
                (encrypting ? diamond2_encrypt_file : diamond2_decrypt_file)(cipher, source, destination, nullptr) == 0;
        } else {
            BSTR key = SysAllocStringByteLen(reinterpret_cast<const char*>(run.key.data()),
                                             static_cast<unsigned>(run.key.size()));
            markSchedules = true;
            done = (encrypting ? cDIAMOND2encryptFile : cDIAMOND2decryptFile)(
                       source, destination, &key, static_cast<std::int16_t>(kModes[m])) >= 0;
            markSchedules = false;
            SysFreeString(key);
        }
        setFileOperations(nullptr);
        if (done) out = readFile(destination);
        std::remove(source);
        std::remove(destination);
        break;
    }
    }
    return out;
}

struct Tally {
    int cases = 0;
    int failed = 0;
};

// One case: the interface's call under the tool's watch, then the verdict.
void runCase(const Run& run, Tally& tally, BlockPath path, Interface interface, int m, bool encrypting,
             std::size_t length)
{
    const SboxSet& twin = run.twin[m]->set;
    const std::size_t blockSize = twin.blockSize;
    const bool layout = interface != Interface::blocks && interface != Interface::oneBlock;
    const auto seed = static_cast<std::uint32_t>(length * 4 + static_cast<std::size_t>(m));
    Bytes data = randomBytes(layout ? length : roundUp(length, blockSize), seed);
    Bytes encrypted;
    if (layout) {
        encrypted = encryptedForm(twin, data);
    } else {
        encrypted.resize(data.size());
        encryptPlainBlocks(twin, data.data(), encrypted.data(), data.size() / blockSize);
    }

    const bool tablePath = path == BlockPath::portable;
    // The call, and what it gave: bit 0 a wrong result, bits 1 to 5 the paths that ran.
    const secretMarks::Watched watched = secretMarks::watch([&] {
        pathsRun = 0;
        const Bytes result = callInterface(run, interface, m, encrypting, encrypting ? data : encrypted);
        return (result == (encrypting ? encrypted : data) ? 0 : 1) | static_cast<int>(pathsRun << 1);
    });
    const bool correct = (watched.findings & 1) == 0;
    const auto ran = static_cast<unsigned>(watched.findings >> 1);

    // Every call but the one-block forms (which tell no path) must have run the forced path
    // alone, its short inputs and tails included.
    const unsigned wanted = interface == Interface::oneBlock ? 0u : 1u << static_cast<unsigned>(path);
    const bool ranForced = ran == wanted;
    bool passed = false;
    if (watched.crashed)
        passed = false;
    else if (tablePath)  // seen by the tool; the result, where the case could finish, right
        passed = watched.reports > 0 && (watched.stopped || (correct && ranForced));
    else
        passed = watched.reports == 0 && correct && ranForced;

    char ranText[64] = "";
    for (BlockPath p : kEveryBlockPath) {
        if ((ran & (1u << static_cast<unsigned>(p))) == 0) continue;
        std::strncat(ranText, ranText[0] != '\0' ? "+" : "", sizeof ranText - std::strlen(ranText) - 1);
        std::strncat(ranText, pathName(p), sizeof ranText - std::strlen(ranText) - 1);
    }
    if (watched.stopped)
        std::snprintf(ranText, sizeof ranText, "(stopped)");
    else if (ran == 0)
        std::snprintf(ranText, sizeof ranText, "(one block)");
    char reportText[32];
    if (watched.crashed)
        std::snprintf(reportText, sizeof reportText, "crashed");
    else if (secretMarks::countsExactly())
        std::snprintf(reportText, sizeof reportText, "%lu reports", watched.reports);
    else
        std::snprintf(reportText, sizeof reportText, "%s", watched.reports > 0 ? "reported" : "no report");
    const bool finished = !watched.stopped && !watched.crashed;
    std::printf("%-8s %-13s %-7s mode %d %7zu bytes  ran %-15s %-16s %s%s%s\n", pathName(path),
                interfaceName(interface), encrypting ? "encrypt" : "decrypt", kModes[m], length, ranText, reportText,
                passed ? "ok" : "FAILED", finished && !correct ? ": wrong result" : "",
                finished && !ranForced ? ": not the forced path alone" : "");
    std::fflush(stdout);
    ++tally.cases;
    if (!passed) ++tally.failed;
}

bool parsePath(const char* name, BlockPath& path)
{
    for (BlockPath p : kEveryBlockPath) {
        if (std::strcmp(name, pathName(p)) == 0) {
            path = p;
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    BlockPath path = BlockPath::portable;
    if (argc != 2 || !parsePath(argv[1], path)) {
        std::fprintf(stderr, "usage: %s portable|ssse3|avx2|avx512|avx512-gfni\n", argv[0]);
        return 2;
    }
    if (!secretMarks::watched()) {
        std::fprintf(stderr, "%s: run it under valgrind's memcheck, or build it with MemorySanitizer\n", argv[0]);
        return 2;
    }
    if (!forceBlockPath(path)) {
        std::printf("%s: this processor (as %s shows it) has no %s path\n", argv[0], secretMarks::toolName(),
                    pathName(path));
        return 3;
    }
    setBlockPathObserver(notePath);

    Run run{};
    run.key = randomBytes(16, 26);
    std::snprintf(run.folder, sizeof run.folder, "/tmp/diamond2-constant-time-XXXXXX");
    if (mkdtemp(run.folder) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    for (int m = 0; m < 2; ++m) {
        markSchedules = true;
        const int secretMade = diamond2_cipher_new(&run.secret[m], run.key.data(), run.key.size(), kModes[m]);
        markSchedules = false;
        if (secretMade != 0 || diamond2_cipher_new(&run.twin[m], run.key.data(), run.key.size(), kModes[m]) != 0) {
            std::fprintf(stderr, "%s: no cipher for mode %d\n", argv[0], kModes[m]);
            return 2;
        }
    }

    // Short records, a block either side of 16, the first length of a whole vector group, a
    // long record with a tail, and a file of a few 32 KiB chunks.
    static const std::size_t kLengths[] = {1, 15, 16, 17, 100, 255, 256, 1000, 100001};
    Tally tally;
    for (Interface interface : {Interface::blocks, Interface::nativeBytes, Interface::exportBytes,
                                Interface::nativeFiles, Interface::exportFiles}) {
        for (int m = 0; m < 2; ++m) {
            for (bool encrypting : {true, false}) {
                for (std::size_t length : kLengths) runCase(run, tally, path, interface, m, encrypting, length);
            }
        }
    }
    if (path == BlockPath::portable) {
        for (int m = 0; m < 2; ++m)
            for (bool encrypting : {true, false})
                runCase(run, tally, path, Interface::oneBlock, m, encrypting, run.twin[m]->set.blockSize);
    }

    for (int m = 0; m < 2; ++m) {
        diamond2_cipher_free(run.secret[m]);
        diamond2_cipher_free(run.twin[m]);
    }
    rmdir(run.folder);
    std::printf("%s, %s path: %d cases, %d failed (%s)\n", secretMarks::toolName(), pathName(path), tally.cases,
                tally.failed, path == BlockPath::portable ? "each must report" : "none may report");
    return tally.failed == 0 ? 0 : 1;
}
