// The command line of the translator: corvane -o OUTDIR FILE.kvp...
#include "platform/codepage.h"
#include "translator/batch.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char Usage[] =
    "usage: corvane [-o OUTDIR] [--oem CODEPAGE] [--ansi CODEPAGE] FILE.kvp...\n"
    "Translates old projects (.kvp) into new projects (.kv2).\n"
    "\n"
    "  -o OUTDIR        folder for the new projects (default: the current folder);\n"
    "                   each is named after its old project, with the extension .kv2,\n"
    "                   and replaces a file of the same name\n"
    "  --oem CODEPAGE   code page of the old projects' texts (default 866)\n"
    "  --ansi CODEPAGE  code page of the new projects' texts (default 1251)\n"
    "  -h, --help       show this help\n"
    "\n"
    "Files are translated in the order given; a file that does not exist is passed\n"
    "over. Ctrl-C stops the batch after the current file. The exit status is 1 when\n"
    "any file failed, 2 for a usage error.\n";

// Shared by the signal handler, which sets it, and RunBatch, which reads it before each file.
std::atomic<bool> cancelRequested{false};

// Only stores the flag, since little else is allowed in a signal handler; the file in progress
// runs to its end.
extern "C" void OnInterrupt(int) {
    cancelRequested.store(true);
}

struct Arguments {
    std::filesystem::path outputFolder = ".";
    corvane::TranslateOptions options;
    std::vector<std::filesystem::path> files;
};

// Accepts a whole decimal number from 1 to 65535 and leaves codePage untouched otherwise.
bool ParseCodePage(const char* text, int& codePage) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // An empty text fails the first test and "866x" the second, as end stops at the x. A number
    // too big for long comes back as the largest or smallest long, so the range tests refuse it.
    if (!*text || *end || v <= 0 || v > 65535) return false;
    codePage = int(v);
    return true;
}

// Returns -1 to go on, or the exit status.
int ParseArguments(int argc, char** argv, Arguments& args) {
    // Cleared by "--", after which even "-o" is taken as a file name.
    bool options = true;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (options && (a == "-h" || a == "--help")) {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (options && a == "--") {
            options = false;
            continue;
        }
        if (options && (a == "-o" || a == "--oem" || a == "--ansi")) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "corvane: %s needs a value\n", a.c_str());
                return 2;
            }
            // Stepping i here keeps the value from being read as a file on the next turn. The
            // value is taken as it stands, even with a leading dash, and a repeated option
            // overrides the earlier one.
            const char* value = argv[++i];
            if (a == "-o") {
                args.outputFolder = value;
            } else if (!ParseCodePage(value, a == "--oem" ? args.options.oemCodePage
                                                          : args.options.ansiCodePage)) {
                std::fprintf(stderr, "corvane: %s: not a code page number: %s\n", a.c_str(), value);
                return 2;
            }
            continue;
        }
        // A lone "-" is too short to count as an option and falls through to the file list.
        if (options && a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "corvane: unknown option %s\n%s", a.c_str(), Usage);
            return 2;
        }
        args.files.emplace_back(a);
    }
    if (args.files.empty()) {
        std::fputs(Usage, stderr);
        return 2;
    }
    try {
        // Built only for the exception it may throw, so that an unusable code page ends the run as
        // a usage error before any file is touched.
        platform::CodePageConverter check(args.options.oemCodePage, args.options.ansiCodePage);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvane: %s\n", e.what());
        return 2;
    }
    std::error_code ec;
    // With ec the test doesn't throw; a path that can't be examined reads as no folder.
    if (!std::filesystem::is_directory(args.outputFolder, ec)) {
        std::fprintf(stderr, "corvane: %s: no such folder\n", args.outputFolder.string().c_str());
        return 2;
    }
    return -1;
}

// The progress line: percentage and the current file, rewritten in place.
struct ProgressLine {
    int percent = 0;
    std::string file;
    bool shown = false;

    void Show() {
        // The return goes back to the line's start, and padding the name to 60 columns wipes what
        // a longer name left there. Without a newline the text may stay in the buffer, hence the
        // flush.
        std::printf("\r%3d%%  %-60s", percent, file.c_str());
        std::fflush(stdout);
        shown = true;
    }
    // Ends the line before another message is printed.
    void Break() {
        // Does nothing when no progress line is open, so messages in a row get no blank lines
        // between them. The flush below puts the newline out before the message goes to stderr.
        if (!shown) return;
        std::printf("\n");
        std::fflush(stdout);
        shown = false;
    }
};

} // namespace

int main(int argc, char** argv) {
    Arguments args;
    int status = ParseArguments(argc, argv, args);
    // Help returns 0, so the test must include zero; only -1 goes on.
    if (status >= 0) return status;

    // Installed after the arguments are parsed; until here Ctrl-C keeps its default effect.
    std::signal(SIGINT, OnInterrupt);

    // The handlers below hold this by reference, so it must outlive RunBatch.
    ProgressLine line;
    corvane::BatchEvents events;
    // This handler and the progress one each change their own field and redraw the whole line, so
    // the other value stays on show.
    events.fileStarted = [&](const corvane::BatchFile& f) {
        line.file = f.source.filename().string();
        line.Show();
    };
    events.progress = [&](int percent) {
        line.percent = percent;
        line.Show();
    };
    auto report = [&](const corvane::BatchFile& f, const std::string& message) {
        line.Break();
        std::fprintf(stderr, "corvane: %s: %s\n", f.source.string().c_str(), message.c_str());
    };
    events.fileMissing = [&](const corvane::BatchFile& f) {
        report(f, "no such file, passed over");
    };
    events.warning = report;
    events.fileFailed = [&](const corvane::BatchFile& f, const std::string& message) {
        report(f, message + "; not translated");
    };

    auto files = corvane::PlanBatch(args.files, args.outputFolder);
    corvane::BatchResult result = corvane::RunBatch(files, args.options, cancelRequested, events);
    // Closes the last progress line so that the summary starts on a fresh one.
    line.Break();
    if (result.cancelled)
        std::fprintf(stderr, "corvane: cancelled; the remaining files were not translated\n");
    std::printf("%d translated, %d failed, %d missing\n", result.translated, result.failed,
                result.missing);
    // A cancelled batch also gives 1; missing files alone leave the status at 0.
    return result.failed > 0 || result.cancelled ? 1 : 0;
}
