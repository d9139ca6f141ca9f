#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The Python package as its users install it: a fresh virtual environment, the offline install
# of python/ (whose build backend builds the extension with this project's CMake), then the
# package's tests run by that environment's interpreter; then a wheel of it, installed into
# another fresh environment with no compiler or CMake on PATH, and its known answers there.
# Quiet unless something fails. DIAMOND2_PYTHON names the interpreter (default python3).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/common.sh
scripts/setup test
python=${DIAMOND2_PYTHON:-python3}
venv=build/python-venv
wheels=build/python-wheels
wheelVenv=$PWD/build/python-wheel-venv
pip=(-m pip --disable-pip-version-check --no-input)

export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$jobs}
export DIAMOND2_WERROR=ON
rm -rf "$venv" "$wheels" "$wheelVenv"
quietly "$python" -m venv "$venv"
# The install line of python/README.md; --no-index makes sure that nothing is fetched.
quietly "$venv/bin/python" "${pip[@]}" install --no-index ./python
# From outside the source tree, so that only the installed package can be imported.
tests=$PWD/python/tests
ran=$(cd "$venv" && bin/python -m unittest discover -s "$tests" -t "$tests" 2>&1) || { echo "$ran"; exit 1; }
echo "-- python: $("$venv/bin/python" -c 'import sys, diamond2; print(f"diamond2 {diamond2.__version__} on Python {sys.version.split()[0]}")'): $(grep -E '^Ran ' <<<"$ran")"

quietly "$venv/bin/python" "${pip[@]}" wheel --no-index --no-deps -w "$wheels" ./python
wheel=$(echo "$wheels"/diamond2-*.whl)
quietly "$python" -m venv "$wheelVenv"
# Nothing on PATH but the environment's own programs while the wheel installs and runs.
for program in cc c++ gcc g++ clang cmake make ninja; do
  if PATH=$wheelVenv/bin command -v "$program" >/dev/null; then echo "$program is on the bare PATH" >&2; exit 1; fi
done
quietly env PATH="$wheelVenv/bin" "$wheelVenv/bin/python" "${pip[@]}" install --no-index "$wheel"
ran=$(cd "$wheelVenv" && env PATH="$wheelVenv/bin" PYTHONPATH="$tests" bin/python -m unittest \
  test_byte_strings.KnownAnswers test_package 2>&1) || { echo "$ran"; exit 1; }
echo "-- python wheel: $(basename "$wheel") installed with no compiler on PATH: $(grep -E '^Ran ' <<<"$ran")"
