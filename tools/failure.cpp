// SPDX-License-Identifier: BSD-2-Clause
// One line on standard error for every failure and warning; success stays silent.
#include "failure.h"

#include <sstream>

#include "console.h"

int reportFailure(int status, const std::string& subject, const std::string& cause)
{
    writeError("diamond2: " + subject + ": " + cause + "\n");
    return status;
}

void reportWarning(const std::string& subject, const std::string& text)
{
    writeError("diamond2: " + subject + ": warning: " + text + "\n");
}

std::string describeExitStatuses(std::size_t width)
{
    std::string text = "Exit status:";
    for (const ExitStatusCause& entry : kExitStatusCauses) {
        std::string line = "  " + std::to_string(entry.status) + "  ";
        const std::size_t indent = line.size();
        std::istringstream words(entry.cause);
        bool first = true;
        for (std::string word; words >> word; first = false) {
            if (!first && line.size() + 1 + word.size() > width) {
                text += "\n" + line;
                line = std::string(indent, ' ') + word;
            } else {
                line += (first ? "" : " ") + word;
            }
        }
        text += "\n" + line;
    }
    return text;
}
