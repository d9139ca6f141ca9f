// SPDX-License-Identifier: BSD-2-Clause
// The system calls of the file functions: POSIX descriptors, or Windows handles.
#include "fileOperations.h"

#include <atomic>

#if defined(_WIN32)
#  include <windows.h>

#  include <cstdlib>
#  include <cstring>
#  include <cwchar>
#else
#  include <cerrno>
#  include <cstdio>
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace diamond2 {

namespace {

#if defined(_WIN32)
HANDLE handleOf(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// Whole transfers of up to 1 GiB, which a DWORD counts.
DWORD transferSize(std::size_t count) { return static_cast<DWORD>(count < (1u << 30) ? count : (1u << 30)); }

FileHandle openFile(const wchar_t* path, std::uint32_t access, std::uint32_t share, std::uint32_t disposition,
                    std::uint32_t attributes)
{
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, FALSE};  // inherited by no child process
    return reinterpret_cast<FileHandle>(CreateFileW(path, access, share, &security, disposition, attributes, nullptr));
}

bool exists(const wchar_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// In the place of an existing file ReplaceFileW comes first, since it keeps what the file it
// replaces had of its own (permissions, attributes, creation time); where it cannot (another
// volume, a file system without the call), the written-through move does. The file it replaces
// goes to a backup name beside the new one, removed once the new one has its place: without
// one, a replacement that fails half way (a scanner holding the new file) leaves the old file
// under no name at all, and with one it is given its name back.
int renameFile(const wchar_t* from, const wchar_t* to, bool replace)
{
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!replace) return MoveFileExW(from, to, flags) != 0 ? 0 : -1;
    const std::size_t length = std::wcslen(from);
    auto* backup = static_cast<wchar_t*>(std::malloc((length + 5) * sizeof(wchar_t)));
    if (backup == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return -1;
    }
    std::memcpy(backup, from, length * sizeof(wchar_t));
    std::memcpy(backup + length, L".old", 5 * sizeof(wchar_t));
    int result = 0;
    if (ReplaceFileW(to, from, backup, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) == 0 &&
        MoveFileExW(from, to, flags) == 0) {
        const DWORD error = GetLastError();
        if (!exists(to) && exists(backup)) MoveFileExW(backup, to, MOVEFILE_WRITE_THROUGH);
        SetLastError(error);
        result = -1;
    }
    // Kept only where the old file has no other name left.
    if (exists(backup) && exists(to)) {
        const DWORD error = GetLastError();
        DeleteFileW(backup);
        SetLastError(error);
    }
    std::free(backup);
    return result;
}

std::ptrdiff_t readFile(FileHandle file, void* buffer, std::size_t count)
{
    DWORD got = 0;
    if (ReadFile(handleOf(file), buffer, transferSize(count), &got, nullptr) != 0)
        return static_cast<std::ptrdiff_t>(got);
    // A pipe whose writer has gone has ended.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

std::ptrdiff_t writeFile(FileHandle file, const void* data, std::size_t count)
{
    DWORD sent = 0;
    return WriteFile(handleOf(file), data, transferSize(count), &sent, nullptr) != 0 ? static_cast<std::ptrdiff_t>(sent)
                                                                                     : -1;
}

// A pipe or a device has no position.
int seekFile(FileHandle file, std::int64_t offset, int origin)
{
    if (GetFileType(handleOf(file)) != FILE_TYPE_DISK) return -1;
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    // FILE_BEGIN, FILE_CURRENT and FILE_END are SEEK_SET, SEEK_CUR and SEEK_END.
    return SetFilePointerEx(handleOf(file), distance, nullptr, static_cast<DWORD>(origin)) != 0 ? 0 : -1;
}

std::int64_t tellFile(FileHandle file)
{
    if (GetFileType(handleOf(file)) != FILE_TYPE_DISK) return -1;
    LARGE_INTEGER position{};
    return SetFilePointerEx(handleOf(file), LARGE_INTEGER{}, &position, FILE_CURRENT) != 0 ? position.QuadPart : -1;
}

int flushFile(FileHandle file) { return FlushFileBuffers(handleOf(file)) != 0 ? 0 : -1; }

int closeFile(FileHandle file) { return CloseHandle(handleOf(file)) != 0 ? 0 : -1; }
#else
FileHandle openFile(int folder, const char* name, int flags, unsigned mode)
{
    for (;;) {
        const int file = openat(folder, name, flags | O_CLOEXEC, static_cast<mode_t>(mode));
        if (file >= 0 || errno != EINTR) return file;
    }
}

int renameFile(int folder, const char* from, const char* to, bool replace)
{
    if (replace) return renameat(folder, from, folder, to);
#  if defined(RENAME_NOREPLACE)
    if (renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
#  endif
    // Where the kernel or the file system cannot refuse for the rename: a second name, which
    // fails on a file that is there, then the first name goes.
    if (linkat(folder, from, folder, to, 0) == 0) {
        unlinkat(folder, from, 0);
        return 0;
    }
    if (errno == EEXIST) return -1;
    // No hard links either (FAT): the check and the rename are then two steps.
    struct stat there {};
    if (fstatat(folder, to, &there, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return renameat(folder, from, folder, to);
}

std::ptrdiff_t readFile(FileHandle file, void* buffer, std::size_t count)
{
    for (;;) {
        const ssize_t got = read(file, buffer, count);
        if (got >= 0 || errno != EINTR) return got;
    }
}

std::ptrdiff_t writeFile(FileHandle file, const void* data, std::size_t count)
{
    for (;;) {
        const ssize_t sent = write(file, data, count);
        if (sent >= 0 || errno != EINTR) return sent;
    }
}

int seekFile(FileHandle file, std::int64_t offset, int origin)
{
    return lseek(file, static_cast<off_t>(offset), origin) == static_cast<off_t>(-1) ? -1 : 0;
}

std::int64_t tellFile(FileHandle file) { return static_cast<std::int64_t>(lseek(file, 0, SEEK_CUR)); }

int flushFile(FileHandle file)
{
    for (;;) {
        if (fsync(file) == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

// Linux closes the descriptor even when close reports EINTR: it is never closed twice.
int closeFile(FileHandle file) { return close(file); }
#endif

int readByteOf(FileHandle file)
{
    unsigned char byte = 0;
    return readFile(file, &byte, 1) == 1 ? byte : -1;
}

const FileOperations standardOperations{openFile, renameFile, readFile,  writeFile, seekFile,
                                        tellFile, readByteOf, flushFile, closeFile};
std::atomic<const FileOperations*> installedOperations{&standardOperations};
}  // namespace

#if defined(_WIN32)
int lastSystemError() { return static_cast<int>(GetLastError()); }
void setLastSystemError(int error) { SetLastError(static_cast<DWORD>(error)); }
#else
int lastSystemError() { return errno; }
void setLastSystemError(int error) { errno = error; }
#endif

const FileOperations& standardFileOperations() { return standardOperations; }

const FileOperations& fileOperations() { return *installedOperations.load(std::memory_order_relaxed); }

void setFileOperations(const FileOperations* operations)
{
    installedOperations.store(operations != nullptr ? operations : &standardOperations);
}

}  // namespace diamond2
