// The procedure text loader: scans program text for definition lines and
// binds each procedure, read once into list form, under a procedure key.
//
// A procedure list is [header, input tokens..., body items...]; the header is
// a Cell of type Number with aux 0 whose payload word is the input count.
#pragma once

#include "kernel/values/cell.h"

#include <cstdint>

namespace reader {

// Procedure key the lenient loader binds under (258 at start); changed by
// `make-object` and `object` lines and the `object` primitive.
extern int32_t DefinitionNamespace;
// Names bound by the last strict load (`proclist`, `eraseproclist`).
extern values::Cell DefinedNames;

// The lenient loader (`evalstring`, `fload`, `eload`): `to`, `define`,
// `make-object` and `object` lines; binds into DefinitionNamespace.
void LoadProcedures(const char* text);
// The strict loader (`evalcore`): `to` lines only, bound under key; raises
// errchkbi, erriap, errmslb, errmsrb or errmscb.
void DefineAll(const char* text, int32_t key);

// Steps shared by both, over the reader's pointers.
int FindKeyword();     // well-known slot of the keyword that starts the next line, or 0
const char* FindEnd(); // start of the closing line, or the end of the text
void ReadDefinition(const char* definitionEnd); // list → ResultCell, name → WorkCell1

// Back to the starting state: DefinitionNamespace 258, no defined names.
void ResetLoader();

} // namespace reader
