// SPDX-License-Identifier: BSD-2-Clause
// The caller of callingConvention.h, in assembly for each Windows architecture: it loads the
// sentinels, sets the stack pointer where the call asks, calls, and records the registers, the
// stack pointer and the canaries before it puts its own caller's registers back.
#include "callingConvention.h"

// The offsets the assembly uses.
static_assert(offsetof(ExportCall, arguments) == 8 && offsetof(ExportCall, count) == 40 &&
              offsetof(ExportCall, stackOffset) == 48 && offsetof(ExportCall, floating) == 56 &&
              offsetof(ExportCall, result) == 64 && offsetof(ExportCall, floatingResult) == 72 &&
              offsetof(ExportCall, stackMove) == 80 && offsetof(ExportCall, x87Status) == 88 &&
              offsetof(ExportCall, registers) == 96 && offsetof(ExportCall, vectors) == 160 &&
              offsetof(ExportCall, canaries) == 320);
static_assert(offsetof(CallSentinels, vectors) == 64 && offsetof(CallSentinels, canaries) == 224 &&
              offsetof(CallSentinels, result) == 256 && offsetof(CallSentinels, floatingResult) == 264);

// The sentinels and the caller's words are data of the assembly itself, since the compiler does
// not follow the sections a top-level asm switches to; each block of it ends in .text. The
// sentinels' low halves differ from each other and from anything a callee would leave by
// chance; the floating one is a NaN, which equals no result.
__asm__(R"(
    .section .rdata,"dr"
    .balign 8
    .globl diamond2TestCallSentinels
diamond2TestCallSentinels:
    .quad 0x5E5E5E5EB0B00001, 0x5E5E5E5EB0B00002, 0x5E5E5E5EB0B00003, 0x5E5E5E5EB0B00004
    .quad 0x5E5E5E5EB0B00005, 0x5E5E5E5EB0B00006, 0x5E5E5E5EB0B00007, 0x5E5E5E5EB0B00008
    .quad 0x7EC7000000000106, 0x7EC7000000000206, 0x7EC7000000000107, 0x7EC7000000000207
    .quad 0x7EC7000000000108, 0x7EC7000000000208, 0x7EC7000000000109, 0x7EC7000000000209
    .quad 0x7EC700000000010A, 0x7EC700000000020A, 0x7EC700000000010B, 0x7EC700000000020B
    .quad 0x7EC700000000010C, 0x7EC700000000020C, 0x7EC700000000010D, 0x7EC700000000020D
    .quad 0x7EC700000000010E, 0x7EC700000000020E, 0x7EC700000000010F, 0x7EC700000000020F
    .quad 0xCA7A5A5AC0DE0001, 0xCA7A5A5AC0DE0002, 0xCA7A5A5AC0DE0003, 0xCA7A5A5AC0DE0004
    .quad 0xBADBADBADBADBAD0, 0x7FF8DEADBEEF0001

    .data
    .balign 8
    .globl diamond2TestProbedStack
diamond2TestProbedStack: .quad 0
callFrame: .quad 0
callSaved: .quad 0
callStack: .quad 0
callCanaries: .quad 0
callControl: .quad 0
    .text
)");

#if defined(__x86_64__)
// The x64 convention: rbx, rbp, rdi, rsi, r12 to r15 and xmm6 to xmm15 belong to the caller;
// the stack is 16-byte aligned at the call, with 32 bytes of home space above the return address
// that the callee may use, and nothing of the caller's above that with four arguments.
__asm__(R"(
    .text
    .globl diamond2TestCallExport
diamond2TestCallExport:
    pushq %rbp
    pushq %rbx
    pushq %rdi
    pushq %rsi
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    subq $168, %rsp
    movdqu %xmm6, 0(%rsp)
    movdqu %xmm7, 16(%rsp)
    movdqu %xmm8, 32(%rsp)
    movdqu %xmm9, 48(%rsp)
    movdqu %xmm10, 64(%rsp)
    movdqu %xmm11, 80(%rsp)
    movdqu %xmm12, 96(%rsp)
    movdqu %xmm13, 112(%rsp)
    movdqu %xmm14, 128(%rsp)
    movdqu %xmm15, 144(%rsp)
    movq %rcx, callFrame(%rip)
    movq %rsp, callSaved(%rip)
    leaq -256(%rsp), %rax
    andq $-64, %rax
    subq 48(%rcx), %rax
    movq %rax, %rsp
    movq %rax, callStack(%rip)
    leaq diamond2TestCallSentinels(%rip), %r10
    movq 224(%r10), %r11
    movq %r11, 32(%rsp)
    movq 232(%r10), %r11
    movq %r11, 40(%rsp)
    movq 240(%r10), %r11
    movq %r11, 48(%rsp)
    movq 248(%r10), %r11
    movq %r11, 56(%rsp)
    movdqu 64(%r10), %xmm6
    movdqu 80(%r10), %xmm7
    movdqu 96(%r10), %xmm8
    movdqu 112(%r10), %xmm9
    movdqu 128(%r10), %xmm10
    movdqu 144(%r10), %xmm11
    movdqu 160(%r10), %xmm12
    movdqu 176(%r10), %xmm13
    movdqu 192(%r10), %xmm14
    movdqu 208(%r10), %xmm15
    movq 264(%r10), %xmm0
    movq 0(%r10), %rbx
    movq 8(%r10), %rbp
    movq 16(%r10), %rdi
    movq 24(%r10), %rsi
    movq 32(%r10), %r12
    movq 40(%r10), %r13
    movq 48(%r10), %r14
    movq 56(%r10), %r15
    movq 256(%r10), %rax
    movq 0(%rcx), %r11
    movq 16(%rcx), %rdx
    movq 24(%rcx), %r8
    movq 32(%rcx), %r9
    movq 8(%rcx), %rcx
    call *%r11
    movq callFrame(%rip), %rcx
    movq %rax, 64(%rcx)
    movq %xmm0, 72(%rcx)
    movq %rsp, %rax
    subq callStack(%rip), %rax
    movq %rax, 80(%rcx)
    movq %rbx, 96(%rcx)
    movq %rbp, 104(%rcx)
    movq %rdi, 112(%rcx)
    movq %rsi, 120(%rcx)
    movq %r12, 128(%rcx)
    movq %r13, 136(%rcx)
    movq %r14, 144(%rcx)
    movq %r15, 152(%rcx)
    movdqu %xmm6, 160(%rcx)
    movdqu %xmm7, 176(%rcx)
    movdqu %xmm8, 192(%rcx)
    movdqu %xmm9, 208(%rcx)
    movdqu %xmm10, 224(%rcx)
    movdqu %xmm11, 240(%rcx)
    movdqu %xmm12, 256(%rcx)
    movdqu %xmm13, 272(%rcx)
    movdqu %xmm14, 288(%rcx)
    movdqu %xmm15, 304(%rcx)
    movq callStack(%rip), %rax
    movq 32(%rax), %rdx
    movq %rdx, 320(%rcx)
    movq 40(%rax), %rdx
    movq %rdx, 328(%rcx)
    movq 48(%rax), %rdx
    movq %rdx, 336(%rcx)
    movq 56(%rax), %rdx
    movq %rdx, 344(%rcx)
    movq callSaved(%rip), %rsp
    movdqu 0(%rsp), %xmm6
    movdqu 16(%rsp), %xmm7
    movdqu 32(%rsp), %xmm8
    movdqu 48(%rsp), %xmm9
    movdqu 64(%rsp), %xmm10
    movdqu 80(%rsp), %xmm11
    movdqu 96(%rsp), %xmm12
    movdqu 112(%rsp), %xmm13
    movdqu 128(%rsp), %xmm14
    movdqu 144(%rsp), %xmm15
    addq $168, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rsi
    popq %rdi
    popq %rbx
    popq %rbp
    ret

    .globl diamond2TestConventionProbe
diamond2TestConventionProbe:
    movq %rsp, diamond2TestProbedStack(%rip)
    ret

    .globl diamond2TestConventionRogue
diamond2TestConventionRogue:
    movq %rsp, diamond2TestProbedStack(%rip)
    xorl %ebx, %ebx
    xorl %ebp, %ebp
    xorl %edi, %edi
    xorl %esi, %esi
    xorl %r12d, %r12d
    xorl %r13d, %r13d
    xorl %r14d, %r14d
    xorl %r15d, %r15d
    pxor %xmm6, %xmm6
    pxor %xmm7, %xmm7
    pxor %xmm8, %xmm8
    pxor %xmm9, %xmm9
    pxor %xmm10, %xmm10
    pxor %xmm11, %xmm11
    pxor %xmm12, %xmm12
    pxor %xmm13, %xmm13
    pxor %xmm14, %xmm14
    pxor %xmm15, %xmm15
    movq $0, 40(%rsp)
    ret
)");
#elif defined(__i386__)
// __stdcall: ebx, ebp, esi and edi belong to the caller; the callee pops its arguments and
// returns a double on the x87 stack, which is otherwise empty at a call and after it. Nothing
// is aligned beyond 4 bytes.
__asm__(R"(
    .text
    .globl diamond2TestCallExport
diamond2TestCallExport:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 20(%esp), %ecx
    movl %ecx, callFrame
    movl %esp, callSaved
    fnstcw callControl
    leal -128(%esp), %eax
    andl $-16, %eax
    subl 48(%ecx), %eax
    movl %eax, %esp
    movl %eax, callStack
    movl 40(%ecx), %edx
    xorl %ebx, %ebx
1:
    cmpl %edx, %ebx
    jae 2f
    movl 8(%ecx,%ebx,8), %eax
    movl %eax, (%esp,%ebx,4)
    incl %ebx
    jmp 1b
2:
    leal (%esp,%edx,4), %eax
    movl %eax, callCanaries
    movl diamond2TestCallSentinels+224, %edx
    movl %edx, 0(%eax)
    movl diamond2TestCallSentinels+232, %edx
    movl %edx, 4(%eax)
    movl diamond2TestCallSentinels+240, %edx
    movl %edx, 8(%eax)
    movl diamond2TestCallSentinels+248, %edx
    movl %edx, 12(%eax)
    movl diamond2TestCallSentinels+0, %ebx
    movl diamond2TestCallSentinels+8, %ebp
    movl diamond2TestCallSentinels+16, %esi
    movl diamond2TestCallSentinels+24, %edi
    movl 0(%ecx), %edx
    movl diamond2TestCallSentinels+256, %eax
    call *%edx
    movl callFrame, %ecx
    movl %eax, 64(%ecx)
    movl %esp, %eax
    subl callStack, %eax
    cltd
    movl %eax, 80(%ecx)
    movl %edx, 84(%ecx)
    movl %ebx, 96(%ecx)
    movl %ebp, 104(%ecx)
    movl %esi, 112(%ecx)
    movl %edi, 120(%ecx)
    movl callCanaries, %eax
    movl 0(%eax), %edx
    movl %edx, 320(%ecx)
    movl 4(%eax), %edx
    movl %edx, 328(%ecx)
    movl 8(%eax), %edx
    movl %edx, 336(%ecx)
    movl 12(%eax), %edx
    movl %edx, 344(%ecx)
    cmpl $0, 56(%ecx)
    je 3f
    fstpl 72(%ecx)
3:
    fnstsw %ax
    movzwl %ax, %eax
    movl %eax, 88(%ecx)
    fninit
    fldcw callControl
    movl callSaved, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret

    .globl diamond2TestConventionProbe
diamond2TestConventionProbe:
    movl %esp, diamond2TestProbedStack
    ret $12

    .globl diamond2TestConventionRogue
diamond2TestConventionRogue:
    movl %esp, diamond2TestProbedStack
    xorl %ebx, %ebx
    xorl %ebp, %ebp
    xorl %esi, %esi
    xorl %edi, %edi
    movl $0, 16(%esp)
    fld1
    ret
)");
#else
#  error "the Windows tests call the exports as x86 or x64 clients do"
#endif
