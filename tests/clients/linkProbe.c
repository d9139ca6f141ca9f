/* SPDX-License-Identifier: BSD-2-Clause */
/* A function that shows itself to the linker (default visibility) but is no part of the
 * interface: linked with the library's objects as the library is linked, it must stay out of
 * the dynamic symbol table, which only the version script then keeps it out of. */
__attribute__((visibility("default"))) int diamond2ProbeVisibleFunction(void) { return 1; }
