// The kernel's character set on Windows is the ANSI code page. Text the
// console holds as UTF-8 is converted to it, and a character the code page
// has not is refused rather than turned into `?` (two different names would
// otherwise become one). Batch output shown in a console window is
// converted back through the console's Unicode call, as the interactive
// mode shows it.
#include "console/code_page.h"

#include "console/script_text.h"
#include "console/wide_win32.h"

#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <iostream>
#include <shellapi.h>
#include <streambuf>
#include <vector>

namespace console {

namespace {

// Converts to the ANSI code page exactly: false when a character would be
// replaced or mapped to a look-alike ("best fit").
bool ToAnsi(std::wstring_view text, std::string* out) {
    out->clear();
    if (text.empty()) return true;
    BOOL replaced = FALSE;
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(),
                                static_cast<int>(text.size()), nullptr, 0, nullptr, &replaced);
    if (n <= 0 || replaced) return false;
    out->resize(static_cast<size_t>(n));
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                        out->data(), n, nullptr, nullptr);
    return true;
}

// The first character of `text` that the code page has not, with its code.
std::string FirstMissing(std::wstring_view text) {
    for (size_t i = 0; i < text.size(); i++) {
        size_t n = IS_HIGH_SURROGATE(text[i]) && i + 1 < text.size() ? 2 : 1;
        std::string ignored;
        std::wstring_view one = text.substr(i, n);
        if (!ToAnsi(one, &ignored)) {
            uint32_t code = n == 2 ? 0x10000 + ((one[0] - 0xD800) << 10) + (one[1] - 0xDC00)
                                   : static_cast<uint32_t>(one[0]);
            char hex[16];
            std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(code));
            return "\"" + Narrow(one, CP_UTF8) + "\" (" + hex + ")";
        }
        i += n - 1;
    }
    return "a character";
}

// Standard output when it is a console: the kernel's bytes in the ANSI code
// page are shown through WriteConsoleW. A character cut between two writes
// (a lead byte of a two-byte code page, an unfinished UTF-8 sequence) waits
// for the rest.
// The console's own messages (on standard error) are UTF-8, and may quote a
// line in the code page: `utf8First` shows text that is valid UTF-8 as such.
class ConsoleBuffer : public std::streambuf {
  public:
    ConsoleBuffer(HANDLE console, bool utf8First) : console_(console), utf8First_(utf8First) {}
    ~ConsoleBuffer() override { Write(true); }

  protected:
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) held_ += static_cast<char>(c);
        if (held_.size() >= 4096) Write(false);
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        held_.append(s, static_cast<size_t>(n));
        if (held_.size() >= 4096) Write(false);
        return n;
    }
    int sync() override {
        Write(false);
        return 0;
    }

  private:
    // Bytes at the end of `held_` that start a character not yet complete.
    size_t Unfinished() const {
        UINT cp = GetACP();
        if (cp == CP_UTF8) {
            size_t back = 0;
            while (back < held_.size() && back < 3 &&
                   (static_cast<uint8_t>(held_[held_.size() - 1 - back]) & 0xC0) == 0x80)
                back++;
            if (back == held_.size()) return 0;
            auto lead = static_cast<uint8_t>(held_[held_.size() - 1 - back]);
            size_t need = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
            return need > back ? back + 1 : 0;
        }
        size_t i = 0;
        while (i < held_.size()) {
            if (IsDBCSLeadByteEx(cp, static_cast<BYTE>(held_[i]))) {
                if (i + 1 == held_.size()) return 1;
                i += 2;
            } else {
                i++;
            }
        }
        return 0;
    }

    void Write(bool all) {
        size_t keep = all ? 0 : Unfinished();
        std::string_view text = std::string_view(held_).substr(0, held_.size() - keep);
        std::wstring w = Wide(text, utf8First_ && IsValidUtf8(text) ? CP_UTF8 : CP_ACP);
        DWORD done = 0;
        if (!w.empty())
            WriteConsoleW(console_, w.data(), static_cast<DWORD>(w.size()), &done, nullptr);
        held_.erase(0, held_.size() - keep);
    }

    HANDLE console_;
    bool utf8First_;
    std::string held_;
};

} // namespace

bool ToKernelText(std::string_view utf8, std::string* out, std::string* error) {
    if (GetACP() == CP_UTF8) {
        out->assign(utf8);
        return true;
    }
    std::wstring wide = Wide(utf8, CP_UTF8);
    if (ToAnsi(wide, out)) return true;
    *error = "the kernel's code page " + std::to_string(GetACP()) + " has no character " +
             FirstMissing(wide);
    return false;
}

std::ostream& BatchOutput() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(out, &mode)) return std::cout;
    static ConsoleBuffer buffer(out, false);
    static std::ostream stream(&buffer);
    return stream;
}

void UseConsoleForErrors() {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(err, &mode)) return;
    // Never destroyed: the standard streams are flushed after every static.
    static auto* buffer = new ConsoleBuffer(err, true);
    std::cerr.rdbuf(buffer);
}

void UseBinaryStdin() {
    _setmode(_fileno(stdin), _O_BINARY);
}

void UseUtf8Arguments(int* argc, char*** argv) {
    int n = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!wide) return;
    static std::vector<std::string> texts;
    static std::vector<char*> pointers;
    for (int i = 0; i < n; i++)
        texts.push_back(Narrow(wide[i], CP_UTF8));
    LocalFree(wide);
    for (std::string& t : texts)
        pointers.push_back(t.data());
    pointers.push_back(nullptr);
    *argc = n;
    *argv = pointers.data();
}

} // namespace console
