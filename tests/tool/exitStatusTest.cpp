// The README's table of exit statuses says what the tool's --help says: the tool lists them
// from its own table, the README is written by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "toolRunner.h"

namespace {

using Table = std::vector<std::pair<std::string, std::string>>;  // status, cause

std::string trimmed(const std::string& text)
{
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) return "";
    return text.substr(start, text.find_last_not_of(' ') - start + 1);
}

bool isNumber(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(c) != 0; });
}

// "Exit status:" and its lines "  N  cause", a wrapped cause going on in lines indented further.
Table helpTable(const std::string& help)
{
    Table table;
    std::istringstream lines(help);
    std::string line;
    while (std::getline(lines, line) && line != "Exit status:") {
    }
    while (std::getline(lines, line) && !trimmed(line).empty()) {
        const std::size_t gap = line.find("  ", 2);
        if (line.rfind("  ", 0) == 0 && gap != std::string::npos && isNumber(line.substr(2, gap - 2)))
            table.emplace_back(line.substr(2, gap - 2), trimmed(line.substr(gap)));
        else if (!table.empty())
            table.back().second += " " + trimmed(line);
    }
    return table;
}

// The rows under the "| Status | Cause |" heading, without their code marks.
Table readmeTable(const std::string& path)
{
    Table table;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line) && line.rfind("| Status | Cause |", 0) != 0) {
    }
    std::getline(in, line);  // |---|---|
    while (std::getline(in, line) && line.rfind("|", 0) == 0) {
        line.erase(std::remove(line.begin(), line.end(), '`'), line.end());
        const std::size_t middle = line.find('|', 1);
        const std::size_t end = line.rfind('|');
        if (middle == std::string::npos || end <= middle) break;
        table.emplace_back(trimmed(line.substr(1, middle - 1)), trimmed(line.substr(middle + 1, end - middle - 1)));
    }
    return table;
}

TEST(ToolHelp, ListsTheExitStatusesAsTheReadmeDoes)
{
    const ToolRun help = runTool(ToolCall{{"--help"}, "", std::nullopt, {}});
    ASSERT_EQ(help.status, 0) << help.err;
    const Table shown = helpTable(std::string(help.out.begin(), help.out.end()));
    const Table documented = readmeTable(DIAMOND2_README);
    ASSERT_FALSE(documented.empty()) << "no table of exit statuses in " << DIAMOND2_README;
    for (std::size_t i = 0; i < std::max(shown.size(), documented.size()); ++i) {
        const auto row = [i](const Table& table) {
            return i < table.size() ? table[i].first + ": " + table[i].second : std::string("(none)");
        };
        EXPECT_EQ(row(shown), row(documented)) << "row " << i + 1 << ": --help, then README.md";
    }
}

}  // namespace
