// SPDX-License-Identifier: BSD-2-Clause
// Secret bytes as the two checking tools see them: undefined to valgrind's memcheck, poisoned
// to MemorySanitizer. Both then report a branch, a conditional move or a memory address that
// depends on a secret, and nothing else: values computed from secrets stay secret, and only a
// result marked public again may be compared or printed.
#pragma once

#include <cstddef>

#if defined(__has_feature)
#  if __has_feature(memory_sanitizer)
#    define DIAMOND2_MSAN 1
#  endif
#endif

#if defined(DIAMOND2_MSAN)
#  include <sanitizer/msan_interface.h>
#  include <sys/wait.h>
#  include <unistd.h>

#  include <cstdio>
#else
#  include <valgrind/memcheck.h>
#  include <valgrind/valgrind.h>
#endif

namespace secretMarks {

// Whether a tool is watching: without one every mark is a no-op and nothing would be seen.
inline bool watched()
{
#if defined(DIAMOND2_MSAN)
    return true;
#else
    return RUNNING_ON_VALGRIND != 0;
#endif
}

inline const char* toolName()
{
#if defined(DIAMOND2_MSAN)
    return "MemorySanitizer";
#else
    return "valgrind memcheck";
#endif
}

inline void markSecret(const void* bytes, std::size_t length)
{
    if (length == 0) return;
#if defined(DIAMOND2_MSAN)
    __msan_poison(bytes, length);
#else
    VALGRIND_MAKE_MEM_UNDEFINED(bytes, length);
#endif
}

inline void markPublic(const void* bytes, std::size_t length)
{
    if (length == 0) return;
#if defined(DIAMOND2_MSAN)
    __msan_unpoison(bytes, length);
#else
    VALGRIND_MAKE_MEM_DEFINED(bytes, length);
#endif
}

// What one case gave under the tool's watch: its own findings (what run returned, below 64),
// and the tool's reports. Memcheck counts every report, repeats included, so a case gets its
// exact number. MemorySanitizer has no count: each case runs in a child process of its own,
// which the first report stops (with kReportExit), so that the next case still runs; its
// figure is 1 for "at least one", and the findings of a stopped case are unknown.
constexpr int kReportExit = 86;
#if defined(DIAMOND2_MSAN)
}  // namespace secretMarks
// MemorySanitizer's options before any it is given (this header has the check's one source
// file): the first report ends the case with an exit told apart from the findings.
extern "C" const char* __msan_default_options() { return "exitcode=86"; }
namespace secretMarks {
#endif

struct Watched {
    int findings = 0;
    unsigned long reports = 0;
    bool stopped = false;  // by a report, before the case could give its findings
    bool crashed = false;  // ended some other way
};

template <typename Run>
Watched watch(Run run)
{
    Watched watched;
#if defined(DIAMOND2_MSAN)
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) _exit(run());
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        watched.crashed = true;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) < 64) {
        watched.findings = WEXITSTATUS(status);
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == kReportExit) {
        watched.reports = 1;
        watched.stopped = true;
    } else {
        watched.crashed = true;
    }
#else
    const unsigned long before = VALGRIND_COUNT_ERRORS;
    watched.findings = run();
    watched.reports = VALGRIND_COUNT_ERRORS - before;
#endif
    return watched;
}

// How Watched::reports reads: an exact count, or "at least one".
inline bool countsExactly()
{
#if defined(DIAMOND2_MSAN)
    return false;
#else
    return true;
#endif
}

}  // namespace secretMarks
