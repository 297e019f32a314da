#include "tests/engine/harness.h"

#include "kernel/engine/console.h"
#include "kernel/engine/engine.h"
#include "kernel/engine/registry.h"
#include "kernel/reader/loader.h"
#include "kernel/reader/printer.h"
#include "kernel/start/start.h"

namespace enginetest {

using namespace values;

namespace {

std::string Output;
std::vector<std::string> Pending;
// Index into `Pending` of the line to deliver next; the two are set together at the start of a
// run.
size_t NextLine;

void Capture(const char* text, size_t length) {
    Output.append(text, length);
}

// Gives false, with `line` untouched, once the pending lines are used up; this is what lets a run
// end.
bool TestLines(std::string* line) {
    if (NextLine >= Pending.size()) return false;
    *line = Pending[NextLine++] + "\r\n"; // as the link delivers a line
    return true;
}

void Print() {
    PopValue(&WorkCell1);
    reader::PrintValue(&WorkCell1);
    reader::PrintText("\r\n");
    MakeCell(Nothing, 0, 0, &ResultCell);
}

// The value lies on top of the name: `make "v 3` pops 3 first, then `v`.
void Make() {
    PopValue(&WorkCell1);
    PopWord(&WorkCell2);
    SetValue(&WorkCell1, &WorkCell2);
    MakeCell(Nothing, 0, 0, &ResultCell);
}

// A negative count stands for the usual two inputs. Otherwise exactly `count` are popped, so `(sum
// 1 2 7)` gives 10 and a count of 0 gives 0.
void Sum(int count) {
    if (count < 0) count = 2;
    double total = 0;
    for (int i = 0; i < count; i++)
        total += PopNumber();
    MakeNumber(total, &ResultCell);
}

// The second input is popped first: `diff 7 2` takes 2, then 7, and gives 5.
void Diff() {
    double b = PopNumber();
    double a = PopNumber();
    MakeNumber(a - b, &ResultCell);
}

void Mul() {
    double b = PopNumber();
    double a = PopNumber();
    MakeNumber(a * b, &ResultCell);
}

void Quotient() {
    double b = PopNumber();
    double a = PopNumber();
    if (b == 0) RaiseError(errcdz);
    MakeNumber(a / b, &ResultCell);
}

// An infix handler is called without a count, so this fixes it at two.
void AddTwo() {
    Sum(2);
}

void EqualP() {
    PopValue(&WorkCell2);
    PopValue(&WorkCell1);
    MakeBoolean(Equal(&WorkCell1, &WorkCell2), &ResultCell);
}

void Less() {
    double b = PopNumber();
    double a = PopNumber();
    MakeBoolean(a < b, &ResultCell);
}

void Greater() {
    double b = PopNumber();
    double a = PopNumber();
    MakeBoolean(a > b, &ResultCell);
}

void Thing() {
    PopWord(&WorkCell1);
    LookupValue(&WorkCell1, &ResultCell);
    if (ResultCell.type == Nothing) {
        // The name goes into `ResultCell` before the error is raised, for the message to name it,
        // as in "x has no value".
        MoveCell(&WorkCell1, &ResultCell);
        RaiseError(errhnv);
    }
}

void RegisterStandIns() {
    engine::RegisterPrimitive("print", 1, Print);
    engine::RegisterPrimitive("make", 2, Make);
    engine::RegisterPrimitive("thing", 1, Thing);
    engine::RegisterVariadic("sum", 2, Sum);
    engine::RegisterPrimitive("diff", 2, Diff);
    engine::RegisterPrimitive("mul", 2, Mul);
    engine::RegisterPrimitive("quotient", 2, Quotient);
    engine::RegisterPrimitive("equal?", 2, EqualP);
    engine::RegisterPrimitive("less?", 2, Less);
    engine::RegisterPrimitive("greater?", 2, Greater);
    // The operators share the prefix handlers, so a change in the order a handler pops its inputs
    // changes both forms.
    engine::RegisterInfix("+", -2, AddTwo);
    engine::RegisterInfix("-", -2, Diff);
    engine::RegisterInfix("*", -3, Mul);
    engine::RegisterInfix("/", -3, Quotient);
    engine::RegisterInfix("=", -1, EqualP);
    engine::RegisterInfix("<", -1, Less);
    engine::RegisterInfix(">", -1, Greater);
}

// Cuts out each "ok" that is followed by a line end, wherever it stands: "ok\r\n3\r\nok\r\n"
// becomes "3\r\n". A test that prints such text itself needs RunLinesWithPrompts.
std::string WithoutPrompts(const std::string& text) {
    std::string kept;
    size_t from = 0;
    for (size_t at; (at = text.find("ok\r\n", from)) != std::string::npos; from = at + 4)
        kept.append(text, from, at - from);
    kept.append(text, from, std::string::npos);
    return kept;
}

} // namespace

void StartConsole() {
    start::SetupKernel();
    reader::SetConsoleOutput(Capture);
    engine::SetLineSource(TestLines);
    Output.clear();
}

void StopConsole() {
    reader::SetConsoleOutput(nullptr);
    engine::SetLineSource(nullptr);
}

void StartKernel() {
    StartConsole();
    RegisterStandIns();
}

// Drops text printed before the run but does not set the kernel up again, so definitions and
// variables last from one call to the next.
std::string RunLinesWithPrompts(const std::vector<std::string>& lines) {
    Pending = lines;
    NextLine = 0;
    engine::SetBootLine("");
    Output.clear();
    engine::Engine(engine::Boot);
    return TakeOutput();
}

std::string RunLines(const std::vector<std::string>& lines) {
    return WithoutPrompts(RunLinesWithPrompts(lines));
}

std::string RunLine(const std::string& line) {
    return RunLines({line});
}

void Define(const std::string& text) {
    reader::LoadProcedures(text.c_str());
}

void DefineIn(int32_t key, const std::string& text) {
    reader::DefineAll(text.c_str(), key);
}

// The copies are taken once: what is defined in `sys` later does not appear here. The operators
// come from `prim`, which is why infix works in this namespace.
int32_t MakeStandAlone(const char* name) {
    int32_t key = AllocNamespaceId() | kStandAloneFlag;
    Cell word{0, 0, 0};
    MakeText(Word, name, &word);
    CopyNamespace(kKeySys, key);
    CopyNamespace(kKeyPrim, key);
    DefineNamespace(&word, key, key); // after the copies, which carry sys's own name
    // The local Cell is released by hand, after its last use as the name.
    ClearCell(&word);
    return key;
}

// The swap leaves `Output` empty, so text is handed out once.
std::string TakeOutput() {
    std::string out;
    out.swap(Output);
    return out;
}

} // namespace enginetest
