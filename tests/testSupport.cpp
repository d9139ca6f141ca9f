// SPDX-License-Identifier: BSD-2-Clause
// Shared helpers of the tests.
#include "testSupport.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <unistd.h>

using namespace diamond2;

std::string describeDifference(const Bytes& actual, const Bytes& expected)
{
    if (actual == expected) return "";
    std::size_t offset = 0;
    while (offset < actual.size() && offset < expected.size() && actual[offset] == expected[offset]) ++offset;
    return std::to_string(actual.size()) + " bytes where " + std::to_string(expected.size()) +
           " were expected, first difference at offset " + std::to_string(offset);
}

OwnedBstr::OwnedBstr(const Bytes& bytes)
    : value(SysAllocStringByteLen(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned int>(bytes.size())))
{
}

Bytes encryptBytes(const Bytes& data, const Bytes& key, std::int16_t mode)
{
    OwnedBstr dataString(data), keyString(key);
    OwnedBstr result(cDIAMOND2encrypt(&dataString.value, &keyString.value, mode));
    return result.bytes();
}

Bytes decryptBytes(const Bytes& data, const Bytes& key, std::int16_t mode)
{
    OwnedBstr dataString(data), keyString(key);
    OwnedBstr result(cDIAMOND2decrypt(&dataString.value, &keyString.value, mode));
    return result.bytes();
}

TemporaryFolder::TemporaryFolder()
{
    static std::atomic<int> counter{0};
    path = std::filesystem::temp_directory_path() /
           ("diamond2-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string fileOfSize(std::uintmax_t size) { return "file of " + std::to_string(size) + " bytes"; }

std::map<std::string, std::string> listFolder(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> listing;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).generic_string();
        const fs::file_status status = entry.symlink_status();
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o ", static_cast<unsigned>(status.permissions()) & 07777u);
        if (fs::is_symlink(status)) {
            listing[name] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (fs::is_regular_file(status)) {
            const std::uintmax_t size = fs::file_size(entry.path());
            listing[name] = mode + fileOfSize(size);
            if (size <= (1u << 20)) listing[name] += ": " + toHex(readFile(entry.path().string()));
        } else {
            listing[name] = mode + std::string(fs::is_directory(status)        ? "folder"
                                               : fs::is_fifo(status)           ? "pipe"
                                               : fs::is_character_file(status) ? "character device"
                                                                               : "other");
        }
    }
    return listing;
}

namespace {
AllocationWatch* activeWatch = nullptr;

bool watchMayAllocate(AllocationKind kind, std::size_t size)
{
    AllocationWatch& watch = *activeWatch;
    const int n = ++watch.seen[static_cast<int>(kind)];
    const bool permitted = !(kind == watch.failKind && n == watch.failAt);
    if (permitted) {
        ++watch.granted[static_cast<int>(kind)];
        watch.grantedBytes[static_cast<int>(kind)] += size;
    }
    return permitted;
}

void watchRelease(AllocationKind kind, const void* block, std::size_t size)
{
    AllocationWatch& watch = *activeWatch;
    ++watch.released[static_cast<int>(kind)];
    watch.releasedBytes[static_cast<int>(kind)] += size;
    const auto* bytes = static_cast<const std::uint8_t*>(block);
    if (std::any_of(bytes, bytes + size, [](std::uint8_t b) { return b != 0; }))
        ++watch.releasedUnwiped[static_cast<int>(kind)];
}

const AllocationHooks watchHooks{watchMayAllocate, watchRelease};
}  // namespace

AllocationWatch::AllocationWatch()
{
    activeWatch = this;
    setAllocationHooks(&watchHooks);
}

AllocationWatch::~AllocationWatch()
{
    setAllocationHooks(nullptr);
    activeWatch = nullptr;
}
