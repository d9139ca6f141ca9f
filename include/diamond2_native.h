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
 * - Files: paths are passed to the C library's fopen as they are (on Windows, the _w functions
 *   take UTF-16 paths, for _wfopen). A failed call leaves no destination behind and never
 *   touches the source; a destination that names the source (any spelling, hard links
 *   included) is refused. There is no limit on the size of a file.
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
    DIAMOND2_ERROR_KEY_LENGTH = -1,        /* the key is shorter than 5 bytes */
    DIAMOND2_ERROR_NO_MEMORY = -12,        /* memory ran out */
    DIAMOND2_ERROR_SOURCE = -21,           /* the source path is null or cannot be opened */
    DIAMOND2_ERROR_DESTINATION = -22,      /* the destination is null, the source itself, or cannot be opened */
    DIAMOND2_ERROR_READ = -31,             /* reading the source failed */
    DIAMOND2_ERROR_WRITE = -41,            /* writing the destination failed, also at its close */
    DIAMOND2_ERROR_SHORT_WRITE = -42,      /* a write wrote fewer bytes than asked */
    DIAMOND2_ERROR_TRAILER_WRITE = -51,    /* writing the trailer byte failed */
    DIAMOND2_ERROR_TRAILER_SHORT = -52,    /* the trailer byte was not written */
    DIAMOND2_ERROR_NOT_ENCRYPTED = -61,    /* not encrypted data of the cipher's block size */
    DIAMOND2_ERROR_BUFFER_TOO_SMALL = -71, /* out_capacity is below *out_length */
    DIAMOND2_ERROR_INVALID_ARGUMENT = -72  /* a null pointer, overlapping buffers, a key over 4 GiB */
};

/* A built key schedule, forward and inverse. */
typedef struct diamond2_cipher diamond2_cipher;

DIAMOND2_API int diamond2_cipher_new(diamond2_cipher **cipher, const uint8_t *key, size_t key_length,
                                     int mode) DIAMOND2_NOEXCEPT;
/* Wipes the key schedule, then frees it; null is fine. */
DIAMOND2_API void diamond2_cipher_free(diamond2_cipher *cipher) DIAMOND2_NOEXCEPT;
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
/* The same with UTF-16 paths (Windows only, opened with _wfopen), for any name a file can have:
 * the narrow functions take the ANSI code page, which cannot spell every name. */
DIAMOND2_API int diamond2_encrypt_file_w(const diamond2_cipher *cipher, const wchar_t *source,
                                         const wchar_t *destination, uint64_t *written) DIAMOND2_NOEXCEPT;
DIAMOND2_API int diamond2_decrypt_file_w(const diamond2_cipher *cipher, const wchar_t *source,
                                         const wchar_t *destination, uint64_t *written) DIAMOND2_NOEXCEPT;
#endif

/* block_count whole blocks of the cipher's block size, each enciphered on its own (in place
 * allowed), for callers that frame a stream themselves with diamond2_cipher_encrypted_length and
 * diamond2_cipher_decrypted_length: wherever a stream is cut into whole blocks, the bytes are the
 * same. */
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
