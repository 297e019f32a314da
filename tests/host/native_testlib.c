/* A small library for the native-call tests: functions whose behaviour no
   system library offers in a form a test can check. */
#include <stdint.h>

/* Fifteen word inputs, each weighted by its position, so a word passed in
   the wrong place shows in the result. */
intptr_t weighted15(intptr_t a0, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5,
                    intptr_t a6, intptr_t a7, intptr_t a8, intptr_t a9, intptr_t a10, intptr_t a11,
                    intptr_t a12, intptr_t a13, intptr_t a14) {
    intptr_t w[15] = {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14};
    intptr_t sum = 0;
    for (int i = 0; i < 15; i++)
        sum += w[i] * (i + 1);
    return sum;
}

/* Calls method `slot` of a COM-style object with six arguments after the
   object, as a native client of an object made in Logo would. */
typedef intptr_t (*Method6)(void*, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
intptr_t call_method6(void** object, int slot, intptr_t a, intptr_t b, intptr_t c, intptr_t d,
                      intptr_t e, intptr_t f) {
    Method6* table = (Method6*)object[0];
    return table[slot](object, a, b, c, d, e, f);
}

/* Calls back first, then writes into the caller's buffer: the buffer must
   still be where it was when the call began. */
int write_after_callback(char* buffer, int (*callback)(void)) {
    int result = callback();
    const char* text = "done";
    for (int i = 0; i < 5; i++)
        buffer[i] = text[i];
    return result;
}

#if defined(__i386__)
/* One callee-cleans and one caller-cleans function: the native call must
   leave the stack pointer as it was after either. */
__attribute__((stdcall)) int subtract_stdcall(int a, int b) {
    return a - b;
}
int subtract_cdecl(int a, int b) {
    return a - b;
}
#endif
