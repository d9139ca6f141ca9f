/* SPDX-License-Identifier: BSD-2-Clause */
/* A client of both DLLs through their import libraries and nothing else: it uses no C runtime,
 * only kernel32 and oleaut32, so that any Windows toolchain links it from the zip alone. The
 * Windows suite links it with mingw-w64's gcc and libdiamond2.dll.a with libdiamond2_native.dll.a,
 * and with clang's MSVC target and lld-link with diamond2.lib and diamond2_native.lib. Every row
 * of a known-answer file (mode, key, data and encrypted form in hex) goes through
 * cDIAMOND2encrypt and cDIAMOND2decrypt and through the native interface; the file itself is
 * encrypted by both DLLs' file functions, which must write the same bytes, and decrypted back.
 * Prints one line, with the version cGetVersion gives; exits 0 when everything held.
 *   importLibraryClient KNOWN-ANSWER-FILE WORK-FOLDER */
#include <diamond2.h>

enum { kMostBytes = 4096, kMostFile = 1 << 16, kMostPath = 1024 };

/* clang's MSVC target asks for this symbol, which the C runtime defines, once floating point is used. */
int _fltused = 0;

static char fileText[kMostFile + 1], fileAgain[kMostFile + 1], exportsCipher[kMostFile + 64],
    nativeCipher[kMostFile + 64];
static uint8_t key[kMostBytes], data[kMostBytes], expected[kMostBytes], out[kMostBytes];
static char arguments[3][kMostPath];

static void print(const char *text)
{
    DWORD length = 0, written = 0;
    while (text[length] != '\0') ++length;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length, &written, NULL);
}

static void printNumber(long number)
{
    char digits[24];
    int at = (int)sizeof digits - 1;
    int negative = number < 0;
    unsigned long rest = negative ? 0ul - (unsigned long)number : (unsigned long)number;
    digits[at] = '\0';
    do {
        digits[--at] = (char)('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (negative) digits[--at] = '-';
    print(digits + at);
}

static int same(const void *left, const void *right, size_t length)
{
    const unsigned char *a = left, *b = right;
    for (size_t i = 0; i < length; ++i)
        if (a[i] != b[i]) return 0;
    return 1;
}

/* The program's arguments after its name, split at blanks outside double quotes. */
static int splitCommandLine(void)
{
    const char *line = GetCommandLineA();
    int count = -1;
    while (*line != '\0') {
        while (*line == ' ' || *line == '\t') ++line;
        if (*line == '\0') break;
        char *argument = count >= 0 && count < 3 ? arguments[count] : NULL;
        size_t length = 0;
        int quoted = 0;
        for (; *line != '\0' && (quoted || (*line != ' ' && *line != '\t')); ++line) {
            if (*line == '"') {
                quoted = !quoted;
            } else if (argument != NULL && length + 1 < kMostPath) {
                argument[length++] = *line;
            }
        }
        if (argument != NULL) argument[length] = '\0';
        ++count;
    }
    return count;
}

/* The whole file into buffer (at most capacity bytes), or -1. */
static long readWhole(const char *path, char *buffer, DWORD capacity)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return -1;
    DWORD total = 0, read = 0;
    while (total < capacity && ReadFile(file, buffer + total, capacity - total, &read, NULL) && read > 0) total += read;
    CloseHandle(file);
    return (long)total;
}

static void joinPath(char *path, const char *folder, const char *name)
{
    size_t at = 0;
    for (; folder[at] != '\0' && at + 1 < kMostPath; ++at) path[at] = folder[at];
    for (size_t i = 0; name[i] != '\0' && at + 1 < kMostPath; ++i) path[at++] = name[i];
    path[at] = '\0';
}

static int hexDigit(char digit)
{
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

/* The hex field at *text into bytes; moves *text past it and the blanks after it. */
static size_t hexField(const char **text, uint8_t *bytes)
{
    size_t n = 0;
    const char *at = *text;
    while (hexDigit(at[0]) >= 0 && hexDigit(at[1]) >= 0 && n < kMostBytes) {
        bytes[n++] = (uint8_t)(hexDigit(at[0]) * 16 + hexDigit(at[1]));
        at += 2;
    }
    while (*at == ' ' || *at == '\t') ++at;
    *text = at;
    return n;
}

/* One row through the exports and through the native interface: 1 when both give the known answer. */
static int checkRow(int mode, size_t keyLength, size_t dataLength, size_t cipherLength)
{
    BSTR keyString = SysAllocStringByteLen((const char *)key, (unsigned int)keyLength);
    BSTR dataString = SysAllocStringByteLen((const char *)data, (unsigned int)dataLength);
    BSTR sealed = cDIAMOND2encrypt(&dataString, &keyString, (int16_t)mode);
    int right = sealed != NULL && SysStringByteLen(sealed) == cipherLength && same(sealed, expected, cipherLength);
    BSTR opened = right ? cDIAMOND2decrypt(&sealed, &keyString, (int16_t)mode) : NULL;
    right = right && opened != NULL && SysStringByteLen(opened) == dataLength && same(opened, data, dataLength);
    SysFreeString(opened);
    SysFreeString(sealed);
    SysFreeString(dataString);
    SysFreeString(keyString);

    diamond2_cipher *cipher = NULL;
    size_t length = 0;
    int code = diamond2_cipher_new(&cipher, key, keyLength, mode);
    if (code == DIAMOND2_OK) code = diamond2_encrypt(cipher, data, dataLength, out, sizeof out, &length);
    right = right && code == DIAMOND2_OK && length == cipherLength && same(out, expected, length);
    if (code == DIAMOND2_OK) code = diamond2_decrypt(cipher, expected, cipherLength, out, sizeof out, &length);
    right = right && code == DIAMOND2_OK && length == dataLength && same(out, data, length);
    diamond2_cipher_free(cipher);
    return right;
}

/* The known-answer file through both DLLs' file functions with one key: the same encrypted bytes
 * from each, and the file back from the exports' decryption. */
static int checkFiles(const char *source, long sourceLength, const char *folder)
{
    static char exportsPath[kMostPath], nativePath[kMostPath], backPath[kMostPath];
    joinPath(exportsPath, folder, "/exports.d2");
    joinPath(nativePath, folder, "/native.d2");
    joinPath(backPath, folder, "/exports.out");
    static const char fileKey[] = "secret key";
    BSTR keyString = SysAllocStringByteLen(fileKey, sizeof fileKey - 1);
    int32_t written = cDIAMOND2encryptFile(source, exportsPath, &keyString, 1);
    int32_t recovered = written < 0 ? written : cDIAMOND2decryptFile(exportsPath, backPath, &keyString, 1);
    SysFreeString(keyString);

    diamond2_cipher *cipher = NULL;
    uint64_t nativeWritten = 0;
    int code = diamond2_cipher_new(&cipher, (const uint8_t *)fileKey, sizeof fileKey - 1, 1);
    if (code == DIAMOND2_OK) code = diamond2_encrypt_file(cipher, source, nativePath, &nativeWritten);
    diamond2_cipher_free(cipher);

    long exportsLength = readWhole(exportsPath, exportsCipher, sizeof exportsCipher);
    long nativeLength = readWhole(nativePath, nativeCipher, sizeof nativeCipher);
    long backLength = readWhole(backPath, fileAgain, sizeof fileAgain);
    int right = written > sourceLength && recovered == sourceLength && code == DIAMOND2_OK &&
                nativeWritten == (uint64_t)written && exportsLength == written && nativeLength == written &&
                same(exportsCipher, nativeCipher, (size_t)written) && backLength == sourceLength &&
                same(fileAgain, fileText, (size_t)sourceLength);
    if (!right) {
        print("the file functions: exports wrote ");
        printNumber(written);
        print(" and read back ");
        printNumber(recovered);
        print(", the native interface gave ");
        printNumber(code);
        print("\n");
    }
    return right;
}

/* No C runtime starts this program: it is the entry point itself. */
void clientMain(void)
{
    if (splitCommandLine() != 2) {
        print("usage: importLibraryClient KNOWN-ANSWER-FILE WORK-FOLDER\n");
        ExitProcess(2);
    }
    long fileLength = readWhole(arguments[0], fileText, kMostFile);
    if (fileLength < 0) {
        print("cannot read the known-answer file\n");
        ExitProcess(2);
    }
    fileText[fileLength] = '\0';

    int checked = 0, wrong = 0;
    for (const char *line = fileText; *line != '\0';) {
        const char *next = line;
        while (*next != '\0' && *next != '\n') ++next;
        if (*line != '#') {
            /* mode key data cipher: the mode is a signed decimal number */
            const char *at = line;
            int sign = 1, mode = 0, digits = 0;
            if (*at == '-') {
                sign = -1;
                ++at;
            }
            for (; *at >= '0' && *at <= '9'; ++at, ++digits) mode = mode * 10 + (*at - '0');
            while (*at == ' ') ++at;
            const size_t keyLength = hexField(&at, key), dataLength = hexField(&at, data);
            const size_t cipherLength = hexField(&at, expected);
            if (digits > 0 && keyLength > 0 && dataLength > 0 && cipherLength > 0) {
                ++checked;
                if (!checkRow(sign * mode, keyLength, dataLength, cipherLength)) {
                    ++wrong;
                    print("row ");
                    printNumber(checked);
                    print(": wrong bytes\n");
                }
            }
        }
        line = *next == '\n' ? next + 1 : next;
    }
    int filesRight = checkFiles(arguments[0], fileLength, arguments[1]);

    /* 1.1 as tenths, without the C runtime's formatting */
    long tenths = (long)(cGetVersion() * 10.0 + 0.5);
    printNumber(checked);
    print(" known answers through both DLLs, ");
    printNumber(wrong);
    print(" wrong; the file functions ");
    print(filesRight ? "agree" : "DISAGREE");
    print("; version ");
    printNumber(tenths / 10);
    print(".");
    printNumber(tenths % 10);
    print("\n");
    ExitProcess(checked > 0 && wrong == 0 && filesRight ? 0 : 1);
}
