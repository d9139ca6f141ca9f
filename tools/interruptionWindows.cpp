// SPDX-License-Identifier: BSD-2-Clause
// The console's control handler on Windows, which runs on a thread of its own: it waits for
// whatever the tool is doing with the noted state (a lock that the tool holds around it), gives
// the console its mode back, discards the new output file through the library, and ends the
// process at once, as an unhandled Ctrl-C would end it.
#include <windows.h>

#include "interruption.h"

namespace {

SRWLOCK guard = SRWLOCK_INIT;
void (*volatile notedRestore)() = nullptr;
diamond2_output* volatile notedOutput = nullptr;
// The writing thread's own: whether it holds the guard for the write under way.
thread_local bool holdingForWrite = false;

BOOL WINAPI undoAndLeave(DWORD event)
{
    // A logoff is another user's, as a console program sees it: only a service hears of it.
    if (event == CTRL_LOGOFF_EVENT) return FALSE;
    AcquireSRWLockExclusive(&guard);
    if (notedRestore != nullptr) notedRestore();
    if (notedOutput != nullptr) diamond2_output_discard(notedOutput);
    // Nothing else of the process runs again: no C runtime shutdown that a thread stopped half
    // way through it could hold up.
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

}  // namespace

void watchInterruptions()
{
    // A process started with Ctrl-C ignored (as a background job is) still ignores it: the
    // system calls no handler for it then.
    SetConsoleCtrlHandler(undoAndLeave, TRUE);
}

void holdInterruptions() { AcquireSRWLockExclusive(&guard); }

void releaseInterruptions() { ReleaseSRWLockExclusive(&guard); }

void noteTerminalToRestore(void (*restore)()) { notedRestore = restore; }

// Only an output with a new file beside it: one written in place (a pipe, a device) has nothing
// to remove, and a write to it that blocks must not hold the handler up.
void noteOutputToDiscard(const diamond2_output* output)
{
    const bool beside = output != nullptr && diamond2_output_temporary_path_w(output) != nullptr;
    notedOutput = beside ? const_cast<diamond2_output*>(output) : nullptr;
}

void beginOutputWrite()
{
    if (notedOutput == nullptr) return;
    AcquireSRWLockExclusive(&guard);
    holdingForWrite = true;
}

void endOutputWrite()
{
    if (!holdingForWrite) return;
    holdingForWrite = false;
    ReleaseSRWLockExclusive(&guard);
}
