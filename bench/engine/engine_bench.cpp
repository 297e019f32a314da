// Procedure calls and loops through the Engine: a recursive procedure in
// `sys`, a tail-recursive one in a stand-alone namespace, and repeat and
// dotimes loops around a primitive call; and the two ways a cached analysis
// of an expression is made again: a procedure redefined in the loop, and a
// list changed in place between its runs. The argument 0 runs with the quick
// evaluation of simple expressions off, 1 with it on.
#include "kernel/engine/engine.h"
#include "tests/engine/harness.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Runs one line per iteration; `calls` is the number of Logo calls it makes.
void RunLineBench(benchmark::State& state, const std::string& line, double calls) {
    for (auto _ : state) {
        std::string out = enginetest::RunLine(line);
        benchmark::DoNotOptimize(out);
    }
    state.counters["calls/s"] =
        benchmark::Counter(calls * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RecursiveCallsInSys(benchmark::State& state) {
    enginetest::StartKernel();
    enginetest::Define("to fib :n\nif less? :n 2 [output :n]\n"
                       "output sum fib diff :n 1 fib diff :n 2\nend\n");
    // fib 20 makes 21891 calls of fib, each with a few primitive calls.
    RunLineBench(state, "! fib 20", 21891);
}
BENCHMARK(BM_RecursiveCallsInSys)->Unit(benchmark::kMillisecond);

void BM_TailCallsInStandAlone(benchmark::State& state) {
    enginetest::StartKernel();
    int32_t key = enginetest::MakeStandAlone("bench");
    enginetest::DefineIn(key, "to down :n\nif :n = 0 [stop]\ndown :n - 1\nend\n");
    RunLineBench(state, "core-core \"bench [down 100000]", 100000);
}
BENCHMARK(BM_TailCallsInStandAlone)->Unit(benchmark::kMillisecond);

void BM_RepeatLoop(benchmark::State& state) {
    enginetest::StartKernel();
    RunLineBench(state, "make \"n 0 repeat 100000 [make \"n sum :n 1]", 100000);
}
BENCHMARK(BM_RepeatLoop)->Unit(benchmark::kMillisecond);

// A line run with the quick path off (argument 0) or on (1), on the whole
// vocabulary with its pure primitives marked, after the procedures `defined`.
void QuickOrNot(benchmark::State& state, const char* defined, const char* line, double calls) {
    enginetest::StartConsole();
    enginetest::Define(defined);
    engine::QuickEvaluation = state.range(0) != 0;
    RunLineBench(state, line, calls);
    engine::QuickEvaluation = true;
}

void BM_RepeatLoopQuickOrNot(benchmark::State& state) {
    QuickOrNot(state, "", "make \"n 0 repeat 100000 [make \"n sum :n 1]", 100000);
}
BENCHMARK(BM_RepeatLoopQuickOrNot)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RedefinitionInLoop(benchmark::State& state) {
    QuickOrNot(state,
               "to f :x\noutput sum :x 1\nend\n"
               "to redefine\nevalstring \"|to f :x\noutput sum :x 1\nend|\nend\n",
               "make \"n 0 repeat 10000 [redefine make \"n f :n]", 10000);
}
BENCHMARK(BM_RedefinitionInLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Every pass stores another number into the list it runs next.
void BM_SetitemOnRunningList(benchmark::State& state) {
    QuickOrNot(state, "",
               "make \"n 0 make \"l [make \"n sum :n 1] "
               "repeat 100000 [run :l setitem 5 :l remainder :n 3]",
               100000);
}
BENCHMARK(BM_SetitemOnRunningList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A procedure that only computes a value, called in a loop that changes its
// `if` list in place on every pass: it is compiled again at every call.
void BM_PureProcedureChangedInPlace(benchmark::State& state) {
    QuickOrNot(state, "",
               "make \"b [if less? :n 0 [output 0] output sum :n 1] define \"sys \"g [n] :b "
               "make \"n 0 repeat 10000 [make \"n g :n setitem 2 item 5 :b remainder :n 3]",
               10000);
}
BENCHMARK(BM_PureProcedureChangedInPlace)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DotimesLoop(benchmark::State& state) {
    enginetest::StartKernel();
    RunLineBench(state, "dotimes [i 100000] [! sum :i 1]", 100000);
}
BENCHMARK(BM_DotimesLoop)->Unit(benchmark::kMillisecond);

} // namespace
