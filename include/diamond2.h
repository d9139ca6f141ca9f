/* SPDX-License-Identifier: BSD-2-Clause */
/* diamond2: Diamond2 block-cipher encryption of byte strings and files.
 *
 * Rules of the interface:
 * - Calling convention: DIAMOND2_CALL, which is __stdcall on 32-bit Windows and the
 *   platform's C convention elsewhere. Exports have undecorated names; on Windows they are
 *   also reachable by ordinal (1 cDIAMOND2decrypt, 2 cDIAMOND2decryptFile, 3 cDIAMOND2encrypt,
 *   4 cDIAMOND2encryptFile, 5 cGetVersion).
 * - Byte strings are BSTRs used as opaque bytes: only their byte length and bytes count.
 *   Arguments are passed by reference (the address of the caller's BSTR variable); the
 *   library only reads them and never frees them. A null BSTR, or a null reference, has
 *   length 0.
 * - Every BSTR result is new and belongs to the caller, who frees it with SysFreeString.
 *   Every failure of the byte-string functions returns an empty, non-null BSTR; only a
 *   failure to allocate the result itself returns null.
 * - The file functions return the number of bytes written, or a negative code whose tens
 *   digit names the failed stage: -1 key, -2 key schedule, -11 memory, -21 source,
 *   -22 destination, -31 reading, -41/-42 writing data, -51/-52 writing the trailer byte,
 *   -61 not an encrypted file of this block size. A failed call leaves no destination.
 * - Calls may run on several threads at once: each call owns its key schedule.
 * - Mode: 1 = 16-byte blocks, 15 rounds; 3 = 16-byte blocks, 8 rounds; 0 or 2 = 8-byte
 *   blocks, 15 rounds; 4 = 8-byte blocks, 8 rounds; other modes: odd positive 16/8,
 *   everything else 8/8.
 * - Blocks are enciphered independently (equal blocks give equal ciphertext), nothing
 *   checks integrity, and a wrong key is not detected.
 * - Side channels: on x86 with SSSE3, AVX2 or AVX-512 the block transforms are constant-time
 *   (no branch or address depends on the data or the key schedule); elsewhere they are table
 *   lookups at key- and data-dependent addresses. The key schedule's build depends on the key.
 */
#ifndef DIAMOND2_H
#define DIAMOND2_H

#include <stdint.h>

#if defined(_WIN32)
#  include <windows.h>
#  include <oleauto.h>
#  if defined(_WIN64)
#    define DIAMOND2_CALL
#  else
#    define DIAMOND2_CALL __stdcall
#  endif
#  define DIAMOND2_API
#else
#  define DIAMOND2_CALL
#  if defined(DIAMOND2_BUILDING)
#    define DIAMOND2_API __attribute__((visibility("default")))
#  else
#    define DIAMOND2_API
#  endif
/* Automation strings as this library lays them out off Windows: a 32-bit byte length just
 * before the pointer, the bytes, then two zero bytes. */
typedef unsigned short OLECHAR;
typedef OLECHAR *BSTR;
#endif

/* Nothing is thrown across the boundary: every outcome is a result. */
#ifdef __cplusplus
#  define DIAMOND2_NOEXCEPT noexcept
#else
#  define DIAMOND2_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

DIAMOND2_API BSTR DIAMOND2_CALL cDIAMOND2decrypt(BSTR *data, BSTR *key, int16_t mode) DIAMOND2_NOEXCEPT;
DIAMOND2_API int32_t DIAMOND2_CALL cDIAMOND2decryptFile(const char *sourcePath, const char *destinationPath, BSTR *key,
                                                        int16_t mode) DIAMOND2_NOEXCEPT;
DIAMOND2_API BSTR DIAMOND2_CALL cDIAMOND2encrypt(BSTR *data, BSTR *key, int16_t mode) DIAMOND2_NOEXCEPT;
DIAMOND2_API int32_t DIAMOND2_CALL cDIAMOND2encryptFile(const char *sourcePath, const char *destinationPath, BSTR *key,
                                                        int16_t mode) DIAMOND2_NOEXCEPT;
DIAMOND2_API double DIAMOND2_CALL cGetVersion(void) DIAMOND2_NOEXCEPT;

#if !defined(_WIN32)
/* The string functions a client needs to build arguments and free results. */
DIAMOND2_API BSTR SysAllocStringByteLen(const char *bytes, unsigned int length) DIAMOND2_NOEXCEPT;
DIAMOND2_API unsigned int SysStringByteLen(BSTR text) DIAMOND2_NOEXCEPT;
DIAMOND2_API void SysFreeString(BSTR text) DIAMOND2_NOEXCEPT;
#endif

#ifdef __cplusplus
}
#endif

/* The native interface: a reusable key schedule, plain buffers, no Automation strings. */
#include "diamond2_native.h"

#endif /* DIAMOND2_H */
