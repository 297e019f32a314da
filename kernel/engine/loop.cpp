// The evaluation loop over the analysed form of a list (code.h). It runs
// expressions and the instructions after them one token at a time, as the
// token steps do, and does to the value stack, `calling`, `argWord`,
// `instructions` and the scratch Cells what they do: a call saves `calling`
// and `argWord`, an input being evaluated has its AfterInput Continuation
// below it, and each finished input is pushed. Only the dispatch between the
// steps and the binding lookups are skipped. So every error is raised from
// the state the token steps would raise it from, and at any token the loop
// can hand over to the steps: where an element has no entry (a string, a
// colon list, a word that names nothing callable), where a special form or a
// user procedure is entered, and where another Process is to run.
//
// Variants inside the same operations:
// - the inputs of a call that are literals, quoted words or colon words are
//   pushed without their steps;
// - a primitive whose inputs are in runs at once (the arithmetic and
//   comparisons of two Numbers and `first`, `butfirst`, `empty?` of a list
//   without the handler, in its order of operations);
// - an instruction that left nothing is followed by the next one of the
//   same list without leaving the loop;
// - a pure part (a pure primitive or procedure whose inputs are leaves or
//   again pure parts) is evaluated without the mirroring, its inputs
//   straight onto the stack. It changes nothing another step can see, so
//   when anything in it is raised (Speculating is set: RaiseError only
//   throws) the stack is put back and the part is evaluated the mirrored
//   way, which raises from the ordinary state;
// - `make "name value`, `if` with its condition, and `output value` / `stop`
//   inside a procedure, whose inputs need no steps, are done without the
//   mirrored call of the form.

#include "kernel/engine/code.h"
#include "kernel/engine/debugging.h"
#include "kernel/engine/internal.h"
#include "kernel/engine/processes.h"
#include "kernel/values/values.h"

#include <cmath>

namespace engine {

using namespace values;

namespace {

// The most calls open at once inside the loop; a deeper expression goes on
// on the token steps. The analysed form's lists have far fewer elements
// than kInfixCall, which marks an open infix call.
constexpr int kOpenCalls = 32;

// Instructions the loop runs before it lets the Engine take a step again
// (the fuzz target bounds its inputs by steps).
constexpr int kLoopInstructions = 8192;

// The steps look at the value stack's room (EnsureStack) as each call
// begins, before each input is pushed and when all are in; the variants
// that make a value without those pushes skip the looks. Near the stack's
// limit, where one of them would raise, the steps run instead: within this
// margin of the limit no variant is used (it covers the pushes the steps
// make for one expression of the loop's bounds: 64 elements of a pure
// part, 32 open calls).
constexpr int kDirectMargin = 1024;
inline bool NearStackLimit() {
    return CurrentProcess->top > kValueStackLimit - kDirectMargin;
}

inline void StopIfRequested() {
    if (!LockFlag && CurrentProcess->status == kStopRequest) RaiseError(errstop);
}

// Where infix operators are recognised: the operator at element `at`, when
// it binds the value before it (its precedence is lower than that of the
// call whose input is being read, as StepValueReady decides); else nullptr.
inline Op* InfixAt(Code& code, uint32_t at) {
    Op* op = EntryAt(code, at);
    if (!op || !op->infix) return nullptr;
    return int16_t(CurrentProcess->argWord >> 16) > op->precedence ? op : nullptr;
}

// The same for the next element of `instructions`.
inline Op* InfixHere(Code& code) {
    const Cell& list = CurrentProcess->instructions;
    if (!code.infix || list.type != List || list.payload != code.descriptor) return nullptr;
    return InfixAt(code, list.aux);
}

// The value of a leaf into `out` (which holds Nothing); a colon word without
// a value leaves it Nothing.
inline void LeafValue(Op& op, Cell* out) {
    switch (op.kind) {
    case kOpLiteral: CopyCell(&op.token, out); break;
    case kOpQuoted:
        CopyCell(&op.token, out);
        out->type = Word;
        break;
    default: VariableValue(op.records, op.token, out); break;
    }
}

// The Cell that holds a literal's or a colon word's value, read where it
// lies (the token, the variable's binding Cell), or nullptr.
inline const Cell* LeafInPlace(Op& op) {
    if (op.kind == kOpLiteral) return &op.token;
    if (op.kind != kOpColon) return nullptr;
    RefreshRecords(op.records, op.token);
    return RecordedValue(op.records);
}

// What CallWordStep does, with the input count known.
inline void OpenCall(const Op& op) {
    Process* p = CurrentProcess;
    EnsureStack();
    SaveCaller();
    CopyCell(&ResultCell, &p->calling);
    p->argWord = op.argWord;
}

// What AfterInput does: the value becomes the next input of the open call.
inline void TakeInput() {
    Process* p = CurrentProcess;
    PopState(); // AfterInput
    if (IsNothing(&ResultCell)) RaiseError(errdrep);
    EnsureStack();
    PushValue(&ResultCell);
    p->argWord -= 1;
}

// Pure evaluation of the part at element `at`: each input is pushed as it
// is made, then the handler or the procedure runs and leaves the value in
// ResultCell. Gives the element after the part, or kNotPure when a variable
// has no value, an element changed or a handler gives Nothing; what the
// handlers raise goes to the caller. An infix operator may follow it (an
// operand's): SpeculatePart checks that none does.
uint32_t EvaluatePurely(Code& code, uint32_t at);
template <bool kInPart> uint32_t InfixExpression(Code& code, uint32_t at, int pending, Cell* out);

// Pushes the input at element `at` of a call in a pure part: a leaf or a
// pure part, and where infix operators are recognised an expression of
// them, read at a call's precedence (InfixExpression in the part). Gives the element after
// it, or kNotPure.
[[gnu::noinline]] uint32_t PushInfixInput(Code& code, uint32_t at) {
    Cell value{Nothing, 0, 0};
    uint32_t end = InfixExpression<true>(code, at, 0, &value);
    if (end != kNotPure) PushValue(&value);
    ClearCell(&value);
    return end;
}

inline uint32_t PushPureInput(Code& code, uint32_t at) {
    Op* input = OpAt(code, at);
    if (!input) return kNotPure;
    EnsureStack();
    if (IsLeaf(*input)) {
        if (InfixWordAt(code, at + 1)) return PushInfixInput(code, at);
        return PushLeaf(*input) ? at + 1 : kNotPure;
    }
    if (code.infix) return PushInfixInput(code, at);
    uint32_t end = EvaluatePurely(code, at);
    if (end != kNotPure) PushValue(&ResultCell);
    return end;
}

// The same for `(name input ...)`, name a pure variadic primitive: the
// inputs pushed as AfterParenInputStep pushes them, the `)` left in TmpCell
// as AtCloseParen leaves it, then the handler.
uint32_t EvaluateParenPurely(Code& code, uint32_t at) {
    Op* callee = PureVariadicAt(code, at + 1);
    if (!callee) return kNotPure;
    uint32_t child = at + 2;
    int n = 0;
    while (!IsCloseParenAt(code, child)) {
        if (n == int(kPureTokens)) return kNotPure;
        child = PushPureInput(code, child);
        if (child == kNotPure) return kNotPure;
        n++;
    }
    if (n == 0) return kNotPure; // the steps raise errnmi
    CopyCell(&code.ops[child].token, &TmpCell);
    CallVariadic(callee->binding.payload, n);
    return IsNothing(&ResultCell) ? kNotPure : child + 1;
}

uint32_t EvaluatePurely(Code& code, uint32_t at) {
    Op* op = OpAt(code, at);
    if (op && IsOpenParen(*op)) return EvaluateParenPurely(code, at);
    if (!op || !op->pure) return kNotPure;
    uint32_t child = at + 1;
    for (int i = 0; i < op->inputs; i++) {
        child = PushPureInput(code, child);
        if (child == kNotPure) return kNotPure;
    }
    bool made = op->kind == kOpProcedure ? RunPureProcedure(op->procedure, op->inputs)
                                         : RunPureHandler(op->binding, op->fast);
    return made ? child : kNotPure;
}

// EvaluatePurely of a part, by its steps where they were laid out under the
// current WriteEpoch (outside infix code: the steps do not read operators).
inline uint32_t EvaluatePart(Code& code, uint32_t at) {
    if (code.infix || !code.ops[at].pure) return EvaluatePurely(code, at); // (or `(`)
    PartSteps& part = PartStepsOf(code.ops[at]);
    if (part.epoch == WriteEpoch && part.steps && part.round == PureStepRound)
        return RunPureSteps(code, part, at);
    if (part.seen == uint32_t(WriteEpoch) && part.epoch != WriteEpoch)
        LayOutPureSteps(code, part, at);
    part.seen = uint32_t(WriteEpoch);
    return EvaluatePurely(code, at);
}

// Runs the pure part at element `at` as one speculation: its value is left
// in ResultCell and the element after it is given; kNotPure, with the stack
// as before, when it needs the ordinary steps.
uint32_t SpeculatePart(Code& code, uint32_t at) {
    uint32_t end = kNotPure;
    Speculate([&] {
        end = EvaluatePart(code, at);
        // An infix operator after the value would take it: the part is not
        // what it was analysed as (only the value of a call without inputs,
        // or of `(name input ...)`, may have one after it).
        if (end != kNotPure && InfixWordAt(code, end)) end = kNotPure;
        return end != kNotPure;
    });
    return end;
}

// True when the element at `at` starts a pure part worth a speculation.
inline bool StartsPurePart(Code& code, const Op& op, uint32_t at) {
    return MayStartPurePart(op) && PureEnd(code, at) != kNotPure;
}

// The word that the part at element `at` leaves in WorkCell1 when it
// finishes (FinishWithValue): its call's, or the variadic primitive's of a
// parenthesised call.
inline const Cell& PartWord(const Code& code, uint32_t at) {
    const Op& op = code.ops[at];
    return IsOpenParen(op) ? code.ops[at + 1].token : op.token;
}

// The Cell of the operand at element `at` read where it lies: a leaf, or
// `first` of a leaf that holds a List with elements (its first element);
// nullptr otherwise. `end` is set to the element after it.
[[gnu::always_inline]] inline const Cell* OperandInPlace(Code& code, uint32_t at, uint32_t& end) {
    Op* op = OpAt(code, at);
    if (!op) return nullptr;
    if (IsLeaf(*op)) {
        end = at + 1;
        return LeafInPlace(*op);
    }
    if (op->fast != kFastFirst) return nullptr;
    Op* leaf = OpAt(code, at + 1);
    const Cell* list = leaf && IsLeaf(*leaf) ? LeafInPlace(*leaf) : nullptr;
    if (!list || list->type != List || ListCount(list) == 0) return nullptr;
    end = at + 2;
    return SliceData(list);
}

// How deep fast operations nest inside one another where the loop makes
// them (ComputeFast).
constexpr int kFastDepth = 4;

bool ComputeFast(Code& code, const Op& op, uint32_t at, Cell* out, uint32_t& end, int depth);

// An operand of a fast operation: read in place, or made into `temp` (which
// holds Nothing) by fast operations alone; nullptr when it needs more. No
// fast operation allocates, so a Cell read in place stays where it is.
const Cell* FastOperand(Code& code, uint32_t at, uint32_t& end, Cell* temp, int depth) {
    if (const Cell* cell = OperandInPlace(code, at, end)) return cell;
    Op* op = OpAt(code, at);
    if (!op || op->fast == kNoFastOp || depth == 0) return nullptr;
    return ComputeFast(code, *op, at, temp, end, depth - 1) ? temp : nullptr;
}

// The fast operation `op` at element `at`, made as its handler makes it,
// into `out` (which holds Nothing): the arithmetic and comparisons of two
// Numbers, `first`, `butfirst` and `empty?` of a list, on operands read in
// place or made by fast operations again. Such a value never raises, so it
// needs no speculation. False, with `out` untouched, for other inputs; else
// `end` is the element after it.
bool ComputeFast(Code& code, const Op& op, uint32_t at, Cell* out, uint32_t& end, int depth) {
    Cell first{Nothing, 0, 0};
    Cell second{Nothing, 0, 0};
    bool made;
    if (FastOpInputs(op.fast) == 1) {
        const Cell* a = FastOperand(code, at + 1, end, &first, depth);
        made = a && ComputeOnOne(op.fast, a, out);
    } else {
        uint32_t middle = at + 1;
        const Cell* a = FastOperand(code, at + 1, middle, &first, depth);
        const Cell* b = a ? FastOperand(code, middle, end, &second, depth) : nullptr;
        made = b && ComputeNumbers(op.fast, a, b, out);
    }
    ClearCell(&first);
    ClearCell(&second);
    return made;
}

// True when every operand of the fast operation at element `at` is a leaf,
// `first` of a leaf, or again such an operation, to `depth` levels, and no
// infix operator follows a value in it: the shape ComputeFast can make.
// Whether it then makes the value depends on the values alone.
bool AllFast(Code& code, uint32_t at, uint32_t& end, int depth) {
    uint32_t child = at + 1;
    for (int i = 0; i < FastOpInputs(code.ops[at].fast); i++) {
        Op* operand = OpAt(code, child);
        if (!operand) return false;
        if (IsLeaf(*operand)) {
            if (InfixWordAt(code, child + 1)) return false;
            child++;
            continue;
        }
        Op* leaf = operand->fast == kFastFirst ? OpAt(code, child + 1) : nullptr;
        if (leaf && IsLeaf(*leaf)) {
            if (InfixWordAt(code, child + 2)) return false;
            child += 2;
            continue;
        }
        if (operand->fast == kNoFastOp || depth == 0 || !AllFast(code, child, child, depth - 1))
            return false;
    }
    end = child;
    return true;
}

// Lays out the fast operation at element `at`, of kFastAll shape, as the
// steps ComputeFast takes (FastStep); false where they do not fit.
bool EmitFastSteps(Code& code, uint32_t at, uint32_t root, Op& out) {
    const Op& op = code.ops[at];
    uint32_t child = at + 1;
    for (int i = 0; i < FastOpInputs(op.fast); i++) {
        if (out.fastSteps == kFastSteps || child - root > 255) return false;
        const Op& operand = code.ops[child];
        if (IsLeaf(operand)) {
            out.program[out.fastSteps++] = FastStep{kNoFastOp, uint8_t(child - root)};
            child++;
        } else if (operand.fast == kFastFirst && IsLeaf(code.ops[child + 1])) {
            out.program[out.fastSteps++] = FastStep{kFirstOfLeaf, uint8_t(child + 1 - root)};
            child += 2;
        } else {
            if (!EmitFastSteps(code, child, root, out)) return false;
            child = root + out.fastSpan;
        }
    }
    if (out.fastSteps == kFastSteps) return false;
    out.program[out.fastSteps++] = FastStep{op.fast, uint8_t(at - root)};
    out.fastSpan = uint8_t(child - root);
    return true;
}

// ComputeFast by the steps of the operation `op` at element `at`: the same
// values made in the same order, its entries (checked under the epoch its
// shape was found in) not looked at again.
bool RunFastSteps(Code& code, const Op& op, uint32_t at, Cell* out) {
    const Cell* values[kFastSteps];
    Cell made[kFastSteps];
    int n = 0;
    int temps = 0;
    bool done = true;
    for (int i = 0; i < op.fastSteps && done; i++) {
        const FastStep step = op.program[i];
        Op& element = code.ops[at + step.offset];
        if (step.fast == kNoFastOp || step.fast == kFirstOfLeaf) {
            const Cell* value = LeafInPlace(element);
            if (value && step.fast == kFirstOfLeaf)
                value = value->type == List && ListCount(value) > 0 ? SliceData(value) : nullptr;
            values[n++] = value;
            done = value != nullptr;
            continue;
        }
        Cell* into = i + 1 == op.fastSteps ? out : &made[temps++];
        if (into != out) *into = Cell{Nothing, 0, 0};
        if (FastOpInputs(FastOp(step.fast)) == 1) {
            done = ComputeOnOne(FastOp(step.fast), values[n - 1], into);
        } else {
            done = ComputeNumbers(FastOp(step.fast), values[n - 2], values[n - 1], into);
            n--;
        }
        values[n - 1] = into;
    }
    for (int i = 0; i < temps; i++)
        ClearCell(&made[i]);
    return done;
}

// The same from the loop's operations: the element after the value, or
// kNotPure. Operands read in place, the common case, are tried first; a
// part of another shape is not tried at all (its FastShape is kept with
// the epoch, as a `make`'s MakeShape is).
uint32_t ComputeOnLeaves(Code& code, Op& op, uint32_t at, Cell* out) {
    uint32_t end = at + 1;
    // (Where an operator after an operand would take it, the shape tells.)
    if (FastOpInputs(op.fast) == 1) {
        Op* x = OpAt(code, at + 1);
        if (x && IsLeaf(*x) && !InfixWordAt(code, at + 2)) {
            const Cell* a = LeafInPlace(*x);
            return a && ComputeOnOne(op.fast, a, out) ? at + 2 : kNotPure;
        }
    } else {
        uint32_t middle = at + 1;
        const Cell* a = OperandInPlace(code, at + 1, middle);
        const Cell* b =
            a && !InfixWordAt(code, middle) ? OperandInPlace(code, middle, end) : nullptr;
        if (b && !InfixWordAt(code, end))
            return ComputeNumbers(op.fast, a, b, out) ? end : kNotPure;
    }
    if (op.shapeEpoch != WriteEpoch) {
        uint32_t unused;
        op.shape = AllFast(code, at, unused, kFastDepth) ? kFastAll : kFastMixed;
        op.shapeEpoch = WriteEpoch;
        op.fastSteps = 0;
        if (op.shape == kFastAll && !EmitFastSteps(code, at, at, op)) op.fastSteps = 0;
    }
    if (op.shape != kFastAll) return kNotPure;
    if (op.fastSteps) return RunFastSteps(code, op, at, out) ? at + op.fastSpan : kNotPure;
    return ComputeFast(code, op, at, out, end, kFastDepth) ? end : kNotPure;
}

// What an infix expression made directly leaves where its calls would:
// the element of the call that finished last (an operator, or `(`) for
// WorkCell1, and of the last `)` read for TmpCell; kNotPure for none. Set
// by ValueDirectly for the value it made last, where infix operators are
// recognised (and only read there).
struct InfixEffects {
    uint32_t lastCall;
    uint32_t lastClose;
};
InfixEffects Infix{kNotPure, kNotPure};
// Set where an infix expression cannot be made directly whatever the values
// (an operand or an operator the loop does not make): ValueDirectly then
// keeps that with the expression's first entry (its FastShape), under
// WriteEpoch, and does not try again.
bool InfixShapeFails = false;

// The `)` the value made last read, in TmpCell as AtCloseParen leaves it.
inline void LeaveTmpCell(Code& code) {
    if (code.infix && Infix.lastClose != kNotPure)
        CopyCell(&code.ops[Infix.lastClose].token, &TmpCell);
}

uint32_t ValueDirectly(Code& code, uint32_t at, Cell* out);

// The operator `op` (its infix fast operation) on two values, as its
// handler makes it where infix operators are recognised, into `out` (which
// may be a); false for other inputs. A sum or difference snaps to zero
// there only where its operands print the same, which for whole numbers
// means equal, when the result is zero anyway: so it is made for whole
// numbers only.
inline bool ComputeInfix(FastOp op, const Cell* a, const Cell* b, Cell* out) {
    if (a->type != Number || b->type != Number) return false;
    if ((op == kFastSum || op == kFastDifference) &&
        (!IsWholeNumber(NumberOf(a)) || !IsWholeNumber(NumberOf(b))))
        return false;
    return ComputeNumbers(op, a, b, out);
}

// An operand inside a pure part where infix operators are recognised: a
// leaf, a pure call or `(name input ...)` (an operator may follow either),
// or `( expression )`, whose `)` is left in TmpCell as AtCloseParen leaves
// it; its value into `out` (which holds Nothing). Gives the element after
// it, or kNotPure.
uint32_t PureOperand(Code& code, uint32_t at, Cell* out) {
    Op* op = OpAt(code, at);
    if (!op) return kNotPure;
    if (IsLeaf(*op)) {
        LeafValue(*op, out);
        return out->type == Nothing ? kNotPure : at + 1;
    }
    if (IsOpenParen(*op) && !PureVariadicAt(code, at + 1)) {
        uint32_t end = InfixExpression<true>(code, at + 1, 0, out);
        if (end == kNotPure || !IsCloseParenAt(code, end)) return kNotPure;
        CopyCell(&code.ops[end].token, &TmpCell);
        return end + 1;
    }
    uint32_t end = EvaluatePurely(code, at);
    if (end != kNotPure) MoveCell(&ResultCell, out);
    return end;
}

// `leaf operator leaf` with nothing after it that an operator could take,
// the operator one the loop computes: InfixExpression's most common case,
// its operands read where they lie. Gives the element after it, or kNotPure
// with `out` untouched.
uint32_t ComputeInfixOnLeaves(Code& code, uint32_t leftAt, const Op& infix, Cell* out) {
    if (infix.infixFast == kNoFastOp) return kNotPure;
    Op* left = OpAt(code, leftAt);
    Op* right = OpAt(code, leftAt + 2);
    if (!left || !right || !IsLeaf(*left) || !IsLeaf(*right) || InfixWordAt(code, leftAt + 3))
        return kNotPure;
    const Cell* a = LeafInPlace(*left);
    const Cell* b = a ? LeafInPlace(*right) : nullptr;
    return b && ComputeInfix(infix.infixFast, a, b, out) ? leftAt + 3 : kNotPure;
}

// `(name input ...)` of a variadic primitive as an operand: made when it is
// a pure part, which no operator follows; its word left for WorkCell1 and
// its `)` for TmpCell, as AfterParenInputStep and AtCloseParen leave them.
[[gnu::noinline]] uint32_t ParenCallOperand(Code& code, uint32_t at, Cell* out) {
    if (!StartsPurePart(code, code.ops[at], at)) {
        InfixShapeFails = true;
        return kNotPure;
    }
    uint32_t end = SpeculatePart(code, at);
    if (end == kNotPure) return kNotPure;
    MoveCell(&ResultCell, out);
    Infix.lastCall = at + 1;
    Infix.lastClose = end - 1;
    return end;
}

// An operand of an infix operator where infix operators are recognised: a
// leaf, a prefix call made directly (its last input takes any operator
// after it, so nothing after it takes its value), `( expression )` whose
// expression is made directly, or a parenthesised call (ParenCallOperand);
// its value into `out` (which holds Nothing). Gives the element after it,
// or kNotPure.
uint32_t InfixOperand(Code& code, uint32_t at, Cell* out) {
    Op* op = OpAt(code, at);
    if (!op) {
        InfixShapeFails = true;
        return kNotPure;
    }
    if (IsLeaf(*op)) {
        LeafValue(*op, out);
        return out->type == Nothing ? kNotPure : at + 1;
    }
    if (op->kind == kOpPrimitive || op->kind == kOpProcedure) {
        if (op->fast == kNoFastOp && !StartsPurePart(code, *op, at)) {
            InfixShapeFails = true;
            return kNotPure;
        }
        // What its calls leave is overwritten by the operator's call, which
        // ends after it.
        InfixEffects outer = Infix;
        uint32_t end = ValueDirectly(code, at, out);
        Infix = outer;
        return end;
    }
    Op* inner = IsOpenParen(*op) ? OpAt(code, at + 1) : nullptr;
    if (inner && inner->kind == kOpPrimitive && inner->binding.type == VariadicPrimitive)
        return ParenCallOperand(code, at, out);
    if (!inner) {
        InfixShapeFails = true;
        return kNotPure;
    }
    // Inside, a value is read as a call's input is (precedence 0).
    uint32_t end = IsLeaf(*inner) || IsOpenParen(*inner)
                       ? InfixExpression<false>(code, at + 1, 0, out)
                       : ValueDirectly(code, at + 1, out);
    if (end == kNotPure) return kNotPure;
    if (!IsCloseParenAt(code, end)) {
        InfixShapeFails = true;
        return kNotPure;
    }
    Infix.lastCall = at;
    Infix.lastClose = end;
    return end + 1;
}

// The infix expression at element `at`, read where the call whose input it
// is has precedence `pending`, as StepValueReady reads it: each operator
// after a value whose precedence is lower takes it and reads its right
// operand at its own precedence. Made where every operator is one the loop
// computes (`+ - * / < > =`) on Numbers (ComputeInfix). Gives the element
// after it, or kNotPure with `out` back to Nothing. kInPart: inside a pure
// part's speculation, its operands made by PureOperand (no speculation of
// their own), and what its calls leave, or which shapes fail, not noted.
template <bool kInPart> uint32_t InfixExpression(Code& code, uint32_t at, int pending, Cell* out) {
    uint32_t end = kInPart ? PureOperand(code, at, out) : InfixOperand(code, at, out);
    while (end != kNotPure) {
        Op* infix = EntryAt(code, end);
        if (!infix || !infix->infix || !(pending > infix->precedence)) return end;
        if (infix->infixFast == kNoFastOp) {
            if (!kInPart) InfixShapeFails = true;
            break;
        }
        Cell right{Nothing, 0, 0};
        uint32_t after = InfixExpression<kInPart>(code, end + 1, infix->precedence, &right);
        bool made = after != kNotPure && ComputeInfix(infix->infixFast, out, &right, out);
        ClearCell(&right);
        if (!made) break;
        if (!kInPart) Infix.lastCall = end;
        end = after;
    }
    ClearCell(out);
    return kNotPure;
}

// The value of the leaf or pure part at element `at`, made without any
// visible change, into `out` (which holds Nothing); gives the element after
// it, or kNotPure, with `out` still Nothing, when it needs the steps. Where
// infix operators are recognised, an expression that begins with a leaf or
// `(` is read as StepValueReady reads it (InfixExpression): what its calls
// would leave in WorkCell1 and TmpCell is noted in Infix.
uint32_t ValueDirectly(Code& code, uint32_t at, Cell* out) {
    if (code.infix) Infix = InfixEffects{kNotPure, kNotPure};
    Op* op = OpAt(code, at);
    if (!op) return kNotPure;
    if (code.infix && (IsOpenParen(*op) || (IsLeaf(*op) && InfixWordAt(code, at + 1)))) {
        // (An expression that cannot be made has no `leaf operator leaf`
        // that can be.)
        if (op->shape == kFastMixed && op->shapeEpoch == WriteEpoch) return kNotPure;
        uint32_t end =
            IsLeaf(*op) ? ComputeInfixOnLeaves(code, at, code.ops[at + 1], out) : kNotPure;
        if (end != kNotPure) {
            Infix.lastCall = at + 1;
            return end;
        }
        InfixShapeFails = false;
        end = InfixExpression<false>(code, at, 0, out);
        if (end == kNotPure) {
            Infix = InfixEffects{kNotPure, kNotPure};
            if (InfixShapeFails) {
                op->shape = kFastMixed;
                op->shapeEpoch = WriteEpoch;
            }
        }
        return end;
    }
    if (IsLeaf(*op)) {
        LeafValue(*op, out);
        return out->type == Nothing ? kNotPure : at + 1;
    }
    if (op->fast != kNoFastOp) {
        uint32_t end = ComputeOnLeaves(code, *op, at, out);
        if (end != kNotPure) return end;
    }
    if (!StartsPurePart(code, *op, at)) return kNotPure;
    uint32_t end = SpeculatePart(code, at);
    if (end != kNotPure) MoveCell(&ResultCell, out);
    return end;
}

// What the token steps leave in WorkCell1 after evaluating the input at
// element `at` whose value is `value` (made last by ValueDirectly): a colon
// word's value, or the word of a finished call (an infix operator, `(`); a
// literal or quoted word leaves it as it was. A `)` read leaves itself in
// TmpCell.
void LeaveWorkCell(Code& code, uint32_t at, const Cell& value) {
    const Op& op = code.ops[at];
    if (code.infix && Infix.lastCall != kNotPure)
        CopyCell(&code.ops[Infix.lastCall].token, &WorkCell1);
    else if (op.kind == kOpColon)
        CopyCell(&value, &WorkCell1);
    else if (!IsLeaf(op))
        CopyCell(&PartWord(code, at), &WorkCell1);
    LeaveTmpCell(code);
}

// Pushes the next input of the innermost open call when it is a leaf or a
// pure part, as AfterInput would push it; a colon word's value is left in
// WorkCell1 as ColonWordValue leaves it, a call's word as FinishWithValue
// leaves it. An input of a prefix call that is an expression of infix
// operators is read as ValueDirectly reads the value of `make`: a call's
// precedence is 0 (the right operand of an operator is left to the steps,
// which read it by that operator's precedence). False, with nothing
// changed, when the input needs the steps.
bool PushInputDirectly(Code& code, bool prefixCall) {
    Process* p = CurrentProcess;
    uint32_t at = p->instructions.aux;
    Op* op = OpHere(code, &p->instructions);
    if (!op) return false;
    bool unmade = op->shape == kFastMixed && op->shapeEpoch == WriteEpoch; // (ValueDirectly)
    if (prefixCall && code.infix && !unmade &&
        (IsOpenParen(*op) || (IsLeaf(*op) && InfixWordAt(code, at + 1)))) {
        if (NearStackLimit()) return false;
        Cell value{Nothing, 0, 0};
        uint32_t end = ValueDirectly(code, at, &value);
        if (end == kNotPure) return false;
        PushValue(&value);
        LeaveWorkCell(code, at, value);
        ClearCell(&value);
        SkipTokens(int(end - at));
    } else if (IsLeaf(*op)) {
        if (code.infix && InfixAt(code, at + 1)) return false; // the operator takes it
        if (!PushLeaf(*op)) return false;
        if (op->kind == kOpColon) CopyCell(&StackBase[p->top - 1], &WorkCell1);
        SkipTokens(1);
    } else {
        if (NearStackLimit()) return false;
        Cell value{Nothing, 0, 0};
        uint32_t end = kNotPure;
        // (No fast operation is analysed where infix may follow a value.)
        if (op->fast != kNoFastOp && (end = ComputeOnLeaves(code, *op, at, &value)) != kNotPure) {
            PushValue(&value);
            ClearCell(&value);
        } else {
            if (!StartsPurePart(code, *op, at)) return false;
            end = SpeculatePart(code, at);
            if (end == kNotPure) return false;
            PushValue(&ResultCell);
        }
        CopyCell(&PartWord(code, at), &WorkCell1);
        SkipTokens(int(end - at));
    }
    p->argWord -= 1;
    return true;
}

// The steps leave each input in ResultCell as they push it; inputs pushed
// directly are not. Where the steps take over or may be seen next (the next
// input, an error, the stop request) the last input pushed is put there too.
inline void InputInResult() {
    if (!CollectedInputs(0)) CopyCell(&StackBase[CurrentProcess->top - 1], &ResultCell);
}

// Collects the inputs of the innermost open call that need no steps of
// their own. Gives true when all are in; false when the next input needs an
// evaluation of its own (its AfterInput is then pushed, as StepCollect
// pushes it). `prefixCall`: the call is not an infix operator's.
bool CollectInputs(Code& code, bool prefixCall) {
    Process* p = CurrentProcess;
    while (p->argWord & kCountMask) {
        if (ListCount(&p->instructions) == 0) {
            InputInResult();
            RaiseError(errnmi);
        }
        EnsureStack();
        if ((!LockFlag && p->status == kStopRequest) || !PushInputDirectly(code, prefixCall)) {
            InputInResult();
            PushState(AfterInput);
            return false;
        }
    }
    return true;
}

// What CallReady and CallBuiltin do for a primitive binding without flags,
// then FinishWithValue: the value is in ResultCell.
inline void RunPrimitive(const Op& op) {
    EnsureStack();
    Release(&ResultCell);
    ResultCell = op.binding;
    RequireInputs(op.inputs);
    if (op.inputs != 2 || !AddForMake(op.binding)) RunPureHandler(op.binding, op.fast);
    FinishWithValue();
}

// What CallReady, CallBuiltin and FinishWithValue do for the call of an
// infix operator whose two inputs are in.
inline void RunInfix(const Op& op) {
    EnsureStack();
    Release(&ResultCell);
    ResultCell = op.infixBinding;
    RequireInputs(2);
    CallPrimitive(op.infixBinding.payload);
    FinishWithValue();
}

// What StepValueReady does when an infix operator binds the value in
// ResultCell: the value becomes its left input, and its right one is read.
inline void OpenInfix(const Op& op) {
    Process* p = CurrentProcess;
    EnsureStack();
    SaveCaller();
    PushValue(&ResultCell);
    NextElem(&p->instructions, &ResultCell);
    CopyCell(&ResultCell, &p->calling);
    p->argWord = (uint32_t(int32_t(op.precedence)) << 16) | 1u;
}

// What CallReady does for a user procedure, and CallReady and CallBuiltin
// for a special form, whose inputs are in: the call is entered and goes on
// on the steps. A procedure whose header changed in place (a flag, the
// count) is left to CallReady itself.
int EnterCall(const Op& op) {
    EnsureStack();
    if (op.kind == kOpProcedure) {
        const ObjectDescriptor& d = DescriptorOf(&op.binding);
        if (op.binding.aux >= d.size || d.data[op.binding.aux].payload != op.argWord)
            return kStepCollect;
        CopyCell(&op.binding, &ResultCell);
        return EnterUserProcedure();
    }
    CopyCell(&op.binding, &ResultCell);
    RequireInputs(op.inputs);
    return int(op.binding.payload);
}

// True when the `make` at element `at` of the variable `name` makes it
// longer: `make "name word :name tail`, `make "name fput thing :name`,
// `make "name lput thing :name` (the call after the name being a
// primitive with two inputs).
// The update and where the variable stands are kept in the `make`'s entry
// (`update`, `variableOffset`) with its shape.
bool UpdatesVariable(Code& code, uint32_t at, const Op& name) {
    UpdateOp update = UpdateOpOf(code.ops[at + 2].binding.payload);
    if (update == kNoUpdate) return false;
    // `word` takes the variable first, `fput` and `lput` second.
    uint32_t variableAt = update == kUpdateWord ? at + 3 : PartEndOf(code, at + 3);
    Op* variable =
        variableAt == kNotPure || variableAt - at > 255 ? nullptr : OpAt(code, variableAt);
    if (!variable || variable->kind != kOpColon || variable->token.payload != name.token.payload ||
        InfixWordAt(code, variableAt + 1))
        return false;
    code.ops[at].update = uint8_t(update);
    code.ops[at].variableOffset = uint8_t(variableAt - at);
    return true;
}

// True when the `make` at element `at` of the variable `name` is `make
// "name :name operator number`, the operator one the loop computes and
// nothing after the number that an operator could take.
bool IsInfixCounter(Code& code, uint32_t at, const Op& name) {
    Op* variable = OpAt(code, at + 2);
    Op* infix = variable ? EntryAt(code, at + 3) : nullptr;
    Op* step = infix ? OpAt(code, at + 4) : nullptr;
    return step && variable->kind == kOpColon && variable->token.payload == name.token.payload &&
           infix->infix && infix->infixFast != kNoFastOp && step->kind == kOpLiteral &&
           !InfixWordAt(code, at + 5);
}

// What kind of `make` the instruction at element `at` is.
[[gnu::noinline]] MakeShape MakeShapeOf(Code& code, uint32_t at) {
    Op* name = OpAt(code, at + 1);
    Op* call = OpAt(code, at + 2);
    if (!name || name->kind != kOpQuoted || !call) return kMakeOrdinary;
    // (Where infix operators are recognised, ValueDirectly reads an
    // expression that begins with a leaf or `(`; `make "n :n + number` with
    // nothing after it that an operator could take is a counter's step.)
    if (code.infix && IsInfixCounter(code, at, *name)) return kMakeInfixCounter;
    if (code.infix && (IsLeaf(*call) || IsOpenParen(*call))) return kMakeValue;
    if (!code.infix && call->fast != kNoFastOp && FastOpInputs(call->fast) == 2) {
        Op* variable = OpAt(code, at + 3);
        Op* step = OpAt(code, at + 4);
        if (variable && step && variable->kind == kOpColon && step->kind == kOpLiteral &&
            variable->token.payload == name->token.payload)
            return kMakeCounter;
    }
    if (call->kind == kOpPrimitive && call->inputs == 2 && UpdatesVariable(code, at, *name))
        return kMakeUpdate;
    return kMakeValue;
}

// `make "name sum :name number` (or another two-Number operation, the shape
// found by MakeShapeOf) where the variable holds a Number: a counter's step,
// made straight into the variable's Cell (the same word names both, so the
// Cell is the operand), as the handler would make it. Gives the element
// after the instruction, or kNotPure, having changed nothing, where that
// does not apply.
uint32_t StepCounter(Code& code, uint32_t at) {
    Op& name = code.ops[at + 1];
    Cell word = name.token;
    word.type = Word;
    Cell* slot = VariableSlot(name.records, word);
    if (!slot || slot->type != Number) return kNotPure;
    const Cell* step = &code.ops[at + 4].token;
    FastOp fast = code.ops[at + 2].fast;
    // `sum` spelt out, so that the common counter needs no choice of operation.
    bool made = fast == kFastSum ? ComputeNumbers(kFastSum, slot, step, slot)
                                 : ComputeNumbers(fast, slot, step, slot);
    return made ? at + 5 : kNotPure;
}

// The same for `make "name :name operator number` where infix operators are
// recognised, as the operator's handler makes it there.
[[gnu::noinline]] uint32_t StepInfixCounter(Code& code, uint32_t at) {
    Op& name = code.ops[at + 1];
    Cell word = name.token;
    word.type = Word;
    Cell* slot = VariableSlot(name.records, word);
    if (!slot) return kNotPure;
    return ComputeInfix(code.ops[at + 3].infixFast, slot, &code.ops[at + 4].token, slot) ? at + 5
                                                                                         : kNotPure;
}

// `make "name word :name tail`, `make "name fput thing :name` or
// `make "name lput thing :name` where the variable alone holds its value:
// the piece is added to the object where it lies (AddInPlace), wherever the
// instruction stands. Gives the element after the instruction, or kNotPure,
// having changed nothing visible, where that does not apply.
uint32_t UpdateDirectly(Code& code, uint32_t at) {
    // (What the update is and where its variable stands were found with the
    // `make`'s shape, under the same WriteEpoch: its entries are as then.)
    const Op& make = code.ops[at];
    UpdateOp update = UpdateOp(make.update);
    uint32_t variableAt = at + make.variableOffset;
    uint32_t pieceAt = update == kUpdateWord ? variableAt + 1 : at + 3;
    Op* variable = &code.ops[variableAt];
    RefreshRecords(variable->records, variable->token);
    Cell* slot = RecordedValue(variable->records);
    if (!slot || !Updatable(update, slot)) return kNotPure;
    Cell piece{Nothing, 0, 0};
    uint32_t pieceEnd = ValueDirectly(code, pieceAt, &piece);
    if (pieceEnd == kNotPure) return kNotPure;
    // The piece of `fput` or `lput` must end where the analysis put the
    // variable, and no operator may take the variable's value.
    if ((update != kUpdateWord && pieceEnd != variableAt) || InfixWordAt(code, variableAt + 1)) {
        ClearCell(&piece);
        return kNotPure;
    }
    if (!AddsInPlace(update, slot, &piece) || !AddInPlace(update, slot, &piece)) {
        ClearCell(&piece);
        return kNotPure;
    }
    return update == kUpdateWord ? pieceEnd : variableAt + 1;
}

// `make "name value` with a value made directly: what Make does with a word
// for a name, then what FinishWithValue leaves. False, having changed
// nothing, when the ordinary way is needed: a value that needs steps, or a
// full binding table (Bind would raise).
[[gnu::noinline]] bool MakeDirectly(Code& code, uint32_t at) {
    Op& make = code.ops[at];
    if (make.shapeEpoch != WriteEpoch) {
        make.shape = MakeShapeOf(code, at);
        make.shapeEpoch = WriteEpoch;
    }
    if (make.shape == kMakeOrdinary || FreeBindingHead == 0) return false;
    Op* name = &code.ops[at + 1];
    uint32_t end = kNotPure;
    if (make.shape == kMakeCounter)
        end = StepCounter(code, at);
    else if (make.shape == kMakeUpdate)
        end = UpdateDirectly(code, at);
    else if (make.shape == kMakeInfixCounter)
        end = StepInfixCounter(code, at);
    if (end == kNotPure) {
        Cell value{Nothing, 0, 0};
        end = ValueDirectly(code, at + 2, &value);
        if (end == kNotPure) return false;
        Cell word = name->token;
        word.type = Word;
        SetVariable(name->records, word, &value);
        ClearCell(&value);
    }
    SkipTokens(int(end - at));
    CopyCell(&code.ops[at].token, &WorkCell1);
    LeaveTmpCell(code);
    SetNothing(&ResultCell);
    return true;
}

// What PopBool finds of a condition made directly: 1 or 0, or -1 where it
// would raise (or turn a word into a list first).
inline int ConditionTruth(Cell& condition) {
    if (condition.type == Boolean) return condition.payload != 0;
    return condition.type == Word ? TruthOf(&condition) : -1;
}

// The condition of `if` or `ifelse` at element `at`, made as ValueDirectly
// makes it into `out`. Its most common shape, a comparison of two operands
// read in place (`equal? first :l :x`) where no operator may follow them,
// is made at once: the truth is all it needs.
inline uint32_t ConditionDirectly(Code& code, uint32_t at, Cell* out) {
    Op* op = code.infix ? nullptr : OpAt(code, at);
    if (op && op->fast >= kFastLess && op->fast <= kFastEqual) {
        // (A nest whose steps were laid out: by them.)
        if (op->shapeEpoch == WriteEpoch && op->shape == kFastAll && op->fastSteps)
            return RunFastSteps(code, *op, at, out) ? at + op->fastSpan : kNotPure;
        uint32_t middle = at + 1;
        uint32_t end = at + 1;
        const Cell* a = OperandInPlace(code, at + 1, middle);
        const Cell* b = a ? OperandInPlace(code, middle, end) : nullptr;
        int truth = b ? CompareNumbers(op->fast, a, b) : -1;
        if (truth >= 0) {
            MakeBoolean(truth == 1, out);
            return end;
        }
    }
    return ValueDirectly(code, at, out);
}

// The list was entered: the loop goes on with its first instruction.
constexpr int kEnteredList = -3;

// What the steps do for `if` or `ifelse` whose inputs are made directly,
// from the form's call up to the first instruction of the chosen list
// `list`: the call begun as CallWordStep begins it (the caller's `calling`
// and marked `argWord` pushed, the form's word in `calling`), the condition
// at `at + 1` taken as an input (what AfterInput leaves in WorkCell1) and
// then into WorkCell2 (as PopBool leaves it), `instructions` moved past the
// element `last`, the form's Continuation `state` (AfterIf or
// AfterChosenList) pushed and the list run as commands (RunAsCommands,
// StepRunList: the caller's list pushed, then AfterCommandList and
// AfterInstruction). The inputs are not pushed and popped, and each Cell
// that the steps copy and let go again is moved instead, so the counts end
// as theirs do; the Continuations land in the slots the steps push them
// into. `argWord` is the form's, less its two inputs (`if`); for `ifelse`
// the caller sets it (CallersCount).
void EnterChosenListAt(Code& code, uint32_t at, uint32_t last, Cell* condition, const Cell& list,
                       int state) {
    Process* p = CurrentProcess;
    EnsureStack();
    LeaveWorkCell(code, at + 1, *condition);
    MoveCell(condition, &WorkCell2);
    SkipTokens(int(last + 1 - at));
    Cell* slot = &StackBase[p->top];
    CopyWordsSplit(&p->calling, &slot[0]);
    slot[1] = Cell{RawWord, kCallMark, p->argWord};
    slot[2] = Cell{Number, 0, uint32_t(state)};
    CopyWordsSplit(&p->instructions, &slot[3]);
    slot[4] = Cell{Number, 0, AfterCommandList};
    slot[5] = Cell{Number, 0, AfterInstruction};
    p->top = int16_t(p->top + 6);
    p->calling = code.ops[at].token;
    Retain(&p->calling);
    p->argWord = code.ops[at].argWord - 2;
    p->instructions = list;
    Retain(&p->instructions);
    SetNothing(&ResultCell);
}

// What the steps do for `if` whose condition is true and whose list is not
// empty, from its call up to the first instruction of the list (IfFormStep:
// AfterIf pushed, the list run as commands).
int EnterIfList(Code& code, uint32_t at, uint32_t listAt, Cell* condition) {
    EnterChosenListAt(code, at, listAt, condition, code.ops[listAt].token, AfterIf);
    return kEnteredList;
}

// What the steps do for `ifelse` whose chosen list is not empty, the
// instruction's value not expected, from its call up to the first
// instruction of that list (IfElseFormStep: the second list into WorkCell1
// and, chosen, moved on to ResultCell; CallersCount; RunChosenList).
int EnterChosenList(Code& code, uint32_t at, uint32_t thenAt, int truth, Cell* condition) {
    Process* p = CurrentProcess;
    EnterChosenListAt(code, at, thenAt + 1, condition, code.ops[thenAt + !truth].token,
                      AfterChosenList);
    p->argWord = StackBase[p->top - 5].payload & 0xFFFF; // CallersCount
    if (truth)
        CopyCell(&code.ops[thenAt + 1].token, &WorkCell1);
    else
        ClearCell(&WorkCell1); // (moved on to ResultCell)
    return kEnteredList;
}

// The literal list at element `at` that no infix operator takes, or
// nullptr.
inline Op* LiteralListAt(Code& code, uint32_t at) {
    Op* list = at == kNotPure ? nullptr : OpAt(code, at);
    if (!list || list->kind != kOpLiteral || InfixWordAt(code, at + 1)) return nullptr;
    return list->token.type == List || list->token.type == EmptyList ? list : nullptr;
}

// Of an `if` or `ifelse` entry, kept with WriteEpoch (`returns`): whether
// its first list, and its second, begin with `output` or `stop` (so that
// ReturnAtOnce is worth trying).
constexpr uint8_t kFirstReturns = 1;
constexpr uint8_t kSecondReturns = 2;

// 1 when the list begins with `output` or `stop`, 0 when it does not, -1
// when its form has not been made yet (it is not made here: making it may
// give the entries of the form being run to another list).
inline int BeginsWithReturn(const Cell& list) {
    if (list.type != List) return 0;
    Code* inner = ExistingCodeOf(&list);
    if (!inner) return -1;
    Op* form = OpAt(*inner, list.aux);
    return form && (form->root == kRootOutput || form->root == kRootStop);
}

// Whether the list that `truth` chooses of the form at element `at` (its
// lists at `listAt` and after) may be a lone return.
inline bool MayReturnAtOnce(Code& code, uint32_t at, uint32_t listAt, int truth) {
    Op& form = code.ops[at];
    if (form.shapeEpoch != WriteEpoch) {
        int first = BeginsWithReturn(code.ops[listAt].token);
        int second = form.root == kRootIfElse ? BeginsWithReturn(code.ops[listAt + 1].token) : 0;
        form.returns = uint8_t((first > 0 ? kFirstReturns : 0) | (second > 0 ? kSecondReturns : 0));
        // (Found again while a list's form is still to be made.)
        if (first >= 0 && second >= 0) form.shapeEpoch = WriteEpoch;
    }
    return form.returns & (truth ? kFirstReturns : kSecondReturns);
}

// `if` or `ifelse` inside a procedure whose chosen list `list` is one
// `output value` or `stop` that ReturnDirectly would do, the value made
// directly: the return begins at once, as it would after the list had
// been entered (EnterChosenListAt) and its instruction begun. The
// Continuations and saved Cells the entry would push lie above the
// procedure's frame, and the return drops them; of the scratch Cells it
// leaves the condition in WorkCell2 (the return then puts the form's word
// in WorkCell1 and the Cell just above the frame in TmpCell). kStepCount,
// having changed nothing, where the list is entered: any other list, a
// traced procedure, the stop request (which the list's first instruction
// would see), a value that needs the steps.
int ReturnAtOnce(Code& code, Cell* condition, const Cell& list) {
    Process* p = CurrentProcess;
    if (p->running.type == EmptyList || (!LockFlag && p->status == kStopRequest) ||
        ReturnsThroughTrace())
        return kStepCount;
    // The value stack grows (or the error is raised) here as where the list
    // would be entered: the same look at its room, from the same top.
    EnsureStack();
    Code* inner = ExistingCodeOf(&list);
    Op* form = inner ? OpAt(*inner, list.aux) : nullptr;
    if (!form || (form->root != kRootOutput && form->root != kRootStop)) return kStepCount;
    Cell value{Nothing, 0, 0};
    uint32_t end = list.aux + 1;
    if (form->inputs == 1) {
        if (inner->infix) Infix = InfixEffects{kNotPure, kNotPure};
        end = ValueDirectly(*inner, list.aux + 1, &value);
    }
    if (end != DescriptorOf(&list).size || inner->epoch != DefinitionEpoch ||
        code.epoch != DefinitionEpoch) {
        ClearCell(&value);
        return kStepCount;
    }
    MoveCell(condition, &WorkCell2);
    CopyCell(&form->token, &p->calling);
    MoveCell(&value, &ResultCell);
    return ProcedureReturn;
}

// `ifelse condition [list] [list]` with a condition made directly and a
// chosen list that is not empty, in a list of instructions: the chosen list
// is entered (kEnteredList). kStepCount, having changed nothing, otherwise:
// the form is called the ordinary way.
[[gnu::noinline]] int IfElseDirectly(Code& code, uint32_t at) {
    Process* p = CurrentProcess;
    // An instruction's value is not expected where the caller takes none.
    if (StackBase[p->top - 1].payload != AfterInstruction || (p->argWord & kCountMask) != 0)
        return kStepCount;
    Cell condition{Nothing, 0, 0};
    uint32_t thenAt = ConditionDirectly(code, at + 1, &condition);
    Op* first = LiteralListAt(code, thenAt);
    Op* second = first ? LiteralListAt(code, thenAt + 1) : nullptr;
    int truth = ConditionTruth(condition);
    if (!second || truth < 0 || ListCount(&(truth ? first : second)->token) == 0 ||
        code.epoch != DefinitionEpoch) {
        ClearCell(&condition);
        return kStepCount;
    }
    int step = MayReturnAtOnce(code, at, thenAt, truth)
                   ? ReturnAtOnce(code, &condition, (truth ? first : second)->token)
                   : kStepCount;
    if (step != kStepCount) return step;
    return EnterChosenList(code, at, thenAt, truth, &condition);
}

// `if condition [list]` with a condition made directly. A false condition
// ends the `if` as FinishWithNothing does (-1: go on in the loop); a true
// one enters the list (kEnteredList); otherwise the form is entered with
// its inputs collected, as the ordinary steps would leave them. kStepCount,
// having changed nothing, when the condition needs the steps.
[[gnu::noinline]] int IfDirectly(Code& code, uint32_t at) {
    Cell condition{Nothing, 0, 0};
    uint32_t listAt = ConditionDirectly(code, at + 1, &condition);
    Op* list = LiteralListAt(code, listAt);
    if (!list || code.epoch != DefinitionEpoch) {
        ClearCell(&condition);
        return kStepCount;
    }
    const Op& form = code.ops[at];
    int truth = ConditionTruth(condition);
    if (truth == 1 && ListCount(&list->token) > 0) {
        int step = MayReturnAtOnce(code, at, listAt, 1)
                       ? ReturnAtOnce(code, &condition, list->token)
                       : kStepCount;
        if (step != kStepCount) return step;
        return EnterIfList(code, at, listAt, &condition);
    }
    if (truth == 0) {
        SkipTokens(int(listAt + 1 - at));
        MoveCell(&condition, &WorkCell2); // PopBool leaves it there
        CopyCell(&form.token, &WorkCell1);
        LeaveTmpCell(code);
        SetNothing(&ResultCell);
        return -1;
    }
    Process* p = CurrentProcess;
    NextElem(&p->instructions, &ResultCell);
    OpenCall(form);
    PushValue(&condition);
    LeaveWorkCell(code, at + 1, condition);
    ClearCell(&condition);
    PushValue(&list->token);
    p->argWord -= 2;
    SkipTokens(int(listAt - at));
    return EnterCall(form);
}

// `output value` and `stop` inside a procedure: the return begins at once.
// The `calling` that the form's call would set is left for the return to
// move to WorkCell1; what the call would save above the frame the return
// discards. kStepCount, having changed nothing, outside a procedure (the
// form raises) or for a value that needs the steps.
[[gnu::noinline]] int ReturnDirectly(Code& code, uint32_t at) {
    Process* p = CurrentProcess;
    // A traced procedure's return runs its TraceEnd line before the stack
    // is unwound: what the call saves is still there then.
    if (p->running.type == EmptyList || ReturnsThroughTrace()) return kStepCount;
    const Op& form = code.ops[at];
    Cell value{Nothing, 0, 0};
    uint32_t end = at + 1;
    if (form.inputs == 1) {
        end = ValueDirectly(code, at + 1, &value);
        if (end == kNotPure || code.epoch != DefinitionEpoch) {
            ClearCell(&value);
            return kStepCount;
        }
        LeaveWorkCell(code, at + 1, value);
    }
    SkipTokens(int(end - at));
    CopyCell(&form.token, &p->calling);
    MoveCell(&value, &ResultCell);
    return ProcedureReturn;
}

// An instruction done without the mirrored call: -1 when it is done and the
// loop goes on, kStepCount when it is not, else the step to go on with.
inline int RunRootDirectly(Code& code, const Op& op, uint32_t at) {
    if (code.infix) Infix = InfixEffects{kNotPure, kNotPure}; // `stop` reads no value
    switch (op.root) {
    case kRootMake: return MakeDirectly(code, at) ? -1 : kStepCount;
    case kRootIf: return IfDirectly(code, at);
    case kRootIfElse: return IfElseDirectly(code, at);
    case kRootOutput:
    case kRootStop: return ReturnDirectly(code, at);
    default: return kStepCount;
    }
}

// An open call's element, marked when it is an infix operator's or a
// parenthesised variadic call's.
constexpr uint32_t kInfixCall = 0x80000000u;
constexpr uint32_t kParenCall = 0x40000000u;
constexpr uint32_t kCallMarks = kInfixCall | kParenCall;

// True when the expression may go on in the loop after a primitive: the same
// Process, definitions and context, and the input the value is for still
// waiting (for the open call `entry`).
inline bool StillHere(const Process* p, const Cell& context, const Code& code, uint32_t entry) {
    if (CurrentProcess != p || code.epoch != DefinitionEpoch ||
        !SameCells(&p->context, &context, 1))
        return false;
    const Cell& next = StackBase[p->top - 1];
    return next.type == Number &&
           next.payload == (entry & kParenCall ? AfterParenInput : AfterInput);
}

// `(name input ...)` with `name` a variadic primitive and at least one input
// written: what CallWordStep and OpenParenFormStep do, up to the first input
// (its AfterParenInput pushed); the inputs are then evaluated in the loop
// and taken by AfterParenInputStep itself. False, with nothing changed,
// where the steps read the form (no variadic name, no input).
bool OpenParenCall(Code& code, const Op& paren, uint32_t at) {
    Op* callee = OpAt(code, at + 1);
    if (!callee || callee->kind != kOpPrimitive || callee->binding.type != VariadicPrimitive ||
        at + 2 >= ObjectTable[code.descriptor].size || IsCloseParenAt(code, at + 2) ||
        !EntryAt(code, at + 2))
        return false;
    Process* p = CurrentProcess;
    OpenCall(paren);                       // (`(` was read into ResultCell)
    CopyCell(&paren.binding, &ResultCell); // CallBuiltin of the form
    CopyCell(&callee->binding, &TmpCell);  // OpenParenFormStep's lookup
    NextElem(&p->instructions, &p->calling);
    p->argWord = 1;
    PushState(AfterParenInput);
    return true;
}

// The value in ResultCell is the next input of the open parenthesised call:
// AfterParenInputStep takes it. True when the call has run (its value is in
// ResultCell); false when the next input is to be evaluated.
inline bool TakeParenInput() {
    PopState(); // AfterParenInput
    return StepAt(AfterParenInput)() == kStepValueReady;
}

// The end of a pass of `repeat`, with passes left: what RepeatPass does for
// the next pass (RepeatNext stays on the stack, below the body, the saved
// instructions and the count). False where the steps end the form.
inline bool NextRepeatPass(Process* p) {
    const Cell& next = StackBase[p->top - 1];
    if (next.type != Number || next.payload != RepeatNext) return false;
    Cell& count = StackBase[p->top - 4];
    const Cell& body = StackBase[p->top - 3];
    if (count.payload == 0 || body.type != List) return false;
    count.payload -= 1;
    Retain(&body); // the list just ended: `instructions` holds no object
    Release(&p->instructions);
    p->instructions = body;
    return true;
}

// What the steps do for `if` and `ifelse` whose inputs are in, and for the
// body of a user procedure entered (EnterBody), up to the first instruction
// of the list: true when the loop goes on there (the list is in
// `instructions`); otherwise `step` is where the Engine goes on.
inline bool EnterList(int& step) {
    if (step != IfForm && step != IfElseForm && step != EnterBody) return false;
    step = StepAt(step)();
    if (step == kStepRunList) step = StepAt(step)();
    return step == kStepEvaluate;
}

// The list is done: the Continuation below it is taken. When it is the end
// of a list that `if` or `ifelse` runs as commands, what AfterCommandList
// and then AfterIf or AfterChosenList do, up to their value (nothing) being
// ready in the list around: kLeftList. When it is the end of a procedure's
// body, its return (Return). Otherwise the step to go on with.
constexpr int kLeftList = -2;

// The return of a procedure (`step` is ProcedureReturn or TailBodyReturn,
// taken from the stack): what its step does, up to the value being ready in
// the caller's list (kLeftList). A traced procedure's return gives the
// step that runs its trace line instead.
inline int Return(int step) {
    step = StepAt(step)();
    return step == kStepValueReady ? kLeftList : step;
}

inline int LeaveList() {
    Process* p = CurrentProcess;
    int step = PopContinuation();
    if (step == ProcedureReturn || step == TailBodyReturn) return Return(step);
    if (step != AfterCommandList) return step;
    PopValue(&p->instructions); // AfterCommandListStep
    step = PopContinuation();
    if (step != AfterIf && step != AfterChosenList) return step;
    MoveCell(&p->calling, &WorkCell1); // FinishWithValue
    p->argWord = PopRawWord();
    PopValue(&p->calling);
    return kLeftList;
}

// After an instruction that left nothing: the scheduling point, then the
// next instruction of the same list, or the next pass of the `repeat` that
// runs it, or the end of the list. Gives -1 when the loop goes on with the
// next instruction in `instructions`, kLeftList when the value of the list
// is ready in the list around it, else the step to go on with (another
// Process runs, the loop has run its share of instructions).
inline int NextInstruction(Process* p, int& instructions) {
    PopState(); // AfterInstruction
    if (!PassSchedulingPoint()) SchedulingPoint();
    if (CurrentProcess != p || --instructions == 0) return kStepRunList;
    SetNothing(&ResultCell);
    if (ListCount(&p->instructions) == 0 && !NextRepeatPass(p)) return LeaveList();
    PushState(AfterInstruction);
    return -1; // the loop looks at the stop request before the next one
}

// True when the value just made ends an instruction of the list: nothing
// was left, and AfterInstruction is next.
inline bool InstructionDone(const Process* p) {
    const Cell& next = StackBase[p->top - 1];
    return next.type == Number && next.payload == AfterInstruction && IsNothing(&ResultCell);
}

} // namespace

bool QuickEvaluation = true;

int RunCompiled() {
    Process* p = CurrentProcess;
    Code* code = CodeOf(&p->instructions);
    if (!code) return -1;
    Cell context = p->context;
    uint32_t open[kOpenCalls]; // the elements of the calls collecting their inputs
    int depth = 0;
    int instructions = kLoopInstructions;
    for (bool first = true;; first = false) {
        // One expression from `instructions`, its Continuation below: the
        // steps evaluate one token here (StepEvaluate, StepDispatch).
        if (!first) StopIfRequested();
        if (NearStackLimit()) return -1;
        uint32_t at = p->instructions.aux;
        Op* op = OpHere(*code, &p->instructions);
        if (!op || (!IsLeaf(*op) && depth == kOpenCalls)) return -1;
        bool valueReady = false;
        if (depth == 0 && op->root != kRootNone) {
            int step = RunRootDirectly(*code, *op, at);
            if (step == kEnteredList) {
                if (!(code = CodeOf(&p->instructions))) return kStepEvaluate;
                continue;
            }
            if (step == ProcedureReturn) {
                // (`output` or `stop`: the value is ready in the caller's list.)
                step = Return(step);
                if (step != kLeftList) return step;
                if (p->instructions.type == List && !(code = CodeOf(&p->instructions)))
                    return kStepValueReady;
            } else if (step >= 0 && step != kStepCount) {
                if (!EnterList(step)) return step;
                if (!(code = CodeOf(&p->instructions))) return kStepEvaluate;
                continue;
            }
            valueReady = step < 0;
        }
        if (!valueReady) {
            if (!IsLeaf(*op) && StartsPurePart(*code, *op, at)) {
                uint32_t end = SpeculatePart(*code, at);
                if (end != kNotPure) {
                    CopyCell(&PartWord(*code, at), &WorkCell1);
                    SkipTokens(int(end - at));
                    valueReady = true;
                }
            }
        }
        if (!valueReady) {
            NextElem(&p->instructions, &ResultCell);
            switch (op->kind) {
            case kOpLiteral: break;
            case kOpQuoted: ResultCell.type = Word; break;
            case kOpColon: {
                Cell value{Nothing, 0, 0};
                VariableValue(op->records, op->token, &value);
                if (value.type == Nothing) {
                    ColonWordValue(); // finds it the ordinary way, or raises errhnv
                    break;
                }
                CopyCell(&value, &WorkCell1);
                MoveCell(&value, &ResultCell);
                break;
            }
            default:
                if (IsOpenParen(*op) && OpenParenCall(*code, *op, at)) {
                    open[depth++] = at | kParenCall;
                    continue;
                }
                OpenCall(*op);
                open[depth++] = at;
                if (!CollectInputs(*code, true)) continue;
                depth--;
                if (op->kind != kOpPrimitive) {
                    int step = EnterCall(*op);
                    if (depth > 0 || !EnterList(step)) return step;
                    if (!(code = CodeOf(&p->instructions))) return kStepEvaluate;
                    continue;
                }
                RunPrimitive(*op);
                if (depth > 0 && !StillHere(p, context, *code, open[depth - 1]))
                    return kStepValueReady;
                break;
            }
        }
        // A value is ready: an infix operator after it takes it, or it is an
        // input of the innermost open call. Calls whose inputs are complete
        // run, and their values rise in turn.
        for (;;) {
            if (Op* infix = InfixHere(*code)) {
                if (infix->infixBinding.type != Primitive) return kStepValueReady;
                uint32_t where = p->instructions.aux;
                OpenInfix(*infix);
                if (depth == kOpenCalls) return kStepCollect;
                open[depth++] = where | kInfixCall;
                if (!CollectInputs(*code, false)) break;
                depth--;
                RunInfix(*infix);
                if (depth > 0 && !StillHere(p, context, *code, open[depth - 1]))
                    return kStepValueReady;
                continue;
            }
            if (depth == 0) {
                if (CurrentProcess != p || !InstructionDone(p)) return kStepValueReady;
                int step = NextInstruction(p, instructions);
                if (step == kLeftList) {
                    // A list that was left at its end has nothing more to
                    // read: its form is not needed to take the value.
                    if (p->instructions.type == List && !(code = CodeOf(&p->instructions)))
                        return kStepValueReady;
                    continue;
                }
                if (step >= 0) return step;
                if (p->instructions.payload != code->descriptor &&
                    !(code = CodeOf(&p->instructions)))
                    return kStepEvaluate;
                break;
            }
            if (open[depth - 1] & kParenCall) {
                if (!TakeParenInput()) break;
                depth--;
                if (depth > 0 && !StillHere(p, context, *code, open[depth - 1]))
                    return kStepValueReady;
                continue;
            }
            TakeInput();
            if (!CollectInputs(*code, !(open[depth - 1] & kInfixCall))) break;
            uint32_t entry = open[--depth];
            const Op& call = code->ops[entry & ~kCallMarks];
            if (entry & kInfixCall) {
                RunInfix(call);
            } else if (call.kind != kOpPrimitive) {
                int step = EnterCall(call);
                if (depth > 0 || !EnterList(step)) return step;
                if (!(code = CodeOf(&p->instructions))) return kStepEvaluate;
                break;
            } else {
                RunPrimitive(call);
            }
            if (depth > 0 && !StillHere(p, context, *code, open[depth - 1])) return kStepValueReady;
        }
    }
}

} // namespace engine
