/* SPDX-License-Identifier: BSD-2-Clause */
/* A C client of the native interface, linked with the shared or the static library as
 * applications link it: every row of a known-answer file (mode, key, data and encrypted form
 * in hex) through diamond2_encrypt and diamond2_decrypt with one cipher per row.
 * Usage: nativeClient FILE */
#include <diamond2.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kMostBytes = 4096 };

static size_t fromHex(const char *hex, uint8_t *bytes)
{
    size_t n = 0;
    for (; hex[2 * n] != '\0' && hex[2 * n + 1] != '\0' && n < kMostBytes; ++n) {
        unsigned value = 0;
        sscanf(hex + 2 * n, "%2x", &value);
        bytes[n] = (uint8_t)value;
    }
    return n;
}

int main(int argc, char **argv)
{
    static char line[4 * kMostBytes], keyHex[2 * kMostBytes + 1], dataHex[2 * kMostBytes + 1],
        cipherHex[2 * kMostBytes + 1];
    static uint8_t key[kMostBytes], data[kMostBytes], expected[kMostBytes], out[kMostBytes];
    FILE *rows = argc == 2 ? fopen(argv[1], "r") : NULL;
    if (rows == NULL) {
        fprintf(stderr, "usage: nativeClient KNOWN-ANSWER-FILE\n");
        return 2;
    }
    int checked = 0, failed = 0;
    while (fgets(line, sizeof line, rows) != NULL) {
        int mode = 0;
        if (line[0] == '#' || sscanf(line, "%d %8192s %8192s %8192s", &mode, keyHex, dataHex, cipherHex) != 4) continue;
        const size_t keyLength = fromHex(keyHex, key), dataLength = fromHex(dataHex, data);
        const size_t cipherLength = fromHex(cipherHex, expected);
        diamond2_cipher *cipher = NULL;
        size_t length = 0;
        int code = diamond2_cipher_new(&cipher, key, keyLength, mode);
        if (code == DIAMOND2_OK) code = diamond2_encrypt(cipher, data, dataLength, out, sizeof out, &length);
        int right = code == DIAMOND2_OK && length == cipherLength && memcmp(out, expected, length) == 0;
        if (right) code = diamond2_decrypt(cipher, expected, cipherLength, out, sizeof out, &length);
        right = right && code == DIAMOND2_OK && length == dataLength && memcmp(out, data, length) == 0;
        diamond2_cipher_free(cipher);
        ++checked;
        if (!right) {
            ++failed;
            fprintf(stderr, "row %d (mode %d): %s\n", checked, mode,
                    code == DIAMOND2_OK ? "wrong bytes" : diamond2_error_text(code));
        }
    }
    fclose(rows);
    printf("%d known answers, %d wrong\n", checked, failed);
    return checked > 0 && failed == 0 ? 0 : 1;
}
