// SPDX-License-Identifier: BSD-2-Clause
// The destination rule on Linux and other POSIX systems: the destination's folder is held open
// from the start, so that the new file, the checks and the rename all happen in that one folder
// whatever is renamed meanwhile, and what is opened is checked, not the names.
#include "outputFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "fileIdentity.h"

namespace diamond2 {
namespace {

#if defined(O_PATH)
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;  // no read permission needed
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
constexpr int kLinkHops = 40;              // the kernel's own limit on a chain of links
constexpr std::size_t kLongestBase = 200;  // of the destination's name in the new file's name
// Written data is sent to the disk in stretches of this many bytes as the call goes on, so that
// the flush at the commit, which a file must pass before it is renamed, waits for little more
// than the last stretch.
constexpr std::uint64_t kWritebackStretch = std::uint64_t{8} << 20;

char* copyText(const char* text, std::size_t length) noexcept
{
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// folder + "/" + name, or name alone when it is absolute.
char* joinPath(const char* folder, const char* name) noexcept
{
    if (name[0] == '/') return copyText(name, std::strlen(name));
    const std::size_t folderLength = std::strlen(folder), nameLength = std::strlen(name);
    char* joined = static_cast<char*>(std::malloc(folderLength + 1 + nameLength + 1));
    if (joined == nullptr) return nullptr;
    std::memcpy(joined, folder, folderLength);
    joined[folderLength] = '/';
    std::memcpy(joined + folderLength + 1, name, nameLength + 1);
    return joined;
}

// A name in an open folder, with the folder's path as the caller would spell it.
struct Place {
    int folder = -1;
    char* folderPath = nullptr;
    char* name = nullptr;
    Place() = default;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place() { clear(); }
    void clear() noexcept
    {
        if (folder >= 0) close(folder);
        std::free(folderPath);
        std::free(name);
        folder = -1;
        folderPath = nullptr;
        name = nullptr;
    }
    void takeFrom(Place& other) noexcept
    {
        clear();
        folder = other.folder;
        folderPath = other.folderPath;
        name = other.name;
        other.folder = -1;
        other.folderPath = nullptr;
        other.name = nullptr;
    }
};

// Opens the folder of path (relative to base and basePath, the folder a link lies in) and keeps
// its last name. Returns 0 or an errno value: a path that ends in a folder's name ("x/", ".")
// names a folder.
int enterPath(int base, const char* basePath, const char* path, Place& place) noexcept
{
    const std::size_t length = std::strlen(path);
    if (length == 0) return ENOENT;
    if (path[length - 1] == '/') return EISDIR;
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return EISDIR;
    char* folderText = nullptr;
    if (slash == nullptr) {
        folderText = copyText(".", 1);
    } else {
        folderText = copyText(path, slash == path ? 1 : static_cast<std::size_t>(slash - path));
    }
    if (folderText == nullptr) return ENOMEM;
    Place entered;
    entered.folder = openat(base, folderText, kFolderFlags);
    const int error = errno;
    entered.folderPath = slash == nullptr ? copyText(basePath, std::strlen(basePath)) : joinPath(basePath, folderText);
    std::free(folderText);
    if (entered.folder < 0) return error;
    entered.name = copyText(name, std::strlen(name));
    if (entered.folderPath == nullptr || entered.name == nullptr) return ENOMEM;
    place.takeFrom(entered);
    return 0;
}

// The kernel's protection of sticky, world-writable folders (fs.protected_symlinks): a link
// there is followed only for its owner or the folder's. Applied whatever the setting, since
// the links are followed here, not by the kernel.
bool mayFollow(int folder, const struct stat& link)
{
    struct stat status {};
    if (fstat(folder, &status) != 0) return false;
    const bool guarded = (status.st_mode & S_ISVTX) != 0 && (status.st_mode & S_IWOTH) != 0;
    return !guarded || link.st_uid == geteuid() || link.st_uid == status.st_uid;
}

// Follows links from place to the final target, which place then names; exists tells whether
// it is there, and target is its status. Returns 0 or an errno value.
int followLinks(Place& place, struct stat& target, bool& exists) noexcept
{
    for (int hop = 0; hop <= kLinkHops; ++hop) {
        if (fstatat(place.folder, place.name, &target, AT_SYMLINK_NOFOLLOW) != 0) {
            exists = false;
            return errno == ENOENT ? 0 : errno;
        }
        exists = true;
        if (!S_ISLNK(target.st_mode)) return 0;
        if (!mayFollow(place.folder, target)) return EACCES;
        const std::size_t room = target.st_size > 0 ? static_cast<std::size_t>(target.st_size) + 1 : PATH_MAX;
        char* text = static_cast<char*>(std::malloc(room));
        if (text == nullptr) return ENOMEM;
        const ssize_t got = readlinkat(place.folder, place.name, text, room);
        if (got < 0 || static_cast<std::size_t>(got) >= room) {
            const int error = got < 0 ? errno : ENAMETOOLONG;
            std::free(text);
            return error;
        }
        text[got] = '\0';
        Place next;
        const int error = enterPath(place.folder, place.folderPath, text, next);
        std::free(text);
        if (error != 0) return error;
        place.takeFrom(next);
    }
    return ELOOP;
}

// The umask, read where the kernel tells it without changing it (Linux 4.7 on); the strictest
// one where it does not.
mode_t currentUmask()
{
    mode_t mask = 077;
    const int status = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (status < 0) return mask;
    char text[4096];
    std::size_t length = 0;
    for (ssize_t got = 0; length < sizeof text - 1; length += static_cast<std::size_t>(got)) {
        got = read(status, text + length, sizeof text - 1 - length);
        if (got <= 0) break;
    }
    close(status);
    text[length] = '\0';
    const char* line = std::strstr(text, "\nUmask:");
    unsigned value = 0;
    if (line != nullptr && std::sscanf(line + 7, "%o", &value) == 1) mask = static_cast<mode_t>(value & 0777);
    return mask;
}

// The new file's name: a dot, the destination's name, a dot and six random characters.
void drawSuffix(char* suffix)
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static unsigned long long counter = 0;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long long state = static_cast<unsigned long long>(now.tv_nsec) ^
                               (static_cast<unsigned long long>(now.tv_sec) << 30) ^
                               (static_cast<unsigned long long>(getpid()) << 16) ^
                               __atomic_add_fetch(&counter, 0x9E3779B97F4A7C15ull, __ATOMIC_RELAXED);
    for (int i = 0; i < 6; ++i) {
        state ^= state >> 33;
        state *= 0xFF51AFD7ED558CCDull;
        state ^= state >> 29;
        suffix[i] = kLetters[state % (sizeof kLetters - 1)];
    }
}

int makeNewFile(OutputFile& output, const Place& place) noexcept
{
    const std::size_t nameLength = std::strlen(place.name);
    const char* base = nameLength > kLongestBase ? "diamond2" : place.name;
    const std::size_t baseLength = std::strlen(base);
    char* name = static_cast<char*>(std::malloc(baseLength + 9));
    if (name == nullptr) return ENOMEM;
    name[0] = '.';
    std::memcpy(name + 1, base, baseLength);
    name[baseLength + 1] = '.';
    name[baseLength + 8] = '\0';
    for (int attempt = 0; attempt < 100; ++attempt) {
        drawSuffix(name + baseLength + 2);
        output.file =
            fileOperations().open(place.folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0600);
        if (output.file >= 0 || errno != EEXIST) break;
    }
    if (output.file < 0) {
        const int error = errno;
        std::free(name);
        return error;
    }
    struct stat made {};
    fstat(output.file, &made);
    output.temporaryDevice = static_cast<std::uint64_t>(made.st_dev);
    output.temporaryInode = static_cast<std::uint64_t>(made.st_ino);
    output.temporaryName = name;
    output.temporaryPath = joinPath(place.folderPath, name);
    return 0;
}

// The kinds written in place, from what was opened.
OutputKind kindInPlace(int file, const struct stat& status)
{
    if (S_ISREG(status.st_mode)) return OutputKind::fileInPlace;
    if (S_ISCHR(status.st_mode)) return isatty(file) != 0 ? OutputKind::terminal : OutputKind::device;
    if (S_ISBLK(status.st_mode)) return OutputKind::device;
    return OutputKind::pipe;
}

// Opens an existing destination to be written in place: nothing is cut until what was opened
// has been checked against the source and against what the name held when it was examined.
int openInPlace(OutputFile& output, const Place& place, const struct stat& examined, unsigned flags,
                FileHandle source) noexcept
{
    const bool fifo = S_ISFIFO(examined.st_mode);
    int openFlags = O_WRONLY | O_NOFOLLOW | O_NOCTTY;
    if (fifo && (flags & kOutputWaitForReader) == 0) openFlags |= O_NONBLOCK;  // ENXIO when no one reads
    output.file = fileOperations().open(place.folder, place.name, openFlags, 0);
    if (output.file < 0) return errno;
    struct stat opened {};
    if (fstat(output.file, &opened) != 0) return errno;
    // Swapped since it was examined: a regular file in the place of a device, say.
    if (opened.st_dev != examined.st_dev || opened.st_ino != examined.st_ino) return EAGAIN;
    const bool readable = S_ISREG(opened.st_mode) || S_ISFIFO(opened.st_mode);
    if (readable && source != kNoFile && isSameFile(output.file, source)) return EEXIST;
    if ((openFlags & O_NONBLOCK) != 0) fcntl(output.file, F_SETFL, fcntl(output.file, F_GETFL) & ~O_NONBLOCK);
    output.kind = kindInPlace(output.file, opened);
    // Kept whole until the first byte goes out, so that a call that fails before (a source
    // that cannot be read) leaves it as it was.
    output.cutPending = output.kind == OutputKind::fileInPlace;
    return 0;
}

// A file in a sticky folder that belongs to another user than the folder's and ours cannot be
// renamed over (EPERM), but may be writable: it is written in place.
bool renameRefused(int folder, const struct stat& target)
{
    struct stat status {};
    if (fstat(folder, &status) != 0 || (status.st_mode & S_ISVTX) == 0) return false;
    const uid_t us = geteuid();
    return us != 0 && target.st_uid != us && status.st_uid != us;
}

// The permission bits and group the new file gets: those of the file it replaces (and its
// owner), or of the source's regular file; otherwise those a new file gets by the umask, no
// wider than the source's.
void chooseMode(OutputFile& output, bool replacing, const struct stat& target, FileHandle source)
{
    struct stat from {};
    const bool known = source != kNoFile && fstat(source, &from) == 0;
    if (replacing) {
        output.mode = target.st_mode & 0777;
        output.owner = static_cast<long long>(target.st_uid);
        output.group = static_cast<long long>(target.st_gid);
    } else if (known && S_ISREG(from.st_mode)) {
        output.mode = from.st_mode & 0777;
        output.group = static_cast<long long>(from.st_gid);
    } else {
        output.mode = 0666 & ~currentUmask() & (known ? from.st_mode & 0777 : 0777);
    }
}

// Gives the new file its owner, group and permission bits before it goes into place. A group
// that cannot be given takes the group's bits with it, so that no one gets more than before.
void applyMode(OutputFile& output)
{
    struct stat made {};
    if (fstat(output.file, &made) != 0) return;
    unsigned mode = output.mode;
    // Only the owner's own new file, or root, can be given away; the owner bits are then ours.
    if (output.owner >= 0 && static_cast<uid_t>(output.owner) != made.st_uid &&
        fchown(output.file, static_cast<uid_t>(output.owner), static_cast<gid_t>(-1)) != 0) {
    }
    if (output.group >= 0 && static_cast<gid_t>(output.group) != made.st_gid &&
        fchown(output.file, static_cast<uid_t>(-1), static_cast<gid_t>(output.group)) != 0)
        mode &= ~0070u;
    // Where the change fails, the new file keeps its 0600, which is never wider than wanted.
    if ((made.st_mode & 0777) != mode && fchmod(output.file, static_cast<mode_t>(mode)) != 0) {
    }
}

// SIGPIPE blocked in the writing thread: a reader that went away fails the write with EPIPE,
// and the signal that the write raised is taken off the thread's pending set before the mask
// goes back, unless one was pending already.
struct QuietPipe {
    sigset_t pipe{};
    sigset_t previous{};
    bool pendingBefore = false;
    QuietPipe()
    {
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &previous);
        sigset_t pending{};
        sigpending(&pending);
        pendingBefore = sigismember(&pending, SIGPIPE) == 1;
    }
    QuietPipe(const QuietPipe&) = delete;
    QuietPipe& operator=(const QuietPipe&) = delete;
    void takeRaised()
    {
        if (pendingBefore) return;
        const timespec none{};
        while (sigtimedwait(&pipe, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    ~QuietPipe() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
};

std::int32_t refuse(OutputFile& output, int error, std::int32_t code = DIAMOND2_ERROR_DESTINATION)
{
    discardOutput(output);
    output.error = error;
    errno = error;
    return code;
}

// openInPlace tells the source itself by EEXIST.
std::int32_t refuseInPlace(OutputFile& output, int error)
{
    return refuse(output, error, error == EEXIST ? DIAMOND2_ERROR_DESTINATION_IS_SOURCE : DIAMOND2_ERROR_DESTINATION);
}

}  // namespace

OutputFile::~OutputFile() { discardOutput(*this); }

std::int32_t openOutput(OutputFile& output, const FilePath& path, unsigned flags, FileHandle source) noexcept
{
    discardOutput(output);
    output.replace = (flags & kOutputReplace) != 0;
    if (path.narrow == nullptr) return refuse(output, EINVAL);
    Place place;
    int error = enterPath(AT_FDCWD, ".", path.narrow, place);
    if (error != 0) return refuse(output, error);
    struct stat target {};
    bool exists = false;
    error = followLinks(place, target, exists);
    if (error != 0) return refuse(output, error);

    if (exists && S_ISDIR(target.st_mode)) return refuse(output, EISDIR);
    if (exists && !S_ISREG(target.st_mode)) {
        error = openInPlace(output, place, target, flags, source);
        return error == 0 ? 0 : refuseInPlace(output, error);
    }
    if (exists) {
        struct stat from {};
        if (source != kNoFile && fstat(source, &from) == 0 && from.st_dev == target.st_dev &&
            from.st_ino == target.st_ino)
            return refuse(output, EEXIST, DIAMOND2_ERROR_DESTINATION_IS_SOURCE);
        if (!output.replace) return refuse(output, EEXIST, DIAMOND2_ERROR_DESTINATION_EXISTS);
        // A file that may not be written (read-only, say) is not replaced either.
        if (faccessat(place.folder, place.name, W_OK, AT_EACCESS) != 0) return refuse(output, errno);
    }
    chooseMode(output, exists, target, source);
    error = exists && renameRefused(place.folder, target) ? EACCES : makeNewFile(output, place);
    if (error != 0) {
        // The folder refuses new files: an existing file is written in place, as it can be.
        if (!exists || (error != EACCES && error != EPERM)) return refuse(output, error);
        error = openInPlace(output, place, target, flags, source);
        return error == 0 ? 0 : refuseInPlace(output, error);
    }
    output.kind = exists ? OutputKind::replacedFile : OutputKind::newFile;
    output.folder = place.folder;
    output.name = place.name;
    place.folder = -1;
    place.name = nullptr;
    if (output.temporaryPath == nullptr) return refuse(output, ENOMEM);
    return 0;
}

std::int32_t writeOutput(OutputFile& output, const std::uint8_t* data, std::size_t count, std::size_t& written) noexcept
{
    written = 0;
    if (output.file == kNoFile) return DIAMOND2_ERROR_WRITE;
    const FileOperations& files = fileOperations();
    const bool regular = output.kind == OutputKind::newFile || output.kind == OutputKind::replacedFile ||
                         output.kind == OutputKind::fileInPlace;
    if (regular) {
        if (output.cutPending) {
            if (ftruncate(output.file, 0) != 0) {
                output.error = errno;
                return DIAMOND2_ERROR_WRITE;
            }
            output.cutPending = false;
        }
        while (written < count) {
            const std::ptrdiff_t sent = files.write(output.file, data + written, count - written);
            if (sent <= 0) {
                output.error = sent < 0 ? errno : 0;
                return sent < 0 ? DIAMOND2_ERROR_WRITE : DIAMOND2_ERROR_SHORT_WRITE;
            }
            written += static_cast<std::size_t>(sent);
        }
        output.written += written;
#if defined(SYNC_FILE_RANGE_WRITE)
        // Only starts the writing; a failure shows at the flush.
        if (output.kind != OutputKind::fileInPlace && output.written - output.writtenBack >= kWritebackStretch) {
            sync_file_range(output.file, static_cast<off_t>(output.writtenBack),
                            static_cast<off_t>(output.written - output.writtenBack), SYNC_FILE_RANGE_WRITE);
            output.writtenBack = output.written;
        }
#endif
        return 0;
    }
    QuietPipe quiet;
    while (written < count) {
        const std::ptrdiff_t sent = files.write(output.file, data + written, count - written);
        if (sent <= 0) {
            output.error = sent < 0 ? errno : 0;
            if (output.error == EPIPE) quiet.takeRaised();
            errno = output.error;
            return sent < 0 ? DIAMOND2_ERROR_WRITE : DIAMOND2_ERROR_SHORT_WRITE;
        }
        written += static_cast<std::size_t>(sent);
    }
    return 0;
}

std::int32_t commitOutput(OutputFile& output) noexcept
{
    if (output.file == kNoFile) return refuse(output, EBADF, DIAMOND2_ERROR_WRITE);
    const FileOperations& files = fileOperations();
    const bool renamed = output.kind == OutputKind::newFile || output.kind == OutputKind::replacedFile;
    if (renamed) applyMode(output);
    // Nothing was written: the file in place still has to hold nothing.
    if (output.cutPending && ftruncate(output.file, 0) != 0) return refuse(output, errno, DIAMOND2_ERROR_WRITE);
    output.cutPending = false;
    // A full disk, or a device that failed, shows only here. Devices and pipes have nothing
    // to flush.
    if ((renamed || output.kind == OutputKind::fileInPlace) && files.flush(output.file) != 0)
        return refuse(output, errno, DIAMOND2_ERROR_WRITE);
    const int closed = files.close(output.file);
    const int closeError = errno;
    output.file = kNoFile;
    if (closed != 0) return refuse(output, closeError, DIAMOND2_ERROR_WRITE);
    if (renamed) {
        const bool replace = output.replace || output.kind == OutputKind::replacedFile;
        if (files.rename(output.folder, output.temporaryName, output.name, replace) != 0) {
            const int error = errno;
            return refuse(output, error, error == EEXIST ? DIAMOND2_ERROR_DESTINATION_EXISTS : DIAMOND2_ERROR_WRITE);
        }
        std::free(output.temporaryName);
        output.temporaryName = nullptr;
    }
    discardOutput(output);
    return 0;
}

void discardOutput(OutputFile& output) noexcept
{
    const int savedError = errno;
    if (output.file != kNoFile) fileOperations().close(output.file);
    output.file = kNoFile;
    output.cutPending = false;
    output.written = 0;
    output.writtenBack = 0;
    if (output.temporaryName != nullptr && output.folder >= 0) {
        // Only while the name is still the file made here: nothing else is ever removed.
        struct stat there {};
        if (fstatat(output.folder, output.temporaryName, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
            static_cast<std::uint64_t>(there.st_dev) == output.temporaryDevice &&
            static_cast<std::uint64_t>(there.st_ino) == output.temporaryInode)
            unlinkat(output.folder, output.temporaryName, 0);
    }
    if (output.folder >= 0) close(output.folder);
    output.folder = -1;
    std::free(output.name);
    std::free(output.temporaryName);
    std::free(output.temporaryPath);
    output.name = nullptr;
    output.temporaryName = nullptr;
    output.temporaryPath = nullptr;
    errno = savedError;
}

const char* temporaryOutputPath(const OutputFile& output) noexcept
{
    return output.temporaryName != nullptr ? output.temporaryPath : nullptr;
}

}  // namespace diamond2
