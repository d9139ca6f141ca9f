// SPDX-License-Identifier: BSD-2-Clause
// A destination written beside and renamed, the one rule of every file function and of the
// tool: the bytes go to a new file made exclusively in the destination's folder, owner-only
// while it is written, which takes the destination's place only once every byte is written,
// flushed to the disk and closed. A failure removes that new file and nothing else. What
// cannot be replaced (a device, a pipe, a terminal) is written in place, and so is an existing
// file whose folder refuses new files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "diamond2_native.h"
#include "fileOperations.h"

namespace diamond2 {

// The flags of openOutput, which are the native interface's.
enum OutputFlag : unsigned {
    kOutputReplace = DIAMOND2_OUTPUT_REPLACE,               // an existing file may be replaced
    kOutputWaitForReader = DIAMOND2_OUTPUT_WAIT_FOR_READER  // a pipe without a reader is waited for
};

// What the destination turned out to be, as the native interface numbers it.
enum class OutputKind : int {
    newFile = DIAMOND2_OUTPUT_NEW_FILE,            // a new file, renamed into place at the end
    replacedFile = DIAMOND2_OUTPUT_REPLACED_FILE,  // a new file that replaces an existing one at the end
    fileInPlace = DIAMOND2_OUTPUT_FILE_IN_PLACE,   // an existing file written in place (its folder refuses new files)
    device = DIAMOND2_OUTPUT_DEVICE,               // a device, written in place
    pipe = DIAMOND2_OUTPUT_PIPE,                   // a pipe or a socket, written in place
    terminal = DIAMOND2_OUTPUT_TERMINAL,           // a terminal, written in place
};

// One destination from its opening to its commit or discard. The destructor discards what was
// not committed.
struct OutputFile {
    FileHandle file = kNoFile;
    OutputKind kind = OutputKind::newFile;
    bool replace = false;     // kOutputReplace: a file that appears by the commit is replaced too
    bool cutPending = false;  // a file written in place is cut to nothing at the first write (or the commit)
    int error = 0;            // the system's error of the last failure (errno, GetLastError())
#if defined(_WIN32)
    wchar_t* target = nullptr;     // the path of the file the new file replaces or becomes
    wchar_t* temporary = nullptr;  // the new file's path, while it exists
    char* temporaryNarrow = nullptr;
    unsigned long attributes = 0;  // of the file it replaces, which the new file takes
#else
    int folder = -1;                // the folder of the final target, where the new file is made
    char* name = nullptr;           // the final target's name in it
    char* temporaryName = nullptr;  // the new file's name in it, while it exists
    char* temporaryPath = nullptr;  // the same as a path, for messages and the tool's signal handlers
    std::uint64_t temporaryDevice = 0, temporaryInode = 0;
    unsigned mode = 0600;                        // the permission bits the new file gets at the commit
    std::uint64_t written = 0, writtenBack = 0;  // bytes written, and sent to the disk ahead of the flush
    long long owner = -1, group = -1;            // the owner and group it is given, where they differ (-1: keep)
#endif
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();
};

// Opens the destination: follows links to their final target (refusing one that the kernel's
// protection of sticky folders would not follow), refuses a folder, the file that source is
// open on, and without kOutputReplace an existing file, then makes the new file or opens what
// is written in place. source may be kNoFile. Returns 0, DIAMOND2_ERROR_DESTINATION,
// DIAMOND2_ERROR_DESTINATION_EXISTS or DIAMOND2_ERROR_DESTINATION_IS_SOURCE.
std::int32_t openOutput(OutputFile& output, const FilePath& path, unsigned flags, FileHandle source) noexcept;

// Writes all count bytes; written counts those that went out. Returns 0,
// DIAMOND2_ERROR_WRITE (a broken pipe among the causes: SIGPIPE never reaches the process) or
// DIAMOND2_ERROR_SHORT_WRITE (the destination took nothing more).
std::int32_t writeOutput(OutputFile& output, const std::uint8_t* data, std::size_t count,
                         std::size_t& written) noexcept;

// Flushes and closes the destination and renames the new file into place. Returns 0,
// DIAMOND2_ERROR_WRITE or, for a new file that another took the place of meanwhile without
// kOutputReplace, DIAMOND2_ERROR_DESTINATION_EXISTS; on a failure the new file is removed.
std::int32_t commitOutput(OutputFile& output) noexcept;

// Closes the destination and removes the new file, if it is still the call's own; what was
// written in place stays.
void discardOutput(OutputFile& output) noexcept;

// The new file's path while it exists; null for what is written in place.
const char* temporaryOutputPath(const OutputFile& output) noexcept;
#if defined(_WIN32)
const wchar_t* temporaryOutputPathWide(const OutputFile& output) noexcept;
#endif

}  // namespace diamond2
