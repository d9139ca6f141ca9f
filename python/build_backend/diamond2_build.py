# SPDX-License-Identifier: BSD-2-Clause
"""Build backend of the diamond2 Python package (PEP 517), with the standard library alone.

The extension comes from the project's own CMake build (the parent folder of python/), and the
wheel is written here, so that an offline `pip install --no-build-isolation ./python` needs
neither setuptools' wheel support nor anything downloaded."""
import base64
import gzip
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import time
import tomllib
import zipfile
from pathlib import Path

PACKAGE_ROOT = Path(__file__).resolve().parent.parent
PROJECT_ROOT = PACKAGE_ROOT.parent
PACKAGE_SOURCES = PACKAGE_ROOT / "src" / "diamond2"
EXTENSION_TARGET = "diamond2_python"
# What an sdist needs of the project to build the extension, and for the package's tests.
SDIST_CONTENTS = ["LICENSE", "CMakeLists.txt", "cmake", "include", "src", "python", "tests/data/byte-strings.txt"]


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    dist_info = _dist_info_name()
    folder = Path(metadata_directory) / dist_info
    folder.mkdir(parents=True, exist_ok=True)
    for name, data in _metadata_files().items():
        (folder / name).write_bytes(data)
    return dist_info


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    extension = _build_extension(config_settings or {})
    files = [(f"diamond2/{path.relative_to(PACKAGE_SOURCES).as_posix()}", path.read_bytes(), 0o644)
             for path in sorted(PACKAGE_SOURCES.rglob("*"))
             if path.is_file() and "__pycache__" not in path.parts]
    files.append((f"diamond2/{extension.name}", extension.read_bytes(), 0o755))
    files += [(f"{_dist_info_name()}/{name}", data, 0o644) for name, data in _metadata_files().items()]
    files += [(f"{_dist_info_name()}/licenses/{name}", path.read_bytes(), 0o644) for name, path in _license_files()]
    wheel_name = f"{_distribution()}-{_tag()}.whl"
    _write_wheel(Path(wheel_directory) / wheel_name, files)
    return wheel_name


def build_sdist(sdist_directory, config_settings=None):
    """The project's sources that the extension's build reads, with python/ in its place and a
    pyproject.toml at the top that points at this backend."""
    root = _distribution()
    project = _pyproject()
    top_level = (PACKAGE_ROOT / "pyproject.toml").read_text(encoding="utf-8")
    top_level = top_level.replace('backend-path = ["build_backend"]', 'backend-path = ["python/build_backend"]')
    top_level = top_level.replace(f'readme = "{project["readme"]}"', f'readme = "python/{project["readme"]}"')
    name = f"{root}.tar.gz"
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.PAX_FORMAT) as archive:
        _add_to_tar(archive, f"{root}/pyproject.toml", top_level.encode(), 0o644)
        _add_to_tar(archive, f"{root}/PKG-INFO", _metadata_text().encode(), 0o644)
        for entry in SDIST_CONTENTS:
            base = PROJECT_ROOT / entry
            paths = [base] if base.is_file() else sorted(p for p in base.rglob("*") if p.is_file())
            for path in paths:
                relative = path.relative_to(PROJECT_ROOT)
                if "__pycache__" in relative.parts:
                    continue
                member = f"{root}/{relative.as_posix()}"
                if path.is_symlink():
                    # python/LICENSE, the link to the LICENSE at the top, stays a link.
                    _add_link_to_tar(archive, member, os.readlink(path))
                    continue
                mode = 0o755 if os.access(path, os.X_OK) else 0o644
                _add_to_tar(archive, member, path.read_bytes(), mode)
    with gzip.GzipFile(Path(sdist_directory) / name, "wb", mtime=_timestamp()) as compressed:
        compressed.write(buffer.getvalue())
    return name


def _pyproject():
    with open(PACKAGE_ROOT / "pyproject.toml", "rb") as file:
        return tomllib.load(file)["project"]


def _distribution():
    return f"{_pyproject()['name']}-{_version()}"


def _dist_info_name():
    return f"{_distribution()}.dist-info"


def _version():
    # The package carries the library's version, which CMake's project() holds.
    text = (PROJECT_ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"project\(\s*diamond2\s+VERSION\s+([0-9.]+)", text)
    if match is None:
        raise RuntimeError(f"no project version in {PROJECT_ROOT / 'CMakeLists.txt'}")
    return match.group(1)


def _tag():
    if sys.implementation.name != "cpython":
        raise RuntimeError("the diamond2 extension is built for CPython only")
    python = f"cp{sys.version_info.major}{sys.version_info.minor}"
    platform = re.sub(r"[-.]", "_", sysconfig.get_platform())
    return f"{python}-{python}{sys.abiflags}-{platform}"


def _license_files():
    """(name, path) of each file that license-files names, by its path from python/ (where a
    pattern that matches nothing is an error, as the packaging rules have it)."""
    found = []
    for pattern in _pyproject().get("license-files", []):
        paths = sorted(path for path in PACKAGE_ROOT.glob(pattern) if path.is_file())
        if not paths:
            raise RuntimeError(f"license-files: nothing in {PACKAGE_ROOT} matches {pattern!r}")
        found += [(path.relative_to(PACKAGE_ROOT).as_posix(), path) for path in paths]
    return found


def _metadata_text():
    project = _pyproject()
    # 2.4: the licence as an SPDX expression, with its files.
    lines = [
        "Metadata-Version: 2.4",
        f"Name: {project['name']}",
        f"Version: {_version()}",
        f"Summary: {project['description']}",
        f"License-Expression: {project['license']}",
    ]
    lines += [f"License-File: {name}" for name, _ in _license_files()]
    lines.append(f"Requires-Python: {project['requires-python']}")
    lines += [f"Classifier: {classifier}" for classifier in project.get("classifiers", [])]
    lines.append("Description-Content-Type: text/markdown")
    readme = (PACKAGE_ROOT / project["readme"]).read_text(encoding="utf-8")
    return "\n".join(lines) + "\n\n" + readme


def _metadata_files():
    wheel = "\n".join([
        "Wheel-Version: 1.0",
        "Generator: diamond2_build",
        "Root-Is-Purelib: false",
        f"Tag: {_tag()}",
    ]) + "\n"
    return {"METADATA": _metadata_text().encode(), "WHEEL": wheel.encode(), "top_level.txt": b"diamond2\n"}


def _build_extension(config_settings):
    """Configures the project with the extension as its only target, for the running
    interpreter, and builds it; one build folder per interpreter, reused by later builds."""
    cmake = shutil.which("cmake")
    if cmake is None:
        raise RuntimeError("building diamond2 needs CMake 3.25 or later on PATH")
    folder = config_settings.get("build-dir")
    if folder is None:
        # By the interpreter's path and what it is: a venv made again at the same path from
        # another Python must not reuse a build configured with the first one's headers.
        identity = "\0".join([sys.executable, sys.base_prefix, sys.version])
        interpreter = hashlib.sha256(identity.encode()).hexdigest()[:10]
        folder = PROJECT_ROOT / "build" / f"python-{_tag()}-{interpreter}"
    folder = Path(folder).resolve()
    # Warnings stop the project's own runs (the Python suite sets DIAMOND2_WERROR=ON), not a
    # user's install with another compiler.
    werror = "ON" if os.environ.get("DIAMOND2_WERROR", "").upper() in ("1", "ON") else "OFF"
    subprocess.run([cmake, "-S", str(PROJECT_ROOT), "-B", str(folder), "-DCMAKE_BUILD_TYPE=Release",
                    "-DDIAMOND2_PYTHON_EXTENSION=ON", f"-DDIAMOND2_WERROR={werror}",
                    f"-DPYTHON_EXECUTABLE={sys.executable}"], check=True)
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 2)
    subprocess.run([cmake, "--build", str(folder), "--target", EXTENSION_TARGET, "--parallel", jobs], check=True)
    extension = folder / "python" / "diamond2" / f"_diamond2{sysconfig.get_config_var('EXT_SUFFIX')}"
    if not extension.is_file():
        raise RuntimeError(f"the build made no {extension}")
    return extension


def _timestamp():
    # Reproducible archives: the time that SOURCE_DATE_EPOCH gives, else the zip format's first.
    return max(int(os.environ.get("SOURCE_DATE_EPOCH", "315532800")), 315532800)


def _write_wheel(path, files):
    date_time = time.gmtime(_timestamp())[:6]
    records = []
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as wheel:
        for name, data, mode in files:
            info = zipfile.ZipInfo(name, date_time=date_time)
            info.external_attr = (0o100000 | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(info, data)
            digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
            records.append(f"{name},sha256={digest},{len(data)}")
        record = f"{_dist_info_name()}/RECORD"
        records.append(f"{record},,")
        info = zipfile.ZipInfo(record, date_time=date_time)
        info.external_attr = 0o100644 << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        wheel.writestr(info, "\n".join(records) + "\n")


def _add_to_tar(archive, name, data, mode):
    info = tarfile.TarInfo(name)
    info.size = len(data)
    info.mode = mode
    info.mtime = _timestamp()
    archive.addfile(info, io.BytesIO(data))


def _add_link_to_tar(archive, name, target):
    info = tarfile.TarInfo(name)
    info.type = tarfile.SYMTYPE
    info.linkname = target
    info.mode = 0o777
    info.mtime = _timestamp()
    archive.addfile(info)
