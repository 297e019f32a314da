// Reads arbitrary bytes as a record container and as a value stream. The
// first byte picks how: a file opened with `openreadfile` or a memory block
// read through `openreadhandle`, walked by offsets and keys; or a file read
// with `openfiler` and `fileread` to its end.
#include "fuzz/reader/kernel_setup.h"

#include "kernel/host/files.h"
#include "kernel/host/records.h"
#include "platform/files.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace values;

// The file each input is written to; removed when the fuzzer exits.
struct InputFile {
    std::string path = "/tmp/ambrel-fuzz-records-" + std::to_string(getpid()) + ".bin";
    ~InputFile() { std::remove(path.c_str()); }
};

const std::string& InputPath() {
    static InputFile file;
    return file.path;
}

void PushNumber(double v) {
    Cell cell{0, 0, 0};
    MakeNumber(v, &cell);
    PushValue(&cell);
}

void PushWord(const std::string& text) {
    Cell cell{0, 0, 0};
    MakeText(Word, text.c_str(), &cell);
    PushValue(&cell);
    ClearCell(&cell);
}

// Runs a primitive on the inputs just pushed. An error may leave inputs on
// the stack, as the Engine's unwinding would remove them: they are dropped
// here. Gives false when it raised.
bool Call(int16_t top, void (*primitive)()) {
    bool ok = values::CatchRaise(primitive) == 0;
    while (CurrentProcess->top > top) {
        Cell left{0, 0, 0};
        PopValue(&left);
        ClearCell(&left);
    }
    return ok;
}

double ResultNumber() {
    return ResultCell.type == Number ? NumberOf(&ResultCell) : -1;
}

// Walks the tree from offset 0: each record's fields and payload, children by
// the keys found in it, and its children in turn. At most `budget` records.
void WalkContainer() {
    const char* keys[] = {"name", "page", "object", "", "kv2"};
    std::deque<double> offsets{0};
    int budget = 64;
    while (!offsets.empty() && budget-- > 0) {
        double offset = offsets.front();
        offsets.pop_front();
        int16_t top = CurrentProcess->top;
        PushNumber(offset);
        if (!Call(top, host::RecordLengthPrimitive)) continue;
        double length = ResultNumber();
        PushNumber(offset);
        Call(top, host::RecordDataPrimitive);
        PushNumber(offset);
        if (!Call(top, host::RecordKeyPrimitive)) continue;
        std::string key = WordText(&ResultCell);
        PushNumber(offset);
        if (!Call(top, host::RecordDataOffsetPrimitive)) continue;
        double child = ResultNumber();
        for (const char* wanted : keys) {
            PushNumber(offset);
            PushWord(wanted);
            Call(top, host::KeyDataPrimitive);
            PushNumber(offset);
            PushWord(wanted);
            Call(top, host::KeyStringPrimitive);
        }
        PushNumber(offset);
        PushWord(key);
        if (Call(top, host::KeyOffsetPrimitive) && ResultCell.type == Number)
            offsets.push_back(NumberOf(&ResultCell));
        // The payload as children, each next one behind the last.
        for (int n = 0; n < 8 && child < offset + length; n++) {
            offsets.push_back(child);
            PushNumber(child);
            if (!Call(top, host::RecordLengthPrimitive) || ResultNumber() <= 0) break;
            child += ResultNumber();
        }
        char copy[16];
        PushNumber(double(reinterpret_cast<uintptr_t>(copy)));
        PushNumber(offset);
        PushNumber(length < 16 ? length : 16);
        Call(top, host::CopyRecordDataPrimitive);
    }
}

// Reads values to the end of the stream (where fileread raises).
void ReadStream() {
    for (int n = 0; n < 4096; n++) {
        int16_t top = CurrentProcess->top;
        if (!Call(top, host::FileReadPrimitive)) return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    uint8_t mode = data[0];
    data++;
    size--;
    fuzzsetup::FreshKernel(false);
    const std::string& path = InputPath();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    int16_t top = CurrentProcess->top;
    switch (mode % 3) {
    case 0:
        PushWord(path);
        if (Call(top, host::OpenReadFilePrimitive)) WalkContainer();
        Call(top, host::CloseReadPrimitive);
        break;
    case 1: {
        uintptr_t block = platform::GlobalAllocate(size);
        void* base = platform::GlobalLockBlock(block);
        if (size) std::memcpy(base, data, size);
        platform::GlobalUnlockBlock(block);
        PushNumber(double(block));
        if (Call(top, host::OpenReadHandlePrimitive)) WalkContainer();
        Call(top, host::CloseReadPrimitive);
        host::CurrentMemoryBlock = 0;
        platform::GlobalFreeBlock(block);
        break;
    }
    case 2:
        PushWord(path);
        if (Call(top, host::OpenFileRPrimitive)) ReadStream();
        Call(top, host::CloseFilePrimitive);
        break;
    }
    ClearCell(&ResultCell);
    return 0;
}
