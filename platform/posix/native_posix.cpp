#include "platform/native.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <iconv.h>
#include <langinfo.h>

namespace platform {

namespace {

// A bare file name is looked for in the program's folder first: dlopen's own
// search does not look there, whatever PATH says.
std::string InFolder(const char* name, const std::string& folder) {
    if (folder.empty() || std::strchr(name, '/')) return {};
    return folder + name;
}

// dlopen with RTLD_NOLOAD adds a reference to a library that is loaded; it is
// dropped at once, so the kernel never holds one for a library it did not load.
void* Loaded(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle;
}

// Converts `in` with `cd`; a unit that does not convert becomes `fallback`
// and `step` input bytes are skipped.
std::string Convert(const char* to, const char* from, const char* bytes, size_t size,
                    std::string_view fallback, size_t step) {
    std::string out;
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1)) return out;
    char* in = const_cast<char*>(bytes);
    size_t inLeft = size;
    char buffer[256];
    while (inLeft > 0) {
        char* o = buffer;
        size_t oLeft = sizeof buffer;
        size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buffer, size_t(o - buffer));
        if (r != size_t(-1) || errno == E2BIG) continue;
        out.append(fallback);
        size_t skip = inLeft < step ? inLeft : step;
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* o = buffer;
    size_t oLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &o, &oLeft);
    out.append(buffer, size_t(o - buffer));
    iconv_close(cd);
    return out;
}

} // namespace

void* FindLoadedLibrary(const char* name, const std::string& programFolder) {
    std::string local = InFolder(name, programFolder);
    if (!local.empty())
        if (void* handle = Loaded(local.c_str())) return handle;
    return Loaded(name);
}

void* LoadLibraryNamed(const char* name, const std::string& programFolder) {
    std::string local = InFolder(name, programFolder);
    if (!local.empty())
        if (void* handle = dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void* FindExport(void* library, const char* name) {
    return dlsym(library, name);
}

void ReleaseLibrary(void* library) {
    dlclose(library);
}

void ComStart() {}
void ComEnd() {}

std::u16string AnsiToUtf16(std::string_view text) {
    std::string bytes =
        Convert("UTF-16LE", nl_langinfo(CODESET), text.data(), text.size(), {"?\0", 2}, 1);
    std::u16string out(bytes.size() / 2, u'\0');
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

std::string Utf16ToAnsi(const char16_t* text) {
    size_t n = 0;
    while (text[n])
        n++;
    return Convert(nl_langinfo(CODESET), "UTF-16LE", reinterpret_cast<const char*>(text), n * 2,
                   "?", 2);
}

// The Windows byte order: the first three fields little-endian, the last
// eight bytes as they lie.
std::string FormatGuid(const unsigned char b[16]) {
    char text[40];
    std::snprintf(text, sizeof text,
                  "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[3],
                  b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

bool ParseGuid(const char* text, unsigned char bytes[16]) {
    static const int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    static const char kShape[] = "{........-....-....-....-............}";
    if (std::strlen(text) != sizeof kShape - 1) return false;
    unsigned char parsed[16];
    int nibble = 0;
    for (size_t i = 0; kShape[i]; i++) {
        char c = text[i];
        if (kShape[i] != '.') {
            if (c != kShape[i]) return false;
            continue;
        }
        int v = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (v < 0) return false;
        unsigned char& byte = parsed[kOrder[nibble / 2]];
        byte = nibble % 2 == 0 ? uint8_t(v << 4) : uint8_t(byte | v);
        nibble++;
    }
    std::memcpy(bytes, parsed, 16);
    return true;
}

} // namespace platform
