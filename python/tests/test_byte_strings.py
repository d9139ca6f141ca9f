# SPDX-License-Identifier: BSD-2-Clause
"""Byte strings through the module: the project's known answers, round trips in every mode,
the modes' shapes, and every kind of bytes-like input giving the same bytes."""
import array
import mmap
import unittest

import diamond2
from support import KEY, MODES, encrypted_length, known_answers, random_bytes


class KnownAnswers(unittest.TestCase):
    def test_every_row_through_the_calls_and_a_cipher(self):
        rows = known_answers()
        self.assertGreater(len(rows), 10)
        for mode, key, data, cipher in rows:
            with self.subTest(mode=mode, key=key.hex(), length=len(data)):
                self.assertEqual(diamond2.encrypt(data, key, mode), cipher)
                self.assertEqual(diamond2.decrypt(cipher, key, mode=mode), data)
                built = diamond2.Cipher(key, mode)
                self.assertEqual(built.encrypt(data), cipher)
                self.assertEqual(built.decrypt(cipher), data)


class RoundTrips(unittest.TestCase):
    LENGTHS = list(range(101)) + [4095, 4096, 4097, 65539, 1 << 20]

    def test_every_short_length_and_some_long_ones_in_each_mode(self):
        for mode, block_size, _ in MODES:
            cipher = diamond2.Cipher(KEY, mode)
            for length in self.LENGTHS:
                with self.subTest(mode=mode, length=length):
                    data = random_bytes(length, length * 7 + mode)
                    encrypted = cipher.encrypt(data)
                    self.assertIs(type(encrypted), bytes)
                    self.assertEqual(len(encrypted), encrypted_length(length, block_size))
                    self.assertEqual(encrypted[-1], -length % block_size)
                    self.assertEqual(cipher.decrypt(encrypted), data)
                    if length <= 100 and length % 17 == 0:
                        self.assertEqual(diamond2.encrypt(data, KEY, mode), encrypted)

    def test_empty_data_is_the_lone_trailer_byte(self):
        for mode, _, _ in MODES:
            with self.subTest(mode=mode):
                self.assertEqual(diamond2.encrypt(b"", KEY, mode), b"\x00")
                self.assertEqual(diamond2.decrypt(b"\x00", KEY, mode), b"")

    def test_a_long_string_is_its_blocks_enciphered_one_at_a_time(self):
        for mode, block_size, _ in MODES:
            with self.subTest(mode=mode):
                cipher = diamond2.Cipher(KEY, mode)
                data = random_bytes(block_size * 255, mode)
                blocks = [data[i:i + block_size] for i in range(0, len(data), block_size)]
                one_at_a_time = b"".join(cipher.encrypt(block)[:-1] for block in blocks)
                self.assertEqual(cipher.encrypt(data), one_at_a_time + b"\x00")

    def test_the_key_and_the_mode_change_the_bytes(self):
        data = random_bytes(64, 1)
        results = {diamond2.encrypt(data, key, mode) for key in (KEY, KEY[:-1] + b"\x00") for mode, _, _ in MODES}
        self.assertEqual(len(results), 8)


class Modes(unittest.TestCase):
    # Mode numbers as the exports decode them: only the low 16 bits count.
    SHAPES = [(1, 16, 15), (3, 16, 8), (0, 8, 15), (2, 8, 15), (4, 8, 8), (5, 16, 8), (6, 8, 8), (-1, 8, 8),
              (65537, 16, 15), (-65535, 16, 15), ((1 << 80) + 3, 16, 8), (True, 16, 15),
              # Bit 15 set: the low 16 bits read as a negative number, whatever lies above them.
              (0x8001, 8, 8), ((1 << 40) | 0x8003, 8, 8), ((1 << 80) | 0x8001, 8, 8), (-(1 << 40) - 1, 8, 8),
              (-(1 << 80) - 0x7FFD, 8, 8),
              # Huge negative numbers whose low 16 bits are a small positive mode.
              (-(1 << 40) + 1, 16, 15), (-(1 << 80) + 5, 16, 8)]

    def test_each_mode_number_gives_its_shape_and_its_bytes(self):
        data = random_bytes(40, 2)
        for mode, block_size, rounds in self.SHAPES:
            with self.subTest(mode=mode):
                cipher = diamond2.Cipher(KEY, mode=mode)
                self.assertEqual((cipher.block_size, cipher.rounds), (block_size, rounds))
                # The bytes of the first mode number of that shape.
                canonical = {(16, 15): 1, (16, 8): 3, (8, 15): 0, (8, 8): 4}[(block_size, rounds)]
                self.assertEqual(cipher.encrypt(data), diamond2.encrypt(data, KEY, canonical))
                self.assertIn(f"block_size={block_size} rounds={rounds}", repr(cipher))

    def test_the_default_mode_is_1(self):
        self.assertEqual(diamond2.encrypt(b"data", KEY), diamond2.encrypt(b"data", KEY, 1))
        self.assertEqual(diamond2.Cipher(KEY).block_size, 16)


class BytesLikeInputs(unittest.TestCase):
    def forms(self, raw):
        """raw as each kind of bytes-like object, read-only ones included."""
        with mmap.mmap(-1, max(len(raw), 1)) as mapped:
            mapped[:len(raw)] = raw
            mapped_bytes = memoryview(mapped)[:len(raw)]
            try:
                yield from [
                    ("bytes", raw),
                    ("bytearray", bytearray(raw)),
                    ("memoryview", memoryview(raw)),
                    ("read-only memoryview", memoryview(bytearray(raw)).toreadonly()),
                    ("slice", memoryview(b"<" + raw + b">")[1:-1]),
                    ("array of bytes", array.array("B", raw)),
                    ("mmap", mapped_bytes),
                ]
            finally:
                mapped_bytes.release()

    def test_every_form_gives_the_bytes_of_bytes(self):
        cipher = diamond2.Cipher(KEY, 3)
        data = random_bytes(50, 3)
        expected = cipher.encrypt(data)
        for name, form in self.forms(data):
            with self.subTest(data=name):
                self.assertEqual(cipher.encrypt(form), expected)
                self.assertEqual(diamond2.encrypt(form, KEY, 3), expected)
        for name, form in self.forms(expected):
            with self.subTest(encrypted=name):
                self.assertEqual(cipher.decrypt(form), data)
        for name, form in self.forms(KEY):
            with self.subTest(key=name):
                self.assertEqual(diamond2.Cipher(form, 3).encrypt(data), expected)

    def test_an_array_of_wider_items_is_read_as_its_bytes(self):
        words = array.array("I", range(1, 9))
        self.assertEqual(diamond2.encrypt(words, KEY), diamond2.encrypt(words.tobytes(), KEY))

    def test_the_input_is_left_as_it_was(self):
        data = bytearray(random_bytes(33, 4))
        before = bytes(data)
        encrypted = diamond2.encrypt(data, KEY)
        self.assertEqual(data, before)
        self.assertEqual(diamond2.decrypt(bytearray(encrypted), KEY), before)

    def test_what_is_not_bytes_like_is_refused(self):
        cipher = diamond2.Cipher(KEY)
        for value in ["text", 12345, None, [1, 2, 3], 1.5]:
            with self.subTest(value=value):
                self.assertRaises(TypeError, cipher.encrypt, value)
                self.assertRaises(TypeError, cipher.decrypt, value)
                self.assertRaises(TypeError, diamond2.Cipher, value)
                self.assertRaises(TypeError, diamond2.encrypt, b"data", value)
        for mode in [1.0, "1", None]:
            with self.subTest(mode=mode):
                self.assertRaises(TypeError, diamond2.Cipher, KEY, mode)

    def test_a_view_with_gaps_is_refused(self):
        every_other = memoryview(bytes(range(32)))[::2]
        with self.assertRaises(BufferError):
            diamond2.encrypt(every_other, KEY)


if __name__ == "__main__":
    unittest.main()
