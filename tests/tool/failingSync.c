/* SPDX-License-Identifier: BSD-2-Clause */
/* Preloaded into the tool by its tests: every flush of a file to disk fails as a failing
   disk makes it fail, so that the tool's handling of it can be seen end to end. */
#include <errno.h>
#include <unistd.h>

int fsync(int descriptor)
{
    (void)descriptor;
    errno = EIO;
    return -1;
}

int fdatasync(int descriptor)
{
    (void)descriptor;
    errno = EIO;
    return -1;
}
