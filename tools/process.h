// SPDX-License-Identifier: BSD-2-Clause
// The process on its system: the entry point (processPosix.cpp, processWindows.cpp) hands the
// command line on in UTF-8, and the cores it may run on give the default number of threads.
#pragma once

// The command line, every argument in UTF-8 (commandLine.cpp); returns the exit status.
int runTool(int argc, char** argv);

// The cores this process may run on.
unsigned availableCores();
