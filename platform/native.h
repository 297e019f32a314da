// Libraries, COM start and end, UTF-16 texts and GUID texts: what the native
// bridge asks of the operating system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// A library already in the process under that name, or null. The handle
// adds no reference: it must never be released.
void* FindLoadedLibrary(const char* name, const std::string& programFolder);
// Loads a library: on Linux the program's folder first, then the loader's own
// search; on Windows the system's search order. Null when it cannot load.
void* LoadLibraryNamed(const char* name, const std::string& programFolder);
void* FindExport(void* library, const char* name);
void ReleaseLibrary(void* library);

// The COM library for the calling thread (nothing to do on Linux).
void ComStart();
void ComEnd();

// Between the ANSI code page (Linux: the locale's character set) and UTF-16
// (little-endian units). Characters with no form in the target become the
// system's default character.
std::u16string AnsiToUtf16(std::string_view text);
std::string Utf16ToAnsi(const char16_t* text);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
std::string FormatGuid(const unsigned char bytes[16]);
// Parses that form into `bytes`; false when it does not parse.
bool ParseGuid(const char* text, unsigned char bytes[16]);

} // namespace platform
