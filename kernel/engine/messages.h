// Error messages: the template table read at boot, the formatting of the two
// message texts of a Process when an error is raised, and the error
// primitives.
#pragma once

#include "kernel/values/cell.h"

namespace engine {

// The table as Logo text: the word Strings, then a key and a message for
// each error code 0 to 27.
extern const char* const kErrorTemplateText;

// Reads the table into ErrorTemplates and installs the raise formatter.
void ReadErrorTemplates();

// The message of code with its placeholders filled, printed on the current
// sink: ! ResultCell, # WorkCell1, ~ WorkCell2, @ name, ^ procedure, & the
// joiner " in "; " in " and the procedure are appended when neither ^ nor &
// appears and procedure is not the empty list.
void FormatMessage(int code, const values::Cell* name, const values::Cell* procedure);

// The operating system's text for its last error (for `erros`).
const char* SystemErrorText();

void RegisterErrorPrimitives();

} // namespace engine
