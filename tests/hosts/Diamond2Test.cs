// SPDX-License-Identifier: BSD-2-Clause
// The hosts' C# (examples/Diamond2.cs) run by mono against the Linux library, which has the
// DLL's exports and Automation's three string functions: the known answers both ways, the
// refusals, the file functions with their codes, and the calls of docs/windows.md's PowerShell
// example held against the helpers they name (the README's C# program is compiled and run
// beside this one). With --watch, oleaut32.dll is a stand-in that counts the strings freed with
// bytes left in them and the strings the helpers made and never freed, which must both be none.
// Usage: mono Diamond2Test.exe KNOWN_ANSWERS WINDOWS_PAGE SCRATCH_FOLDER [--watch]
using System;
using System.Globalization;
using System.IO;
using System.Reflection;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using System.Text;

static class Diamond2Test
{
    static int checks, failures;

    static void Check(bool holds, string what)
    {
        ++checks;
        if (holds) return;
        ++failures;
        Console.Error.WriteLine("dotnet: FAILED: " + what);
    }

    static void Refused(Action call, string what)
    {
        try {
            call();
            Check(false, what + ": no ArgumentException");
        } catch (ArgumentException) {
            Check(true, what);
        }
    }

    // A group of checks; an exception that escapes it is one failed check, and the next group runs.
    static void Section(string name, Action checks)
    {
        try {
            checks();
        } catch (Exception error) {
            Check(false, name + ": " + error.GetType().Name + ": " + error.Message);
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

    static readonly byte[] Key = Encoding.ASCII.GetBytes("secret key");
    static readonly byte[] Hello = Encoding.ASCII.GetBytes("hello");

    // Rows of "mode key-hex data-hex ciphertext-hex": each through Encrypt and back through Decrypt.
    static void KnownAnswers(string path)
    {
        int rows = 0;
        foreach (string line in File.ReadAllLines(path)) {
            if (line.Trim().Length == 0 || line.StartsWith("#")) continue;
            string[] fields = line.Split(new char[] {' ', '\t'}, StringSplitOptions.RemoveEmptyEntries);
            short mode = short.Parse(fields[0], CultureInfo.InvariantCulture);
            byte[] key = FromHex(fields[1]), data = FromHex(fields[2]), cipher = FromHex(fields[3]);
            string row = "known answer " + (++rows) + " (mode " + mode + ", " + data.Length + " bytes)";
            Check(Same(Diamond2.Encrypt(data, key, mode), cipher), row + ": Encrypt");
            Check(Same(Diamond2.Decrypt(cipher, key, mode), data), row + ": Decrypt");
        }
        Check(rows > 0, "known answers in " + path);
    }

    static void Refusals()
    {
        byte[] fourBytes = Encoding.ASCII.GetBytes("four"), fiveBytes = Encoding.ASCII.GetBytes("five!");
        byte[] sealedHello = Diamond2.Encrypt(Hello, Key, 1);
        byte[] badTrailer = (byte[])sealedHello.Clone();
        badTrailer[16] = 16;
        Refused(() => Diamond2.Encrypt(new byte[0], Key, 1), "Encrypt of empty data");
        Refused(() => Diamond2.Encrypt(null, Key, 1), "Encrypt of null");
        Refused(() => Diamond2.Encrypt(Hello, fourBytes, 1), "Encrypt with a 4-byte key");
        Refused(() => Diamond2.Decrypt(sealedHello, fourBytes, 1), "Decrypt with a 4-byte key");
        Refused(() => Diamond2.Decrypt(new byte[16], Key, 1), "Decrypt of 16 bytes");
        Refused(() => Diamond2.Decrypt(badTrailer, Key, 1), "Decrypt of a trailer byte 16");
        Refused(() => Diamond2.Decrypt(new byte[] {0}, fourBytes, 1), "Decrypt of the lone byte 0 with a 4-byte key");
        // A lone byte that counts padding has no data before it: not an empty result.
        Refused(() => Diamond2.Decrypt(new byte[] {1}, Key, 1), "Decrypt of the lone byte 1");
        Refused(() => Diamond2.Decrypt(new byte[] {7}, Key, 4), "Decrypt of the lone byte 7, mode 4");
        Check(Diamond2.Decrypt(new byte[] {0}, Key, 1).Length == 0, "the lone byte 0 decrypts to nothing");
        Check(sealedHello.Length == 17 && sealedHello[16] == 11, "hello encrypts to 16 bytes and the trailer 11");
        Check(Diamond2.Encrypt(Hello, fiveBytes, 4).Length == 9, "a 5-byte key, mode 4: 8 bytes and the trailer");
        // Every key byte counts, those after a zero byte too.
        Check(!Same(Diamond2.Encrypt(Hello, new byte[] {1, 0, 2, 3, 4}, 1), Diamond2.Encrypt(Hello, new byte[] {1, 0, 2, 3, 5}, 1)),
              "the key's bytes after a zero byte count");
        Check(Diamond2.Version() == 1.1, "Version() is 1.1: " + Diamond2.Version().ToString("R"));
    }

    static void Files(string folder)
    {
        byte[] data = new byte[100000];
        new Random(1).NextBytes(data);
        string plain = Path.Combine(folder, "plain.bin"), sealedFile = Path.Combine(folder, "plain.bin.d2");
        string back = Path.Combine(folder, "back.bin"), none = Path.Combine(folder, "none.bin");
        foreach (string path in new string[] {plain, sealedFile, back, none}) File.Delete(path);
        File.WriteAllBytes(plain, data);
        byte[] expected = Diamond2.Encrypt(data, Key, 1);
        Check(Diamond2.EncryptFile(plain, sealedFile, Key, 1) == expected.Length, "EncryptFile gives the bytes written");
        Check(Same(File.ReadAllBytes(sealedFile), expected), "EncryptFile writes what Encrypt gives");
        Check(Diamond2.DecryptFile(sealedFile, back, Key, 1) == data.Length, "DecryptFile gives the bytes written");
        Check(Same(File.ReadAllBytes(back), data), "DecryptFile gives the data back");

        // Each failure returns its code and leaves no destination behind.
        string missing = Path.Combine(folder, "missing.bin");
        object[][] refusals = {
            new object[] {true, plain, none, Encoding.ASCII.GetBytes("four"), -1},
            new object[] {true, missing, none, Key, -21},
            new object[] {false, plain, none, Key, -61},
        };
        foreach (object[] refusal in refusals) {
            bool encrypting = (bool)refusal[0];
            string source = (string)refusal[1], destination = (string)refusal[2];
            int code = encrypting ? Diamond2.EncryptFile(source, destination, (byte[])refusal[3], 1)
                                  : Diamond2.DecryptFile(source, destination, (byte[])refusal[3], 1);
            string call = (encrypting ? "EncryptFile(" : "DecryptFile(") + Path.GetFileName(source) + ")";
            Check(code == (int)refusal[4], call + " gives " + refusal[4] + ", not " + code);
            Check(!File.Exists(destination), call + " leaves no destination");
        }
        Check(Diamond2.EncryptFile(plain, plain, Key, 1) == -22, "EncryptFile onto its source gives -22");
        Check(Same(File.ReadAllBytes(plain), data), "the source refused as destination is unchanged");
    }

    // The PowerShell example of the Windows page, which no PowerShell runs here: each call
    // [Diamond2]::Name(...) names a public static method of Diamond2 that takes that many
    // arguments.
    static void ExampleCalls(string page)
    {
        string text = File.ReadAllText(page);
        int blocks = 0, calls = 0;
        string fence = "```powershell\n";
        for (int start = text.IndexOf(fence); start >= 0; start = text.IndexOf(fence, start + 1)) {
            int end = text.IndexOf("\n```", start + fence.Length);
            string block = text.Substring(start + fence.Length, end - start - fence.Length);
            ++blocks;
            Check(block.Contains("Add-Type -Path") && block.Contains("Diamond2.cs"),
                  "the PowerShell block adds Diamond2.cs");
            calls += CheckCalls(block, "[Diamond2]::");
        }
        Check(blocks == 1, page + " has one PowerShell example, not " + blocks);
        Check(calls > 0, "the PowerShell example calls Diamond2");
    }

    static int CheckCalls(string block, string prefix)
    {
        int calls = 0;
        for (int at = block.IndexOf(prefix); at >= 0; at = block.IndexOf(prefix, at + 1)) {
            int nameEnd = at + prefix.Length;
            while (nameEnd < block.Length && char.IsLetterOrDigit(block[nameEnd])) ++nameEnd;
            if (nameEnd == block.Length || block[nameEnd] != '(') continue;  // "Diamond2.cs"
            string name = block.Substring(at + prefix.Length, nameEnd - at - prefix.Length);
            int arguments = CountArguments(block, nameEnd);
            bool found = false;
            foreach (MethodInfo method in typeof(Diamond2).GetMethods(BindingFlags.Public | BindingFlags.Static))
                found |= method.Name == name && method.GetParameters().Length == arguments;
            Check(found, "the example calls " + prefix + name + " with " + arguments + " arguments");
            ++calls;
        }
        return calls;
    }

    // The arguments of the call whose "(" is at open: commas outside inner brackets and quotes.
    static int CountArguments(string text, int open)
    {
        if (open >= text.Length || text[open] != '(') return -1;
        int depth = 0, commas = 0;
        char quote = '\0';
        bool empty = true;
        for (int i = open; i < text.Length; ++i) {
            char c = text[i];
            if (quote != '\0') {
                if (c == quote) quote = '\0';
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '(' || c == '[') {
                ++depth;
            } else if (c == ')' || c == ']') {
                if (--depth == 0) return empty ? 0 : commas + 1;
            } else if (c == ',' && depth == 1) {
                ++commas;
            }
            if (depth >= 1 && i > open && !char.IsWhiteSpace(c)) empty = false;
        }
        return -1;
    }

    [DllImport("stringwatch")]
    static extern int stringWatchFreed();

    [DllImport("stringwatch")]
    static extern int stringWatchUnwiped();

    [DllImport("stringwatch")]
    static extern int stringWatchMade();

    [DllImport("stringwatch")]
    static extern int stringWatchLeft();

    // A method of its own, which mono compiles, and so loads the stand-in, only when it runs: once
    // loaded, the stand-in's string functions would take the library's place in every run.
    [MethodImpl(MethodImplOptions.NoInlining)]
    static string WatchedStrings()
    {
        int freed = stringWatchFreed(), unwiped = stringWatchUnwiped(), made = stringWatchMade(), left = stringWatchLeft();
        Check(freed > 0, "strings were freed through the stand-in");
        Check(unwiped == 0, unwiped + " of " + freed + " strings were freed with their bytes");
        Check(made > 0, "strings were made through the stand-in");
        Check(left == 0, left + " of the " + made + " strings the helpers made were never freed");
        return ", " + freed + " strings freed" + (unwiped == 0 ? ", all zeroed first" : "") + ", " + made + " made" +
               (left == 0 ? ", all freed" : "");
    }

    static int Main(string[] args)
    {
        bool watching = args.Length == 4 && args[3] == "--watch";
        Section("known answers", () => KnownAnswers(args[0]));
        Section("refusals", Refusals);
        Section("files", () => Files(args[2]));
        Section("the PowerShell example", () => ExampleCalls(args[1]));
        string watched = watching ? WatchedStrings() : "";
        Console.WriteLine("-- dotnet" + (watching ? " (watching the strings)" : "") + ": " + (checks - failures) +
                          " of " + checks + " checks passed on mono" + watched);
        return failures == 0 ? 0 : 1;
    }
}
