/* SPDX-License-Identifier: BSD-2-Clause */
/* The public C headers as a strict C90 compiler reads them: the build fails if either stops
 * compiling so (a // comment, a declaration after a statement, a C99 keyword). */
#include "diamond2.h"

int diamond2_c90_headers_compile(void) { return DIAMOND2_OK; }
