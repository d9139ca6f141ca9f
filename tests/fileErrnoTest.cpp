// SPDX-License-Identifier: BSD-2-Clause
// What the native file functions leave in errno when they fail: the reason the system gave
// for the operation that failed, taken at the failure and kept through the clean-up after it,
// or 0 when the refusal is the library's own. Python's OSError subclasses are made from it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "diamond2.hpp"
#include "testSupport.h"

namespace fs = std::filesystem;

namespace {

const Bytes kKey = {'e', 'r', 'r', 'n', 'o', 0, 0xFF};

struct ErrnoCase {
    const char* name;
    bool decrypting;
    std::string source, destination;
    int code;
    int error;
};

TEST(NativeFileErrno, EachFailureLeavesTheSystemsReasonOrZero)
{
    TemporaryFolder folder;
    const diamond2::Cipher cipher(kKey, 1);
    writeFile(folder.file("plain"), randomBytes(5000, 3));
    fs::create_directory(folder.file("folder"));
    std::vector<ErrnoCase> cases = {
        {"missing source", false, folder.file("none"), folder.file("out"), DIAMOND2_ERROR_SOURCE, ENOENT},
        {"destination in no folder", false, folder.file("plain"), folder.file("none/out"), DIAMOND2_ERROR_DESTINATION,
         ENOENT},
        {"destination is a folder", false, folder.file("plain"), folder.file("folder"), DIAMOND2_ERROR_DESTINATION,
         EISDIR},
        {"source is a folder", false, folder.file("folder"), folder.file("out"), DIAMOND2_ERROR_READ, EISDIR},
        {"destination is the source", false, folder.file("plain"), folder.file("./plain"),
         DIAMOND2_ERROR_DESTINATION, 0},
        {"source is no encrypted file", true, folder.file("plain"), folder.file("out"), DIAMOND2_ERROR_NOT_ENCRYPTED,
         0},
    };
    if (fs::is_character_file("/dev/full")) {
        // Through a link, which a failing call may remove, never the device itself.
        fs::create_symlink("/dev/full", folder.file("full"));
        cases.push_back({"full disk", false, folder.file("plain"), folder.file("full"), DIAMOND2_ERROR_WRITE, ENOSPC});
    }
    for (const ErrnoCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto call = c.decrypting ? diamond2_decrypt_file : diamond2_encrypt_file;
        // A stale value that no case leaves, so that a call that sets nothing shows.
        errno = ENOTTY;
        const int code = call(cipher.handle(), c.source.c_str(), c.destination.c_str(), nullptr);
        const int error = errno;
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(error, c.error) << std::strerror(error);
    }
}

}  // namespace
