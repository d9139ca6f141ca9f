/* SPDX-License-Identifier: BSD-2-Clause */
/* A Windows test program that fails the first time it runs and passes every time after, counting
 * its runs in a file: run as a test that must fail, it holds the emulator (cmake/wineRun.sh) to
 * passing a program's status on to ctest, and to starting a program again only when it never ran.
 *   runCounter COUNT-FILE */
#include <stdio.h>

int main(int argc, char** argv)
{
    FILE* file;
    long runsBefore;
    if (argc != 2) return 2;
    file = fopen(argv[1], "ab");
    if (file == NULL || fseek(file, 0, SEEK_END) != 0) return 2;
    runsBefore = ftell(file);
    if (fputc('r', file) == EOF || fclose(file) != 0) return 2;
    return runsBefore == 0 ? 3 : 0;
}
