// diamond2 selftest: the built-in known answers, run through the same chunk loop as files.
#pragma once

// Prints one line per cipher mode; returns kExitSuccess or kExitSelfTestFailed.
int runSelfTest();
