// The analysed form of instruction lists: for each element of a list object,
// what the Engine's token steps would find for it under the current
// definitions (a literal, a quoted word, a colon word and the binding records
// its value was read from, or a call with its binding and input count). The
// loop in loop.cpp runs lists from it instead of dispatching on each token
// and looking its procedure up twice.
//
// An entry is made the first time its element runs and is used only while
//  - the element is still the Cell it was made from;
//  - no procedure binding has changed since (DefinitionEpoch);
//  - the context's keys are the ones it was made under.
// Otherwise it is made again from the element as it is now. The element is
// compared with the entry's Cell again only after WriteEpoch moved (a write
// into the list, `setitem`, `setnth`, raw memory, a native call, the object
// freed, a definition changed: values/cell.h), so that an entry in use costs
// one comparison.
#pragma once

#include "kernel/engine/pure.h"
#include "kernel/engine/registry.h"
#include "kernel/values/values.h"

#include <cstdint>

namespace engine {

enum OpKind : uint8_t {
    kOpToken,     // the ordinary steps read it (strings, colon lists, flags, ...)
    kOpLiteral,   // a list, a number or a truth value: the token itself
    kOpQuoted,    // a quoted word: the word
    kOpColon,     // a colon word: the variable's value
    kOpPrimitive, // a Primitive or VariadicPrimitive without flags
    kOpForm,      // a SpecialForm without flags
    kOpProcedure, // a user procedure
};

// Instructions the loop does without the mirrored call when their inputs
// need no steps: `make "name value`, `if condition [list]`, `ifelse
// condition [list] [list]`, `output value` and `stop`.
enum RootShape : uint8_t { kRootNone, kRootMake, kRootIf, kRootIfElse, kRootOutput, kRootStop };

// What a `make` instruction is, found from the entries after it and kept
// while WriteEpoch is unchanged (so are those entries): a counter's step
// (`make "n sum :n 1`, where infix operators are recognised `make "n :n +
// 1`), an update (`make "l fput x :l`), or another value.
enum MakeShape : uint8_t {
    kMakeUnknown,
    kMakeCounter,
    kMakeInfixCounter,
    kMakeUpdate,
    kMakeValue,
    kMakeOrdinary
};
// Of a fast operation, kept the same way: whether its operands are all made
// by fast operations (ComputeFast may make it) or not (the loop does not
// try).
enum FastShape : uint8_t { kFastUnknown, kFastAll, kFastMixed };

// A fast operation of kFastAll shape, laid out with its shape as steps in
// the order ComputeFast makes it, each naming an element by its offset from
// the operation's own: a leaf read in place (kNoFastOp), `first` of a leaf
// read in place (kFirstOfLeaf), or a fast operation on the values before it.
constexpr uint8_t kFirstOfLeaf = 0x80;
struct FastStep {
    uint8_t fast;
    uint8_t offset;
};
constexpr int kFastSteps = 12;

// A pure part outside infix code laid out as steps in the order pure
// evaluation takes them (EvaluatePurely), each naming an element by its
// offset from the part's first: make room on the stack for the next input
// (kRoomStep), push a leaf (kLeafStep), run a pure call whose inputs were
// pushed (kCallStep), and push its value as an input (kCallInputStep).
enum PureStepKind : uint8_t { kRoomStep, kLeafStep, kCallStep, kCallInputStep };
struct PureStep {
    uint8_t kind;
    uint8_t offset;
};

// The end of a call's pure part is found when it is first needed.
constexpr uint32_t kPureUnknown = 0xFFFFFFFF;
constexpr uint32_t kNotPure = 0;

struct Op {
    uint64_t checked;   // the WriteEpoch under which `token` was last compared
    values::Cell token; // the element the entry was made from
    OpKind kind;
    uint8_t inputs;
    FastOp fast;
    bool pure;       // a pure primitive or a pure procedure
    uint8_t root;    // a RootShape: what the loop may do at once
    uint8_t shape;   // of a `make` a MakeShape, of a fast operation a FastShape: under shapeEpoch
    uint8_t returns; // of `if` and `ifelse`: which lists begin with a return (under shapeEpoch)
    // Of a `make` of kMakeUpdate shape (under shapeEpoch): the UpdateOp, and
    // the offset of the element of the variable that it updates.
    uint8_t update;
    uint8_t variableOffset;
    uint64_t shapeEpoch;
    uint32_t argWord;         // of a call: what InputCount gives (count and flags)
    uint32_t pureEnd;         // of a call: the element after its pure part, or kNotPure
    values::Cell binding;     // of a call
    PureProcedure* procedure; // of a call of a pure procedure
    VariableRecords records;  // of a colon or quoted word: where its variable is
    // Where the variable key stands alone, a word may be an infix operator:
    // whether it binds the value before it, and the binding its call finds
    // (a Primitive taking two inputs, else Nothing: the steps call it).
    bool infix;
    int16_t precedence;
    values::Cell infixBinding;
    FastOp infixFast; // what the loop may compute of the operator on two leaves
    // Of a fast operation of kFastAll shape (under shapeEpoch): its steps, or
    // none where they do not fit, and the elements it spans.
    uint8_t fastSteps;
    uint8_t fastSpan;
    FastStep program[kFastSteps];
};
// (128 bytes on 64-bit targets, a power of two: an entry is found by a
// shift. A field more would cost every look at an entry.)
static_assert(sizeof(Op) <= 128);

// Of the first element of a pure part (a pure call's entry: it is cleared
// when such an entry is made), beside its entry (PartStepsOf): the
// WriteEpoch it was last run under, and its steps (laid out when it runs
// again under the same one) in the pool of parts.cpp: where, how many, the
// elements it spans, the pool's round and the epoch they were laid out
// under.
struct PartSteps {
    uint64_t epoch;
    uint32_t seen; // (its low half: a false match only lays the steps out early)
    uint32_t at;
    uint32_t round;
    uint8_t steps;
    uint8_t span;
};
extern Op* EntryPool;
extern PartSteps* PartStepsPool;
inline PartSteps& PartStepsOf(const Op& op) {
    return PartStepsPool[&op - EntryPool];
}

struct Code {
    uint32_t descriptor;
    uint32_t epoch;
    int32_t procedureKey;
    int32_t variableKey;
    bool standAlone; // either key: no fast operations, pure parts or direct roots
    bool infix;      // the variable key: infix operators are recognised
    uint32_t pool;   // the pool's round its entries were taken in
    uint32_t count;  // entries, one per element of the list object
    Op* ops;         // by element index in the list object
};

// One analysed form per list object, made again when the object, the
// definitions or the context's keys are not those it was made for. Their
// entries come from a pool that starts again in rounds (code.cpp).
extern Code Codes[values::kObjectTableSize];
extern uint32_t PoolRound;

// CodeOf where the list's form is not there for the current context: made
// anew, or nullptr where it cannot be.
Code* RemakeCode(const values::Cell* instructions);

// The analysed form of the list object of `instructions` for the current
// context where it is there already, or nullptr. (It does not make one:
// that may take the entries of a form in use for another list.)
inline Code* ExistingCodeOf(const values::Cell* instructions) {
    using namespace values;
    if (!QuickEvaluation || instructions->type != List) return nullptr;
    const Cell* context = &CurrentProcess->context;
    Code& code = Codes[instructions->payload];
    if (code.pool == PoolRound && code.count >= DescriptorOf(instructions).size &&
        code.descriptor == instructions->payload && code.epoch == DefinitionEpoch &&
        code.procedureKey == ProcedureKeyOf(context) && code.variableKey == VariableKeyOf(context))
        return &code;
    return nullptr;
}

// The analysed form of the list object of `instructions` for the current
// context, or nullptr where the token steps must run (the reference setting,
// no list, no room for its entries).
inline Code* CodeOf(const values::Cell* instructions) {
    if (Code* code = ExistingCodeOf(instructions)) return code;
    if (!QuickEvaluation || instructions->type != values::List) return nullptr;
    return RemakeCode(instructions);
}

// Makes the entry of `op` from `token`, as the token steps would read it now.
void AnalyseOp(Op& op, const values::Cell& token, const Code& code);

// The same as EntryAt after WriteEpoch moved: the element compared again.
Op* CheckedEntryAt(Code& code, uint32_t at);

// The entry of element `at` of the list object, made again when its element
// changed, whatever its kind; nullptr past the object, after a change of the
// definitions, or when the form's entries were given to another list.
inline Op* EntryAt(Code& code, uint32_t at) {
    if (at < code.count && code.ops[at].checked == values::WriteEpoch) return &code.ops[at];
    return CheckedEntryAt(code, at);
}

// The same, or nullptr when the token steps must read the element.
inline Op* OpAt(Code& code, uint32_t at) {
    Op* op = EntryAt(code, at);
    return op && op->kind != kOpToken ? op : nullptr;
}

// The entry of the next element of `instructions`.
inline Op* OpHere(Code& code, const values::Cell* instructions) {
    if (instructions->payload != code.descriptor) return nullptr;
    return OpAt(code, instructions->aux);
}

inline bool IsLeaf(const Op& op) {
    return op.kind == kOpLiteral || op.kind == kOpQuoted || op.kind == kOpColon;
}

// Pushes the value of a leaf onto the value stack, read where it lies;
// false, with nothing pushed, for a colon word without a value. The caller
// made room.
inline bool PushLeaf(Op& op) {
    const values::Cell* value = &op.token;
    values::Cell looked{values::Nothing, 0, 0};
    if (op.kind == kOpColon) {
        RefreshRecords(op.records, op.token);
        value = RecordedValue(op.records);
        if (!value) {
            values::LookupValue(&op.token, &looked);
            if (looked.type == values::Nothing) return false;
            value = &looked;
        }
    }
    values::Process* p = values::CurrentProcess;
    values::Cell* slot = &values::StackBase[p->top];
    values::CopyWordsSplit(value, slot);
    if (op.kind == kOpQuoted) slot->type = values::Word;
    values::Retain(slot);
    p->top++;
    values::ClearCell(&looked);
    return true;
}

// The pure parts run twice under the same WriteEpoch are laid out as steps
// (PureStep, parts.cpp): LayOutPureSteps lays out the part at element `at`
// into its entry, and RunPureSteps runs it as EvaluatePurely would, within
// the part's speculation. The steps are kept in a pool that starts again,
// in rounds, when full.
extern uint32_t PureStepRound;
void LayOutPureSteps(Code& code, PartSteps& part, uint32_t at);
uint32_t RunPureSteps(Code& code, const PartSteps& part, uint32_t at);

// True where infix operators are recognised and the element at `at` is an
// operator that takes the value before it when that value is a call's input
// (a call's precedence is 0: StepValueReady).
inline bool InfixWordAt(Code& code, uint32_t at) {
    if (!code.infix || at >= code.count) return false; // (often just past the list)
    Op* op = EntryAt(code, at);
    return op && op->infix && op->precedence < 0;
}

inline bool IsOpenParen(const Op& op) {
    return op.kind == kOpForm && op.binding.payload == OpenParenForm;
}

// True when the element at `at` is `)`, read as AtCloseParen reads it: by
// name.
inline bool IsCloseParenAt(Code& code, uint32_t at) {
    using namespace values;
    if (at >= code.count || !EntryAt(code, at)) return false;
    const Cell& token = code.ops[at].token;
    return token.type == Word &&
           CanonicalHalf(token.payload) == CanonicalHalf(WellKnown[kCloseParenSlot]);
}

// True when the entry may begin a pure part: a pure call, or `(` (PartEnd
// tells whether it is one).
inline bool MayStartPurePart(const Op& op) {
    return op.pure || IsOpenParen(op);
}

// The entry at `at` when it calls a pure variadic primitive without flags,
// or nullptr.
inline Op* PureVariadicAt(Code& code, uint32_t at) {
    Op* op = OpAt(code, at);
    return op && op->kind == kOpPrimitive && op->pure &&
                   op->binding.type == values::VariadicPrimitive
               ? op
               : nullptr;
}

// The element after the pure part that starts with the call at `at` (a pure
// primitive or procedure whose inputs are leaves or again pure parts, at
// most kPureTokens elements, no infix operator after any of its values; where
// no key stands alone also `(name input ...)` of a pure variadic primitive),
// or kNotPure.
constexpr uint32_t kPureTokens = 64;
uint32_t PureEnd(Code& code, uint32_t at);
// The element after the leaf or pure part at `at`, or kNotPure.
uint32_t PartEndOf(Code& code, uint32_t at);

} // namespace engine
