// Reading a console line, loading a program text, printing and formatting.
#include "kernel/reader/loader.h"
#include "kernel/reader/printer.h"
#include "kernel/reader/reader.h"
#include "kernel/values/values.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Lives at namespace scope because the kernel is given its address and goes on using it after
// StartKernel returns.
values::Process MainProcess;

// The value system comes first, then a current process, and the reader last, since it builds on
// both.
void StartKernel() {
    values::InitValues();
    values::InitProcess(&MainProcess, 0, 0);
    values::SetCurrentProcess(&MainProcess);
    reader::InitReader();
}

const char kLine[] = "setpos [10 20] repeat 4 [fd :size rt 90] make \"total sum :a 3.25 "
                     "print |a word with spaces| ; a comment\r\n";

void BM_ParseLine(benchmark::State& state) {
    StartKernel();
    for (auto _ : state)
        reader::ParseString(kLine);
    // The array size includes the terminating zero, which is not part of the text read, hence the
    // 1 taken off.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sizeof kLine - 1));
}
BENCHMARK(BM_ParseLine);

// A list of n words and numbers on one line.
void BM_ParseLongList(benchmark::State& state) {
    StartKernel();
    std::string text;
    for (int i = 0; i < state.range(0); i++)
        text += i % 2 ? "word " : "12.5 ";
    for (auto _ : state)
        reader::ParseString(text.c_str());
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ParseLongList)->Arg(100)->Arg(5000);

// A program of 200 procedures of 12 lines each.
void BM_LoadProcedures(benchmark::State& state) {
    StartKernel();
    std::string text;
    // Each procedure has its title line, ten `if` lines and `end`. The names are the same on every
    // pass, so from the second pass on the load replaces existing definitions.
    for (int p = 0; p < 200; p++) {
        text += "to proc" + std::to_string(p) + " :a :b\r\n";
        for (int line = 0; line < 10; line++)
            text += "  if :a > " + std::to_string(line) + " [make \"b sum :b :a] ; step\r\n";
        text += "end\r\n";
    }
    for (auto _ : state)
        reader::LoadProcedures(text.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_LoadProcedures);

void BM_ShowToText(benchmark::State& state) {
    StartKernel();
    reader::ParseString(kLine);
    // ResultCell is reused by later operations, so the parsed list is copied out and retained to
    // keep it alive through the loop.
    values::Cell list = values::ResultCell;
    values::Retain(&list);
    for (auto _ : state) {
        // ShowToText works on the cell it is given, so every pass hands it a fresh retained copy
        // and clears that afterwards, leaving the list for the next pass.
        values::Cell text = list;
        values::Retain(&text);
        reader::ShowToText(&text);
        values::ClearCell(&text);
    }
}
BENCHMARK(BM_ShowToText);

void BM_FormatNumber(benchmark::State& state) {
    char buffer[values::kNumberFormBytes];
    double value = 1.0 / 3;
    for (auto _ : state) {
        reader::FormatNumber(value, buffer);
        benchmark::DoNotOptimize(buffer);
        // Changes the number on each pass, from 0.333... to 10000000000.333... and upward, so the
        // formatter does not see one constant input.
        value += 1e10;
    }
}
BENCHMARK(BM_FormatNumber);

void BM_ParseNumber(benchmark::State& state) {
    double value = 0;
    for (auto _ : state) {
        // One accepted and one refused text per pass; the reported time is the sum of both.
        benchmark::DoNotOptimize(reader::ParseNumber("-12345.678e-3", &value));
        benchmark::DoNotOptimize(reader::ParseNumber("notanumber", &value));
    }
}
BENCHMARK(BM_ParseNumber);

} // namespace
