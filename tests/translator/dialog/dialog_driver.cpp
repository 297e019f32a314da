// Drives the Windows translator's dialogs as a person would: starts the
// program, finds its file dialog by the caption, fills in the picked files and
// the output folder, presses "Пуск", watches the progress dialog, cancels a
// batch, and leaves with "Выход". Screenshots are asked of the test script by
// writing NAME.want into the shots folder and waiting until it is removed.
//
// usage: dialog_driver CORVANE SOURCE_FOLDER OUTPUT_ROOT SHOTS_FOLDER
// It prints what it checks and exits with 0 when every check held.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

const wchar_t FileDialogCaption[] = L"Конвертор проектов Пелливин 1.x";
const wchar_t ProgressCaption[] = L"Конвертирование";
const wchar_t CancellingCaption[] = L"Отменить преобразование...";

int Failures = 0;

std::string Narrow(const std::wstring& text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr,
                                nullptr);
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

void Check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    std::fflush(stdout);
    if (!ok) Failures++;
}

void CheckText(const std::wstring& got, const std::wstring& want, const char* what) {
    Check(got == want, what);
    if (got != want) std::printf("  got \"%s\"\n", Narrow(got).c_str());
}

// Text of a window in another process: WM_GETTEXT is marshalled across.
// The text of a window of the program under test, as many characters as
// WM_GETTEXT says it copied: a window destroyed while the message crosses
// over copies nothing, and the buffer then holds no text to trust.
std::wstring TextOf(HWND window) {
    wchar_t text[1024] = L"";
    DWORD_PTR n = 0;
    if (!window ||
        !SendMessageTimeoutW(window, WM_GETTEXT, 1024, LPARAM(text), SMTO_BLOCK, 5000, &n))
        return L"";
    return std::wstring(text, n < 1024 ? size_t(n) : 1023);
}

void SetText(HWND window, const std::wstring& text) {
    DWORD_PTR result;
    SendMessageTimeoutW(window, WM_SETTEXT, 0, LPARAM(text.c_str()), SMTO_BLOCK, 5000, &result);
}

// Presses a button the way a click does: the button's command to its dialog.
void Press(HWND dialog, int id) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(dialog, id)));
}

template <typename F> bool WaitFor(F condition, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Sleep(5);
    }
    return true;
}

// A visible top-level window of the process with the caption.
struct Finder {
    DWORD process;
    std::wstring caption;
    HWND found = nullptr;
};

BOOL CALLBACK FindInProcess(HWND window, LPARAM data) {
    auto* f = reinterpret_cast<Finder*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == f->process && IsWindowVisible(window) && TextOf(window) == f->caption) {
        f->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND FindWindowOf(DWORD process, const std::wstring& caption) {
    Finder f{process, caption};
    EnumWindows(FindInProcess, LPARAM(&f));
    return f.found;
}

std::wstring ShotsFolder;

void Screenshot(const std::wstring& name) {
    Sleep(300); // let the windows paint
    std::wstring want = ShotsFolder + L"\\" + name + L".want";
    HANDLE h = CreateFileW(want.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    bool taken =
        WaitFor([&] { return GetFileAttributesW(want.c_str()) == INVALID_FILE_ATTRIBUTES; }, 30000);
    Check(taken, ("screenshot " + Narrow(name)).c_str());
}

// The file dialog and the child template holding the output folder box.
struct FileDialog {
    HWND dialog = nullptr;
    HWND child = nullptr;
};

BOOL CALLBACK FindChildTemplate(HWND window, LPARAM data) {
    auto* d = reinterpret_cast<FileDialog*>(data);
    if (GetParent(window) == d->dialog && GetDlgItem(window, 100) && GetDlgItem(window, 101)) {
        d->child = window;
        return FALSE;
    }
    return TRUE;
}

// The box that holds the picked names: the file name combo box of newer
// dialogs, or the edit box of older ones (the program hides both).
HWND NameBox(HWND dialog) {
    HWND combo = GetDlgItem(dialog, 1148);
    return combo ? combo : GetDlgItem(dialog, 1152);
}

// Picks the files, sets the output folder and presses "Пуск"; returns the
// progress dialog once it shows.
HWND StartBatch(DWORD process, const FileDialog& d, const std::wstring& names,
                const std::wstring& folder) {
    SetText(NameBox(d.dialog), names);
    SetText(GetDlgItem(d.child, 100), folder);
    Press(d.dialog, IDOK);
    HWND progress = nullptr;
    WaitFor([&] { return (progress = FindWindowOf(process, ProgressCaption)) != nullptr; }, 30000);
    return progress;
}

bool Gone(HWND window) {
    return !IsWindow(window) || !IsWindowVisible(window);
}

// Whether every name shown is one of the picked, in the picked order.
bool InOrder(const std::vector<std::wstring>& shown, const std::vector<std::wstring>& picked) {
    size_t next = 0;
    for (const auto& name : shown) {
        while (next < picked.size() && picked[next] != name)
            next++;
        if (next == picked.size()) return false;
        next++;
    }
    return true;
}

// Batch one: three files and a missing name, in the order picked; the first
// has a Russian name. The names shown in the progress dialog are recorded
// until it closes.
void TranslateThreeFiles(DWORD process, const FileDialog& d, const std::wstring& out) {
    HWND progress = StartBatch(process, d, L"\"проект.kvp\" \"a.kvp\" \"gone.kvp\" \"b.kvp\"", out);
    Check(progress != nullptr, "the progress dialog shows");
    if (!progress) return;
    std::vector<std::wstring> shown;
    std::wstring percent;
    bool closed = WaitFor(
        [&] {
            if (Gone(progress)) return true;
            std::wstring name = TextOf(GetDlgItem(progress, 102));
            if (!name.empty() && (shown.empty() || shown.back() != name)) shown.push_back(name);
            std::wstring p = TextOf(GetDlgItem(progress, 104));
            if (!p.empty() && !Gone(progress)) percent = p; // read before it closed
            return false;
        },
        120000);
    Check(closed, "the progress dialog closes by itself after the batch");
    // A small file may come and go between two looks; the script checks the
    // complete order by the times the files were written.
    std::wstring order;
    for (const auto& name : shown)
        order += name + L" ";
    std::printf("  names shown: %s; last percentage: %s\n", Narrow(order).c_str(),
                Narrow(percent).c_str());
    const std::vector<std::wstring> picked = {L"проект", L"a", L"b"};
    Check(!shown.empty() && InOrder(shown, picked),
          "the files shown came in the order picked, the missing one passed over");
    CheckText(percent, L"100%", "the percentage reached 100%");
    Check(IsWindowVisible(d.dialog), "the file dialog stays open after the batch");
}

// Batch two: cancelled while its first (large) file is translated.
void CancelAfterFirstFile(DWORD process, const FileDialog& d, const std::wstring& out) {
    HWND progress = StartBatch(process, d, L"\"big.kvp\" \"a.kvp\" \"b.kvp\"", out);
    Check(progress != nullptr, "the progress dialog shows for the second batch");
    if (!progress) return;
    HWND name = GetDlgItem(progress, 102);
    Check(WaitFor([&] { return TextOf(name) == L"big"; }, 30000), "the first file is shown");
    CheckText(TextOf(GetDlgItem(progress, 2)), L"Отмена", "the progress dialog's button");
    Press(progress, IDCANCEL);
    bool cancelling = WaitFor([&] { return TextOf(progress) == CancellingCaption; }, 10000);
    Check(cancelling,
          "while the current file finishes the caption reads Отменить преобразование...");
    auto cancelled = std::chrono::steady_clock::now();
    Screenshot(L"progress-cancelling");
    Check(WaitFor([&] { return Gone(progress); }, 120000),
          "the progress dialog ends after a cancel");
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - cancelled);
    std::printf("  the first file went on for %lld ms after the cancel\n", (long long)ms.count());
}

// A visible window of the process owned by the given one, other than skip.
struct OwnedFinder {
    DWORD process;
    HWND owner;
    HWND found = nullptr;
};

BOOL CALLBACK FindOwned(HWND window, LPARAM data) {
    auto* f = reinterpret_cast<OwnedFinder*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == f->process && IsWindowVisible(window) &&
        GetWindow(window, GW_OWNER) == f->owner) {
        f->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND OwnedWindow(DWORD process, HWND owner) {
    OwnedFinder f{process, owner};
    EnumWindows(FindOwned, LPARAM(&f));
    return f.found;
}

struct TextFinder {
    std::wstring text;
    bool found = false;
};

BOOL CALLBACK FindText(HWND window, LPARAM data) {
    auto* f = reinterpret_cast<TextFinder*>(data);
    f->found = TextOf(window) == f->text;
    return !f->found;
}

bool HoldsText(HWND window, const std::wstring& text) {
    TextFinder f{text};
    EnumChildWindows(window, FindText, LPARAM(&f));
    return f.found;
}

// "Обзор..." opens the shell's folder browser with its title; leaving it
// with Cancel keeps the output folder.
void BrowseAndCancel(DWORD process, const FileDialog& d) {
    std::wstring before = TextOf(GetDlgItem(d.child, 100));
    Press(d.child, 101);
    HWND browser = nullptr;
    WaitFor([&] { return (browser = OwnedWindow(process, d.dialog)) != nullptr; }, 20000);
    Check(browser != nullptr, "Обзор... opens the folder browser over the file dialog");
    if (!browser) return;
    Check(WaitFor([&] { return HoldsText(browser, L"Укажите папку  для записи"); }, 5000),
          "the folder browser's title reads Укажите папку  для записи");
    Screenshot(L"folder-browser");
    Press(browser, IDCANCEL);
    Check(WaitFor([&] { return Gone(browser); }, 10000), "the folder browser closes");
    CheckText(TextOf(GetDlgItem(d.child, 100)), before, "cancelling the browser keeps the folder");
}

// Answers the message box that the batch raises, after checking its text.
void AnswerBox(DWORD process, HWND progress, const std::wstring& caption,
               const std::wstring& textStart, const char* what, const wchar_t* shot = nullptr) {
    HWND box = nullptr;
    WaitFor(
        [&] {
            box = OwnedWindow(process, progress);
            return box && TextOf(box) == caption;
        },
        30000);
    std::wstring text = box ? TextOf(GetDlgItem(box, 0xFFFF)) : L"";
    Check(box && text.rfind(textStart, 0) == 0, what);
    if (!box) return;
    std::printf("  %s: %s\n", Narrow(caption).c_str(), Narrow(text).c_str());
    if (shot) Screenshot(shot);
    Press(box, IDOK);
    WaitFor([&] { return Gone(box); }, 10000);
}

// Batch four: a file cut short and one with an unknown value tag raise their
// message boxes, and the batch goes on to the next file.
void ReportFaults(DWORD process, const FileDialog& d, const std::wstring& source,
                  const std::wstring& out) {
    HWND progress = StartBatch(process, d, L"\"broken.kvp\" \"odd.kvp\" \"a.kvp\"", out);
    Check(progress != nullptr, "the progress dialog shows for the faulty files");
    if (!progress) return;
    AnswerBox(process, progress, L"corvane", source + L"\\broken.kvp: at byte ",
              "a file cut short is reported in a message box", L"message-box");
    AnswerBox(process, progress, L"Error", L"Unknown type 99 at ",
              "an unknown value tag is reported as Unknown type 99 at ...");
    Check(WaitFor([&] { return Gone(progress); }, 60000), "the batch goes on and ends");
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: dialog_driver CORVANE SOURCE_FOLDER OUTPUT_ROOT SHOTS\n");
        return 2;
    }
    std::wstring program = argv[1], source = argv[2], outputRoot = argv[3];
    ShotsFolder = argv[4];

    std::wstring commandLine = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        source.c_str(), &startup, &child)) {
        std::printf("FAILED: cannot start %s (%lu)\n", Narrow(program).c_str(), GetLastError());
        return 1;
    }

    FileDialog d;
    WaitFor([&] { return (d.dialog = FindWindowOf(child.dwProcessId, FileDialogCaption)); }, 60000);
    Check(d.dialog != nullptr, "the file dialog shows with its caption");
    if (d.dialog) {
        EnumChildWindows(d.dialog, FindChildTemplate, LPARAM(&d));
        Check(d.child != nullptr, "the file dialog holds the output folder box");
    }
    if (d.dialog && d.child) {
        CheckText(TextOf(GetDlgItem(d.dialog, IDOK)), L"Пуск", "the OK button");
        CheckText(TextOf(GetDlgItem(d.dialog, IDCANCEL)), L"Выход", "the Cancel button");
        CheckText(TextOf(GetDlgItem(d.dialog, 1089)), L"Выходная папка:", "the folder label");
        CheckText(TextOf(GetDlgItem(d.child, 101)), L"Обзор...", "the browse button");
        CheckText(TextOf(GetDlgItem(d.child, 100)), source,
                  "the output folder starts as the current folder");
        Check(!IsWindowVisible(NameBox(d.dialog)), "the file name box is hidden");
        Screenshot(L"file-dialog");
        BrowseAndCancel(child.dwProcessId, d);

        TranslateThreeFiles(child.dwProcessId, d, outputRoot + L"\\three");
        CancelAfterFirstFile(child.dwProcessId, d, outputRoot + L"\\cancelled");

        ReportFaults(child.dwProcessId, d, source, outputRoot + L"\\faults");

        // An empty output folder: the target goes to the root of the drive.
        HWND progress = StartBatch(child.dwProcessId, d, source + L"\\a.kvp", L"");
        Check(progress != nullptr, "a single picked file starts a batch");
        Check(WaitFor([&] { return Gone(progress); }, 60000), "the single-file batch ends");

        // Nothing to do when no picked file exists: no progress dialog.
        SetText(NameBox(d.dialog), L"\"gone.kvp\" \"lost.kvp\"");
        Press(d.dialog, IDOK);
        bool shown =
            WaitFor([&] { return FindWindowOf(child.dwProcessId, ProgressCaption); }, 2000);
        Check(!shown && IsWindowVisible(d.dialog), "picking only missing files starts nothing");

        Press(d.dialog, IDCANCEL);
    }
    bool ended = WaitForSingleObject(child.hProcess, 30000) == WAIT_OBJECT_0;
    Check(ended, "Выход ends the program");
    DWORD code = 1;
    GetExitCodeProcess(child.hProcess, &code);
    Check(ended && code == 0, "the program's exit status is 0");
    if (!ended) TerminateProcess(child.hProcess, 1);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return Failures == 0 ? 0 : 1;
}
