// SPDX-License-Identifier: BSD-2-Clause
// The Windows tool's key from the environment, in its own process, where the test can look at
// what the process still holds of it: the key is the value's UTF-8, and the variable is gone
// from the process's environment block (what another program of the user reads of it, and what
// a child inherits) and from the C runtime's two copies, its value's characters nowhere left in
// the block. Copies that the system and the C runtime made while this test set the variable,
// and freed, lie in the heap beyond the block's end, out of the tool's reach: the test looks at
// the block itself. (The Linux tool's test looks at /proc, which wine's process does not show
// the Windows block in.)
#include <gtest/gtest.h>

#include <windows.h>
#include <winternl.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>

#include "../testData.h"
#include "diamond2_native.h"
#include "failure.h"
#include "keySource.h"

namespace {

const wchar_t kName[] = L"DIAMOND2_SECRETS_TEST_KEY";
// "key: clé ключ 鍵", and its UTF-8. The value lives in the program's constants, out of the
// heap that the block may lie in, and every copy this test makes of it is wiped before it is
// freed, so that what the test finds there is the process's own.
const wchar_t kValue[] = L"key: cl\u00e9 \u043a\u043b\u044e\u0447 \u9375";
const Bytes kUtf8 = {0x6b, 0x65, 0x79, 0x3a, 0x20, 0x63, 0x6c, 0xc3, 0xa9, 0x20, 0xd0,
                     0xba, 0xd0, 0xbb, 0xd1, 0x8e, 0xd1, 0x87, 0x20, 0xe9, 0x8d, 0xb5};

// The bytes of the process's environment block, from its parameters, up to the empty entry
// that ends it. (GCC takes the segment read in NtCurrentTeb for an access to an empty
// array and warns of it.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
std::string blockMemory()
{
    const auto* parameters = NtCurrentTeb()->ProcessEnvironmentBlock->ProcessParameters;
    // The block's pointer follows the command line in the parameters.
    const auto* environment = *reinterpret_cast<const wchar_t* const*>(
        reinterpret_cast<const char*>(&parameters->CommandLine) + sizeof(UNICODE_STRING));
    const wchar_t* end = environment;
    while (*end != L'\0') end += std::wcslen(end) + 1;
    return std::string(reinterpret_cast<const char*>(environment), reinterpret_cast<const char*>(end));
}
#pragma GCC diagnostic pop

bool blockHoldsValue()
{
    std::string memory = blockMemory();
    const std::string_view units(reinterpret_cast<const char*>(kValue), sizeof kValue - sizeof(wchar_t));
    const bool found = memory.find(units) != std::string::npos;
    diamond2_wipe(memory.data(), memory.size());
    return found;
}

TEST(WindowsToolSecrets, AKeyVariableIsItsUtf8AndIsWipedFromTheProcess)
{
    // In the block and in the C runtime's copies, as a variable the process started with is.
    std::wstring assignment = std::wstring(kName) + L"=" + kValue;
    ASSERT_EQ(_wputenv(assignment.c_str()), 0);
    diamond2_wipe(assignment.data(), assignment.size() * sizeof(wchar_t));
    ASSERT_NE(GetEnvironmentVariableW(kName, nullptr, 0), 0u);
    ASSERT_NE(_wgetenv(kName), nullptr);
    ASSERT_TRUE(blockHoldsValue()) << "the value is not where this test looks for it";

    KeyRequest request;
    request.environment = "DIAMOND2_SECRETS_TEST_KEY";
    KeyBytes key;
    ASSERT_EQ(obtainKey(request, key), kExitSuccess);
    EXPECT_EQ(Bytes(key.bytes(), key.bytes() + key.length), kUtf8);

    EXPECT_EQ(GetEnvironmentVariableW(kName, nullptr, 0), 0u);
    EXPECT_EQ(_wgetenv(kName), nullptr);
    EXPECT_EQ(std::getenv("DIAMOND2_SECRETS_TEST_KEY"), nullptr);
    EXPECT_FALSE(blockHoldsValue()) << "the value's characters are still in the block's memory";
}

}  // namespace
