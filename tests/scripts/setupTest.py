# SPDX-License-Identifier: BSD-2-Clause
"""scripts/setup in a fixture: a copy of the script beside a package list of its own (the real
list's Python lines, and one line of each other kind of probe: a command, a path, a path with a
wildcard, alternatives), run with a PATH of stubs alone.
python3 is a real interpreter over an installation that lacks what a case takes away
(ensurepip, or the headers), so that the real probes meet what a Debian python3 without
python3-venv or python3-dev shows them; apt-get, dpkg and id are stubs that record what they
are asked, and apt-get "installs" a package by putting back what it brings. Every case runs
with the Python suite's interpreter (DIAMOND2_PYTHON, or python3) and with Debian's own."""
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
PYTHON_PACKAGES = ("python3", "python3-venv", "python3-dev")
OTHER_PACKAGES = ("fixture-cc", "fixture-dev", "wine32:i386", "fixture-rt", "fixture-either")
EVERYTHING = OTHER_PACKAGES + PYTHON_PACKAGES


def real_interpreter(command):
    """The program that a command runs as Python (a pyenv shim's target, say), or None."""
    try:
        return subprocess.run([command, "-c", "import sys; print(sys.executable)"], capture_output=True, text=True,
                              check=True).stdout.strip() or None
    except (OSError, subprocess.CalledProcessError):
        return None


def interpreters():
    """The Python suite's interpreter, then Debian's own where it is another."""
    suite = os.environ.get("DIAMOND2_PYTHON", "python3")
    found = [real_interpreter(suite)]
    assert found[0], f"the Python suite's interpreter {suite} does not run"
    debian = real_interpreter("/usr/bin/python3")
    if debian and os.path.realpath(debian) != os.path.realpath(found[0]):
        found.append(debian)
    return found


def write_script(path, text):
    path.write_text(text)
    path.chmod(0o755)


class Fixture:
    """scripts/setup and its list in a folder, with bin/ for PATH and an installation of one
    real interpreter that python3 runs once its package is "installed"."""

    def __init__(self, folder, interpreter):
        self.root = Path(folder)
        self.bin = self.root / "bin"
        for name in ("bin", "scripts", "installs", "tmp"):
            (self.root / name).mkdir()
        shutil.copy(ROOT / "scripts" / "setup", self.root / "scripts" / "setup")
        self.calls = self.root / "calls"
        sh, ln = shutil.which("sh"), shutil.which("ln")
        for tool in ("dirname", "grep", "mktemp", "cat", "rm"):
            (self.bin / tool).symlink_to(shutil.which(tool))
        write_script(self.bin / "id", f'#!{sh}\necho "id $*" >>"{self.calls}"\ncat "{self.root}/uid"\n')
        write_script(self.bin / "dpkg", f"""#!{sh}
echo "dpkg $*" >>"{self.calls}"
case $1 in
  --print-foreign-architectures) cat "{self.root}/foreign" 2>/dev/null ;;
  --add-architecture) echo "$2" >>"{self.root}/foreign" ;;
esac
""")
        # Installing a package runs installs/PACKAGE.
        write_script(self.bin / "apt-get", f"""#!{sh}
echo "apt-get $*" >>"{self.calls}"
[ "$1" = install ] || exit 0
if [ -e "{self.root}/apt-fails" ]; then echo "E: Unable to locate package $*"; exit 100; fi
for package; do [ -e "{self.root}/installs/$package" ] && . "{self.root}/installs/$package"; done
exit 0
""")
        self.set_root(True)

        # The interpreter's installation, laid out from its own paths: its standard library
        # entry by entry, ensurepip left for python3-venv, the headers' folder for python3-dev.
        query = ("import sys, sysconfig; p = sysconfig.get_paths(); "
                 "print(f'{sys.version_info[0]}.{sys.version_info[1]}'); print(p['stdlib']); print(p['include'])")
        version, stdlib, include = subprocess.run([interpreter, "-c", query], capture_output=True, text=True,
                                                  check=True).stdout.split("\n")[:3]
        home = self.root / "python"
        libraries = home / "lib" / f"python{version}"
        libraries.mkdir(parents=True)
        for entry in Path(stdlib).iterdir():
            if entry.name != "ensurepip":
                (libraries / entry.name).symlink_to(entry)
        (home / "include").mkdir()
        self.python = self.root / "python3"
        write_script(self.python, f'#!{sh}\nPYTHONHOME="{home}" exec "{interpreter}" "$@"\n')
        self.brings("python3", f'{ln} -s "{self.python}" "{self.bin}/python3"')
        self.brings("python3-venv", f'{ln} -s "{stdlib}/ensurepip" "{libraries}/ensurepip"')
        self.brings("python3-dev", f'{ln} -s "{include}" "{home / "include" / Path(include).name}"')

        # The real list's Python lines, after a command for the demo, a path for the tests, a
        # package of the i386 architecture, a path whose version folder is a wildcard, and two
        # alternatives of which the package brings the second (as the real list's pybind11-dev).
        python_lines = [line for line in (ROOT / "scripts" / "packages").read_text().splitlines()
                        if len(line.split()) > 2 and line.split()[1] in PYTHON_PACKAGES]
        assert [line.split()[1] for line in python_lines] == list(PYTHON_PACKAGES), python_lines
        header, wine = self.root / "include" / "fixture.h", self.root / "wine32" / "wine"
        runtime, config = self.root / "rt" / "14.0.6" / "lib" / "fixture-rt.a", self.root / "either" / "fixture.cmake"
        lines = ["demo     fixture-cc    cmd:fixture-cc", f"test     fixture-dev   {header}",
                 f"test     wine32:i386   {wine}", f"test     fixture-rt    {self.root}/rt/*/lib/fixture-rt.a",
                 f"test     fixture-either   cmd:fixture-either | {config}"] + python_lines
        (self.root / "scripts" / "packages").write_text("# need package probe\n" + "\n".join(lines) + "\n")
        touch, mkdir = shutil.which("touch"), shutil.which("mkdir")
        self.brings("fixture-cc", f'{ln} -s "{shutil.which("true")}" "{self.bin}/fixture-cc"')
        self.brings("fixture-dev", f'{mkdir} -p "{header.parent}" && {touch} "{header}"')
        self.brings("wine32:i386", f'{mkdir} -p "{wine.parent}" && {touch} "{wine}"')
        self.brings("fixture-rt", f'{mkdir} -p "{runtime.parent}" && {touch} "{runtime}"')
        self.brings("fixture-either", f'{mkdir} -p "{config.parent}" && {touch} "{config}"')
        # Not packages of the list: the first alternative on its own, and a folder that the
        # wildcard meets without the file.
        self.brings("either-first", f'{ln} -s "{shutil.which("true")}" "{self.bin}/fixture-either"')
        self.brings("rt-folder-only", f'{mkdir} -p "{runtime.parent}"')

    def brings(self, package, command):
        """What installing the package does."""
        (self.root / "installs" / package).write_text(command + "\n")

    def set_root(self, root):
        (self.root / "uid").write_text("0\n" if root else "1000\n")

    def provide(self, *packages):
        for package in packages:
            subprocess.run([shutil.which("sh"), self.root / "installs" / package], check=True)

    def run(self, *arguments, environment=None):
        """The script's status, standard output and error, and the calls of apt-get and dpkg."""
        env = {"PATH": str(self.bin), "TMPDIR": str(self.root / "tmp"), **(environment or {})}
        self.calls.unlink(missing_ok=True)
        result = subprocess.run([shutil.which("bash"), self.root / "scripts" / "setup", *arguments], env=env,
                                capture_output=True, text=True)
        calls = self.calls.read_text().splitlines() if self.calls.exists() else []
        return result.returncode, result.stdout, result.stderr, [c for c in calls if not c.startswith("id ")]


def install_calls(*packages):
    return ["apt-get update -q", "apt-get install -y -q --no-install-recommends " + " ".join(packages)]


def missing_line(*packages, foreign=False):
    """The one line of a user who is not root, or of a system without apt-get."""
    command = ("dpkg --add-architecture i386 && " if foreign else "") + \
        "apt-get update && apt-get install -y --no-install-recommends " + " ".join(packages)
    return f"scripts/setup: missing {' '.join(packages)}; install them as root on Debian: sudo sh -c '{command}'\n"


def without(*packages):
    return tuple(p for p in EVERYTHING if p not in packages)


class Setup(unittest.TestCase):
    def fixture(self, interpreter, present, root=True):
        folder = tempfile.TemporaryDirectory(prefix="diamond2-setup-")
        self.addCleanup(folder.cleanup)
        made = Fixture(folder.name, interpreter)
        made.provide(*present)
        made.set_root(root)
        return made

    def test_names_and_installs_exactly_what_is_missing(self):
        # (case, present, root, status, standard output, standard error, apt-get and dpkg calls)
        cases = [
            ("all present", EVERYTHING, True, 0, "", "", []),
            ("all present, not root", EVERYTHING, False, 0, "", "", []),
            ("python3 without ensurepip", without("python3-venv"), True, 0,
             "scripts/setup: installing python3-venv\n", "", install_calls("python3-venv")),
            ("python3 without its headers", without("python3-dev"), True, 0,
             "scripts/setup: installing python3-dev\n", "", install_calls("python3-dev")),
            ("no python3", without(*PYTHON_PACKAGES), True, 0,
             "scripts/setup: installing python3 python3-venv python3-dev\n", "", install_calls(*PYTHON_PACKAGES)),
            ("a path, an i386 package, a wildcard, alternatives and two Python packages", ("fixture-cc", "python3"),
             True, 0,
             "scripts/setup: installing fixture-dev wine32:i386 fixture-rt fixture-either python3-venv python3-dev\n", "",
             ["dpkg --print-foreign-architectures", "dpkg --add-architecture i386"]
             + install_calls("fixture-dev", "wine32:i386", "fixture-rt", "fixture-either", "python3-venv", "python3-dev")),
            ("the first alternative alone, the wildcard's folder without the file",
             without("fixture-either", "fixture-rt") + ("either-first", "rt-folder-only"), True, 0,
             "scripts/setup: installing fixture-rt\n", "", install_calls("fixture-rt")),
            ("not root", without("python3-venv"), False, 1, "", missing_line("python3-venv"), []),
            ("not root, an i386 package", without("wine32:i386"), False, 1, "",
             missing_line("wine32:i386", foreign=True), []),
        ]
        for interpreter in interpreters():
            for name, present, root, status, out, err, calls in cases:
                with self.subTest(interpreter=interpreter, case=name):
                    fixture = self.fixture(interpreter, present, root)
                    self.assertEqual(fixture.run("test"), (status, out, err, calls))
                    if status == 0:  # and once installed, all is present
                        self.assertEqual(fixture.run("test"), (0, "", "", []))

    def test_the_probes_ask_the_python_suites_interpreter(self):
        interpreter = interpreters()[0]
        fixture = self.fixture(interpreter, EVERYTHING, root=False)
        lacking = self.fixture(interpreter, ("python3-dev",))  # the same interpreter without ensurepip
        self.assertEqual(fixture.run("test", environment={"DIAMOND2_PYTHON": str(lacking.python)}),
                         (1, "", missing_line("python3-venv"), []))
        self.assertEqual(fixture.run("test", environment={"DIAMOND2_PYTHON": str(fixture.python)}), (0, "", "", []))

    def test_the_demo_needs_only_its_own_lines(self):
        interpreter = interpreters()[0]
        self.assertEqual(self.fixture(interpreter, ("fixture-cc",), root=False).run("demo"), (0, "", "", []))
        self.assertEqual(self.fixture(interpreter, (), root=False).run("demo"),
                         (1, "", missing_line("fixture-cc"), []))

    def test_an_install_that_fails_or_falls_short_stops_with_its_reason(self):
        fixture = self.fixture(interpreters()[0], without("python3-venv"))
        (fixture.root / "apt-fails").touch()
        self.assertEqual(fixture.run("test"), (
            1, "scripts/setup: installing python3-venv\n",
            "E: Unable to locate package install -y -q --no-install-recommends python3-venv\n"
            "scripts/setup: installing python3-venv failed\n", install_calls("python3-venv")))
        (fixture.root / "apt-fails").unlink()
        fixture.brings("python3-venv", ":")  # nothing that the probe sees
        self.assertEqual(fixture.run("test"), (1, "scripts/setup: installing python3-venv\n",
                                               "scripts/setup: still missing after the install: python3-venv\n",
                                               install_calls("python3-venv")))
        # Root without apt-get (not Debian): the one line of a user who is not root.
        (fixture.bin / "apt-get").unlink()
        self.assertEqual(fixture.run("test"), (1, "", missing_line("python3-venv"), []))

    def test_a_need_other_than_demo_or_test_is_refused(self):
        fixture = self.fixture(interpreters()[0], EVERYTHING)
        for arguments in [(), ("tests",)]:
            with self.subTest(arguments=arguments):
                self.assertEqual(fixture.run(*arguments), (2, "", "usage: scripts/setup demo|test\n", []))


if __name__ == "__main__":
    unittest.main()
