/* SPDX-License-Identifier: BSD-2-Clause */
/* One digest of everything the exports give for a fixed set of inputs, so that builds for other
 * systems and processors can be held to the same bytes: byte strings of awkward lengths in
 * several modes and keys, and files across the chunk size, each encrypted (the output goes into
 * the digest) and decrypted back (which must give the data). Prints one line; exits 1 when a
 * round trip fails.
 *   exportDigest WORK-FOLDER   (an existing folder for the files) */
#include <diamond2.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static unsigned long long digest = 14695981039346656037ull; /* FNV-1a, 64 bits */
static unsigned long long bytesOut = 0;
static int wrong = 0;

static void addToDigest(const unsigned char *bytes, size_t length)
{
    for (size_t i = 0; i < length; ++i) digest = (digest ^ bytes[i]) * 1099511628211ull;
    const unsigned long long counted = length; /* 64 bits on every system */
    for (int shift = 0; shift < 64; shift += 8)
        digest = (digest ^ (unsigned char)(counted >> shift)) * 1099511628211ull;
    bytesOut += length;
}

static void fill(unsigned char *bytes, size_t length, unsigned int seed)
{
    unsigned int state = seed * 2654435761u + 1u; /* xorshift32, never zero */
    for (size_t i = 0; i < length; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[i] = (unsigned char)(state >> 24);
    }
}

static void writeWhole(const char *path, const unsigned char *bytes, size_t length)
{
    FILE *file = fopen(path, "wb");
    if (file == NULL || fwrite(bytes, 1, length, file) != length) ++wrong;
    if (file != NULL) fclose(file);
}

/* The file's bytes in a new buffer of *length bytes (at least one byte allocated). */
static unsigned char *readWhole(const char *path, size_t *length)
{
    *length = 0;
    FILE *file = fopen(path, "rb");
    if (file == NULL) return NULL;
    fseek(file, 0, SEEK_END);
    long size = ftell(file);
    fseek(file, 0, SEEK_SET);
    unsigned char *bytes = size < 0 ? NULL : malloc((size_t)size + 1);
    if (bytes != NULL) *length = fread(bytes, 1, (size_t)size, file);
    fclose(file);
    return bytes;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s WORK-FOLDER\n", argv[0]);
        return 2;
    }
    static const int16_t modes[] = {1, 3, 0, 4, -1, 7};
    static const size_t keyLengths[] = {5, 16, 300};
    static const size_t longLengths[] = {255, 256, 257, 511, 512, 513, 1023, 1024, 1025, 4099, 32769, 100003};
    static const size_t fileLengths[] = {0, 1, 32767, 32768, 32769, 65535, 100003};
    enum { kLongest = 100003, kKeyLongest = 300 };
    static unsigned char data[kLongest], keyBytes[kKeyLongest];
    int strings = 0, files = 0;

    for (size_t m = 0; m < sizeof modes / sizeof modes[0]; ++m) {
        for (size_t k = 0; k < sizeof keyLengths / sizeof keyLengths[0]; ++k) {
            fill(keyBytes, keyLengths[k], (unsigned int)(1000 + k));
            BSTR key = SysAllocStringByteLen((const char *)keyBytes, (unsigned int)keyLengths[k]);
            for (size_t n = 0; n < 33 + sizeof longLengths / sizeof longLengths[0]; ++n) {
                const size_t length = n < 33 ? n + 1 : longLengths[n - 33];
                fill(data, length, (unsigned int)(m * 7919 + k * 104729 + length));
                BSTR plain = SysAllocStringByteLen((const char *)data, (unsigned int)length);
                BSTR cipher = cDIAMOND2encrypt(&plain, &key, modes[m]);
                BSTR back = cDIAMOND2decrypt(&cipher, &key, modes[m]);
                addToDigest((const unsigned char *)cipher, SysStringByteLen(cipher));
                if (SysStringByteLen(back) != length || memcmp(back, data, length) != 0) ++wrong;
                SysFreeString(back);
                SysFreeString(cipher);
                SysFreeString(plain);
                ++strings;
            }
            SysFreeString(key);
        }
    }

    char source[1024], encrypted[1024], restored[1024];
    snprintf(source, sizeof source, "%s/digest-source.bin", argv[1]);
    snprintf(encrypted, sizeof encrypted, "%s/digest-source.d2", argv[1]);
    snprintf(restored, sizeof restored, "%s/digest-restored.bin", argv[1]);
    fill(keyBytes, 16, 2000);
    BSTR key = SysAllocStringByteLen((const char *)keyBytes, 16);
    for (size_t m = 0; m < 2; ++m) {
        const int16_t mode = m == 0 ? 1 : 4;
        for (size_t n = 0; n < sizeof fileLengths / sizeof fileLengths[0]; ++n) {
            const size_t length = fileLengths[n];
            fill(data, length, (unsigned int)(3000 + m * 10 + n));
            writeWhole(source, data, length);
            const int32_t written = cDIAMOND2encryptFile(source, encrypted, &key, mode);
            size_t outLength = 0, backLength = 0;
            unsigned char *out = readWhole(encrypted, &outLength);
            const int32_t recovered = cDIAMOND2decryptFile(encrypted, restored, &key, mode);
            unsigned char *back = readWhole(restored, &backLength);
            if (out == NULL || back == NULL || written < 0 || (size_t)written != outLength || recovered < 0 ||
                (size_t)recovered != length || backLength != length || memcmp(back, data, length) != 0)
                ++wrong;
            if (out != NULL) addToDigest(out, outLength);
            free(out);
            free(back);
            ++files;
        }
    }
    SysFreeString(key);
    remove(source);
    remove(encrypted);
    remove(restored);

    printf("%d byte strings and %d files encrypted, %llu bytes, digest %016llx; %d wrong round trips\n", strings, files,
           bytesOut, digest, wrong);
    return wrong == 0 ? 0 : 1;
}
