// SPDX-License-Identifier: BSD-2-Clause
// The parts of --help that tests hold the documents against, read as CLI11 lays them out: a
// heading line, then entries indented by two spaces, their text after a run of spaces.
#include "helpText.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace {

bool isNumber(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(c) != 0; });
}

// The lines after the heading line, up to the first empty one.
std::vector<std::string> section(const std::string& help, const std::string& heading)
{
    std::vector<std::string> lines;
    std::istringstream in(help);
    std::string line;
    while (std::getline(in, line) && line != heading) {
    }
    while (std::getline(in, line) && !trimmed(line).empty()) lines.push_back(line);
    return lines;
}

// The entry's own column: what comes before the first run of two spaces after its indent.
std::string entryColumn(const std::string& line)
{
    const std::string entry = line.substr(2);
    return entry.substr(0, entry.find("  "));
}

}  // namespace

std::string trimmed(const std::string& text)
{
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) return "";
    return text.substr(start, text.find_last_not_of(' ') - start + 1);
}

StatusTable helpExitStatuses(const std::string& help)
{
    StatusTable table;
    for (const std::string& line : section(help, "Exit status:")) {
        const std::size_t gap = line.find("  ", 2);
        if (line.rfind("  ", 0) == 0 && gap != std::string::npos && isNumber(line.substr(2, gap - 2)))
            table.emplace_back(line.substr(2, gap - 2), trimmed(line.substr(gap)));
        else if (!table.empty())
            table.back().second += " " + trimmed(line);
    }
    return table;
}

std::vector<std::string> helpCommands(const std::string& help)
{
    std::vector<std::string> commands;
    for (const std::string& line : section(help, "Subcommands:"))
        if (line.rfind("  ", 0) == 0 && line[2] != ' ') commands.push_back(entryColumn(line));
    return commands;
}

std::vector<std::string> helpOptions(const std::string& help)
{
    std::vector<std::string> options;
    for (const std::string& line : section(help, "Options:")) {
        if (line.rfind("  -", 0) != 0) continue;  // a description continued on its own line
        std::istringstream words(entryColumn(line));
        std::string names, value;
        words >> names >> value;
        std::string option = names;
        // A value's name is in capitals, before the type that CLI11 adds after a colon.
        value = value.substr(0, value.find(':'));
        if (!value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return std::isupper(c) != 0; }))
            option += " " + value;
        options.push_back(option);
    }
    return options;
}
