"""The exceptions: each class from a real cause with its code, the key checked before the
data, and the classes' places among Python's own."""
import pickle
import unittest

import diamond2
from support import KEY, random_bytes


class ErrorClasses(unittest.TestCase):
    def test_wrong_input_errors_are_also_value_errors(self):
        for error in (diamond2.KeyLengthError, diamond2.FormatError):
            with self.subTest(error=error.__name__):
                self.assertTrue(issubclass(error, diamond2.Error))
                self.assertTrue(issubclass(error, ValueError))
        self.assertFalse(issubclass(diamond2.Error, ValueError))
        self.assertEqual(diamond2.KeyLengthError.__module__, "diamond2")

    def test_an_error_pickles_with_its_code_and_message(self):
        with self.assertRaises(diamond2.FormatError) as raised:
            diamond2.decrypt(b"\x05", KEY)
        copy = pickle.loads(pickle.dumps(raised.exception))
        self.assertIs(type(copy), diamond2.FormatError)
        self.assertEqual((copy.code, str(copy)), (-61, str(raised.exception)))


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
