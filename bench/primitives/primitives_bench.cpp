// Micro-benchmarks of primitive handlers called directly, inputs pushed on
// the value stack as the Engine pushes them. They show what each primitive
// costs apart from evaluation, and how list builders grow with the length
// of the list: lists are arrays, so fput and lput copy, butfirst shares.
#include "kernel/primitives/vocabulary.h"
#include "kernel/start/start.h"
#include "kernel/values/values.h"

#include <benchmark/benchmark.h>

using namespace values;

namespace {

void Fresh() {
    start::SetupKernel();
    primitives::RegisterVocabulary();
}

// The name must be a registered primitive with a fixed number of inputs; the entry is used without
// a check. Variadic handlers have another signature and take an int, hence the separate function
// below.
primitives::FixedHandler Fixed(const char* name) {
    return primitives::FindPrimitive(name)->fixed;
}
primitives::VariadicHandler Variadic(const char* name) {
    return primitives::FindPrimitive(name)->variadic;
}

// Makes the list 0 to n - 1, so 3 gives [0 1 2]. The cell must be initialised, since it is cleared
// first; with n = 0 it stays cleared and no list object is made.
void ListOf(int n, Cell* out) {
    ClearCell(out);
    if (n == 0) return;
    NewObject(out, uint32_t(n), List);
    for (int i = 0; i < n; i++)
        MakeNumber(i, &SliceData(out)[i]);
}

void Push(const Cell& cell) {
    PushValue(&cell);
}
Cell Number(double v) {
    Cell cell{0, 0, 0};
    MakeNumber(v, &cell);
    return cell;
}
Cell WordCell(const char* text) {
    Cell cell{0, 0, 0};
    MakeText(Word, text, &cell);
    return cell;
}

void BM_Fput(benchmark::State& state) {
    Fresh();
    Cell list{0, 0, 0};
    ListOf(int(state.range(0)), &list);
    auto fput = Fixed("fput");
    Cell item = Number(1);
    for (auto _ : state) {
        Push(item);
        Push(list);
        fput();
        // Drops the list just built, so results do not stay alive from pass to pass. The input
        // list survives because the local cell still holds it.
        ClearCell(&ResultCell);
    }
    ClearCell(&list);
    state.SetComplexityN(state.range(0));
}
// Runs lengths 10, 100, 1000 and 10000; Complexity() without an argument picks the growth curve
// that fits the times best.
BENCHMARK(BM_Fput)->RangeMultiplier(10)->Range(10, 10000)->Complexity();

void BM_Lput(benchmark::State& state) {
    Fresh();
    Cell list{0, 0, 0};
    ListOf(int(state.range(0)), &list);
    auto lput = Fixed("lput");
    Cell item = Number(1);
    for (auto _ : state) {
        Push(item);
        Push(list);
        lput();
        ClearCell(&ResultCell);
    }
    ClearCell(&list);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Lput)->RangeMultiplier(10)->Range(10, 10000)->Complexity();

void BM_Butfirst(benchmark::State& state) {
    Fresh();
    Cell list{0, 0, 0};
    ListOf(int(state.range(0)), &list);
    auto butfirst = Fixed("butfirst");
    for (auto _ : state) {
        Push(list);
        butfirst();
        ClearCell(&ResultCell);
    }
    ClearCell(&list);
}
// The lengths differ by a factor of 1000, so any copying of elements would show as a clear gap
// between the two times.
BENCHMARK(BM_Butfirst)->Arg(10)->Arg(10000);

void BM_Sum(benchmark::State& state) {
    Fresh();
    auto sum = Variadic("sum");
    Cell a = Number(3), b = Number(4);
    for (auto _ : state) {
        Push(a);
        Push(b);
        sum(-1);
    }
}
BENCHMARK(BM_Sum);

void BM_Make(benchmark::State& state) {
    Fresh();
    auto make = Fixed("make");
    Cell name = WordCell("counter");
    Cell value = Number(1);
    // The same name is set every pass, so after the first one this times changing an existing
    // variable, not creating one.
    for (auto _ : state) {
        Push(name);
        Push(value);
        make();
    }
}
BENCHMARK(BM_Make);

void BM_WordOfTwoWords(benchmark::State& state) {
    Fresh();
    auto word = Variadic("word");
    Cell a = WordCell("abc"), b = WordCell("def");
    for (auto _ : state) {
        Push(a);
        Push(b);
        word(-1);
        ClearCell(&ResultCell);
    }
}
BENCHMARK(BM_WordOfTwoWords);

void BM_EqualLists(benchmark::State& state) {
    Fresh();
    auto equal = Fixed("equal?");
    // Two separate lists with equal elements: no early difference ends the comparison, and the two
    // cells do not share one object.
    Cell a{0, 0, 0}, b{0, 0, 0};
    ListOf(int(state.range(0)), &a);
    ListOf(int(state.range(0)), &b);
    for (auto _ : state) {
        Push(a);
        Push(b);
        equal();
    }
    ClearCell(&a);
    ClearCell(&b);
}
BENCHMARK(BM_EqualLists)->Arg(10)->Arg(1000);

} // namespace
