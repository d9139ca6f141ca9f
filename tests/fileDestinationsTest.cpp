// SPDX-License-Identifier: BSD-2-Clause
// Every kind of destination the file functions meet, by outcome. A success leaves the new bytes
// at the final target and changes nothing else: a link stays a link, a replaced file keeps its
// permission bits, a new one gets the source's. A failure leaves every kind byte for byte and
// mode for mode as it was and removes nothing. Then what a destination could do to its host: a
// pipe whose reader leaves (no SIGPIPE), a pipe with no reader (no wait), a file swapped in
// while the call runs (nothing damaged), a folder that refuses new files, descriptors a child
// would inherit; and the outputs of the native interface, which the tool writes through.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "api/chunkStream.h"
#include "platform/fileOperations.h"
#include "streamFaults.h"
#include "testSupport.h"

namespace fs = std::filesystem;

namespace {

const Bytes kKey = {'d', 'e', 's', 't', 'i', 'n', 'a', 't', 'i', 'o', 'n'};
const Bytes kOlder = {'a', 'n', ' ', 'o', 'l', 'd', 'e', 'r', ' ', 'f', 'i', 'l', 'e'};
// Four chunk writes and the trailer byte.
constexpr std::size_t kDataLength = 3 * diamond2::kChunkSize + 5;
constexpr unsigned kSourceMode = 0640;  // what a new destination gets
constexpr unsigned kOlderMode = 0604;   // what a replaced one keeps

std::string modeText(unsigned mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o ", mode);
    return text;
}

std::string listedFile(unsigned mode, const Bytes& bytes)
{
    return modeText(mode) + fileOfSize(bytes.size()) + ": " + toHex(bytes);
}

void writeFileWithMode(const std::string& path, const Bytes& bytes, unsigned mode)
{
    writeFile(path, bytes);
    fs::permissions(path, fs::perms(mode));
}

// The source and what a call through each interface makes of it.
struct Source {
    std::string path;
    Bytes data, encrypted;
};

Source makeSource(const TemporaryFolder& folder)
{
    Source source{folder.file("source"), randomBytes(kDataLength, 31), {}};
    source.encrypted = encryptBytes(source.data, kKey, 1);
    writeFileWithMode(source.path, source.data, kSourceMode);
    return source;
}

enum class Interface { exports, native };

// The encryption through the export or the native function, as a result code and count.
std::int64_t encryptThrough(Interface interface, const std::string& source, const std::string& destination)
{
    if (interface == Interface::exports) {
        OwnedBstr key(kKey);
        return cDIAMOND2encryptFile(source.c_str(), destination.c_str(), &key.value, 1);
    }
    diamond2_cipher* cipher = nullptr;
    if (diamond2_cipher_new(&cipher, kKey.data(), kKey.size(), 1) != DIAMOND2_OK) return -1000;
    std::uint64_t written = 0;
    const int code = diamond2_encrypt_file(cipher, source.c_str(), destination.c_str(), &written);
    diamond2_cipher_free(cipher);
    return code != DIAMOND2_OK ? code : static_cast<std::int64_t>(written);
}

// A pipe's reading end, drained on a thread of its own until finish. A writing end of its own
// keeps the pipe from ending before the call opens it (a pipe that no one writes reads as ended).
struct PipeReader {
    int descriptor = -1;
    int keeper = -1;
    Bytes received;
    std::thread thread;
    explicit PipeReader(const std::string& path)
    {
        // Opened without waiting for a writer, then read with waits.
        descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor >= 0) fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    }
    void start()
    {
        keeper = open(("/proc/self/fd/" + std::to_string(descriptor)).c_str(), O_WRONLY | O_CLOEXEC);
        thread = std::thread([this] {
            std::uint8_t buffer[65536];
            for (ssize_t got; (got = read(descriptor, buffer, sizeof buffer)) > 0;)
                received.insert(received.end(), buffer, buffer + got);
        });
    }
    // Once the call is over: the pipe ends when the keeper goes.
    void finish()
    {
        if (keeper >= 0) close(keeper);
        keeper = -1;
        if (thread.joinable()) thread.join();
    }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;
    ~PipeReader()
    {
        finish();
        if (descriptor >= 0) close(descriptor);
    }
};

// What a case makes at the destination: the path handed over, the file a success writes (none
// for a pipe or a device) and its permission bits then.
struct Destination {
    std::string path;
    std::string target;
    unsigned successMode = 0;
    bool pipe = false;
};

struct KindCase {
    const char* name;
    std::function<Destination(const TemporaryFolder&)> prepare;
};

std::string relative(const TemporaryFolder& folder, const std::string& path)
{
    return fs::path(path).lexically_relative(folder.path).generic_string();
}

const KindCase kKinds[] = {
    {"Absent",
     [](const TemporaryFolder& f) {
         return Destination{f.file("out"), f.file("out"), kSourceMode};
     }},
    {"RegularFile",
     [](const TemporaryFolder& f) {
         writeFileWithMode(f.file("out"), kOlder, kOlderMode);
         return Destination{f.file("out"), f.file("out"), kOlderMode};
     }},
    {"LinkToAFile",
     [](const TemporaryFolder& f) {
         fs::create_directory(f.file("sub"));
         writeFileWithMode(f.file("sub/real"), kOlder, kOlderMode);
         fs::create_symlink("sub/real", f.file("out"));
         return Destination{f.file("out"), f.file("sub/real"), kOlderMode};
     }},
    {"ChainOfLinks",
     [](const TemporaryFolder& f) {
         fs::create_directory(f.file("sub"));
         writeFileWithMode(f.file("sub/real"), kOlder, kOlderMode);
         fs::create_symlink("real", f.file("sub/next"));
         fs::create_symlink(f.file("sub/next"), f.file("out"));
         return Destination{f.file("out"), f.file("sub/real"), kOlderMode};
     }},
    {"LinkToNoFileYet",
     [](const TemporaryFolder& f) {
         fs::create_directory(f.file("sub"));
         fs::create_symlink("sub/new", f.file("out"));
         return Destination{f.file("out"), f.file("sub/new"), kSourceMode};
     }},
    {"Pipe",
     [](const TemporaryFolder& f) {
         EXPECT_EQ(mkfifo(f.file("out").c_str(), 0620), 0);
         return Destination{f.file("out"), "", 0, true};
     }},
    // The null device's numbers in a node of the test's own (root only); otherwise a link to
    // the system's null device, which is never at stake.
    {"Device",
     [](const TemporaryFolder& f) {
         if (mknod(f.file("out").c_str(), S_IFCHR | 0660, makedev(1, 3)) != 0)
             fs::create_symlink("/dev/null", f.file("out"));
         return Destination{f.file("out"), "", 0};
     }},
};

struct DestinationCase {
    const KindCase* kind;
    bool succeeds;
    Interface interface;
};

std::vector<DestinationCase> destinationCases()
{
    std::vector<DestinationCase> cases;
    for (const KindCase& kind : kKinds)
        for (const bool succeeds : {true, false})
            for (const Interface interface : {Interface::exports, Interface::native})
                cases.push_back({&kind, succeeds, interface});
    return cases;
}

std::string describe(const DestinationCase& c)
{
    return std::string(c.kind->name) + (c.succeeds ? "_Success" : "_Failure") +
           (c.interface == Interface::exports ? "_Export" : "_Native");
}

void PrintTo(const DestinationCase& c, std::ostream* out) { *out << describe(c); }

std::string destinationCaseName(const testing::TestParamInfo<DestinationCase>& info) { return describe(info.param); }

class FileDestination : public testing::TestWithParam<DestinationCase> {};

// A failure: the second chunk's write fails, after the first went out.
TEST_P(FileDestination, SuccessWritesTheFinalTargetAndFailureLeavesEverythingAsItWas)
{
    const DestinationCase& c = GetParam();
    const TemporaryFolder folder;
    const Source source = makeSource(folder);
    const Destination destination = c.kind->prepare(folder);
    if (HasFatalFailure()) return;
    std::unique_ptr<PipeReader> reader;
    if (destination.pipe) {
        reader = std::make_unique<PipeReader>(destination.path);
        ASSERT_GE(reader->descriptor, 0);
        reader->start();
    }
    const auto before = listFolder(folder.path);

    std::int64_t result = 0;
    {
        const FaultyStreams streams(c.succeeds ? kStreamCallCount : kWrite, c.succeeds ? 0 : 2, false);
        result = encryptThrough(c.interface, source.path, destination.path);
    }
    auto expected = before;
    if (c.succeeds) {
        EXPECT_EQ(result, static_cast<std::int64_t>(source.encrypted.size()));
        if (!destination.target.empty())
            expected[relative(folder, destination.target)] = listedFile(destination.successMode, source.encrypted);
    } else {
        EXPECT_EQ(result, DIAMOND2_ERROR_WRITE);
    }
    EXPECT_EQ(listFolder(folder.path), expected);
    if (reader) {
        reader->finish();
        const Bytes& got = reader->received;
        if (c.succeeds) {
            EXPECT_EQ(describeDifference(got, source.encrypted), "");
        } else {
            EXPECT_EQ(describeDifference(
                          got, Bytes(source.encrypted.begin(), source.encrypted.begin() + diamond2::kChunkSize)),
                      "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FileDestination, testing::ValuesIn(destinationCases()), destinationCaseName);

// ---- What a destination could do to its host ----

// The file calls in a child process (forked: the test's files are its parent's, which removes
// them), which reports what went wrong on standard error and ends with 0 when nothing did: a
// call that kills or blocks its process then fails the test instead of ending the suite.
void expectInAChild(const std::function<std::string()>& run)
{
    EXPECT_EXIT(
        {
            const std::string problem = run();
            std::fputs(problem.c_str(), stderr);
            std::_Exit(problem.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

std::string expectCode(std::int64_t result, std::int64_t expected)
{
    return result == expected ? "" : "result " + std::to_string(result) + ", not " + std::to_string(expected) + "\n";
}

// The calls of a test's own, each of which may act before it goes to the system.
struct SteppedCalls {
    static inline std::function<void(int use)> beforeWrite;
    static inline int writes = 0;
    diamond2::FileOperations operations = diamond2::standardFileOperations();
    explicit SteppedCalls(std::function<void(int)> step)
    {
        beforeWrite = std::move(step);
        writes = 0;
        operations.write = [](diamond2::FileHandle file, const void* data, std::size_t count) {
            beforeWrite(++writes);
            return diamond2::standardFileOperations().write(file, data, count);
        };
        diamond2::setFileOperations(&operations);
    }
    SteppedCalls(const SteppedCalls&) = delete;
    SteppedCalls& operator=(const SteppedCalls&) = delete;
    ~SteppedCalls()
    {
        diamond2::setFileOperations(nullptr);
        beforeWrite = nullptr;
    }
};

// A reader that goes after the first chunk: the next write meets a broken pipe, which fails
// the call with its code; the process lives on with SIGPIPE at its default, neither pending
// nor left blocked.
TEST(FileDestinationHost, APipeWhoseReaderLeavesFailsTheCallAndTheHostLives)
{
    for (const Interface interface : {Interface::exports, Interface::native}) {
        const TemporaryFolder folder;
        const Source source = makeSource(folder);
        ASSERT_EQ(mkfifo(folder.file("out").c_str(), 0600), 0);
        expectInAChild([&] {
            std::signal(SIGPIPE, SIG_DFL);
            PipeReader reader(folder.file("out"));
            sigset_t maskBefore{};
            pthread_sigmask(SIG_BLOCK, nullptr, &maskBefore);
            const SteppedCalls leaving([&reader](int use) {
                if (use == 2) {
                    close(reader.descriptor);
                    reader.descriptor = -1;
                }
            });
            std::string problem =
                expectCode(encryptThrough(interface, source.path, folder.file("out")), DIAMOND2_ERROR_WRITE);
            sigset_t pending{}, maskAfter{};
            sigpending(&pending);
            pthread_sigmask(SIG_BLOCK, nullptr, &maskAfter);
            if (sigismember(&pending, SIGPIPE) == 1) problem += "SIGPIPE left pending\n";
            if (sigismember(&maskAfter, SIGPIPE) != sigismember(&maskBefore, SIGPIPE))
                problem += "SIGPIPE mask changed\n";
            if (!fs::is_fifo(folder.file("out"))) problem += "the pipe is gone\n";
            return problem;
        });
    }
}

// A pipe that no one reads is refused at once, instead of holding the call for ever.
TEST(FileDestinationHost, APipeWithNoReaderIsRefusedWithoutWaiting)
{
    const TemporaryFolder folder;
    const Source source = makeSource(folder);
    ASSERT_EQ(mkfifo(folder.file("out").c_str(), 0600), 0);
    expectInAChild([&] {
        alarm(20);  // a call that waits ends the child
        std::string problem =
            expectCode(encryptThrough(Interface::exports, source.path, folder.file("out")), DIAMOND2_ERROR_DESTINATION);
        if (!fs::is_fifo(folder.file("out"))) problem += "the pipe is gone\n";
        return problem;
    });
}

// The destination's name swapped for a way to the source just before the destination side is
// opened (where a check by name and an open by name would part): the source stays whole. A file
// destination is replaced by the new file; a pipe opened in place is refused.
TEST(FileDestinationHost, ASwapBeforeTheOpenNeverReachesTheSource)
{
    struct Swap {
        const char* what;
        bool pipe;                                                         // the destination before the swap
        std::function<void(const std::string&, const std::string&)> swap;  // source, destination
        std::int32_t expected;                                             // 0: the call succeeds
    };
    const auto toLink = [](const std::string& source, const std::string& destination) {
        fs::remove(destination);
        fs::create_symlink(source, destination);
    };
    const auto toHardLink = [](const std::string& source, const std::string& destination) {
        fs::remove(destination);
        fs::create_hard_link(source, destination);
    };
    const Swap swaps[] = {
        {"a file swapped for a link to the source", false, toLink, 0},
        {"a file swapped for a hard link of the source", false, toHardLink, 0},
        {"a pipe swapped for a link to the source", true, toLink, DIAMOND2_ERROR_DESTINATION},
        {"a pipe swapped for a hard link of the source", true, toHardLink, DIAMOND2_ERROR_DESTINATION},
    };
    for (const Swap& swap : swaps) {
        SCOPED_TRACE(swap.what);
        const TemporaryFolder folder;
        const Source source = makeSource(folder);
        const std::string destination = folder.file("out");
        std::unique_ptr<PipeReader> reader;
        if (swap.pipe) {
            ASSERT_EQ(mkfifo(destination.c_str(), 0600), 0);
            reader = std::make_unique<PipeReader>(destination);
        } else {
            writeFile(destination, kOlder);
        }
        StreamFault fault;
        // The first open is the source's; the second is the destination side's.
        fault.beforeOpen = [&](int use, const char*, int) {
            if (use == 2) swap.swap(source.path, destination);
        };
        std::int64_t result = 0;
        {
            const FaultyStreams streams(fault);
            result = encryptThrough(Interface::exports, source.path, destination);
        }
        EXPECT_EQ(readFile(source.path), source.data) << "the source was written";
        if (swap.expected == 0) {
            EXPECT_EQ(result, static_cast<std::int64_t>(source.encrypted.size()));
            EXPECT_FALSE(fs::is_symlink(destination));
            EXPECT_EQ(readFile(destination), source.encrypted);
        } else {
            EXPECT_EQ(result, swap.expected);
        }
    }
}

// Every descriptor a file call holds is close-on-exec: none is open without it while the data
// is written, through the export, the native function and an output of the native interface.
TEST(FileDestinationHost, EveryDescriptorIsCloseOnExec)
{
    const auto openDescriptors = [] {
        std::set<int> open;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
            open.insert(std::stoi(entry.path().filename()));
        return open;
    };
    if (!fs::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc/self/fd to list the descriptors";
    const TemporaryFolder folder;
    const Source source = makeSource(folder);
    for (const int way : {0, 1, 2}) {
        SCOPED_TRACE(way == 0 ? "export" : way == 1 ? "native function" : "output");
        const std::set<int> before = openDescriptors();
        std::set<int> inherited;
        int seen = 0;
        {
            const SteppedCalls checking([&](int) {
                for (const int descriptor : openDescriptors()) {
                    if (before.count(descriptor) != 0) continue;
                    const int flags = fcntl(descriptor, F_GETFD);
                    ++seen;
                    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) inherited.insert(descriptor);
                }
            });
            if (way < 2) {
                EXPECT_GT(
                    encryptThrough(way == 0 ? Interface::exports : Interface::native, source.path, folder.file("out")),
                    0);
            } else {
                const int input = open(source.path.c_str(), O_RDONLY | O_CLOEXEC);
                diamond2_output* output = nullptr;
                ASSERT_EQ(diamond2_output_open(&output, folder.file("out").c_str(), DIAMOND2_OUTPUT_REPLACE, input),
                          DIAMOND2_OK);
                EXPECT_EQ(diamond2_output_write(output, source.data.data(), 10), DIAMOND2_OK);
                EXPECT_EQ(diamond2_output_commit(output), DIAMOND2_OK);
                close(input);
            }
        }
        EXPECT_GT(seen, 0) << "no descriptor of the call was seen";
        EXPECT_TRUE(inherited.empty()) << inherited.size() << " descriptors without close-on-exec";
    }
}

// A writable file in a folder that refuses new files (here to another user than root, who
// would be refused nothing): written in place, so the call still succeeds. A failure before
// the first byte leaves it whole; one after cannot keep its old contents, but neither removes
// it nor changes its mode.
TEST(FileDestinationHost, AFileWhoseFolderRefusesNewFilesIsWrittenInPlaceAndNeverRemoved)
{
    struct Case {
        const char* what;
        bool sourceIsAFolder;   // -31 before the first write
        bool writeFails;        // -41 after the first chunk
        std::int32_t expected;  // 0: success
    };
    const Case cases[] = {
        {"success", false, false, 0},
        {"a failure before the first write", true, false, DIAMOND2_ERROR_READ},
        {"a failure after the first chunk", false, true, DIAMOND2_ERROR_WRITE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TemporaryFolder folder;
        const Source source = makeSource(folder);
        fs::create_directory(folder.file("locked"));
        const std::string destination = folder.file("locked/out");
        writeFileWithMode(destination, kOlder, 0666);
        fs::permissions(folder.file("locked"), fs::perms(0555));
        fs::permissions(folder.path, fs::perms(0755));
        fs::permissions(source.path, fs::perms(0644));
        if (c.sourceIsAFolder) fs::create_directory(folder.file("a folder"));
        expectInAChild([&] {
            // Root is refused nothing: the call runs as nobody.
            if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
                return std::string("cannot run as another user than root\n");
            const int probe = open(folder.file("locked/probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (probe >= 0) return std::string("the folder takes new files\n");
            std::int64_t result = 0;
            const std::string from = c.sourceIsAFolder ? folder.file("a folder") : source.path;
            {
                const FaultyStreams streams(c.writeFails ? kWrite : kStreamCallCount, c.writeFails ? 2 : 0, false);
                result = encryptThrough(Interface::exports, from, destination);
            }
            std::string problem =
                expectCode(result, c.expected == 0 ? static_cast<std::int64_t>(source.encrypted.size()) : c.expected);
            struct stat status {};
            if (lstat(destination.c_str(), &status) != 0) return problem + "the destination is gone\n";
            if ((status.st_mode & 07777) != 0666) problem += "the destination's mode changed\n";
            const Bytes now = readFile(destination);
            if (c.expected == 0 && now != source.encrypted) problem += "the destination does not hold the result\n";
            if (c.sourceIsAFolder && now != kOlder) problem += "the destination changed before anything was written\n";
            if (std::distance(fs::directory_iterator(folder.file("locked")), fs::directory_iterator()) != 1)
                problem += "another file is left in the folder\n";
            return problem;
        });
        fs::permissions(folder.file("locked"), fs::perms(0755));
    }
}

// ---- The native interface's outputs ----

// The kind each destination is, the new file beside it while it is written (close-on-exec,
// owner-only) and gone after the commit or the discard; an existing file needs
// DIAMOND2_OUTPUT_REPLACE, and a file that takes a new destination's place meanwhile is kept.
TEST(NativeOutputs, KindsReplacementAndTheNewFileBesideTheDestination)
{
    const TemporaryFolder folder;
    writeFileWithMode(folder.file("older"), kOlder, kOlderMode);
    diamond2_output* output = nullptr;
    const Bytes data = randomBytes(100, 4);

    EXPECT_EQ(diamond2_output_open(&output, folder.file("older").c_str(), 0, -1), DIAMOND2_ERROR_DESTINATION_EXISTS);
    EXPECT_EQ(output, nullptr);
    ASSERT_EQ(diamond2_output_open(&output, folder.file("older").c_str(), DIAMOND2_OUTPUT_REPLACE, -1), DIAMOND2_OK);
    EXPECT_EQ(diamond2_output_kind(output), DIAMOND2_OUTPUT_REPLACED_FILE);
    ASSERT_NE(diamond2_output_temporary_path(output), nullptr);
    const std::string beside = diamond2_output_temporary_path(output);
    EXPECT_EQ(fs::path(beside).parent_path(), folder.path);
    struct stat status {};
    ASSERT_EQ(lstat(beside.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u) << "readable by others while written";
    EXPECT_EQ(diamond2_output_write(output, data.data(), data.size()), DIAMOND2_OK);
    EXPECT_EQ(readFile(folder.file("older")), kOlder) << "written before the commit";
    EXPECT_EQ(diamond2_output_commit(output), DIAMOND2_OK);
    EXPECT_FALSE(fs::exists(beside));
    EXPECT_EQ(listFolder(folder.path).at("older"), listedFile(kOlderMode, data));

    // A new file, discarded: nothing is left.
    const auto listing = listFolder(folder.path);
    ASSERT_EQ(diamond2_output_open(&output, folder.file("new").c_str(), 0, -1), DIAMOND2_OK);
    EXPECT_EQ(diamond2_output_kind(output), DIAMOND2_OUTPUT_NEW_FILE);
    EXPECT_EQ(diamond2_output_write(output, data.data(), data.size()), DIAMOND2_OK);
    diamond2_output_discard(output);
    EXPECT_EQ(listFolder(folder.path), listing);
    diamond2_output_discard(nullptr);

    // A file that appears at a new destination before the commit stays, and the commit fails.
    ASSERT_EQ(diamond2_output_open(&output, folder.file("new").c_str(), 0, -1), DIAMOND2_OK);
    EXPECT_EQ(diamond2_output_write(output, data.data(), data.size()), DIAMOND2_OK);
    writeFile(folder.file("new"), kOlder);
    EXPECT_EQ(diamond2_output_commit(output), DIAMOND2_ERROR_DESTINATION_EXISTS);
    EXPECT_EQ(readFile(folder.file("new")), kOlder);
    fs::remove(folder.file("new"));
    EXPECT_EQ(listFolder(folder.path), listing);

    // Written in place: a pipe, a device, a terminal; no new file beside them.
    ASSERT_EQ(mkfifo(folder.file("pipe").c_str(), 0600), 0);
    PipeReader reader(folder.file("pipe"));
    struct InPlace {
        std::string path;
        int kind;
    };
    std::vector<InPlace> inPlace = {{folder.file("pipe"), DIAMOND2_OUTPUT_PIPE}, {"/dev/null", DIAMOND2_OUTPUT_DEVICE}};
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal >= 0 && grantpt(terminal) == 0 && unlockpt(terminal) == 0)
        inPlace.push_back({ptsname(terminal), DIAMOND2_OUTPUT_TERMINAL});
    for (const InPlace& place : inPlace) {
        SCOPED_TRACE(place.path);
        ASSERT_EQ(diamond2_output_open(&output, place.path.c_str(), 0, -1), DIAMOND2_OK);
        EXPECT_EQ(diamond2_output_kind(output), place.kind);
        EXPECT_EQ(diamond2_output_temporary_path(output), nullptr);
        EXPECT_EQ(diamond2_output_write(output, data.data(), 10), DIAMOND2_OK);
        EXPECT_EQ(diamond2_output_commit(output), DIAMOND2_OK);
    }
    if (terminal >= 0) close(terminal);
    EXPECT_TRUE(fs::is_fifo(folder.file("pipe")));

    // Refusals: a folder, the source itself (by a hard link), null and unknown arguments.
    const int source = open(folder.file("older").c_str(), O_RDONLY | O_CLOEXEC);
    fs::create_hard_link(folder.file("older"), folder.file("same"));
    EXPECT_EQ(diamond2_output_open(&output, folder.path.c_str(), DIAMOND2_OUTPUT_REPLACE, -1),
              DIAMOND2_ERROR_DESTINATION);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(diamond2_output_open(&output, folder.file("same").c_str(), DIAMOND2_OUTPUT_REPLACE, source),
              DIAMOND2_ERROR_DESTINATION_IS_SOURCE);
    close(source);
    EXPECT_EQ(diamond2_output_open(&output, nullptr, 0, -1), DIAMOND2_ERROR_DESTINATION);
    EXPECT_EQ(diamond2_output_open(nullptr, folder.file("x").c_str(), 0, -1), DIAMOND2_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(diamond2_output_open(&output, folder.file("x").c_str(), 4, -1), DIAMOND2_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(diamond2_output_kind(nullptr), DIAMOND2_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(diamond2_output_write(nullptr, data.data(), 1), DIAMOND2_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(diamond2_output_commit(nullptr), DIAMOND2_ERROR_INVALID_ARGUMENT);
    EXPECT_FALSE(fs::exists(folder.file("x")));
}

// A link in a sticky folder that anyone may write, owned by neither the caller nor the
// folder's owner, is not followed: the kernel's protection of such folders, which the rule
// keeps although it follows links itself.
TEST(NativeOutputs, ALinkOfAnotherUserInASharedStickyFolderIsRefused)
{
    if (geteuid() != 0) GTEST_SKIP() << "making a link of another user takes root";
    const TemporaryFolder folder;
    fs::create_directory(folder.file("shared"));
    fs::permissions(folder.file("shared"), fs::perms(01777));
    writeFile(folder.file("target"), kOlder);
    const std::string link = folder.file("shared/link");
    fs::create_symlink(folder.file("target"), link);
    ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
    diamond2_output* output = nullptr;
    EXPECT_EQ(diamond2_output_open(&output, link.c_str(), DIAMOND2_OUTPUT_REPLACE, -1), DIAMOND2_ERROR_DESTINATION);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(readFile(folder.file("target")), kOlder);
    // The same link owned by the folder's owner is followed.
    ASSERT_EQ(lchown(link.c_str(), 0, 0), 0);
    ASSERT_EQ(diamond2_output_open(&output, link.c_str(), DIAMOND2_OUTPUT_REPLACE, -1), DIAMOND2_OK);
    EXPECT_EQ(diamond2_output_commit(output), DIAMOND2_OK);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(folder.file("target")), Bytes{});
}

}  // namespace
