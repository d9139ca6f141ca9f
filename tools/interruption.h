// What must be undone even when a signal ends the tool: the terminal's echo turned off for
// the key prompt, and the temporary output file.
#pragma once

#include <termios.h>

// Installs the handlers for SIGINT, SIGTERM, SIGHUP and SIGQUIT; each undoes what is noted,
// then ends the process by the same signal.
void watchInterruptions();

// Blocks those signals while a noted state changes together with the file system.
void holdInterruptions();
void releaseInterruptions();

// The terminal to give its settings back to; null saved clears the note.
void noteTerminalToRestore(int terminal, const termios* saved);
// The file to remove; null clears the note. The path is copied.
void noteFileToRemove(const char* path);
