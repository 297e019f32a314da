#include "platform/files.h"

#include "platform/win32/last_error.h"

#include <windows.h>

namespace platform {

namespace {

HANDLE AsHandle(FileHandle file) {
    return reinterpret_cast<HANDLE>(file);
}

FileHandle Opened(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE) {
        KeepLastError();
        return kNoFile;
    }
    return reinterpret_cast<FileHandle>(handle);
}

} // namespace

FileHandle OpenForReading(const char* path) {
    return Opened(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

FileHandle CreateForWriting(const char* path) {
    return Opened(CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool FileSizeOf(FileHandle file, uint64_t* size) {
    LARGE_INTEGER n;
    if (!GetFileSizeEx(AsHandle(file), &n)) return KeepLastError(), false;
    *size = uint64_t(n.QuadPart);
    return true;
}

bool ReadExactly(FileHandle file, void* buffer, size_t n) {
    char* p = static_cast<char*>(buffer);
    while (n > 0) {
        DWORD chunk = n > 0x40000000u ? 0x40000000u : DWORD(n);
        DWORD got = 0;
        if (!ReadFile(AsHandle(file), p, chunk, &got, nullptr)) return KeepLastError(), false;
        if (got == 0) {
            SetLastError(ERROR_HANDLE_EOF);
            return KeepLastError(), false;
        }
        p += got;
        n -= got;
    }
    return true;
}

bool WriteAll(FileHandle file, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        DWORD chunk = n > 0x40000000u ? 0x40000000u : DWORD(n);
        DWORD put = 0;
        if (!WriteFile(AsHandle(file), p, chunk, &put, nullptr) || put == 0)
            return KeepLastError(), false;
        p += put;
        n -= put;
    }
    return true;
}

bool CloseFile(FileHandle file) {
    if (!CloseHandle(AsHandle(file))) return KeepLastError(), false;
    return true;
}

bool PathExists(const char* path) {
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

uintptr_t GlobalAllocate(size_t n) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, n);
    if (!block) KeepLastError();
    return reinterpret_cast<uintptr_t>(block);
}

void* GlobalLockBlock(uintptr_t handle) {
    return GlobalLock(reinterpret_cast<HGLOBAL>(handle));
}

void GlobalFreeBlock(uintptr_t handle) {
    HGLOBAL block = reinterpret_cast<HGLOBAL>(handle);
    while (GlobalUnlock(block)) {
    }
    GlobalFree(block);
}

} // namespace platform
