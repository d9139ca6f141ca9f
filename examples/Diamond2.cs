// SPDX-License-Identifier: BSD-2-Clause
// Diamond2.cs: the exports of diamond2.dll declared for .NET and PowerShell (Add-Type -Path),
// with helpers that pass byte arrays through them as Automation strings. C# 5, so that Windows
// PowerShell 5.1 compiles it too.
using System;
using System.Runtime.InteropServices;

public static class Diamond2
{
    // The five exports. StdCall is the 32-bit DLL's convention; a 64-bit process has only one
    // convention and ignores the setting. Paths go as ANSI strings, and a character that the ANSI
    // code page lacks throws instead of being replaced by a look-alike that names another file.
    [DllImport("diamond2.dll", CallingConvention = CallingConvention.StdCall)]
    public static extern IntPtr cDIAMOND2decrypt(ref IntPtr data, ref IntPtr key, short mode);

    [DllImport("diamond2.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi,
               BestFitMapping = false, ThrowOnUnmappableChar = true)]
    public static extern int cDIAMOND2decryptFile(string source, string destination, ref IntPtr key, short mode);

    [DllImport("diamond2.dll", CallingConvention = CallingConvention.StdCall)]
    public static extern IntPtr cDIAMOND2encrypt(ref IntPtr data, ref IntPtr key, short mode);

    [DllImport("diamond2.dll", CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi,
               BestFitMapping = false, ThrowOnUnmappableChar = true)]
    public static extern int cDIAMOND2encryptFile(string source, string destination, ref IntPtr key, short mode);

    [DllImport("diamond2.dll", CallingConvention = CallingConvention.StdCall)]
    public static extern double cGetVersion();

    // Automation's byte strings, which the exports take and give.
    [DllImport("oleaut32.dll")]
    public static extern IntPtr SysAllocStringByteLen(byte[] bytes, uint length);

    [DllImport("oleaut32.dll")]
    public static extern uint SysStringByteLen(IntPtr text);

    [DllImport("oleaut32.dll")]
    public static extern void SysFreeString(IntPtr text);

    // The encrypted form of data. Throws ArgumentException for empty data or a key shorter than
    // 5 bytes. Mode 1: 16-byte blocks and 15 rounds; 3: 16-byte blocks and 8 rounds; 0 or 2:
    // 8-byte blocks and 15 rounds; 4: 8-byte blocks and 8 rounds.
    public static byte[] Encrypt(byte[] data, byte[] key, short mode)
    {
        byte[] result = Call(true, data, key, mode);
        if (result.Length == 0)
            throw new ArgumentException("diamond2: the data is empty or the key is shorter than 5 bytes");
        return result;
    }

    // The data of an encrypted form. Throws ArgumentException when data is not encrypted data of
    // the mode's block size or the key is shorter than 5 bytes. A wrong key, or a mode with the
    // wrong number of rounds, is not detected: it gives wrong bytes of the right length.
    public static byte[] Decrypt(byte[] data, byte[] key, short mode)
    {
        byte[] result = Call(false, data, key, mode);
        // Only the lone byte 0, the encrypted form of empty data, decrypts to nothing.
        bool emptyData = data != null && data.Length == 1 && data[0] == 0 && key != null && key.Length >= 5;
        if (result.Length == 0 && !emptyData)
            throw new ArgumentException("diamond2: not encrypted data of this mode, or a key shorter than 5 bytes");
        return result;
    }

    // The file functions' result: the number of bytes written, or a negative code (-1: the key is
    // shorter than 5 bytes, -21: the source, -22: the destination, -61: not an encrypted file of
    // the mode's block size, ...). A failed call leaves no destination behind.
    public static int EncryptFile(string source, string destination, byte[] key, short mode)
    {
        return FileCall(true, source, destination, key, mode);
    }

    public static int DecryptFile(string source, string destination, byte[] key, short mode)
    {
        return FileCall(false, source, destination, key, mode);
    }

    public static double Version()
    {
        return cGetVersion();
    }

    static byte[] Call(bool encrypting, byte[] data, byte[] key, short mode)
    {
        IntPtr dataText = IntPtr.Zero, keyText = IntPtr.Zero, result = IntPtr.Zero;
        try {
            dataText = Allocate(data);
            keyText = Allocate(key);
            result = encrypting ? cDIAMOND2encrypt(ref dataText, ref keyText, mode)
                                : cDIAMOND2decrypt(ref dataText, ref keyText, mode);
            if (result == IntPtr.Zero) throw new OutOfMemoryException("diamond2: no memory for the result");
            byte[] bytes = new byte[SysStringByteLen(result)];
            Marshal.Copy(result, bytes, 0, bytes.Length);
            return bytes;
        } finally {
            Release(result);
            Release(keyText);
            Release(dataText);
        }
    }

    static int FileCall(bool encrypting, string source, string destination, byte[] key, short mode)
    {
        IntPtr keyText = IntPtr.Zero;
        try {
            keyText = Allocate(key);
            return encrypting ? cDIAMOND2encryptFile(source, destination, ref keyText, mode)
                              : cDIAMOND2decryptFile(source, destination, ref keyText, mode);
        } finally {
            Release(keyText);
        }
    }

    static IntPtr Allocate(byte[] bytes)
    {
        IntPtr text = SysAllocStringByteLen(bytes, bytes == null ? 0u : (uint)bytes.Length);
        if (text == IntPtr.Zero) throw new OutOfMemoryException("diamond2: no memory for a string");
        return text;
    }

    // Zeroes a string's bytes before freeing it: the copies of keys and data that this class makes
    // are wiped. The caller's arrays and the results are the caller's to clear (Array.Clear); the
    // garbage collector may already have copied them elsewhere.
    static void Release(IntPtr text)
    {
        if (text == IntPtr.Zero) return;
        int length = (int)SysStringByteLen(text);
        byte[] zeros = new byte[Math.Min(length, 65536)];
        for (int done = 0; done < length; done += zeros.Length)
            Marshal.Copy(zeros, 0, IntPtr.Add(text, done), Math.Min(zeros.Length, length - done));
        SysFreeString(text);
    }
}
