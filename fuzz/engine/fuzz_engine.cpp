// Evaluates arbitrary input as Logo through the real Engine with the whole
// vocabulary registered (less the denied names). The first byte picks the
// modes; the rest is lines. Lines from "to ..." to "end" go to the loader as
// one procedure text; the others are console lines, or lists run through the
// evaluation entry. Every input starts from the same kernel state, so a
// finding replays alone: the kernel is set up once, and its state is put
// back after every run. The clock is the target's own and moves only when
// every Process waits, so a run never sleeps and replays the same. Every run
// is bounded by a step and a time budget.
#include "fuzz/engine/denied.h"

#include "kernel/engine/boot.h"
#include "kernel/engine/console.h"
#include "kernel/engine/engine.h"
#include "kernel/engine/hooks.h"
#include "kernel/engine/internal.h"
#include "kernel/engine/processes.h"
#include "kernel/engine/pure.h"
#include "kernel/host/timing.h"
#include "kernel/primitives/vocabulary.h"
#include "kernel/reader/loader.h"
#include "kernel/reader/printer.h"
#include "kernel/reader/reader.h"
#include "kernel/start/start.h"
#include "kernel/values/interrupt.h"
#include "kernel/values/values.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace values;

// Modes, from the first byte.
constexpr uint8_t kRunAsLists = 1;   // lines go to the evaluation entry
constexpr uint8_t kStandAlone = 2;   // lines run in a stand-alone object
constexpr uint8_t kStrictLoad = 4;   // procedure texts go to DefineAll
constexpr uint8_t kTwoByteChars = 8; // two-byte character mode
constexpr uint8_t kSwitching = 16;   // a second Process prints between instructions

// The second Process of kSwitching: Processes take turns at every
// instruction, so its lines show where each instruction of the input ended.
constexpr const char* kTicker = "launch [repeat 40 [sendl \"tick]]";

// The message of a full arena (or value stack).
constexpr const char* kOutOfSpace = "Out of Space";

// The link refuses longer lines before they reach the Engine.
constexpr size_t kLongestLine = 199;

// The budget of one input: steps, and wall time checked every 16 steps.
constexpr uint64_t kStepBudget = 50000;
constexpr auto kTimeBudget = std::chrono::milliseconds(100);
// A pure procedure's whole call tree runs within one step: its calls have a
// budget of their own. So does a long primitive (printing a list that holds
// itself): the work units it tells of, past which it raises "Stopped.".
constexpr uint32_t kPureCallBudget = 20000;
constexpr uint64_t kWorkBudget = 200000;

// The clock and the random generator start the same for every input.
constexpr uint32_t kStartTick = 0x10000;
constexpr int32_t kSeed = 12345;

uint64_t StepsTaken;
bool OverBudget;
bool OverTime; // the time budget ended the run: where it stopped may differ between runs
std::chrono::steady_clock::time_point Started;
engine::StepFn Original[engine::kStepCount];

// Every step counts; once over budget, the steps that begin an instruction
// or an instruction list raise "Stopped.", which no form catches, so the
// work unwinds to the bottom of the stack and the entry is left. Boot seeds
// the random generator from the calendar: it is seeded again, the same way.
template <int N> int CountedStep() {
    if (++StepsTaken % 16 == 0 && std::chrono::steady_clock::now() - Started > kTimeBudget)
        OverBudget = OverTime = true;
    if (StepsTaken > kStepBudget || values::WorkUnits >= values::WorkLimit) OverBudget = true;
    if (OverBudget && (N == engine::kStepEvaluate || N == engine::kStepRunList))
        RaiseError(errstop);
    if constexpr (N == engine::Boot) {
        int next = Original[N]();
        engine::BootSeed = kSeed;
        primitives::SeedRandom(kSeed);
        return next;
    }
    return Original[N]();
}

// When no Process may run, the clock moves to its next step at once.
void NextClockStep() {
    host::CurrentTick.fetch_add(host::kTickStepMs, std::memory_order_relaxed);
}

template <int... N> void WrapSteps(std::integer_sequence<int, N...>) {
    ((Original[N] = engine::StepAt(N), engine::SetStep(N, CountedStep<N>)), ...);
}

std::vector<std::string> Lines;
size_t NextLine;

bool FuzzLines(std::string* line) {
    if (OverBudget || NextLine >= Lines.size()) return false;
    *line = Lines[NextLine++] + "\r\n"; // as the link delivers a line
    return true;
}

size_t OutputBytes;
std::string Output;  // kept only when runs are compared
std::string Figures; // the tables' figures at the end of the last run
bool KeepOutput;
bool Comparing; // the quick evaluation and the ordinary one
void CountOutput(const char* text, size_t length) {
    OutputBytes += length;
    if (KeepOutput) Output.append(text, length);
}

void Unbind(const char* name) {
    Cell word{0, 0, 0};
    MakeText(Word, name, &word);
    values::Unbind(&word, kKeySys);
    values::Unbind(&word, kKeyPrim);
    ClearCell(&word);
}

// Names whose figures depend on more than the input: the real clock
// (`timer`), and how the Engine ran (how far the value stack grew, when the
// arena was compacted, whether a list or a word was made longer in place or
// copied into a new object, which decides the descriptors `offset` gives
// and where in the arena a text lies, which `stringaddr` gives), which
// differs between the two ways of evaluating and with what the pure
// procedures' path learnt from earlier inputs.
const char* const kClockNames[] = {"timer"};
const char* const kStorageNames[] = {"space", "freespace", "offset", "stringaddr"};

bool CheckingReset; // every input also runs on a kernel built afresh

// The kernel every input starts from: built, the denied names taken away,
// the steps counted, the console and the clock the target's own.
void BuildKernel() {
    start::SetupKernel();
    for (const char* name : fuzzengine::kDeniedNames)
        Unbind(name);
    if (Comparing || CheckingReset) {
        for (const char* name : kClockNames)
            Unbind(name);
        for (const char* name : kStorageNames)
            Unbind(name);
    }
    WrapSteps(std::make_integer_sequence<int, engine::kStepCount>());
    reader::SetConsoleOutput(CountOutput);
    engine::SetLineSource(FuzzLines);
    engine::SetBootLine("");
    host::StopTimingThread();
    engine::Hooks.waitForTickStep = NextClockStep;
    host::CurrentTick.store(kStartTick, std::memory_order_relaxed);
    engine::MainProcess->wakeTime = int32_t(kStartTick); // awake on the target's clock
    engine::BootSeed = kSeed;
    primitives::SeedRandom(kSeed);
    start::SaveKernelState();
}

bool Built;

// A run starts on the kernel as BuildKernel left it: built at the first
// input (or when asked), put back after every run.
void FreshKernel(bool twoByte, bool rebuild) {
    if (!Built || rebuild) {
        host::CurrentTick.store(kStartTick, std::memory_order_relaxed);
        BuildKernel();
    }
    Built = true;
    DbcsMode = twoByte;
    StepsTaken = 0;
    OverBudget = OverTime = false;
    values::WorkLimit = values::WorkUnits + kWorkBudget;
    Started = std::chrono::steady_clock::now();
}

// Everything a run made is given back before it ends (launched Processes,
// the lines), so that a run that leaks nothing frees all it allocated and
// libFuzzer's leak check has nothing to look into.
void EndRun() {
    std::vector<std::string>().swap(Lines);
    host::CurrentTick.store(kStartTick, std::memory_order_relaxed);
    engine::BootSeed = kSeed;
    start::RestoreKernelState();
}

// A stand-alone object holding copies of sys and of the infix operators,
// made current: infix expressions and tail calls are reachable there.
void EnterStandAloneObject() {
    int32_t key = AllocNamespaceId() | kStandAloneFlag;
    Cell word{0, 0, 0};
    MakeText(Word, "fuzzbox", &word);
    CopyNamespace(kKeySys, key);
    CopyNamespace(kKeyPrim, key);
    DefineNamespace(&word, key, key);
    ClearCell(&word);
    MakeCell(NamespaceRef, uint32_t(key), uint32_t(key), &CurrentProcess->context);
}

void Load(const std::string& text, bool strict) {
    CatchRaise([&] {
        if (strict)
            reader::DefineAll(text.c_str(), AllocNamespaceId());
        else
            reader::LoadProcedures(text.c_str());
    });
}

bool StartsDefinition(const std::string& line) {
    return line.size() >= 3 && (line[0] == 't' || line[0] == 'T') &&
           (line[1] == 'o' || line[1] == 'O') && line[2] == ' ';
}

bool EndsDefinition(const std::string& line) {
    return line == "end" || line == "END" || line == "end\r";
}

// Splits the text into definitions (loaded at once) and other lines.
std::vector<std::string> SplitLines(const std::string& text, bool strict) {
    std::vector<std::string> lines;
    std::string definition;
    bool defining = false;
    size_t from = 0;
    while (from <= text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        from = end + 1;
        if (defining) {
            definition += line + "\n";
            if (EndsDefinition(line)) {
                Load(definition, strict);
                definition.clear();
                defining = false;
            }
        } else if (StartsDefinition(line)) {
            definition = line + "\n";
            defining = true;
        } else if (!line.empty() && line.size() <= kLongestLine) {
            lines.push_back(line);
        }
    }
    if (defining) Load(definition, strict);
    return lines;
}

void RunLists(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (OverBudget) break;
        // Read outside a step, where nothing catches what the reader
        // raises: an arena too full for the line's list ends the run.
        try {
            reader::ParseString(line.c_str());
        } catch (const values::RaisedError&) {
            break;
        }
        engine::Engine(engine::EvaluateEntry);
        ClearCell(&ResultCell);
    }
}

// One run of the input on a fresh kernel: its output, and whether it ended
// within the budget.
bool RunOnce(uint8_t modes, const std::string& text, bool rebuild = false) {
    Output.clear();
    OutputBytes = 0;
    FreshKernel(modes & kTwoByteChars, rebuild);
    if (modes & kStandAlone) EnterStandAloneObject();
    Lines = SplitLines(text, modes & kStrictLoad);
    if (modes & kSwitching) Lines.insert(Lines.begin(), kTicker);
    NextLine = 0;
    if (modes & kRunAsLists)
        RunLists(Lines);
    else
        engine::Engine(engine::Boot);
    char figures[64];
    std::snprintf(figures, sizeof figures, "\n[names %u, free bindings %u]", NameCount(),
                  FreeBindingCount());
    Figures = figures;
    EndRun();
    return !OverBudget;
}

// What a run leaves that a run on an equal start must leave too.
std::string Outcome() {
    return Output + Figures;
}

void ReportDifference(const char* first, const std::string& a, const char* second,
                      const std::string& b) {
    std::fprintf(stderr, "%s:\n%s\n%s:\n%s\n", first, a.c_str(), second, b.c_str());
    std::abort();
}

} // namespace

// With AMBREL_FUZZ_COMPARE set, every input also runs with the quick
// evaluation off, and an input that ends within the budget both ways must
// print the same. With AMBREL_FUZZ_CHECK_RESET set, every input also runs on
// a kernel built afresh, and an input that the time budget did not stop must
// print and leave the same as on the restored one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    uint8_t modes = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    static const bool compare = std::getenv("AMBREL_FUZZ_COMPARE") != nullptr;
    static const bool checkReset = std::getenv("AMBREL_FUZZ_CHECK_RESET") != nullptr;
    Comparing = compare;
    CheckingReset = checkReset;
    KeepOutput = compare || checkReset;
    engine::PureCallBudget = kPureCallBudget;
    engine::QuickEvaluation = true;
    uint32_t spaceErrors = values::SpaceErrorCount;
    bool quickEnded = RunOnce(modes, text);
    if (checkReset) {
        std::string restored = Outcome();
        bool timed = OverTime;
        RunOnce(modes, text, true);
        if (!timed && !OverTime && restored != Outcome())
            ReportDifference("restored", restored, "built afresh", Outcome());
    }
    if (!compare) return 0;
    std::string quick = Output;
    engine::QuickEvaluation = false;
    bool slowEnded = RunOnce(modes, text);
    engine::QuickEvaluation = true;
    // The loop adds to a variable's list or word in place where the steps
    // copy it, so near the arena's end one way can run out of space where
    // the other does not: such runs are not compared. (Lines run as lists
    // show no error, and `carefully` may catch it: the count tells.)
    bool exhausted = quick.find(kOutOfSpace) != std::string::npos ||
                     Output.find(kOutOfSpace) != std::string::npos ||
                     values::SpaceErrorCount != spaceErrors;
    if (quickEnded && slowEnded && !exhausted && quick != Output)
        ReportDifference("quick", quick, "ordinary", Output);
    return 0;
}
