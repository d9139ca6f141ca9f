// File identity and size through the system's own calls.
#include "fileIdentity.h"

#if defined(_WIN32)
#  include <io.h>
#  include <sys/stat.h>
#  include <windows.h>
#else
#  include <sys/stat.h>
#endif

namespace diamond2 {

#if defined(_WIN32)
namespace {
bool identify(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info)
{
    return handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &info) != 0;
}

// other is the named file, opened for no access, only to be identified: that neither creates
// nor truncates it.
bool isSameAsOpen(std::FILE* stream, HANDLE other)
{
    if (other == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION open{};
    BY_HANDLE_FILE_INFORMATION named{};
    const bool known =
        identify(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), open) && identify(other, named);
    CloseHandle(other);
    return known && open.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
           open.nFileIndexHigh == named.nFileIndexHigh && open.nFileIndexLow == named.nFileIndexLow;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
}  // namespace

bool isSameFile(std::FILE* stream, const char* path)
{
    return isSameAsOpen(stream,
                        CreateFileA(path, 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

bool isSameFile(std::FILE* stream, const wchar_t* path)
{
    return isSameAsOpen(stream,
                        CreateFileW(path, 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

bool regularFileSize(std::FILE* stream, std::uint64_t& size)
{
    struct _stat64 status {};
    if (_fstat64(_fileno(stream), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) return false;
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
}
#else
bool isSameFile(std::FILE* stream, const char* path)
{
    struct stat open {};
    struct stat named {};
    if (fstat(fileno(stream), &open) != 0 || stat(path, &named) != 0) return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool regularFileSize(std::FILE* stream, std::uint64_t& size)
{
    struct stat status {};
    if (fstat(fileno(stream), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
}
#endif

}  // namespace diamond2
