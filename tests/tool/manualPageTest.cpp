// SPDX-License-Identifier: BSD-2-Clause
// The manual page says what the program says: its commands, its options with the names of their
// values and its exit statuses are those of --help, and every long option it names anywhere is
// one the program has. The page is written by hand; --help comes from the program's own tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "helpText.h"
#include "toolRunner.h"

namespace {

// A line of roff as it reads: font changes and zero-width marks dropped, "\-" as "-".
std::string asRead(const std::string& line)
{
    std::string text;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\' || i + 1 == line.size()) {
            text += line[i];
            continue;
        }
        const char escape = line[++i];
        if (escape == 'f')
            ++i;  // \fB, \fI, \fR, \fP
        else if (escape == '-')
            text += '-';
        else if (escape != '%' && escape != '&')
            text += std::string("\\") + escape;
    }
    return text;
}

// A font macro's words (".B 0", ".BR \"CIPHER MODES\" ."), or a text line, as it reads.
std::string lineText(const std::string& line)
{
    if (line.empty() || line[0] != '.') return asRead(line);
    std::string words = line.substr(line.find(' ') == std::string::npos ? line.size() : line.find(' ') + 1);
    words.erase(std::remove(words.begin(), words.end(), '"'), words.end());
    return asRead(words);
}

bool endsEntry(const std::string& line)
{
    static const std::regex paragraph(R"(^\.(TP|PP|P|LP|SH|SS|RS|RE|nf|fi)\b.*)");
    return std::regex_match(line, paragraph);
}

struct Entry {
    std::string tag;
    std::string text;  // its lines joined by single spaces
};

struct ManualPage {
    std::map<std::string, std::vector<std::string>> sections;  // by .SH heading, comments left out
    std::vector<std::string> lines;

    // The tagged paragraphs (.TP, its tag line, then its text) of a section.
    std::vector<Entry> entries(const std::string& heading) const
    {
        std::vector<Entry> found;
        const std::vector<std::string>& body = sections.at(heading);
        for (std::size_t i = 0; i < body.size(); ++i) {
            if (body[i].rfind(".TP", 0) != 0 || i + 1 == body.size()) continue;
            Entry entry{trimmed(lineText(body[++i])), ""};
            while (i + 1 < body.size() && !endsEntry(body[i + 1]))
                entry.text += (entry.text.empty() ? "" : " ") + trimmed(lineText(body[++i]));
            found.push_back(entry);
        }
        return found;
    }
};

ManualPage readManualPage(const std::string& path)
{
    ManualPage page;
    std::ifstream in(path);
    std::string line;
    std::string heading;
    while (std::getline(in, line)) {
        if (line.rfind(".\\\"", 0) == 0) continue;
        page.lines.push_back(line);
        if (line.rfind(".SH ", 0) == 0) {
            heading = lineText(line);
            page.sections[heading];
        } else if (!heading.empty()) {
            page.sections[heading].push_back(line);
        }
    }
    return page;
}

std::string helpOf(const std::vector<std::string>& arguments)
{
    const ToolRun run = runTool(ToolCall{arguments, "", std::nullopt, {}});
    EXPECT_EQ(run.status, 0) << run.err;
    return std::string(run.out.begin(), run.out.end());
}

class ManualPageTest : public testing::Test {
protected:
    void SetUp() override
    {
        page = readManualPage(DIAMOND2_MANUAL_PAGE);
        for (const char* heading : {"COMMANDS", "OPTIONS", "EXIT STATUS"})
            ASSERT_EQ(page.sections.count(heading), 1u) << "no section " << heading << " in " << DIAMOND2_MANUAL_PAGE;
    }

    // The options of the program and of every command, as helpOptions gives them.
    std::set<std::string> programOptions() const
    {
        std::set<std::string> options;
        for (const std::vector<std::string>& call : std::vector<std::vector<std::string>>{
                 {"--help"}, {"encrypt", "--help"}, {"decrypt", "--help"}, {"selftest", "--help"}}) {
            const std::vector<std::string> listed = helpOptions(helpOf(call));
            EXPECT_FALSE(listed.empty()) << "no options in the help of " << call.front();
            options.insert(listed.begin(), listed.end());
        }
        return options;
    }

    ManualPage page;
};

TEST_F(ManualPageTest, ListsTheCommandsOfTheHelp)
{
    std::vector<std::string> documented;
    for (const Entry& entry : page.entries("COMMANDS")) documented.push_back(entry.tag);
    const std::vector<std::string> shown = helpCommands(helpOf({"--help"}));
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(documented, shown);
}

// Each group of OPTIONS opens with a line that says whose options follow ("The options of
// encrypt and decrypt:", "Of the program alone, before any command:"): a group holds, for each
// call it names, options that call's --help lists, and a call's groups hold all of them, so that
// no option is described for a command that refuses it.
TEST_F(ManualPageTest, DescribesTheOptionsOfEachHelpWithTheirValues)
{
    const std::vector<std::string> commands = helpCommands(helpOf({"--help"}));
    ASSERT_FALSE(commands.empty());
    std::map<std::string, std::set<std::string>> documented;  // by call: "program" or a command
    std::vector<std::string> scopes;
    bool inEntry = false;
    const std::vector<std::string>& body = page.sections.at("OPTIONS");
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i].rfind(".TP", 0) == 0 && i + 1 < body.size()) {
            EXPECT_FALSE(scopes.empty()) << "an option before any line that says whose it is: " << body[i + 1];
            const std::string tag = std::regex_replace(trimmed(lineText(body[++i])), std::regex(", "), ",");
            for (const std::string& scope : scopes) documented[scope].insert(tag);
            inEntry = true;
        } else if (endsEntry(body[i])) {
            inEntry = false;
        } else if (!inEntry && body[i].rfind('.', 0) != 0) {
            const std::string intro = lineText(body[i]);
            scopes.clear();
            if (intro.find("the program") != std::string::npos) scopes.push_back("program");
            for (const std::string& command : commands)
                if (intro.find("each command") != std::string::npos ||
                    std::regex_search(intro, std::regex("\\b" + command + "\\b")))
                    scopes.push_back(command);
            EXPECT_FALSE(scopes.empty()) << "names neither the program nor a command: " << intro;
        }
    }
    std::vector<std::string> calls = {"program"};
    calls.insert(calls.end(), commands.begin(), commands.end());
    for (const std::string& call : calls) {
        const std::vector<std::string> listed =
            helpOptions(helpOf(call == "program" ? std::vector<std::string>{"--help"}
                                                 : std::vector<std::string>{call, "--help"}));
        EXPECT_EQ(documented[call], std::set<std::string>(listed.begin(), listed.end())) << "the options of " << call;
    }
}

TEST_F(ManualPageTest, NamesNoLongOptionThatTheProgramLacks)
{
    std::set<std::string> known;
    const std::regex longName("--[a-z][a-z-]*");
    for (const std::string& option : programOptions())
        for (std::sregex_iterator it(option.begin(), option.end(), longName), end; it != end; ++it)
            known.insert(it->str());
    std::set<std::string> named;
    for (const std::string& line : page.lines) {
        const std::string text = asRead(line);
        for (std::sregex_iterator it(text.begin(), text.end(), longName), end; it != end; ++it) named.insert(it->str());
    }
    ASSERT_FALSE(named.empty());
    std::vector<std::string> unknown;
    std::set_difference(named.begin(), named.end(), known.begin(), known.end(), std::back_inserter(unknown));
    EXPECT_TRUE(unknown.empty()) << "the page names options the program lacks: " << testing::PrintToString(unknown);
}

TEST_F(ManualPageTest, ListsTheExitStatusesOfTheHelp)
{
    const StatusTable shown = helpExitStatuses(helpOf({"--help"}));
    StatusTable documented;
    for (const Entry& entry : page.entries("EXIT STATUS")) documented.emplace_back(entry.tag, entry.text);
    ASSERT_FALSE(shown.empty());
    for (std::size_t i = 0; i < std::max(shown.size(), documented.size()); ++i) {
        const auto row = [i](const StatusTable& table) {
            return i < table.size() ? table[i].first + ": " + table[i].second : std::string("(none)");
        };
        EXPECT_EQ(row(documented), row(shown)) << "row " << i + 1 << ": the manual page, then --help";
    }
}

}  // namespace
