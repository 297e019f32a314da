#include "tests/primitives/harness.h"

#include "kernel/engine/boot.h"
#include "kernel/engine/console.h"
#include "kernel/engine/engine.h"
#include "kernel/engine/registry.h"
#include "kernel/primitives/vocabulary.h"
#include "kernel/reader/loader.h"
#include "kernel/reader/printer.h"

namespace primtest {

using namespace values;

namespace {

std::string Output;
std::vector<std::string> Pending;
size_t NextLine;

void Capture(const char* text, size_t length) {
    Output.append(text, length);
}

bool TestLines(std::string* line) {
    if (NextLine >= Pending.size()) return false;
    *line = Pending[NextLine++];
    if (line->empty()) line->push_back(' ');
    return true;
}

void Print() {
    PopValue(&WorkCell1);
    reader::PrintValue(&WorkCell1);
    reader::PrintText("\r\n");
    MakeCell(Nothing, 0, 0, &ResultCell);
}

void Show() {
    PopValue(&WorkCell1);
    reader::PrintElement(&WorkCell1);
    reader::PrintText("\r\n");
    MakeCell(Nothing, 0, 0, &ResultCell);
}

std::string Cleaned(const std::string& text) {
    std::string kept;
    size_t from = 0;
    for (size_t at; (at = text.find("ok\r\n", from)) != std::string::npos; from = at + 4)
        kept.append(text, from, at - from);
    kept.append(text, from, std::string::npos);
    std::string out;
    for (size_t i = 0; i < kept.size(); i++)
        if (!(kept[i] == '\r' && i + 1 < kept.size() && kept[i + 1] == '\n')) out += kept[i];
    return out;
}

} // namespace

void VocabularyTest::SetUp() {
    engine::SetupKernel();
    primitives::RegisterVocabulary();
    engine::RegisterPrimitive("print", 1, Print);
    engine::RegisterPrimitive("show", 1, Show);
    reader::SetConsoleOutput(Capture);
    engine::SetLineSource(TestLines);
    engine::SetBootLine("");
    Output.clear();
}

void VocabularyTest::TearDown() {
    reader::SetConsoleOutput(nullptr);
    engine::SetLineSource(nullptr);
}

std::string VocabularyTest::Run(const std::vector<std::string>& lines) {
    Pending = lines;
    NextLine = 0;
    Output.clear();
    engine::Engine(engine::Boot);
    std::string out;
    out.swap(Output);
    return Cleaned(out);
}

void VocabularyTest::Expect(const std::vector<Case>& cases) {
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.line), c.printed) << "line: " << c.line;
}

void VocabularyTest::Define(const std::string& text) {
    reader::LoadProcedures(text.c_str());
}

} // namespace primtest

namespace primtest {

void VocabularyTest::DefineIn(int32_t key, const std::string& text) {
    reader::DefineAll(text.c_str(), key);
}

int32_t VocabularyTest::MakeStandAlone(const char* name) {
    int32_t key = AllocNamespaceId() | kStandAloneFlag;
    Cell word{0, 0, 0};
    MakeText(Word, name, &word);
    CopyNamespace(kKeySys, key);
    CopyNamespace(kKeyPrim, key);
    DefineNamespace(&word, key, key); // after the copies, which carry sys's own name
    ClearCell(&word);
    return key;
}

} // namespace primtest
