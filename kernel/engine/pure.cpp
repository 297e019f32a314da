// Pure procedures run directly. A user procedure is pure when every
// instruction of its body is `output expression`, `if condition [list]` or
// `ifelse condition [list] [list]` whose lists again hold only such
// instructions, and every expression is made of literals, quoted words, its
// own inputs, calls of pure primitives and calls of pure procedures, as in
//
//     to fib :n
//     if less? :n 2 [output :n]
//     output sum fib difference :n 1 fib difference :n 2
//     end
//
// Such a procedure reads nothing but its inputs and changes nothing, so a
// call of it is a pure part of the expression that calls it: the loop
// runs it under the same speculation. It is compiled once into a flat tree
// of nodes and run by plain recursion: its inputs stay on the value stack
// where the caller pushed them, and no frame, binding or Continuation is
// made. A call of the procedure itself as its output runs as the next pass
// of the same call, counted against the bounds as the nested call it stands
// for. Whatever the ordinary steps would do differently (raise an error,
// switch Processes, report or trace an entry, run out of value stack, find
// the procedure's lists changed) makes the speculation fail, and the whole
// part runs again the ordinary way.
//
// A compiled procedure (compile.cpp) is kept while no procedure binding
// changes (DefinitionEpoch); its lists are compared with the tokens it was
// compiled from the first time it runs in each speculation, since only pure
// primitives run during one.

#include "kernel/engine/pure.h"

#include "kernel/engine/compiled.h"
#include "kernel/engine/internal.h"
#include "kernel/engine/processes.h"
#include "kernel/values/values.h"
#include "platform/platform.h"

#include <algorithm>
#include <climits>

namespace engine {

using namespace values;

uint32_t PureCallBudget = 1u << 22;
uint64_t PureSession;

namespace {

// Machine stack one speculation may use for its recursion: the ordinary
// steps keep no pending work on the machine stack, so a deep recursion
// takes them instead. The stack of the thread must keep kStackKept bytes
// beyond it (the Engine may run in a callback on a thread with a small
// stack, or deep in native code); a thread whose stack is unknown gets
// kUnknownStackBytes.
constexpr uintptr_t kMachineStackBytes = 1u << 20;
constexpr uintptr_t kStackKept = 256u << 10;
constexpr uintptr_t kUnknownStackBytes = 128u << 10;
// Value-stack slots kept free of the estimate below, for what the ordinary
// steps push that the estimate leaves out.
constexpr int kStackMargin = 64;

struct Session {
    uint64_t number;
    bool allowed;         // procedures may run in this speculation
    uintptr_t stackStart; // the machine stack where it began
    uintptr_t stackBytes; // the machine stack it may use
    int estimatedCells;   // what the calls running now would take the ordinary way
    uint32_t calls;
    int startTop; // the value stack's height when it began
    int depth;    // procedure calls running now
};
Session Current;
// A speculation that ran procedures and failed began with the value stack
// at this height. The ordinary steps that run its part again meet the same
// end (an error, too deep a recursion); the speculations they begin above
// it, inside the same calls, would each fail alike after as much work, so
// they run no procedures.
int FailedTop = INT_MAX;

// The machine stack in use since the speculation began.
inline uintptr_t MachineStackUsed() {
    uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    return Current.stackStart > here ? Current.stackStart - here : here - Current.stackStart;
}

// How much machine stack a speculation beginning at `start` may use on
// this thread.
uintptr_t MachineStackAllowed(uintptr_t start) {
    thread_local uintptr_t low = platform::StackLowBound();
    if (low == 0 || start <= low) return kUnknownStackBytes;
    uintptr_t room = start - low;
    if (room <= kStackKept) return 0;
    return std::min(room - kStackKept, kMachineStackBytes);
}

// A fast operation on its inputs at x (one or two Cells), into `out`.
inline bool ComputeFast(FastOp op, const Cell* x, const Cell* y, Cell* out) {
    return FastOpInputs(op) == 1 ? ComputeOnOne(op, x, out) : ComputeNumbers(op, x, y, out);
}

// Arithmetic or a comparison on the two values on top of the stack, made
// where the first lies; false leaves them to the handler.
inline bool ComputeOnStack(FastOp op) {
    if (op == kNoFastOp || FastOpInputs(op) != 2) return false;
    Process* p = CurrentProcess;
    Cell* x = &StackBase[p->top - 2];
    if (!ComputeNumbers(op, x, x + 1, x)) return false; // Numbers: nothing to release
    x[1].type = 0;
    p->top--;
    return true;
}

// A fast operation on the inputs on top of the stack, which it pops, into
// ResultCell.
bool ComputeDirectly(FastOp op) {
    Process* p = CurrentProcess;
    if (FastOpInputs(op) == 1) {
        Cell* x = &StackBase[p->top - 1];
        if (!ComputeOnOne(op, x, &ResultCell)) return false;
        ClearCell(x);
        p->top--;
        return true;
    }
    if (!ComputeOnStack(op)) return false;
    PopValue(&ResultCell);
    return true;
}

// The Cell of a constant or an input, or nullptr when it has to be
// evaluated.
inline const Cell* LeafCell(const PureNode& node, int base) {
    if (node.kind == kConstant) return &node.value;
    if (node.kind == kInputValue) return &StackBase[base + node.slot];
    return nullptr;
}

// The Cell of an operand of a fast operation at node `at`: a leaf as above,
// or the first element of a list leaf, which is good until the next
// allocation; nullptr when it has to be evaluated.
inline const Cell* OperandCell(const PureNode* nodes, int at, int base) {
    const PureNode& node = nodes[at];
    if (node.kind != kArithmetic) return LeafCell(node, base);
    if (node.op != kFastFirst) return nullptr;
    const Cell* list = LeafCell(nodes[at + 1], base);
    return list && list->type == List && ListCount(list) > 0 ? SliceData(list) : nullptr;
}

// The fast operation at node `at` on its operands read in place (they need
// not go through the stack), into `out`: ResultCell unless given.
inline bool ComputeOperands(const PureNode* nodes, int at, int base, Cell* out = &ResultCell) {
    const PureNode& node = nodes[at];
    const Cell* x = OperandCell(nodes, at + 1, base);
    const Cell* y = node.inputs == 2 ? OperandCell(nodes, nodes[at + 1].end, base) : x;
    return x && y && ComputeFast(node.op, x, y, out);
}

int RunBlock(const PureNode* nodes, int at, int base);

// Moves ResultCell onto the stack. A value made for an input then has one
// holder, so the handler may find it unshared and reuse it (fput does).
inline void PushResult() {
    Cell* slot = &StackBase[CurrentProcess->top++];
    CopyWordsSplit(&ResultCell, slot); // a number made just now: see there
    ResultCell = Cell{0, 0, 0};
}

bool PushInputs(const PureNode* nodes, int at, int base);

// The value of a constant, an input or a variable into ResultCell; false for
// a variable without a value.
bool LeafValue(const PureNode& node, int base) {
    switch (node.kind) {
    case kConstant: CopyCell(&node.value, &ResultCell); return true;
    case kInputValue: CopyCell(&StackBase[base + node.slot], &ResultCell); return true;
    default: return false;
    }
}

// The value of the expression at node `at` into ResultCell, the calls
// tested for first. Inlined where it is used, it gives each place branches
// of its own, which predict better than one shared dispatch.
inline bool EvaluateHere(const PureNode* nodes, int at, int base) {
    const PureNode& node = nodes[at];
    if (node.kind == kArithmetic)
        return ComputeOperands(nodes, at, base) ||
               (PushInputs(nodes, at, base) && RunPureHandler(node.value, node.op));
    if (node.kind == kProcedureCall)
        return PushInputs(nodes, at, base) && RunPureProcedure(node.callee, node.inputs);
    if (node.kind == kPrimitiveCall)
        return PushInputs(nodes, at, base) && RunPureHandler(node.value, node.op);
    return LeafValue(node, base);
}

// Pushes the inputs of the call at node `at`. One EnsureStack covers them:
// a call takes fewer inputs than kStackBurst, and the calls among them make
// room for their own.
bool PushInputs(const PureNode* nodes, int at, int base) {
    const PureNode& call = nodes[at];
    int child = at + 1;
    EnsureStack();
    for (int i = 0; i < call.inputs; i++) {
        const PureNode& input = nodes[child];
        if (const Cell* operand = OperandCell(nodes, child, base)) {
            PushValue(operand);
        } else {
            if (!EvaluateHere(nodes, child, base)) return false;
            PushResult();
        }
        child = input.end;
    }
    return true;
}

// A condition computed without its Cell, left in WorkCell2 as PopBool
// leaves the truth value that `if` and `ifelse` take; -1 passes through.
inline int LeaveCondition(int truth) {
    if (truth < 0) return truth;
    if (WorkCell2.type == Boolean) // the common case: the last condition's
        WorkCell2.payload = uint32_t(truth);
    else
        MakeBoolean(truth != 0, &WorkCell2);
    return truth;
}

// The truth of the condition at node `at` when it is a comparison of two
// operands, or `empty?`, that needs no handler; else -1.
inline int ComparisonTruth(const PureNode* nodes, int at, int base) {
    const PureNode& node = nodes[at];
    if (node.kind != kArithmetic) return -1;
    const Cell* x = OperandCell(nodes, at + 1, base);
    if (!x) return -1;
    if (node.op == kFastEmpty) return LeaveCondition(IsEmpty(x));
    if (node.inputs != 2) return -1;
    const Cell* y = OperandCell(nodes, nodes[at + 1].end, base);
    return y ? LeaveCondition(CompareNumbers(node.op, x, y)) : -1;
}

// The value in ResultCell as `if` and `ifelse` take their condition (and
// leave it in WorkCell2).
inline int ConditionTruth() {
    if (ResultCell.type == Boolean) {
        CopyCell(&ResultCell, &WorkCell2);
        return ResultCell.payload != 0;
    }
    EnsureStack();
    PushValue(&ResultCell);
    return PopBool();
}

// The truth of the condition at node `at`, evaluated in place; -1 to fail.
inline int TestTruth(const PureNode* nodes, int at, int base) {
    int truth = ComparisonTruth(nodes, at, base);
    if (truth >= 0) return truth;
    return EvaluateHere(nodes, at, base) ? ConditionTruth() : -1;
}

// What an instruction or block gives when the procedure calls itself as
// its output: the inputs of the next pass are on top of the stack.
constexpr int kRunsAgain = 2;

// The instruction at node `at`: 1 when it outputs (the value in
// ResultCell), 0 when the next instruction follows, kRunsAgain, or -1 to
// fail.
int RunInstruction(const PureNode* nodes, int at, int base) {
    const PureNode& node = nodes[at];
    if (node.kind == kTailCall) return PushInputs(nodes, at + 1, base) ? kRunsAgain : -1;
    if (node.kind == kOutputInstruction) return EvaluateHere(nodes, at + 1, base) ? 1 : -1;
    int truth = TestTruth(nodes, at + 1, base);
    if (truth < 0) return -1;
    int chosen = nodes[at + 1].end;
    if (node.kind == kIfElseInstruction && !truth) chosen = nodes[chosen].end;
    if (node.kind == kIfInstruction && !truth) return 0;
    return RunBlock(nodes, chosen, base);
}

int RunBlock(const PureNode* nodes, int at, int base) {
    int end = nodes[at].end;
    for (int i = at + 1; i < end; i = nodes[i].end) {
        int outcome = RunInstruction(nodes, i, base);
        if (outcome != 0) return outcome;
    }
    return 0;
}

// The Cell an operand of a step names, or nullptr when the operation must
// be made from its node (the first element of an input that is not a
// list, or of an empty list).
inline const Cell* StepOperand(uint16_t operand, const PureNode* nodes, int base) {
    uint32_t kind = operand & ~kOperandIndexMask;
    uint32_t index = operand & kOperandIndexMask;
    if (kind == kInputOperand) return &StackBase[base + index];
    if (kind == kConstantOperand) return &nodes[index].value;
    const Cell* list = &StackBase[base + index]; // kFirstOfInputOperand
    return list->type == List && ListCount(list) > 0 ? SliceData(list) : nullptr;
}

// The operands of a step, y the same as x for a one-input operation.
inline bool StepOperands(const Step& step, const PureNode* nodes, int base, const Cell*& x,
                         const Cell*& y) {
    x = StepOperand(step.x, nodes, base);
    y = step.y == step.x ? x : StepOperand(step.y, nodes, base);
    return x && y;
}

// The fast operation of a step on the operands it names, pushed; false
// when it must be made from its node. The value is made in its stack slot,
// which is empty and is none of the operands.
inline bool PushComputed(const Step& step, const PureNode* nodes, int base) {
    const Cell *x, *y;
    Process* p = CurrentProcess;
    if (!StepOperands(step, nodes, base, x, y) || !ComputeFast(step.fast, x, y, &StackBase[p->top]))
        return false;
    p->top++;
    return true;
}

// The truth of a step's comparison or `empty?` on the operands it names;
// -1 to fail.
inline int StepTruth(const Step& step, const PureNode* nodes, int base) {
    const Cell *x, *y;
    bool named = StepOperands(step, nodes, base, x, y);
    int truth = -1;
    if (named) truth = step.fast == kFastEmpty ? IsEmpty(x) : CompareNumbers(step.fast, x, y);
    return truth >= 0 ? LeaveCondition(truth) : TestTruth(nodes, step.node, base);
}

// The value of a step whose fast operation gave way, pushed: a one-input
// operation on an input (`first` or `butfirst` of a word) goes straight to
// its handler, anything else is made from the node.
inline bool PushByHandler(const Step& step, const PureNode* nodes, int base) {
    const PureNode& node = nodes[step.node];
    bool onInput = FastOpInputs(node.op) == 1 && nodes[step.node + 1].kind == kInputValue;
    if (onInput) {
        PushValue(&StackBase[base + nodes[step.node + 1].slot]);
        if (!RunPureHandler(node.value, kNoFastOp)) return false;
    } else if (!EvaluateHere(nodes, step.node, base)) {
        return false;
    }
    PushResult();
    return true;
}

// `fput` on the two values on top of the stack as its handler does it for
// a list that no other Cell holds, when that list has room in front: the
// thing moves into the list where it lies. False leaves them to the handler.
inline bool PrependInPlace() {
    Process* p = CurrentProcess;
    Cell* list = &StackBase[p->top - 1];
    // With no room, PrependElem would make a new object, and the stack may
    // move under `list`: the handler does that from its own Cells.
    if (list->type != List || list->aux == 0 || DescriptorOf(list).refs != 1) return false;
    Cell* thing = list - 1;
    PrependElem(thing, list);
    MoveCell(list, thing); // the list takes the thing's slot
    p->top--;
    return true;
}

// Runs a procedure's steps, its inputs from `base`: the outcomes of
// RunBlock. The caller made room for the values they push.
int RunSteps(const PureProcedure& procedure, int base) {
    const PureNode* nodes = procedure.nodes.data();
    const Step* steps = procedure.steps.data();
    for (const Step* step = steps;; step++) {
        switch (step->op) {
        case kPushInput: PushValue(&StackBase[base + (step->x & kOperandIndexMask)]); break;
        case kPushConstant: PushValue(&nodes[step->node].value); break;
        case kPushOperand:
            if (const Cell* operand = StepOperand(step->x, nodes, base)) {
                PushValue(operand);
                break;
            }
            if (!PushByHandler(*step, nodes, base)) return -1;
            break;
        case kPushComputed:
            if (PushComputed(*step, nodes, base)) break;
            if (!PushByHandler(*step, nodes, base)) return -1;
            break;
        case kPushValue:
            if (!EvaluateHere(nodes, step->node, base)) return -1;
            PushResult();
            break;
        case kCallPrimitive: {
            const PureNode& call = nodes[step->node];
            if (ComputeOnStack(step->fast)) break;
            if (!RunPureHandler(call.value, call.op)) return -1;
            PushResult();
            break;
        }
        case kCallFput:
            if (PrependInPlace()) break;
            if (!RunPureHandler(nodes[step->node].value, kNoFastOp)) return -1;
            PushResult();
            break;
        case kCallProcedure: {
            const PureNode& call = nodes[step->node];
            if (!RunPureProcedure(call.callee, call.inputs)) return -1;
            PushResult();
            break;
        }
        case kTestComputed: {
            int truth = StepTruth(*step, nodes, base);
            if (truth < 0) return -1;
            if (!truth) step = steps + step->target - 1;
            break;
        }
        case kTestValue: {
            int truth = TestTruth(nodes, step->node, base);
            if (truth < 0) return -1;
            if (!truth) step = steps + step->target - 1;
            break;
        }
        case kJumpUnless:
            PopValue(&ResultCell);
            if (!ConditionTruth()) step = steps + step->target - 1;
            break;
        case kJump: step = steps + step->target - 1; break;
        case kOutputInput:
            CopyCell(&StackBase[base + (step->x & kOperandIndexMask)], &ResultCell);
            return 1;
        case kOutputValue: return EvaluateHere(nodes, step->node, base) ? 1 : -1;
        case kOutputTop: PopValue(&ResultCell); return 1;
        case kRunAgain: return kRunsAgain;
        case kFinish: return 0;
        }
    }
}

// The body of a procedure called with its inputs from `base`.
inline int RunBody(const PureProcedure& procedure, int base) {
    if (procedure.steps.empty()) return RunBlock(procedure.nodes.data(), 0, base);
    EnsureStack(); // kMaxStepDepth values, and room for the handlers
    return RunSteps(procedure, base);
}

// The work of a speculation's first call of a procedure.
void StartSession() {
    Process* p = CurrentProcess;
    Current.number = PureSession;
    Current.stackStart = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    Current.stackBytes = MachineStackAllowed(Current.stackStart);
    Current.estimatedCells = 0;
    Current.calls = 0;
    Current.depth = 0;
    Current.startTop = p->top;
    // Procedures run only where the ordinary steps' scheduling points would
    // let this Process go straight on, it is not asked to stop, and there
    // are no entry reports to give.
    Current.allowed = GoesStraightOn() && p->status != kStopRequest && SystemTraceFlag == 0;
    if (p->top <= FailedTop)
        FailedTop = INT_MAX;
    else
        Current.allowed = false;
}

// Checks the procedure once per speculation: compiled under the current
// definitions, from lists that are still the same.
bool Ready(PureProcedure& procedure) {
    if (procedure.session == Current.number) return procedure.pure;
    if (procedure.epoch != DefinitionEpoch) return false;
    if (procedure.checked != WriteEpoch) {
        if (!SourcesUnchanged(procedure)) Compile(procedure);
        procedure.checked = WriteEpoch;
    }
    if (!procedure.pure) return false;
    // An ordinary call binds each input under the Process's slot, and the
    // binding record stays (vacant) after the return: the table is left as
    // the ordinary call leaves it, so its free count does not depend on the
    // path taken. While no record joins or leaves the chains, they stay.
    Process* p = CurrentProcess;
    if (procedure.layout != BindingLayout || procedure.slot != p->slot) {
        for (int i = 1; i <= procedure.inputs; i++)
            FindOrMakeLocal(&procedure.tokens[size_t(i)]);
        procedure.layout = BindingLayout;
        procedure.slot = p->slot;
    }
    procedure.session = Current.number;
    return true;
}

// Counts a call against the bounds of the speculation; false when it would
// go too deep or on too long.
bool EnterCall(const PureProcedure& procedure) {
    Process* p = CurrentProcess;
    if (++Current.calls > PureCallBudget) return false;
    Current.estimatedCells += procedure.stackCells;
    return p->top + Current.estimatedCells + kStackMargin <= kValueStackLimit &&
           MachineStackUsed() <= Current.stackBytes;
}

// The inputs pushed for the next pass replace those of the last one.
void TakeNewInputs(int base, int n) {
    Cell* inputs = &StackBase[base];
    for (int i = 0; i < n; i++) {
        Release(&inputs[i]);
        CopyWordsSplit(&inputs[n + i], &inputs[i]);
        inputs[n + i].type = 0;
    }
    CurrentProcess->top = base + n;
}

} // namespace

void SpeculationFailed() {
    // Not for a speculation that ran out of calls: the calls inside it have
    // smaller trees, which may well fit.
    if (Current.number == PureSession && Current.calls <= PureCallBudget)
        FailedTop = Current.startTop;
}

bool EvaluatePurely(const PureNode* nodes, int at, int base) {
    return EvaluateHere(nodes, at, base);
}

bool RunPureProcedure(PureProcedure* procedure, int n) {
    if (Current.number != PureSession) StartSession();
    if (!Current.allowed || !Ready(*procedure) || procedure->inputs != n) return false;
    int savedCells = Current.estimatedCells;
    if (!EnterCall(*procedure)) return false;
    int base = CurrentProcess->top - n;
    int outcome;
    Current.depth++;
    while ((outcome = RunBody(*procedure, base)) == kRunsAgain) {
        // Counted as the nested call the ordinary steps make, so that it
        // fails where they would run out of room.
        if (!EnterCall(*procedure)) break;
        TakeNewInputs(base, n);
    }
    Current.estimatedCells = savedCells;
    Current.depth--;
    if (outcome != 1) return false;
    for (Cell* input = &StackBase[base]; input < &StackBase[base + n]; input++) {
        Release(input);
        input->type = 0;
    }
    CurrentProcess->top = base;
    // The ordinary return leaves in TmpCell the Continuation it drops last,
    // the one above the procedure's frame (DropAboveFrame). The returns of
    // the calls inside this one came before it: its own is the last.
    if (Current.depth == 0) {
        Release(&TmpCell);
        TmpCell = Cell{Number, 0, ProcedureReturn};
    }
    return true;
}

bool DivideNumbers(FastOp op, double a, double b, Cell* out) {
    if (b == 0) return false;
    if (op == kFastQuotient) {
        MakeNumber(a / b, out);
        return true;
    }
    int32_t ra, rb;
    if (!RoundsToInt32(b, &rb) || !RoundsToInt32(a, &ra) || rb == 0) return false;
    MakeNumber(rb == -1 ? 0.0 : double(ra % rb), out); // -1: the one division that overflows
    return true;
}

bool IntOfNumber(const Cell* x, Cell* out) {
    if (x->type != Number) return false;
    double v = NumberOf(x);
    if (!(v >= INT32_MIN && v <= INT32_MAX)) return false;
    MakeNumber(double(int32_t(v)), out);
    return true;
}

bool RunPureHandler(const Cell& binding, FastOp op) {
    if (op != kNoFastOp && ComputeDirectly(op)) return true;
    if (binding.type == Primitive)
        CallPrimitive(binding.payload);
    else
        CallVariadic(binding.payload, -1);
    return !IsNothing(&ResultCell); // the steps raise errdrep for it
}

} // namespace engine
