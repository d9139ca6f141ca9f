// SPDX-License-Identifier: BSD-2-Clause
// The native interface's outputs: the file engine's destination rule (platform/outputFile.h)
// for programs that write a stream of their own, behind an opaque handle.
#include <new>

#include "diamond2_native.h"
#include "loadNotification.h"
#include "platform/outputFile.h"

#if defined(_WIN32)
#  include <io.h>
#endif

struct diamond2_output {
    diamond2::OutputFile file;
};

namespace diamond2 {
namespace {

// The source's descriptor as the destination rule takes it: on Windows, the handle behind a
// descriptor of the C runtime.
FileHandle sourceHandle(int descriptor)
{
    if (descriptor < 0) return kNoFile;
#if defined(_WIN32)
    return static_cast<FileHandle>(_get_osfhandle(descriptor));
#else
    return descriptor;
#endif
}

int openOutputHandle(diamond2_output** output, const FilePath& path, unsigned flags, int sourceDescriptor) noexcept
{
    if (output == nullptr) return DIAMOND2_ERROR_INVALID_ARGUMENT;
    *output = nullptr;
    if (!path.given()) return DIAMOND2_ERROR_DESTINATION;
    if ((flags & ~(kOutputReplace | kOutputWaitForReader)) != 0) return DIAMOND2_ERROR_INVALID_ARGUMENT;
    auto* made = new (std::nothrow) diamond2_output;
    if (made == nullptr) return DIAMOND2_ERROR_NO_MEMORY;
    const std::int32_t code = openOutput(made->file, path, flags, sourceHandle(sourceDescriptor));
    if (code != 0) {
        delete made;
        return code;
    }
    *output = made;
    return DIAMOND2_OK;
}

}  // namespace
}  // namespace diamond2

using namespace diamond2;

extern "C" int diamond2_output_open(diamond2_output** output, const char* path, unsigned flags,
                                    int sourceDescriptor) noexcept
{
    return openOutputHandle(output, FilePath{path}, flags, sourceDescriptor);
}

#if defined(_WIN32)
extern "C" int diamond2_output_open_w(diamond2_output** output, const wchar_t* path, unsigned flags,
                                      int sourceDescriptor) noexcept
{
    return openOutputHandle(output, FilePath{nullptr, path}, flags, sourceDescriptor);
}
#endif

extern "C" int diamond2_output_kind(const diamond2_output* output) noexcept
{
    return output == nullptr ? DIAMOND2_ERROR_INVALID_ARGUMENT : static_cast<int>(output->file.kind);
}

extern "C" const char* diamond2_output_temporary_path(const diamond2_output* output) noexcept
{
    return output == nullptr ? nullptr : temporaryOutputPath(output->file);
}

#if defined(_WIN32)
extern "C" const wchar_t* diamond2_output_temporary_path_w(const diamond2_output* output) noexcept
{
    return output == nullptr ? nullptr : temporaryOutputPathWide(output->file);
}
#endif

extern "C" int diamond2_output_write(diamond2_output* output, const void* data, std::size_t length) noexcept
{
    if (output == nullptr || (data == nullptr && length != 0)) return DIAMOND2_ERROR_INVALID_ARGUMENT;
    std::size_t written = 0;
    return writeOutput(output->file, static_cast<const std::uint8_t*>(data), length, written);
}

extern "C" int diamond2_output_commit(diamond2_output* output) noexcept
{
    if (output == nullptr) return DIAMOND2_ERROR_INVALID_ARGUMENT;
    const std::int32_t code = commitOutput(output->file);
    delete output;
    return code;
}

extern "C" void diamond2_output_discard(diamond2_output* output) noexcept { delete output; }
