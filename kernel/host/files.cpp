#include "kernel/host/files.h"

#include "kernel/host/cipher.h"
#include "kernel/host/paths.h"
#include "kernel/host/services.h"
#include "kernel/reader/loader.h"
#include "kernel/values/values.h"
#include "platform/files.h"

#include <cstdlib>
#include <cstring>

namespace host {

using namespace values;

uintptr_t CurrentMemoryBlock;

namespace {

void SetNothing() {
    MakeCell(Nothing, 0, 0, &ResultCell);
}

// The name input, popped into ResultCell so that an error shows it, and the
// path composed from it. A path too long to compose is refused.
void PopPath(PathRule rule, char* path) {
    const char* name = PopTextPointer();
    if (!ComposePath(rule, name, path)) RaiseError(errdnl);
}

// Opens `path` for reading and gives its size; errdnl (showing ResultCell)
// when it cannot be opened or is too large to hold.
platform::FileHandle OpenSized(const char* path, size_t* size) {
    platform::FileHandle file = platform::OpenForReading(path);
    if (file == platform::kNoFile) RaiseError(errdnl);
    uint64_t n = 0;
    if (!platform::FileSizeOf(file, &n) || n >= UINT32_MAX) {
        platform::CloseFile(file);
        RaiseError(errdnl);
    }
    *size = size_t(n);
    return file;
}

// Reads the file or raises errdnl with the name shown from ResultCell.
void ReadOrRaise(const char* path, std::string* bytes) {
    if (!ReadWholeFile(path, bytes)) RaiseError(errdnl);
}

// Creates `path` and writes `n` bytes: erros when it cannot be created,
// errdnl when the write or the close fails.
void WriteFileOrRaise(const char* path, const void* data, size_t n) {
    platform::FileHandle file = platform::CreateForWriting(path);
    if (file == platform::kNoFile) RaiseError(erros);
    bool written = platform::WriteAll(file, data, n);
    bool closed = platform::CloseFile(file);
    if (!written || !closed) RaiseError(errdnl);
}

// Program text for the loader: the bytes up to the first zero byte.
void LoadText(std::string* bytes) {
    bytes->push_back(0);
    reader::LoadProcedures(bytes->c_str());
}

} // namespace

bool ReadWholeFile(const char* path, std::string* bytes) {
    platform::FileHandle file = platform::OpenForReading(path);
    if (file == platform::kNoFile) return false;
    uint64_t n = 0;
    bool ok = platform::FileSizeOf(file, &n) && n < UINT32_MAX;
    if (ok) {
        bytes->resize(size_t(n));
        ok = platform::ReadExactly(file, bytes->data(), size_t(n));
    }
    bool closed = platform::CloseFile(file);
    return ok && closed;
}

void FileSizePrimitive() {
    char path[kPathBytes];
    PopPath(PathRule::AsGiven, path);
    size_t size = 0;
    platform::FileHandle file = OpenSized(path, &size);
    if (!platform::CloseFile(file)) RaiseError(errdnl);
    MakeNumber(double(size), &ResultCell);
}

void FileToStringPrimitive() {
    char path[kPathBytes];
    PopPath(PathRule::AsGiven, path);
    std::string bytes;
    ReadOrRaise(path, &bytes);
    NewTextObject(&ResultCell, uint32_t(bytes.size()));
    std::memcpy(StringData(&ResultCell), bytes.data(), bytes.size());
}

void FileToMemoryPrimitive() {
    char path[kPathBytes];
    PopPath(PathRule::AsGiven, path);
    size_t size = 0;
    platform::FileHandle file = OpenSized(path, &size);
    void* block = std::malloc(size ? size : 1);
    if (!block) {
        platform::CloseFile(file);
        RaiseError(errdnl);
    }
    bool read = platform::ReadExactly(file, block, size);
    bool closed = platform::CloseFile(file);
    if (!read || !closed) {
        std::free(block);
        RaiseError(errdnl);
    }
    MakeNumber(double(reinterpret_cast<uintptr_t>(block)), &ResultCell);
}

void FileToGlobalPrimitive() {
    char path[kPathBytes];
    PopPath(PathRule::AsGiven, path);
    size_t size = 0;
    platform::FileHandle file = OpenSized(path, &size);
    uintptr_t handle = platform::GlobalAllocate(size);
    void* block = handle ? platform::GlobalLockBlock(handle) : nullptr;
    bool read = block && platform::ReadExactly(file, block, size);
    bool closed = platform::CloseFile(file);
    if (!read || !closed) {
        if (handle) platform::GlobalFreeBlock(handle);
        RaiseError(errdnl);
    }
    CurrentMemoryBlock = handle;
    MakeNumber(double(handle), &ResultCell);
}

void MemoryToFilePrimitive() {
    int32_t length = PopInteger();
    intptr_t address = PopAddress();
    char path[kPathBytes];
    PopPath(PathRule::AsGiven, path);
    if (length < 0 || (length > 0 && address == 0)) {
        MakeNumber(length < 0 ? length : 0, &ResultCell);
        RaiseError(errdnl);
    }
    WriteFileOrRaise(path, reinterpret_cast<const void*>(address), size_t(length));
    SetNothing();
}

// The text may be empty: that writes an empty file.
void SaveStringPrimitive() {
    PopValue(&WorkCell2);
    ToText(&WorkCell2);
    if (WorkCell2.type != Word && WorkCell2.type != String) {
        MoveCell(&WorkCell2, &ResultCell);
        RaiseError(errdnl);
    }
    char path[kPathBytes];
    PopPath(PathRule::CodeFolder, path);
    const char* text = WordText(&WorkCell2);
    WriteFileOrRaise(path, text, std::strlen(text));
    ClearCell(&WorkCell2);
    SetNothing();
}

void FloadPrimitive() {
    char path[kPathBytes];
    PopPath(PathRule::CodeFolder, path);
    std::string bytes;
    ReadOrRaise(path, &bytes);
    LoadText(&bytes);
    SetNothing();
}

void EloadPrimitive() {
    char path[kPathBytes];
    PopPath(PathRule::BesideKernel, path);
    std::string bytes;
    ReadOrRaise(path, &bytes);
    CipherBytes(bytes.data(), bytes.size());
    LoadText(&bytes);
    SetNothing();
}

// Every source is read before the output is created, so a missing source
// leaves an existing output file as it was.
void EncodeFilePrimitive() {
    PopListOnly(&WorkCell2);
    char path[kPathBytes];
    PopPath(PathRule::CodeFolder, path);
    std::string joined;
    while (ListCount(&WorkCell2) > 0) {
        NextElem(&WorkCell2, &ResultCell); // the element is shown if it fails
        RequireText(&ResultCell);
        char source[kPathBytes];
        if (!ComposePath(PathRule::CodeFolder, WordText(&ResultCell), source)) RaiseError(errdnl);
        std::string bytes;
        ReadOrRaise(source, &bytes);
        joined += bytes;
    }
    CipherBytes(joined.data(), joined.size());
    WriteFileOrRaise(path, joined.data(), joined.size());
    SetNothing();
}

void FileExistsPrimitive() {
    const char* path = PopTextPointer();
    MakeBoolean(platform::PathExists(path), &ResultCell);
}

void QuitPrimitive() {
    QuitKernel();
}

} // namespace host
