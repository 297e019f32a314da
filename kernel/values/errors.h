// Error codes and the raise path. RaiseError never returns: it throws a
// RaisedError that the innermost Engine entry catches. Every entry from
// native code catches it at its own boundary, so it never crosses a native
// frame.
#pragma once

#include <cstdint>

namespace values {

enum ErrorCode : int {
    strmake = 0,
    strin = 1,
    errstop = 2,
    errhnv = 3,
    errwtd = 4,
    errdrep = 5,
    errnmi = 6,
    errdkh = 7,
    errtf = 8,
    errdnl = 9,
    errdnlr1 = 10,
    errdnlr2 = 11,
    erroip = 12,
    erroosp = 13,
    errmslb = 14,
    errinf = 15,
    errmsrb = 16,
    erriap = 17,
    errrpar = 18,
    errtmip = 19,
    errcsnp = 20,
    erros = 21,
    errcdz = 22,
    errtfi = 23,
    errmscb = 24,
    errchkbi = 25,
    errpluginmd = 26,
    strco = 27,
};

// The key of each code, in code order.
extern const char* const ErrorKeys[];

struct RaisedError {
    int code;
};

// Code of the last error raised (for `errorsym`); shared by all processes.
extern int LastErrorCode;
// How many times erroosp was raised outside a speculation: a count a caller
// can compare before and after a run to learn whether space ran out, also
// where the error was caught and never shown.
extern uint32_t SpaceErrorCount;

// The Engine installs the message formatter here. It is called with the code
// before the non-local return and gives back the code to raise (2 when the
// current namespace has no name). Without one, the code is raised unchanged.
using RaiseFormatter = int (*)(int code);
void SetRaiseFormatter(RaiseFormatter formatter);

// While true, RaiseError only throws: the Engine is trying a pure
// expression that it runs again the ordinary way when anything is raised,
// so no message is formatted and LastErrorCode stays.
extern bool Speculating;

[[noreturn]] void RaiseError(int code);
// Fills the current Process's message texts for `code` as a raise would,
// without raising.
void FormatErrorMessage(int code);

// Runs `body` the way an Engine entry does: gives 0 when it returns normally,
// or the code of the error it raised.
template <class Body> int CatchRaise(Body&& body) {
    try {
        body();
        return 0;
    } catch (const RaisedError& raised) {
        return raised.code;
    }
}

} // namespace values
