# SPDX-License-Identifier: BSD-2-Clause
"""The exceptions: each class from a real cause with its code, the key checked before the
data, and the classes' places among Python's own."""
import errno
import os
import pickle
import unittest

import diamond2
from diamond2 import _errors
from support import KEY, FolderTestCase, random_bytes


class ErrorClasses(unittest.TestCase):
    def test_wrong_input_errors_are_also_value_errors(self):
        for error in (diamond2.KeyLengthError, diamond2.FormatError):
            with self.subTest(error=error.__name__):
                self.assertTrue(issubclass(error, diamond2.Error))
                self.assertTrue(issubclass(error, ValueError))
        self.assertFalse(issubclass(diamond2.Error, ValueError))
        self.assertEqual(diamond2.KeyLengthError.__module__, "diamond2")

    def test_file_errors_are_the_os_errors_that_python_gives_their_errno(self):
        self.assertTrue(issubclass(diamond2.FileError, diamond2.Error))
        self.assertTrue(issubclass(diamond2.FileError, OSError))
        self.assertFalse(issubclass(diamond2.FileError, ValueError))
        numbers = [errno.ENOENT, errno.EACCES, errno.EPERM, errno.EISDIR, errno.ENOTDIR, errno.EEXIST, errno.EPIPE,
                   errno.EINTR, errno.EAGAIN, errno.ENOSPC, errno.EIO, errno.EROFS, errno.EFBIG]
        for number in numbers:
            with self.subTest(errno=errno.errorcode[number]):
                made = _errors.file_error(-41, number, "name", "writing the destination failed")
                python_class = type(OSError(number, ""))
                self.assertIsInstance(made, python_class)
                if python_class is OSError:
                    self.assertIs(type(made), diamond2.FileError)
                else:
                    self.assertIs(type(made), getattr(diamond2, python_class.__name__))
                    self.assertEqual(f"{type(made).__module__}.{type(made).__name__}",
                                     f"diamond2.{python_class.__name__}")
                self.assertEqual((made.code, made.errno, made.strerror, made.filename),
                                 (-41, number, os.strerror(number), "name"))
                self.assertEqual(str(made), f"[Errno {number}] {os.strerror(number)}: 'name' "
                                            "(writing the destination failed)")
        # No errno: the library's own refusal, whose reason is the text.
        made = _errors.file_error(-22, 0, b"name", "the destination is the source")
        self.assertIs(type(made), diamond2.FileError)
        self.assertEqual((made.errno, made.strerror, made.filename), (None, "the destination is the source", b"name"))
        self.assertEqual(str(made), "the destination is the source: b'name'")
        # Not among the names that a star import brings, where they would hide the built-in ones.
        self.assertNotIn("FileNotFoundError", diamond2.__all__)


class Pickling(FolderTestCase):
    def test_an_error_pickles_with_its_class_code_and_message(self):
        (self.folder / "plain").write_bytes(b"data")
        calls = [("format", lambda: diamond2.decrypt(b"\x05", KEY)),
                 ("missing file", lambda: diamond2.encrypt_file(self.folder / "none", self.folder / "out", KEY)),
                 ("destination is the source",
                  lambda: diamond2.encrypt_file(self.folder / "plain", self.folder / "." / "plain", KEY))]
        for name, call in calls:
            with self.subTest(name):
                with self.assertRaises(diamond2.Error) as raised:
                    call()
                error = raised.exception
                copy = pickle.loads(pickle.dumps(error))
                self.assertIs(type(copy), type(error))
                self.assertEqual((copy.code, str(copy)), (error.code, str(error)))
                if isinstance(error, OSError):
                    self.assertEqual((copy.errno, copy.strerror, copy.filename),
                                     (error.errno, error.strerror, error.filename))


class KeyLength(unittest.TestCase):
    def test_keys_under_5_bytes_are_refused_with_code_minus_1(self):
        for key in [b"", b"k", b"\x00" * 4, b"four"]:
            with self.subTest(key=key):
                for call in (lambda: diamond2.Cipher(key), lambda: diamond2.encrypt(b"data", key),
                             lambda: diamond2.decrypt(b"\x00", key, 4)):
                    with self.assertRaises(diamond2.KeyLengthError) as raised:
                        call()
                    self.assertEqual(raised.exception.code, -1)
        self.assertEqual(diamond2.Cipher(b"\x00" * 5).block_size, 16)

    def test_the_key_is_checked_before_the_data_is_looked_at(self):
        for data in [b"\x05", "not bytes", None]:
            with self.subTest(data=data):
                with self.assertRaises(diamond2.KeyLengthError):
                    diamond2.decrypt(data, b"four")
                with self.assertRaises(diamond2.KeyLengthError):
                    diamond2.encrypt(data, b"four")
        with self.assertRaises(diamond2.KeyLengthError):
            diamond2.encrypt_file(None, None, b"four")
        with self.assertRaises(diamond2.KeyLengthError):
            diamond2.decrypt_file("missing", "out", b"four")


class Format(unittest.TestCase):
    def test_what_is_no_encrypted_form_is_refused_with_code_minus_61(self):
        good = diamond2.encrypt(random_bytes(40, 5), KEY, 1)
        # (mode, data): empty; no trailer after whole blocks; a trailer above the data before it;
        # a trailer of a whole block; lengths that are not blocks plus 1; a cut; the other size.
        cases = [(1, b""), (1, bytes(16)), (1, b"\x01"), (1, bytes([16]) * 17), (1, bytes(9)),
                 (1, good[:-2]), (1, good + b"\x00"), (4, bytes([8]) * 9), (4, bytes(16)),
                 (1, diamond2.encrypt(b"eight by", KEY, 4))]
        for mode, data in cases:
            with self.subTest(mode=mode, data=data.hex()):
                with self.assertRaises(diamond2.FormatError) as raised:
                    diamond2.decrypt(data, KEY, mode)
                self.assertEqual(raised.exception.code, -61)
                self.assertIsInstance(raised.exception, ValueError)
                self.assertRaises(diamond2.FormatError, diamond2.Cipher(KEY, mode).decrypt, data)


if __name__ == "__main__":
    unittest.main()
