// Record files: 100,000 small items written through the record primitives
// and read back by key, beside plain writes and a plain read of the same
// bytes. The items sit in 1000 records of 100, as a project holds its pages.
#include "kernel/host/files.h"
#include "kernel/host/records.h"
#include "kernel/start/start.h"
#include "kernel/values/values.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace values;

constexpr int kGroups = 1000;
constexpr int kItemsPerGroup = 100;
// The eight digits are the value of each item. WriteContainer passes their address with the length
// 8 and BM_PlainWriteItems appends them as a C string, so the terminating zero is written by
// neither.
constexpr char kPayload[] = "12345678";

std::string BenchPath() {
    return (std::filesystem::temp_directory_path() / "ambrel-bench-records.kv2").string();
}

// The key words, interned once.
struct Keys {
    // Item keys repeat in every group: i0 to i99 occur under each of g0 to g999, so an item is
    // identified only together with its group.
    std::vector<Cell> groups, items;
    // Built after engine::SetupKernel in each benchmark, since MakeText needs the kernel's word
    // table to be ready.
    Keys() {
        for (int g = 0; g < kGroups; g++)
            groups.push_back(Make("g" + std::to_string(g)));
        for (int i = 0; i < kItemsPerGroup; i++)
            items.push_back(Make("i" + std::to_string(i)));
    }
    static Cell Make(const std::string& text) {
        Cell cell{0, 0, 0};
        MakeText(Word, text.c_str(), &cell);
        return cell;
    }
};

void Push(const Cell& cell) {
    Cell copy = cell;
    PushValue(&copy);
}

void PushNumber(double v) {
    Cell cell{0, 0, 0};
    MakeNumber(v, &cell);
    PushValue(&cell);
}

// The local cell is cleared only after the push, so the text has its place on the stack before
// this function gives up its own hold on it.
void PushText(const std::string& text) {
    Cell cell{0, 0, 0};
    MakeText(String, text.c_str(), &cell);
    PushValue(&cell);
    ClearCell(&cell);
}

// A primitive takes its inputs from the value stack, so they are pushed first, in order. A nonzero
// result of CatchRaise means it raised an error; aborting keeps a failed run from being timed as a
// fast one.
void Run(void (*primitive)()) {
    if (CatchRaise(primitive) != 0) std::abort();
}

// Calls nest as the container does: the file is opened, then each group is opened, filled and
// closed, then the file is closed. One call makes 1000 x 100 = 100,000 item writes.
void WriteContainer(const Keys& keys, const std::string& path) {
    PushText(path);
    Push(Keys::Make("bench"));
    Run(host::OpenWriteFilePrimitive);
    for (int g = 0; g < kGroups; g++) {
        Push(keys.groups[size_t(g)]);
        Run(host::OpenRecordPrimitive);
        for (int i = 0; i < kItemsPerGroup; i++) {
            Push(keys.items[size_t(i)]);
            // The address travels as a Logo number. A double holds every integer up to 2^53
            // exactly, so an address below that arrives unchanged.
            PushNumber(double(reinterpret_cast<uintptr_t>(kPayload)));
            PushNumber(8);
            Run(host::WriteItemPrimitive);
        }
        Run(host::CloseRecordPrimitive);
    }
    Run(host::CloseWritePrimitive);
}

void BM_RecordWrite(benchmark::State& state) {
    start::SetupKernel();
    Keys keys;
    std::string path = BenchPath();
    for (auto _ : state)
        WriteContainer(keys, path);
    state.SetItemsProcessed(int64_t(state.iterations()) * kGroups * kItemsPerGroup);
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(BM_RecordWrite)->Unit(benchmark::kMillisecond);

// The same bytes written item by item through a buffered stream.
void BM_PlainWriteItems(benchmark::State& state) {
    std::string path = BenchPath();
    std::vector<std::string> items;
    for (int i = 0; i < kItemsPerGroup; i++) {
        std::string key = "i" + std::to_string(i);
        // The length counts its own four bytes, the key, the key's terminating zero and the
        // payload: i7 gives 4 + 2 + 1 + 8 = 15, and i42 gives 16.
        uint32_t length = uint32_t(4 + key.size() + 1 + 8);
        std::string item(reinterpret_cast<const char*>(&length), 4);
        items.push_back(item + key + '\0' + kPayload);
    }
    size_t bytes = 0;
    for (auto _ : state) {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        // Reset on each pass, so after the loop it holds the bytes of one pass: 1590 for the items
        // of each group plus 8890 for all group headers, 1,598,890 in total.
        bytes = 0;
        for (int g = 0; g < kGroups; g++) {
            // Four zero bytes stand where an item has its length. The write below takes size() + 1
            // bytes to include the string's terminating zero, so g12 takes 4 + 3 + 1 = 8.
            std::string group = std::string(4, '\0') + "g" + std::to_string(g);
            std::fwrite(group.data(), 1, group.size() + 1, out);
            bytes += group.size() + 1;
            for (const std::string& item : items) {
                std::fwrite(item.data(), 1, item.size(), out);
                bytes += item.size();
            }
        }
        std::fclose(out);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kGroups * kItemsPerGroup);
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}
BENCHMARK(BM_PlainWriteItems)->Unit(benchmark::kMillisecond);

// The whole container's bytes in one write, and in one read.
void BM_PlainWriteWhole(benchmark::State& state) {
    start::SetupKernel();
    Keys keys;
    std::string path = BenchPath();
    WriteContainer(keys, path);
    std::string bytes;
    host::ReadWholeFile(path.c_str(), &bytes);
    for (auto _ : state) {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
}
BENCHMARK(BM_PlainWriteWhole)->Unit(benchmark::kMillisecond);

void BM_PlainRead(benchmark::State& state) {
    start::SetupKernel();
    Keys keys;
    std::string path = BenchPath();
    WriteContainer(keys, path);
    std::string bytes;
    for (auto _ : state) {
        host::ReadWholeFile(path.c_str(), &bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

// Every item found by its group's key and its own, and its value read.
void BM_RecordReadByKey(benchmark::State& state) {
    start::SetupKernel();
    Keys keys;
    std::string path = BenchPath();
    WriteContainer(keys, path);
    for (auto _ : state) {
        PushText(path);
        Run(host::OpenReadFilePrimitive);
        for (int g = 0; g < kGroups; g++) {
            PushNumber(0);
            Push(keys.groups[size_t(g)]);
            Run(host::KeyOffsetPrimitive);
            double group = NumberOf(&ResultCell);
            for (int i = 0; i < kItemsPerGroup; i++) {
                PushNumber(group);
                Push(keys.items[size_t(i)]);
                Run(host::KeyDataPrimitive);
                if (ResultCell.type != Number) std::abort();
            }
        }
        Run(host::CloseReadPrimitive);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kGroups * kItemsPerGroup);
    std::filesystem::remove(path);
}
BENCHMARK(BM_RecordReadByKey)->Unit(benchmark::kMillisecond);

} // namespace
