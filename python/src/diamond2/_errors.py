"""The exceptions of diamond2; the compiled module raises them with the library's codes."""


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
