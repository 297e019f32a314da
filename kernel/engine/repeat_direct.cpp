// `repeat` lists of `make "name value` instructions with pure values, run
// directly: the list is compiled once (compile.cpp), colon words being
// variables read and set through the binding records found last time, and
// each pass runs in a loop, each `make` its own speculation, with the
// scheduling point after it. Wherever the ordinary steps are needed the loop
// leaves exactly the state they would have reached.

#include "kernel/engine/compiled.h"
#include "kernel/engine/internal.h"
#include "kernel/engine/processes.h"
#include "kernel/values/values.h"

#include <cstring>

namespace engine {

using namespace values;

namespace {

// Instructions a `repeat` runs directly before it lets the Engine take a
// step again (the fuzz target bounds its inputs by steps).
constexpr int kDirectInstructions = 8192;

// `make "name sum :name number` (or another arithmetic operation), the
// variable holding a Number: a counting loop's step, done on the variable's
// own Cell, which is known to be the operand since the same word names
// both. False where that does not apply.
inline bool StepCounter(const PureNode* nodes, const PureNode& name, Cell* slot) {
    const PureNode& value = nodes[name.end];
    if (value.kind != kArithmetic || value.inputs != 2) return false;
    const PureNode& variable = nodes[name.end + 1];
    if (variable.kind != kVariable || variable.value.payload != name.value.payload) return false;
    const PureNode& step = nodes[variable.end];
    if (step.kind != kConstant) return false;
    // `sum` spelt out, so that the compiler drops the choice of operation
    // for the common counter.
    if (value.op == kFastSum) return ComputeNumbers(kFastSum, slot, &step.value, slot);
    return ComputeNumbers(value.op, slot, &step.value, slot);
}

// What UpdateDirectly did.
enum class Outcome {
    kNotApplicable, // nothing: the value is made as any other
    kUpdated,       // the variable holds the longer text or list
    kValueMade,     // the value is in ResultCell, for the variable
    kNeedsSteps,    // the ordinary steps must run the instruction
};

// `make "name word :name tail`, `make "name fput thing :name` and
// `make "name lput thing :name`, where the variable alone holds its value
// (Updatable): the new piece is added to that object where it lies
// (AppendText, PrependElem, AppendElem) instead of the whole text or list
// being copied into a new object for each piece, as the handler must when
// the object has other holders. No Cell can see the difference. `slot` is
// the variable's binding Cell.
Outcome UpdateDirectly(const PureNode* nodes, const PureNode& name, Cell* slot) {
    const PureNode& call = nodes[name.end];
    if (!slot || call.kind != kPrimitiveCall || call.inputs != 2) return Outcome::kNotApplicable;
    UpdateOp op = UpdateOpOf(call.value.payload);
    if (op == kNoUpdate) return Outcome::kNotApplicable;
    // `word` takes the variable first, `fput` and `lput` second.
    int first = name.end + 1;
    int second = nodes[first].end;
    const PureNode& variable = nodes[op == kUpdateWord ? first : second];
    int piece = op == kUpdateWord ? second : first;
    if (variable.kind != kVariable || !RecordsCurrent(variable.records) ||
        RecordedValue(variable.records) != slot || !Updatable(op, slot))
        return Outcome::kNotApplicable;
    // The piece is part of the value: where it needs the steps, so does
    // the whole instruction.
    if (!Speculate([&] { return EvaluatePurely(nodes, piece, 0); })) return Outcome::kNeedsSteps;
    // The piece may hold the object itself, or be a value `word` prints
    // (pure evaluation changes nothing else of the variable's value).
    if (AddsInPlace(op, slot, &ResultCell)) {
        Cell added = ResultCell; // its holder from here on
        ResultCell = Cell{0, 0, 0};
        return AddInPlace(op, slot, &added) ? Outcome::kUpdated : Outcome::kNeedsSteps;
    }
    // The rest of the call as pure evaluation makes it.
    bool made = Speculate([&] {
        EnsureStack();
        if (op == kUpdateWord) PushValue(slot);
        PushValue(&ResultCell);
        if (op != kUpdateWord) PushValue(slot);
        SetNothing(&ResultCell);
        return RunPureHandler(call.value, kNoFastOp);
    });
    return made ? Outcome::kValueMade : Outcome::kNeedsSteps;
}

// The value of the `make` whose name is at `name` into its variable, when
// it is not made in place; false when the ordinary steps must make it.
// Apart from the loop that runs the instructions, whose code it would
// crowd.
__attribute__((noinline)) bool MakeValue(const PureNode* nodes, const PureNode& name, Cell* slot) {
    Outcome update = UpdateDirectly(nodes, name, slot);
    if (update == Outcome::kNeedsSteps) return false;
    if (update == Outcome::kNotApplicable &&
        !Speculate([&] { return EvaluatePurely(nodes, name.end, 0); }))
        return false;
    if (update != Outcome::kUpdated) SetVariable(name.records, name.value, &ResultCell);
    return true;
}

// Runs the `make` instructions of a command list, each as the loop's
// direct `make` does it, then the scheduling point. `done` counts the
// instructions run. Gives -1 when the list ended, or the number of the
// instruction where the ordinary steps take over: its value needs them or
// raises, the binding table is full or the Process is asked to stop; or,
// when the scheduling point after an instruction may switch Processes or
// wait (`schedule` is then set), the number of the next.
int RunMakesDirectly(const PureProcedure& list, int& done, bool& schedule) {
    Process* p = CurrentProcess;
    const PureNode* nodes = list.nodes.data();
    int end = nodes[0].end;
    int index = 0;
    for (int i = 1; i < end; i = nodes[i].end, index++) {
        const PureNode& make = nodes[i];
        const PureNode& name = nodes[i + 1];
        if ((!LockFlag && p->status == kStopRequest) || FreeBindingHead == 0) return index;
        // A value made in place goes straight into the variable: the number
        // a counter's next pass reads is then one store away, not two.
        Cell* slot = VariableSlot(name.records, name.value);
        if ((!slot ||
             (!StepCounter(nodes, name, slot) && !ComputeInPlace(nodes, name.end, 0, slot))) &&
            !MakeValue(nodes, name, slot))
            return index;
        CopyCell(&make.value, &WorkCell1);
        SetNothing(&ResultCell);
        done++;
        if (!PassSchedulingPoint()) {
            schedule = true;
            return index + 1;
        }
    }
    return -1;
}

// The tokens of the first n instructions of a command list.
int TokensOfInstructions(const PureProcedure& list, int n) {
    const PureNode* nodes = list.nodes.data();
    int tokens = 0;
    for (int i = 1; n > 0; i = nodes[i].end, n--)
        tokens += nodes[i].slot;
    return tokens;
}

} // namespace

// True when the variable's value can be made longer where it lies by the
// update `op`: an object that no other Cell holds, a String of more than a
// word's bytes for `word` (a shorter text is a Word) or a List.
bool Updatable(UpdateOp op, const Cell* value) {
    if (op != kUpdateWord) return value->type == List && DescriptorOf(value).refs == 1;
    if (value->type != String) return false;
    // More than 64 bytes of text need at least 6 elements; then no
    // terminator among the first 65 bytes tells it without measuring all.
    const ObjectDescriptor& d = DescriptorOf(value);
    return d.refs == 1 && d.size * kCellBytes > kMaxWordBytes + 1 &&
           !std::memchr(d.data, 0, kMaxWordBytes + 1);
}

bool AddsInPlace(UpdateOp op, const Cell* slot, const Cell* piece) {
    bool text = piece->type == Word || piece->type == String;
    return DescriptorOf(slot).refs == 1 && (op != kUpdateWord || text);
}

bool AddInPlace(UpdateOp op, Cell* slot, Cell* piece) {
    bool done = Speculate([&] {
        // Each raises only before it changes anything.
        if (op == kUpdateWord)
            AppendText(slot, piece);
        else if (op == kUpdateFput)
            PrependElem(piece, slot);
        else
            AppendElem(piece, slot);
        return true;
    });
    ClearCell(piece);
    return done;
}

int RunRepeatDirectly() {
    Process* p = CurrentProcess;
    if (!IsQuickContext(&p->context)) return -1;
    PureProcedure* body = CompiledOf(&StackBase[p->top - 2], ProcedureKeyOf(&p->context), true);
    // A body that is not only `make` instructions runs on the steps until
    // the definitions change: it is not compared again at every pass.
    if (!body || !body->pure) return -1;
    // Changed in place since, or another list in a reused object.
    if (!SourcesUnchanged(*body)) Compile(*body);
    if (!body->pure) return -1;
    // Each pass ends with `instructions` empty, as the ordinary steps leave
    // it; they are set only where the ordinary steps take over.
    int done = 0;
    bool first = true;
    for (;;) {
        // What RepeatPass does for a pass that is not the last.
        Cell& count = StackBase[p->top - 3];
        if (count.payload == 0) return -1;
        count.payload--;
        if (first) ClearCell(&p->instructions);
        first = false;
        bool schedule = false;
        int stopped = RunMakesDirectly(*body, done, schedule);
        if (stopped >= 0 || done >= kDirectInstructions) {
            PushState(RepeatNext);
            if (stopped >= 0) {
                CopyCell(&StackBase[p->top - 3], &p->instructions);
                SkipTokens(TokensOfInstructions(*body, stopped));
            }
            if (schedule) SchedulingPoint(); // as AfterInstruction does
            return kStepRunList;
        }
        // The list ended: what StepRunList does then.
        SetNothing(&ResultCell);
    }
}

} // namespace engine
