// Quick evaluation of simple expressions: calls of primitives, special forms
// and user procedures whose inputs are literals, quoted words, colon words or
// again such calls, as in `make "i sum :i 1`, `if less? :n 2 [output :n]` or
// `output sum fib difference :n 1 fib difference :n 2`. Such an expression is
// analysed once per place in an instruction list and then evaluated in one
// Engine step, without a step per token and without looking its procedures
// up again.
//
// The quick path does what the token-by-token path does, in the same order,
// to the same Cells: it advances `instructions`, pushes `calling`, the saved
// `argWord`, the AfterInput Continuations and the inputs, and leaves
// ResultCell, WorkCell1 and the stack as they would be. Only the dispatch
// between the steps and the binding lookups are skipped. So every error is
// raised from the same state, and at any point the quick path can hand over
// to the ordinary steps. A special form or a user procedure is entered as
// the ordinary path enters it; what follows runs on the ordinary steps.
//
// A pure part (a call of a primitive that only reads its inputs and makes a
// value, whose inputs are again pure) is evaluated without that mirroring:
// its inputs go straight onto the stack and its handler runs. Nothing else
// can see the difference, because such a part changes nothing but the
// scratch Cells that the next call sets anew. If anything in it is raised,
// or a variable has no value, the stack is put back and the part is
// evaluated again the mirrored way, which raises from the ordinary state.
//
// An analysis is kept for a place (the list object and the position in it)
// in a small direct-mapped cache. It is used only when
// - the tokens it was made from are still there, compared Cell by Cell: a
//   list changed in place (setitem, setnth, raw memory writes) or a list
//   object reused for another list is analysed again;
// - no procedure binding has changed since (DefinitionEpoch): a redefinition
//   takes effect at the next expression;
// - the context's procedure key is the same, and neither key stands alone
//   (infix operators are recognised only there).
// A primitive run inside the expression may change any of these; after each
// impure one the rest of the expression is checked again, and on a change
// the ordinary steps take over from the state the primitive left.

#include "kernel/engine/internal.h"
#include "kernel/engine/pure.h"
#include "kernel/engine/registry.h"
#include "kernel/values/values.h"

namespace engine {

using namespace values;

namespace {

// The longest expression analysed, in tokens.
constexpr int kQuickTokens = 16;
constexpr int kCacheEntries = 1024;

enum NodeKind : uint8_t { kLiteral, kQuoted, kColon, kCall, kUserCall, kForm };

struct Node {
    NodeKind kind;
    uint8_t inputs;                  // of a call
    uint8_t end;                     // the index after the node's last token
    bool pure;                       // a kCall whose whole subtree may be evaluated purely
    FastOp op;                       // of a kCall of two inputs: the case done here
    uint32_t argWord;                // of a call: what InputCount gives (count and flags)
    Cell binding;                    // of a call: its Primitive, VariadicPrimitive,
                                     // SpecialForm or List
    PureProcedure* procedure;        // of a kUserCall of a pure procedure
    mutable VariableRecords records; // of a colon word
};

// The analysis of the expression that starts at `start` in list object
// `descriptor`. `span` tokens were examined; `simple` says whether they form
// an expression the quick path runs.
struct Analysis {
    uint32_t descriptor;
    uint32_t start;
    uint32_t epoch;
    int32_t procedureKey;
    int span;
    bool simple;
    bool direct; // the root may be done by RunDirectly
    Cell tokens[kQuickTokens];
    Node nodes[kQuickTokens];
};

Analysis Cache[kCacheEntries];

inline Analysis& CacheSlot(uint32_t descriptor, uint32_t start) {
    uint32_t h = (descriptor * 2654435761u) ^ (start * 40503u);
    return Cache[(h >> 7) % kCacheEntries];
}

// The binding a call of `word` finds, as InputCount and LookupProcedure
// both find it: under the procedure key, else under `sys`.
const Cell* CalledBinding(const Cell* word, int32_t key) {
    uint32_t r = FindBinding(word, key);
    if (r == 0) r = FindBinding(word, kKeySys);
    return r ? &BindingTable[r].value : nullptr;
}

// The header word of a user procedure's list (input count and flags), as
// InputCount reads it.
uint32_t HeaderWord(const Cell* procedure) {
    const ObjectDescriptor& d = DescriptorOf(procedure);
    return procedure->aux < d.size ? d.data[procedure->aux].payload : 0;
}

// Analyses the expression at tokens[at...] in prefix order; gives false when
// it is not simple. `at` ends after the tokens examined.
bool AnalyseNode(Analysis& a, const Cell* tokens, int available, int& at) {
    if (at >= available || at >= kQuickTokens) return false;
    const Cell& token = tokens[at];
    int self = at;
    Node& node = a.nodes[self];
    a.tokens[self] = token;
    at++;
    node.pure = false;
    switch (token.type) {
    case EmptyList:
    case List:
    case Number:
    case Boolean: node.kind = kLiteral; break;
    case QuotedWord: node.kind = kQuoted; break;
    case ColonWord:
        node.kind = kColon;
        node.records.layout = BindingLayout - 1; // not read yet
        break;
    case Word: {
        const Cell* binding = CalledBinding(&token, a.procedureKey);
        if (!binding) return false;
        node.procedure = nullptr;
        if (binding->type == List) {
            node.kind = kUserCall;
            node.argWord = HeaderWord(binding);
            if (node.argWord <= kCountMask)
                node.procedure = PureProcedureOf(binding, a.procedureKey);
        } else if (binding->type == Primitive || binding->type == VariadicPrimitive ||
                   binding->type == SpecialForm) {
            // A binding with a trace or break flag, or with a count that
            // is not a plain count, takes the ordinary path.
            if (binding->aux > kCountMask) return false;
            node.kind = binding->type == SpecialForm ? kForm : kCall;
            node.argWord = binding->aux;
        } else {
            return false;
        }
        node.inputs = uint8_t(node.argWord & kCountMask);
        node.binding = *binding;
        node.op = kNoFastOp;
        if (node.kind == kCall && node.inputs == 2 && FastOpInputs(FastOpOf(binding->payload)) == 2)
            node.op = FastOpOf(binding->payload);
        bool pure = node.kind == kCall ? IsPurePrimitive(binding) : node.procedure != nullptr;
        for (int i = 0; i < node.inputs; i++) {
            int child = at;
            if (!AnalyseNode(a, tokens, available, at)) return false;
            const Node& input = a.nodes[child];
            if (input.kind != kLiteral && input.kind != kQuoted && input.kind != kColon &&
                !input.pure)
                pure = false;
        }
        node.pure = pure;
        break;
    }
    default: return false;
    }
    node.end = uint8_t(at);
    return true;
}

void Analyse(Analysis& a, const Cell* instructions, int32_t procedureKey) {
    a.descriptor = instructions->payload;
    a.start = instructions->aux;
    a.epoch = DefinitionEpoch;
    a.procedureKey = procedureKey;
    int at = 0;
    a.simple = AnalyseNode(a, SliceData(instructions), ListCount(instructions), at);
    a.span = at;
    const Node& root = a.nodes[0];
    a.direct = a.simple && (root.op == kFastMake ||
                            (root.kind == kForm && (root.binding.payload == IfForm ||
                                                    root.binding.payload == OutputForm ||
                                                    root.binding.payload == StopForm)));
}

// True when the tokens of `a` from `from` on are still the next ones of
// `instructions`. Inline: it runs for every expression that starts with a
// word.
inline bool TokensInPlace(const Analysis& a, const Cell* instructions, int from) {
    int count = a.span - from;
    if (count == 0) return true;
    if (instructions->type != List || instructions->payload != a.descriptor ||
        instructions->aux != a.start + uint32_t(from))
        return false;
    const ObjectDescriptor& d = DescriptorOf(instructions);
    if (instructions->aux + uint32_t(count) > d.size) return false;
    return SameCells(d.data + instructions->aux, &a.tokens[from], count);
}

inline const Analysis* ValidAnalysis(const Process* p) {
    const Cell* list = &p->instructions;
    Analysis& a = CacheSlot(list->payload, list->aux);
    int32_t key = ProcedureKeyOf(&p->context);
    if (a.epoch == DefinitionEpoch && a.procedureKey == key && a.span > 0 &&
        TokensInPlace(a, list, 0))
        return &a;
    Analyse(a, list, key);
    return &a;
}

// True when the expression may go on quickly after a primitive has run and
// its value is ready for the call below it.
bool StillValid(const Analysis& a, const Process* p, const Cell& context, int at) {
    if (CurrentProcess != p || DefinitionEpoch != a.epoch) return false;
    if (!SameCells(&p->context, &context, 1)) return false;
    const Cell& next = StackBase[p->top - 1];
    if (next.type != Number || next.payload != AfterInput) return false;
    return TokensInPlace(a, &p->instructions, at);
}

// What CallWordStep does, with the input count known.
void OpenCall(const Node& node) {
    Process* p = CurrentProcess;
    EnsureStack();
    SaveCaller();
    CopyCell(&ResultCell, &p->calling);
    p->argWord = node.argWord;
}

// What CallReady does for a user procedure whose binding is unchanged: the
// procedure is entered, and its body runs on the ordinary steps. When its
// header changed in place (a flag, the count) CallReady itself takes over.
int EnterUserCall(const Analysis& a, const Node& node) {
    if (DefinitionEpoch != a.epoch || HeaderWord(&node.binding) != node.argWord)
        return kStepCollect;
    EnsureStack();
    CopyCell(&node.binding, &ResultCell);
    return EnterUserProcedure();
}

// What CallReady and CallBuiltin do for a special form whose binding is
// unchanged: the form's own step takes its inputs from the stack.
int EnterForm(const Analysis& a, const Node& node) {
    if (DefinitionEpoch != a.epoch) return kStepCollect;
    EnsureStack();
    CopyCell(&node.binding, &ResultCell);
    RequireInputs(node.inputs);
    return int(node.binding.payload);
}

int EnterCall(const Analysis& a, const Node& node) {
    return node.kind == kUserCall ? EnterUserCall(a, node) : EnterForm(a, node);
}

// What CallReady, CallBuiltin and FinishWithValue do for a primitive binding
// without flags (the inputs collected always match: the check stays so that
// both paths raise alike).
void RunCall(const Node& node) {
    EnsureStack();
    Release(&ResultCell);
    ResultCell = node.binding;
    RequireInputs(node.inputs);
    if (node.binding.type == Primitive)
        CallPrimitive(node.binding.payload);
    else
        CallVariadic(node.binding.payload, -1);
    FinishWithValue();
}

// What AfterInput does: the value becomes the next input of the open call.
void TakeInput() {
    Process* p = CurrentProcess;
    PopState(); // AfterInput
    if (IsNothing(&ResultCell)) RaiseError(errdrep);
    EnsureStack();
    PushValue(&ResultCell);
    p->argWord -= 1;
}

// Pushes the value of a literal, a quoted word or a colon word; false for a
// colon word without a value. A colon word's value also goes to `variable`
// when one is given (the ordinary steps leave it in WorkCell1).
inline bool PushLeaf(const Node& leaf, const Cell& token, Cell* variable) {
    if (leaf.kind == kLiteral) {
        PushValue(&token);
        return true;
    }
    if (leaf.kind == kQuoted) {
        Cell word = token;
        word.type = Word;
        PushValue(&word);
        return true;
    }
    Cell value{Nothing, 0, 0};
    VariableValue(leaf.records, token, &value);
    if (value.type == Nothing) return false;
    PushValue(&value);
    if (variable)
        MoveCell(&value, variable);
    else
        ClearCell(&value);
    return true;
}

// Pure evaluation of the subtree at node `at`: each input is pushed as it
// is made, then the handler runs and leaves the value in ResultCell. Gives
// false when a variable has no value or a handler gives Nothing; what the
// handlers raise goes to the caller.
bool EvaluatePurely(const Analysis& a, int at) {
    const Node& node = a.nodes[at];
    int child = at + 1;
    for (int i = 0; i < node.inputs; i++) {
        const Node& input = a.nodes[child];
        const Cell& token = a.tokens[child];
        EnsureStack();
        switch (input.kind) {
        case kLiteral:
        case kQuoted:
        case kColon:
            if (!PushLeaf(input, token, nullptr)) return false;
            break;
        default:
            if (!EvaluatePurely(a, child)) return false;
            PushValue(&ResultCell);
            break;
        }
        child = input.end;
    }
    if (node.kind == kUserCall) return RunPureProcedure(node.procedure, node.inputs);
    return RunPureHandler(node.binding, node.op);
}

// Runs the pure part at node `at`, its value left in ResultCell. When
// anything in it is raised, or it gives no value, the stack is put back and
// the result is false.
bool SpeculatePart(const Analysis& a, int at) {
    return Speculate([&] { return EvaluatePurely(a, at); });
}

// Tries the pure subtree at node `at` whose word is in ResultCell. On
// success its value is in ResultCell and its word in WorkCell1, as after the
// ordinary call, and `instructions` is past it. On failure the stack is as
// before and the word is back in ResultCell.
bool TryPurely(const Analysis& a, int at) {
    if (!SpeculatePart(a, at)) {
        CopyCell(&a.tokens[at], &ResultCell);
        return false;
    }
    CopyCell(&a.tokens[at], &WorkCell1);
    SkipTokens(a.nodes[at].end - at - 1);
    return true;
}

// Collects the inputs of the innermost open call, from node `at` on, that
// need no steps of their own: literals, quoted words, colon words with a
// value and pure parts. Each is pushed as AfterInput would push it; the
// scratch Cells end as the ordinary steps leave them for the call. Stops at
// the first input that needs the steps (or that raises: the steps raise it
// again from the ordinary state), and gives the node it stopped at.
int CollectDirectly(const Analysis& a, int at, int failed) {
    Process* p = CurrentProcess;
    while (p->argWord & kCountMask) {
        const Node& input = a.nodes[at];
        const Cell& token = a.tokens[at];
        if (!LockFlag && p->status == kStopRequest) return at;
        EnsureStack();
        switch (input.kind) {
        case kLiteral:
        case kQuoted:
        case kColon:
            if (!PushLeaf(input, token, &WorkCell1)) return at;
            break;
        default:
            if (!input.pure || at == failed) return at;
            CopyCell(&token, &ResultCell);
            if (!TryPurely(a, at)) return at;
            SkipTokens(1); // the word, which the ordinary steps read first
            PushValue(&ResultCell);
            p->argWord -= 1;
            at = input.end;
            continue;
        }
        SkipTokens(1);
        p->argWord -= 1;
        at = input.end;
    }
    return at;
}

// The value of the leaf or pure part at node `at`, made without any visible
// change, into `out` (which holds Nothing); false, with `out` still Nothing,
// when it needs the ordinary steps.
bool ValueDirectly(const Analysis& a, int at, Cell* out) {
    const Node& node = a.nodes[at];
    const Cell& token = a.tokens[at];
    switch (node.kind) {
    case kLiteral: CopyCell(&token, out); return true;
    case kQuoted:
        CopyCell(&token, out);
        out->type = Word;
        return true;
    case kColon: VariableValue(node.records, token, out); return out->type != Nothing;
    default: break;
    }
    if (!node.pure || !SpeculatePart(a, at)) return false;
    MoveCell(&ResultCell, out);
    return true;
}

// What the ordinary steps leave in WorkCell1 after evaluating the input at
// node `at` whose value is `value`: a colon word's value, or the word of a
// finished call; a literal or quoted word leaves it as it was.
void LeaveWorkCell(const Analysis& a, int at, const Cell& value) {
    NodeKind kind = a.nodes[at].kind;
    if (kind == kColon)
        CopyCell(&value, &WorkCell1);
    else if (kind == kCall || kind == kUserCall)
        CopyCell(&a.tokens[at], &WorkCell1);
}

// `make "name value` with a value made directly: what Make does with a word
// for a name, then what FinishWithValue leaves. Gives -1, having changed
// nothing, when the ordinary way is needed: a value that needs steps, or a
// full binding table (Bind would raise).
int RunMakeDirectly(const Analysis& a) {
    if (a.nodes[1].kind != kQuoted || FreeBindingHead == 0) return -1;
    Cell value{Nothing, 0, 0};
    if (!ValueDirectly(a, 2, &value)) return -1;
    Cell name = a.tokens[1];
    name.type = Word;
    SetValue(&value, &name);
    ClearCell(&value);
    SkipTokens(a.nodes[0].end);
    CopyCell(&a.tokens[0], &WorkCell1);
    SetNothing(&ResultCell);
    return kStepValueReady;
}

// `if condition [list]` with a condition made directly. A false condition
// ends the `if` as FinishWithNothing does; otherwise the form is entered
// with its inputs collected, as the ordinary steps would leave them. Gives -1,
// having changed nothing, when the condition needs the steps.
int RunIfDirectly(const Analysis& a) {
    const Node& form = a.nodes[0];
    int listAt = a.nodes[1].end;
    const Cell& list = a.tokens[listAt];
    if (a.nodes[listAt].kind != kLiteral || (list.type != List && list.type != EmptyList))
        return -1;
    Cell condition{Nothing, 0, 0};
    if (!ValueDirectly(a, 1, &condition)) return -1;
    if (condition.type == Boolean && condition.payload == 0 && DefinitionEpoch == a.epoch) {
        SkipTokens(form.end);
        MoveCell(&condition, &WorkCell2); // PopBool leaves it there
        CopyCell(&a.tokens[0], &WorkCell1);
        SetNothing(&ResultCell);
        return kStepValueReady;
    }
    Process* p = CurrentProcess;
    NextElem(&p->instructions, &ResultCell);
    OpenCall(form);
    PushValue(&condition);
    LeaveWorkCell(a, 1, condition);
    ClearCell(&condition);
    PushValue(&list);
    p->argWord -= 2;
    SkipTokens(form.end - 1);
    return EnterForm(a, form);
}

// `output value` and `stop` inside a procedure: the return begins at once.
// The `calling` that the form's call would set is left for the return to
// move to WorkCell1; what the call would save above the frame the return
// discards. Gives -1, having changed nothing, outside a procedure (the form
// raises) or for a value that needs the steps.
int ReturnDirectly(const Analysis& a) {
    Process* p = CurrentProcess;
    if (p->running.type == EmptyList || DefinitionEpoch != a.epoch) return -1;
    const Node& form = a.nodes[0];
    Cell value{Nothing, 0, 0};
    if (form.inputs == 1) {
        if (!ValueDirectly(a, 1, &value)) return -1;
        LeaveWorkCell(a, 1, value);
    }
    SkipTokens(form.end);
    CopyCell(&a.tokens[0], &p->calling);
    MoveCell(&value, &ResultCell);
    return ProcedureReturn;
}

// The root shapes done without the mirrored steps, or -1.
int RunDirectly(const Analysis& a) {
    const Node& root = a.nodes[0];
    if (root.op == kFastMake) return RunMakeDirectly(a);
    if (root.kind != kForm) return -1;
    switch (root.binding.payload) {
    case IfForm: return root.inputs == 2 ? RunIfDirectly(a) : -1;
    case OutputForm: return root.inputs == 1 ? ReturnDirectly(a) : -1;
    case StopForm: return root.inputs == 0 ? ReturnDirectly(a) : -1;
    default: return -1;
    }
}

int RunQuickly(const Analysis& a) {
    Process* p = CurrentProcess;
    if (a.direct) {
        if (!LockFlag && p->status == kStopRequest) RaiseError(errstop);
        int step = RunDirectly(a);
        if (step >= 0) return step;
    }
    Cell context = p->context;
    int open[kQuickTokens]; // nodes of the calls collecting their inputs
    int depth = 0;
    int at = 0;
    int failed = -1; // a pure part that raised: it takes the steps
    for (;;) {
        // Evaluate one token, as StepEvaluate and StepDispatch do.
        if (!LockFlag && p->status == kStopRequest) RaiseError(errstop);
        NextElem(&p->instructions, &ResultCell);
        const Node& node = a.nodes[at++];
        switch (node.kind) {
        case kLiteral: break;
        case kQuoted: ResultCell.type = Word; break;
        case kColon: ColonWordValue(); break;
        case kUserCall:
        case kForm:
        case kCall:
            if (node.pure && at - 1 != failed) {
                if (TryPurely(a, at - 1)) {
                    at = node.end;
                    break;
                }
                failed = at - 1;
            }
            OpenCall(node);
            open[depth++] = at - 1;
            at = CollectDirectly(a, at, failed);
            if (p->argWord & kCountMask) {
                PushState(AfterInput);
                continue;
            }
            depth--;
            if (node.kind != kCall) return EnterCall(a, node);
            RunCall(node);
            if (depth > 0 && !StillValid(a, p, context, at)) return kStepValueReady;
            break;
        }
        // A value is ready: it is an input of the innermost open call. Calls
        // whose inputs are complete run, and their values rise in turn.
        for (;;) {
            if (depth == 0) return kStepValueReady;
            TakeInput();
            at = CollectDirectly(a, at, failed);
            if (p->argWord & kCountMask) {
                PushState(AfterInput);
                break;
            }
            const Node& call = a.nodes[open[--depth]];
            if (call.kind != kCall) return EnterCall(a, call);
            RunCall(call);
            if (depth > 0 && !StillValid(a, p, context, at)) return kStepValueReady;
        }
    }
}

} // namespace

bool QuickEvaluation = true;

int EvaluateQuickly() {
    if (!QuickEvaluation) return -1;
    Process* p = CurrentProcess;
    const Cell* list = &p->instructions;
    if (list->type != List || ListCount(list) == 0 || SliceData(list)->type != Word ||
        !IsQuickContext(&p->context))
        return -1;
    const Analysis* a = ValidAnalysis(p);
    if (!a->simple) return -1;
    return RunQuickly(*a);
}

} // namespace engine
