/*
 * Implements file access, movable global memory blocks and read-only file mappings on Win32
 * handles. Handles travel as plain integers, and Opened turns the system's invalid handle into
 * kNoFile, so callers compare with one value. The transfer loops either move all n bytes or return
 * false, perhaps after moving some of them. MapForReading builds on OpenForReading and FileSizeOf,
 * and a successful mapping holds its file open until CloseMapping.
 */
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
    // Sharing for writing lets the open succeed while another program has the file open for
    // writing, so the contents can change during reading.
    return Opened(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

FileHandle CreateForWriting(const char* path) {
    // Share mode 0 keeps other opens out until the handle is closed, and CREATE_ALWAYS empties a
    // file that already exists.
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
        // ReadFile counts in 32 bits, so large requests go in pieces of at most 1 GiB: 0x50000000
        // bytes take 0x40000000 first and then 0x10000000.
        DWORD chunk = n > 0x40000000u ? 0x40000000u : DWORD(n);
        DWORD got = 0;
        if (!ReadFile(AsHandle(file), p, chunk, &got, nullptr)) return KeepLastError(), false;
        // At the end of the file ReadFile succeeds with 0 bytes and sets no error of its own, so
        // one is set here for KeepLastError to pick up.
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
        // A write that succeeds with 0 bytes counts as a failure; otherwise n would never shrink
        // and the loop would not end.
        if (!WriteFile(AsHandle(file), p, chunk, &put, nullptr) || put == 0)
            return KeepLastError(), false;
        p += put;
        n -= put;
    }
    return true;
}

bool WriteAt(FileHandle file, uint64_t offset, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        DWORD chunk = n > 0x40000000u ? 0x40000000u : DWORD(n);
        // On a handle opened without overlapped mode, this block only supplies the position and
        // the write still waits. The offset is split into halves: 0x100000005 gives Offset 5 and
        // OffsetHigh 1.
        OVERLAPPED at{};
        at.Offset = DWORD(offset);
        at.OffsetHigh = DWORD(offset >> 32);
        DWORD put = 0;
        if (!WriteFile(AsHandle(file), p, chunk, &put, &at) || put == 0)
            return KeepLastError(), false;
        p += put;
        n -= put;
        offset += put;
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
    // GlobalUnlock returns nonzero while locks remain, so this undoes nested GlobalLockBlock calls
    // before the block is freed. Pointers from those locks end here.
    while (GlobalUnlock(block)) {
    }
    GlobalFree(block);
}

bool FreedByFree(uintptr_t) {
    return false;
}

void GlobalUnlockBlock(uintptr_t handle) {
    GlobalUnlock(reinterpret_cast<HGLOBAL>(handle));
}

bool GlobalResize(uintptr_t handle, size_t n) {
    HGLOBAL block = reinterpret_cast<HGLOBAL>(handle);
    // A size of 0 would discard the contents of a movable block instead of shrinking it, so 1 byte
    // is asked for. The result must be the same handle, because the caller goes on using the old
    // one.
    if (GlobalReAlloc(block, n ? n : 1, GMEM_MOVEABLE | GMEM_SHARE) != block)
        return KeepLastError(), false;
    return true;
}

size_t GlobalSizeOf(uintptr_t handle) {
    return GlobalSize(reinterpret_cast<HGLOBAL>(handle));
}

bool MapForReading(const char* path, ReadOnlyMapping* out) {
    FileHandle file = OpenForReading(path);
    if (file == kNoFile) return false;
    uint64_t size = 0;
    if (!FileSizeOf(file, &size) || size > SIZE_MAX / 2) {
        CloseHandle(AsHandle(file));
        return false;
    }
    ReadOnlyMapping m;
    m.file = file;
    m.size = size_t(size);
    if (size > 0) { // an empty file cannot be mapped
        HANDLE mapping = CreateFileMappingA(AsHandle(file), nullptr, PAGE_READONLY, 0, 0, nullptr);
        void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
        if (!view) {
            // Keep the code before the handles are closed, since CloseHandle may change it. *out
            // is written only on success.
            KeepLastError();
            if (mapping) CloseHandle(mapping);
            CloseHandle(AsHandle(file));
            return false;
        }
        m.mapping = reinterpret_cast<intptr_t>(mapping);
        m.view = static_cast<const uint8_t*>(view);
    }
    *out = m;
    return true;
}

void CloseMapping(ReadOnlyMapping* m) {
    if (m->mapping) CloseHandle(reinterpret_cast<HANDLE>(m->mapping));
    if (m->view) UnmapViewOfFile(m->view);
    if (m->file != kNoFile) CloseHandle(AsHandle(m->file));
    *m = ReadOnlyMapping{};
}

} // namespace platform
