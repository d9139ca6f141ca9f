// SPDX-License-Identifier: BSD-2-Clause
// A client of the .NET package, compiled against the packed Diamond2.dll and run by mono with the
// packed Linux library: the known answers through Cipher, the streams against the byte arrays
// wherever they are cut, files with names in several scripts, and the exceptions with their
// codes and the library's sentences. The Windows declarations, which cannot run here, are held
// to the export tables of the packed Windows DLLs.
// Usage: mono PackageTest.exe KNOWN_ANSWERS SCRATCH_FOLDER UNPACKED_PACKAGE
using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Reflection;
using System.Runtime.Serialization.Formatters.Binary;
using System.Runtime.Versioning;
using System.Text;
using Diamond2;

static class PackageTest
{
    static int checks, failures;

    static void Check(bool holds, string what)
    {
        ++checks;
        if (holds) return;
        ++failures;
        Console.Error.WriteLine("package: FAILED: " + what);
    }

    // A group of checks; an exception that escapes it is one failed check, and the next group runs.
    static void Section(string name, Action group)
    {
        try {
            group();
        } catch (Exception error) {
            Check(false, name + ": " + error.GetType().Name + ": " + error.Message);
        }
    }

    // call throws Diamond2Exception with code, whose message is the library's sentence for it;
    // the exception, for more checks of it (null when there was none, which has failed already).
    static Diamond2Exception Fails(int code, Action call, string what)
    {
        try {
            call();
            Check(false, what + ": no Diamond2Exception");
        } catch (Diamond2Exception error) {
            Check(error.Code == code, what + ": code " + error.Code + ", not " + code);
            string sentence = "diamond2: " + Cipher.ErrorText(code) + " (code " + code + ")";
            Check(error.Message.StartsWith(sentence, StringComparison.Ordinal),
                  what + ": the message '" + error.Message + "' does not begin with '" + sentence + "'");
            return error;
        }
        return null;
    }

    static void Throws<T>(Action call, string what) where T : Exception
    {
        try {
            call();
            Check(false, what + ": no " + typeof(T).Name);
        } catch (T) {
            Check(true, what);
        }
    }

    static byte[] FromHex(string hex)
    {
        byte[] bytes = new byte[hex.Length / 2];
        for (int i = 0; i < bytes.Length; ++i)
            bytes[i] = byte.Parse(hex.Substring(2 * i, 2), NumberStyles.HexNumber);
        return bytes;
    }

    static bool Same(byte[] left, byte[] right)
    {
        if (left.Length != right.Length) return false;
        for (int i = 0; i < left.Length; ++i)
            if (left[i] != right[i]) return false;
        return true;
    }

    static byte[] RandomBytes(int length, int seed)
    {
        byte[] bytes = new byte[length];
        new Random(seed).NextBytes(bytes);
        return bytes;
    }

    static readonly byte[] Key = Encoding.ASCII.GetBytes("secret key");

    // The assembly is the one packed for .NET Framework 4.6.2, and the native library that runs is
    // the packed one, not another libdiamond2.so on the system's paths.
    static void Identity(string package)
    {
        string nativeLibrary = Path.Combine(package, "runtimes/linux-x64/native/libdiamond2.so");
        Assembly assembly = typeof(Cipher).Assembly;
        Check(assembly.GetName().Version.ToString() == "1.1.0.0", "the assembly's version is " + assembly.GetName().Version);
        var framework = (TargetFrameworkAttribute)Attribute.GetCustomAttribute(assembly, typeof(TargetFrameworkAttribute));
        Check(framework != null && framework.FrameworkName == ".NETFramework,Version=v4.6.2",
              "the assembly targets " + (framework == null ? "nothing" : framework.FrameworkName));
        foreach (AssemblyName reference in assembly.GetReferencedAssemblies())
            Check(reference.Name == "mscorlib" && reference.Version.ToString() == "4.0.0.0",
                  "the assembly references " + reference.FullName);
        using (new Cipher(Key, 1)) { }
        string wanted = Path.GetFullPath(nativeLibrary), loaded = null;
        foreach (string line in File.ReadAllLines("/proc/self/maps"))
            if (line.EndsWith("/libdiamond2.so", StringComparison.Ordinal) || line.Contains("/libdiamond2.so."))
                loaded = line.Substring(line.IndexOf('/'));
        Check(loaded == wanted, "the native library loaded is " + (loaded ?? "none") + ", not " + wanted);
        Check(Cipher.PathsInUse.StartsWith("block transforms ", StringComparison.Ordinal), "PathsInUse: " + Cipher.PathsInUse);
    }

    // The names a PE image exports.
    static HashSet<string> PeExports(byte[] image)
    {
        Func<int, int> u16 = at => BitConverter.ToUInt16(image, at);
        Func<int, int> u32 = at => BitConverter.ToInt32(image, at);
        int header = u32(0x3C), sections = u16(header + 6), optional = header + 24;
        int directories = optional + (u16(optional) == 0x10B ? 96 : 112);
        int table = optional + u16(header + 20);
        Func<int, int> fileOffset = rva => {
            for (int i = 0; i < sections; ++i) {
                int entry = table + 40 * i, address = u32(entry + 12), size = Math.Max(u32(entry + 8), u32(entry + 16));
                if (rva >= address && rva < address + size) return rva - address + u32(entry + 20);
            }
            throw new InvalidDataException("no section holds " + rva);
        };
        var names = new HashSet<string>();
        int directory = fileOffset(u32(directories)), nameTable = fileOffset(u32(directory + 32));
        for (int i = 0; i < u32(directory + 24); ++i) {
            int start = fileOffset(u32(nameTable + 4 * i)), end = Array.IndexOf(image, (byte)0, start);
            names.Add(Encoding.ASCII.GetString(image, start, end - start));
        }
        return names;
    }

    // Every Windows declaration names diamond2_native.dll, the C convention and a function that
    // both packed DLLs export; every function the Linux declarations call has its Windows twin
    // (the UTF-16 file functions for the narrow ones).
    static void WindowsDeclarations(string package)
    {
        Assembly assembly = typeof(Cipher).Assembly;
        var declared = new Dictionary<string, HashSet<string>>();
        foreach (string type in new[] {"Diamond2.WindowsLibrary", "Diamond2.UnixLibrary"}) {
            declared[type] = new HashSet<string>();
            foreach (MethodInfo method in assembly.GetType(type, true).GetMethods(BindingFlags.Public | BindingFlags.Static)) {
                var import = (System.Runtime.InteropServices.DllImportAttribute)Attribute.GetCustomAttribute(
                    method, typeof(System.Runtime.InteropServices.DllImportAttribute));
                if (import == null) continue;
                string entry = import.EntryPoint ?? method.Name;
                declared[type].Add(entry);
                Check(import.CallingConvention == System.Runtime.InteropServices.CallingConvention.Cdecl,
                      type + "." + entry + " is declared " + import.CallingConvention);
                Check(import.Value == (type == "Diamond2.WindowsLibrary" ? "diamond2_native.dll" : "diamond2"),
                      type + "." + entry + " is imported from " + import.Value);
            }
        }
        foreach (string unix in declared["Diamond2.UnixLibrary"]) {
            string twin = unix.EndsWith("_file", StringComparison.Ordinal) ? unix + "_w" : unix;
            Check(declared["Diamond2.WindowsLibrary"].Contains(twin), "no Windows declaration of " + twin);
        }
        foreach (string architecture in new[] {"x86", "x64"}) {
            HashSet<string> exported = PeExports(File.ReadAllBytes(
                Path.Combine(package, "runtimes/win-" + architecture + "/native/diamond2_native.dll")));
            foreach (string entry in declared["Diamond2.WindowsLibrary"])
                Check(exported.Contains(entry), "the " + architecture + " diamond2_native.dll does not export " + entry);
        }
        Check(declared["Diamond2.WindowsLibrary"].Count >= 15, declared["Diamond2.WindowsLibrary"].Count + " Windows declarations");
    }

    // Rows of "mode key-hex data-hex ciphertext-hex": each through every form of Encrypt and Decrypt.
    static void KnownAnswers(string path)
    {
        int rows = 0;
        foreach (string line in File.ReadAllLines(path)) {
            if (line.Trim().Length == 0 || line.StartsWith("#")) continue;
            string[] fields = line.Split(new char[] {' ', '\t'}, StringSplitOptions.RemoveEmptyEntries);
            int mode = int.Parse(fields[0], CultureInfo.InvariantCulture);
            byte[] key = FromHex(fields[1]), data = FromHex(fields[2]), sealedData = FromHex(fields[3]);
            string row = "known answer " + (++rows) + " (mode " + mode + ", " + data.Length + " bytes)";
            using (Cipher cipher = new Cipher(key, mode)) {
                Check(Same(cipher.Encrypt(data), sealedData), row + ": Encrypt");
                Check(Same(cipher.Decrypt(sealedData), data), row + ": Decrypt");
                Check(cipher.EncryptedLength(data.Length) == sealedData.Length, row + ": EncryptedLength");
                Check(cipher.DecryptedLength(sealedData.Length, sealedData[sealedData.Length - 1]) == data.Length,
                      row + ": DecryptedLength");
                // From the middle of a larger array, and in place.
                byte[] framed = new byte[sealedData.Length + 6];
                Buffer.BlockCopy(data, 0, framed, 3, data.Length);
                Check(Same(cipher.Encrypt(framed, 3, data.Length), sealedData), row + ": Encrypt at an offset");
                Check(cipher.Encrypt(framed, 3, data.Length, framed, 3) == sealedData.Length, row + ": Encrypt in place");
                byte[] inPlace = new byte[sealedData.Length];
                Buffer.BlockCopy(framed, 3, inPlace, 0, inPlace.Length);
                Check(Same(inPlace, sealedData), row + ": Encrypt in place gives the known answer");
                Check(Same(cipher.Decrypt(framed, 3, sealedData.Length), data), row + ": Decrypt at an offset");
                Check(cipher.Decrypt(framed, 3, sealedData.Length, framed, 3) == data.Length, row + ": Decrypt in place");
            }
        }
        Check(rows > 0, "known answers in " + path);
        int[][] modes = { new[] {1, 16, 15}, new[] {3, 16, 8}, new[] {0, 8, 15}, new[] {2, 8, 15}, new[] {4, 8, 8},
                          new[] {5, 16, 8}, new[] {-1, 8, 8}, new[] {0x10001, 16, 15} };
        foreach (int[] mode in modes) {
            using (Cipher cipher = new Cipher(Key, mode[0]))
                Check(cipher.BlockSize == mode[1] && cipher.Rounds == mode[2], "mode " + mode[0] + ": " + cipher.BlockSize +
                      "-byte blocks and " + cipher.Rounds + " rounds");
        }
    }

    // Failures: the library's codes as Diamond2Exception, the caller's mistakes as .NET's own.
    static void Refusals()
    {
        Fails(-1, () => new Cipher(Encoding.ASCII.GetBytes("four"), 1), "a 4-byte key");
        Fails(-1, () => new Cipher(new byte[0], 1), "an empty key");
        using (new Cipher(Encoding.ASCII.GetBytes("five!"), 1)) { }
        using (Cipher cipher = new Cipher(Key, 1)) {
            byte[] sealedData = cipher.Encrypt(Encoding.ASCII.GetBytes("hello"));
            byte[] badTrailer = (byte[])sealedData.Clone();
            badTrailer[16] = 16;
            Fails(-61, () => cipher.Decrypt(new byte[0]), "Decrypt of nothing");
            Fails(-61, () => cipher.Decrypt(new byte[] {1}), "Decrypt of the lone byte 1");
            Fails(-61, () => cipher.Decrypt(new byte[] {15}), "Decrypt of the lone byte 15");
            Diamond2Exception layout = Fails(-61, () => cipher.Decrypt(new byte[16]), "Decrypt of 16 bytes");
            Fails(-61, () => cipher.Decrypt(badTrailer), "Decrypt of a trailer byte 16");
            Fails(-61, () => cipher.DecryptedLength(18, 0), "DecryptedLength of 18 bytes");
            Check(cipher.Decrypt(new byte[] {0}).Length == 0, "the lone byte 0 decrypts to nothing");
            Check(cipher.Encrypt(new byte[0]).Length == 1 && cipher.Encrypt(new byte[0])[0] == 0, "nothing encrypts to the byte 0");
            Fails(-71, () => cipher.Encrypt(new byte[5], 0, 5, new byte[16], 0), "Encrypt into 16 bytes");
            Fails(-71, () => cipher.Decrypt(sealedData, 0, sealedData.Length, new byte[4], 0), "Decrypt into 4 bytes");
            byte[] shared = new byte[40];
            Fails(-72, () => cipher.Encrypt(shared, 0, 5, shared, 1), "Encrypt into an overlapping output");
            if (layout != null) {
                Check(layout.Message.EndsWith(": its length is not whole blocks and one trailer byte", StringComparison.Ordinal),
                      "the layout's problem follows the sentence: " + layout.Message);
                var formatter = new BinaryFormatter();
                var copy = new MemoryStream();
                formatter.Serialize(copy, layout);
                copy.Position = 0;
                var back = (Diamond2Exception)formatter.Deserialize(copy);
                Check(back.Code == -61 && back.Message == layout.Message, "the code and message survive serialization");
            }
            Throws<ArgumentNullException>(() => cipher.Encrypt(null), "Encrypt(null)");
            Throws<ArgumentNullException>(() => new Cipher(null, 1), "new Cipher(null, 1)");
            Throws<ArgumentOutOfRangeException>(() => cipher.Encrypt(new byte[4], 3, 2), "Encrypt past the end");
            Throws<ArgumentOutOfRangeException>(() => cipher.Decrypt(new byte[4], -1, 1), "Decrypt from offset -1");
            Throws<ArgumentOutOfRangeException>(() => cipher.Encrypt(new byte[4], 0, 4, new byte[40], 41), "Encrypt to offset 41 of 40");
        }
        Cipher disposed = new Cipher(Key, 1);
        disposed.Dispose();
        disposed.Dispose();
        Throws<ObjectDisposedException>(() => disposed.Encrypt(new byte[1]), "Encrypt after Dispose");
        Check(Cipher.ErrorText(-61) == "not encrypted data of this block size", "ErrorText(-61): " + Cipher.ErrorText(-61));
        Check(Cipher.ErrorText(12345) == "unknown error code", "ErrorText(12345): " + Cipher.ErrorText(12345));
    }

    // A stream beneath that gives or takes at most a few bytes a call, as a pipe or socket may.
    sealed class Trickle : Stream
    {
        readonly Stream inner;
        readonly int most;
        public bool Closed;

        public Trickle(Stream inner, int most)
        {
            this.inner = inner;
            this.most = most;
        }

        public override bool CanRead { get { return inner.CanRead; } }
        public override bool CanWrite { get { return inner.CanWrite; } }
        public override bool CanSeek { get { return false; } }
        public override long Length { get { throw new NotSupportedException(); } }
        public override long Position { get { throw new NotSupportedException(); } set { throw new NotSupportedException(); } }
        public override void Flush() { inner.Flush(); }
        public override long Seek(long offset, SeekOrigin origin) { throw new NotSupportedException(); }
        public override void SetLength(long value) { throw new NotSupportedException(); }
        public override int Read(byte[] buffer, int offset, int count) { return inner.Read(buffer, offset, Math.Min(count, most)); }

        public override void Write(byte[] buffer, int offset, int count)
        {
            for (int done = 0; done < count; done += most) inner.Write(buffer, offset + done, Math.Min(most, count - done));
        }

        protected override void Dispose(bool disposing)
        {
            Closed = true;
            base.Dispose(disposing);
        }
    }

    // Everything a stream gives, read through a buffer of size bytes.
    static byte[] ReadAll(Stream stream, int size)
    {
        var all = new MemoryStream();
        byte[] buffer = new byte[size];
        for (int got; (got = stream.Read(buffer, 0, buffer.Length)) > 0;) all.Write(buffer, 0, got);
        return all.ToArray();
    }

    // data written in pieces of size bytes.
    static void WriteAll(Stream stream, byte[] data, int size)
    {
        for (int done = 0; done < data.Length; done += size) stream.Write(data, done, Math.Min(size, data.Length - done));
    }

    static byte[] Through(Cipher cipher, CipherDirection direction, CipherStreamMode mode, byte[] input, int trickle, int size)
    {
        if (mode == CipherStreamMode.Read) {
            using (var stream = new CipherStream(new Trickle(new MemoryStream(input), trickle), cipher, direction, mode))
                return ReadAll(stream, size);
        }
        var output = new MemoryStream();
        using (var stream = new CipherStream(new Trickle(output, trickle), cipher, direction, mode))
            WriteAll(stream, input, size);
        return output.ToArray();
    }

    // Each direction and mode gives the bytes of Encrypt and Decrypt, for lengths about a block
    // and about the 64 KiB chunk, with the stream beneath and the caller cutting it anywhere.
    static void Streams()
    {
        int[] lengths = {0, 1, 7, 8, 9, 15, 16, 17, 65535, 65536, 65537, 131072 - 3, 200003};
        int[][] cuts = { new[] {1 << 20, 1 << 20}, new[] {1, 4096}, new[] {13, 7}, new[] {70000, 65536} };
        foreach (int mode in new[] {1, 4}) {
            using (Cipher cipher = new Cipher(Key, mode)) {
                foreach (int length in lengths) {
                    byte[] data = RandomBytes(length, length), sealedData = cipher.Encrypt(data);
                    foreach (int[] cut in cuts) {
                        // A trickle of one byte a call over 200 KB is slow under mono: the short lengths have it.
                        if (cut[0] == 1 && length > 70000) continue;
                        string what = "mode " + mode + ", " + length + " bytes, cut at " + cut[0] + " and " + cut[1];
                        Check(Same(Through(cipher, CipherDirection.Encrypt, CipherStreamMode.Write, data, cut[0], cut[1]), sealedData),
                              what + ": encrypting, written");
                        Check(Same(Through(cipher, CipherDirection.Encrypt, CipherStreamMode.Read, data, cut[0], cut[1]), sealedData),
                              what + ": encrypting, read");
                        Check(Same(Through(cipher, CipherDirection.Decrypt, CipherStreamMode.Write, sealedData, cut[0], cut[1]), data),
                              what + ": decrypting, written");
                        Check(Same(Through(cipher, CipherDirection.Decrypt, CipherStreamMode.Read, sealedData, cut[0], cut[1]), data),
                              what + ": decrypting, read");
                    }
                }
                // Not encrypted data: short by a byte, a bad trailer, nothing at all.
                byte[] longer = cipher.Encrypt(RandomBytes(70001, 5));
                byte[] cutShort = new byte[longer.Length - 1];
                Buffer.BlockCopy(longer, 0, cutShort, 0, cutShort.Length);
                byte[] badTrailer = (byte[])longer.Clone();
                badTrailer[badTrailer.Length - 1] = (byte)cipher.BlockSize;
                foreach (byte[] broken in new[] {cutShort, badTrailer, new byte[0]}) {
                    string what = "mode " + mode + ", " + broken.Length + " bytes not encrypted";
                    using (var reader = new CipherStream(new MemoryStream(broken), cipher, CipherDirection.Decrypt, CipherStreamMode.Read)) {
                        byte[] buffer = new byte[1 << 20];
                        Fails(-61, () => { while (reader.Read(buffer, 0, buffer.Length) > 0) { } }, what + ": read");
                        Fails(-61, () => reader.Read(buffer, 0, buffer.Length), what + ": read again");
                    }
                    var writer = new CipherStream(new MemoryStream(), cipher, CipherDirection.Decrypt, CipherStreamMode.Write);
                    writer.Write(broken, 0, broken.Length);
                    Fails(-61, writer.FlushFinalBlock, what + ": written");
                    writer.Dispose();
                }
            }
        }
        using (Cipher cipher = new Cipher(Key, 1)) {
            // The chunk held plain data, on the way in or out: closing the stream wipes it.
            FieldInfo chunkField = typeof(CipherStream).GetField("chunk", BindingFlags.NonPublic | BindingFlags.Instance);
            byte[] plainData = RandomBytes(1000, 9), sealedData = cipher.Encrypt(plainData);
            var streams = new[] {
                new CipherStream(new MemoryStream(), cipher, CipherDirection.Encrypt, CipherStreamMode.Write),
                new CipherStream(new MemoryStream(sealedData), cipher, CipherDirection.Decrypt, CipherStreamMode.Read),
            };
            streams[0].Write(plainData, 0, plainData.Length);
            ReadAll(streams[1], 100);
            foreach (CipherStream stream in streams) {
                byte[] chunk = (byte[])chunkField.GetValue(stream);
                stream.Dispose();
                Check(Array.TrueForAll(chunk, b => b == 0), "closing a CipherStream wipes its chunk");
            }
            var beneath = new Trickle(new MemoryStream(), 100);
            using (var stream = new CipherStream(beneath, cipher, CipherDirection.Encrypt, CipherStreamMode.Write, true))
                stream.Write(new byte[3], 0, 3);
            Check(!beneath.Closed, "leaveOpen leaves the stream beneath open");
            using (new CipherStream(beneath, cipher, CipherDirection.Encrypt, CipherStreamMode.Write)) { }
            Check(beneath.Closed, "closing a CipherStream closes the stream beneath");
            var finished = new CipherStream(new MemoryStream(), cipher, CipherDirection.Encrypt, CipherStreamMode.Write);
            finished.FlushFinalBlock();
            Throws<InvalidOperationException>(() => finished.Write(new byte[1], 0, 1), "Write after FlushFinalBlock");
            finished.Dispose();
            Throws<ObjectDisposedException>(() => finished.Write(new byte[1], 0, 1), "Write after Dispose");
            using (var reader = new CipherStream(new MemoryStream(new byte[] {0}), cipher, CipherDirection.Decrypt, CipherStreamMode.Read)) {
                Throws<NotSupportedException>(() => reader.Write(new byte[1], 0, 1), "Write to a reading stream");
                Check(reader.CanRead && !reader.CanWrite && !reader.CanSeek, "a reading stream reads, and only that");
            }
            Throws<ArgumentException>(() => new CipherStream(new MemoryStream(new byte[1], false), cipher, CipherDirection.Encrypt,
                                                             CipherStreamMode.Write), "a writing stream over a read-only one");
        }
    }

    static void Files(string scratch)
    {
        // Names that no single ANSI code page spells, in a folder of such a name.
        string folder = Path.Combine(scratch, "données ✓ 日本語");
        if (Directory.Exists(folder)) Directory.Delete(folder, true);
        Directory.CreateDirectory(folder);
        string plain = Path.Combine(folder, "report é ж 報告.bin"), sealedFile = plain + ".d2";
        string back = Path.Combine(folder, "back — ελληνικά.bin"), none = Path.Combine(folder, "none ü.bin");
        byte[] data = RandomBytes(100003, 3);
        File.WriteAllBytes(plain, data);
        using (Cipher cipher = new Cipher(Key, 1)) {
            byte[] expected = cipher.Encrypt(data);
            Check(cipher.EncryptFile(plain, sealedFile) == expected.Length, "EncryptFile gives the bytes written");
            Check(Same(File.ReadAllBytes(sealedFile), expected), "EncryptFile writes what Encrypt gives");
            Check(cipher.DecryptFile(sealedFile, back) == data.Length, "DecryptFile gives the bytes written");
            Check(Same(File.ReadAllBytes(back), data), "DecryptFile gives the data back");
            File.WriteAllBytes(back, new byte[] {7});
            Fails(-61, () => cipher.DecryptFile(plain, back), "DecryptFile of a file that is not encrypted");
            Check(Same(File.ReadAllBytes(back), new byte[] {7}), "a refused DecryptFile leaves the destination as it was");
            Diamond2Exception missing =
                Fails(-21, () => cipher.EncryptFile(Path.Combine(folder, "missing ß.bin"), none), "EncryptFile of a missing source");
            Check(!File.Exists(none), "a missing source makes no destination");
            Fails(-22, () => cipher.EncryptFile(plain, plain), "EncryptFile onto its source");
            Check(Same(File.ReadAllBytes(plain), data), "the source refused as its destination is unchanged");
            if (missing != null)
                Check(missing.Message.EndsWith("missing ß.bin", StringComparison.Ordinal), "the message names the source: " + missing.Message);
            Throws<ArgumentException>(() => cipher.EncryptFile(plain + "\0.txt", none), "a name with a zero character");
            Throws<ArgumentException>(() => cipher.EncryptFile(plain, none + "\ud800"), "a name that is not valid UTF-16");
            Check(!File.Exists(none), "refused names make no destination");
            Throws<ArgumentNullException>(() => cipher.DecryptFile(null, none), "DecryptFile(null, ...)");
        }
    }

    static int Main(string[] args)
    {
        if (args.Length != 3) {
            Console.Error.WriteLine("usage: PackageTest.exe KNOWN_ANSWERS SCRATCH_FOLDER UNPACKED_PACKAGE");
            return 2;
        }
        Section("identity", () => Identity(args[2]));
        Section("Windows declarations", () => WindowsDeclarations(args[2]));
        Section("known answers", () => KnownAnswers(args[0]));
        Section("refusals", Refusals);
        Section("streams", Streams);
        Section("files", () => Files(args[1]));
        Console.WriteLine("-- package: " + (checks - failures) + " of " + checks + " checks passed on mono");
        return failures == 0 ? 0 : 1;
    }
}
