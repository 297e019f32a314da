// Micro-benchmarks of the values subsystem: allocation under compaction,
// interning and binding lookup.
#include "kernel/values/values.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace values;

namespace {

Process MainProcess;

// Starts each benchmark from newly initialised values. The process is set up after InitValues and
// made current last, before any allocation or binding.
void Fresh() {
    InitValues();
    InitProcess(&MainProcess, 0, 0);
    SetCurrentProcess(&MainProcess);
}

// Short-lived lists among long-lived ones: the arena fills up and every
// so often a compaction slides the survivors down.
void BM_AllocateWithCompaction(benchmark::State& state) {
    Fresh();
    const int elements = int(state.range(0));
    std::vector<Cell> survivors(1000, Cell{0, 0, 0});
    Cell scratch{0, 0, 0};
    uint64_t made = 0;
    for (auto _ : state) {
        // Reusing scratch drops the previous list, which becomes garbage unless it was copied to a
        // survivor slot.
        NewObject(&scratch, uint32_t(elements), List);
        // Keeps one list in 64 and goes round the 1000 slots: list 0 goes to slot 0, list 64 to
        // slot 1, and list 64000 to slot 0 again, replacing the first. The live set therefore
        // stops growing at 1000 lists.
        if (made % 64 == 0) CopyCell(&scratch, &survivors[(made / 64) % survivors.size()]);
        made++;
    }
    state.SetItemsProcessed(int64_t(made));
    // Counts 12 bytes per element and 4 more per list: a list of 10 takes 124.
    state.SetBytesProcessed(int64_t(made) * (12 * elements + 4));
}
BENCHMARK(BM_AllocateWithCompaction)->Arg(1)->Arg(10)->Arg(100);

void BM_CompactFullArena(benchmark::State& state) {
    Fresh();
    std::vector<Cell> live(20000, Cell{0, 0, 0});
    for (auto _ : state) {
        state.PauseTiming();
        // Rebuilt with the timer stopped, since the compaction closes the gaps. Dead and live
        // lists alternate, so survivors are spread out and have to be moved rather than left in
        // one block.
        for (size_t i = 0; i < live.size(); i++) {
            Cell dead{0, 0, 0};
            NewObject(&dead, 4, List);
            NewObject(&live[i], 4, List);
            // Cleared only after the live list is made, so both exist at once and the dead one
            // leaves a gap beside it.
            ClearCell(&dead);
        }
        state.ResumeTiming();
        Compact();
    }
    // The lists made per pass: 20,000 dead and 20,000 live.
    state.SetItemsProcessed(int64_t(state.iterations()) * 40000);
}
BENCHMARK(BM_CompactFullArena);

// Distinct names of 3 to 10 letters, spread over the buckets as real
// identifiers are.
std::vector<std::string> Names(int n) {
    std::vector<std::string> names;
    uint32_t seed = 12345;
    // A linear congruential generator; unsigned overflow wraps modulo 2^32 by definition. The high
    // 16 bits are used because the low bits of such a generator repeat quickly. The first draw is
    // 54236, whose remainder by 8 is 4, so the first name has 3 + 4 = 7 letters.
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int i = 0; i < n; i++) {
        std::string name(3 + next() % 8, 'a');
        for (char& c : name)
            c = char('a' + next() % 26);
        // The index makes every name distinct even if two draw the same letters.
        names.push_back(name + std::to_string(i));
    }
    return names;
}

void BM_InternExisting(benchmark::State& state) {
    Fresh();
    std::vector<std::string> names = Names(int(state.range(0)));
    for (const std::string& name : names)
        InternWord(name.c_str());
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(InternWord(names[i].c_str()));
        if (++i == names.size()) i = 0;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_InternExisting)->Arg(1000)->Arg(10000);

void BM_InternNew(benchmark::State& state) {
    std::vector<std::string> names = Names(10000);
    for (auto _ : state) {
        state.PauseTiming();
        // Empties the word table before each pass; otherwise later passes would find the names
        // already interned and time lookups instead.
        Fresh();
        state.ResumeTiming();
        for (const std::string& name : names)
            benchmark::DoNotOptimize(InternWord(name.c_str()));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
}
BENCHMARK(BM_InternNew);

// Interning known names in each character mode (0 single-byte, 2 UTF-8), on
// ASCII names and on Cyrillic ones: the cost of the UTF-8 walk and folding.
void BM_InternExistingInMode(benchmark::State& state) {
    Fresh();
    // Set before any name is interned, so the names are stored and looked up in the same mode.
    SetCharMode(int(state.range(0)));
    std::vector<std::string> names = Names(1000);
    if (state.range(1)) // the same names with each letter a Cyrillic one
        for (std::string& name : names) {
            std::string cyrillic;
            // Maps a to p onto the 16 letters D0 B0 to D0 BF, and q to z onto the first ten again,
            // so one lead byte serves all. Digits are kept, and the index in them still keeps the
            // names distinct.
            for (char c : name)
                cyrillic += c >= 'a' && c <= 'z' ? std::string("\xD0") + char(0xB0 + (c - 'a') % 16)
                                                 : std::string(1, c);
            name = cyrillic;
        }
    for (const std::string& name : names)
        InternWord(name.c_str());
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(InternWord(names[i].c_str()));
        if (++i == names.size()) i = 0;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    // The mode is kernel-wide, so it is put back for the benchmarks that run next.
    SetCharMode(kSingleByteMode);
}
// All four combinations: each mode with ASCII and with Cyrillic names.
BENCHMARK(BM_InternExistingInMode)->ArgsProduct({{0, 2}, {0, 1}});

void BM_LookupProcedure(benchmark::State& state) {
    Fresh();
    std::vector<std::string> names = Names(int(state.range(0)));
    std::vector<Cell> words;
    for (const std::string& name : names) {
        Cell word{Word, 0, InternWord(name.c_str())};
        // The last field is the running index, giving each name a different primitive cell.
        Cell prim{Primitive, 1, uint32_t(words.size())};
        Bind(&prim, &word, kKeySys);
        words.push_back(word);
    }
    Cell out{0, 0, 0};
    size_t i = 0;
    for (auto _ : state) {
        LookupProcedure(&words[i], &out, kKeySys);
        benchmark::DoNotOptimize(out);
        if (++i == words.size()) i = 0;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_LookupProcedure)->Arg(300)->Arg(10000);

void BM_LookupValueThroughLocals(benchmark::State& state) {
    Fresh();
    Cell word{Word, 0, InternWord("counter")};
    Cell value{Number, 0, 0};
    // The value is bound before the local is made, and nothing is stored in the local afterwards,
    // so it stays Vacant throughout the loop.
    Bind(&value, &word, ~kKeySys);
    FindOrMakeLocal(&word); // a Vacant local: the lookup goes on outward
    Cell out{0, 0, 0};
    for (auto _ : state) {
        LookupValue(&word, &out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_LookupValueThroughLocals);

} // namespace
