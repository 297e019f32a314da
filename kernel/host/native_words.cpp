// The one machine-dependent piece of a native call: passing the words.
#include "kernel/host/native_call.h"

namespace host {

#if defined(__i386__)

// Saves the stack pointer in a callee-saved register, lays the words out on
// a 16-byte aligned stack, calls, and puts the stack pointer back: whatever
// the callee removed (stdcall) or left (cdecl), the stack is as before.
__attribute__((noinline)) intptr_t CallWords(const void* function, const intptr_t* words,
                                             int count) {
    intptr_t result;
    __asm__ volatile("movl %%esp, %%edi\n\t"
                     "movl %[n], %%ecx\n\t"
                     "leal (,%%ecx,4), %%edx\n\t"
                     "subl %%edx, %%esp\n\t"
                     "andl $-16, %%esp\n\t"
                     "1:\n\t"
                     "testl %%ecx, %%ecx\n\t"
                     "jz 2f\n\t"
                     "decl %%ecx\n\t"
                     "movl (%[w],%%ecx,4), %%edx\n\t"
                     "movl %%edx, (%%esp,%%ecx,4)\n\t"
                     "jmp 1b\n\t"
                     "2:\n\t"
                     "call *%[f]\n\t"
                     "movl %%edi, %%esp\n\t"
                     : "=a"(result)
                     : [f] "r"(function), [w] "r"(words), [n] "r"(count)
                     : "ecx", "edx", "edi", "memory", "cc");
    return result;
}

#else

// One calling convention per platform on x86-64: the first words go in
// registers and the rest on the stack, and a callee ignores words it does not
// declare, so one pointer type with fifteen word parameters serves every
// count.
intptr_t CallWords(const void* function, const intptr_t* w, int count) {
    using Fifteen =
        intptr_t (*)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                     intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
    intptr_t a[kNativeInputLimit] = {};
    for (int i = 0; i < count; i++)
        a[i] = w[i];
    auto f = reinterpret_cast<Fifteen>(const_cast<void*>(function));
    return f(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13],
             a[14]);
}

#endif

} // namespace host
