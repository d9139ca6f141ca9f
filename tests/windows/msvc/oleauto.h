/* SPDX-License-Identifier: BSD-2-Clause */
/* Automation's string functions, as diamond2.h and tests/windows/importLibraryClient.c use them,
 * for a compiler that has no Windows SDK (tests/windows/msvc/windows.h says why). */
#ifndef DIAMOND2_TEST_OLEAUTO_H
#define DIAMOND2_TEST_OLEAUTO_H

#include "windows.h"

typedef WCHAR OLECHAR;
typedef OLECHAR *BSTR;

__declspec(dllimport) BSTR WINAPI SysAllocStringByteLen(const char *bytes, unsigned int length);
__declspec(dllimport) unsigned int WINAPI SysStringByteLen(BSTR text);
__declspec(dllimport) void WINAPI SysFreeString(BSTR text);

#endif
