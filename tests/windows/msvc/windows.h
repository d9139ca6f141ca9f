/* SPDX-License-Identifier: BSD-2-Clause */
/* The few Windows declarations that diamond2.h and tests/windows/importLibraryClient.c use, for
 * a compiler that has no Windows SDK: the Windows suite builds the client with clang's MSVC
 * target and links it with lld-link against the zip's diamond2.lib. */
#ifndef DIAMOND2_TEST_WINDOWS_H
#define DIAMOND2_TEST_WINDOWS_H

#include <stddef.h>

typedef int BOOL;
typedef unsigned long DWORD;
typedef void *HANDLE;
typedef wchar_t WCHAR;

#define WINAPI __stdcall
#define INVALID_HANDLE_VALUE ((HANDLE)(ptrdiff_t)-1)
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define STD_ERROR_HANDLE ((DWORD)-12)
#define GENERIC_READ 0x80000000ul
#define FILE_SHARE_READ 0x00000001ul
#define OPEN_EXISTING 3ul
#define FILE_ATTRIBUTE_NORMAL 0x00000080ul

__declspec(dllimport) HANDLE WINAPI GetStdHandle(DWORD handle);
__declspec(dllimport) char *WINAPI GetCommandLineA(void);
__declspec(dllimport) HANDLE WINAPI CreateFileA(const char *name, DWORD access, DWORD share, void *security,
                                                DWORD disposition, DWORD flags, HANDLE templateFile);
__declspec(dllimport) BOOL WINAPI ReadFile(HANDLE file, void *buffer, DWORD length, DWORD *read, void *overlapped);
__declspec(dllimport) BOOL WINAPI WriteFile(HANDLE file, const void *buffer, DWORD length, DWORD *written,
                                            void *overlapped);
__declspec(dllimport) BOOL WINAPI CloseHandle(HANDLE handle);
__declspec(dllimport) __declspec(noreturn) void WINAPI ExitProcess(unsigned int status);

#endif
