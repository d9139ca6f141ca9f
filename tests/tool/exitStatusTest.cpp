// The README's table of exit statuses says what the tool's --help says: the tool lists them
// from its own table, the README is written by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "helpText.h"
#include "toolRunner.h"

namespace {

// The rows under the "| Status | Cause |" heading, without their code marks.
StatusTable readmeTable(const std::string& path)
{
    StatusTable table;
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
    const StatusTable shown = helpExitStatuses(std::string(help.out.begin(), help.out.end()));
    const StatusTable documented = readmeTable(DIAMOND2_README);
    ASSERT_FALSE(documented.empty()) << "no table of exit statuses in " << DIAMOND2_README;
    for (std::size_t i = 0; i < std::max(shown.size(), documented.size()); ++i) {
        const auto row = [i](const StatusTable& table) {
            return i < table.size() ? table[i].first + ": " + table[i].second : std::string("(none)");
        };
        EXPECT_EQ(row(shown), row(documented)) << "row " << i + 1 << ": --help, then README.md";
    }
}

}  // namespace
