# SPDX-License-Identifier: BSD-2-Clause
"""Files through the module: the bytes of the byte-string calls, str, bytes and pathlib paths,
and each failure with its exception, code, errno and file at fault, and no destination left
behind."""
import errno
import os
import unittest

import diamond2
from support import KEY, MODES, FolderTestCase, random_bytes, unprivileged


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

    def check_failure(self, call, source, destination, error, code, errno_value, at_fault):
        """The call raises error with code; a FileError also has errno_value, the system's text
        for it, and the path at fault as the caller gave it, which its message names."""
        with self.assertRaises(error) as raised:
            call(source, destination)
        failure = raised.exception
        self.assertEqual(failure.code, code)
        if issubclass(error, OSError):
            # diamond2's class beside the one that Python gives the errno (FileError for an
            # errno that Python gives a plain OSError, or none).
            python_class = type(OSError(errno_value, "")) if errno_value is not None else OSError
            self.assertIs(type(failure), diamond2.FileError if python_class is OSError
                          else getattr(diamond2, python_class.__name__))
            self.assertIsInstance(failure, python_class)
            self.assertEqual(failure.errno, errno_value)
            if errno_value is not None:
                self.assertEqual(failure.strerror, os.strerror(errno_value))
            self.assertEqual(failure.filename, at_fault)
            self.assertIn(repr(at_fault), str(failure))
        else:
            self.assertNotIsInstance(failure, OSError)
            self.assertIn(repr(os.fsdecode(at_fault)), str(failure))

    def test_each_failure_has_its_class_code_errno_and_file_and_leaves_no_destination(self):
        out = self.folder / "out"
        (self.folder / "folder").mkdir()
        source, destination = 0, 1
        # (name, call, source, destination, error, code, errno, the file at fault): opening or
        # reading fails on the source, opening or writing on the destination.
        cases = [
            ("missing source", self.cipher.encrypt_file, self.folder / "none", out,
             FileNotFoundError, -21, errno.ENOENT, source),
            ("missing encrypted file", self.cipher.decrypt_file, self.folder / "none", out,
             FileNotFoundError, -21, errno.ENOENT, source),
            ("source is a folder", self.cipher.encrypt_file, self.folder / "folder", out,
             IsADirectoryError, -31, errno.EISDIR, source),
            ("destination in no folder", self.cipher.encrypt_file, self.plain, self.folder / "none" / "out",
             FileNotFoundError, -22, errno.ENOENT, destination),
            ("destination is a folder", self.cipher.encrypt_file, self.plain, self.folder / "folder",
             IsADirectoryError, -22, errno.EISDIR, destination),
            ("destination is the source", self.cipher.encrypt_file, self.plain, self.folder / "." / "plain",
             diamond2.FileError, -22, None, destination),
            ("cut encrypted file", self.cipher.decrypt_file, self.cut, out, diamond2.FormatError, -61, None, source),
            ("plain file decrypted", self.cipher.decrypt_file, self.plain, out, diamond2.FormatError, -61, None,
             source),
        ]
        if os.path.exists("/dev/full"):
            # A full disk behind a link, never the device itself, which a failing call may remove.
            cases.append(("full disk", self.cipher.encrypt_file, self.plain, self.folder / "full",
                          diamond2.FileError, -41, errno.ENOSPC, destination))
        for name, call, source_path, destination_path, error, code, errno_value, at_fault in cases:
            for kind, convert in [("str", str), ("bytes", os.fsencode), ("pathlib", lambda path: path)]:
                with self.subTest(name, path=kind):
                    if name == "full disk" and not os.path.lexists(destination_path):
                        destination_path.symlink_to("/dev/full")
                    paths = (convert(source_path), convert(destination_path))
                    existed = os.path.lexists(destination_path)
                    # The path at fault as the caller gave it: os.fspath of a pathlib path.
                    self.check_failure(call, paths[source], paths[destination], error, code, errno_value,
                                       os.fspath(paths[at_fault]))
                    if not existed:
                        self.assertFalse(os.path.lexists(destination_path))
                    self.assertEqual(self.plain.read_bytes(), self.data)

    def test_what_the_file_modes_refuse_is_a_permission_error(self):
        locked = self.folder / "locked"
        locked.mkdir()
        self.plain.chmod(0o000)
        locked.chmod(0o555)
        self.folder.chmod(0o755)
        with unprivileged(self):
            self.check_failure(self.cipher.encrypt_file, str(self.plain), str(self.folder / "out"),
                               PermissionError, -21, errno.EACCES, str(self.plain))
            self.check_failure(self.cipher.encrypt_file, str(self.sealed), str(locked / "out"),
                               PermissionError, -22, errno.EACCES, str(locked / "out"))
        self.assertEqual(list(locked.iterdir()), [])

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
