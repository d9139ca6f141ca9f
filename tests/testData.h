// SPDX-License-Identifier: BSD-2-Clause
// Test data shared by the native and the Windows suites: hex, seeded random bytes, the rows
// of the known-answer files and their test names, and whole files read and written.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

inline Bytes fromHex(const std::string& hex)
{
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

inline std::string toHex(const Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (std::uint8_t b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

inline Bytes randomBytes(std::size_t count, std::uint32_t seed)
{
    std::mt19937 generator(seed);
    Bytes bytes(count);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
    return bytes;
}

// The whitespace-separated fields of every line of a data file but comments and blank lines.
inline std::vector<std::vector<std::string>> readRows(const std::string& path)
{
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::vector<std::string> row;
        for (std::string field; fields >> field;) row.push_back(field);
        rows.push_back(row);
    }
    return rows;
}

// A test name for row index of rows from what the row holds (named by describe), with _2, _3
// and so on after earlier rows of the same name, so that a failure says which case it was.
template <typename Describe>
std::string nameRow(const std::vector<std::vector<std::string>>& rows, std::size_t index, Describe describe)
{
    const std::string name = describe(rows[index]);
    int same = 1;
    for (std::size_t i = 0; i < index; ++i) same += describe(rows[i]) == name ? 1 : 0;
    return same == 1 ? name : name + "_" + std::to_string(same);
}

// A row of byte-strings.txt by its mode and its key and data lengths: mode1_key16_data17,
// modeMinus1_key10_data3.
inline std::string describeByteStringRow(const std::vector<std::string>& row)
{
    if (row.size() < 3) return "incomplete";
    std::string mode = row[0][0] == '-' ? "Minus" + row[0].substr(1) : row[0];
    for (char& c : mode)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return "mode" + mode + "_key" + std::to_string(row[1].size() / 2) + "_data" + std::to_string(row[2].size() / 2);
}

inline Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}
