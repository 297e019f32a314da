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

namespace engine {

using namespace values;

namespace {

// Instructions a `repeat` runs directly before it lets the Engine take a
// step again (the fuzz target bounds its inputs by steps).
constexpr int kDirectInstructions = 8192;

// Runs the `make` instructions of a command list, each as the quick path's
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
        if (!slot || !ComputeInPlace(nodes, name.end, 0, slot)) {
            if (!Speculate([&] { return EvaluatePurely(nodes, name.end, 0); })) return index;
            SetVariable(name.records, name.value, &ResultCell);
        }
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

int RunRepeatDirectly() {
    Process* p = CurrentProcess;
    if (!IsQuickContext(&p->context)) return -1;
    PureProcedure* body = CompiledOf(&StackBase[p->top - 2], ProcedureKeyOf(&p->context), true);
    if (!body) return -1;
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
