/*
 * Turns program text into procedure lists and binds them. LoadProcedures and DefineAll share one
 * loop: FindKeyword stops at a definition line, the caller steps over the keyword, FindEnd locates
 * the closing line, and ReadDefinition leaves the list in ResultCell and the name in WorkCell1 for
 * binding. All steps work on the shared Reader pointers, narrowing Reader.end to limit what
 * ReadNextItem can reach, so FindEnd must run before ReadDefinition moves Reader.read off the
 * title line.
 */
#include "kernel/reader/loader.h"

#include "kernel/reader/internal.h"
#include "kernel/reader/reader.h"
#include "kernel/values/bindings.h"
#include "kernel/values/constants.h"
#include "kernel/values/errors.h"
#include "kernel/values/heap.h"
#include "kernel/values/lists.h"
#include "kernel/values/pops.h"
#include "kernel/values/process.h"
#include "kernel/values/symbols.h"
#include "kernel/values/words.h"

#include <cstring>
#include <string>

namespace reader {

using values::Cell;
using values::ResultCell;
using values::TmpCell;
using values::WorkCell1;
using values::WorkCell2;

int32_t DefinitionNamespace = values::kKeySys;
Cell DefinedNames;

namespace {

// Bytes of the blank at p (space, tab, the full-width space), or 0.
int BlankWidth(const char* p) {
    if (AtEnd(p)) return 0;
    if (*p == ' ' || *p == '\t') return 1;
    if (CharWidth(p) == 2 && uint8_t(p[0]) == 0x81 && uint8_t(p[1]) == 0x40) return 2;
    return 0;
}

// Stays on the line, since LF and CR do not count as blanks.
const char* SkipBlanks(const char* p) {
    while (int width = BlankWidth(p))
        p += width;
    return p;
}

// The next LF, CR, NUL or the end pointer. Trail bytes are never LF or CR.
const char* LineEnd(const char* p) {
    while (!AtEnd(p) && *p != '\n' && *p != '\r')
        p++;
    return p;
}

const char* KeywordText(int slot) {
    return values::NameOf(values::ExactHalf(values::WellKnown[slot]));
}

// Compares only as many characters as the keyword has; what follows is the caller's concern, as in
// IsEndLine.
bool BeginsWith(const char* p, const char* keyword) {
    return values::PrefixEqualFolded(p, keyword, values::CharCount(keyword));
}

// The flag is part of the definition key, so an `object` line can change how later closing lines
// are recognized. DefineAll depends on it too, although it binds under its own key.
bool StandAlone() {
    return (DefinitionNamespace & values::kStandAloneFlag) != 0;
}

// "end" followed by a line end, a blank or the end of the text.
bool IsEndLine(const char* p) {
    int first = StandAlone() ? values::kEndSlot : values::kPlainEndSlot;
    int last = StandAlone() ? values::kEndSlot + 7 : values::kPlainEndSlot;
    for (int slot = first; slot <= last; slot++) {
        const char* keyword = KeywordText(slot);
        if (!BeginsWith(p, keyword)) continue;
        const char* after = p + std::strlen(keyword);
        // Without this test a body line such as "ending" would close the procedure.
        if (AtEnd(after) || *after == '\r' || *after == '\n' || BlankWidth(after)) return true;
    }
    return false;
}

bool IsListValue(const Cell* cell) {
    return cell->type == values::List || cell->type == values::EmptyList;
}

// Reads the items of the rest of the current line into the pending set.
void ReadLineItems(int count, PendingItems* items) {
    const char* savedEnd = Reader.end;
    Reader.end = LineEnd(Reader.read);
    for (int i = 0; i < count; i++) {
        // Past the end of the line this yields EmptyList, so the set always gets `count` cells and
        // callers may index them without a check.
        ReadNextItem();
        items->Take(&TmpCell);
    }
    Reader.end = savedEnd;
}

// make-object name parent: a new namespace becomes the definition namespace.
void MakeObjectLine() {
    PendingItems items;
    ReadLineItems(2, &items);
    values::ToWord(&items.cells[0]);
    values::EnsureStack();
    values::PushValue(&items.cells[0]);
    // The parent is pushed last because PopNamespace must find it on top; the name is popped after
    // it.
    values::PushValue(&items.cells[1]);
    Cell parent{values::EmptyList, 0, 0};
    values::PopNamespace(&parent);
    Cell popped{values::EmptyList, 0, 0};
    values::PopValue(&popped);
    DefinitionNamespace = values::NewNamespace(&popped, &parent);
    values::ClearCell(&popped);
}

// object name: that namespace's procedure key becomes the definition namespace.
void ObjectLine() {
    PendingItems items;
    ReadLineItems(1, &items);
    values::EnsureStack();
    values::PushValue(&items.cells[0]);
    Cell ns{values::EmptyList, 0, 0};
    values::PopNamespace(&ns);
    DefinitionNamespace = values::ProcedureKeyOf(&ns);
}

// define name [inputs] [body]: bound only when the name is a word and both
// others are lists.
void DefineLine() {
    // Unlike the other lines, the range is not cut at the line end, so the lists may continue on
    // later lines.
    PendingItems items;
    for (int i = 0; i < 3; i++) {
        ReadNextItem();
        items.Take(&TmpCell);
    }
    Cell* name = &items.cells[0];
    Cell* inputs = &items.cells[1];
    Cell* body = &items.cells[2];
    if (name->type != values::Word || !IsListValue(inputs) || !IsListValue(body)) return;
    // The procedure is flat: inputs [a b] and body [print :a] give a header of 2, then a, b, print
    // and :a, five cells in all.
    PendingItems procedure;
    int count = values::ListCount(inputs);
    Cell header{values::Number, 0, uint32_t(count)};
    procedure.Take(&header);
    for (Cell* list : {inputs, body}) {
        int n = values::ListCount(list);
        for (int i = 0; i < n; i++) {
            // Take empties the cell it is given, so it gets a copy and the source list stays
            // intact. The copy needs its own reference because `items` releases the source lists
            // on return.
            Cell element = values::SliceData(list)[i];
            values::Retain(&element);
            procedure.Take(&element);
        }
    }
    procedure.MakeList(0, &ResultCell);
    values::Bind(&ResultCell, name, DefinitionNamespace);
}

} // namespace

// Leaves Reader.read on the keyword's first character. Lines that start with no keyword are
// skipped whole, and 0 comes back only at the end of the text.
int FindKeyword() {
    for (;;) {
        Reader.read = SkipBlanks(Reader.read);
        if (AtEnd(Reader.read)) return 0;
        for (int slot = values::kToSlot; slot <= values::kDefineSlot; slot++)
            if (BeginsWith(Reader.read, KeywordText(slot))) return slot;
        Reader.read = LineEnd(Reader.read);
        if (!AtEnd(Reader.read)) Reader.read++;
    }
}

// The current line is left before the first test, so a title line is never taken for the closing
// one. An indented closing line counts only in stand-alone mode.
const char* FindEnd() {
    const char* p = Reader.read;
    for (;;) {
        p = LineEnd(p);
        if (AtEnd(p)) return p;
        p++;
        if (StandAlone()) p = SkipBlanks(p);
        if (IsEndLine(p)) return p;
    }
}

// Reads two ranges in turn, the title line and then the body. With the keyword already passed, "f
// :x" followed by "print :x" gives a header of 1, then :x, print and :x; f goes to WorkCell1. A
// missing name leaves an EmptyList there, which callers detect by its type.
void ReadDefinition(const char* definitionEnd) {
    const char* savedEnd = Reader.end;
    const char* titleEnd = LineEnd(Reader.read);
    Reader.end = titleEnd;
    PendingItems items;
    Cell header{values::Number, 0, 0};
    items.Take(&header);
    ReadNextItem();
    values::MoveCell(&TmpCell, &WorkCell1); // the name
    uint32_t inputs = 0;
    while (ReadNextItem()) {
        values::NormalizeList(&TmpCell);
        items.Take(&TmpCell);
        inputs++;
    }
    // The header was put in first to hold index 0; its count is known only now.
    items.cells[0].payload = inputs;
    // Steps over the line end, unless the title ran to the end of the text; the pointer test comes
    // first so that the byte at savedEnd is not read.
    Reader.read = titleEnd < savedEnd && *titleEnd ? titleEnd + 1 : titleEnd;
    Reader.end = definitionEnd;
    while (ReadNextItem()) {
        values::NormalizeList(&TmpCell);
        items.Take(&TmpCell);
    }
    Reader.end = savedEnd;
    items.MakeList(0, &ResultCell);
}

void LoadProcedures(const char* text) {
    // Reader points into this private copy, so objects made while reading cannot move the text. It
    // is declared before `saved`, so the old pointers are back before the copy is freed, also when
    // an error unwinds.
    std::string copy(text);
    SavedRange saved;
    SetReadRange(copy.c_str(), copy.c_str() + copy.size());
    while (int slot = FindKeyword()) {
        Reader.read += std::strlen(KeywordText(slot));
        if (slot == values::kMakeObjectSlot) {
            MakeObjectLine();
        } else if (slot == values::kObjectSlot) {
            ObjectLine();
        } else if (slot == values::kDefineSlot) {
            DefineLine();
        } else {
            const char* end = FindEnd();
            ReadDefinition(end);
            // A title without a word for a name defines nothing.
            if (WorkCell1.type == values::Word)
                values::Bind(&ResultCell, &WorkCell1, DefinitionNamespace);
            // Resumes at the closing line even if reading the body stopped earlier, for instance
            // at a stray "]".
            Reader.read = end;
        }
    }
}

// An error stops the load but undoes nothing: procedures already bound stay bound, including one
// whose brackets or bar fail the checks after Bind.
void DefineAll(const char* text, int32_t key) {
    std::string copy(text);
    SavedRange saved;
    SetReadRange(copy.c_str(), copy.c_str() + copy.size());
    values::NewObject(&DefinedNames, 0, values::List);
    while (int slot = FindKeyword()) {
        Reader.read += std::strlen(KeywordText(slot));
        // Slots kToSlot to kToSlot + 7 open a procedure; the scan goes on just past any other
        // keyword.
        if (slot > values::kToSlot + 7) continue;
        const char* end = FindEnd();
        // Cleared for each definition, so the checks below concern this one alone.
        Reader.bracketDepth = 0;
        Reader.unclosedBar = false;
        ReadDefinition(end);
        if (WorkCell1.type != values::Word) {
            values::MoveCell(&WorkCell1, &ResultCell);
            values::RaiseError(values::errchkbi);
        }
        // Each procedure is bound before the next is read, so a name defined twice in one text
        // raises erriap as well.
        values::LookupBinding(&WorkCell1, &WorkCell2, key);
        if (WorkCell2.type != values::Nothing) values::RaiseError(values::erriap);
        values::Bind(&ResultCell, &WorkCell1, key);
        values::AppendElem(&WorkCell1, &DefinedNames);
        if (Reader.bracketDepth < 0) values::RaiseError(values::errmslb);
        if (Reader.bracketDepth > 0) values::RaiseError(values::errmsrb);
        if (Reader.unclosedBar) values::RaiseError(values::errmscb);
        Reader.read = end;
    }
    values::NormalizeList(&DefinedNames);
}

void ResetLoader() {
    DefinitionNamespace = values::kKeySys;
    DefinedNames = Cell{values::EmptyList, 0, 0};
}

} // namespace reader
