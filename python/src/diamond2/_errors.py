# SPDX-License-Identifier: BSD-2-Clause
"""The exceptions of diamond2; the compiled module raises them with the library's codes."""
import os


class Error(Exception):
    """A diamond2 call failed; code is the library's negative code (diamond2_native.h)."""

    def __init__(self, message, code):
        super().__init__(message)
        self.code = code

    def __reduce__(self):
        # Exception pickles only args; the code must come along (multiprocessing sends errors).
        return type(self), (str(self), self.code)


class KeyLengthError(Error, ValueError):
    """The key is shorter than 5 bytes (code -1)."""


class FormatError(Error, ValueError):
    """The data is not encrypted data of the cipher's block size (code -61)."""


class FileError(Error, OSError):
    """A file call failed on the file filename: the source when opening or reading it failed,
    the destination when opening or writing it did. errno and strerror are the system's reason,
    and the class is also the OSError subclass that Python gives that errno (FileNotFoundError,
    PermissionError, IsADirectoryError, ...); errno is None when the library refused on its
    own (a destination that is the source), and strerror then says why. code is the library's
    code, whose tens digit names the stage: 2 opening, 3 reading, 4 and 5 writing."""

    def __init__(self, code, errno, filename, reason):
        OSError.__init__(self, errno or None, os.strerror(errno) if errno else reason, filename)
        self.code = code
        self._reason = reason

    def __str__(self):
        if self.errno is None:
            return f"{self.strerror}: {self.filename!r}"
        return f"[Errno {self.errno}] {self.strerror}: {self.filename!r} ({self._reason})"

    def __reduce__(self):
        return file_error, (self.code, self.errno, self.filename, self._reason)


# The OSError subclasses that Python chooses by errno, each with its FileError beside it.
_OS_ERRORS = (BlockingIOError, BrokenPipeError, ChildProcessError, ConnectionAbortedError, ConnectionRefusedError,
              ConnectionResetError, FileExistsError, FileNotFoundError, InterruptedError, IsADirectoryError,
              NotADirectoryError, PermissionError, ProcessLookupError, TimeoutError)
FILE_ERRORS = {base: type(base.__name__, (FileError, base),
                          {"__doc__": f"A FileError that is also a {base.__name__}.", "__module__": __name__})
               for base in _OS_ERRORS}


def file_error(code, errno, filename, reason):
    """The FileError for a file call that failed with code, errno (0 when the system gave no
    reason) and filename; reason is the library's sentence for the code."""
    kind = FILE_ERRORS.get(type(OSError(errno, "")), FileError) if errno else FileError
    return kind(code, errno, filename, reason)
