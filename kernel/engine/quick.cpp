// Quick evaluation of simple expressions: a call of a primitive whose inputs
// are literals, quoted words, colon words or again such calls, as in
// `make "i sum :i 1`, and a call of a user procedure whose inputs are such
// expressions, as in `fib difference :n 1`. Such an expression is analysed once per place in an
// instruction list and then evaluated in one Engine step, without a step per
// token and without looking its procedures up again.
//
// The quick path does exactly what the token-by-token path does, in the same
// order, to the same Cells: it advances `instructions`, pushes `calling`, the
// saved `argWord`, the AfterInput Continuations and the inputs, and leaves
// ResultCell, WorkCell1 and the stack as they would be. Only the dispatch
// between the steps and the binding lookups are skipped. So every error is
// raised from the same state, and at any point the quick path can hand over
// to the ordinary steps.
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
// one the rest of the expression is checked again, and on a change the
// ordinary steps take over from the state the primitive left.

#include "kernel/engine/internal.h"
#include "kernel/engine/registry.h"
#include "kernel/values/values.h"

namespace engine {

using namespace values;

namespace {

// The longest expression analysed, in tokens.
constexpr int kQuickTokens = 16;
constexpr int kCacheEntries = 1024;

enum NodeKind : uint8_t { kLiteral, kQuoted, kColon, kCall, kUserCall };

struct Node {
    NodeKind kind;
    uint8_t inputs;   // of a call
    uint32_t argWord; // of a call: what InputCount gives (count and flags)
    Cell binding;     // of a call: its Primitive, VariadicPrimitive or List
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
    Cell tokens[kQuickTokens];
    Node nodes[kQuickTokens];
};

Analysis Cache[kCacheEntries];

inline Analysis& CacheSlot(uint32_t descriptor, uint32_t start) {
    uint32_t h = (descriptor * 2654435761u) ^ (start * 40503u);
    return Cache[(h >> 7) % kCacheEntries];
}

bool IsQuickContext(const Cell* context) {
    return !((ProcedureKeyOf(context) | VariableKeyOf(context)) & kStandAloneFlag);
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
// it is not simple. `at` ends after the tokens examined. A user procedure is
// called quickly only as the whole expression: its body runs on the
// ordinary steps.
bool AnalyseNode(Analysis& a, const Cell* tokens, int available, int& at) {
    if (at >= available || at >= kQuickTokens) return false;
    const Cell& token = tokens[at];
    Node& node = a.nodes[at];
    a.tokens[at] = token;
    at++;
    switch (token.type) {
    case EmptyList:
    case List:
    case Number:
    case Boolean: node.kind = kLiteral; return true;
    case QuotedWord: node.kind = kQuoted; return true;
    case ColonWord: node.kind = kColon; return true;
    case Word: {
        const Cell* binding = CalledBinding(&token, a.procedureKey);
        if (!binding) return false;
        if (binding->type == List && at == 1) {
            node.kind = kUserCall;
            node.argWord = HeaderWord(binding);
        } else if (binding->type == Primitive || binding->type == VariadicPrimitive) {
            // A primitive with a trace or break flag, or with a count that
            // is not a plain count, takes the ordinary path.
            if (binding->aux > kCountMask) return false;
            node.kind = kCall;
            node.argWord = binding->aux;
        } else {
            return false;
        }
        node.inputs = uint8_t(node.argWord & kCountMask);
        node.binding = *binding;
        for (int i = 0; i < node.inputs; i++)
            if (!AnalyseNode(a, tokens, available, at)) return false;
        return true;
    }
    default: return false;
    }
}

void Analyse(Analysis& a, const Cell* instructions, int32_t procedureKey) {
    a.descriptor = instructions->payload;
    a.start = instructions->aux;
    a.epoch = DefinitionEpoch;
    a.procedureKey = procedureKey;
    int at = 0;
    a.simple = AnalyseNode(a, SliceData(instructions), ListCount(instructions), at);
    a.span = at;
}

inline bool SameCells(const Cell* x, const Cell* y, int count) {
    for (int i = 0; i < count; i++)
        if (x[i].type != y[i].type || x[i].aux != y[i].aux || x[i].payload != y[i].payload)
            return false;
    return true;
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

int RunQuickly(const Analysis& a) {
    Process* p = CurrentProcess;
    Cell context = p->context;
    int open[kQuickTokens]; // nodes of the calls collecting their inputs
    int depth = 0;
    int at = 0;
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
        case kCall:
            OpenCall(node);
            open[depth++] = at - 1;
            if (node.inputs > 0) {
                PushState(AfterInput);
                continue;
            }
            depth--;
            if (node.kind == kUserCall) return EnterUserCall(a, node);
            RunCall(node);
            if (depth > 0 && !StillValid(a, p, context, at)) return kStepValueReady;
            break;
        }
        // A value is ready: it is an input of the innermost open call. Calls
        // whose inputs are complete run, and their values rise in turn.
        for (;;) {
            if (depth == 0) return kStepValueReady;
            TakeInput();
            if (p->argWord & kCountMask) {
                PushState(AfterInput);
                break;
            }
            const Node& call = a.nodes[open[--depth]];
            if (call.kind == kUserCall) return EnterUserCall(a, call);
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
