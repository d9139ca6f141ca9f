# SPDX-License-Identifier: BSD-2-Clause
"""Diamond2 block-cipher encryption of byte strings and files.

The bytes are those of the diamond2 library's exports and command-line tool: the data padded
with zero bytes to whole blocks, each block enciphered on its own, then one plain byte that
counts the padding. Modes: 1 = 16-byte blocks and 15 rounds, 3 = 16-byte blocks and 8 rounds,
0 and 2 = 8-byte blocks and 15 rounds, 4 = 8-byte blocks and 8 rounds.

Blocks are enciphered independently (equal blocks give equal ciphertext), nothing checks
integrity, a wrong key is not detected, and the block transforms are constant-time only on x86
processors with SSSE3 or later.
"""
from ._errors import FILE_ERRORS, Error, FileError, FormatError, KeyLengthError
from ._diamond2 import Cipher, __version__, decrypt, decrypt_file, encrypt, encrypt_file

# Shown as diamond2.KeyLengthError and so on, where users import them from. The FileErrors of
# Python's OSError subclasses (diamond2.FileNotFoundError, ...) are here too, under the names of
# the classes they extend, but not in __all__, which would hide the built-in ones.
for _class in (Error, FileError, FormatError, KeyLengthError, *FILE_ERRORS.values()):
    _class.__module__ = __name__
    globals()[_class.__name__] = _class
del _class, FILE_ERRORS

__all__ = [
    "Cipher",
    "Error",
    "FileError",
    "FormatError",
    "KeyLengthError",
    "__version__",
    "decrypt",
    "decrypt_file",
    "encrypt",
    "encrypt_file",
]
