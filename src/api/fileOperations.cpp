// The stream calls of the file exports.
#include "fileOperations.h"

#include <atomic>

namespace diamond2 {

namespace {
const FileOperations standardOperations{std::fopen,  std::fread,  std::fwrite, std::fseek,  std::ftell,
                                        std::fgetc,  std::ferror, std::fflush, std::fclose, std::remove};
std::atomic<const FileOperations*> installedOperations{&standardOperations};
}  // namespace

const FileOperations& standardFileOperations() { return standardOperations; }

const FileOperations& fileOperations() { return *installedOperations.load(std::memory_order_relaxed); }

void setFileOperations(const FileOperations* operations)
{
    installedOperations.store(operations != nullptr ? operations : &standardOperations);
}

}  // namespace diamond2
