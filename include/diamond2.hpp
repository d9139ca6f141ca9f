// SPDX-License-Identifier: BSD-2-Clause
// diamond2 for C++20: a thin inline layer over the native C interface (diamond2_native.h),
// with the same bytes as the exports. Failures throw diamond2::Error (KeyLengthError for a key
// shorter than 5 bytes, FormatError for data that is not encrypted data of the cipher's block
// size), std::bad_alloc when memory runs out, or std::length_error for a length that does not
// fit a size_t.
#ifndef DIAMOND2_HPP
#define DIAMOND2_HPP

// Below C++20, one clear message and nothing more, in place of pages of errors at std::span.
// MSVC gives the standard in _MSVC_LANG (its __cplusplus stays 199711L unless told otherwise);
// GCC 10 gives 201709L for C++20.
#if defined(_MSVC_LANG) ? _MSVC_LANG <= 201703L : __cplusplus <= 201703L
#error "diamond2.hpp needs C++20: compile with -std=c++20 (or /std:c++20); the CMake targets diamond2::diamond2 and diamond2::diamond2_static ask for it"
#else

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <new>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "diamond2_native.h"

namespace diamond2 {

class Error : public std::runtime_error {
public:
    explicit Error(int code) : std::runtime_error(diamond2_error_text(code)), code_(code) {}
    // The C interface's code: one of the DIAMOND2_ERROR_ values.
    int code() const noexcept { return code_; }

private:
    int code_;
};

class KeyLengthError : public Error {
public:
    KeyLengthError() : Error(DIAMOND2_ERROR_KEY_LENGTH) {}
};

class FormatError : public Error {
public:
    FormatError() : Error(DIAMOND2_ERROR_NOT_ENCRYPTED) {}
};

namespace native {

inline void check(int code)
{
    switch (code) {
    case DIAMOND2_OK: return;
    case DIAMOND2_ERROR_KEY_LENGTH: throw KeyLengthError();
    case DIAMOND2_ERROR_NOT_ENCRYPTED: throw FormatError();
    case DIAMOND2_ERROR_NO_MEMORY: throw std::bad_alloc();
    default: throw Error(code);
    }
}

inline std::span<const std::uint8_t> bytesOf(std::string_view text) noexcept
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace native

// A key schedule built once, for any number of calls from any number of threads. Move-only;
// the destructor wipes it.
class Cipher {
public:
    explicit Cipher(std::span<const std::uint8_t> key, int mode = 1)
    {
        native::check(diamond2_cipher_new(&handle_, key.data(), key.size(), mode));
    }
    explicit Cipher(std::string_view key, int mode = 1) : Cipher(native::bytesOf(key), mode) {}
    Cipher(Cipher&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Cipher& operator=(Cipher&& other) noexcept
    {
        if (this != &other) {
            diamond2_cipher_free(handle_);
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    Cipher(const Cipher&) = delete;
    Cipher& operator=(const Cipher&) = delete;
    ~Cipher() { diamond2_cipher_free(handle_); }

    // Keeps the key schedule out of swap (and out of core dumps on Linux) until the cipher
    // goes; false when the system's limit on locked memory refused.
    bool lockMemory() const noexcept { return diamond2_cipher_lock_memory(handle_) == DIAMOND2_OK; }

    int blockSize() const noexcept { return diamond2_cipher_block_size(handle_); }
    int rounds() const noexcept { return diamond2_cipher_rounds(handle_); }

    // The encrypted form: the padded blocks and the trailer byte. The data is copied into the
    // result a stretch at a time and enciphered there in place, while the stretch is in the
    // cache: a vector made at its full length would be zeroed first, a pass over all of it that
    // the cipher then overwrites. The rest, with the padding and the trailer byte, is one call.
    std::vector<std::uint8_t> encrypt(std::span<const std::uint8_t> data) const
    {
        const std::size_t length = encryptedLength(data.size());
        const auto block = static_cast<std::size_t>(blockSize());
        std::vector<std::uint8_t> out;
        out.reserve(length);
        std::size_t done = 0;
        for (; data.size() - done > kStretchBytes; done += kStretchBytes) {
            out.insert(out.end(), data.data() + done, data.data() + done + kStretchBytes);
            inPlace(diamond2_encrypt_blocks(handle_, out.data() + done, out.data() + done, kStretchBytes / block), out);
        }
        out.insert(out.end(), data.data() + done, data.data() + data.size());
        out.resize(length);
        std::size_t written = 0;
        inPlace(diamond2_encrypt(handle_, out.data() + done, data.size() - done, out.data() + done, length - done,
                                 &written),
                out);
        return out;
    }
    std::vector<std::uint8_t> encrypt(std::string_view data) const { return encrypt(native::bytesOf(data)); }

    // The data, deciphered in place in a copy of the encrypted form made a stretch at a time;
    // the last block and the trailer byte always go to the one call that drops the padding.
    std::vector<std::uint8_t> decrypt(std::span<const std::uint8_t> data) const
    {
        const std::size_t length = decryptedLength(data);
        const auto block = static_cast<std::size_t>(blockSize());
        std::vector<std::uint8_t> out;
        out.reserve(data.size());
        std::size_t done = 0;
        for (; data.size() - done > kStretchBytes + block; done += kStretchBytes) {
            out.insert(out.end(), data.data() + done, data.data() + done + kStretchBytes);
            inPlace(diamond2_decrypt_blocks(handle_, out.data() + done, out.data() + done, kStretchBytes / block), out);
        }
        out.insert(out.end(), data.data() + done, data.data() + data.size());
        std::size_t written = 0;
        inPlace(diamond2_decrypt(handle_, out.data() + done, data.size() - done, out.data() + done, data.size() - done,
                                 &written),
                out);
        out.resize(length);
        return out;
    }
    std::vector<std::uint8_t> decrypt(std::string_view data) const { return decrypt(native::bytesOf(data)); }

    // Into the caller's buffer (which may be data's own); returns the bytes written. A buffer
    // that is too small throws Error with DIAMOND2_ERROR_BUFFER_TOO_SMALL and writes nothing.
    std::size_t encrypt(std::span<const std::uint8_t> data, std::span<std::uint8_t> out) const
    {
        std::size_t written = 0;
        native::check(diamond2_encrypt(handle_, data.data(), data.size(), out.data(), out.size(), &written));
        return written;
    }
    std::size_t decrypt(std::span<const std::uint8_t> data, std::span<std::uint8_t> out) const
    {
        std::size_t written = 0;
        native::check(diamond2_decrypt(handle_, data.data(), data.size(), out.data(), out.size(), &written));
        return written;
    }

    // The length of the encrypted form of dataLength bytes (which throws std::length_error when
    // it does not fit a size_t), and of the data in an encrypted form (which throws FormatError
    // when it is none).
    std::size_t encryptedLength(std::size_t dataLength) const
    {
        const std::size_t length = diamond2_cipher_encrypted_length(handle_, dataLength);
        if (length == 0) throw std::length_error("diamond2: the encrypted form would not fit a size_t");
        return length;
    }
    std::size_t decryptedLength(std::span<const std::uint8_t> encrypted) const
    {
        std::size_t length = 0;
        if (encrypted.empty()) throw FormatError();
        native::check(diamond2_cipher_decrypted_length(handle_, encrypted.size(), encrypted.back(), &length));
        return length;
    }

    // Files of any size; returns the bytes written to the destination. A failed call leaves
    // no destination and never touches the source.
    // On Windows the paths go as UTF-16, so that any name a file can have is reached.
    std::uint64_t encryptFile(const std::filesystem::path& source, const std::filesystem::path& destination) const
    {
        std::uint64_t written = 0;
#if defined(_WIN32)
        native::check(diamond2_encrypt_file_w(handle_, source.c_str(), destination.c_str(), &written));
#else
        native::check(diamond2_encrypt_file(handle_, source.c_str(), destination.c_str(), &written));
#endif
        return written;
    }
    std::uint64_t decryptFile(const std::filesystem::path& source, const std::filesystem::path& destination) const
    {
        std::uint64_t written = 0;
#if defined(_WIN32)
        native::check(diamond2_decrypt_file_w(handle_, source.c_str(), destination.c_str(), &written));
#else
        native::check(diamond2_decrypt_file(handle_, source.c_str(), destination.c_str(), &written));
#endif
        return written;
    }

    // Whole blocks of a stream that the caller frames itself; in and out of equal length, a
    // multiple of the block size, and either the same bytes or apart (else Error with
    // DIAMOND2_ERROR_INVALID_ARGUMENT).
    void encryptBlocks(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) const
    {
        native::check(diamond2_encrypt_blocks(handle_, in.data(), out.data(), blockCount(in, out)));
    }
    void decryptBlocks(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) const
    {
        native::check(diamond2_decrypt_blocks(handle_, in.data(), out.data(), blockCount(in, out)));
    }

    // The C handle, for calls the class does not wrap.
    const diamond2_cipher* handle() const noexcept { return handle_; }

private:
    // The bytes a vector result is copied and enciphered at a time: a multiple of both block
    // sizes that stays in the L2 cache, as the library's own calls between buffers do.
    static constexpr std::size_t kStretchBytes = std::size_t{128} << 10;

    // A failed call in place leaves the buffer as it was, which may hold the data: it is wiped
    // before the error goes up.
    static void inPlace(int code, std::vector<std::uint8_t>& buffer)
    {
        if (code == DIAMOND2_OK) return;
        diamond2_wipe(buffer.data(), buffer.size());
        native::check(code);
    }

    std::size_t blockCount(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) const
    {
        const auto size = static_cast<std::size_t>(blockSize());
        if (in.size() != out.size() || in.size() % size != 0) throw Error(DIAMOND2_ERROR_INVALID_ARGUMENT);
        return in.size() / size;
    }

    diamond2_cipher* handle_ = nullptr;
};

// One call with its own key schedule; the key is checked before the data.
inline std::vector<std::uint8_t> encrypt(std::span<const std::uint8_t> data, std::span<const std::uint8_t> key,
                                         int mode = 1)
{
    return Cipher(key, mode).encrypt(data);
}

inline std::vector<std::uint8_t> decrypt(std::span<const std::uint8_t> data, std::span<const std::uint8_t> key,
                                         int mode = 1)
{
    return Cipher(key, mode).decrypt(data);
}

inline std::vector<std::uint8_t> encrypt(std::string_view data, std::string_view key, int mode = 1)
{
    return encrypt(native::bytesOf(data), native::bytesOf(key), mode);
}

inline std::vector<std::uint8_t> decrypt(std::string_view data, std::string_view key, int mode = 1)
{
    return decrypt(native::bytesOf(data), native::bytesOf(key), mode);
}

}  // namespace diamond2

#endif  // C++20
#endif  // DIAMOND2_HPP
