// Host services and the scheduler: the cipher over an application-sized
// file, whole-file reads, and one switch at the scheduling point.
#include "kernel/engine/engine.h"
#include "kernel/engine/processes.h"
#include "kernel/host/cipher.h"
#include "kernel/host/files.h"
#include "kernel/start/start.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

void BM_CipherBytes(benchmark::State& state) {
    std::string bytes(size_t(state.range(0)), 'x');
    for (auto _ : state) {
        host::CipherBytes(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CipherBytes)->Arg(4096)->Arg(1 << 20);

void BM_ReadWholeFile(benchmark::State& state) {
    auto path = std::filesystem::temp_directory_path() / "ambrel-bench-read.bin";
    std::ofstream(path, std::ios::binary) << std::string(size_t(state.range(0)), 'r');
    std::string bytes;
    for (auto _ : state) {
        host::ReadWholeFile(path.string().c_str(), &bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
    std::filesystem::remove(path);
}
BENCHMARK(BM_ReadWholeFile)->Arg(64 << 10)->Arg(1 << 20);

// A ring of n runnable Processes: each iteration is one switch.
void BM_SchedulingPoint(benchmark::State& state) {
    start::SetupKernel();
    for (int i = 1; i < state.range(0); i++) {
        values::Process* p = engine::NewProcess();
        p->next = values::CurrentProcess->next;
        values::CurrentProcess->next = p;
    }
    for (auto _ : state)
        engine::SchedulingPoint();
    start::SetupKernel(); // drops the records
}
BENCHMARK(BM_SchedulingPoint)->Arg(2)->Arg(40);

} // namespace
