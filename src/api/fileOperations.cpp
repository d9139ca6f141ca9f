// The stream calls of the file exports.
#include "fileOperations.h"

#include <atomic>

namespace diamond2 {

namespace {

// Positions in 64 bits: fseeko and ftello with a 64-bit off_t, or Windows' own.
int seek64(std::FILE* stream, std::int64_t offset, int origin)
{
#if defined(_WIN32)
    return _fseeki64(stream, offset, origin);
#else
    return fseeko(stream, static_cast<off_t>(offset), origin);
#endif
}

std::int64_t tell64(std::FILE* stream)
{
#if defined(_WIN32)
    return _ftelli64(stream);
#else
    return static_cast<std::int64_t>(ftello(stream));
#endif
}

#if defined(_WIN32)
const FileOperations standardOperations{std::fopen,  std::fread,  std::fwrite, seek64,      tell64,  std::fgetc,
                                        std::ferror, std::fflush, std::fclose, std::remove, _wfopen, _wremove};
#else
const FileOperations standardOperations{std::fopen, std::fread,  std::fwrite, seek64,      tell64,
                                        std::fgetc, std::ferror, std::fflush, std::fclose, std::remove};
#endif
std::atomic<const FileOperations*> installedOperations{&standardOperations};
}  // namespace

const FileOperations& standardFileOperations() { return standardOperations; }

const FileOperations& fileOperations() { return *installedOperations.load(std::memory_order_relaxed); }

void setFileOperations(const FileOperations* operations)
{
    installedOperations.store(operations != nullptr ? operations : &standardOperations);
}

}  // namespace diamond2
