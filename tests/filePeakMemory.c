/* SPDX-License-Identifier: BSD-2-Clause */
/* Peak memory of the file exports: encrypts a generated file of the given number of MiB,
 * decrypts it again, checks the result, and prints the process's peak resident size before
 * the calls and after each, so that runs with two file sizes can be compared
 * (scripts/suites/35-memory.sh, bench/compare). */
#include <diamond2.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

enum { kPiece = 65536 };

/* The byte at a position of the generated data: varied, and known without keeping the data. */
static unsigned char patternAt(unsigned long long position)
{
    return (unsigned char)((position * 2654435761ull) >> 13);
}

static int writePattern(const char *path, unsigned long long size)
{
    static unsigned char piece[kPiece];
    FILE *out = fopen(path, "wb");
    if (out == NULL) return 0;
    for (unsigned long long done = 0; done < size;) {
        size_t count = size - done < kPiece ? (size_t)(size - done) : kPiece;
        for (size_t i = 0; i < count; ++i) piece[i] = patternAt(done + i);
        if (fwrite(piece, 1, count, out) != count) break;
        done += count;
    }
    const int written = ferror(out) == 0;
    return fclose(out) == 0 && written;
}

static int holdsPattern(const char *path, unsigned long long size)
{
    static unsigned char piece[kPiece];
    FILE *in = fopen(path, "rb");
    if (in == NULL) return 0;
    unsigned long long done = 0;
    int same = 1;
    for (size_t count; same && (count = fread(piece, 1, kPiece, in)) > 0; done += count)
        for (size_t i = 0; i < count; ++i) same = same && piece[i] == patternAt(done + i);
    fclose(in);
    return same && done == size;
}

/* The largest resident size the process has had so far; it only grows, so each call's own
 * need shows as growth only where it passes what came before. */
static long peakKibibytes(void)
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s MEBIBYTES FOLDER\n", argv[0]);
        return 2;
    }
    const unsigned long long size = strtoull(argv[1], NULL, 10) << 20;
    char source[4096], encrypted[4096], decrypted[4096];
    snprintf(source, sizeof source, "%s/peak-source", argv[2]);
    snprintf(encrypted, sizeof encrypted, "%s/peak-encrypted", argv[2]);
    snprintf(decrypted, sizeof decrypted, "%s/peak-decrypted", argv[2]);
    if (!writePattern(source, size)) {
        fprintf(stderr, "cannot write %s\n", source);
        return 1;
    }

    BSTR key = SysAllocStringByteLen("peak memory key", 15);
    const long before = peakKibibytes();
    const int32_t encryptedCount = cDIAMOND2encryptFile(source, encrypted, &key, 1);
    const long afterEncrypting = peakKibibytes();
    remove(source);
    const int32_t decryptedCount = cDIAMOND2decryptFile(encrypted, decrypted, &key, 1);
    const long afterDecrypting = peakKibibytes();
    remove(encrypted);
    SysFreeString(key);
    const int whole = holdsPattern(decrypted, size);
    remove(decrypted);

    /* Whole 16-byte blocks, so only the trailer byte is added. */
    if (encryptedCount != (int32_t)(size + 1) || decryptedCount != (int32_t)size || !whole) {
        fprintf(stderr, "wrong results: encrypted %d, decrypted %d, data %s\n", encryptedCount, decryptedCount,
                whole ? "whole" : "changed");
        return 1;
    }
    printf(
        "%llu MiB file: peak resident size %ld KiB before the calls, %ld KiB after encrypting, %ld KiB after "
        "decrypting\n",
        size >> 20, before, afterEncrypting, afterDecrypting);
    return 0;
}
