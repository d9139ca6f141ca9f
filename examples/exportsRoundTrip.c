/* SPDX-License-Identifier: BSD-2-Clause */
/* Encrypts a file through the exports, decrypts it back, and checks the round trip:
 *   diamond2-exports-example KEY-FILE INPUT WORK-DIRECTORY
 * The key is the key file's bytes. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "diamond2.h"

static long readWhole(const char *path, char *buffer, long capacity)
{
    FILE *file = fopen(path, "rb");
    if (file == NULL) return -1;
    long length = (long)fread(buffer, 1, (size_t)capacity, file);
    fclose(file);
    return length;
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s KEY-FILE INPUT WORK-DIRECTORY\n", argv[0]);
        return 2;
    }
    static char keyBytes[4096], original[1 << 20], restored[1 << 20];
    long keyLength = readWhole(argv[1], keyBytes, sizeof keyBytes);
    long originalLength = readWhole(argv[2], original, sizeof original);
    if (keyLength < 0 || originalLength < 0) {
        fprintf(stderr, "cannot read %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    char encrypted[512], decrypted[512];
    snprintf(encrypted, sizeof encrypted, "%s/example.d2", argv[3]);
    snprintf(decrypted, sizeof decrypted, "%s/example.out", argv[3]);

    BSTR key = SysAllocStringByteLen(keyBytes, (unsigned int)keyLength);
    int32_t written = cDIAMOND2encryptFile(argv[2], encrypted, &key, 1);
    int32_t recovered = written < 0 ? written : cDIAMOND2decryptFile(encrypted, decrypted, &key, 1);

    /* The same data as a byte string gives the same ciphertext as the file. */
    BSTR data = SysAllocStringByteLen(original, (unsigned int)originalLength);
    BSTR cipher = cDIAMOND2encrypt(&data, &key, 1);
    SysFreeString(data);
    SysFreeString(key);

    long restoredLength = readWhole(decrypted, restored, sizeof restored);
    static char fileCipher[(1 << 20) + 32];
    long fileCipherLength = readWhole(encrypted, fileCipher, sizeof fileCipher);
    int same = recovered == originalLength && restoredLength == originalLength &&
               memcmp(original, restored, (size_t)originalLength) == 0 &&
               fileCipherLength == (long)SysStringByteLen(cipher) &&
               memcmp(fileCipher, cipher, (size_t)fileCipherLength) == 0;
    SysFreeString(cipher);
    printf("diamond2 %.1f: %s (%ld bytes) -> %s (%d bytes) -> %s (%d bytes): %s\n", cGetVersion(), argv[2],
           originalLength, encrypted, written, decrypted, recovered, same ? "round trip ok" : "MISMATCH");
    return same ? 0 : 1;
}
