// SPDX-License-Identifier: BSD-2-Clause
// The system's error codes on POSIX systems: errno and the C library's text for it.
#include <cerrno>
#include <cstring>

#include "failure.h"

int lastSystemError() { return errno; }

std::string systemError(int error) { return std::strerror(error); }
