"""The package as installed: its extension built as Debian's hardening flags build a package."""
import re
import shutil
import subprocess
import unittest

from diamond2 import _diamond2

@unittest.skipIf(shutil.which("readelf") is None, "no readelf (binutils) to read the extension with")
class Hardening(unittest.TestCase):
    def readelf(self, *options):
        return subprocess.run(["readelf", "-W", *options, _diamond2.__file__], capture_output=True, text=True,
                              check=True).stdout

    def test_full_relro_the_stack_protector_and_fortified_calls(self):
        # Full RELRO: a read-only segment after relocation, and every symbol bound at load.
        self.assertIn("GNU_RELRO", self.readelf("--program-headers"))
        self.assertRegex(self.readelf("--dynamic"), r"\(FLAGS\)\s+BIND_NOW|\(FLAGS_1\)\s+Flags:.*\bNOW\b")
        imported = set(re.findall(r"\bUND\s+(\w+)", self.readelf("--dyn-syms")))
        self.assertIn("__stack_chk_fail", imported)
        # The checked forms that _FORTIFY_SOURCE puts in place of memcpy, fprintf and the like.
        self.assertTrue({name for name in imported if re.fullmatch(r"__\w+_chk", name)} - {"__stack_chk_fail"},
                        sorted(imported))


if __name__ == "__main__":
    unittest.main()
