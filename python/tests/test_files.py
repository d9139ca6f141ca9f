"""Files through the module: the bytes of the byte-string calls, str, bytes and pathlib paths,
and each failure with its code and no destination left behind."""
import os
import unittest

import diamond2
from support import KEY, MODES, FolderTestCase, random_bytes


class FileRoundTrips(FolderTestCase):
    # Around the chunk size of the file loop, and beyond a few chunks.
    SIZES = [0, 1, 15, 16, 17, 32767, 32768, 32769, 100003]

    def test_files_hold_the_bytes_of_the_byte_string_calls(self):
        for mode, _, _ in MODES:
            cipher = diamond2.Cipher(KEY, mode)
            for size in self.SIZES:
                with self.subTest(mode=mode, size=size):
                    data = random_bytes(size, size + mode)
                    plain, sealed, back = (self.folder / name for name in ("plain", "sealed", "back"))
                    plain.write_bytes(data)
                    expected = cipher.encrypt(data)
                    self.assertEqual(cipher.encrypt_file(plain, sealed), len(expected))
                    self.assertEqual(sealed.read_bytes(), expected)
                    self.assertEqual(cipher.decrypt_file(sealed, back), size)
                    self.assertEqual(back.read_bytes(), data)

    def test_str_bytes_and_pathlib_paths_and_the_one_shot_calls(self):
        data = random_bytes(1000, 6)
        source = self.folder / "plain"
        source.write_bytes(data)
        expected = diamond2.encrypt(data, KEY, 4)
        for kind, convert in [("str", str), ("bytes", os.fsencode), ("pathlib", lambda path: path)]:
            with self.subTest(path=kind):
                sealed, back = self.folder / f"sealed-{kind}", self.folder / f"back-{kind}"
                self.assertEqual(diamond2.encrypt_file(convert(source), convert(sealed), KEY, 4), len(expected))
                self.assertEqual(sealed.read_bytes(), expected)
                self.assertEqual(diamond2.decrypt_file(convert(sealed), convert(back), KEY, mode=4), len(data))
                self.assertEqual(back.read_bytes(), data)

    def test_paths_that_are_no_paths_are_refused(self):
        cipher = diamond2.Cipher(KEY)
        (self.folder / "plain").write_bytes(b"data")
        self.assertRaises(TypeError, cipher.encrypt_file, 3, self.folder / "out")
        self.assertRaises(TypeError, cipher.encrypt_file, self.folder / "plain", None)
        self.assertRaises(ValueError, cipher.encrypt_file, self.folder / "plain", str(self.folder / "o\x00ut"))
        self.assertEqual(list(self.folder.iterdir()), [self.folder / "plain"])


class FileFailures(FolderTestCase):
    def setUp(self):
        super().setUp()
        self.cipher = diamond2.Cipher(KEY, 1)
        self.data = random_bytes(5000, 7)
        self.plain = self.folder / "plain"
        self.plain.write_bytes(self.data)
        self.sealed = self.folder / "sealed"
        self.sealed.write_bytes(self.cipher.encrypt(self.data))
        self.cut = self.folder / "cut"
        self.cut.write_bytes(self.sealed.read_bytes()[:-3])

    def test_each_failure_has_its_code_and_leaves_no_destination(self):
        out = self.folder / "out"
        cases = [
            ("missing source", self.cipher.encrypt_file, self.folder / "none", out, diamond2.Error, -21),
            ("destination is the source", self.cipher.encrypt_file, self.plain, self.folder / "." / "plain",
             diamond2.Error, -22),
            ("destination in no folder", self.cipher.encrypt_file, self.plain, self.folder / "none" / "out",
             diamond2.Error, -22),
            ("source is a folder", self.cipher.encrypt_file, self.folder, out, diamond2.Error, -31),
            ("cut encrypted file", self.cipher.decrypt_file, self.cut, out, diamond2.FormatError, -61),
            ("plain file decrypted", self.cipher.decrypt_file, self.plain, out, diamond2.FormatError, -61),
            ("missing encrypted file", self.cipher.decrypt_file, self.folder / "none", out, diamond2.Error, -21),
        ]
        if os.path.exists("/dev/full"):
            # A full disk behind a link: the link is what goes.
            (self.folder / "full").symlink_to("/dev/full")
            cases.append(("full disk", self.cipher.encrypt_file, self.plain, self.folder / "full", diamond2.Error, -41))
        for name, call, source, destination, error, code in cases:
            with self.subTest(name):
                with self.assertRaises(error) as raised:
                    call(source, destination)
                self.assertEqual(raised.exception.code, code)
                if destination == self.folder / "." / "plain":
                    self.assertEqual(self.plain.read_bytes(), self.data)
                else:
                    self.assertFalse(os.path.lexists(destination))
                self.assertFalse(out.exists())
                self.assertEqual(self.plain.read_bytes(), self.data)

    def test_the_message_names_the_file_at_fault(self):
        with self.assertRaises(diamond2.Error) as raised:
            self.cipher.encrypt_file(self.folder / "none", self.folder / "out")
        self.assertIn(repr(str(self.folder / "none")), str(raised.exception))
        with self.assertRaises(diamond2.Error) as raised:
            self.cipher.encrypt_file(self.plain, self.folder / "none" / "out")
        self.assertIn(repr(str(self.folder / "none" / "out")), str(raised.exception))

    def test_refusals_before_the_destination_opens_leave_an_existing_one_as_it_was(self):
        existing = self.folder / "existing"
        for name, call, source, code in [("missing source", self.cipher.encrypt_file, self.folder / "none", -21),
                                         ("not encrypted", self.cipher.decrypt_file, self.cut, -61)]:
            with self.subTest(name):
                existing.write_bytes(b"kept")
                with self.assertRaises(diamond2.Error) as raised:
                    call(source, existing)
                self.assertEqual(raised.exception.code, code)
                self.assertEqual(existing.read_bytes(), b"kept")


if __name__ == "__main__":
    unittest.main()
