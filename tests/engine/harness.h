// A kernel for tests: set up afresh, with a console whose output is captured
// and whose lines come from the test, and a few stand-in primitives (print,
// make, arithmetic and the infix operators) so that lines can compute and
// show results before the full vocabulary is registered.
#pragma once

#include "kernel/values/values.h"

#include <string>
#include <vector>

namespace enginetest {

// Sets up the kernel with the whole vocabulary and a captured console whose
// lines come from the test; StopConsole detaches both.
void StartConsole();
void StopConsole();
// StartConsole, then the stand-ins replace the vocabulary's own names.
void StartKernel();

// Runs the lines as the console would, after an empty boot line, and gives
// everything printed: with the "ok" prompts, or without them.
std::string RunLinesWithPrompts(const std::vector<std::string>& lines);
std::string RunLines(const std::vector<std::string>& lines);
std::string RunLine(const std::string& line);

// Defines procedures from program text ("to ... end" lines) in `sys`.
void Define(const std::string& text);
void DefineIn(int32_t key, const std::string& text);

// Makes a stand-alone namespace named `name` holding copies of everything in
// `sys` and of the infix operators of `prim`; gives its key.
int32_t MakeStandAlone(const char* name);

// Everything printed since the last call (prompts included).
std::string TakeOutput();

} // namespace enginetest
