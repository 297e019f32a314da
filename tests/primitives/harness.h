// A kernel with the whole vocabulary registered, run one console line at a
// time. `print` and `show` are stand-ins here (the link's own output
// primitives live elsewhere): they print their input, a list without or with
// its brackets, and a line end.
#pragma once

#include "kernel/values/values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace primtest {

struct Case {
    const char* line;
    const char* printed; // everything the line prints, line ends as "\n"
};

class VocabularyTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Runs the lines as console lines and gives what they printed, with the
    // prompts left out and each CR LF written as "\n".
    std::string Run(const std::vector<std::string>& lines);
    std::string Run(const std::string& line) { return Run(std::vector<std::string>{line}); }
    // Each case's line in a fresh run of its own (variables persist).
    void Expect(const std::vector<Case>& cases);
    // Defines procedures from program text, in `sys` or under a key.
    void Define(const std::string& text);
    void DefineIn(int32_t key, const std::string& text);
    // A stand-alone namespace holding copies of `sys` and of the infix
    // operators; gives its key.
    int32_t MakeStandAlone(const char* name);
};

} // namespace primtest
