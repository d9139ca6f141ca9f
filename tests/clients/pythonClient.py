# SPDX-License-Identifier: BSD-2-Clause
"""The ctypes client of docs/windows.md, run against the built library: ctypes in, ctypes out."""
import ctypes
import os
import sys
import tempfile

lib = ctypes.CDLL(sys.argv[1])
lib.SysAllocStringByteLen.restype = ctypes.c_void_p
lib.SysAllocStringByteLen.argtypes = [ctypes.c_char_p, ctypes.c_uint]
lib.SysStringByteLen.argtypes = [ctypes.c_void_p]
lib.SysFreeString.argtypes = [ctypes.c_void_p]
for name in ("cDIAMOND2encrypt", "cDIAMOND2decrypt"):
    getattr(lib, name).restype = ctypes.c_void_p
    getattr(lib, name).argtypes = [ctypes.POINTER(ctypes.c_void_p)] * 2 + [ctypes.c_int16]
for name in ("cDIAMOND2encryptFile", "cDIAMOND2decryptFile"):
    getattr(lib, name).restype = ctypes.c_int32
    getattr(lib, name).argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p), ctypes.c_int16]
lib.cGetVersion.restype = ctypes.c_double


def call(function, data, key, mode=1):
    d = ctypes.c_void_p(lib.SysAllocStringByteLen(data, len(data)))
    k = ctypes.c_void_p(lib.SysAllocStringByteLen(key, len(key)))
    result = function(ctypes.byref(d), ctypes.byref(k), mode)
    out = ctypes.string_at(result, lib.SysStringByteLen(result))
    for s in (result, d.value, k.value):
        lib.SysFreeString(s)
    return out


assert lib.cGetVersion() == 1.1
cipher = call(lib.cDIAMOND2encrypt, b"hello", b"secret key")
assert len(cipher) == 17 and cipher[-1] == 11, cipher.hex()
assert call(lib.cDIAMOND2decrypt, cipher, b"secret key") == b"hello"
assert call(lib.cDIAMOND2encrypt, bytes.fromhex("8c"), bytes.fromhex("2334333c55")).hex() == \
    "4871e31e57a1abe53ec3f99e5b54ff820f"

with tempfile.TemporaryDirectory() as folder:
    source, target, back = (os.path.join(folder, n).encode() for n in ("a", "a.d2", "a.out"))
    with open(source, "wb") as f:
        f.write(b"x" * 40000)
    key = ctypes.c_void_p(lib.SysAllocStringByteLen(b"secret key", 10))
    assert lib.cDIAMOND2encryptFile(source, target, ctypes.byref(key), 4) == 40001
    assert lib.cDIAMOND2decryptFile(target, back, ctypes.byref(key), 4) == 40000
    with open(target, "rb") as f:
        assert f.read() == call(lib.cDIAMOND2encrypt, b"x" * 40000, b"secret key", 4)
    assert lib.cDIAMOND2encryptFile(source, target, ctypes.byref(key), 4) == 40001
    short = ctypes.c_void_p(lib.SysAllocStringByteLen(b"four", 4))
    assert lib.cDIAMOND2encryptFile(source, target, ctypes.byref(short), 4) == -1
    lib.SysFreeString(short)
    lib.SysFreeString(key)
print("python client: 1 passed, 0 failed")
