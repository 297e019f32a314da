// The terminal on POSIX: raw mode, so keys reach our line editor one by one
// and Ctrl-C is a key rather than a signal; history in ~/.ambrel_history.
#include "console/terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace console {

namespace {

LineEditor editor;
// Filled before raw mode is set, and put back only while `rawMode` is true.
termios savedMode;
bool rawMode = false;
std::string historyFile;

// A write may take only part of the text, so the rest is tried again. An interrupted write is
// repeated; another error drops what remains.
void Write(std::string_view text) {
    while (!text.empty()) {
        ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

// Called before each drawing, so a resized window is picked up then. When the size is unknown the
// editor keeps its last width.
void FollowWidth() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        editor.SetWidth(size.ws_col);
}

// A terminating signal leaves the terminal as it was found.
void RestoreAndDie(int sig) {
    if (rawMode) tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedMode);
    // With the default action back in place, raising the signal again ends the process by that
    // signal instead of re-entering this handler.
    signal(sig, SIG_DFL);
    raise(sig);
}

} // namespace

bool OpenTerminal(std::string* error) {
    if (tcgetattr(STDIN_FILENO, &savedMode) != 0) {
        *error = std::string("the terminal: ") + strerror(errno);
        return false;
    }
    termios raw = savedMode;
    // Without ICRNL, Enter arrives as CR. Output flags are left alone, so LF is still handled as
    // the terminal was set up.
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
    // A read returns as soon as one byte is there, with no timer.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0) {
        *error = std::string("the terminal: ") + strerror(errno);
        return false;
    }
    rawMode = true;
    // Installed only now, when there is a saved mode for the handler to restore.
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT})
        signal(sig, RestoreAndDie);
    const char* home = getenv("HOME");
    if (home && *home) historyFile = std::string(home) + "/.ambrel_history";
    editor.ReadHistoryFile(historyFile);
    FollowWidth();
    return true;
}

void CloseTerminal() {
    Write(editor.Clear());
    editor.WriteHistoryFile(historyFile);
    if (rawMode) tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedMode);
    rawMode = false;
}

void SetTerminalPrompt(const std::string& prompt, bool history) {
    editor.SetHistoryOn(history);
    FollowWidth();
    Write(editor.SetPrompt(prompt));
}

void ShowOutput(std::string_view text) {
    FollowWidth();
    Write(editor.ShowOutput(text));
}

std::vector<EditorEvent> WaitForInput(Socket link, int timeoutMs, bool* linkReadable,
                                      bool* timedOut) {
    *linkReadable = false;
    pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {static_cast<int>(link), POLLIN, 0}};
    // Keys kept from an earlier read may be followed by no new input, so the poll must not block
    // while the editor has some.
    bool waiting = editor.KeysWaiting();
    int r = poll(p, link == kNoSocket ? 1 : 2, waiting ? 0 : timeoutMs);
    *timedOut = r == 0 && !waiting;
    if (r < 0) return {};
    *linkReadable = r > 0 && link != kNoSocket && p[1].revents != 0;
    char buffer[1024];
    ssize_t n = 0;
    if (r > 0 && p[0].revents) {
        n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) n = 0;
        if (n <= 0 && !waiting) return {EditorEvent{EditorEvent::EndOfInput, ""}};
        if (n < 0) n = 0;
    }
    // Only the link woke us, or nothing did. With keys waiting, Feed below runs even on empty
    // input to carry on with them.
    if (n == 0 && !waiting) return {};
    FollowWidth();
    std::string screen;
    std::vector<EditorEvent> events =
        editor.Feed(std::string_view(buffer, static_cast<size_t>(n)), &screen);
    Write(screen);
    // Saved after each event, so a later kill does not lose the lines typed so far.
    if (!events.empty()) editor.WriteHistoryFile(historyFile);
    return events;
}

} // namespace console
