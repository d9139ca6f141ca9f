// SPDX-License-Identifier: BSD-2-Clause
// The exports called from assembly exactly as the Windows calling convention of the build lets a
// client call them (32-bit __stdcall or the x64 convention), at every stack alignment a client
// may have (on x86 four bytes only, as code of Visual Basic 6 or older Visual C++ keeps it; on
// x64 16 bytes, at each 16-byte place of a 64-byte line): a fast path that took more alignment
// for granted would fault. Checked after each call: the registers the caller keeps, the stack
// above the arguments, the stack pointer and the result register; the mode goes in with bits
// above its 16 that the callee must ignore.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "callingConvention.h"
#include "dllClient.h"

namespace {

// Above the mode's 16 bits: what a 32-bit slot or a 64-bit register may hold there.
constexpr std::uint64_t kAboveTheMode = 0x01234567DEAD0000;

ExportCall makeCall(std::uint64_t function, std::initializer_list<std::uint64_t> arguments, std::uint64_t stackOffset,
                    bool floating = false)
{
    ExportCall call{};
    call.function = function;
    std::size_t i = 0;
    for (std::uint64_t argument : arguments) call.arguments[i++] = argument;
    call.count = arguments.size();
    call.stackOffset = stackOffset;
    call.floating = floating ? 1 : 0;
    return call;
}

// What the caller of this architecture finds in a word it gave the callee to keep.
std::uint64_t kept(std::uint64_t sentinel) { return static_cast<std::uintptr_t>(sentinel); }

#if defined(__i386__)
// The x87 stack's top after the call: 0 when the callee left it as it found it.
std::uint64_t x87Top(const ExportCall& call) { return (call.x87Status >> 11) & 7; }
#endif

// Everything a callee that keeps the convention leaves as it was, and the stack pointer where
// the convention puts it: above the arguments on x86, where __stdcall callees pop them.
void expectConventionKept(const ExportCall& call, const std::string& what)
{
    for (std::size_t i = 0; i < kPreservedRegisters; ++i)
        EXPECT_EQ(call.registers[i], kept(kCallSentinels.registers[i])) << what << ": preserved register " << i;
    for (std::size_t i = 0; i < 2 * kPreservedVectors; ++i)
        EXPECT_EQ(call.vectors[i], kCallSentinels.vectors[i]) << what << ": xmm" << 6 + i / 2;
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(call.canaries[i], kept(kCallSentinels.canaries[i]))
            << what << ": the stack above the call, word " << i;
#if defined(__i386__)
    EXPECT_EQ(call.stackMove, static_cast<std::int64_t>(4 * call.count)) << what << ": the callee pops its arguments";
    EXPECT_EQ(x87Top(call), 0u) << what << ": the x87 stack as it was";
#else
    EXPECT_EQ(call.stackMove, 0) << what << ": the stack pointer as it was";
#endif
}

std::string where(std::uint64_t offset) { return std::to_string(offset) + " bytes below the boundary"; }

TEST(CallingConvention, TheCallerTellsAKeptConventionFromABrokenOne)
{
    for (std::uint64_t offset = 0; offset < kStackBoundary; offset += kStackStep) {
        ExportCall probe = makeCall(addressOfFunction(conventionProbe), {1, 2, 3}, offset);
        callExport(&probe);
        expectConventionKept(probe, "probe, " + where(offset));
        // At its entry the return address lies on the stack pointer of the call, less one word.
        EXPECT_EQ((probedStack + sizeof(void*) + offset) % kStackBoundary, 0u) << where(offset);
    }

    ExportCall rogue = makeCall(addressOfFunction(conventionRogue), {1, 2, 3}, 0);
    callExport(&rogue);
    for (std::size_t i = 0; i < kPreservedRegisters; ++i)
        EXPECT_NE(rogue.registers[i], kept(kCallSentinels.registers[i])) << "preserved register " << i;
    for (std::size_t i = 0; i < 2 * kPreservedVectors; ++i)
        EXPECT_NE(rogue.vectors[i], kCallSentinels.vectors[i]) << "xmm" << 6 + i / 2;
    EXPECT_NE(rogue.canaries[0], kept(kCallSentinels.canaries[0]));
    // A result register the callee did not write holds what it held at the call.
    EXPECT_EQ(rogue.result, kept(kCallSentinels.result));
#if defined(__i386__)
    EXPECT_EQ(rogue.stackMove, 0);
    EXPECT_NE(x87Top(rogue), 0u);
#else
    EXPECT_EQ(rogue.floatingResult, kCallSentinels.floatingResult);
#endif
}

TEST(CallingConvention, ByteStringExportsKeepItAtEveryStackAlignment)
{
    ASSERT_TRUE(loaded());
    // Enough blocks for every bulk path, in both block sizes.
    const Bytes data = randomBytes(4099, 11), key = textBytes("an aligned key");
    for (std::int16_t mode : {std::int16_t{1}, std::int16_t{4}}) {
        const Bytes expected = encryptBytes(data, key, mode);
        const std::uint64_t modeArgument = kAboveTheMode | static_cast<std::uint16_t>(mode);
        for (std::uint64_t offset = 0; offset < kStackBoundary; offset += kStackStep) {
            const std::string what = "mode " + std::to_string(mode) + ", " + where(offset);
            OwnedBstr dataString(data), keyString(key);
            ExportCall encrypting =
                makeCall(addressOfFunction(diamond2().encrypt),
                         {addressOf(&dataString.value), addressOf(&keyString.value), modeArgument}, offset);
            callExport(&encrypting);
            OwnedBstr cipher(reinterpret_cast<BSTR>(static_cast<std::uintptr_t>(encrypting.result)));
            EXPECT_EQ(cipher.bytes(), expected) << what;
            expectConventionKept(encrypting, "encrypting, " + what);

            ExportCall decrypting =
                makeCall(addressOfFunction(diamond2().decrypt),
                         {addressOf(&cipher.value), addressOf(&keyString.value), modeArgument}, offset);
            callExport(&decrypting);
            OwnedBstr plain(reinterpret_cast<BSTR>(static_cast<std::uintptr_t>(decrypting.result)));
            EXPECT_EQ(plain.bytes(), data) << what;
            expectConventionKept(decrypting, "decrypting, " + what);
        }
    }
}

TEST(CallingConvention, FileExportsKeepItAtEveryStackAlignment)
{
    ASSERT_TRUE(loaded());
    TemporaryFolder folder;
    const std::string plain = folder.file("plain.bin"), encrypted = folder.file("plain.d2"),
                      restored = folder.file("restored.bin");
    const Bytes data = randomBytes(40000, 5), key = textBytes("a file key");
    writeFile(plain, data);
    const Bytes expected = encryptBytes(data, key, 4);
    for (std::uint64_t offset = 0; offset < kStackBoundary; offset += kStackStep) {
        OwnedBstr keyString(key);
        ExportCall encrypting = makeCall(
            addressOfFunction(diamond2().encryptFile),
            {addressOf(plain.c_str()), addressOf(encrypted.c_str()), addressOf(&keyString.value), kAboveTheMode | 4},
            offset);
        callExport(&encrypting);
        // An int32_t result: the upper half of rax is not part of it.
        EXPECT_EQ(static_cast<std::int32_t>(encrypting.result), static_cast<std::int32_t>(expected.size()))
            << where(offset);
        EXPECT_EQ(readFile(encrypted), expected) << where(offset);
        expectConventionKept(encrypting, "encrypting a file, " + where(offset));

        ExportCall decrypting = makeCall(
            addressOfFunction(diamond2().decryptFile),
            {addressOf(encrypted.c_str()), addressOf(restored.c_str()), addressOf(&keyString.value), kAboveTheMode | 4},
            offset);
        callExport(&decrypting);
        EXPECT_EQ(static_cast<std::int32_t>(decrypting.result), static_cast<std::int32_t>(data.size()))
            << where(offset);
        EXPECT_EQ(readFile(restored), data) << where(offset);
        expectConventionKept(decrypting, "decrypting a file, " + where(offset));
    }
}

TEST(CallingConvention, VersionComesBackInTheResultRegister)
{
    ASSERT_TRUE(loaded());
    const double expected = 1.1;
    std::uint64_t expectedBits = 0;
    std::memcpy(&expectedBits, &expected, sizeof expected);
    for (std::uint64_t offset = 0; offset < kStackBoundary; offset += kStackStep) {
        ExportCall call = makeCall(addressOfFunction(diamond2().version), {}, offset, true);
        callExport(&call);
        // st(0) stored as a double on x86, xmm0's low half on x64: every bit of 1.1.
        EXPECT_EQ(call.floatingResult, expectedBits) << where(offset);
        expectConventionKept(call, "cGetVersion, " + where(offset));
    }
}

}  // namespace
