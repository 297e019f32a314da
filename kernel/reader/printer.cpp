#include "kernel/reader/printer.h"

#include "kernel/values/constants.h"
#include "kernel/values/heap.h"
#include "kernel/values/interrupt.h"
#include "kernel/values/lists.h"
#include "kernel/values/process.h"
#include "kernel/values/symbols.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace reader {

using values::Cell;

Sink CurrentSink = Sink::Console;
bool ShowMode;
bool HexMode;
char DecimalSeparator = '.';
Cell CaptureCell;
uint32_t CaptureLength;
int MessageLength;
bool TruncatedFlag;
bool ConsolePrintingStops;

namespace {

ConsoleOutput ConsoleOut;

uint32_t CaptureCapacity() {
    return values::kCellBytes * values::DescriptorOf(&CaptureCell).size;
}

void AppendToCapture(const char* text, size_t n) {
    if (CaptureLength + n > CaptureCapacity()) {
        // Growing may compact the arena and move text that lives there.
        std::string moved;
        if (values::InArena(text)) {
            moved.assign(text, n);
            text = moved.c_str();
        }
        uint32_t elements = uint32_t((CaptureCapacity() + n) / values::kCellBytes + 25);
        values::ResizeObject(CaptureCell.payload, elements);
        std::memcpy(values::StringData(&CaptureCell) + CaptureLength, text, n);
    } else if (n > 0) {
        std::memcpy(values::StringData(&CaptureCell) + CaptureLength, text, n);
    }
    CaptureLength += uint32_t(n);
}

char* MessageBuffer(int k) {
    values::Process* process = values::CurrentProcess;
    if (!process) return nullptr;
    return k == 1 ? process->errorText : process->coreErrorText;
}

// Bytes of a piece of `length` bytes, at most `room`, that end at a
// character boundary. Only the UTF-8 mode cuts by characters; the other
// modes cut at the byte, as they always have.
size_t WholeCharacters(const char* text, size_t length, size_t room) {
    if (!values::InUtf8Mode()) return room;
    size_t end = 0;
    while (end < room) {
        size_t next = end + size_t(values::CharWidthWithin(text + end, length - end));
        if (next > room) break;
        end = next;
    }
    return end;
}

// A message keeps its first kMessageLimit bytes; the rest is dropped.
void AppendToMessage(int k, const char* text, size_t n) {
    if (TruncatedFlag) return; // a cut message takes nothing after the cut
    if (MessageLength + n > size_t(kMessageLimit)) {
        n = WholeCharacters(text, n, size_t(kMessageLimit - MessageLength));
        TruncatedFlag = true;
    }
    if (char* buffer = MessageBuffer(k)) std::memcpy(buffer + MessageLength, text, n);
    MessageLength += int(n);
}

// The text is fetched again after each piece: printing into a capture can
// compact the arena, and a String's text lives there.
void PrintWord(const Cell* cell) {
    const char* text = values::WordText(cell);
    if (ShowMode && (*text == 0 || TextNeedsBars(text))) {
        PrintBytes("|", 1);
        PrintText(values::WordText(cell));
        PrintBytes("|", 1);
        return;
    }
    PrintText(text);
}

void PrintNumber(double value) {
    char buffer[values::kNumberFormBytes];
    if (HexMode) {
        // Truncated toward zero to 32 bits, as integer inputs are.
        int64_t whole = value > -9.2e18 && value < 9.2e18 ? int64_t(value) : INT64_MIN;
        std::snprintf(buffer, sizeof buffer, "%#x", unsigned(uint32_t(uint64_t(whole))));
    } else {
        FormatNumber(value, buffer);
    }
    PrintText(buffer);
}

// Every element that is not a list.
void PrintScalar(const Cell* cell) {
    switch (cell->type) {
    case values::Number: PrintNumber(values::NumberOf(cell)); return;
    case values::Boolean: PrintText(values::WordText(cell)); return;
    case values::QuotedWord:
        PrintBytes("\"", 1);
        PrintWord(cell);
        return;
    case values::ColonWord:
        PrintBytes(":", 1);
        PrintWord(cell);
        return;
    case values::Word:
    case values::String: PrintWord(cell); return;
    case values::TextPointer: PrintText(values::TextPointerOf(cell)); return;
    default: return; // no printed form
    }
}

bool IsListCell(const Cell* cell) {
    return cell->type == values::List || cell->type == values::ColonList;
}

// True when printing may raise the stop error between elements.
bool MayStop() {
    return CurrentSink == Sink::Capture || (CurrentSink == Sink::Console && ConsolePrintingStops);
}

struct OpenList {
    Cell list; // held by its parent, which is held by the caller
    int next;
};

// Prints a List or ColonList with its brackets (or, at the top, without
// them), walking nested lists with a table instead of recursion. Elements
// are read by index each time since printing into a capture may move them.
void PrintList(const Cell* root, bool brackets) {
    bool mayStop = MayStop(); // the sink stays the same while a list prints
    std::vector<OpenList> open;
    auto enter = [&](const Cell* list, bool withBrackets) {
        if (TruncatedFlag) return;
        if (list->type == values::ColonList) PrintBytes(":", 1);
        if (withBrackets) PrintBytes("[", 1);
        open.push_back(OpenList{*list, 0});
    };
    enter(root, brackets);
    while (!open.empty()) {
        OpenList& top = open.back();
        if (top.next >= values::ListCount(&top.list)) {
            bool outermost = open.size() == 1;
            open.pop_back();
            if (brackets || !outermost) PrintBytes("]", 1);
            continue;
        }
        if (mayStop) values::NoteWork(1);
        Cell element = values::SliceData(&top.list)[top.next];
        if (top.next++ > 0) PrintBytes(" ", 1);
        if (element.type == values::EmptyList)
            PrintBytes("[]", 2);
        else if (IsListCell(&element))
            enter(&element, true);
        else
            PrintScalar(&element);
    }
}

} // namespace

void SetConsoleOutput(ConsoleOutput output) {
    ConsoleOut = output;
}

ConsoleOutput CurrentConsoleOutput() {
    return ConsoleOut;
}

void SetDecimalSeparator(const char* localeSeparator) {
    DecimalSeparator = localeSeparator && localeSeparator[0] == ',' ? ',' : '.';
}

void PrintBytes(const char* text, size_t length) {
    switch (CurrentSink) {
    case Sink::Console:
        if (ConsoleOut && length > 0) ConsoleOut(text, length);
        return;
    case Sink::Capture: AppendToCapture(text, length); return;
    case Sink::Message1: AppendToMessage(1, text, length); return;
    case Sink::Message2: AppendToMessage(2, text, length); return;
    }
}

void PrintText(const char* text) {
    PrintBytes(text, std::strlen(text));
}

void PrintValue(const Cell* cell) {
    if (cell->type == values::EmptyList) return;
    if (cell->type == values::List)
        PrintList(cell, false);
    else
        PrintElement(cell);
}

void PrintElement(const Cell* cell) {
    if (cell->type == values::EmptyList)
        PrintBytes("[]", 2);
    else if (IsListCell(cell))
        PrintList(cell, true);
    else
        PrintScalar(cell);
}

bool TextNeedsBars(const char* text) {
    if (*text == 0) return false;
    const char* next = values::CharStep(text);
    bool single = *next == 0;
    for (const char* p = text; *p; p = values::CharStep(p)) {
        if (values::DbcsMode && values::CharStep(p) - p == 2) {
            uint16_t code = uint16_t(uint8_t(p[0]) << 8 | uint8_t(p[1]));
            if (code == 0x8140 || code == 0x8175 || code == 0x8176) return true;
            if (!single && (code == 0x8169 || code == 0x816A)) return true;
            continue;
        }
        uint8_t c = uint8_t(*p);
        if (c == ' ' || c == '[' || c == ']') return true;
        if (values::DbcsMode && (c == 0xA2 || c == 0xA3)) return true;
        // A lone "(" or ")" reads back as itself; inside a word it would not.
        if (!single && (c == '\t' || c == '\r' || c == '(' || c == ')')) return true;
    }
    return false;
}

void BeginCapture(uint32_t reserve) {
    values::NewObject(&CaptureCell, reserve / values::kCellBytes + 1, values::String);
    CurrentSink = Sink::Capture;
    CaptureLength = 0;
}

void EndCapture(Cell* cell) {
    // The terminator goes inside the storage: a capture that filled it grows.
    if (CaptureLength + 1 > CaptureCapacity())
        values::ResizeObject(CaptureCell.payload, CaptureLength / values::kCellBytes + 1);
    values::StringData(&CaptureCell)[CaptureLength] = 0;
    CurrentSink = Sink::Console;
    values::MoveCell(&CaptureCell, cell);
}

void NewString(Cell* cell, uint32_t n) {
    // Made directly, so that a capture in progress is left as it is.
    Cell made{values::EmptyList, 0, 0};
    values::NewObject(&made, n / values::kCellBytes + 1, values::String);
    std::memset(values::StringData(&made), 0, size_t(values::DescriptorOf(&made).size) * 12);
    values::MoveCell(&made, cell);
}

void ShowToText(Cell* cell) {
    bool wasShowing = ShowMode;
    ShowMode = true;
    BeginCapture();
    try {
        PrintElement(cell);
    } catch (...) {
        ShowMode = wasShowing;
        throw;
    }
    ShowMode = wasShowing;
    EndCapture(cell);
}

void BeginMessage(int k) {
    CurrentSink = k == 1 ? Sink::Message1 : Sink::Message2;
    MessageLength = 0;
    TruncatedFlag = false;
}

void EndMessage(int k) {
    if (char* buffer = MessageBuffer(k)) buffer[MessageLength] = 0;
    CurrentSink = Sink::Console;
    TruncatedFlag = false;
}

void ResetPrinter() {
    CurrentSink = Sink::Console;
    ShowMode = false;
    HexMode = false;
    ConsolePrintingStops = false;
    DecimalSeparator = '.';
    CaptureCell = Cell{values::EmptyList, 0, 0};
    CaptureLength = 0;
    MessageLength = 0;
    TruncatedFlag = false;
}

} // namespace reader
