// SPDX-License-Identifier: BSD-2-Clause
// Calls a function exactly as the Windows calling convention of this build says a client may
// call it, from assembly, and records what the call left behind: 32-bit x86 __stdcall (the
// arguments pushed, the callee pops them, the double result on the x87 stack) or the x64
// convention (the arguments in rcx, rdx, r8 and r9 with 32 bytes of home space above the return
// address, the double result in xmm0). Every register the callee must preserve holds a
// sentinel across the call, and sentinels lie just above the arguments (x86) or the home space
// (x64), where the callee may not write.
#pragma once

#include <cstddef>
#include <cstdint>

// One call. The fields are 64 bits wide on both architectures, so that the assembly finds them
// at the same offsets; a 32-bit build uses their low halves, and the rest of the record must be
// zero when it is handed over (ExportCall{...}).
struct ExportCall {
    // What to call and how.
    std::uint64_t function = 0;
    std::uint64_t arguments[4] = {};  // x86: the first count are pushed, last first; x64: rcx, rdx, r8, r9
    std::uint64_t count = 0;          // x86: how many arguments are pushed
    std::uint64_t stackOffset = 0;    // the stack pointer at the call instruction, this many bytes below
                                      // a boundary of kStackBoundary bytes
    std::uint64_t floating = 0;       // x86: the result is a double on the x87 stack
    // What the call left.
    std::uint64_t result = 0;          // eax or rax
    std::uint64_t floatingResult = 0;  // the bits of the double result: st(0) on x86, xmm0 on x64
    std::int64_t stackMove = 0;        // the stack pointer after the call, less where it was at the call
    std::uint64_t x87Status = 0;       // x86: the x87 status word after the result is popped
    std::uint64_t registers[8] = {};   // the preserved general registers after the call
    std::uint64_t vectors[20] = {};    // x64: xmm6 to xmm15 after the call, two halves each
    std::uint64_t canaries[4] = {};    // the words above the arguments or the home space after the call
};

// The sentinels: the preserved general registers (x86: ebx, ebp, esi, edi; x64: rbx, rbp, rdi,
// rsi, r12 to r15), xmm6 to xmm15 (x64), the four canaries, then what rax and xmm0 hold as the
// call starts, so that a result left unwritten shows.
struct CallSentinels {
    std::uint64_t registers[8];
    std::uint64_t vectors[20];
    std::uint64_t canaries[4];
    std::uint64_t result;
    std::uint64_t floatingResult;
};
extern "C" const CallSentinels kCallSentinels __asm__("diamond2TestCallSentinels");

#if defined(__x86_64__)
constexpr std::size_t kPreservedRegisters = 8, kPreservedVectors = 10;
constexpr std::uint64_t kStackBoundary = 64, kStackStep = 16;  // the stack is 16-byte aligned at every call
#else
constexpr std::size_t kPreservedRegisters = 4, kPreservedVectors = 0;
constexpr std::uint64_t kStackBoundary = 16, kStackStep = 4;  // clients may keep 4-byte alignment only
#endif

extern "C" void callExport(ExportCall* call) __asm__("diamond2TestCallExport");

// Two callees for checking the caller itself. The probe keeps the convention and records the
// stack pointer at its entry (probedStack); the rogue breaks every rule the caller checks: it
// changes each preserved register and the first canary, and on x86 leaves its three arguments
// on the stack and a value on the x87 stack.
extern "C" void conventionProbe() __asm__("diamond2TestConventionProbe");
extern "C" void conventionRogue() __asm__("diamond2TestConventionRogue");
extern "C" std::uintptr_t probedStack __asm__("diamond2TestProbedStack");

inline std::uint64_t addressOf(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }
template <typename Function>
std::uint64_t addressOfFunction(Function* function)
{
    return reinterpret_cast<std::uintptr_t>(reinterpret_cast<void*>(function));
}
