#include "kernel/primitives/vocabulary.h"
#include "tests/primitives/harness.h"

#include <set>
#include <string>

namespace primtest {
namespace {

using SweepTest = VocabularyTest;

// Every primitive that does not take raw addresses or change `sys` wholesale,
// called with each combination of a pool of awkward inputs: each call must
// output or raise its error, never crash (the sanitizer build checks the
// memory side).
TEST_F(SweepTest, EveryPrimitiveSurvivesAwkwardInputs) {
    const char* pool[] = {"0",     "-1",   "1.5",   "70000",         "\"abc",
                          "\"||",  "[]",   "[a b]", "[[a] 1 |c d|]", "true",
                          "\"sys", "3e10", "\"ABC"};
    std::set<std::string> skip = {
        "malloc",    "free",   "memcpy",  "memset",     "replacchars", "removelf",   "dd",
        "ed",        "dl",     "el",      "dw",         "ew",          "db",         "eb",
        "ds",        "es",     "esl",     "readmemory", "kill-object", "clearnames", "clearname",
        "eraseproc", "define", "copydef", "object",     "dp",          "ep"};
    primitives::PrimitiveTable tables[] = {
        primitives::ArithmeticPrimitives(), primitives::ListPrimitives(),
        primitives::WordPrimitives(), primitives::NamePrimitives(), primitives::MemoryPrimitives()};
    int runs = 0;
    for (auto& t : tables)
        for (int i = 0; i < t.count; i++) {
            const auto& s = t.entries[i];
            if (skip.count(s.name) || s.kind == primitives::Kind::Infix) continue;
            int n = s.aux;
            int pn = int(sizeof pool / sizeof pool[0]);
            int total = 1;
            for (int k = 0; k < n; k++)
                total *= pn;
            for (int c = 0; c < total && c < 400; c++) {
                std::string line = std::string("(") + s.name;
                int x = c;
                for (int k = 0; k < n; k++) {
                    line += " ";
                    line += pool[x % pn];
                    x /= pn;
                }
                line += ")";
                Run("make \"v " + line);
                runs++;
            }
        }
    EXPECT_GT(runs, 1000);
}

} // namespace
} // namespace primtest
