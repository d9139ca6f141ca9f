/* SPDX-License-Identifier: BSD-2-Clause */
/* No plain data in what the C library frees during a file call, and no stream of the C library
 * at all: this program's free takes the C library's place and searches every block freed while
 * a call runs for the data, and its fopen, fopen64 and fdopen count the streams a call opens.
 * A stream's buffer would hold a copy of the data, of the destination or of the source (the
 * plaintext, when encrypting), that fclose frees unwiped; the file calls read and write
 * descriptors instead, through their one chunk buffer. The exports and the native file
 * functions are watched, encrypting and decrypting; then a buffered stream must be caught, and
 * its opening counted, to show that the watch sees both on this system. Prints one line per
 * call; exits 1 on any finding. */
#define _GNU_SOURCE
#include <diamond2.h>
#include <dlfcn.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#if __has_include(<valgrind/valgrind.h>)
#  include <valgrind/valgrind.h>
#endif

/* glibc's own free, which the one below hands every block on to. */
extern void __libc_free(void *block);

/* One 16-byte phrase again and again: any freed block that holds 31 bytes of the data in a row
 * holds the phrase whole. */
static const char kPhrase[] = "plain data here.";
/* Over two chunks of the file calls, and not whole blocks: 16-byte blocks pad it by 15. */
enum { kPhraseLength = sizeof kPhrase - 1, kDataLength = 70001, kEncryptedLength = kDataLength + 15 + 1 };

/* While watching: the blocks freed, those of them that held the phrase, and the streams opened. */
static int watching;
static int freedBlocks;
static int freedWithData;
static int streamsOpened;

__attribute__((visibility("default"))) void free(void *block)
{
    if (block != NULL && watching) {
        ++freedBlocks;
        if (memmem(block, malloc_usable_size(block), kPhrase, kPhraseLength) != NULL) ++freedWithData;
    }
    __libc_free(block);
}

/* The C library's stream openings, counted, then made by the C library's own functions. */
typedef FILE *(*OpenCall)(const char *path, const char *mode);
typedef FILE *(*AdoptCall)(int descriptor, const char *mode);

/* The next definition of name after this program's own (ISO C converts no object pointer to a
 * function pointer, so the pointer's bytes are copied). */
static void nextDefinition(const char *name, void *call, size_t size)
{
    void *found = dlsym(RTLD_NEXT, name);
    memcpy(call, &found, size);
}

static FILE *openThrough(const char *name, const char *path, const char *mode)
{
    streamsOpened += watching;
    OpenCall call = NULL;
    nextDefinition(name, &call, sizeof call);
    return call != NULL ? call(path, mode) : NULL;
}

__attribute__((visibility("default"))) FILE *fopen(const char *path, const char *mode)
{
    return openThrough("fopen", path, mode);
}

__attribute__((visibility("default"))) FILE *fopen64(const char *path, const char *mode)
{
    return openThrough("fopen64", path, mode);
}

__attribute__((visibility("default"))) FILE *fdopen(int descriptor, const char *mode)
{
    streamsOpened += watching;
    AdoptCall call = NULL;
    nextDefinition("fdopen", &call, sizeof call);
    return call != NULL ? call(descriptor, mode) : NULL;
}

static unsigned char data[kDataLength];
static char folder[3072];
static char plainPath[4096], encryptedPath[4096], outputPath[4096];
static int failures;

/* Unbuffered, so that no block of the heap ever holds the data before a watch. */
static int writeAll(const char *path, const unsigned char *bytes, size_t length)
{
    FILE *out = fopen(path, "wb");
    if (out == NULL) return 0;
    setvbuf(out, NULL, _IONBF, 0);
    const int written = fwrite(bytes, 1, length, out) == length;
    return fclose(out) == 0 && written;
}

static void startWatching(void)
{
    freedBlocks = 0;
    freedWithData = 0;
    streamsOpened = 0;
    watching = 1;
}

/* Ends a watch: a finding (plain data freed, a stream opened) fails when expected is 0, and its
 * absence when expected is 1. */
static void check(const char *what, int succeeded, int expected)
{
    watching = 0;
    const int ok = succeeded && freedBlocks > 0 && (freedWithData > 0) == expected && (streamsOpened > 0) == expected;
    printf("%s %s: %d blocks freed, %d holding plain data, %d streams opened%s\n", ok ? "ok  " : "FAIL", what,
           freedBlocks, freedWithData, streamsOpened, succeeded ? "" : ", and the call failed");
    failures += !ok;
}

/* The controls: a stream with the C library's buffer, written and read, leaves the data in a
 * freed block. */
static void watchBufferedStreams(void)
{
    startWatching();
    FILE *out = fopen(outputPath, "wb");
    int succeeded = out != NULL && fwrite(data, 1, kDataLength, out) == kDataLength;
    succeeded = out != NULL && fclose(out) == 0 && succeeded;
    check("control: a buffered stream written", succeeded, 1);

    static unsigned char back[kDataLength];
    startWatching();
    FILE *in = fopen(outputPath, "rb");
    succeeded = in != NULL;
    for (size_t at = 0; succeeded && at < kDataLength; at += 1000) succeeded = fread(back + at, 1, 1, in) == 1;
    if (in != NULL) fclose(in);
    check("control: a buffered stream read", succeeded, 1);
    remove(outputPath);
}

static void watchExports(BSTR *key)
{
    startWatching();
    int succeeded = cDIAMOND2encryptFile(plainPath, outputPath, key, 1) == kEncryptedLength;
    check("cDIAMOND2encryptFile", succeeded, 0);
    remove(outputPath);

    startWatching();
    succeeded = cDIAMOND2decryptFile(encryptedPath, outputPath, key, 1) == kDataLength;
    check("cDIAMOND2decryptFile", succeeded, 0);
    remove(outputPath);
}

static void watchNativeFunctions(const diamond2_cipher *cipher)
{
    uint64_t written = 0;
    startWatching();
    int succeeded =
        diamond2_encrypt_file(cipher, plainPath, outputPath, &written) == DIAMOND2_OK && written == kEncryptedLength;
    check("diamond2_encrypt_file", succeeded, 0);
    remove(outputPath);

    startWatching();
    succeeded =
        diamond2_decrypt_file(cipher, encryptedPath, outputPath, &written) == DIAMOND2_OK && written == kDataLength;
    check("diamond2_decrypt_file", succeeded, 0);
    remove(outputPath);
}

int main(void)
{
#if defined(RUNNING_ON_VALGRIND)
    /* Valgrind puts its own free in the place of every other, this program's too. */
    if (RUNNING_ON_VALGRIND) {
        printf("not watched under valgrind, whose free takes the place of this program's\n");
        return 0;
    }
#endif
    for (size_t i = 0; i < kDataLength; ++i) data[i] = (unsigned char)kPhrase[i % kPhraseLength];
    const char *temporary = getenv("TMPDIR");
    snprintf(folder, sizeof folder, "%s/diamond2-freed-XXXXXX", temporary != NULL ? temporary : "/tmp");
    if (mkdtemp(folder) == NULL) {
        perror("mkdtemp");
        return 1;
    }
    snprintf(plainPath, sizeof plainPath, "%s/plain", folder);
    snprintf(encryptedPath, sizeof encryptedPath, "%s/encrypted", folder);
    snprintf(outputPath, sizeof outputPath, "%s/output", folder);

    static const uint8_t keyBytes[] = "freed buffers key";
    BSTR key = SysAllocStringByteLen((const char *)keyBytes, sizeof keyBytes - 1);
    diamond2_cipher *cipher = NULL;
    const int prepared = key != NULL && writeAll(plainPath, data, kDataLength) &&
                         diamond2_cipher_new(&cipher, keyBytes, sizeof keyBytes - 1, 1) == DIAMOND2_OK &&
                         diamond2_encrypt_file(cipher, plainPath, encryptedPath, NULL) == DIAMOND2_OK;
    if (!prepared) {
        fprintf(stderr, "cannot prepare the files in %s\n", folder);
        failures = 1;
    } else {
        watchExports(&key);
        watchNativeFunctions(cipher);
        /* Last, since the blocks they free hold the data and may come back in later calls. */
        watchBufferedStreams();
    }
    diamond2_cipher_free(cipher);
    SysFreeString(key);
    remove(plainPath);
    remove(encryptedPath);
    rmdir(folder);
    return failures == 0 ? 0 : 1;
}
