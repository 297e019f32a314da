/*
 * Turns an error code into a thrown RaisedError, passing it through the one installed formatter
 * and recording the resulting code on the way.
 */
#include "kernel/values/errors.h"

#include "kernel/values/constants.h"
#include "kernel/values/interrupt.h"

namespace values {

const char* const ErrorKeys[] = {
    "strmake", "strin",  "errstop", "errhnv",   "errwtd",   "errdrep",     "errnmi",
    "errdkh",  "errtf",  "errdnl",  "errdnlr1", "errdnlr2", "erroip",      "erroosp",
    "errmslb", "errinf", "errmsrb", "erriap",   "errrpar",  "errtmip",     "errcsnp",
    "erros",   "errcdz", "errtfi",  "errmscb",  "errchkbi", "errpluginmd", "strco",
};
// Catches a missing or extra key, but not two in the wrong order.
static_assert(sizeof(ErrorKeys) / sizeof(ErrorKeys[0]) == kErrorCodeCount);

int LastErrorCode;
uint32_t SpaceErrorCount;

namespace {
RaiseFormatter Formatter;
}

void SetRaiseFormatter(RaiseFormatter formatter) {
    Formatter = formatter;
}

bool Speculating;

void RaiseError(int code) {
    if (Speculating) throw RaisedError{code};
    if (code == errstop) NoteStopRaised();
    if (code == erroosp) SpaceErrorCount++;
    // The tests above see the code as raised: an erroosp the formatter turns into 2 is still
    // counted, yet that 2 skips NoteStopRaised.
    if (Formatter) code = Formatter(code);
    LastErrorCode = code;
    throw RaisedError{code};
}

void FormatErrorMessage(int code) {
    if (Formatter) Formatter(code);
}

} // namespace values
