# SPDX-License-Identifier: BSD-2-Clause
"""What the package's tests share: the project's known answers, seeded data, a scratch folder,
and a way to be bound by file modes."""
import contextlib
import os
import random
import shutil
import tempfile
import unittest
from pathlib import Path

# The cipher modes by their shapes: (mode, block size, rounds).
MODES = [(1, 16, 15), (3, 16, 8), (0, 8, 15), (4, 8, 8)]
KEY = b"python\x00\xff key"


def known_answers():
    """The rows of tests/data/byte-strings.txt: (mode, key, data, ciphertext)."""
    path = Path(__file__).resolve().parents[2] / "tests" / "data" / "byte-strings.txt"
    rows = []
    for line in path.read_text().splitlines():
        if line.strip() and not line.startswith("#"):
            mode, key, data, cipher = line.split()
            rows.append((int(mode), bytes.fromhex(key), bytes.fromhex(data), bytes.fromhex(cipher)))
    return rows


def random_bytes(length, seed):
    return random.Random(seed).randbytes(length)


def encrypted_length(length, block_size):
    return (length + block_size - 1) // block_size * block_size + 1


class FolderTestCase(unittest.TestCase):
    """A test with a fresh folder, removed afterwards."""

    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="diamond2-test-"))
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)


@contextlib.contextmanager
def unprivileged(test):
    """Runs the block as a user whom file modes bind: as root (whom they do not bind), with the
    effective user and group of nobody, taken back afterwards."""
    if os.geteuid() != 0:
        yield
        return
    try:
        os.setegid(65534)
        os.seteuid(65534)
    except OSError as error:
        os.setegid(0)
        test.skipTest(f"root cannot take the user nobody here: {error}")
    try:
        yield
    finally:
        os.seteuid(0)
        os.setegid(0)
