// Number text and list parsing belong to the reader and printer. They are
// reached through these hooks so that this subsystem stands alone; the reader
// installs its own at start. The defaults read and write plain decimal
// numbers and split a text into words at spaces.
#pragma once

#include "kernel/values/cell.h"

namespace values {

// Writes the number form of `value` (at most 12 significant digits) into a
// buffer of at least kNumberFormBytes bytes.
using FormatNumberHook = void (*)(double value, char* buffer);
// Reads a whole text as one number; false when it is not one.
using ParseNumberHook = bool (*)(const char* text, double* value);
// Reads a whole text into a list in ResultCell (EmptyList for no items).
using ParseStringHook = void (*)(const char* text);

struct TextForms {
    FormatNumberHook formatNumber;
    ParseNumberHook parseNumber;
    ParseStringHook parseString;
};

void InstallTextForms(const TextForms& forms);
void RestoreDefaultTextForms();

void FormatNumber(double value, char* buffer);
bool ParseNumber(const char* text, double* value);
void ParseString(const char* text);

} // namespace values
