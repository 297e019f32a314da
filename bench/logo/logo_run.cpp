// Runs a Logo program on the kernel for the benchmark runner:
//   logo_run FILE... LINE
// loads the procedure definitions of each FILE in turn, then runs LINE as a
// console line.
// `print` writes its input and a line end to standard output. With the
// environment variable AMBREL_QUICK=0 every token takes the ordinary Engine
// steps (for measuring the quick evaluation of simple expressions).
#include "kernel/engine/console.h"
#include "kernel/engine/engine.h"
#include "kernel/engine/registry.h"
#include "kernel/primitives/vocabulary.h"
#include "kernel/reader/loader.h"
#include "kernel/reader/printer.h"
#include "kernel/start/start.h"
#include "kernel/values/values.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace values;

bool Printing; // only `print` reaches standard output; prompts are dropped

void Write(const char* text, size_t length) {
    if (Printing) std::fwrite(text, 1, length, stdout);
}

void Print() {
    PopValue(&WorkCell1);
    Printing = true;
    reader::PrintValue(&WorkCell1);
    reader::PrintText("\n");
    Printing = false;
    MakeCell(Nothing, 0, 0, &ResultCell);
}

// Errors are shown on the console: pass them through too.
void ShowErrors(const char* text, size_t length) {
    std::string piece(text, length);
    if (piece != "ok\r\n") std::fwrite(text, 1, length, stderr);
}

void Output(const char* text, size_t length) {
    if (Printing)
        Write(text, length);
    else
        ShowErrors(text, length);
}

bool ReadFile(const char* path, std::string* text) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::stringstream content;
    content << file.rdbuf();
    *text = content.str();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: logo_run FILE... LINE\n");
        return 2;
    }
    std::vector<std::string> texts(argc - 2);
    for (int i = 1; i < argc - 1; i++) {
        if (!ReadFile(argv[i], &texts[i - 1])) {
            std::fprintf(stderr, "logo_run: cannot read %s\n", argv[i]);
            return 2;
        }
    }

    const char* quick = std::getenv("AMBREL_QUICK");
    engine::QuickEvaluation = !(quick && std::string(quick) == "0");
    start::SetupKernel();
    primitives::RegisterVocabulary();
    engine::RegisterPrimitive("print", 1, Print);
    reader::SetConsoleOutput(Output);
    for (const std::string& text : texts)
        reader::LoadProcedures(text.c_str());
    engine::SetBootLine(argv[argc - 1]);
    engine::Engine(engine::Boot);
    std::fflush(stdout);
    return 0;
}
