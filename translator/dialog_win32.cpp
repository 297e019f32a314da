// The Windows front end of the translator: a customised file-open dialog in
// which the user picks old projects and an output folder, and a progress
// dialog shown while a worker thread runs the batch. The batch itself is the
// shared one of batch.h; every text comes from the resources in corvane.rc.
#include "translator/batch.h"
#include "translator/palette.h"
#include "translator/resource.h"

#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <shlobj.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

HINSTANCE Instance;

// Room for the picked-file list: a folder and some thousands of names.
constexpr DWORD PickedListSize = 256 * 1024;

constexpr UINT_PTR StartTimer = 5;   // starts the worker once the dialog shows
constexpr UINT_PTR FinishTimer = 10; // polls for the worker's end after a cancel
constexpr UINT StartDelayMs = 500;
constexpr UINT FinishPollMs = 100;

std::wstring LoadText(UINT id) {
    const wchar_t* text = nullptr;
    int n = LoadStringW(Instance, id, reinterpret_cast<LPWSTR>(&text), 0);
    return n > 0 ? std::wstring(text, size_t(n)) : std::wstring();
}

std::wstring Widen(const std::string& text) {
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), wide.data(), n);
    return wide;
}

// One batch: its files, the progress dialog and the worker thread.
struct Batch {
    std::vector<corvane::BatchFile> files;
    corvane::TranslateOptions options;
    HWND dialog = nullptr;
    // Set by Cancel: the worker starts no further file and reports no more
    // progress.
    std::atomic<bool> cancel{false};
    std::atomic<bool> workerRunning{false};
    std::thread worker;
};

// --- The worker thread ---

void ShowFileName(Batch& batch, const corvane::BatchFile& file) {
    if (batch.cancel.load()) return;
    SetDlgItemTextW(batch.dialog, IDC_FILE_NAME, file.source.stem().wstring().c_str());
}

void ShowPercent(Batch& batch, int percent) {
    if (batch.cancel.load()) return;
    SendDlgItemMessageW(batch.dialog, IDC_PROGRESS_BAR, PBM_SETPOS, WPARAM(percent), 0);
    wchar_t text[16];
    wsprintfW(text, L"%d%%", percent);
    SetDlgItemTextW(batch.dialog, IDC_PERCENT, text);
}

// An unknown value tag gets the reader's own box ("Unknown type 99 at 7c",
// captioned "Error"); other warnings read as on the command line. The box
// holds the worker until it is answered; the batch then goes on.
void ShowWarning(Batch& batch, const corvane::BatchFile& file, const std::string& message) {
    size_t unknown = message.find("Unknown type ");
    if (unknown != std::string::npos) {
        MessageBoxW(batch.dialog, Widen(message.substr(unknown)).c_str(), L"Error", MB_OK);
        return;
    }
    std::wstring text = file.source.wstring() + L": " + Widen(message);
    MessageBoxW(batch.dialog, text.c_str(), L"corvane", MB_OK | MB_ICONWARNING);
}

// The worker sends its updates to the dialog's controls; the interface thread
// handles them in the dialog's message loop.
void RunWorker(Batch* batch) {
    corvane::BatchEvents events;
    events.fileStarted = [batch](const corvane::BatchFile& f) { ShowFileName(*batch, f); };
    events.progress = [batch](int percent) { ShowPercent(*batch, percent); };
    events.warning = [batch](const corvane::BatchFile& f, const std::string& message) {
        ShowWarning(*batch, f, message);
    };
    events.fileFailed = [batch](const corvane::BatchFile& f, const std::string& message) {
        std::wstring text = f.source.wstring() + L": " + Widen(message) + L"; not translated";
        MessageBoxW(batch->dialog, text.c_str(), L"corvane", MB_OK | MB_ICONERROR);
    };
    try {
        corvane::RunBatch(batch->files, batch->options, batch->cancel, events);
    } catch (const std::exception& e) {
        // Out of memory or a name the system cannot convert: the batch stops,
        // the dialog still ends normally.
        MessageBoxW(batch->dialog, Widen(e.what()).c_str(), L"corvane", MB_OK | MB_ICONERROR);
    }
    batch->workerRunning.store(false);
    if (!batch->cancel.load()) PostMessageW(batch->dialog, WM_COMMAND, IDCANCEL, 0);
}

// --- The progress dialog ---

// Over the middle of the file dialog, as the dialogs of the original framework
// were placed.
void CenterOnOwner(HWND dialog) {
    HWND owner = GetWindow(dialog, GW_OWNER);
    RECT o, d;
    if (!owner || !GetWindowRect(owner, &o) || !GetWindowRect(dialog, &d)) return;
    int x = (o.left + o.right - (d.right - d.left)) / 2;
    int y = (o.top + o.bottom - (d.bottom - d.top)) / 2;
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void InitProgress(HWND dialog, Batch& batch) {
    batch.dialog = dialog;
    CenterOnOwner(dialog);
    SetWindowLongPtrW(dialog, GWLP_USERDATA, LONG_PTR(&batch));
    SetDlgItemTextW(dialog, IDC_FILE_NAME, L"");
    SetDlgItemTextW(dialog, IDC_PERCENT, L"0%");
    SendDlgItemMessageW(dialog, IDC_PROGRESS_BAR, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    SendDlgItemMessageW(dialog, IDC_PROGRESS_BAR, PBM_SETPOS, 0, 0);
    SetTimer(dialog, StartTimer, StartDelayMs, nullptr);
}

void StartWorker(HWND dialog, Batch& batch) {
    KillTimer(dialog, StartTimer);
    batch.workerRunning.store(true);
    batch.worker = std::thread(RunWorker, &batch);
}

// The "Отмена" button, closing the dialog, and the worker's end all come here.
void CancelProgress(HWND dialog, Batch& batch) {
    if (batch.cancel.exchange(true)) return;
    KillTimer(dialog, StartTimer); // a batch not yet started never starts
    if (batch.workerRunning.load()) SetWindowTextW(dialog, LoadText(IDS_CANCELLING).c_str());
    SetTimer(dialog, FinishTimer, FinishPollMs, nullptr);
}

void FinishWhenWorkerEnds(HWND dialog, Batch& batch) {
    if (batch.workerRunning.load()) return;
    KillTimer(dialog, FinishTimer);
    if (batch.worker.joinable()) batch.worker.join();
    EndDialog(dialog, 0);
}

INT_PTR CALLBACK ProgressProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* batch = reinterpret_cast<Batch*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
    switch (message) {
    case WM_INITDIALOG: InitProgress(dialog, *reinterpret_cast<Batch*>(lParam)); return TRUE;
    case WM_TIMER:
        if (!batch) break;
        if (wParam == StartTimer) StartWorker(dialog, *batch);
        if (wParam == FinishTimer) FinishWhenWorkerEnds(dialog, *batch);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL && batch) {
            CancelProgress(dialog, *batch);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

// --- Starting a batch from the file dialog ---

// The open dialog's list: one full path, or a folder followed by names.
std::vector<fs::path> PickedFiles(const wchar_t* list) {
    std::vector<std::wstring> strings;
    for (const wchar_t* s = list; s && *s; s += std::wcslen(s) + 1)
        strings.emplace_back(s);
    std::vector<fs::path> files;
    if (strings.size() == 1) files.emplace_back(strings[0]);
    for (size_t i = 1; i < strings.size(); i++)
        files.emplace_back(strings[0] + L"\\" + strings[i]);
    return files;
}

// Targets are "folder\name.kv2"; an empty folder therefore means the root of
// the current drive.
void NameTargets(std::vector<corvane::BatchFile>& files, const std::wstring& folder) {
    for (corvane::BatchFile& file : files)
        file.target = fs::path(folder + L"\\" + file.source.stem().wstring() + L".kv2");
}

void RunBatchDialog(HWND child, const wchar_t* pickedList) {
    auto sources = PickedFiles(pickedList);
    wchar_t folder[MAX_PATH + 1] = L"";
    GetDlgItemTextW(child, IDC_OUTPUT_FOLDER, folder, MAX_PATH + 1);

    Batch batch;
    // Old texts are in the system's OEM code page, new ones in its ANSI page.
    batch.options.oemCodePage = int(GetOEMCP());
    batch.options.ansiCodePage = int(GetACP());
    batch.files = corvane::PlanBatch(sources, folder);
    NameTargets(batch.files, folder);
    bool any = false;
    for (const corvane::BatchFile& file : batch.files)
        any = any || file.exists;
    if (!any) return;
    DialogBoxParamW(Instance, MAKEINTRESOURCEW(IDD_PROGRESS), GetParent(child), ProgressProc,
                    LPARAM(&batch));
    if (batch.worker.joinable()) batch.worker.join();
}

// --- The file dialog ---

void InitFileDialog(HWND child) {
    HWND dialog = GetParent(child);
    SetWindowTextW(dialog, LoadText(IDS_CAPTION).c_str());
    SendMessageW(dialog, CDM_SETCONTROLTEXT, IDOK, LPARAM(LoadText(IDS_START).c_str()));
    SendMessageW(dialog, CDM_SETCONTROLTEXT, IDCANCEL, LPARAM(LoadText(IDS_EXIT).c_str()));

    // The file-type label becomes the output folder's label, 200 pixels wide.
    SendMessageW(dialog, CDM_SETCONTROLTEXT, IDC_FILE_TYPE_LABEL,
                 LPARAM(LoadText(IDS_OUTPUT_LABEL).c_str()));
    if (HWND label = GetDlgItem(dialog, IDC_FILE_TYPE_LABEL)) {
        RECT r;
        GetWindowRect(label, &r);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
        SetWindowPos(label, nullptr, r.left, r.top, 200, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SendMessageW(dialog, CDM_HIDECONTROL, IDC_FILE_TYPE_LIST, 0);
    SendMessageW(dialog, CDM_HIDECONTROL, IDC_FILE_NAME_BOX, 0);
    SendMessageW(dialog, CDM_HIDECONTROL, IDC_FILE_NAME_COMBO, 0);
    SendMessageW(dialog, CDM_HIDECONTROL, IDC_FILE_NAME_LABEL, 0);

    wchar_t current[MAX_PATH + 1] = L"";
    GetCurrentDirectoryW(MAX_PATH + 1, current);
    SetDlgItemTextW(child, IDC_OUTPUT_FOLDER, current);
}

void BrowseForFolder(HWND child) {
    std::wstring title = LoadText(IDS_BROWSE_TITLE);
    BROWSEINFOW info{};
    info.hwndOwner = GetParent(child);
    info.pidlRoot = nullptr; // the desktop
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
    if (!item) return;
    wchar_t path[MAX_PATH + 1];
    if (SHGetPathFromIDListW(item, path)) SetDlgItemTextW(child, IDC_OUTPUT_FOLDER, path);
    CoTaskMemFree(item);
}

// The hook runs in the child template's dialog procedure.
UINT_PTR CALLBACK FileDialogHook(HWND child, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDC_BROWSE) {
        BrowseForFolder(child);
        return TRUE;
    }
    if (message != WM_NOTIFY) return FALSE;
    const auto* notify = reinterpret_cast<const OFNOTIFYW*>(lParam);
    switch (notify->hdr.code) {
    case CDN_INITDONE: InitFileDialog(child); return FALSE;
    case CDN_FILEOK:
        RunBatchDialog(child, notify->lpOFN->lpstrFile);
        // Refuse the OK, so that the dialog stays for the next batch.
        SetWindowLongPtrW(child, DWLP_MSGRESULT, 1);
        return TRUE;
    }
    return FALSE;
}

// The palette resource must hold the colours the translator is built with.
bool PaletteResourceMatches() {
    HRSRC found = FindResourceW(Instance, MAKEINTRESOURCEW(IDR_PALETTE), L"BINARY");
    if (!found || SizeofResource(Instance, found) != 1024) return false;
    const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(Instance, found)));
    if (!bytes) return false;
    for (size_t i = 0; i < 256; i++) {
        const uint8_t* b = bytes + 4 * i;
        uint32_t colour =
            uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        if (colour != corvane::PaletteColours[i]) return false;
    }
    return true;
}

// Shows the file dialog until the user leaves it with "Выход".
void RunFileDialog() {
    std::vector<wchar_t> picked(PickedListSize, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hInstance = Instance;
    ofn.lpstrFilter = L"Pelliwyn 1.x projects\0*.kvp\0All Files\0*.*\0";
    ofn.lpstrFile = picked.data();
    ofn.nMaxFile = PickedListSize;
    ofn.lpstrDefExt = L"kvp";
    ofn.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY | OFN_ENABLEHOOK |
                OFN_ENABLETEMPLATE;
    ofn.lpfnHook = FileDialogHook;
    ofn.lpTemplateName = MAKEINTRESOURCEW(IDD_FILE_EXTRA);
    while (!GetOpenFileNameW(&ofn)) {
        // A list too long for the buffer closes the dialog; open it again.
        if (CommDlgExtendedError() != FNERR_BUFFERTOOSMALL) return;
        picked.assign(PickedListSize, L'\0');
    }
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    Instance = instance;
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    if (!PaletteResourceMatches()) {
        MessageBoxW(nullptr, L"The palette resource is damaged.", L"corvane", MB_OK | MB_ICONERROR);
        return 1;
    }
    OleInitialize(nullptr); // the shell's folder browser wants it
    RunFileDialog();
    OleUninitialize();
    return 0;
}
