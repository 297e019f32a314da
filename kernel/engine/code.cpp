#include "kernel/engine/code.h"

#include "kernel/engine/internal.h"

namespace engine {

using namespace values;

Code Codes[kObjectTableSize];
uint32_t PoolRound = 1;

namespace {

// The entries of all forms come from one pool of bounded size, so that
// programs that run many short-lived lists do not keep an analysis of each.
// When it is full, every form starts again (a new round) at the next list
// that the outermost Engine entry runs; a nested entry, inside which an
// outer loop may still be using its form, runs on the token steps instead.
// The pool is never freed, so an entry never points at freed memory.
constexpr uint32_t kPoolEntries = 1 << 15;
uint32_t PoolUsed;

// Takes `count` entries for `code` from the pool; false when it cannot.
bool TakeEntries(Code& code, uint32_t count) {
    if (count > kPoolEntries) return false;
    if (PoolUsed + count > kPoolEntries) {
        if (EngineDepth > 0) return false;
        PoolUsed = 0;
        PoolRound++;
        WriteEpoch++; // the entries of the last round are compared again
    }
    if (!EntryPool) {
        EntryPool = new Op[kPoolEntries];
        PartStepsPool = new PartSteps[kPoolEntries];
    }
    code.ops = EntryPool + PoolUsed;
    code.count = count;
    code.pool = PoolRound;
    PoolUsed += count;
    return true;
}

// A Cell no list holds (type 0xFF), so that a new entry is always made.
constexpr Cell kNoToken{0xFF, 0, 0};

// The binding a call of `word` finds, when InputCount (which counts its
// inputs) and LookupProcedure (which calls it) find the same one: under the
// procedure key, else under `sys` unless the context stands alone (each
// tells it by another key). Otherwise nullptr: the steps decide.
const Cell* CalledBinding(const Cell* word, const Code& code) {
    uint32_t counted = FindBinding(word, code.procedureKey);
    uint32_t called = counted;
    if (!counted && !(code.procedureKey & kStandAloneFlag)) {
        counted = FindBinding(word, kKeySys);
        if (!counted && FindBinding(word, kKeyNamespaceNames)) return nullptr;
    }
    if (!called && !(code.variableKey & kStandAloneFlag)) called = FindBinding(word, kKeySys);
    return counted && counted == called ? &BindingTable[counted].value : nullptr;
}

// Where the variable key stands alone: the infix reading of `word`, as
// StepValueReady finds it.
void AnalyseInfix(Op& op, const Cell& token, const Code& code) {
    uint32_t r = FindBinding(&token, code.variableKey);
    if (!r) return;
    op.infix = true;
    op.precedence = int16_t(BindingTable[r].value.aux);
    Cell found{Nothing, 0, 0};
    uint32_t called = FindBinding(&token, code.procedureKey);
    if (!called && !(code.variableKey & kStandAloneFlag)) called = FindBinding(&token, kKeySys);
    if (called) found = BindingTable[called].value;
    if (found.type == Primitive && (found.aux >> 16) != 0) {
        op.infixBinding = found;
        FastOp fast = FastOpOf(found.payload);
        if (fast != kFastMake && fast != kNoFastOp && FastOpInputs(fast) == 2) op.infixFast = fast;
    }
}

// The header word of a user procedure's list (input count and flags), as
// InputCount reads it.
uint32_t HeaderWord(const Cell* procedure) {
    const ObjectDescriptor& d = DescriptorOf(procedure);
    return procedure->aux < d.size ? d.data[procedure->aux].payload : 0;
}

// A word that calls something: its binding and count, or kOpToken where the
// token steps decide (no binding, an object's name, a native function, a
// binding with a trace or break flag).
void AnalyseCall(Op& op, const Cell& token, const Code& code) {
    const Cell* binding = CalledBinding(&token, code);
    if (!binding) return;
    switch (binding->type) {
    case List:
        op.argWord = HeaderWord(binding);
        op.kind = kOpProcedure;
        break;
    case Primitive:
    case VariadicPrimitive:
    case SpecialForm:
        if (binding->aux > kCountMask) return;
        op.argWord = binding->aux;
        op.kind = binding->type == SpecialForm ? kOpForm : kOpPrimitive;
        break;
    default: return;
    }
    op.inputs = uint8_t(op.argWord & kCountMask);
    op.binding = *binding;
    if (op.kind == kOpForm) {
        uint32_t form = binding->payload;
        if (form == IfForm && op.inputs == 2) op.root = kRootIf;
        if (form == IfElseForm && op.inputs == 3) op.root = kRootIfElse;
        if (form == OutputForm && op.inputs == 1) op.root = kRootOutput;
        if (form == StopForm && op.inputs == 0) op.root = kRootStop;
    }
    if (op.kind == kOpPrimitive) {
        FastOp fast = FastOpOf(binding->payload);
        if (fast == kFastMake && op.inputs == 2) op.root = kRootMake;
        // Sums and differences snap to zero where a key stands alone: their
        // handlers make them there.
        bool snaps = code.standAlone && (fast == kFastSum || fast == kFastDifference);
        if (fast != kFastMake && !snaps && FastOpInputs(fast) == op.inputs) op.fast = fast;
        op.pure = IsPurePrimitive(binding);
    } else if (op.kind == kOpProcedure && op.argWord <= kCountMask && !code.standAlone) {
        // (A pure procedure is compiled as read where no key stands alone:
        // without infix operators and tail calls.)
        op.procedure = PureProcedureOf(binding, code.procedureKey);
        op.pure = op.procedure != nullptr;
    }
}

// `end` unless an infix operator there takes the value before it (where
// the variable key stands alone): then the part is not a prefix part.
inline uint32_t EndBeforeInfix(Code& code, uint32_t end) {
    return end != kNotPure && InfixWordAt(code, end) ? kNotPure : end;
}

uint32_t PartEnd(Code& code, uint32_t at, uint32_t limit);
uint32_t InputEnd(Code& code, uint32_t at, uint32_t limit);

// The same for `(name input ...)` at `at`: a pure variadic primitive and at
// least one input, each as InputEnd reads it, up to a `)` before `limit`.
uint32_t ParenPartEnd(Code& code, uint32_t at, uint32_t limit) {
    if (!PureVariadicAt(code, at + 1)) return kNotPure;
    uint32_t end = at + 2;
    int inputs = 0;
    while (end != kNotPure && end < limit && !IsCloseParenAt(code, end)) {
        end = InputEnd(code, end, limit);
        inputs++;
    }
    return end != kNotPure && end < limit && inputs > 0 ? end + 1 : kNotPure;
}

uint32_t InfixPartEnd(Code& code, uint32_t at, uint32_t limit, int pending);

// Where infix operators are recognised, the element after the operand at
// `at` (before `limit`): a leaf, a pure call or `(name input ...)`, which an
// operator may follow, or `( expression )`; else kNotPure.
uint32_t OperandPartEnd(Code& code, uint32_t at, uint32_t limit) {
    Op* op = at < limit ? OpAt(code, at) : nullptr;
    if (!op) return kNotPure;
    if (op->kind == kOpLiteral || op->kind == kOpQuoted || op->kind == kOpColon) return at + 1;
    if (IsOpenParen(*op) && !PureVariadicAt(code, at + 1)) {
        uint32_t end = InfixPartEnd(code, at + 1, limit, 0);
        return end != kNotPure && end < limit && IsCloseParenAt(code, end) ? end + 1 : kNotPure;
    }
    if (IsOpenParen(*op)) return ParenPartEnd(code, at, limit);
    if (!op->pure || (op->kind != kOpPrimitive && op->kind != kOpProcedure)) return kNotPure;
    uint32_t end = at + 1;
    for (int i = 0; i < op->inputs && end != kNotPure; i++)
        end = InputEnd(code, end, limit);
    return end;
}

// The same for an expression of infix operators read where the pending
// precedence is `pending`, as StepValueReady reads it: an operand, and each
// operator after a value that binds it (one the loop computes on Numbers)
// with its right operand read at its own precedence.
uint32_t InfixPartEnd(Code& code, uint32_t at, uint32_t limit, int pending) {
    uint32_t end = OperandPartEnd(code, at, limit);
    while (end != kNotPure && end < limit) {
        Op* infix = EntryAt(code, end);
        if (!infix || !infix->infix || !(pending > infix->precedence)) break;
        if (infix->infixFast == kNoFastOp) return kNotPure;
        end = InfixPartEnd(code, end + 1, limit, infix->precedence);
    }
    return end;
}

// The element after the input of a call at `at` inside a pure part: a leaf
// or a pure part, and where infix operators are recognised an expression
// of them, read at a call's precedence (0).
uint32_t InputEnd(Code& code, uint32_t at, uint32_t limit) {
    return code.infix ? InfixPartEnd(code, at, limit, 0) : PartEnd(code, at, limit);
}

// The element after the part that starts at `at`, when it is a leaf or a
// pure part that ends before `limit`, with no infix operator after any of
// its values; else kNotPure.
uint32_t PartEnd(Code& code, uint32_t at, uint32_t limit) {
    if (at >= limit) return kNotPure;
    Op* op = OpAt(code, at);
    if (!op) return kNotPure;
    switch (op->kind) {
    case kOpLiteral:
    case kOpQuoted:
    case kOpColon: return EndBeforeInfix(code, at + 1);
    case kOpPrimitive:
    case kOpProcedure: break;
    case kOpForm:
        if (IsOpenParen(*op)) return EndBeforeInfix(code, ParenPartEnd(code, at, limit));
        return kNotPure;
    default: return kNotPure;
    }
    if (!op->pure) return kNotPure;
    if (op->pureEnd != kPureUnknown)
        return op->pureEnd != kNotPure && op->pureEnd <= limit ? op->pureEnd : kNotPure;
    uint32_t end = at + 1;
    for (int i = 0; i < op->inputs && end != kNotPure; i++)
        end = InputEnd(code, end, limit);
    if (end > limit) end = kNotPure;
    return EndBeforeInfix(code, end);
}

} // namespace

Op* EntryPool;
PartSteps* PartStepsPool;

Op* CheckedEntryAt(Code& code, uint32_t at) {
    if (code.epoch != DefinitionEpoch || code.pool != PoolRound || at >= code.count ||
        at >= ObjectTable[code.descriptor].size)
        return nullptr;
    const Cell& token = ObjectTable[code.descriptor].data[at];
    Op& op = code.ops[at];
    if (op.token.type != token.type || op.token.aux != token.aux ||
        op.token.payload != token.payload)
        AnalyseOp(op, token, code);
    op.checked = WriteEpoch;
    AnalysedObjects[code.descriptor] = true;
    return &op;
}

void AnalyseOp(Op& op, const Cell& token, const Code& code) {
    op.token = token;
    op.kind = kOpToken;
    op.inputs = 0;
    op.fast = kNoFastOp;
    op.pure = false;
    op.root = kRootNone;
    op.shape = kMakeUnknown;
    op.shapeEpoch = 0;
    op.fastSteps = 0;
    op.argWord = 0;
    op.pureEnd = kPureUnknown;
    op.binding = Cell{Nothing, 0, 0};
    op.procedure = nullptr;
    op.infix = false;
    op.precedence = 0;
    op.infixBinding = Cell{Nothing, 0, 0};
    op.infixFast = kNoFastOp;
    switch (token.type) {
    case EmptyList:
    case List:
    case Number:
    case Boolean: op.kind = kOpLiteral; break;
    case QuotedWord:
        op.kind = kOpQuoted;
        op.records.layout = BindingLayout - 1; // the variable `make` may set
        break;
    case ColonWord:
        op.kind = kOpColon;
        op.records.layout = BindingLayout - 1; // not read yet
        break;
    case Word:
        AnalyseCall(op, token, code);
        if (code.infix) AnalyseInfix(op, token, code);
        if (op.pure) PartStepsOf(op) = PartSteps{}; // (only a pure call's is read)
        break;
    default: break;
    }
}

uint32_t PureEnd(Code& code, uint32_t at) {
    Op& op = code.ops[at];
    if (op.pureEnd == kPureUnknown) op.pureEnd = PartEnd(code, at, at + kPureTokens + 1);
    return op.pureEnd;
}

uint32_t PartEndOf(Code& code, uint32_t at) {
    Op* op = OpAt(code, at);
    if (!op) return kNotPure;
    if (op->kind == kOpLiteral || op->kind == kOpQuoted || op->kind == kOpColon) return at + 1;
    return MayStartPurePart(*op) ? PureEnd(code, at) : kNotPure;
}

Code* RemakeCode(const Cell* instructions) {
    const Cell* context = &CurrentProcess->context;
    int32_t procedureKey = ProcedureKeyOf(context);
    int32_t variableKey = VariableKeyOf(context);
    uint32_t descriptor = instructions->payload;
    Code& code = Codes[descriptor];
    uint32_t size = DescriptorOf(instructions).size;
    bool entries = code.pool == PoolRound && code.count >= size;
    if (entries && code.descriptor == descriptor && code.epoch == DefinitionEpoch &&
        code.procedureKey == procedureKey && code.variableKey == variableKey)
        return &code;
    if (!entries && !TakeEntries(code, size)) return nullptr;
    code.descriptor = descriptor;
    code.epoch = DefinitionEpoch;
    code.procedureKey = procedureKey;
    code.variableKey = variableKey;
    code.standAlone = !IsQuickContext(context);
    code.infix = (variableKey & kStandAloneFlag) != 0;
    for (uint32_t i = 0; i < code.count; i++) {
        code.ops[i].token = kNoToken;
        code.ops[i].checked = 0;
        code.ops[i].shapeEpoch = 0;
    }
    AnalysedObjects[descriptor] = true;
    return &code;
}

} // namespace engine
