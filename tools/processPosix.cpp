// SPDX-License-Identifier: BSD-2-Clause
// The process on POSIX systems: main's arguments are the file names' own bytes already.
#include "process.h"

#include <sched.h>

int main(int argc, char** argv) { return runTool(argc, argv); }

unsigned availableCores()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
    const int count = CPU_COUNT(&cores);
    return count > 0 ? static_cast<unsigned>(count) : 1;
}
