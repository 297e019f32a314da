// The printer: values into text, handed piece by piece to the current sink.
// Show mode puts bars around words that would not read back as one word; hex
// mode prints numbers in hexadecimal. All state is global and shared by every
// Process; no two printings may interleave.
#pragma once

#include "kernel/values/cell.h"

#include <cstddef>
#include <cstdint>

namespace reader {

enum class Sink {
    Console,  // the console output (the link), dropped when none is set
    Capture,  // appends to CaptureCell
    Message1, // the current Process's errorText
    Message2, // the current Process's coreErrorText
};

// A message buffer holds at most this many bytes before its terminator.
constexpr int kMessageLimit = 253;

extern Sink CurrentSink;
extern bool ShowMode;
extern bool HexMode;
extern char DecimalSeparator; // "," or "."
extern values::Cell CaptureCell;
extern uint32_t CaptureLength;
extern int MessageLength;
extern bool TruncatedFlag; // a message was cut: lists print nothing until EndMessage
// Set while a printing primitive (`sendl`, `send`) prints to the console: a
// long list printed there stops at the Process's stop request. Printing into
// a capture always may stop; other console printing (traces from callbacks,
// error lines) never raises.
extern bool ConsolePrintingStops;

// Where the console sink sends its bytes (the link's send operation). Null
// drops them, as when no peer is connected. Tests capture it here.
using ConsoleOutput = void (*)(const char* text, size_t length);
void SetConsoleOutput(ConsoleOutput output);
ConsoleOutput CurrentConsoleOutput();

// The kernel's separator from the user locale's: "," when that begins with a
// comma, else ".". Set at start, after InitReader (which resets it to ".").
void SetDecimalSeparator(const char* localeSeparator);

void PrintText(const char* text);                 // raw text to the current sink
void PrintBytes(const char* text, size_t length); // the same for a counted piece
void PrintValue(const values::Cell* cell);        // top-level form: a list without brackets
void PrintElement(const values::Cell* cell);      // element form: a list with brackets

// "%1.12g" with a point, at least three exponent digits, then the decimal
// separator. buffer holds at least values::kNumberFormBytes bytes.
void FormatNumber(double value, char* buffer);
bool TextNeedsBars(const char* text);

// Printing goes to a new String; `reserve` bytes fit without growing it.
void BeginCapture(uint32_t reserve = 0);
void EndCapture(values::Cell* cell);            // the captured String → cell; back to Console
void NewString(values::Cell* cell, uint32_t n); // cell ← a String of n zero bytes
void ShowToText(values::Cell* cell);            // cell ← String of its show-mode element form

void BeginMessage(int k); // k = 1 or 2
void EndMessage(int k);

// Back to the starting state: Console sink, modes off, separator ".".
void ResetPrinter();

} // namespace reader
