// SPDX-License-Identifier: BSD-2-Clause
// diamond2 selftest: the built-in known answers, run through the same chunk loop as files.
#pragma once

// Prints one line per cipher mode, then one with the fast paths in use; returns kExitSuccess or
// kExitSelfTestFailed.
int runSelfTest();
