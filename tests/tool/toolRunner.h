// SPDX-License-Identifier: BSD-2-Clause
// Runs the built diamond2 program as a person or a script would: in a folder, with its
// standard streams on pipes and no terminal at all, or on a pseudo-terminal.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testSupport.h"

struct ToolCall {
    std::vector<std::string> arguments;    // after the program name
    std::string folder;                    // the working folder
    std::optional<Bytes> input;            // fed through a pipe; none gives /dev/null
    std::vector<std::string> environment;  // NAME=VALUE, added to (or replacing in) the inherited ones
    // When not 0, the input goes out this many bytes at a time with a short pause after each, as
    // a slow writer sends it; otherwise as fast as the pipe takes it.
    std::size_t inputPiece = 0;
};

// Standard input stays open once all the input is in the pipe, until until() holds; then the
// program gets signal, or, when signal is 0, its standard input closes and it runs to its end.
struct HeldInput {
    std::function<bool()> until;
    int signal = 0;
};

struct ToolRun {
    int status = -1;         // the exit status, or 128 + the signal that ended it
    long peakMemoryKiB = 0;  // the largest resident size the program reached
    Bytes out;
    std::string err;
};

// In a session of its own, so that the program has no terminal to prompt on.
ToolRun runTool(const ToolCall& call, const HeldInput* hold = nullptr);

// The tool under test is this build's, or another build's that the environment names:
// DIAMOND2_TEST_TOOL, started by the program DIAMOND2_TEST_TOOL_LAUNCHER, as the Windows suite
// runs diamond2.exe under wine.
// Whether an emulator or a launcher starts the tool, whose process /proc then shows as theirs.
bool toolRunsUnderLauncher();
// Whether the tool is a Windows program (diamond2.exe).
bool toolIsForWindows();

// What the emulator of a cross build adds to every run's peak memory: its peak running the tool
// that only prints its version. 0 in a native build, where the tool runs alone.
long emulatorPeakMemoryKiB();

// On a pseudo-terminal that is the program's controlling terminal and all three of its
// standard streams: whenever the transcript shows awaited, typed is sent.
struct TerminalStep {
    std::string awaited;
    std::string typed;
    int signal = 0;  // sent instead of typing, when not 0
};

struct TerminalRun {
    int status = -1;
    std::string transcript;  // everything the terminal showed
    bool echoing = false;    // the terminal's echo setting once the program has ended
};

TerminalRun runOnTerminal(const ToolCall& call, const std::vector<TerminalStep>& steps);
// False where the system has no pseudo-terminals to give.
bool pseudoTerminalsAvailable();

// The entries of a folder and their contents, to show that a run left it as it was.
std::vector<std::pair<std::string, Bytes>> snapshotFolder(const std::string& folder);
