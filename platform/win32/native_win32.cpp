/*
 * Finds and loads DLLs, starts and ends OLE, and converts ANSI, UTF-16 and GUID texts through
 * system calls. The GUID functions go through the two text conversions, since the COM calls work
 * on wide text.
 */
#include "platform/native.h"

#include <windows.h>

#include <objbase.h>
#include <ole2.h>

namespace platform {

void* FindLoadedLibrary(const char* name, const std::string&) {
    // This adds no reference, so the result must not be paired with ReleaseLibrary.
    return reinterpret_cast<void*>(GetModuleHandleA(name));
}

// The program's folder heads PATH while the kernel runs, and the system
// looks in the program's own folder first anyway.
void* LoadLibraryNamed(const char* name, const std::string&) {
    return reinterpret_cast<void*>(LoadLibraryA(name));
}

void* FindExport(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void ReleaseLibrary(void* library) {
    FreeLibrary(static_cast<HMODULE>(library));
}

void ComStart() {
    // OLE is set up for the calling thread alone, so ComEnd must run on the same thread.
    OleInitialize(nullptr);
}

void ComEnd() {
    OleUninitialize();
}

std::u16string AnsiToUtf16(std::string_view text) {
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    std::u16string out(size_t(n), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()),
                        reinterpret_cast<wchar_t*>(out.data()), n);
    return out;
}

std::string Utf16ToAnsi(const char16_t* text) {
    auto wide = reinterpret_cast<const wchar_t*>(text);
    // Length -1 counts the terminator: "abc" gives n = 4, and the resize below cuts it to 3. n is
    // 1 for an empty text and 0 on failure.
    int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide, -1, out.data(), n, nullptr, nullptr);
    out.resize(size_t(n - 1));
    return out;
}

std::string FormatGuid(const unsigned char bytes[16]) {
    GUID guid;
    memcpy(&guid, bytes, 16);
    wchar_t wide[40] = {};
    // The text takes 38 characters and a terminator, so 40 is enough.
    StringFromGUID2(guid, wide, 40);
    return Utf16ToAnsi(reinterpret_cast<const char16_t*>(wide));
}

bool ParseGuid(const char* text, unsigned char bytes[16]) {
    std::u16string wide = AnsiToUtf16(text);
    GUID guid;
    // `bytes` is written only after the text has parsed.
    if (FAILED(CLSIDFromString(reinterpret_cast<LPCOLESTR>(wide.c_str()), &guid))) return false;
    memcpy(bytes, &guid, 16);
    return true;
}

} // namespace platform
