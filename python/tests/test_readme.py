# SPDX-License-Identifier: BSD-2-Clause
"""The README's Python example, run as a user runs it: a whole program in a folder that holds
the report.pdf it encrypts, with what it prints and writes checked against the package."""
import contextlib
import io
import os
import re
from pathlib import Path

import diamond2
from support import FolderTestCase, random_bytes

README = Path(__file__).resolve().parents[2] / "README.md"


class ReadmeExample(FolderTestCase):
    def test_the_example_runs_and_writes_the_packages_bytes(self):
        blocks = re.findall(r"^```python\n(.*?)^```$", README.read_text(), re.S | re.M)
        examples = [block for block in blocks if re.search(r"^import diamond2$", block, re.M)]
        self.assertEqual(len(examples), 1, "README.md has one Python example of the package")
        report = random_bytes(1000, 24)
        (self.folder / "report.pdf").write_bytes(report)
        shown = io.StringIO()
        here = os.getcwd()
        os.chdir(self.folder)
        try:
            with contextlib.redirect_stdout(shown):
                exec(compile(examples[0], "README.md", "exec"), {"__name__": "__main__"})
        finally:
            os.chdir(here)
        self.assertEqual(shown.getvalue(), "17 1009\n")
        sealed = (self.folder / "report.pdf.d2").read_bytes()
        self.assertEqual(diamond2.decrypt(sealed, b"secret key", 1), report)
