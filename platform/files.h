// Whole-file access and global memory blocks behind the platform interface.
// A failing call keeps the system's error code for SystemErrorText.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

using FileHandle = intptr_t;
constexpr FileHandle kNoFile = -1;

// Opens an existing file for reading; others may read and write it meanwhile.
FileHandle OpenForReading(const char* path);
// Creates the file, replacing an existing one, for reading and writing.
FileHandle CreateForWriting(const char* path);
bool FileSizeOf(FileHandle file, uint64_t* size);
// Reads exactly n bytes; false on a failure or an early end of the file.
bool ReadExactly(FileHandle file, void* buffer, size_t n);
bool WriteAll(FileHandle file, const void* data, size_t n);
// Writes n bytes at offset. Where the file's own position is afterwards
// differs between systems: a caller that uses WriteAt uses it for every write.
bool WriteAt(FileHandle file, uint64_t offset, const void* data, size_t n);
bool CloseFile(FileHandle file);
// True when a file or a folder exists at the path.
bool PathExists(const char* path);

// Global memory blocks: movable and shareable, named by a handle that is
// never 0. A locked block stays at its address until it is unlocked.
uintptr_t GlobalAllocate(size_t n); // 0 when no block could be had
void* GlobalLockBlock(uintptr_t handle);
void GlobalFreeBlock(uintptr_t handle);
// True when `handle` names a block of this table that Logo code frees with
// `free` (POSIX, whose handles are small numbers no allocation returns as
// an address). False on Windows, where Logo code calls GlobalFree itself.
bool FreedByFree(uintptr_t handle);
void GlobalUnlockBlock(uintptr_t handle);
// Resizes the block, keeping its first bytes; its handle stays the same.
bool GlobalResize(uintptr_t handle, size_t n);
// The block's size in bytes, or 0 when the handle names no block.
size_t GlobalSizeOf(uintptr_t handle);

// A whole file mapped read-only. An empty file has no view (view null, size
// 0). `mapping` is the system's mapping object (0 where there is none).
struct ReadOnlyMapping {
    FileHandle file = kNoFile;
    intptr_t mapping = 0;
    const uint8_t* view = nullptr;
    size_t size = 0;
};
// Opens the file for reading (the OpenForReading rule) and maps it; false
// when it cannot be opened or mapped, with nothing left open.
bool MapForReading(const char* path, ReadOnlyMapping* out);
// Unmaps the view, closes the mapping and the file; `m` becomes empty.
void CloseMapping(ReadOnlyMapping* m);

} // namespace platform
