// SPDX-License-Identifier: BSD-2-Clause
// The diamond2 program end to end: round trips in every cipher mode over files and pipes (one
// of them filled slowly, in pieces), byte for byte the exports' output, every refusal and
// failure with its one-line message, its exit status and an untouched folder, the key sources,
// the terminal prompt, --force, and the self-test.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "api/chunkStream.h"
#include "streamPipeline.h"
#include "toolRunner.h"

using namespace diamond2;

namespace {

const std::string kKeyText = "tool test key";
const Bytes kKey(kKeyText.begin(), kKeyText.end());
const std::string kKeyVariable = "D2KEY=" + kKeyText;
constexpr std::size_t kKeyFileLimit = std::size_t{1} << 20;

// Each cipher mode by its mode number and by --block and --rounds.
struct ModeForms {
    std::int16_t mode;
    const char* block;
    const char* rounds;
};
void PrintTo(const ModeForms& forms, std::ostream* out) { *out << "mode " << forms.mode; }

constexpr ModeForms kModes[] = {{1, "16", "15"}, {3, "16", "8"}, {2, "8", "15"}, {4, "8", "8"}};

// Around a block, and around multiples of the file exports' 32 KiB chunk, against whose output
// the tool's is held: padding that ends one byte short of one (the trailer byte then arrives
// alone), whole ones, and three and a bit. The tool's own 1 MiB chunks are ToolThreads' sizes.
constexpr std::size_t kSizes[] = {
    0, 1, 15, 16, 17, kChunkSize - 3, kChunkSize - 1, kChunkSize, kChunkSize + 1, 3 * kChunkSize + 5};

// Pipes as fast as they take the data, and a pipe that a slow writer fills about a thousand
// bytes at a time: the tool's reads then return pieces that are not whole blocks of either size.
enum class Transport { files, pipes, pipeInPieces };
constexpr std::size_t kWriterPiece = 1001;

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
Bytes bytesOf(const std::string& value) { return Bytes(value.begin(), value.end()); }

// What cDIAMOND2encryptFile writes for data.
Bytes encryptFileThroughExports(const TemporaryFolder& folder, const Bytes& data, const Bytes& key, std::int16_t mode)
{
    writeFile(folder.file("exports.in"), data);
    OwnedBstr keyString(key);
    const std::int32_t written = cDIAMOND2encryptFile(folder.file("exports.in").c_str(),
                                                      folder.file("exports.out").c_str(), &keyString.value, mode);
    const Bytes result = readFile(folder.file("exports.out"));
    EXPECT_EQ(written, static_cast<std::int32_t>(result.size()));
    std::filesystem::remove(folder.file("exports.in"));
    std::filesystem::remove(folder.file("exports.out"));
    return result;
}

// VmHWM of this process.
long ownPeakMemoryKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

std::vector<std::string> names(const std::vector<std::pair<std::string, Bytes>>& snapshot)
{
    std::vector<std::string> result;
    for (const auto& entry : snapshot) result.push_back(entry.first);
    return result;
}

// The interruption that the tool's system lets a program handle: any of the four signals on
// POSIX systems; on Windows Ctrl-C alone (which wine makes of SIGINT), the others ending wine's
// process as TerminateProcess does, with nothing run. The status it ends with: 128 and the
// signal's number as a shell gives it, or the low byte of STATUS_CONTROL_C_EXIT, which is what
// wine's process ends with.
int interruptionFor(int signalNumber) { return toolIsForWindows() ? SIGINT : signalNumber; }
int statusOfInterruption(int signalNumber) { return toolIsForWindows() ? 0x3a : 128 + signalNumber; }

// The /proc folder of the tool's process, found by its working folder (the test's folder), or
// empty while there is none.
std::string toolProcessIn(const std::string& folder)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::error_code error;
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos || name == std::to_string(getpid())) continue;
        if (std::filesystem::read_symlink(entry.path() / "cwd", error) == folder && !error) return entry.path();
    }
    return "";
}


// --- Round trips -------------------------------------------------------------------------

using RoundTripCase = std::tuple<ModeForms, std::size_t, Transport>;

class ToolRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(ToolRoundTrip, GivesTheExportsBytesAndTheDataBack)
{
    const auto [forms, size, transport] = GetParam();
    TemporaryFolder folder;
    const Bytes data = randomBytes(size, static_cast<std::uint32_t>(size * 4 + static_cast<std::size_t>(forms.mode)));
    const Bytes expected = encryptFileThroughExports(folder, data, kKey, forms.mode);
    if (!data.empty()) {
        ASSERT_TRUE(encryptBytes(data, kKey, forms.mode) == expected);
    }

    // Encrypted by mode number, decrypted by block size and rounds: both pick the same mode.
    const std::vector<std::string> byNumber{"--mode", std::to_string(forms.mode), "--key-env", "D2KEY"};
    const std::vector<std::string> byShape{"--block", forms.block, "--rounds", forms.rounds, "--key-env", "D2KEY"};
    ToolCall encrypt{{"encrypt"}, folder.path.string(), std::nullopt, {kKeyVariable}};
    ToolCall decrypt{{"decrypt"}, folder.path.string(), std::nullopt, {kKeyVariable}};
    encrypt.arguments.insert(encrypt.arguments.end(), byNumber.begin(), byNumber.end());
    decrypt.arguments.insert(decrypt.arguments.end(), byShape.begin(), byShape.end());
    if (transport == Transport::files) {
        writeFile(folder.file("plain"), data);
        encrypt.arguments.insert(encrypt.arguments.end(), {"-o", "cipher", "plain"});
        decrypt.arguments.insert(decrypt.arguments.end(), {"--output", "back", "cipher"});
    } else {
        encrypt.input = data;
        if (transport == Transport::pipeInPieces) encrypt.inputPiece = decrypt.inputPiece = kWriterPiece;
    }

    const ToolRun encrypted = runTool(encrypt);
    ASSERT_EQ(encrypted.status, 0) << encrypted.err;
    EXPECT_EQ(encrypted.err, "");
    const Bytes cipher = transport == Transport::files ? readFile(folder.file("cipher")) : encrypted.out;
    ASSERT_EQ(cipher.size(), expected.size());
    EXPECT_TRUE(cipher == expected) << "the tool's ciphertext differs from the exports'";

    if (transport != Transport::files) decrypt.input = cipher;
    const ToolRun decrypted = runTool(decrypt);
    ASSERT_EQ(decrypted.status, 0) << decrypted.err;
    EXPECT_EQ(decrypted.err, "");
    const Bytes back = transport == Transport::files ? readFile(folder.file("back")) : decrypted.out;
    ASSERT_EQ(back.size(), data.size());
    EXPECT_TRUE(back == data) << "decryption did not give the data back";
    if (transport == Transport::files) {
        EXPECT_TRUE(encrypted.out.empty());
        EXPECT_EQ(names(snapshotFolder(folder.path.string())), (std::vector<std::string>{"back", "cipher", "plain"}));
    }
}

std::string roundTripName(const testing::TestParamInfo<RoundTripCase>& info)
{
    const auto [forms, size, transport] = info.param;
    const char* by = transport == Transport::files ? "files" : transport == Transport::pipes ? "pipes" : "pipeInPieces";
    return std::string("block") + forms.block + "rounds" + forms.rounds + "_" + std::to_string(size) + "bytes_" + by;
}

INSTANTIATE_TEST_SUITE_P(EveryMode, ToolRoundTrip,
                         testing::Combine(testing::ValuesIn(kModes), testing::ValuesIn(kSizes),
                                          testing::Values(Transport::files, Transport::pipes, Transport::pipeInPieces)),
                         roundTripName);

// The chunks of a stream are enciphered on a pool of threads: however many there are, the
// bytes are the exports' bytes, around the stream loop's chunk and over several chunks, from
// files and from pipes.
TEST(ToolThreads, AnyNumberOfThreadsGivesTheExportsBytes)
{
    TemporaryFolder folder;
    // A slow build takes the sizes around one chunk, and the 8-byte blocks only.
    const bool slow = isSlowBuild();
    for (const std::int16_t mode : {std::int16_t{4}, std::int16_t{1}}) {
        if (slow && mode == 1) break;
        for (const std::size_t size :
             {kPipelineChunk - 3, kPipelineChunk + 1, kPipelineChunk, 3 * kPipelineChunk + 17}) {
            if (slow && size > kPipelineChunk + 1) break;
            const Bytes data = randomBytes(size, static_cast<std::uint32_t>(size + static_cast<std::size_t>(mode)));
            const Bytes expected = encryptFileThroughExports(folder, data, kKey, mode);
            writeFile(folder.file("plain"), data);
            writeFile(folder.file("cipher"), expected);
            for (const char* threads : {"1", "2", "5"}) {
                if (slow && threads[0] == '5') break;
                SCOPED_TRACE("mode " + std::to_string(mode) + ", " + std::to_string(size) + " bytes, " + threads +
                             " threads");
                const std::vector<std::string> common{"--mode", std::to_string(mode), "--threads",
                                                      threads,  "--key-env",          "D2KEY"};
                for (const bool decrypting : {false, true}) {
                    ToolCall fromFile{
                        {decrypting ? "decrypt" : "encrypt"}, folder.path.string(), std::nullopt, {kKeyVariable}};
                    fromFile.arguments.insert(fromFile.arguments.end(), common.begin(), common.end());
                    ToolCall fromPipe = fromFile;
                    fromFile.arguments.push_back(decrypting ? "cipher" : "plain");
                    fromPipe.input = decrypting ? expected : data;
                    for (const ToolCall& call : {fromFile, fromPipe}) {
                        const ToolRun result = runTool(call);
                        ASSERT_EQ(result.status, 0) << result.err;
                        EXPECT_TRUE(result.out == (decrypting ? data : expected));
                    }
                }
            }
        }
    }
}

// --- Failures ----------------------------------------------------------------------------

// A folder of inputs for the failure cases; each run must leave it exactly as it was.
class ToolFolder : public testing::Test {
protected:
    TemporaryFolder folder;
    Bytes plain = randomBytes(100, 7);  // padded with 12 bytes at block size 16
    Bytes cipher;

    void SetUp() override
    {
        cipher = encryptBytes(plain, kKey, 1);
        writeFile(folder.file("plain.txt"), plain);
        writeFile(folder.file("plain.d2"), cipher);
        writeFile(folder.file("empty"), {});
        writeFile(folder.file("cut.d2"), Bytes(cipher.begin(), cipher.begin() + 100));
        Bytes badPad(cipher.begin(), cipher.begin() + 17);
        badPad[16] = 16;
        writeFile(folder.file("badpad.d2"), badPad);
        writeFile(folder.file("existing.out"), bytesOf("old contents\n"));
        // Key files readable by their owner only, as the tool asks of them.
        writeFile(folder.file("key4"), bytesOf("1234"));
        writeFile(folder.file("keyempty"), {});
        // One byte over the limit, sparse: its zeros cost no disk.
        writeFile(folder.file("key-over-limit"), {});
        std::filesystem::resize_file(folder.file("key-over-limit"), kKeyFileLimit + 1);
        for (const char* key : {"key4", "keyempty", "key-over-limit"})
            std::filesystem::permissions(folder.file(key), std::filesystem::perms(0600));
        std::filesystem::create_hard_link(folder.file("plain.txt"), folder.file("link.txt"));
        std::filesystem::create_directory(folder.file("sub"));
    }

    ToolRun run(std::vector<std::string> arguments, std::vector<std::string> environment = {kKeyVariable},
                std::optional<Bytes> input = std::nullopt)
    {
        return runTool(ToolCall{std::move(arguments), folder.path.string(), std::move(input), std::move(environment)});
    }
};

struct FailureCase {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    const char* fedFile;  // fed through standard input, or null
    int status;
    const char* message;  // expected in the one line, after "diamond2: "
    // The Windows tool's, where its system words it otherwise; null when it is the same, or
    // kNotOnWindows for a case that Windows cannot meet.
    const char* windowsMessage = nullptr;
};

constexpr const char* kNotOnWindows = "";

void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.name; }

const std::vector<std::string> kWithKey{kKeyVariable};

// The key, and a preloaded fsync that fails. AddressSanitizer would refuse to start with a
// library loaded ahead of its runtime; the preloaded one carries no instrumentation.
std::vector<std::string> failingSyncEnvironment()
{
    const char* inherited = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions = inherited != nullptr && *inherited != '\0' ? std::string(inherited) + ":" : "";
    return {kKeyVariable, "LD_PRELOAD=" DIAMOND2_FAILING_SYNC,
            "ASAN_OPTIONS=" + asanOptions + "verify_asan_link_order=0"};
}
const std::vector<std::string> kWithFailingSync = failingSyncEnvironment();

// clang-format off
const FailureCase kFailures[] = {
    // The input.
    {"MissingInput", {"encrypt", "--key-env", "D2KEY", "-o", "out.d2", "nosuch.txt"}, kWithKey, nullptr, 4,
     "nosuch.txt: cannot open: No such file or directory"},
    {"UnreadableInput", {"encrypt", "--key-env", "D2KEY", "-o", "out.d2", "sub"}, kWithKey, nullptr, 4,
     "sub: read failed: Is a directory",
     // CreateFileW opens no folder for reading.
     "sub: cannot open: Is a directory"},
    // The key.
    {"ShortKeyInTheEnvironment", {"encrypt", "--key-env", "D2KEY", "-o", "out.d2", "plain.txt"}, {"D2KEY=1234"},
     nullptr, 3, "D2KEY: the key is 4 bytes long, shorter than 5 bytes"},
    {"ShortKeyFile", {"encrypt", "--key-file", "key4", "-o", "out.d2", "plain.txt"}, {}, nullptr, 3,
     "key4: the key is 4 bytes long, shorter than 5 bytes"},
    {"EmptyKeyFile", {"decrypt", "--key-file", "keyempty", "-o", "out", "plain.d2"}, {}, nullptr, 3,
     "keyempty: the key is 0 bytes long, shorter than 5 bytes"},
    {"MissingKeyFile", {"encrypt", "--key-file", "nokey", "-o", "out.d2", "plain.txt"}, {}, nullptr, 3,
     "nokey: cannot open the key file: No such file or directory"},
    {"KeyFileOverTheLimit", {"encrypt", "--key-file", "key-over-limit", "-o", "out.d2", "plain.txt"}, {}, nullptr, 3,
     "key-over-limit: the key file is larger than 1 MiB"},
    {"UnsetKeyVariable", {"encrypt", "--key-env", "D2UNSET", "-o", "out.d2", "plain.txt"}, {}, nullptr, 3,
     "D2UNSET: the key's environment variable is not set"},
    {"NoKeyAndNoTerminal", {"encrypt", "-o", "out.d2", "plain.txt"}, {}, nullptr, 3,
     "key: none given and no terminal to ask on"},
    // The output.
    {"OutputExists", {"encrypt", "--key-env", "D2KEY", "-o", "existing.out", "plain.txt"}, kWithKey, nullptr, 5,
     "existing.out: already exists; use --force to replace it"},
    {"OutputIsTheInput", {"encrypt", "--key-env", "D2KEY", "--force", "-o", "plain.txt", "plain.txt"}, kWithKey,
     nullptr, 5, "plain.txt: is the input file itself"},
    {"OutputIsTheInputSpelledDifferently", {"decrypt", "--key-env", "D2KEY", "--force", "-o", "./plain.d2", "plain.d2"},
     kWithKey, nullptr, 5, "./plain.d2: is the input file itself"},
    {"OutputIsAHardLinkOfTheInput", {"encrypt", "--key-env", "D2KEY", "--force", "-o", "link.txt", "plain.txt"},
     kWithKey, nullptr, 5, "link.txt: is the input file itself"},
    {"OutputIsADirectory", {"encrypt", "--key-env", "D2KEY", "--force", "-o", "sub", "plain.txt"}, kWithKey, nullptr,
     5, "sub: is a directory"},
    {"OutputFolderMissing", {"encrypt", "--key-env", "D2KEY", "-o", "nodir/out.d2", "plain.txt"}, kWithKey, nullptr,
     5, "nodir/out.d2: cannot be written: No such file or directory"},
    {"DataWriteFails", {"encrypt", "--key-env", "D2KEY", "-o", "/dev/full", "plain.txt"}, kWithKey, nullptr, 5,
     "/dev/full: write failed: No space left on device"},
    {"TrailerWriteFails", {"encrypt", "--key-env", "D2KEY", "-o", "/dev/full", "empty"}, kWithKey, nullptr, 5,
     "/dev/full: writing the trailer byte failed: No space left on device"},
    {"DecryptedWriteFails", {"decrypt", "--key-env", "D2KEY", "-o", "/dev/full", "plain.d2"}, kWithKey, nullptr, 5,
     "/dev/full: write failed: No space left on device"},
    // The temporary file cannot be flushed to disk: nothing is renamed into place.
    // (A library preloaded into wine does not reach a Windows program's FlushFileBuffers.)
    {"SyncFailsOverAnOldOutput", {"encrypt", "--key-env", "D2KEY", "--force", "-o", "existing.out", "plain.txt"},
     kWithFailingSync, nullptr, 5, "existing.out: write failed: Input/output error", kNotOnWindows},
    {"SyncFailsForANewOutput", {"decrypt", "--key-env", "D2KEY", "-o", "out", "plain.d2"}, kWithFailingSync, nullptr,
     5, "out: write failed: Input/output error", kNotOnWindows},
    // Input that is not encrypted data, from files (refused before anything is written) and
    // from pipes (found at the end of the stream).
    {"DecryptEmptyFile", {"decrypt", "--key-env", "D2KEY", "-o", "out", "empty"}, kWithKey, nullptr, 6,
     "empty: is not encrypted data with 16-byte blocks: it is empty"},
    {"DecryptCutFile", {"decrypt", "--key-env", "D2KEY", "-o", "out", "cut.d2"}, kWithKey, nullptr, 6,
     "cut.d2: is not encrypted data with 16-byte blocks: its length is not whole blocks and one trailer byte (100 bytes"},
    {"DecryptCutFileToStandardOutput", {"decrypt", "--key-env", "D2KEY", "cut.d2"}, kWithKey, nullptr, 6,
     "cut.d2: is not encrypted data with 16-byte blocks: its length is not whole blocks and one trailer byte (100 bytes"},
    {"DecryptOverlongPadding", {"decrypt", "--key-env", "D2KEY", "--force", "-o", "existing.out", "badpad.d2"},
     kWithKey, nullptr, 6,
     "badpad.d2: is not encrypted data with 16-byte blocks: its last byte counts more padding bytes than a block holds (17 bytes, the last one 16)"},
    {"DecryptWithTheWrongBlockSize", {"decrypt", "--key-env", "D2KEY", "--block", "8", "-o", "out", "plain.d2"},
     kWithKey, nullptr, 6,
     "plain.d2: is not encrypted data with 8-byte blocks: its last byte counts more padding bytes than a block holds (113 bytes, the last one 12)"},
    {"DecryptCutStream", {"decrypt", "--key-env", "D2KEY", "-o", "out", "-"}, kWithKey, "cut.d2", 6,
     "standard input: is not encrypted data with 16-byte blocks: its length is not whole blocks and one trailer byte (100 bytes"},
    {"DecryptOverlongPaddingStream", {"decrypt", "--key-env", "D2KEY", "-o", "out"}, kWithKey, "badpad.d2", 6,
     "standard input: is not encrypted data with 16-byte blocks: its last byte counts more padding bytes than a block holds (17 bytes, the last one 16)"},
    {"DecryptEmptyStream", {"decrypt", "--key-env", "D2KEY", "-o", "out"}, kWithKey, "empty", 6,
     "standard input: is not encrypted data with 16-byte blocks: it is empty"},
    // The command line.
    {"NoCommand", {}, kWithKey, nullptr, 2, "usage: A subcommand is required"},
    {"UnknownCommand", {"frobnicate", "plain.txt"}, kWithKey, nullptr, 2,
     "usage: unknown command 'frobnicate'; the commands are encrypt, decrypt and selftest (see diamond2 --help)"},
    {"KeyOnTheCommandLine", {"encrypt", "--key", "secret", "plain.txt"}, kWithKey, nullptr, 2, "usage: "},
    {"ModeAndBlockTogether", {"encrypt", "--mode", "1", "--block", "8", "plain.txt"}, kWithKey, nullptr, 2,
     "usage: --mode excludes --block"},
    {"UnknownBlockSize", {"encrypt", "--block", "12", "plain.txt"}, kWithKey, nullptr, 2, "usage: --block: "},
    {"ModeOutOfRange", {"encrypt", "--mode", "70000", "plain.txt"}, kWithKey, nullptr, 2, "usage: --mode: "},
    {"TwoKeySources", {"encrypt", "--key-file", "key4", "--key-env", "D2KEY", "plain.txt"}, kWithKey, nullptr, 2,
     "usage: --key-file excludes --key-env"},
    {"TwoInputs", {"encrypt", "--key-env", "D2KEY", "plain.txt", "plain.d2"}, kWithKey, nullptr, 2, "usage: "},
};
// clang-format on

class ToolFailure : public ToolFolder, public testing::WithParamInterface<FailureCase> {};

TEST_P(ToolFailure, SaysWhyInOneLineAndLeavesTheFolderAsItWas)
{
    const FailureCase& failure = GetParam();
    const bool windows = toolIsForWindows();
    if (windows && failure.windowsMessage == kNotOnWindows)
        GTEST_SKIP() << "no preloaded library reaches the Windows tool's flush to the disk";
    const char* message = windows && failure.windowsMessage != nullptr ? failure.windowsMessage : failure.message;
    const auto before = snapshotFolder(folder.path.string());
    std::optional<Bytes> input;
    if (failure.fedFile != nullptr) input = readFile(folder.file(failure.fedFile));
    const ToolRun result = run(failure.arguments, failure.environment, input);

    EXPECT_EQ(result.status, failure.status) << result.err;
    EXPECT_EQ(result.err.rfind("diamond2: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(!result.err.empty() && result.err.back() == '\n');
    EXPECT_TRUE(result.out.empty()) << result.out.size() << " bytes on standard output";
    // No output, no temporary file, an old output and the input as they were.
    EXPECT_TRUE(snapshotFolder(folder.path.string()) == before);
}

std::string failureName(const testing::TestParamInfo<FailureCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(EveryPath, ToolFailure, testing::ValuesIn(kFailures), failureName);

// --- Output files ------------------------------------------------------------------------

TEST_F(ToolFolder, ForceReplacesAnExistingOutputAndNothingElse)
{
    const auto before = names(snapshotFolder(folder.path.string()));
    const ToolRun result = run({"encrypt", "--key-env", "D2KEY", "--force", "-o", "existing.out", "plain.txt"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(readFile(folder.file("existing.out")) == cipher);
    EXPECT_EQ(names(snapshotFolder(folder.path.string())), before);
}

// The permission bits of an output: a replaced file keeps its own, a new one takes the input
// file's (a 0600 ciphertext decrypts to a 0600 plaintext), and from a pipe those a new file gets
// by the umask.
TEST_F(ToolFolder, AnOutputKeepsOrTakesThePermissionBitsOfTheFilesBeforeIt)
{
    if (toolIsForWindows()) GTEST_SKIP() << "Windows files have no permission bits: wine gives them all one mode";
    const auto modeOf = [this](const char* name) {
        struct stat status {};
        EXPECT_EQ(stat(folder.file(name).c_str(), &status), 0) << name;
        return status.st_mode & 07777;
    };
    std::filesystem::permissions(folder.file("existing.out"), std::filesystem::perms(0644));
    std::filesystem::permissions(folder.file("plain.d2"), std::filesystem::perms(0600));
    std::filesystem::permissions(folder.file("plain.txt"), std::filesystem::perms(0640));
    ASSERT_EQ(run({"encrypt", "--key-env", "D2KEY", "--force", "-o", "existing.out", "plain.txt"}).status, 0);
    EXPECT_EQ(modeOf("existing.out"), 0644u);
    ASSERT_EQ(run({"decrypt", "--key-env", "D2KEY", "-o", "secret.txt", "plain.d2"}).status, 0);
    EXPECT_EQ(modeOf("secret.txt"), 0600u);
    ASSERT_EQ(run({"encrypt", "--key-env", "D2KEY", "-o", "shared.d2", "plain.txt"}).status, 0);
    EXPECT_EQ(modeOf("shared.d2"), 0640u);
    const mode_t mask = umask(022);
    umask(mask);
    ASSERT_EQ(run({"encrypt", "--key-env", "D2KEY", "-o", "piped.d2"}, {kKeyVariable}, plain).status, 0);
    EXPECT_EQ(modeOf("piped.d2"), 0666u & ~static_cast<unsigned>(mask) & 0600u);
}

TEST_F(ToolFolder, ForceThroughASymbolicLinkReplacesTheFileItNames)
{
    std::filesystem::create_symlink("existing.out", folder.file("alias"));
    const ToolRun result = run({"encrypt", "--key-env", "D2KEY", "--force", "-o", "alias", "plain.txt"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(std::filesystem::is_symlink(folder.file("alias")));
    EXPECT_TRUE(readFile(folder.file("existing.out")) == cipher);
}

TEST_F(ToolFolder, StreamsInConstantMemory)
{
    // 64 MiB of input; a tool that held it would need more than that. A spawned child's peak
    // size starts from this process's peak, so the data is written a piece at a time, and a
    // process already large (under valgrind, say) cannot measure the tool at all. Under a cross
    // build's emulator, which this process and the tool both run in, what the emulator takes by
    // itself is not the tool's.
    const long emulator = emulatorPeakMemoryKiB();
    if (ownPeakMemoryKiB() > emulator + 16 * 1024) {
        GTEST_SKIP() << "this test process is too large to measure the tool's size";
    }
    {
        std::ofstream large(folder.file("large"), std::ios::binary);
        const std::vector<char> piece(1u << 20, 'Z');
        for (int i = 0; i < 64; ++i) large.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    }
    // Each thread has two chunks in flight at most. A thread checker's own memory grows with the
    // threads, so a slow build measures one.
    for (const char* threads : {"1", "4"}) {
        if (isSlowBuild() && threads[0] != '1') break;
        const ToolRun result =
            run({"encrypt", "--key-env", "D2KEY", "--mode", "4", "--threads", threads, "-o", "/dev/null", "large"});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_LT(result.peakMemoryKiB - emulator, 32 * 1024) << threads << " threads";
    }
}

// A new output and one that --force would replace: the interruption leaves neither a new file
// nor a changed old one.
TEST_F(ToolFolder, AnInterruptionRemovesTheTemporaryFile)
{
    const auto before = snapshotFolder(folder.path.string());
    // Standard input stays open, so the tool waits with its temporary file in place.
    const std::string path = folder.path.string();
    const int signalNumber = interruptionFor(SIGTERM);
    const HeldInput interruption{[&] { return snapshotFolder(path).size() > before.size(); }, signalNumber};
    for (const std::vector<std::string>& output :
         {std::vector<std::string>{"-o", "out.d2"}, std::vector<std::string>{"--force", "-o", "existing.out"}}) {
        SCOPED_TRACE(output.back());
        ToolCall call{{"encrypt", "--key-env", "D2KEY"}, path, plain, {kKeyVariable}};
        call.arguments.insert(call.arguments.end(), output.begin(), output.end());
        const ToolRun result = runTool(call, &interruption);
        EXPECT_EQ(result.status, statusOfInterruption(signalNumber)) << result.err;
        EXPECT_TRUE(snapshotFolder(path) == before);
    }
}

TEST_F(ToolFolder, AnOutputThatAppearsMeanwhileIsNotReplacedWithoutForce)
{
    auto expected = snapshotFolder(folder.path.string());
    const std::size_t entriesBefore = expected.size();
    const Bytes theirs = bytesOf("written by another program\n");
    expected.emplace_back("out.d2", theirs);
    std::sort(expected.begin(), expected.end());
    // Once the tool has all its input and its temporary file, another program creates the
    // output; then the input ends and the tool comes to its rename.
    const std::string path = folder.path.string();
    const HeldInput hold{[&] {
        if (snapshotFolder(path).size() == entriesBefore) return false;
        writeFile(folder.file("out.d2"), theirs);
        return true;
    }};
    const ToolRun result =
        runTool(ToolCall{{"encrypt", "--key-env", "D2KEY", "-o", "out.d2"}, path, plain, {kKeyVariable}}, &hold);
    EXPECT_EQ(result.status, 5) << result.err;
    EXPECT_EQ(result.err, "diamond2: out.d2: already exists (it appeared meanwhile); use --force to replace it\n");
    EXPECT_TRUE(snapshotFolder(path) == expected);
}

// A FIFO as the output waits for its reader, as a shell's redirection does, and an interruption
// ends the wait.
TEST_F(ToolFolder, AnInterruptionEndsTheWaitForAFifosReader)
{
    if (toolIsForWindows()) GTEST_SKIP() << "Windows has no FIFOs";
    if (toolRunsUnderLauncher()) GTEST_SKIP() << "the tool runs under an emulator, whose process /proc shows";
#if defined(DIAMOND2_TEST_TSAN)
    GTEST_SKIP() << "ThreadSanitizer holds a signal back until the thread leaves the open it waits in";
#endif
    const std::string path = folder.path.string();
    ASSERT_EQ(mkfifo(folder.file("pipe").c_str(), 0600), 0);
    // Looked for every 10 ms, for 5 seconds at most: the tool waiting in the FIFO's open.
    int looks = 0;
    const HeldInput hold{[&] {
        if (++looks > 500) return true;
        const std::string process = toolProcessIn(path);
        std::ifstream in(process + "/wchan");
        std::string waiting;
        return !process.empty() && std::getline(in, waiting) && waiting.find("partner") != std::string::npos;
    },
                         SIGINT};
    const ToolRun result =
        runTool(ToolCall{{"encrypt", "--key-env", "D2KEY", "-o", "pipe", "plain.txt"}, path, std::nullopt, {kKeyVariable}},
                &hold);
    EXPECT_LE(looks, 500) << "the tool was not seen waiting for a reader";
    EXPECT_EQ(result.status, statusOfInterruption(SIGINT)) << result.err;
}

TEST_F(ToolFolder, DevicesAreWrittenInPlaceWithoutForce)
{
    const ToolRun result = run({"encrypt", "--key-env", "D2KEY", "-o", "/dev/null", "plain.txt"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
}

// --- Key sources -------------------------------------------------------------------------

TEST_F(ToolFolder, AKeyFileGivesItsExactBytes)
{
    // Zero bytes, high bytes and a final newline all belong to the key.
    const Bytes key{0x00, 'k', 'e', 'y', 0xff, 0x00, '\n'};
    writeFile(folder.file("binary.key"), key);
    const ToolRun result = run({"encrypt", "--key-file", "binary.key", "--mode", "4", "plain.txt"}, {});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out == encryptBytes(plain, key, 4));
    EXPECT_FALSE(result.out == encryptBytes(plain, Bytes(key.begin(), key.end() - 1), 4));
}

TEST_F(ToolFolder, AKeyFileOfExactlyTheLimitIsUsed)
{
    const Bytes key = randomBytes(kKeyFileLimit, 12);
    writeFile(folder.file("largest.key"), key);
    const ToolRun result = run({"encrypt", "--key-file", "largest.key", "--mode", "4", "plain.txt"}, {});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out == encryptBytes(plain, key, 4));
}

// A key file that others may read, or that ends in a newline (which echo puts there, and which
// is part of the key), gives a warning and is used; a private key file without one, none.
TEST_F(ToolFolder, KeyFilesThatOthersMayReadOrThatEndInANewlineAreWarnedOf)
{
    // Windows keeps no permission bits: its tool warns of none, and of a byte-order mark, which
    // Notepad and PowerShell put at the start of the text they save.
    struct Case {
        std::string content;
        unsigned mode;
        const char* warning;         // null: nothing on standard error
        const char* windowsWarning;  // the Windows tool's
    };
    const Case cases[] = {
        {"a private key", 0600, nullptr, nullptr},
        {"a shared key", 0644, "diamond2: k: warning: the key file may be read by others (mode 0644); chmod 600 k\n",
         nullptr},
        {"a group key", 0640, "diamond2: k: warning: the key file may be read by others (mode 0640); chmod 600 k\n",
         nullptr},
        {"an echoed key\n", 0600,
         "diamond2: k: warning: the key file ends in a newline, which is part of the key; to write a key without one, "
         "use printf '%s' rather than echo\n",
         "diamond2: k: warning: the key file ends in a newline, which is part of the key; to write a key without one, "
         "use PowerShell's Set-Content -NoNewline rather than echo\n"},
        {"\xef\xbb\xbf" "a key saved by Notepad", 0600, nullptr,
         "diamond2: k: warning: the key file starts with the byte-order mark of UTF-8 text, which is part of the key; "
         "to write a key as bytes, use [IO.File]::WriteAllBytes\n"},
        {std::string("\xff\xfe" "k\0e\0y\0", 8), 0600, nullptr,
         "diamond2: k: warning: the key file starts with the byte-order mark of UTF-16 text, which is part of the key; "
         "to write a key as bytes, use [IO.File]::WriteAllBytes\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const Bytes key = bytesOf(c.content);
        writeFile(folder.file("k"), key);
        std::filesystem::permissions(folder.file("k"), std::filesystem::perms(c.mode));
        const ToolRun result = run({"encrypt", "--key-file", "k", "plain.txt"}, {});
        ASSERT_EQ(result.status, 0) << result.err;
        const char* warning = toolIsForWindows() ? c.windowsWarning : c.warning;
        EXPECT_EQ(result.err, warning != nullptr ? warning : "");
        EXPECT_TRUE(result.out == encryptBytes(plain, key, 1));
    }
}

// What a running tool shows of its secrets to the system: the key variable's value is gone
// from its environment block, it makes no core dump, and its chunks are locked out of swap. It
// is looked at while it waits for more input: once its chunks are locked (over 1 MiB, after the
// key is read), where the limit on locked memory lets it lock them.
TEST_F(ToolFolder, ARunningToolKeepsItsSecretsToItself)
{
    // /proc shows the emulator's own environment and memory, not the tool's; for the Windows
    // tool, whose environment block is wine's copy, WindowsToolSecrets looks inside.
    if (toolRunsUnderLauncher()) GTEST_SKIP() << "the tool runs under an emulator, whose process /proc shows";
#if defined(RUNNING_ON_VALGRIND)
    // So does valgrind, which runs the tool as it runs this test.
    if (RUNNING_ON_VALGRIND) GTEST_SKIP() << "the tool runs under valgrind, whose process /proc shows";
#endif
    // The tool is built as this test is.
    if (memoryLocksAreStubbed()) GTEST_SKIP() << "the sanitizer's runtime makes mlock lock nothing";
    // What the tool's limit on locked memory (this process's) lets it lock.
    std::vector<std::uint8_t> probe(4u << 20);
    if (mlock(probe.data(), probe.size()) != 0) GTEST_SKIP() << "the limit on locked memory is under 4 MiB here";
    munlock(probe.data(), probe.size());
    // Core dumps allowed as far as the hard limit lets, so that the tool's own limit shows.
    rlimit core{};
    getrlimit(RLIMIT_CORE, &core);
    const rlimit savedCore = core;
    core.rlim_cur = core.rlim_max;
    setrlimit(RLIMIT_CORE, &core);
    const std::string path = folder.path.string();
    const auto findTool = [&path] { return toolProcessIn(path); };
    const auto lockedKiB = [](const std::string& status) {
        const std::size_t at = status.find("VmLck:");
        return at == std::string::npos ? 0L : std::stol(status.substr(at + 6));
    };
    std::string environment, limits;
    // Looked for every 10 ms, for 5 seconds at most.
    int looks = 0;
    const HeldInput hold{[&] {
        if (++looks > 500) return true;
        const std::string process = findTool();
        if (process.empty()) return false;
        const auto slurp = [&process](const char* file) {
            std::ifstream in(process + "/" + file, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        if (lockedKiB(slurp("status")) <= 1024) return false;
        environment = slurp("environ");
        limits = slurp("limits");
        return true;
    }};
    const ToolRun result = runTool(
        ToolCall{{"encrypt", "--key-env", "D2KEY", "--threads", "2", "-o", "out.d2"}, path, plain, {kKeyVariable}},
        &hold);
    setrlimit(RLIMIT_CORE, &savedCore);
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_LE(looks, 500) << "the tool was not seen with its chunks locked";
    if (environment.empty()) GTEST_SKIP() << "this user cannot read the tool's /proc files";
    EXPECT_EQ(environment.find(kKeyText), std::string::npos) << "the key is in the environment block";
    // The name stays in the block the process started with; its value is zeros.
    const std::size_t name = environment.find("D2KEY=");
    ASSERT_NE(name, std::string::npos);
    EXPECT_EQ(environment.substr(name + 6, kKeyText.size()), std::string(kKeyText.size(), '\0'));
    std::istringstream lines(limits);
    bool coreLimitSeen = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Max core file size", 0) != 0 || core.rlim_max == 0) continue;
        coreLimitSeen = true;
        std::istringstream fields(line.substr(18));
        std::string soft;
        fields >> soft;
        EXPECT_EQ(soft, "0") << line;
    }
    EXPECT_TRUE(coreLimitSeen || core.rlim_max == 0) << limits;
}

// The value's bytes; beyond ASCII, UTF-8 (the Windows tool's environment is UTF-16, which it
// gives as UTF-8, as a shell in a UTF-8 locale gives it).
TEST_F(ToolFolder, AKeyVariableGivesItsValue)
{
    const ToolRun result = run({"decrypt", "--key-env", "OTHER_NAME", "plain.d2"}, {"OTHER_NAME=" + kKeyText});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out == plain);
    const std::string letters = "cl\u00e9 \u043a\u043b\u044e\u0447 \u03ba\u03bb\u03b5\u03b9\u03b4\u03af \u9375";
    const ToolRun other = run({"encrypt", "--key-env", "OTHER_NAME", "plain.txt"}, {"OTHER_NAME=" + letters});
    ASSERT_EQ(other.status, 0) << other.err;
    EXPECT_TRUE(other.out == encryptBytes(plain, bytesOf(letters), 1));
}

// File names in any language, to and from files, and in messages: the Windows tool takes them
// in UTF-16 from wmain to the system's wide calls; no ANSI code page spells all of these.
TEST_F(ToolFolder, FileNamesInAnyLanguageAreTheFilesNamed)
{
    const std::string names[] = {"\u0434\u0430\u043d\u043d\u044b\u0435.txt", "\u03b4\u03b5\u03b4\u03bf\u03bc\u03ad\u03bd\u03b1",
                                 "\u6570\u636e \u30c7\u30fc\u30bf.bin"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        writeFile(folder.file(name), plain);
        const ToolRun encrypted = run({"encrypt", "--key-env", "D2KEY", "-o", name + ".d2", name});
        ASSERT_EQ(encrypted.status, 0) << encrypted.err;
        EXPECT_TRUE(readFile(folder.file(name + ".d2")) == cipher);
        const ToolRun decrypted = run({"decrypt", "--key-env", "D2KEY", "-o", name + ".back", name + ".d2"});
        ASSERT_EQ(decrypted.status, 0) << decrypted.err;
        EXPECT_TRUE(readFile(folder.file(name + ".back")) == plain);
        const ToolRun refused = run({"encrypt", "--key-env", "D2KEY", "-o", name + ".d2", name});
        EXPECT_EQ(refused.status, 5);
        EXPECT_EQ(refused.err, "diamond2: " + name + ".d2: already exists; use --force to replace it\n");
    }
}

// --- On a terminal -----------------------------------------------------------------------

class ToolTerminal : public ToolFolder {
protected:
    void SetUp() override
    {
        if (!pseudoTerminalsAvailable()) GTEST_SKIP() << "this system gives no pseudo-terminals";
        ToolFolder::SetUp();
    }

    TerminalRun onTerminal(std::vector<std::string> arguments, const std::vector<TerminalStep>& steps,
                           std::vector<std::string> environment = {})
    {
        return runOnTerminal(ToolCall{std::move(arguments), folder.path.string(), std::nullopt, std::move(environment)},
                             steps);
    }

    // A line typed and ended with Enter: a newline, which the terminal's line discipline hands
    // on; for the Windows tool a carriage return, as the key sends it, since wine's console
    // reads the terminal raw.
    static std::string typed(const std::string& line) { return line + (toolIsForWindows() ? "\r" : "\n"); }
};

TEST_F(ToolTerminal, EncryptingAsksForTheKeyTwiceWithoutEcho)
{
    const TerminalRun result = onTerminal({"encrypt", "-o", "out.d2", "plain.txt"},
                                          {{"key: ", typed("typed secret")}, {"key again: ", typed("typed secret")}});
    ASSERT_EQ(result.status, 0) << result.transcript;
    EXPECT_TRUE(readFile(folder.file("out.d2")) == encryptBytes(plain, bytesOf("typed secret"), 1));
    EXPECT_EQ(result.transcript.find("typed secret"), std::string::npos) << result.transcript;
    EXPECT_TRUE(result.echoing);
}

TEST_F(ToolTerminal, TwoDifferentTypedKeysAreRefused)
{
    const auto before = snapshotFolder(folder.path.string());
    const TerminalRun result = onTerminal({"encrypt", "-o", "out.d2", "plain.txt"},
                                          {{"key: ", typed("typed secret")}, {"key again: ", typed("typed secret!")}});
    EXPECT_EQ(result.status, 3);
    EXPECT_NE(result.transcript.find("diamond2: key: the two keys typed differ"), std::string::npos)
        << result.transcript;
    EXPECT_TRUE(result.echoing);
    EXPECT_TRUE(snapshotFolder(folder.path.string()) == before);
}

TEST_F(ToolTerminal, AnInterruptedPromptGivesTheEchoBack)
{
    const auto before = snapshotFolder(folder.path.string());
    const TerminalRun result = onTerminal({"encrypt", "-o", "out.d2", "plain.txt"}, {{"key: ", "", SIGINT}});
    EXPECT_EQ(result.status, statusOfInterruption(SIGINT)) << result.transcript;
    EXPECT_TRUE(result.echoing);
    EXPECT_TRUE(snapshotFolder(folder.path.string()) == before);
}

TEST_F(ToolTerminal, AnInterruptionAtTheSecondPromptGivesTheEchoBack)
{
    const auto before = snapshotFolder(folder.path.string());
    const int signalNumber = interruptionFor(SIGTERM);
    const TerminalRun result = onTerminal({"encrypt", "-o", "out.d2", "plain.txt"},
                                          {{"key: ", typed("typed secret")}, {"key again: ", "", signalNumber}});
    EXPECT_EQ(result.status, statusOfInterruption(signalNumber)) << result.transcript;
    EXPECT_TRUE(result.echoing);
    EXPECT_TRUE(snapshotFolder(folder.path.string()) == before);
}

TEST_F(ToolTerminal, DecryptingAsksOnce)
{
    const TerminalRun result = onTerminal({"decrypt", "-o", "back", "plain.d2"}, {{"key: ", typed(kKeyText)}});
    ASSERT_EQ(result.status, 0) << result.transcript;
    EXPECT_TRUE(readFile(folder.file("back")) == plain);
    EXPECT_EQ(result.transcript.find("again"), std::string::npos) << result.transcript;
    EXPECT_TRUE(result.echoing);
}

// A key typed in letters beyond ASCII is their UTF-8: the bytes a terminal in a UTF-8 locale
// sends, and what the Windows tool makes of the letters that wine's console reads from it.
TEST_F(ToolTerminal, ATypedKeyBeyondAsciiIsItsUtf8)
{
    const std::string key = "cl\u00e9 \u043a\u043b\u044e\u0447 \u9375";
    writeFile(folder.file("sealed.d2"), encryptBytes(plain, bytesOf(key), 1));
    const TerminalRun result = onTerminal({"decrypt", "-o", "back", "sealed.d2"}, {{"key: ", typed(key)}});
    ASSERT_EQ(result.status, 0) << result.transcript;
    EXPECT_TRUE(readFile(folder.file("back")) == plain);
    EXPECT_TRUE(result.echoing);
}

// Data is not typed at a terminal: the input on one is refused with a hint.
TEST_F(ToolTerminal, ATerminalAsTheInputIsRefused)
{
    for (const char* command : {"encrypt", "decrypt"}) {
        SCOPED_TRACE(command);
        // A tool that read the terminal would meet its end of input at once.
        const TerminalRun result =
            onTerminal({command, "--key-env", "D2KEY", "-o", "out"}, {{"", "\x04"}}, {kKeyVariable});
        EXPECT_EQ(result.status, 4);
        EXPECT_NE(
            result.transcript.find("diamond2: standard input: is a terminal; name an input file, or pipe the data "
                                   "in"),
            std::string::npos)
            << result.transcript;
        EXPECT_FALSE(std::filesystem::exists(folder.file("out")));
    }
}

// On a console, the Windows tool writes its messages as UTF-16, in which the console shows every
// name as it is spelled.
TEST_F(ToolTerminal, AMessageShowsTheFileNameAsItIsSpelled)
{
    const std::string name = "\u03b1\u03c1\u03c7\u03b5\u03af\u03bf \u6587\u4ef6.txt";
    const TerminalRun result = onTerminal({"encrypt", "--key-env", "D2KEY", "-o", "out", name}, {}, {kKeyVariable});
    EXPECT_EQ(result.status, 4);
    EXPECT_NE(result.transcript.find("diamond2: " + name + ": cannot open: No such file or directory"),
              std::string::npos)
        << result.transcript;
}

TEST_F(ToolTerminal, CiphertextIsNotWrittenToATerminal)
{
    const TerminalRun result = onTerminal({"encrypt", "--key-env", "D2KEY", "plain.txt"}, {}, {kKeyVariable});
    EXPECT_EQ(result.status, 5);
    EXPECT_NE(result.transcript.find("diamond2: standard output: is a terminal"), std::string::npos)
        << result.transcript;
}

TEST_F(ToolTerminal, AProgressBarShowsOnlyForLargeInputOnATerminal)
{
    writeFile(folder.file("large"), randomBytes(5 << 20, 11));
    const TerminalRun large =
        onTerminal({"encrypt", "--key-env", "D2KEY", "--mode", "4", "-o", "large.d2", "large"}, {}, {kKeyVariable});
    ASSERT_EQ(large.status, 0) << large.transcript;
    EXPECT_NE(large.transcript.find("100% ["), std::string::npos) << large.transcript;
    EXPECT_NE(large.transcript.find("5.0 of 5.0 MiB"), std::string::npos) << large.transcript;

    const TerminalRun small =
        onTerminal({"encrypt", "--key-env", "D2KEY", "-o", "small.d2", "plain.txt"}, {}, {kKeyVariable});
    ASSERT_EQ(small.status, 0) << small.transcript;
    EXPECT_EQ(small.transcript, "");

    // Standard error on a pipe: no bar, even for large input.
    const ToolRun piped = run({"decrypt", "--key-env", "D2KEY", "--mode", "4", "-o", "large.back", "large.d2"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    EXPECT_TRUE(readFile(folder.file("large.back")) == readFile(folder.file("large")));
}

// --- Self-test and conventions -----------------------------------------------------------

// One line per mode, then the paths in use, which DIAMOND2_CLEAR_CPUID changes: with every
// path turned off, the portable ones, on any processor (and the answers still right).
TEST(ToolCommands, SelftestPassesInEveryMode)
{
    for (const char* cleared : {"", "avx512,avx2,ssse3,bmi2"}) {
        SCOPED_TRACE(std::string("DIAMOND2_CLEAR_CPUID=") + cleared);
        const ToolRun result =
            runTool(ToolCall{{"selftest"}, "", std::nullopt, {std::string("DIAMOND2_CLEAR_CPUID=") + cleared}});
        ASSERT_EQ(result.status, 0) << result.err;
        std::istringstream lines(text(result.out));
        const char* expected[] = {"mode 1 (16-byte blocks, 15 rounds): ok, ", "mode 3 (16-byte blocks, 8 rounds): ok, ",
                                  "mode 2 (8-byte blocks, 15 rounds): ok, ", "mode 4 (8-byte blocks, 8 rounds): ok, ",
                                  "paths in use: block transforms "};
        std::string line;
        for (const char* start : expected) {
            ASSERT_TRUE(std::getline(lines, line)) << text(result.out);
            EXPECT_EQ(line.rfind(start, 0), 0u) << line;
        }
        if (*cleared != '\0') {
            EXPECT_EQ(line, "paths in use: block transforms portable, key schedule portable");
        }
        EXPECT_FALSE(std::getline(lines, line)) << text(result.out);
    }
}

TEST(ToolCommands, VersionAndHelpFollowTheConventions)
{
    const ToolRun version = runTool(ToolCall{{"--version"}, "", std::nullopt, {}});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(text(version.out), "diamond2 " DIAMOND2_VERSION "\n");

    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{"encrypt", "--help"}}) {
        const ToolRun help = runTool(ToolCall{arguments, "", std::nullopt, {}});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.err, "");
        const std::string shown = text(help.out);
        EXPECT_NE(shown.find("--key-file"), std::string::npos) << shown;
        // Every exit status is documented.
        for (int status = 0; status <= 7; ++status)
            EXPECT_NE(shown.find("\n  " + std::to_string(status) + "  "), std::string::npos) << status << "\n" << shown;
    }
}

}  // namespace
