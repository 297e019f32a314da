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
bool CloseFile(FileHandle file);
// True when a file or a folder exists at the path.
bool PathExists(const char* path);

// Global memory blocks: movable and shareable, named by a handle that is
// never 0. A locked block stays at its address until it is unlocked.
uintptr_t GlobalAllocate(size_t n); // 0 when no block could be had
void* GlobalLockBlock(uintptr_t handle);
void GlobalFreeBlock(uintptr_t handle);

} // namespace platform
