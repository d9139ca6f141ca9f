/* SPDX-License-Identifier: BSD-2-Clause */
/* diamond2 for native clients: a key schedule built once and used for any number of byte
 * strings, files and blocks, with plain buffers and sizes instead of Automation strings. The
 * bytes are those of the exports (diamond2.h, which includes this header): the same layout,
 * the same mode numbers.
 *
 * Rules of the interface:
 * - Every function returns 0 or a negative DIAMOND2_ERROR_ code (diamond2_error_text names
 *   it); the codes shared with the file exports keep their numbers. Nothing is thrown.
 * - A cipher is made by diamond2_cipher_new and freed by diamond2_cipher_free, which wipes
 *   its key schedule. Once made it never changes: any number of threads may use one cipher
 *   at once.
 * - The key is a byte string of at least 5 bytes; every byte value counts. The mode is decoded
 *   exactly as the exports decode it (only its low 16 bits count).
 * - Encrypted layout: the data padded with zero bytes to whole blocks, every block
 *   enciphered on its own, then one plain byte that counts the padding. Empty data is the
 *   lone byte 0.
 * - Output buffers: when out_capacity is too small the call writes nothing, returns
 *   DIAMOND2_ERROR_BUFFER_TOO_SMALL and sets *out_length to the size needed, so a call with
 *   out_capacity 0 asks for it. out may be data itself (in place); otherwise they must not
 *   overlap.
 * - Files: paths are passed to the system as they are (on Windows in the ANSI code page, and
 *   the _w functions take UTF-16 paths, for any name). The destination is written by the rule
 *   of diamond2_output_open below: beside it, then renamed over it, so that a failed call leaves
 *   it as it was (or absent) and removes nothing but its own new file; the source is never
 *   touched. A destination that is the source (any spelling, links and hard links included) is
 *   refused. There is no limit on the size of a file. A failed call leaves in errno (on Windows
 *   GetLastError()) the reason the system gave for the operation that failed (ENOENT, EACCES,
 *   EISDIR, ENOSPC, ...; the code says which file and stage), or 0 when the refusal is the
 *   library's own (a destination that is the source, a null path, a short write that the
 *   system gave no reason for, a source that is no encrypted file).
 * - Blocks are enciphered independently (equal blocks give equal ciphertext), nothing checks
 *   integrity, and a wrong key is not detected.
 * - Side channels: on x86 with SSSE3, AVX2 or AVX-512 the block transforms are constant-time
 *   (no branch or address depends on the data or the key schedule); elsewhere they are table
 *   lookups at key- and data-dependent addresses. The key schedule's build depends on the key.
 */
#ifndef DIAMOND2_NATIVE_H
#define DIAMOND2_NATIVE_H

#include <stddef.h>
#include <stdint.h>

#if !defined(DIAMOND2_API)
#  if !defined(_WIN32) && defined(DIAMOND2_BUILDING)
#    define DIAMOND2_API __attribute__((visibility("default")))
#  else
#    define DIAMOND2_API
#  endif
#endif
#if !defined(DIAMOND2_NOEXCEPT)
#  ifdef __cplusplus
#    define DIAMOND2_NOEXCEPT noexcept
#  else
#    define DIAMOND2_NOEXCEPT
#  endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Keys shorter than this are refused. */
#define DIAMOND2_MINIMUM_KEY_LENGTH 5

enum {
    DIAMOND2_OK = 0,
    DIAMOND2_ERROR_KEY_LENGTH = -1,             /* the key is shorter than 5 bytes */
    DIAMOND2_ERROR_NO_MEMORY = -12,             /* memory ran out */
    DIAMOND2_ERROR_SOURCE = -21,                /* the source path is null or cannot be opened */
    DIAMOND2_ERROR_DESTINATION = -22,           /* the destination is null, the source itself, or cannot be opened */
    DIAMOND2_ERROR_DESTINATION_EXISTS = -23,    /* the destination exists and may not be replaced (outputs only) */
    DIAMOND2_ERROR_DESTINATION_IS_SOURCE = -24, /* the destination is the source itself (outputs only) */
    DIAMOND2_ERROR_READ = -31,                  /* reading the source failed */
    DIAMOND2_ERROR_WRITE = -41,                 /* writing the destination failed, also at its close */
    DIAMOND2_ERROR_SHORT_WRITE = -42,           /* a write wrote fewer bytes than asked */
    DIAMOND2_ERROR_TRAILER_WRITE = -51,         /* writing the trailer byte failed */
    DIAMOND2_ERROR_TRAILER_SHORT = -52,         /* the trailer byte was not written */
    DIAMOND2_ERROR_NOT_ENCRYPTED = -61,         /* not encrypted data of the cipher's block size */
    DIAMOND2_ERROR_BUFFER_TOO_SMALL = -71,      /* out_capacity is below *out_length */
    DIAMOND2_ERROR_INVALID_ARGUMENT = -72       /* a null pointer, overlapping buffers, a key over 4 GiB */
};

/* A built key schedule, forward and inverse. */
typedef struct diamond2_cipher diamond2_cipher;

DIAMOND2_API int diamond2_cipher_new(diamond2_cipher **cipher, const uint8_t *key, size_t key_length,
                                     int mode) DIAMOND2_NOEXCEPT;
/* Wipes the key schedule, then frees it; null is fine. */
DIAMOND2_API void diamond2_cipher_free(diamond2_cipher *cipher) DIAMOND2_NOEXCEPT;
/* Keeps the key schedule's memory out of swap (mlock, VirtualLock) and, on Linux, its whole
 * pages out of core dumps, until the cipher is freed: DIAMOND2_OK, or DIAMOND2_ERROR_NO_MEMORY
 * when the system's limit on locked memory refused (the cipher works all the same). */
DIAMOND2_API int diamond2_cipher_lock_memory(const diamond2_cipher *cipher) DIAMOND2_NOEXCEPT;
DIAMOND2_API int diamond2_cipher_block_size(const diamond2_cipher *cipher) DIAMOND2_NOEXCEPT; /* 16 or 8 */
DIAMOND2_API int diamond2_cipher_rounds(const diamond2_cipher *cipher) DIAMOND2_NOEXCEPT;     /* 15 or 8 */

/* The length of the encrypted form of data_length bytes under cipher; 0 when it does not fit a
 * size_t, or cipher is null. */
DIAMOND2_API size_t diamond2_cipher_encrypted_length(const diamond2_cipher *cipher,
                                                     size_t data_length) DIAMOND2_NOEXCEPT;
/* The data length that an encrypted form of encrypted_length bytes ending in trailer holds
 * under cipher, or DIAMOND2_ERROR_NOT_ENCRYPTED when no encrypted form of the cipher's block
 * size has that length and last byte (DIAMOND2_ERROR_INVALID_ARGUMENT for a null pointer). */
DIAMOND2_API int diamond2_cipher_decrypted_length(const diamond2_cipher *cipher, size_t encrypted_length,
                                                  uint8_t trailer, size_t *data_length) DIAMOND2_NOEXCEPT;
/* Why no encrypted form of the cipher's block size has encrypted_length bytes and ends in
 * trailer, as a short English phrase ("it is empty", ...); null when one can. */
DIAMOND2_API const char *diamond2_cipher_layout_problem(const diamond2_cipher *cipher, size_t encrypted_length,
                                                        uint8_t trailer) DIAMOND2_NOEXCEPT;

/* The same for a mode number, before any cipher is made: its block size (16 or 8, never
 * failing), and the three queries above. */
DIAMOND2_API int diamond2_mode_block_size(int mode) DIAMOND2_NOEXCEPT;
DIAMOND2_API size_t diamond2_encrypted_length(size_t data_length, int mode) DIAMOND2_NOEXCEPT;
DIAMOND2_API int diamond2_decrypted_length(size_t encrypted_length, uint8_t trailer, int mode,
                                           size_t *data_length) DIAMOND2_NOEXCEPT;
DIAMOND2_API const char *diamond2_layout_problem(size_t encrypted_length, uint8_t trailer, int mode) DIAMOND2_NOEXCEPT;

DIAMOND2_API int diamond2_encrypt(const diamond2_cipher *cipher, const uint8_t *data, size_t data_length, uint8_t *out,
                                  size_t out_capacity, size_t *out_length) DIAMOND2_NOEXCEPT;
/* Writes at most data_length - 1 bytes, so out_capacity = data_length always suffices. */
DIAMOND2_API int diamond2_decrypt(const diamond2_cipher *cipher, const uint8_t *data, size_t data_length, uint8_t *out,
                                  size_t out_capacity, size_t *out_length) DIAMOND2_NOEXCEPT;

/* *written (when not null) receives the bytes written to the destination. */
DIAMOND2_API int diamond2_encrypt_file(const diamond2_cipher *cipher, const char *source, const char *destination,
                                       uint64_t *written) DIAMOND2_NOEXCEPT;
DIAMOND2_API int diamond2_decrypt_file(const diamond2_cipher *cipher, const char *source, const char *destination,
                                       uint64_t *written) DIAMOND2_NOEXCEPT;
#if defined(_WIN32)
/* The same with UTF-16 paths (Windows only), for any name a file can have:
 * the narrow functions take the ANSI code page, which cannot spell every name. */
DIAMOND2_API int diamond2_encrypt_file_w(const diamond2_cipher *cipher, const wchar_t *source,
                                         const wchar_t *destination, uint64_t *written) DIAMOND2_NOEXCEPT;
DIAMOND2_API int diamond2_decrypt_file_w(const diamond2_cipher *cipher, const wchar_t *source,
                                         const wchar_t *destination, uint64_t *written) DIAMOND2_NOEXCEPT;
#endif

/* A destination written beside and renamed, for programs that write a stream of their own (the
 * diamond2 tool): the rule by which the file functions above write theirs.
 * - diamond2_output_open follows a link to its final target, so that the link stays a link
 *   (a link in a sticky, world-writable folder that the kernel's protection would not follow
 *   is refused), and refuses a folder (DIAMOND2_ERROR_DESTINATION, errno EISDIR), the file that
 *   source_descriptor is open on (-1 for none; DIAMOND2_ERROR_DESTINATION_IS_SOURCE), and an
 *   existing file unless flags has DIAMOND2_OUTPUT_REPLACE (DIAMOND2_ERROR_DESTINATION_EXISTS).
 *   The file functions report all three as DIAMOND2_ERROR_DESTINATION.
 * - A file: the bytes go to a new file made exclusively beside it, readable by its owner only,
 *   which diamond2_output_commit flushes to the disk, closes and renames over the destination.
 *   The new file then has the permission bits of the file it replaces, or for a new destination
 *   those of the source's regular file (without one, those a new file gets by the umask).
 *   An existing file whose folder refuses new files is written in place; a failure can then not
 *   keep its old contents, but never removes it.
 * - A device, a pipe or a terminal is written in place. A pipe with no reader is refused
 *   (DIAMOND2_ERROR_DESTINATION) unless flags has DIAMOND2_OUTPUT_WAIT_FOR_READER; a reader that
 *   goes away fails the write with DIAMOND2_ERROR_WRITE, never with SIGPIPE.
 * - diamond2_output_commit and diamond2_output_discard free the output; discarding removes the
 *   new file, and a failed commit discards. Nothing else is ever removed.
 * - Every descriptor and handle is close-on-exec (on Windows, not inheritable). After a failure
 *   errno (on Windows GetLastError()) holds the system's cause where there is one.
 * - One thread at a time uses an output. On Windows the source is a descriptor of the C runtime
 *   the program links (_get_osfhandle gives its handle). */
typedef struct diamond2_output diamond2_output;

#define DIAMOND2_OUTPUT_REPLACE 1u         /* an existing file may be replaced */
#define DIAMOND2_OUTPUT_WAIT_FOR_READER 2u /* a pipe with no reader yet is waited for */

/* What an opened output is, from diamond2_output_kind. */
enum {
    DIAMOND2_OUTPUT_NEW_FILE = 1,      /* a new file, renamed into place by the commit */
    DIAMOND2_OUTPUT_REPLACED_FILE = 2, /* a new file that replaces the existing one at the commit */
    DIAMOND2_OUTPUT_FILE_IN_PLACE = 3, /* an existing file written in place: its folder refuses new files */
    DIAMOND2_OUTPUT_DEVICE = 4,        /* a device, written in place */
    DIAMOND2_OUTPUT_PIPE = 5,          /* a pipe or a socket, written in place */
    DIAMOND2_OUTPUT_TERMINAL = 6       /* a terminal, written in place */
};

DIAMOND2_API int diamond2_output_open(diamond2_output **output, const char *path, unsigned flags,
                                      int source_descriptor) DIAMOND2_NOEXCEPT;
#if defined(_WIN32)
DIAMOND2_API int diamond2_output_open_w(diamond2_output **output, const wchar_t *path, unsigned flags,
                                        int source_descriptor) DIAMOND2_NOEXCEPT;
#endif
/* One of DIAMOND2_OUTPUT_NEW_FILE ..., or DIAMOND2_ERROR_INVALID_ARGUMENT for null. */
DIAMOND2_API int diamond2_output_kind(const diamond2_output *output) DIAMOND2_NOEXCEPT;
/* The new file's path while it exists (for a program that removes it from a signal handler),
 * null when the output is written in place. */
DIAMOND2_API const char *diamond2_output_temporary_path(const diamond2_output *output) DIAMOND2_NOEXCEPT;
#if defined(_WIN32)
DIAMOND2_API const wchar_t *diamond2_output_temporary_path_w(const diamond2_output *output) DIAMOND2_NOEXCEPT;
#endif
/* All length bytes, or DIAMOND2_ERROR_WRITE / DIAMOND2_ERROR_SHORT_WRITE. */
DIAMOND2_API int diamond2_output_write(diamond2_output *output, const void *data, size_t length) DIAMOND2_NOEXCEPT;
/* 0, DIAMOND2_ERROR_WRITE, or DIAMOND2_ERROR_DESTINATION_EXISTS when a file took a new
 * destination's place meanwhile and DIAMOND2_OUTPUT_REPLACE was not given. Frees output. */
DIAMOND2_API int diamond2_output_commit(diamond2_output *output) DIAMOND2_NOEXCEPT;
/* Removes the new file and frees output; null is fine. */
DIAMOND2_API void diamond2_output_discard(diamond2_output *output) DIAMOND2_NOEXCEPT;

/* block_count whole blocks of the cipher's block size, each enciphered on its own, for callers
 * that frame a stream themselves with diamond2_cipher_encrypted_length and
 * diamond2_cipher_decrypted_length: wherever a stream is cut into whole blocks, the bytes are the
 * same. out may be in itself (in place); an out that overlaps in otherwise is refused with
 * DIAMOND2_ERROR_INVALID_ARGUMENT, nothing written. */
DIAMOND2_API int diamond2_encrypt_blocks(const diamond2_cipher *cipher, const uint8_t *in, uint8_t *out,
                                         size_t block_count) DIAMOND2_NOEXCEPT;
DIAMOND2_API int diamond2_decrypt_blocks(const diamond2_cipher *cipher, const uint8_t *in, uint8_t *out,
                                         size_t block_count) DIAMOND2_NOEXCEPT;

/* Zeroes length bytes at block with stores the compiler cannot drop as dead, for clients that
 * held keys or data in memory they are about to free. */
DIAMOND2_API void diamond2_wipe(void *block, size_t length) DIAMOND2_NOEXCEPT;

/* The fast paths this process runs, chosen for its processor (less those that the environment
 * variable DIAMOND2_CLEAR_CPUID turns off), as one constant line:
 * "block transforms avx512|avx2|ssse3|portable, key schedule bmi2|portable". */
DIAMOND2_API const char *diamond2_paths_in_use(void) DIAMOND2_NOEXCEPT;

/* A short English sentence for a code; "unknown error code" for any other value. */
DIAMOND2_API const char *diamond2_error_text(int code) DIAMOND2_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* DIAMOND2_NATIVE_H */
