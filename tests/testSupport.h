// SPDX-License-Identifier: BSD-2-Clause
// Shared helpers of the tests: hex, byte strings, temporary folders, the plain forms kept as
// oracles (plain/plainForms.h), and allocation hooks that fail or watch allocations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cipher/sboxSet.h"
#include "diamond2.h"
#include "platform/allocation.h"
#include "ownedBstr.h"
#include "plain/plainForms.h"
#include "testData.h"

#if __has_include(<valgrind/valgrind.h>)
#  include <valgrind/valgrind.h>
#endif

// Empty when the two are equal; otherwise their sizes and the first offset where they differ,
// short enough for a failure message even for large buffers.
std::string describeDifference(const Bytes& actual, const Bytes& expected);

Bytes encryptBytes(const Bytes& data, const Bytes& key, std::int16_t mode);
Bytes decryptBytes(const Bytes& data, const Bytes& key, std::int16_t mode);

// Unoptimised, under a sanitizer or under valgrind: gigabytes through the cipher, seconds in an
// optimised build, take many minutes here, and the tests that need them are left out.
inline bool isSlowBuild()
{
#if !defined(__OPTIMIZE__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(RUNNING_ON_VALGRIND)
    return RUNNING_ON_VALGRIND != 0;
#else
    return false;
#endif
}

// The sanitizer this build runs under, as GCC and clang each tell it.
#if defined(__SANITIZE_ADDRESS__)
#  define DIAMOND2_TEST_ASAN 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define DIAMOND2_TEST_ASAN 1
#  endif
#endif
#if defined(__SANITIZE_THREAD__)
#  define DIAMOND2_TEST_TSAN 1
#elif defined(__has_feature)
#  if __has_feature(thread_sanitizer)
#    define DIAMOND2_TEST_TSAN 1
#  endif
#endif

// Under AddressSanitizer or ThreadSanitizer, whose runtimes make mlock succeed without locking.
inline bool memoryLocksAreStubbed()
{
#if defined(DIAMOND2_TEST_ASAN) || defined(DIAMOND2_TEST_TSAN)
    return true;
#else
    return false;
#endif
}

// A fresh folder under the system's temporary directory, removed with everything in it.
struct TemporaryFolder {
    std::filesystem::path path;
    TemporaryFolder();
    ~TemporaryFolder();
    std::string file(const std::string& name) const { return (path / name).string(); }
};

// Everything under a folder, as a comparable description: each file by its permission bits,
// size and contents (only the size for large ones), each link by its target, and the other
// kinds by name and permission bits. Files are compared byte for byte and mode for mode.
std::map<std::string, std::string> listFolder(const std::filesystem::path& folder);
std::string fileOfSize(std::uintmax_t size);

// Watches every allocation and release while it lives. failOn picks allocations to refuse:
// the n-th (from 1) of the given kind, or none when n is 0.
struct AllocationWatch {
    diamond2::AllocationKind failKind = diamond2::AllocationKind::scratch;
    int failAt = 0;
    int seen[3] = {0, 0, 0};
    int released[3] = {0, 0, 0};
    // What the watch let through and what came back, in blocks and bytes, and the released
    // blocks that still held a non-zero byte, per kind.
    int granted[3] = {0, 0, 0};
    std::size_t grantedBytes[3] = {0, 0, 0};
    std::size_t releasedBytes[3] = {0, 0, 0};
    int releasedUnwiped[3] = {0, 0, 0};
    AllocationWatch();
    ~AllocationWatch();
    void failOn(diamond2::AllocationKind kind, int n)
    {
        failKind = kind;
        failAt = n;
    }
    int allocations(diamond2::AllocationKind kind) const { return seen[static_cast<int>(kind)]; }
    int releases(diamond2::AllocationKind kind) const { return released[static_cast<int>(kind)]; }
    int unwipedReleases(diamond2::AllocationKind kind) const { return releasedUnwiped[static_cast<int>(kind)]; }
};
