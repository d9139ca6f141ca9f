// SPDX-License-Identifier: BSD-2-Clause
// Known answers from independent models of the cipher, one row of a data file each: byte
// strings through the exports (both directions), and the beginning and end of forward tables.
#include <gtest/gtest.h>

#include "testSupport.h"

using namespace diamond2;

namespace {

using Row = std::vector<std::string>;

const std::vector<Row> kByteStringRows = readRows(std::string(DIAMOND2_TEST_DATA) + "/byte-strings.txt");
const std::vector<Row> kKeyScheduleRows = readRows(std::string(DIAMOND2_TEST_DATA) + "/key-schedules.txt");

std::string byteStringName(const testing::TestParamInfo<Row>& info)
{
    return nameRow(kByteStringRows, info.index, describeByteStringRow);
}

// block16_rounds15_key5
std::string keyScheduleName(const testing::TestParamInfo<Row>& info)
{
    return nameRow(kKeyScheduleRows, info.index, [](const Row& row) {
        return row.size() < 3 ? std::string("incomplete")
                              : "block" + row[0] + "_rounds" + row[1] + "_key" + std::to_string(row[2].size() / 2);
    });
}

class ByteStringAnswer : public testing::TestWithParam<Row> {};

TEST_P(ByteStringAnswer, EncryptsAndDecrypts)
{
    const auto& row = GetParam();
    ASSERT_EQ(row.size(), 4u);
    const auto mode = static_cast<std::int16_t>(std::stoi(row[0]));
    const Bytes key = fromHex(row[1]), data = fromHex(row[2]), cipher = fromHex(row[3]);
    EXPECT_EQ(toHex(encryptBytes(data, key, mode)), row[3]);
    EXPECT_EQ(toHex(decryptBytes(cipher, key, mode)), row[2]);
}

INSTANTIATE_TEST_SUITE_P(Vectors, ByteStringAnswer, testing::ValuesIn(kByteStringRows), byteStringName);

class KeyScheduleAnswer : public testing::TestWithParam<Row> {};

TEST_P(KeyScheduleAnswer, BuildsTheForwardTable)
{
    const auto& row = GetParam();
    ASSERT_EQ(row.size(), 5u);
    const auto blockSize = static_cast<std::uint32_t>(std::stoul(row[0]));
    const auto rounds = static_cast<std::uint32_t>(std::stoul(row[1]));
    const Bytes key = fromHex(row[2]);
    SboxSet set;
    ASSERT_EQ(buildSboxSet(set, key.data(), static_cast<std::uint32_t>(key.size()), rounds, 0, blockSize),
              kBuildSucceeded);
    const Bytes table(set.forwardBoxes, set.forwardBoxes + tableSize(set));
    releaseSboxSet(set);
    EXPECT_EQ(toHex(Bytes(table.begin(), table.begin() + 64)), row[3]);
    EXPECT_EQ(toHex(Bytes(table.end() - 16, table.end())), row[4]);
}

INSTANTIATE_TEST_SUITE_P(Vectors, KeyScheduleAnswer, testing::ValuesIn(kKeyScheduleRows), keyScheduleName);

}  // namespace
