// SPDX-License-Identifier: BSD-2-Clause
// Automation strings off Windows, in the Windows memory layout: a 32-bit byte length just
// before the string pointer, the bytes, then two zero bytes. Null has length 0.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "allocation.h"
#include "secureZero.h"
#include "systemServices.h"

namespace diamond2 {
namespace {

constexpr std::size_t kPrefixBytes = sizeof(std::uint32_t);
constexpr std::size_t kTerminatorBytes = 2;

unsigned char* blockOf(BSTR text) { return reinterpret_cast<unsigned char*>(text) - kPrefixBytes; }

std::uint32_t byteLength(BSTR text)
{
    if (text == nullptr) return 0;
    std::uint32_t prefix;
    std::memcpy(&prefix, blockOf(text), kPrefixBytes);
    return prefix;
}

BSTR allocateString(const char* bytes, unsigned int length)
{
    const std::size_t total = std::size_t{length} + kPrefixBytes + kTerminatorBytes;
    if (total < length || !allocationPermitted(AllocationKind::resultString, length)) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(total));
    if (block == nullptr) return nullptr;
    const std::uint32_t prefix = length;
    std::memcpy(block, &prefix, kPrefixBytes);
    unsigned char* data = block + kPrefixBytes;
    // Without source bytes the contents are left as they are, as on Windows.
    if (bytes != nullptr && length != 0) std::memcpy(data, bytes, length);
    std::memset(data + length, 0, kTerminatorBytes);
    return reinterpret_cast<BSTR>(data);
}

void freeString(BSTR text)
{
    if (text == nullptr) return;
    // A result may hold decrypted data, which must not stay behind in freed memory.
    const std::size_t total = std::size_t{byteLength(text)} + kPrefixBytes + kTerminatorBytes;
    secureZero(blockOf(text), total);
    noteRelease(AllocationKind::resultString, blockOf(text), total);
    std::free(blockOf(text));
}

}  // namespace
}  // namespace diamond2

extern "C" BSTR SysAllocStringByteLen(const char* bytes, unsigned int length) noexcept
{
    return diamond2::allocateString(bytes, length);
}

extern "C" unsigned int SysStringByteLen(BSTR text) noexcept { return diamond2::byteLength(text); }

extern "C" void SysFreeString(BSTR text) noexcept { diamond2::freeString(text); }
