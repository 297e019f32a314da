// The terminal on Windows: our line editor over the console's key events,
// the same keys and behaviour as at a POSIX terminal. The editor's drawing
// (a few ANSI sequences) is carried out with the console's cursor and fill
// calls, which every Windows console has. Text is handled as UTF-16 at the
// console and UTF-8 in the editor, and converted from and to the ANSI code
// page the kernel works in, so any console code page (UTF-8 too) shows it.
#include "console/terminal.h"

#include "console/code_page.h"
#include "console/wide_win32.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>

namespace console {

namespace {

LineEditor editor;
std::string historyFile; // %USERPROFILE%\.ambrel_history
// Ctrl-C comes as a key when the console passes it through, and as a control
// event where the console turns it into one anyway (wine does): the two
// sources of one press, within a moment of each other, count once.
std::atomic<bool> controlC{false};
DWORD lastInterrupt = 0;
int lastInterruptSource = 0;
constexpr DWORD kSamePressMs = 300;
HANDLE input = nullptr, output = nullptr;
DWORD savedInputMode = 0;

CONSOLE_SCREEN_BUFFER_INFO ScreenInfo() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(output, &info);
    return info;
}

void MoveCursor(int dx, int dy, bool toStart) {
    CONSOLE_SCREEN_BUFFER_INFO info = ScreenInfo();
    COORD at = info.dwCursorPosition;
    at.X = static_cast<SHORT>(toStart ? 0 : std::min<int>(at.X + dx, info.dwSize.X - 1));
    at.Y = static_cast<SHORT>(std::max<int>(0, std::min<int>(at.Y + dy, info.dwSize.Y - 1)));
    SetConsoleCursorPosition(output, at);
}

void ClearToLineEnd() {
    CONSOLE_SCREEN_BUFFER_INFO info = ScreenInfo();
    DWORD n = static_cast<DWORD>(info.dwSize.X - info.dwCursorPosition.X), done = 0;
    FillConsoleOutputCharacterW(output, L' ', n, info.dwCursorPosition, &done);
    FillConsoleOutputAttribute(output, info.wAttributes, n, info.dwCursorPosition, &done);
}

void ClearWindow() {
    CONSOLE_SCREEN_BUFFER_INFO info = ScreenInfo();
    COORD top{0, info.srWindow.Top};
    DWORD n = static_cast<DWORD>(info.dwSize.X) * (info.srWindow.Bottom - info.srWindow.Top + 1);
    DWORD done = 0;
    FillConsoleOutputCharacterW(output, L' ', n, top, &done);
    FillConsoleOutputAttribute(output, info.wAttributes, n, top, &done);
    SetConsoleCursorPosition(output, top);
}

void WriteText(std::string_view utf8) {
    std::wstring w = Wide(utf8, CP_UTF8);
    DWORD done = 0;
    WriteConsoleW(output, w.data(), static_cast<DWORD>(w.size()), &done, nullptr);
}

// Carries out the editor's drawing: text, CR, LF and the sequences
// ESC[nA, ESC[nB, ESC[nC, ESC[K, ESC[H and ESC[2J.
void Write(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        size_t run = s.find_first_of("\r\n\x1b", i);
        if (run != i) {
            WriteText(s.substr(i, run == std::string_view::npos ? s.size() - i : run - i));
            if (run == std::string_view::npos) return;
            i = run;
        }
        char c = s[i++];
        if (c == '\r') {
            MoveCursor(0, 0, true);
        } else if (c == '\n') {
            WriteText("\r\n"); // scrolls at the bottom of the buffer
        } else if (i < s.size() && s[i] == '[') {
            size_t j = i + 1;
            int n = 0;
            while (j < s.size() && s[j] >= '0' && s[j] <= '9')
                n = n * 10 + (s[j++] - '0');
            if (j == s.size()) return;
            int count = n > 0 ? n : 1;
            switch (s[j]) {
            case 'A': MoveCursor(0, -count, false); break;
            case 'B': MoveCursor(0, count, false); break;
            case 'C': MoveCursor(count, 0, false); break;
            case 'K': ClearToLineEnd(); break;
            case 'J': ClearWindow(); break;
            case 'H': break; // always followed by ESC[2J here
            default: break;
            }
            i = j + 1;
        }
    }
}

void FollowWidth() {
    editor.SetWidth(ScreenInfo().dwSize.X);
}

// The bytes our editor understands for one key press.
std::string KeyBytes(const KEY_EVENT_RECORD& key) {
    switch (key.wVirtualKeyCode) {
    case VK_LEFT: return "\x1b[D";
    case VK_RIGHT: return "\x1b[C";
    case VK_UP: return "\x1b[A";
    case VK_DOWN: return "\x1b[B";
    case VK_HOME: return "\x1b[H";
    case VK_END: return "\x1b[F";
    case VK_DELETE: return "\x1b[3~";
    default: break;
    }
    wchar_t c = key.uChar.UnicodeChar;
    if (c == 0) return "";
    return Narrow(std::wstring_view(&c, 1), CP_UTF8);
}

BOOL WINAPI OnControl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    controlC = true;
    return TRUE;
}

// Adds Ctrl-C from `source` (1 a key, 2 a control event) unless the other
// source has just reported the same press.
void Interrupt(int source, std::string* keys) {
    DWORD now = GetTickCount();
    bool samePress = lastInterruptSource != 0 && lastInterruptSource != source &&
                     now - lastInterrupt < kSamePressMs;
    lastInterrupt = now;
    lastInterruptSource = samePress ? 0 : source;
    if (!samePress) *keys += '\x03';
}

// The kernel takes its lines in the ANSI code page. A line holding a
// character that the code page has not is refused here, with the reason
// shown, instead of reaching the kernel with `?` in its place; the prompt
// comes back and the line stays in the history to be mended.
std::vector<EditorEvent> ToKernelLines(std::vector<EditorEvent> events) {
    std::vector<EditorEvent> kept;
    for (EditorEvent& e : events) {
        if (e.kind == EditorEvent::Line) {
            std::string text, error;
            if (!ToKernelText(e.line, &text, &error)) {
                Write(editor.ShowOutput("not sent: " + error + "\n"));
                continue;
            }
            e.line = std::move(text);
        }
        kept.push_back(std::move(e));
    }
    return kept;
}

} // namespace

bool OpenTerminal(std::string* error) {
    input = GetStdHandle(STD_INPUT_HANDLE);
    output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!GetConsoleMode(input, &savedInputMode)) {
        *error = "standard input is not a console";
        return false;
    }
    // Keys one by one, no echo, and Ctrl-C as a key rather than a signal.
    SetConsoleMode(input, ENABLE_EXTENDED_FLAGS);
    SetConsoleCtrlHandler(OnControl, TRUE);
    editor.SetEagerWrap(true);
    if (const char* home = getenv("USERPROFILE"); home && *home)
        historyFile = std::string(home) + "\\.ambrel_history";
    if (!historyFile.empty()) editor.ReadHistoryFile(historyFile);
    FollowWidth();
    return true;
}

void CloseTerminal() {
    Write(editor.Clear());
    editor.WriteHistoryFile(historyFile);
    SetConsoleMode(input, savedInputMode);
}

void SetTerminalPrompt(const std::string& prompt, bool history) {
    editor.SetHistoryOn(history);
    FollowWidth();
    Write(editor.SetPrompt(prompt));
}

void ShowOutput(std::string_view text) {
    FollowWidth();
    std::string utf8 = Narrow(Wide(text, CP_ACP), CP_UTF8);
    Write(editor.ShowOutput(utf8));
}

std::vector<EditorEvent> WaitForInput(Socket link, int timeoutMs, bool* linkReadable,
                                      bool* timedOut) {
    *linkReadable = false;
    *timedOut = false;
    DWORD start = GetTickCount();
    for (;;) {
        std::string keys;
        DWORD available = 0;
        while (GetNumberOfConsoleInputEvents(input, &available) && available > 0) {
            INPUT_RECORD record;
            DWORD n = 0;
            if (!ReadConsoleInputW(input, &record, 1, &n) || n == 0) break;
            if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) {
                for (WORD r = 0; r < std::max<WORD>(1, record.Event.KeyEvent.wRepeatCount); r++) {
                    std::string bytes = KeyBytes(record.Event.KeyEvent);
                    if (bytes == "\x03") {
                        Interrupt(1, &keys);
                    } else {
                        keys += bytes;
                    }
                }
            }
        }
        if (controlC.exchange(false)) Interrupt(2, &keys);
        if (!keys.empty() || editor.KeysWaiting()) {
            FollowWidth();
            std::string screen;
            std::vector<EditorEvent> events = editor.Feed(keys, &screen);
            Write(screen);
            events = ToKernelLines(std::move(events));
            if (!events.empty()) {
                editor.WriteHistoryFile(historyFile);
                return events;
            }
        }
        if (link != kNoSocket && WaitReadable(link, 0) > 0) {
            *linkReadable = true;
            return {};
        }
        DWORD elapsed = GetTickCount() - start;
        if (timeoutMs >= 0 && elapsed >= static_cast<DWORD>(timeoutMs)) {
            *timedOut = true;
            return {};
        }
        DWORD slice = 20;
        if (timeoutMs >= 0 && static_cast<DWORD>(timeoutMs) - elapsed < slice)
            slice = static_cast<DWORD>(timeoutMs) - elapsed;
        WaitForSingleObject(input, slice);
    }
}

} // namespace console
