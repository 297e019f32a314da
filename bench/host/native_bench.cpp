// The cost of the native bridge seen from Logo: a call of a trivial libc
// function beside a primitive call of the same arity, and a callback round
// trip (a native call that re-enters the Engine) beside a Logo procedure
// call. Each line runs 100000 calls; an empty loop gives the loop's share.
#include "tests/engine/harness.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr double kCalls = 100000;

void RunLoop(benchmark::State& state, const std::string& body) {
    std::string line = "repeat 100000 [" + body + "]";
    for (auto _ : state) {
        std::string out = enginetest::RunLine(line);
        benchmark::DoNotOptimize(out);
    }
    state.counters["ns/call"] =
        benchmark::Counter(kCalls * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Start() {
    enginetest::StartConsole();
    enginetest::RunLines(
        {"dllprim \"cabs \"libc.so.6 \"abs 1", "dllprim \"cstrlen \"libc.so.6 \"strlen 1"});
}

void BM_EmptyLoop(benchmark::State& state) {
    Start();
    RunLoop(state, "");
}
BENCHMARK(BM_EmptyLoop)->Unit(benchmark::kMillisecond);

void BM_PrimitiveNumberInput(benchmark::State& state) {
    Start();
    RunLoop(state, "! abs -7");
}
BENCHMARK(BM_PrimitiveNumberInput)->Unit(benchmark::kMillisecond);

void BM_NativeNumberInput(benchmark::State& state) {
    Start();
    RunLoop(state, "! cabs -7");
}
BENCHMARK(BM_NativeNumberInput)->Unit(benchmark::kMillisecond);

void BM_PrimitiveTextInput(benchmark::State& state) {
    Start();
    RunLoop(state, "! count \"hello");
}
BENCHMARK(BM_PrimitiveTextInput)->Unit(benchmark::kMillisecond);

void BM_NativeTextInput(benchmark::State& state) {
    Start();
    RunLoop(state, "! cstrlen \"hello");
}
BENCHMARK(BM_NativeTextInput)->Unit(benchmark::kMillisecond);

// A Logo procedure of one input, called from Logo.
void BM_LogoProcedureCall(benchmark::State& state) {
    Start();
    enginetest::Define("to one :x\noutput 1\nend\n");
    RunLoop(state, "! one 5");
}
BENCHMARK(BM_LogoProcedureCall)->Unit(benchmark::kMillisecond);

// The same procedure reached through a native call of the generic entry for
// one argument: the method table holds the entry, the object is its input.
void BM_CallbackRoundTrip(benchmark::State& state) {
    Start();
    enginetest::Define("to one :x\noutput 1\nend\n");
    enginetest::RunLines({"make \"t malloc 8", "dp :t setcallback \"sys \"one 1",
                          "make \"o malloc 8", "dp :o :t", "oleprim \"m 0 0"});
    RunLoop(state, "! m :o");
}
BENCHMARK(BM_CallbackRoundTrip)->Unit(benchmark::kMillisecond);

} // namespace
