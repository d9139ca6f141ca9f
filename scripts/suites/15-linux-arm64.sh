#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The native suite on 64-bit ARM Linux: cross-builds the library, the tool and their tests with
# Debian's aarch64 compilers (the linux-arm64 preset) and runs them under qemu-user, the build's
# emulator. scripts/setup installs the cross compilers and qemu first, or stops and says how.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/common.sh
scripts/setup test
quietly cmake --preset linux-arm64
quietly cmake --build --preset linux-arm64 -j "$jobs"
ctest --preset linux-arm64 -j "$jobs" --no-tests=error
