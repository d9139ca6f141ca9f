// SPDX-License-Identifier: BSD-2-Clause
// A test program that links the library's objects is not loaded as a DLL, so nothing sends
// their DllMain the process attach that builds the CRC table: sent here, before main.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID);

namespace {
__attribute__((constructor)) void attachProcess() { DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr); }
}  // namespace
