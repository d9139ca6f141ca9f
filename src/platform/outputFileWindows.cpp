// SPDX-License-Identifier: BSD-2-Clause
// The destination rule on Windows: the new file is made with CREATE_NEW and no sharing, so that
// no other program opens it while it is written, and replaces the destination with ReplaceFileW
// (which keeps the permissions and attributes of the file it replaces) or a written-through
// MoveFileExW. No handle is inheritable. What is checked is what was opened.
#include "outputFile.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "fileIdentity.h"
#include "widePath.h"

namespace diamond2 {
namespace {

constexpr std::size_t kLongestBase = 200;  // of the destination's name in the new file's name
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// What a replaced file keeps of its attributes (ReplaceFileW keeps them too where it works, but
// not on every system, nor on every file system; MoveFileExW never does).
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

HANDLE handleOf(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// The calls that came with Windows Vista, looked up so that the DLL still loads before it.
using FinalPathCall = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
using FileInformationCall = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);

template <typename Call>
Call kernelCall(const char* name)
{
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel == nullptr ? nullptr : reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(kernel, name)));
}

// The path of the file that handle is open on, with every link resolved: the new file goes
// beside it, so that a link stays a link. Null where the system cannot tell.
wchar_t* finalPath(HANDLE handle)
{
    static const FinalPathCall call = kernelCall<FinalPathCall>("GetFinalPathNameByHandleW");
    if (call == nullptr) return nullptr;
    const DWORD length = call(handle, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return nullptr;
    auto* path = static_cast<wchar_t*>(std::malloc((length + 1) * sizeof(wchar_t)));
    if (path == nullptr) return nullptr;
    const DWORD got = call(handle, path, length + 1, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (got == 0 || got > length) {
        std::free(path);
        return nullptr;
    }
    return path;
}

// Marks the new file for deletion at its close, through its own handle: only it can go.
bool deleteOnClose(HANDLE handle)
{
    static const FileInformationCall call = kernelCall<FileInformationCall>("SetFileInformationByHandle");
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return call != nullptr && call(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// The new file's name: a dot, the destination's name, a dot and six random characters.
void drawSuffix(wchar_t* suffix)
{
    static const wchar_t kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static volatile LONG counter = 0;
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    unsigned long long state =
        static_cast<unsigned long long>(now.QuadPart) ^ (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^
        (static_cast<unsigned long long>(InterlockedIncrement(&counter)) * 0x9E3779B97F4A7C15ull);
    for (int i = 0; i < 6; ++i) {
        state ^= state >> 33;
        state *= 0xFF51AFD7ED558CCDull;
        state ^= state >> 29;
        suffix[i] = kLetters[state % (sizeof kLetters / sizeof kLetters[0] - 1)];
    }
}

const wchar_t* lastSeparator(const wchar_t* path)
{
    const wchar_t* last = nullptr;
    for (const wchar_t* c = path; *c != L'\0'; ++c)
        if (*c == L'\\' || *c == L'/' || (*c == L':' && c == path + 1)) last = c;
    return last;
}

DWORD makeNewFile(OutputFile& output, const wchar_t* target)
{
    const wchar_t* separator = lastSeparator(target);
    const std::size_t folderLength = separator != nullptr ? static_cast<std::size_t>(separator - target) + 1 : 0;
    const wchar_t* name = target + folderLength;
    const std::size_t nameLength = std::wcslen(name);
    const wchar_t* base = nameLength > kLongestBase ? L"diamond2" : name;
    const std::size_t baseLength = nameLength > kLongestBase ? 8 : nameLength;
    const std::size_t length = folderLength + baseLength + 8;
    auto* path = static_cast<wchar_t*>(std::malloc((length + 1) * sizeof(wchar_t)));
    if (path == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    std::memcpy(path, target, folderLength * sizeof(wchar_t));
    path[folderLength] = L'.';
    std::memcpy(path + folderLength + 1, base, baseLength * sizeof(wchar_t));
    path[folderLength + 1 + baseLength] = L'.';
    path[length] = L'\0';
    DWORD error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        drawSuffix(path + folderLength + baseLength + 2);
        // No sharing: no other program opens it until it is closed.
        output.file = fileOperations().open(path, GENERIC_WRITE | DELETE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
        error = output.file == kNoFile ? GetLastError() : 0;
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    if (error != 0) {
        std::free(path);
        return error;
    }
    output.temporary = path;
    const int narrowLength = WideCharToMultiByte(CP_ACP, 0, path, -1, nullptr, 0, nullptr, nullptr);
    if (narrowLength > 0) {
        output.temporaryNarrow = static_cast<char*>(std::malloc(static_cast<std::size_t>(narrowLength)));
        if (output.temporaryNarrow != nullptr)
            WideCharToMultiByte(CP_ACP, 0, path, -1, output.temporaryNarrow, narrowLength, nullptr, nullptr);
    }
    return 0;
}

// Sets what kind of in-place destination output.file is, once it is open; a file is checked
// against the source.
DWORD classifyInPlace(OutputFile& output, bool regular, FileHandle source)
{
    const HANDLE handle = handleOf(output.file);
    const DWORD type = GetFileType(handle);
    if (regular != (type == FILE_TYPE_DISK)) return ERROR_SHARING_VIOLATION;  // swapped since it was examined
    if (type == FILE_TYPE_DISK && source != kNoFile && isSameFile(output.file, source)) return ERROR_ALREADY_EXISTS;
    DWORD consoleMode = 0;
    output.kind = type == FILE_TYPE_DISK                      ? OutputKind::fileInPlace
                  : GetConsoleMode(handle, &consoleMode) != 0 ? OutputKind::terminal
                  : type == FILE_TYPE_PIPE                    ? OutputKind::pipe
                                                              : OutputKind::device;
    output.cutPending = output.kind == OutputKind::fileInPlace;
    return 0;
}

// Opens an existing file to be written in place; it is checked against the source before
// anything of it is cut.
DWORD openFileInPlace(OutputFile& output, const wchar_t* path, FileHandle source)
{
    output.file = fileOperations().open(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL);
    if (output.file == kNoFile) return GetLastError();
    return classifyInPlace(output, true, source);
}

bool cutToNothing(FileHandle file)
{
    LARGE_INTEGER start{};
    return SetFilePointerEx(handleOf(file), start, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(handleOf(file)) != 0;
}

std::int32_t refuse(OutputFile& output, DWORD error, std::int32_t code = DIAMOND2_ERROR_DESTINATION)
{
    discardOutput(output);
    output.error = static_cast<int>(error);
    SetLastError(error);
    return code;
}

// classifyInPlace tells the source itself by ERROR_ALREADY_EXISTS.
std::int32_t refuseInPlace(OutputFile& output, DWORD error)
{
    return refuse(output, error,
                  error == ERROR_ALREADY_EXISTS ? DIAMOND2_ERROR_DESTINATION_IS_SOURCE : DIAMOND2_ERROR_DESTINATION);
}

}  // namespace

OutputFile::~OutputFile() { discardOutput(*this); }

std::int32_t openOutput(OutputFile& output, const FilePath& path, unsigned flags, FileHandle source) noexcept
{
    discardOutput(output);
    output.replace = (flags & kOutputReplace) != 0;
    const WidePath wide(path);
    if (wide.text == nullptr) return refuse(output, ERROR_INVALID_NAME);
    // To learn what is there, an open that cuts nothing, with every sharing, so that another
    // program's handle (for writing or deleting too) does not hide the file. For writing first:
    // a pipe's server meets every open as a client of its own, so what is not a disk file is
    // written through this very handle. What refuses writing is examined with no access.
    FileHandle examined =
        fileOperations().open(wide.text, GENERIC_WRITE, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    const bool writable = examined != kNoFile;
    const DWORD writeError = writable ? 0 : GetLastError();
    if (!writable && writeError != ERROR_FILE_NOT_FOUND)
        examined = fileOperations().open(wide.text, 0, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    bool exists = examined != kNoFile;
    if (!exists && GetLastError() != ERROR_FILE_NOT_FOUND) return refuse(output, GetLastError());
    wchar_t* target = nullptr;
    bool replaceable = true;
    if (exists) {
        const HANDLE handle = handleOf(examined);
        BY_HANDLE_FILE_INFORMATION info{};
        const bool disk = GetFileType(handle) == FILE_TYPE_DISK;
        const bool known = GetFileInformationByHandle(handle, &info) != 0;
        DWORD error = 0;
        std::int32_t code = DIAMOND2_ERROR_DESTINATION;
        if (disk && (!known || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
            error = known ? ERROR_DIRECTORY : GetLastError();
        } else if (disk && source != kNoFile && isSameFile(examined, source)) {
            error = ERROR_ALREADY_EXISTS;
            code = DIAMOND2_ERROR_DESTINATION_IS_SOURCE;
        } else if (disk && !output.replace) {
            error = ERROR_FILE_EXISTS;
            code = DIAMOND2_ERROR_DESTINATION_EXISTS;
        } else if (disk && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
            error = ERROR_ACCESS_DENIED;  // a read-only file is not replaced either
        } else if (disk) {
            target = finalPath(handle);
            output.attributes = info.dwFileAttributes & kKeptAttributes;
        }
        if (error == 0 && !disk && writable) {
            output.file = examined;
            error = classifyInPlace(output, false, source);
            return error == 0 ? 0 : refuseInPlace(output, error);
        }
        fileOperations().close(examined);
        if (error != 0) return refuse(output, error, code);
        // A device or pipe that refused to be opened for writing refuses the output.
        if (!disk) return refuse(output, writeError);
        // Another program that has it open without delete sharing keeps its name from being
        // replaced: it is written in place then, as a stream of the C library would write it.
        const FileHandle renamable = fileOperations().open(target != nullptr ? target : wide.text, DELETE, kShareAll,
                                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
        replaceable = renamable != kNoFile;
        if (replaceable) fileOperations().close(renamable);
    }
    if (target == nullptr) target = copyWide(wide.text, std::wcslen(wide.text));
    if (target == nullptr) return refuse(output, ERROR_NOT_ENOUGH_MEMORY);
    output.target = target;
    DWORD error = replaceable ? makeNewFile(output, target) : ERROR_ACCESS_DENIED;
    if (error != 0) {
        // The folder refuses new files, or the name cannot be replaced: an existing file is
        // written in place, as it can be.
        if (!exists || error != ERROR_ACCESS_DENIED) return refuse(output, error);
        error = openFileInPlace(output, target, source);
        return error == 0 ? 0 : refuseInPlace(output, error);
    }
    output.kind = exists ? OutputKind::replacedFile : OutputKind::newFile;
    return 0;
}

std::int32_t writeOutput(OutputFile& output, const std::uint8_t* data, std::size_t count, std::size_t& written) noexcept
{
    written = 0;
    if (output.file == kNoFile) return DIAMOND2_ERROR_WRITE;
    if (output.cutPending) {
        if (!cutToNothing(output.file)) {
            output.error = static_cast<int>(GetLastError());
            return DIAMOND2_ERROR_WRITE;
        }
        output.cutPending = false;
    }
    const FileOperations& files = fileOperations();
    while (written < count) {
        const std::ptrdiff_t sent = files.write(output.file, data + written, count - written);
        if (sent <= 0) {
            output.error = sent < 0 ? static_cast<int>(GetLastError()) : 0;
            return sent < 0 ? DIAMOND2_ERROR_WRITE : DIAMOND2_ERROR_SHORT_WRITE;
        }
        written += static_cast<std::size_t>(sent);
    }
    return 0;
}

std::int32_t commitOutput(OutputFile& output) noexcept
{
    if (output.file == kNoFile) return refuse(output, ERROR_INVALID_HANDLE, DIAMOND2_ERROR_WRITE);
    const FileOperations& files = fileOperations();
    const bool renamed = output.kind == OutputKind::newFile || output.kind == OutputKind::replacedFile;
    if (output.cutPending && !cutToNothing(output.file)) return refuse(output, GetLastError(), DIAMOND2_ERROR_WRITE);
    output.cutPending = false;
    // A full disk shows only here. Devices and pipes have nothing to flush.
    if ((renamed || output.kind == OutputKind::fileInPlace) && files.flush(output.file) != 0)
        return refuse(output, GetLastError(), DIAMOND2_ERROR_WRITE);
    const int closed = files.close(output.file);
    const DWORD closeError = GetLastError();
    output.file = kNoFile;
    if (closed != 0) return refuse(output, closeError, DIAMOND2_ERROR_WRITE);
    if (renamed) {
        if (output.attributes != 0) SetFileAttributesW(output.temporary, output.attributes);
        const bool replace = output.replace || output.kind == OutputKind::replacedFile;
        if (files.rename(output.temporary, output.target, replace) != 0) {
            const DWORD error = GetLastError();
            const bool taken = !replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS);
            return refuse(output, error, taken ? DIAMOND2_ERROR_DESTINATION_EXISTS : DIAMOND2_ERROR_WRITE);
        }
        std::free(output.temporary);
        output.temporary = nullptr;
    }
    discardOutput(output);
    return 0;
}

void discardOutput(OutputFile& output) noexcept
{
    const DWORD savedError = GetLastError();
    if (output.file != kNoFile) {
        // Deleted through its own handle while it is still open: nothing but the new file can go.
        const bool marked = output.temporary != nullptr && deleteOnClose(handleOf(output.file));
        fileOperations().close(output.file);
        output.file = kNoFile;
        if (marked) {
            std::free(output.temporary);
            output.temporary = nullptr;
        }
    }
    if (output.temporary != nullptr) DeleteFileW(output.temporary);
    output.cutPending = false;
    output.attributes = 0;
    std::free(output.target);
    std::free(output.temporary);
    std::free(output.temporaryNarrow);
    output.target = nullptr;
    output.temporary = nullptr;
    output.temporaryNarrow = nullptr;
    SetLastError(savedError);
}

const char* temporaryOutputPath(const OutputFile& output) noexcept
{
    return output.temporary != nullptr ? output.temporaryNarrow : nullptr;
}

const wchar_t* temporaryOutputPathWide(const OutputFile& output) noexcept { return output.temporary; }

}  // namespace diamond2
