// SPDX-License-Identifier: BSD-2-Clause
// The known answers that the Linux build checks, read from the same file, through the DLL:
// as byte strings in OleAut32 BSTRs and as files, byte for byte in both directions.
#include <gtest/gtest.h>

#include "dllClient.h"

namespace {

using Row = std::vector<std::string>;

const std::vector<Row> kRows = readRows(std::string(DIAMOND2_TEST_DATA) + "/byte-strings.txt");

std::string rowName(const testing::TestParamInfo<Row>& info)
{
    return nameRow(kRows, info.index, describeByteStringRow);
}

class KnownAnswer : public testing::TestWithParam<Row> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(loaded());
        const Row& row = GetParam();
        ASSERT_EQ(row.size(), 4u);
        mode = static_cast<std::int16_t>(std::stoi(row[0]));
        key = fromHex(row[1]);
        data = fromHex(row[2]);
        cipher = fromHex(row[3]);
    }
    std::int16_t mode = 0;
    Bytes key, data, cipher;
};

TEST_P(KnownAnswer, AsByteStrings)
{
    EXPECT_EQ(toHex(encryptBytes(data, key, mode)), GetParam()[3]);
    EXPECT_EQ(toHex(decryptBytes(cipher, key, mode)), GetParam()[2]);
}

TEST_P(KnownAnswer, AsFiles)
{
    TemporaryFolder folder;
    const std::string plain = folder.file("plain.bin"), encrypted = folder.file("plain.d2"),
                      restored = folder.file("restored.bin");
    writeFile(plain, data);
    EXPECT_EQ(encryptFile(plain, encrypted, key, mode), static_cast<std::int32_t>(cipher.size()));
    EXPECT_EQ(toHex(readFile(encrypted)), GetParam()[3]);
    EXPECT_EQ(decryptFile(encrypted, restored, key, mode), static_cast<std::int32_t>(data.size()));
    EXPECT_EQ(toHex(readFile(restored)), GetParam()[2]);
}

INSTANTIATE_TEST_SUITE_P(Vectors, KnownAnswer, testing::ValuesIn(kRows), rowName);

}  // namespace
