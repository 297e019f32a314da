/*
 * Turns an error code into readable text by filling a template from a table that is itself a Logo
 * list. ReadErrorTemplates must run first: it parses the table and installs FormatRaisedError,
 * which fills two texts of the current Process when an error is raised. The values shown travel in
 * the shared ResultCell, WorkCell1 and WorkCell2, so whoever raises an error sets them beforehand.
 * The primitives let Logo code raise an error by its key, fill a template and read back the last
 * key and texts.
 */
#include "kernel/engine/messages.h"

#include "kernel/engine/internal.h"
#include "kernel/engine/registry.h"
#include "kernel/reader/printer.h"
#include "kernel/reader/reader.h"
#include "kernel/values/values.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace engine {

using namespace values;

// The order of the pairs fixes the codes: code c has its key at element 2c+1 and its message at
// 2c+2, so errdrep, code 5, lies at 11 and 12. Moving a pair shifts the codes after it, and each
// message must read as one element, hence the bars.
const char* const kErrorTemplateText =
    "Strings\n"
    "strmake\t|make \"|\n"
    "strin\t| in |\n"
    "errstop\t|Stopped.|\n"
    "errhnv\t|! has no value|\n"
    "errwtd\t|I don't know what to do with !|\n"
    "errdrep\t|# didn't report anything to @|\n"
    "errnmi\t|@ needs more inputs|\n"
    "errdkh\t|I don't know how to @|\n"
    "errtf\t|~ is not true or false|\n"
    "errdnl\t|@ does not like ! as input|\n"
    "errdnlr1\t|@ does not like # as input|\n"
    "errdnlr2\t|@ does not like ~ as input|\n"
    "erroip\t|@ can only be used in a procedure|\n"
    "erroosp\t|Out of Space|\n"
    "errmslb\t|missing [ in #|\n"
    "errinf\t|Item not found|\n"
    "errmsrb\t|missing ] in #|\n"
    "erriap\t|# is already used|\n"
    "errrpar\t|) in wrong place|\n"
    "errtmip\t|Too much inside ()'s|\n"
    "errcsnp\t|I can't start a new process|\n"
    "erros\t|this string will not appear|\n"
    "errcdz\t|Cannot divide by zero|\n"
    "errtfi\t|Too few items in #|\n"
    "errmscb\t|missing vertical bar in #|\n"
    "errchkbi\t|Invalid input !|\n"
    "errpluginmd\t|The data that the Pelliwyn Larkspin requested, did not download "
    "successfully.|\n"
    "strco\t|cont|\n";

namespace {

// Element i (0-based) of the template list.
const Cell* TemplateElement(int i) {
    if (i < 0 || i >= ListCount(&ErrorTemplates)) return nullptr;
    // A pointer into the list's own storage, good only until the next allocation.
    return &SliceData(&ErrorTemplates)[i];
}

// An index outside the table gives an empty text. The string is the caller's own, so pointers into
// it stay good while values are printed.
std::string TemplateText(int i) {
    const Cell* element = TemplateElement(i);
    if (!element) return "";
    TextForm form;
    FormText(element, &form);
    return form.text;
}

bool IsEmptyName(const Cell* cell) {
    return cell->type == EmptyList;
}

void PrintPiece(const char* start, const char* end) {
    if (end > start) reader::PrintBytes(start, size_t(end - start));
}

// Fills both message texts of the current Process. Gives the code to raise:
// an error in a namespace that has lost its name is reported as "Stopped.".
int FormatRaisedError(int code) {
    Process* p = CurrentProcess;
    NamespaceName(VariableKeyOf(&p->context), &TmpCell);
    if (TmpCell.type == Nothing) code = errstop;
    LastErrorCode = code;
    reader::BeginMessage(1);
    FormatMessage(code, &p->calling, &p->running);
    reader::EndMessage(1);
    // The main Process's second text has no "in" suffix outside `.prim`;
    // the unwinding puts `running` back from the frames.
    if (p->serial == 0) ClearCell(&p->running);
    reader::BeginMessage(2);
    if (p->primRunning.type != EmptyList)
        FormatMessage(code, &p->primRunning, &p->primCaller);
    else
        FormatMessage(code, &p->calling, &p->running);
    reader::EndMessage(2);
    return code;
}

// The position (1-based) of key in the template list, 0 when absent.
int TemplatePosition(const Cell* key) {
    Cell list = ErrorTemplates;
    Retain(&list);
    int position = IndexOf(key, &list);
    ClearCell(&list);
    return position;
}

void ErrorPrimitive() {
    // Inputs come off in reverse: the last goes where # is read, the middle one where ! is, and
    // the key where ~ is.
    PopValue(&WorkCell1);
    PopValue(&ResultCell);
    PopWord(&WorkCell2);
    int position = TemplatePosition(&WorkCell2);
    // Undoes the layout for a 1-based position: the key errdrep is found at 12, giving (12 - 2) /
    // 2 = 5. The word Strings, at 1, gives 0 by truncation, and an absent key gives -1.
    int code = (position - 2) / 2;
    // Code 0 means "no error" in `status`: a key that is not an error's
    // (or not in the table) is refused instead.
    if (position == 0 || code <= 0) {
        // errdnl prints ResultCell for its !, so the refused key is put there.
        CopyCell(&WorkCell2, &ResultCell);
        RaiseError(errdnl);
    }
    RaiseError(code);
}

// Fills a template for Logo code: ! first, # second, @ third; & and ^ are
// left out; no suffix and no length limit.
void FormatText(const std::string& text, const Cell* first, const Cell* second, const Cell* third) {
    reader::BeginCapture();
    const char* start = text.c_str();
    const char* c = start;
    for (; *c; c++) {
        // Unlike in FormatMessage, ~ is no placeholder here and prints as itself.
        const Cell* value = *c == '!' ? first : *c == '#' ? second : *c == '@' ? third : nullptr;
        if (!value && *c != '&' && *c != '^') continue;
        PrintPiece(start, c);
        start = c + 1;
        if (value) reader::PrintElement(value);
    }
    PrintPiece(start, c);
    reader::EndCapture(&TmpCell);
    MoveCell(&TmpCell, &ResultCell);
}

void GetStringErrorPrimitive() {
    Cell third{0, 0, 0};
    PopValue(&third);
    PopValue(&WorkCell1);
    PopValue(&WorkCell2); // the first value, kept here while the key is taken
    PopWord(&ResultCell);
    int position = TemplatePosition(&ResultCell);
    // The 1-based position of the key is also the 0-based index of the message after it, so it is
    // passed on unchanged.
    std::string text = TemplateText(position);
    Cell first = WorkCell2;
    Retain(&first);
    FormatText(text, &first, &WorkCell1, &third);
    ClearCell(&first);
    ClearCell(&third);
}

void ErrorSymPrimitive() {
    const Cell* key = TemplateElement(2 * LastErrorCode + 1);
    if (key)
        CopyCell(key, &ResultCell);
    else
        ClearCell(&ResultCell);
}

void ErrorMessagePrimitive() {
    std::string text = CurrentProcess->errorText;
    MakeText(Word, text.c_str(), &ResultCell);
}

void CoreErrorMessagePrimitive() {
    std::string text = CurrentProcess->coreErrorText;
    MakeText(Word, text.c_str(), &ResultCell);
}

void StringRecordPrimitive() {
    CopyCell(&ErrorTemplates, &ResultCell);
}

} // namespace

const char* SystemErrorText() {
    // errno must still be that of the failed call. A later strerror may overwrite the text, so
    // FormatMessage copies it at once.
    return std::strerror(errno);
}

void ReadErrorTemplates() {
    reader::ParseString(kErrorTemplateText);
    MoveCell(&ResultCell, &ErrorTemplates);
    SetRaiseFormatter(FormatRaisedError);
}

void FormatMessage(int code, const Cell* name, const Cell* procedure) {
    bool placed = false;
    if (code == erros) {
        std::string text = SystemErrorText();
        // Some systems end their text with a line break, which would split the message from the
        // suffix added below.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        reader::PrintText(text.c_str());
    } else {
        std::string text = TemplateText(2 * code + 2);
        const char* start = text.c_str();
        const char* c = start;
        for (; *c; c++) {
            // strchr would also match the closing zero byte, but the loop stops before it. Printed
            // values are not scanned again, so a ! inside one stays.
            if (!std::strchr("!#~@^&", *c)) continue;
            PrintPiece(start, c);
            start = c + 1;
            switch (*c) {
            case '!': reader::PrintElement(&ResultCell); break;
            case '#': reader::PrintElement(&WorkCell1); break;
            case '~': reader::PrintElement(&WorkCell2); break;
            case '@': reader::PrintElement(name); break;
            case '^':
                placed = true;
                if (!IsEmptyName(procedure)) reader::PrintElement(procedure);
                break;
            case '&':
                placed = true;
                if (!IsEmptyName(procedure)) reader::PrintText(TemplateText(2 * strin + 2).c_str());
                break;
            }
        }
        PrintPiece(start, c);
    }
    // With foo in ResultCell and bar as procedure, "! has no value" becomes "foo has no value in
    // bar". The text for erros is not scanned, so it gets the suffix too.
    if (!placed && !IsEmptyName(procedure)) {
        reader::PrintText(TemplateText(2 * strin + 2).c_str());
        reader::PrintElement(procedure);
    }
}

// The number beside each name must equal the count of values its function pops, such as 4 for
// getstringerror, or the stack is left uneven.
void RegisterErrorPrimitives() {
    RegisterPrimitive("getstringerror", 4, GetStringErrorPrimitive);
    RegisterPrimitive("errorsym", 0, ErrorSymPrimitive);
    RegisterPrimitive("errormessage", 0, ErrorMessagePrimitive);
    RegisterPrimitive("error", 3, ErrorPrimitive);
    RegisterPrimitive("coreerrormessage", 0, CoreErrorMessagePrimitive);
    RegisterPrimitive("stringrecord", 0, StringRecordPrimitive);
}

} // namespace engine
