"""Diamond2 block-cipher encryption of byte strings and files.

The bytes are those of the diamond2 library's exports and command-line tool: the data padded
with zero bytes to whole blocks, each block enciphered on its own, then one plain byte that
counts the padding. Modes: 1 = 16-byte blocks and 15 rounds, 3 = 16-byte blocks and 8 rounds,
0 and 2 = 8-byte blocks and 15 rounds, 4 = 8-byte blocks and 8 rounds.

Blocks are enciphered independently (equal blocks give equal ciphertext), nothing checks
integrity, a wrong key is not detected, and the block transforms are constant-time only on x86
processors with SSSE3 or later.
"""
from ._errors import Error, FormatError, KeyLengthError
from ._diamond2 import Cipher, __version__, decrypt, decrypt_file, encrypt, encrypt_file

# Shown as diamond2.KeyLengthError and so on, where users import them from.
for _class in (Error, FormatError, KeyLengthError):
    _class.__module__ = __name__
del _class

__all__ = [
    "Cipher",
    "Error",
    "FormatError",
    "KeyLengthError",
    "__version__",
    "decrypt",
    "decrypt_file",
    "encrypt",
    "encrypt_file",
]
