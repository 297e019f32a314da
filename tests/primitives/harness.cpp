/*
 * Joins the primitive tests to the engine's console harness. SetUp starts the console and then
 * registers `print` and `show` on it; Run sends lines there and simplifies the line ends of what
 * comes back, and Expect builds on Run. The remaining helpers pass straight through.
 */
#include "tests/primitives/harness.h"

#include "kernel/engine/registry.h"
#include "kernel/reader/printer.h"
#include "tests/engine/harness.h"

namespace primtest {

using namespace values;

namespace {

void Print() {
    PopValue(&WorkCell1);
    reader::PrintValue(&WorkCell1);
    reader::PrintText("\r\n");
    // ResultCell is shared between primitives, so it is set to Nothing rather than left holding an
    // earlier result.
    MakeCell(Nothing, 0, 0, &ResultCell);
}

void Show() {
    PopValue(&WorkCell1);
    reader::PrintElement(&WorkCell1);
    reader::PrintText("\r\n");
    MakeCell(Nothing, 0, 0, &ResultCell);
}

// Each CR LF written as "\n", for readable expectations.
std::string WithPlainLineEnds(const std::string& text) {
    std::string out;
    // Drops a CR just before an LF; a lone CR, or one that ends the text, stays visible in the
    // comparison.
    for (size_t i = 0; i < text.size(); i++)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

} // namespace

void VocabularyTest::SetUp() {
    enginetest::StartConsole();
    engine::RegisterPrimitive("print", 1, Print);
    engine::RegisterPrimitive("show", 1, Show);
}

void VocabularyTest::TearDown() {
    enginetest::StopConsole();
}

std::string VocabularyTest::Run(const std::vector<std::string>& lines) {
    return WithPlainLineEnds(enginetest::RunLines(lines));
}

void VocabularyTest::Expect(const std::vector<Case>& cases) {
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.line), c.printed) << "line: " << c.line;
}

void VocabularyTest::Define(const std::string& text) {
    enginetest::Define(text);
}

void VocabularyTest::DefineIn(int32_t key, const std::string& text) {
    enginetest::DefineIn(key, text);
}

int32_t VocabularyTest::MakeStandAlone(const char* name) {
    return enginetest::MakeStandAlone(name);
}

} // namespace primtest
