// Whole-file primitives: read a file into a text, into memory or into a
// global block; write texts and memory to files; load program text, plain or
// enciphered; write enciphered files; test for a file; end the program.
// None keeps a file open after it returns.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The global memory block that `filetoglobal` made last; the record layer
// takes it as its current memory block.
extern uintptr_t CurrentMemoryBlock;

// Reads the whole file at `path` into `bytes`; false when it cannot be opened
// or read (the system's error is kept for `erros`).
bool ReadWholeFile(const char* path, std::string* bytes);

// Primitives.
void FileSizePrimitive();
void FileToStringPrimitive();
void FileToMemoryPrimitive();
void FileToGlobalPrimitive();
void MemoryToFilePrimitive();
void SaveStringPrimitive();
void FloadPrimitive();
void EloadPrimitive();
void EncodeFilePrimitive();
void FileExistsPrimitive(); // `file?`
void QuitPrimitive();       // `.quit`

} // namespace host
