# SPDX-License-Identifier: BSD-2-Clause
"""The package as installed and as shipped: its licence in the metadata, the wheel and the sdist,
and its extension built as Debian's hardening flags build a package."""
import importlib.metadata
import re
import shutil
import subprocess
import sys
import tarfile
import unittest
from pathlib import Path

from diamond2 import _diamond2
from support import FolderTestCase

PYTHON_FOLDER = Path(__file__).resolve().parents[1]
LICENSE = (PYTHON_FOLDER.parent / "LICENSE").read_text()


class Licence(FolderTestCase):
    def test_the_metadata_and_the_installed_files_carry_the_licence(self):
        distribution = importlib.metadata.distribution("diamond2")
        self.assertEqual(distribution.metadata["License-Expression"], "BSD-2-Clause")
        self.assertEqual(distribution.metadata.get_all("License-File"), ["LICENSE"])
        self.assertIsNone(distribution.metadata["License"])  # never beside the expression
        files = [file for file in distribution.files if file.parts[-2:] == ("licenses", "LICENSE")]
        self.assertEqual(len(files), 1)
        self.assertEqual(files[0].read_text(), LICENSE)

    def test_the_sdist_holds_the_licence_and_its_metadata_names_it(self):
        sys.path.insert(0, str(PYTHON_FOLDER / "build_backend"))
        self.addCleanup(sys.path.remove, str(PYTHON_FOLDER / "build_backend"))
        import diamond2_build

        name = diamond2_build.build_sdist(str(self.folder))
        root = name.removesuffix(".tar.gz")
        with tarfile.open(self.folder / name) as sdist:
            self.assertEqual(sdist.extractfile(f"{root}/LICENSE").read().decode(), LICENSE)
            # python/LICENSE stays the link to it, which the license-files entry of the package names.
            link = sdist.getmember(f"{root}/python/LICENSE")
            self.assertEqual((link.issym(), link.linkname), (True, "../LICENSE"))
            metadata = sdist.extractfile(f"{root}/PKG-INFO").read().decode()
            top = sdist.extractfile(f"{root}/pyproject.toml").read().decode()
        self.assertIn("\nLicense-Expression: BSD-2-Clause\n", metadata)
        self.assertIn("\nLicense-File: LICENSE\n", metadata)
        self.assertIn('license = "BSD-2-Clause"', top)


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
