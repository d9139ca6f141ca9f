// SPDX-License-Identifier: BSD-2-Clause
// The two ways examples/Diamond2.bas passes bytes to the DLL, reproduced with the Win32 calls a
// VBA Declare makes, since no VBA runs here. The String way: a Declare hands a String argument
// to the DLL as its ANSI form (WideCharToMultiByte in the process's code page, into a new BSTR)
// and turns a String result from the DLL into text (MultiByteToWideChar), so ciphertext kept in
// a String crosses the code page twice. The byte-array way: the module copies a Byte() into a
// BSTR with SysAllocStringByteLen, passes the variable's address, measures the result with
// SysStringByteLen, copies it out with kernel32's RtlMoveMemory and frees it with
// SysFreeString: no conversion at all.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dllClient.h"

namespace {

using MoveMemory = void(WINAPI*)(void* destination, const void* source, SIZE_T length);

// kernel32's RtlMoveMemory, which the module declares as CopyMemory.
MoveMemory copyMemory()
{
    static const MoveMemory function = reinterpret_cast<MoveMemory>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "RtlMoveMemory")));
    return function;
}

// The module's NewText: a BSTR of exactly the bytes of a Byte().
BSTR newText(const Bytes& bytes)
{
    return SysAllocStringByteLen(bytes.empty() ? nullptr : reinterpret_cast<const char*>(bytes.data()),
                                 static_cast<UINT>(bytes.size()));
}

// The module's TakeBytes: the result's bytes into a Byte(), the BSTR wiped and freed.
Bytes takeBytes(BSTR text)
{
    const UINT length = SysStringByteLen(text);
    Bytes bytes(length);
    if (length > 0) {
        copyMemory()(bytes.data(), text, length);
        const Bytes zeros(length);
        copyMemory()(text, zeros.data(), length);
    }
    SysFreeString(text);
    return bytes;
}

// Diamond2EncryptBytes and Diamond2DecryptBytes: the exports called with the addresses of the
// variables that hold the arguments' BSTRs.
Bytes byteArrayWay(CipherFunction function, const Bytes& data, const Bytes& key, std::int16_t mode)
{
    BSTR dataText = newText(data), keyText = newText(key);
    const Bytes result = takeBytes(function(&dataText, &keyText, mode));
    SysFreeString(keyText);
    SysFreeString(dataText);
    return result;
}

// A String result of a Declare: the DLL's bytes read as text of the code page.
std::wstring stringResult(const Bytes& bytes, UINT codePage)
{
    if (bytes.empty()) return {};
    const auto* ansi = reinterpret_cast<const char*>(bytes.data());
    const int count = static_cast<int>(bytes.size());
    std::wstring text(static_cast<std::size_t>(MultiByteToWideChar(codePage, 0, ansi, count, nullptr, 0)), L'\0');
    MultiByteToWideChar(codePage, 0, ansi, count, text.data(), static_cast<int>(text.size()));
    return text;
}

// A String argument of a Declare: the text's ANSI form in the code page, the bytes the DLL reads.
Bytes stringArgument(const std::wstring& text, UINT codePage)
{
    if (text.empty()) return {};
    const int count = static_cast<int>(text.size());
    Bytes bytes(static_cast<std::size_t>(WideCharToMultiByte(codePage, 0, text.data(), count, nullptr, 0, nullptr, nullptr)));
    WideCharToMultiByte(codePage, 0, text.data(), count, reinterpret_cast<char*>(bytes.data()), static_cast<int>(bytes.size()),
                        nullptr, nullptr);
    return bytes;
}

// Bytes the DLL gave, kept in a String, and given back to the DLL.
Bytes throughString(const Bytes& bytes, UINT codePage) { return stringArgument(stringResult(bytes, codePage), codePage); }

std::string hexList(const std::vector<int>& values)
{
    std::string text;
    char hex[4];
    for (const int value : values) {
        std::snprintf(hex, sizeof hex, "%02x", value);
        text += (text.empty() ? "" : " ") + std::string(hex);
    }
    return text;
}

Bytes everyByteValue()
{
    Bytes bytes(256);
    for (int i = 0; i < 256; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    return bytes;
}

TEST(VbaConversions, TheByteArrayWayGivesTheKnownAnswers)
{
    ASSERT_TRUE(loaded());
    ASSERT_NE(copyMemory(), nullptr) << "kernel32.dll exports no RtlMoveMemory";
    const auto rows = readRows(std::string(DIAMOND2_TEST_DATA) + "/byte-strings.txt");
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows) {
        const auto mode = static_cast<std::int16_t>(std::stoi(row[0]));
        const Bytes key = fromHex(row[1]), data = fromHex(row[2]), sealed = fromHex(row[3]);
        EXPECT_EQ(byteArrayWay(diamond2().encrypt, data, key, mode), sealed) << describeByteStringRow(row);
        EXPECT_EQ(byteArrayWay(diamond2().decrypt, sealed, key, mode), data) << describeByteStringRow(row);
    }
}

// All 256 byte values, as data and as key, and the ciphertext they give, which holds any value.
TEST(VbaConversions, TheByteArrayWayKeepsEveryByteValue)
{
    ASSERT_TRUE(loaded());
    const Bytes values = everyByteValue();
    for (const std::int16_t mode : {std::int16_t{1}, std::int16_t{4}}) {
        const Bytes sealed = byteArrayWay(diamond2().encrypt, values, values, mode);
        EXPECT_EQ(sealed, encryptBytes(values, values, mode)) << "mode " << mode;
        EXPECT_EQ(byteArrayWay(diamond2().decrypt, sealed, values, mode), values) << "mode " << mode;
    }
    BSTR text = newText(values);
    EXPECT_EQ(SysStringByteLen(text), 256u);
    EXPECT_EQ(takeBytes(text), values);
}

struct CodePageCase {
    UINT codePage;
    bool losesBytes;  // whether the String way loses bytes in it
};

class StringWay : public testing::TestWithParam<CodePageCase> {};

// Each byte value alone, as ciphertext ends, and a ciphertext of every kind of byte.
TEST_P(StringWay, KeepsCiphertextOnlyInASingleByteCodePage)
{
    ASSERT_TRUE(loaded());
    const CodePageCase page = GetParam();
    ASSERT_NE(MultiByteToWideChar(page.codePage, 0, "a", 1, nullptr, 0), 0) << "no code page " << page.codePage;
    std::vector<int> lost;
    for (int value = 0; value < 256; ++value) {
        const Bytes alone{static_cast<std::uint8_t>(value)};
        if (throughString(alone, page.codePage) != alone) lost.push_back(value);
    }
    const Bytes key = textBytes("secret key"), data = everyByteValue();
    const Bytes sealed = encryptBytes(data, key, 1), kept = throughString(sealed, page.codePage);
    std::size_t changed = kept.size() == sealed.size() ? 0 : sealed.size();
    for (std::size_t i = 0; changed == 0 && i < sealed.size(); ++i) changed += kept[i] != sealed[i];
    const bool decrypts = decryptBytes(kept, key, 1) == data;
    std::printf("code page %u, the String way: %zu of 256 byte values lost alone%s%s; a ciphertext of %zu bytes comes "
                "back as %zu bytes%s, and %s\n",
                page.codePage, lost.size(), lost.empty() ? "" : ": ", hexList(lost).c_str(), sealed.size(), kept.size(),
                changed == 0 ? " unchanged" : " changed", decrypts ? "decrypts to its data" : "does not decrypt to its data");
    if (page.losesBytes) {
        EXPECT_FALSE(lost.empty());
        EXPECT_FALSE(decrypts);
    } else {
        EXPECT_TRUE(lost.empty()) << hexList(lost);
        EXPECT_TRUE(decrypts);
    }
}

INSTANTIATE_TEST_SUITE_P(CodePages, StringWay,
                         testing::Values(CodePageCase{1252, false}, CodePageCase{932, true}, CodePageCase{65001, true}),
                         [](const testing::TestParamInfo<CodePageCase>& page) {
                             return "CodePage" + std::to_string(page.param.codePage);
                         });

}  // namespace
