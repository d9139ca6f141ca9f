// SPDX-License-Identifier: BSD-2-Clause
// Reads the parts of diamond2's --help that its manual page repeats by hand: the exit statuses,
// the commands and the options.
#pragma once

#include <string>
#include <utility>
#include <vector>

using StatusTable = std::vector<std::pair<std::string, std::string>>;  // status, cause

// "Exit status:" and its lines "  N  cause", a wrapped cause going on in lines indented further.
StatusTable helpExitStatuses(const std::string& help);

// The names under "Subcommands:", in order.
std::vector<std::string> helpCommands(const std::string& help);

// Each option under "Options:" as "-o,--output PATH": its names joined by commas, then the name
// of its value for an option that takes one ("--mode N" of "--mode N:INT in [...]").
std::vector<std::string> helpOptions(const std::string& help);

// Leading and trailing spaces removed.
std::string trimmed(const std::string& text);
