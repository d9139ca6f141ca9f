// SPDX-License-Identifier: BSD-2-Clause
// The load notification on Windows: process attach builds the CRC-32 table, before any export
// can run. Nothing else happens at load or unload.
#include <windows.h>

#include "cipher/generator.h"
#include "loadNotification.h"

namespace diamond2 {
const char kLoadNotificationAnchor = 0;
}  // namespace diamond2

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) diamond2::buildCrc32Table();
    return TRUE;
}
