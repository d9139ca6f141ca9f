/* SPDX-License-Identifier: BSD-2-Clause */
/* Stands in for oleaut32.dll in the .NET test: passes Automation's three string functions on to
 * the library that DIAMOND2_LIBRARY names, and counts, of the strings that reach SysFreeString,
 * those with a byte that is not zero, which the C# helpers must have wiped; and of the strings
 * the helpers make, those never freed. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <diamond2.h>

static int freed;
static int unwiped;
static int made;
/* The strings made here and not yet freed: the helpers hold a few at a time. */
enum { kMostLive = 64 };
static BSTR live[kMostLive];
static int liveCount;

static void *libraryFunction(const char *name)
{
    static void *library;
    const char *path = getenv("DIAMOND2_LIBRARY");
    if (library == NULL && path != NULL) library = dlopen(path, RTLD_NOW);
    void *function = library != NULL ? dlsym(library, name) : NULL;
    if (function == NULL) {
        fprintf(stderr, "stringWatch: no %s in DIAMOND2_LIBRARY (%s)\n", name, path != NULL ? path : "unset");
        abort();
    }
    return function;
}

BSTR SysAllocStringByteLen(const char *bytes, unsigned int length)
{
    BSTR (*allocate)(const char *, unsigned int);
    *(void **)&allocate = libraryFunction("SysAllocStringByteLen");
    BSTR text = allocate(bytes, length);
    if (text != NULL) {
        if (liveCount == kMostLive) {
            fprintf(stderr, "stringWatch: more than %d strings made and not freed\n", kMostLive);
            abort();
        }
        live[liveCount++] = text;
        ++made;
    }
    return text;
}

unsigned int SysStringByteLen(BSTR text)
{
    unsigned int (*measure)(BSTR);
    *(void **)&measure = libraryFunction("SysStringByteLen");
    return measure(text);
}

void SysFreeString(BSTR text)
{
    void (*release)(BSTR);
    *(void **)&release = libraryFunction("SysFreeString");
    const unsigned int length = SysStringByteLen(text);
    if (length > 0) {
        const unsigned char *bytes = (const unsigned char *)text;
        unsigned int i = 0;
        while (i < length && bytes[i] == 0) ++i;
        ++freed;
        if (i < length) ++unwiped;
    }
    for (int i = 0; i < liveCount; ++i) {
        if (live[i] == text) {
            live[i] = live[--liveCount];
            break;
        }
    }
    release(text);
}

/* Strings of at least one byte freed, and of those the ones with a byte left that is not zero. */
int stringWatchFreed(void) { return freed; }
int stringWatchUnwiped(void) { return unwiped; }
/* Strings made through SysAllocStringByteLen, and of those the ones not freed yet. */
int stringWatchMade(void) { return made; }
int stringWatchLeft(void) { return liveCount; }
