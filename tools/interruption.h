// SPDX-License-Identifier: BSD-2-Clause
// What must be undone even when the tool is interrupted (interruptionPosix.cpp,
// interruptionWindows.cpp): the terminal's echo turned off for the key prompt, and the new
// output file beside the output.
#pragma once

#include "diamond2_native.h"

// Installs the handlers: for SIGINT, SIGTERM, SIGHUP and SIGQUIT on POSIX systems, which end
// the process by the same signal; for Ctrl-C, Ctrl-Break and the console's closing on Windows,
// which end it as an unhandled Ctrl-C does (STATUS_CONTROL_C_EXIT). Each undoes what is noted
// first.
void watchInterruptions();

// Keeps an interruption from acting while a noted state changes together with the file system
// (on POSIX systems the signals are blocked; on Windows, whose handler runs on a thread of its
// own, it waits).
void holdInterruptions();
void releaseInterruptions();

// Gives the terminal its settings back, from an interruption too (safe in a signal handler);
// null clears the note.
void noteTerminalToRestore(void (*restore)());
// The output whose new file an interruption removes; null clears the note. Noted and cleared
// while interruptions are held.
void noteOutputToDiscard(const diamond2_output* output);
// Around each write to a noted output, which on Windows the interruption discards itself and
// must not meet half way; nothing on POSIX systems, where it removes the file by its name.
void beginOutputWrite();
void endOutputWrite();
