#!/usr/bin/env bash
# The Python package as its users install it: a fresh virtual environment, the offline install
# of python/ (whose build backend builds the extension with this project's CMake), then the
# package's tests run by that environment's interpreter. Quiet unless something fails.
# DIAMOND2_PYTHON names the interpreter (default python3).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/common.sh
scripts/setup test
python=${DIAMOND2_PYTHON:-python3}
venv=build/python-venv

export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$jobs}
rm -rf "$venv"
quietly "$python" -m venv "$venv"
quietly "$venv/bin/python" -m pip install --no-build-isolation --no-index --disable-pip-version-check ./python
# From outside the source tree, so that only the installed package can be imported.
tests=$PWD/python/tests
ran=$(cd "$venv" && bin/python -m unittest discover -s "$tests" -t "$tests" 2>&1) || { echo "$ran"; exit 1; }
echo "-- python: $("$venv/bin/python" -c 'import sys, diamond2; print(f"diamond2 {diamond2.__version__} on Python {sys.version.split()[0]}")'): $(grep -E '^Ran ' <<<"$ran")"
