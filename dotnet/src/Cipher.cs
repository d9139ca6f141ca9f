// SPDX-License-Identifier: BSD-2-Clause
// Cipher, over the native interface's cipher handle (diamond2_cipher_new and the calls on it): the
// byte arrays and files of the .NET package; CipherStream does the streams.
using System;

namespace Diamond2
{
    /// <summary>
    /// A key schedule built from a key and a mode, for any number of byte arrays, files and
    /// streams, from any number of threads at once. Dispose wipes it.
    /// </summary>
    public sealed unsafe class Cipher : IDisposable
    {
        /// <summary>
        /// Keys shorter than this are refused.
        /// </summary>
        public const int MinimumKeyLength = 5;

        readonly CipherHandle handle;
        readonly int blockSize;
        readonly int rounds;

        /// <summary>
        /// mode: 1 = 16-byte blocks and 15 rounds, 3 = 16-byte blocks and 8 rounds, 0 and 2 = 8-byte
        /// blocks and 15 rounds, 4 = 8-byte blocks and 8 rounds; other odd positive modes act as
        /// 3, every other mode as 4, and only the low 16 bits count. Every byte of the key counts.
        /// Throws Diamond2Exception with code -1 for a key shorter than 5 bytes.
        /// </summary>
        public Cipher(byte[] key, int mode)
        {
            if (key == null) throw new ArgumentNullException("key");
            CipherHandle made;
            int code;
            fixed (byte* bytes = key) code = NativeMethods.CipherNew(out made, bytes, (UIntPtr)key.Length, mode);
            if (code != NativeMethods.Ok) {
                if (made != null) made.Dispose();
                throw new Diamond2Exception(code);
            }
            handle = made;
            blockSize = NativeMethods.BlockSize(handle);
            rounds = NativeMethods.Rounds(handle);
        }

        /// <summary>
        /// 16 or 8.
        /// </summary>
        public int BlockSize { get { return blockSize; } }

        /// <summary>
        /// 15 or 8.
        /// </summary>
        public int Rounds { get { return rounds; } }

        /// <summary>
        /// The length of the encrypted form of dataLength bytes.
        /// </summary>
        public long EncryptedLength(long dataLength)
        {
            if (dataLength < 0) throw new ArgumentOutOfRangeException("dataLength");
            UIntPtr length = NativeMethods.EncryptedLength(Handle(), Size(dataLength));
            if (length == UIntPtr.Zero) throw new OverflowException("diamond2: the encrypted form of " + dataLength +
                                                                    " bytes is too long for this process");
            return (long)length.ToUInt64();
        }

        /// <summary>
        /// The data length held by an encrypted form of encryptedLength bytes whose last byte is
        /// trailer; Diamond2Exception with code -61 when no encrypted form of this block size has
        /// that length and last byte.
        /// </summary>
        public long DecryptedLength(long encryptedLength, byte trailer)
        {
            if (encryptedLength < 0) throw new ArgumentOutOfRangeException("encryptedLength");
            UIntPtr length;
            int code = NativeMethods.DecryptedLength(Handle(), Size(encryptedLength), trailer, out length);
            if (code != NativeMethods.Ok) throw LayoutException(code, encryptedLength, trailer);
            return (long)length.ToUInt64();
        }

        /// <summary>The encrypted form of data.</summary>
        public byte[] Encrypt(byte[] data)
        {
            if (data == null) throw new ArgumentNullException("data");
            return Encrypt(data, 0, data.Length);
        }

        /// <summary>The encrypted form of count bytes of data from offset on.</summary>
        public byte[] Encrypt(byte[] data, int offset, int count)
        {
            CheckRange(data, offset, count, "data");
            byte[] output = new byte[checked((int)EncryptedLength(count))];
            Encrypt(data, offset, count, output, 0);
            return output;
        }

        /// <summary>
        /// Encrypts into output from outputOffset on, which needs room for EncryptedLength(count)
        /// bytes (Diamond2Exception -71 otherwise); returns that length. output may be data at the
        /// same offset (in place); no other overlap is allowed (-72).
        /// </summary>
        public int Encrypt(byte[] data, int offset, int count, byte[] output, int outputOffset)
        {
            CheckRange(data, offset, count, "data");
            CheckRange(output, outputOffset, 0, "output");
            UIntPtr length;
            int code;
            fixed (byte* input = data, destination = output) {
                code = NativeMethods.Encrypt(Handle(), At(input, offset), (UIntPtr)count, At(destination, outputOffset),
                                             (UIntPtr)(output.Length - outputOffset), out length);
            }
            if (code != NativeMethods.Ok) throw new Diamond2Exception(code);
            return (int)length.ToUInt64();
        }

        /// <summary>
        /// The data of an encrypted form: Diamond2Exception with code -61 when data is not
        /// encrypted data of this block size. A wrong key, or a mode with the wrong number of
        /// rounds, is not detected: it gives wrong bytes of the right length.
        /// </summary>
        public byte[] Decrypt(byte[] data)
        {
            if (data == null) throw new ArgumentNullException("data");
            return Decrypt(data, 0, data.Length);
        }

        /// <summary>The data of the encrypted form in count bytes of data from offset on.</summary>
        public byte[] Decrypt(byte[] data, int offset, int count)
        {
            CheckRange(data, offset, count, "data");
            byte trailer = count > 0 ? data[offset + count - 1] : (byte)0;
            byte[] output = new byte[checked((int)DecryptedLength(count, trailer))];
            Decrypt(data, offset, count, output, 0);
            return output;
        }

        /// <summary>
        /// Decrypts into output from outputOffset on, which needs room for the data (count - 1
        /// bytes always suffice); returns the data's length. In place as for Encrypt.
        /// </summary>
        public int Decrypt(byte[] data, int offset, int count, byte[] output, int outputOffset)
        {
            CheckRange(data, offset, count, "data");
            CheckRange(output, outputOffset, 0, "output");
            UIntPtr length;
            int code;
            fixed (byte* input = data, destination = output) {
                code = NativeMethods.Decrypt(Handle(), At(input, offset), (UIntPtr)count, At(destination, outputOffset),
                                             (UIntPtr)(output.Length - outputOffset), out length);
            }
            if (code == NativeMethods.NotEncrypted) throw LayoutException(code, count, count > 0 ? data[offset + count - 1] : (byte)0);
            if (code != NativeMethods.Ok) throw new Diamond2Exception(code);
            return (int)length.ToUInt64();
        }

        /// <summary>
        /// Encrypts the file source into destination, of any size and any name; returns the
        /// bytes written. A failed call (Diamond2Exception: -21 the source cannot be opened, -22
        /// the destination cannot be opened or names the source, -31 reading, -41 and -42
        /// writing ...) leaves no destination behind and never touches the source.
        /// </summary>
        public long EncryptFile(string source, string destination)
        {
            return TransformFile(true, source, destination);
        }

        /// <summary>
        /// Decrypts the file source into destination, as EncryptFile; -61 when the source is not
        /// an encrypted file of this block size. Returns the data bytes written.
        /// </summary>
        public long DecryptFile(string source, string destination)
        {
            return TransformFile(false, source, destination);
        }

        /// <summary>
        /// Wipes the key schedule and frees it. Calls after it throw ObjectDisposedException.
        /// </summary>
        public void Dispose()
        {
            handle.Dispose();
        }

        /// <summary>
        /// A short English sentence for one of the library's codes.
        /// </summary>
        public static string ErrorText(int code)
        {
            return NativeMethods.ErrorText(code);
        }

        /// <summary>
        /// The fast paths this process runs: "block transforms avx512|avx2|ssse3|portable, key
        /// schedule bmi2|portable".
        /// </summary>
        public static string PathsInUse
        {
            get { return NativeMethods.PathsInUse(); }
        }

        // Whole blocks of buffer, in place, for CipherStream's framing.
        internal void TransformBlocks(bool encrypting, byte[] buffer, int offset, int blockCount)
        {
            int code;
            fixed (byte* bytes = buffer) {
                byte* at = At(bytes, offset);
                code = encrypting ? NativeMethods.EncryptBlocks(Handle(), at, at, (UIntPtr)blockCount)
                                  : NativeMethods.DecryptBlocks(Handle(), at, at, (UIntPtr)blockCount);
            }
            if (code != NativeMethods.Ok) throw new Diamond2Exception(code);
        }

        internal Diamond2Exception LayoutException(int code, long encryptedLength, byte trailer)
        {
            string problem = NativeMethods.LayoutProblem(Handle(), Size(encryptedLength), trailer);
            return new Diamond2Exception(code, problem);
        }

        long TransformFile(bool encrypting, string source, string destination)
        {
            CheckName(source, "source");
            CheckName(destination, "destination");
            ulong written;
            int code = NativeMethods.TransformFile(Handle(), encrypting, source, destination, out written);
            if (code != NativeMethods.Ok) throw new Diamond2Exception(code, FileNamed(code, source, destination));
            return (long)written;
        }

        // The file a code is about: the source for the opening, reading and checking stages, the
        // destination for the others.
        static string FileNamed(int code, string source, string destination)
        {
            return code == -21 || code == -31 || code == -61 ? source : destination;
        }

        // A name is passed zero-terminated: one with a zero character in it would name another
        // file.
        static void CheckName(string name, string what)
        {
            if (name == null) throw new ArgumentNullException(what);
            if (name.IndexOf('\0') >= 0) throw new ArgumentException("diamond2: the file name holds a zero character", what);
        }

        static void CheckRange(byte[] array, int offset, int count, string what)
        {
            if (array == null) throw new ArgumentNullException(what);
            if (offset < 0 || offset > array.Length) throw new ArgumentOutOfRangeException(what + "Offset");
            if (count < 0 || count > array.Length - offset) throw new ArgumentOutOfRangeException(what + "Count");
        }

        // A pinned array's byte at offset; null for an empty array, whose count is then 0.
        static byte* At(byte* start, int offset)
        {
            return start == null ? null : start + offset;
        }

        static UIntPtr Size(long value)
        {
            if (IntPtr.Size == 4 && value > uint.MaxValue)
                throw new OverflowException("diamond2: " + value + " bytes is too long for this process");
            return (UIntPtr)(ulong)value;
        }

        CipherHandle Handle()
        {
            if (handle.IsClosed) throw new ObjectDisposedException("Diamond2.Cipher");
            return handle;
        }
    }
}
