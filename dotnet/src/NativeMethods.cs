// SPDX-License-Identifier: BSD-2-Clause
// The native interface's C functions (include/diamond2_native.h) for P/Invoke, in the C
// convention they are declared with: from diamond2_native.dll on Windows, where diamond2.dll
// keeps only the Automation hosts' five exports, and from libdiamond2.so elsewhere. One class
// of declarations per library name, chosen at run time; P/Invoke binds a function at its first
// call, so the other library is never looked for.
using System;
using System.IO;
using System.Runtime.InteropServices;
using System.Security;
using System.Text;

namespace Diamond2
{
    // A cipher made by diamond2_cipher_new; freeing it wipes the key schedule.
    internal sealed class CipherHandle : SafeHandle
    {
        CipherHandle() : base(IntPtr.Zero, true) { }

        public override bool IsInvalid { get { return handle == IntPtr.Zero; } }

        protected override bool ReleaseHandle()
        {
            NativeMethods.CipherFree(handle);
            return true;
        }
    }

    internal static unsafe class NativeMethods
    {
        public const int Ok = 0;
        public const int NotEncrypted = -61;

        static readonly bool OnWindows = Environment.OSVersion.Platform == PlatformID.Win32NT;

        static NativeMethods()
        {
            if (OnWindows) LoadWindowsLibrary();
        }

        // A .NET Framework program builds for any processor and learns its bitness when it runs,
        // and its package's two DLLs share a name: the one of this process's bitness is loaded
        // by its full path, from where the package's build step (or a .NET SDK's publish) put it,
        // before the first call binds to it by name. With neither in place, or one that does not
        // load, Windows' own search finds it (the program's folder first), or the first call
        // throws DllNotFoundException or BadImageFormatException, as P/Invoke does; nothing is
        // thrown here, where it would make the type unusable for good.
        static void LoadWindowsLibrary()
        {
            string location = typeof(NativeMethods).Assembly.Location;
            if (string.IsNullOrEmpty(location)) return;
            string folder = Path.GetDirectoryName(location);
            string architecture = IntPtr.Size == 8 ? "x64" : "x86";
            string[] candidates = {
                Path.Combine(Path.Combine(folder, architecture), WindowsLibrary.Name),
                Path.Combine(Path.Combine(Path.Combine(Path.Combine(folder, "runtimes"), "win-" + architecture), "native"),
                             WindowsLibrary.Name),
            };
            foreach (string candidate in candidates) {
                if (File.Exists(candidate) && LoadLibraryW(candidate) != IntPtr.Zero) return;
            }
        }

        [DllImport("kernel32.dll", CharSet = CharSet.Unicode)]
        static extern IntPtr LoadLibraryW(string path);

        public static int CipherNew(out CipherHandle cipher, byte* key, UIntPtr keyLength, int mode)
        {
            return OnWindows ? WindowsLibrary.diamond2_cipher_new(out cipher, key, keyLength, mode)
                             : UnixLibrary.diamond2_cipher_new(out cipher, key, keyLength, mode);
        }

        public static void CipherFree(IntPtr cipher)
        {
            if (OnWindows) WindowsLibrary.diamond2_cipher_free(cipher);
            else UnixLibrary.diamond2_cipher_free(cipher);
        }

        public static int BlockSize(CipherHandle cipher)
        {
            return OnWindows ? WindowsLibrary.diamond2_cipher_block_size(cipher)
                             : UnixLibrary.diamond2_cipher_block_size(cipher);
        }

        public static int Rounds(CipherHandle cipher)
        {
            return OnWindows ? WindowsLibrary.diamond2_cipher_rounds(cipher) : UnixLibrary.diamond2_cipher_rounds(cipher);
        }

        public static UIntPtr EncryptedLength(CipherHandle cipher, UIntPtr dataLength)
        {
            return OnWindows ? WindowsLibrary.diamond2_cipher_encrypted_length(cipher, dataLength)
                             : UnixLibrary.diamond2_cipher_encrypted_length(cipher, dataLength);
        }

        public static int DecryptedLength(CipherHandle cipher, UIntPtr encryptedLength, byte trailer, out UIntPtr dataLength)
        {
            return OnWindows ? WindowsLibrary.diamond2_cipher_decrypted_length(cipher, encryptedLength, trailer, out dataLength)
                             : UnixLibrary.diamond2_cipher_decrypted_length(cipher, encryptedLength, trailer, out dataLength);
        }

        public static string LayoutProblem(CipherHandle cipher, UIntPtr encryptedLength, byte trailer)
        {
            return Text(OnWindows ? WindowsLibrary.diamond2_cipher_layout_problem(cipher, encryptedLength, trailer)
                                  : UnixLibrary.diamond2_cipher_layout_problem(cipher, encryptedLength, trailer));
        }

        public static int Encrypt(CipherHandle cipher, byte* data, UIntPtr dataLength, byte* output, UIntPtr capacity,
                                  out UIntPtr outputLength)
        {
            return OnWindows
                ? WindowsLibrary.diamond2_encrypt(cipher, data, dataLength, output, capacity, out outputLength)
                : UnixLibrary.diamond2_encrypt(cipher, data, dataLength, output, capacity, out outputLength);
        }

        public static int Decrypt(CipherHandle cipher, byte* data, UIntPtr dataLength, byte* output, UIntPtr capacity,
                                  out UIntPtr outputLength)
        {
            return OnWindows
                ? WindowsLibrary.diamond2_decrypt(cipher, data, dataLength, output, capacity, out outputLength)
                : UnixLibrary.diamond2_decrypt(cipher, data, dataLength, output, capacity, out outputLength);
        }

        public static int EncryptBlocks(CipherHandle cipher, byte* input, byte* output, UIntPtr blockCount)
        {
            return OnWindows ? WindowsLibrary.diamond2_encrypt_blocks(cipher, input, output, blockCount)
                             : UnixLibrary.diamond2_encrypt_blocks(cipher, input, output, blockCount);
        }

        public static int DecryptBlocks(CipherHandle cipher, byte* input, byte* output, UIntPtr blockCount)
        {
            return OnWindows ? WindowsLibrary.diamond2_decrypt_blocks(cipher, input, output, blockCount)
                             : UnixLibrary.diamond2_decrypt_blocks(cipher, input, output, blockCount);
        }

        /// <summary>
        /// Windows names files in UTF-16, which its _w functions take whole; elsewhere a name is
        /// bytes, which .NET's strings give in UTF-8.
        /// </summary>
        public static int TransformFile(CipherHandle cipher, bool encrypting, string source, string destination,
                                        out ulong written)
        {
            if (OnWindows) {
                return encrypting ? WindowsLibrary.diamond2_encrypt_file_w(cipher, source, destination, out written)
                                  : WindowsLibrary.diamond2_decrypt_file_w(cipher, source, destination, out written);
            }
            byte[] sourceName = Utf8Name(source), destinationName = Utf8Name(destination);
            return encrypting ? UnixLibrary.diamond2_encrypt_file(cipher, sourceName, destinationName, out written)
                              : UnixLibrary.diamond2_decrypt_file(cipher, sourceName, destinationName, out written);
        }

        public static string ErrorText(int code)
        {
            return Text(OnWindows ? WindowsLibrary.diamond2_error_text(code) : UnixLibrary.diamond2_error_text(code));
        }

        public static string PathsInUse()
        {
            return Text(OnWindows ? WindowsLibrary.diamond2_paths_in_use() : UnixLibrary.diamond2_paths_in_use());
        }

        // The zero-terminated UTF-8 form of a name. Invalid UTF-16 (a lone surrogate) would be
        // replaced by another character, which names another file: it is refused.
        static byte[] Utf8Name(string name)
        {
            byte[] bytes;
            try {
                bytes = new UTF8Encoding(false, true).GetBytes(name);
            } catch (ArgumentException) {
                throw new ArgumentException("diamond2: the file name is not valid UTF-16: " + name);
            }
            Array.Resize(ref bytes, bytes.Length + 1);
            return bytes;
        }

        // The library's constant English texts are ASCII.
        static string Text(IntPtr text)
        {
            return text == IntPtr.Zero ? null : Marshal.PtrToStringAnsi(text);
        }
    }

    [SuppressUnmanagedCodeSecurity]
    internal static unsafe class WindowsLibrary
    {
        public const string Name = "diamond2_native.dll";

        [DllImport(Name, CallingConvention = CallingConvention.Cdecl)]
        public static extern int diamond2_cipher_new(out CipherHandle cipher, byte* key, UIntPtr keyLength, int mode);
        [DllImport(Name, CallingConvention = CallingConvention.Cdecl)]
        public static extern void diamond2_cipher_free(IntPtr cipher);
        [DllImport(Name, CallingConvention = CallingConvention.Cdecl)]
        public static extern int diamond2_cipher_block_size(CipherHandle cipher);
        [DllImport(Name, CallingConvention = CallingConvention.Cdecl)]
        public static extern int diamond2_cipher_rounds(CipherHandle cipher);
        [DllImport(Name, CallingConvention = CallingConvention.Cdecl)]
        public static extern UIntPtr diamond2_cipher_encrypted_length(CipherHandle cipher, UIntPtr dataLength);
        [DllImport(Name, CallingConvention = CallingConvention.Cdecl)]
        public static extern int diamond2_cipher_decrypted_length(CipherHandle cipher, UIntPtr encryptedLength, byte trailer,
                                                                  out UIntPtr dataLength);
        [DllImport(Name, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr diamond2_cipher_layout_problem(CipherHandle cipher, UIntPtr encryptedLength, byte trailer);
        [DllImport(Name, CallingConvention = CallingConvention.Cdecl)]
        public static extern int diamond2_encrypt(CipherHandle cipher, byte* data, UIntPtr dataLength, byte* output,
                                                  UIntPtr capacity, out UIntPtr outputLength);
        [DllImport(Name, CallingConvention = CallingConvention.Cdecl)]
        public static extern int diamond2_decrypt(CipherHandle cipher, byte* data, UIntPtr dataLength, byte* output,
                                                  UIntPtr capacity, out UIntPtr outputLength);
        [DllImport(Name, CallingConvention = CallingConvention.Cdecl)]
        public static extern int diamond2_encrypt_blocks(CipherHandle cipher, byte* input, byte* output, UIntPtr blockCount);
        [DllImport(Name, CallingConvention = CallingConvention.Cdecl)]
        public static extern int diamond2_decrypt_blocks(CipherHandle cipher, byte* input, byte* output, UIntPtr blockCount);
        [DllImport(Name, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int diamond2_encrypt_file_w(CipherHandle cipher, string source, string destination,
                                                         out ulong written);
        [DllImport(Name, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode)]
        public static extern int diamond2_decrypt_file_w(CipherHandle cipher, string source, string destination,
                                                         out ulong written);
        [DllImport(Name, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr diamond2_error_text(int code);
        [DllImport(Name, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr diamond2_paths_in_use();
    }

    [SuppressUnmanagedCodeSecurity]
    internal static unsafe class UnixLibrary
    {
        /// <summary>
        /// libdiamond2.so, as every runtime spells the name out for the system.
        /// </summary>
        public const string Name = "diamond2";

        [DllImport(Name, CallingConvention = CallingConvention.Cdecl)]
        public static extern int diamond2_cipher_new(out CipherHandle cipher, byte* key, UIntPtr keyLength, int mode);
        [DllImport(Name, CallingConvention = CallingConvention.Cdecl)]
        public static extern void diamond2_cipher_free(IntPtr cipher);
        [DllImport(Name, CallingConvention = CallingConvention.Cdecl)]
        public static extern int diamond2_cipher_block_size(CipherHandle cipher);
        [DllImport(Name, CallingConvention = CallingConvention.Cdecl)]
        public static extern int diamond2_cipher_rounds(CipherHandle cipher);
        [DllImport(Name, CallingConvention = CallingConvention.Cdecl)]
        public static extern UIntPtr diamond2_cipher_encrypted_length(CipherHandle cipher, UIntPtr dataLength);
        [DllImport(Name, CallingConvention = CallingConvention.Cdecl)]
        public static extern int diamond2_cipher_decrypted_length(CipherHandle cipher, UIntPtr encryptedLength, byte trailer,
                                                                  out UIntPtr dataLength);
        [DllImport(Name, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr diamond2_cipher_layout_problem(CipherHandle cipher, UIntPtr encryptedLength, byte trailer);
        [DllImport(Name, CallingConvention = CallingConvention.Cdecl)]
        public static extern int diamond2_encrypt(CipherHandle cipher, byte* data, UIntPtr dataLength, byte* output,
                                                  UIntPtr capacity, out UIntPtr outputLength);
        [DllImport(Name, CallingConvention = CallingConvention.Cdecl)]
        public static extern int diamond2_decrypt(CipherHandle cipher, byte* data, UIntPtr dataLength, byte* output,
                                                  UIntPtr capacity, out UIntPtr outputLength);
        [DllImport(Name, CallingConvention = CallingConvention.Cdecl)]
        public static extern int diamond2_encrypt_blocks(CipherHandle cipher, byte* input, byte* output, UIntPtr blockCount);
        [DllImport(Name, CallingConvention = CallingConvention.Cdecl)]
        public static extern int diamond2_decrypt_blocks(CipherHandle cipher, byte* input, byte* output, UIntPtr blockCount);
        [DllImport(Name, CallingConvention = CallingConvention.Cdecl)]
        public static extern int diamond2_encrypt_file(CipherHandle cipher, byte[] source, byte[] destination,
                                                       out ulong written);
        [DllImport(Name, CallingConvention = CallingConvention.Cdecl)]
        public static extern int diamond2_decrypt_file(CipherHandle cipher, byte[] source, byte[] destination,
                                                       out ulong written);
        [DllImport(Name, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr diamond2_error_text(int code);
        [DllImport(Name, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr diamond2_paths_in_use();
    }
}
