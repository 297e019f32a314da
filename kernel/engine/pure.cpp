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
// call of it is a pure part of the expression that calls it: the quick path
// runs it under the same speculation. It is compiled once into a flat tree
// of nodes and run by plain recursion: its inputs stay on the value stack
// where the caller pushed them, and no frame, binding or Continuation is
// made. Whatever the ordinary steps would do differently (raise an error,
// switch Processes, report or trace an entry, run out of value stack, find
// the procedure's lists changed) makes the speculation fail, and the whole
// part runs again the ordinary way.
//
// A compiled procedure is kept while no procedure binding changes
// (DefinitionEpoch); its lists are compared with the tokens it was compiled
// from the first time it runs in each speculation, since only pure
// primitives run during one.

#include "kernel/engine/pure.h"

#include "kernel/engine/internal.h"
#include "kernel/engine/processes.h"
#include "kernel/values/values.h"
#include "platform/platform.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

namespace engine {

using namespace values;

uint32_t PureCallBudget = 1u << 22;
uint32_t PureSession;

namespace {

// Limits of one compiled procedure and of the cache.
constexpr int kMaxNodes = 512;
constexpr int kMaxInputs = 16;
constexpr size_t kMaxProcedures = 4096;
constexpr uint32_t kProcedureSlots = 8192; // a power of two, twice kMaxProcedures
// Procedures compiled inside one another (a call compiles its callee): a
// longer chain counts as impure rather than deepen the machine stack.
constexpr int kMaxCompileDepth = 32;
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

enum PureOp : uint8_t {
    kConstant,      // value: the literal, a quoted word as a Word
    kInputValue,    // slot: which input
    kPrimitiveCall, // value: the binding; op: its FastOp
    kProcedureCall, // callee
    kBlock,         // instructions from the next node to `end`
    kIfInstruction, // condition, then a block
    kIfElseInstruction,
    kOutputInstruction,
    kVariable,        // value: the colon word; records: where it was found
    kMakeInstruction, // value: the `make` word; slot: its tokens; the name, then the value
    kArithmetic,      // a kPrimitiveCall with a FastOp whose inputs are constants or inputs
};

struct PureNode {
    PureOp kind;
    uint8_t inputs;
    FastOp op;
    uint16_t slot;
    uint16_t end; // the index after the node's subtree
    Cell value;
    PureProcedure* callee;
    mutable VariableRecords records;
};

// A list the compiled form was made from: `count` Cells of the list object
// at `start`, copied into `tokens` from `at`.
struct Source {
    Cell list;
    int count;
    int at;
};

} // namespace

struct PureProcedure {
    bool pure;
    bool compiling;
    bool commands; // a list of `make` instructions, not a procedure
    uint8_t inputs;
    int32_t procedureKey;
    uint32_t epoch;
    uint32_t session; // the speculation it was last checked in
    int stackCells;   // the most value-stack slots a call of it takes the ordinary way
    Cell list;        // the procedure list, its header first, or the command list
    std::vector<Source> sources;
    std::vector<Cell> tokens;
    std::vector<PureNode> nodes;
};

namespace {

// A list (its object and start) compiled as a procedure or as commands,
// its calls found under a procedure key.
struct ProcedureKey {
    uint32_t descriptor;
    uint32_t start;
    int32_t procedureKey;
    bool commands;
    bool operator==(const ProcedureKey& other) const {
        return descriptor == other.descriptor && start == other.start &&
               procedureKey == other.procedureKey && commands == other.commands;
    }
};
inline uint32_t HashOf(const ProcedureKey& k) {
    return k.descriptor * 2654435761u ^ k.start * 40503u ^ uint32_t(k.procedureKey) * 97u ^
           uint32_t(k.commands);
}

// The compiled lists of the current definitions: an open-addressed table
// whose slots count only when stamped with the current DefinitionEpoch, so a
// change of definitions empties it at once. The compiled forms live in a
// pool that is reused, never freed: compiled calls and the quick path's
// analyses may point at them, and are used only under the epoch they were
// made in.
struct ProcedureSlot {
    ProcedureKey key;
    uint32_t stamp;
    PureProcedure* compiled;
};
ProcedureSlot ProcedureSlots[kProcedureSlots];
std::vector<std::unique_ptr<PureProcedure>> Pool;
size_t PoolUsed;
uint32_t ProceduresEpoch;

struct Session {
    uint32_t number;
    bool allowed;         // procedures may run in this speculation
    uintptr_t stackStart; // the machine stack where it began
    uintptr_t stackBytes; // the machine stack it may use
    int estimatedCells;   // what the calls running now would take the ordinary way
    uint32_t calls;
    int startTop; // the value stack's height when it began
    bool tooDeep;
};
Session Current;
// A speculation that went too deep began with the value stack at this
// height; the ones that begin above it (inside the same recursion, now on
// the ordinary steps) run no procedures.
int DeepFailureTop = INT_MAX;

bool SameCells(const Cell* x, const Cell* y, int count) {
    for (int i = 0; i < count; i++)
        if (x[i].type != y[i].type || x[i].aux != y[i].aux || x[i].payload != y[i].payload)
            return false;
    return true;
}

// True when every list the procedure was compiled from still holds the
// same Cells.
bool SourcesUnchanged(const PureProcedure& procedure) {
    for (const Source& source : procedure.sources) {
        const Cell& list = source.list;
        const ObjectDescriptor& d = DescriptorOf(&list);
        if (list.aux + uint32_t(source.count) != d.size) return false;
        if (!SameCells(d.data + list.aux, &procedure.tokens[size_t(source.at)], source.count))
            return false;
    }
    return true;
}

// The compiler: one pass over the tokens in prefix order, as the Engine
// reads them.
struct Compiler {
    PureProcedure& procedure;
    const Cell* names; // the procedure's input names
    int count;         // of names
    bool ok = true;

    void Fail() { ok = false; }

    int Add(PureOp kind) {
        if (int(procedure.nodes.size()) >= kMaxNodes) {
            Fail();
            return 0;
        }
        procedure.nodes.push_back(
            PureNode{kind, 0, kNoFastOp, 0, 0, Cell{0, 0, 0}, nullptr, VariableRecords{}});
        return int(procedure.nodes.size()) - 1;
    }
    void Close(int at) { procedure.nodes[size_t(at)].end = uint16_t(procedure.nodes.size()); }

    // The input a colon word names: the last input of that name, as the
    // binding of inputs leaves it.
    int InputSlot(const Cell& token) const {
        for (int i = count - 1; i >= 0; i--)
            if ((names[i].payload & 0xFFFF) == (token.payload & 0xFFFF)) return i;
        return -1;
    }

    const Cell* CalledBinding(const Cell& word) const {
        uint32_t r = FindBinding(&word, procedure.procedureKey);
        if (r == 0) r = FindBinding(&word, kKeySys);
        return r ? &BindingTable[r].value : nullptr;
    }

    // One expression; `depth` is the estimate of the value-stack slots the
    // ordinary steps hold at its start.
    void Expression(const Cell* tokens, int n, int& at, int depth) {
        if (!ok || at >= n) return Fail();
        const Cell& token = tokens[at++];
        switch (token.type) {
        case EmptyList:
        case List:
        case Number:
        case Boolean: {
            int node = Add(kConstant);
            procedure.nodes[size_t(node)].value = token;
            return Close(node);
        }
        case QuotedWord: {
            int node = Add(kConstant);
            procedure.nodes[size_t(node)].value = token;
            procedure.nodes[size_t(node)].value.type = Word;
            return Close(node);
        }
        case ColonWord: {
            if (procedure.commands) {
                int node = Add(kVariable);
                procedure.nodes[size_t(node)].value = token;
                procedure.nodes[size_t(node)].records.layout = BindingLayout - 1; // not read yet
                return Close(node);
            }
            int slot = InputSlot(token);
            if (slot < 0) return Fail(); // a variable of a caller: dynamic scope
            int node = Add(kInputValue);
            procedure.nodes[size_t(node)].slot = uint16_t(slot);
            return Close(node);
        }
        case Word: return Call(token, tokens, n, at, depth);
        default: return Fail();
        }
    }

    void Call(const Cell& word, const Cell* tokens, int n, int& at, int depth) {
        const Cell* binding = CalledBinding(word);
        if (!binding) return Fail();
        PureProcedure* callee = nullptr;
        int inputs = 0;
        PureOp kind = kPrimitiveCall;
        if (binding->type == List) {
            callee = PureProcedureOf(binding, procedure.procedureKey);
            if (!callee) return Fail();
            inputs = callee->inputs;
            kind = kProcedureCall;
        } else if (IsPurePrimitive(binding) && binding->aux <= kCountMask) {
            inputs = int(binding->aux);
        } else {
            return Fail();
        }
        int node = Add(kind);
        if (!ok) return;
        PureNode& call = procedure.nodes[size_t(node)];
        call.inputs = uint8_t(inputs);
        call.callee = callee;
        if (kind == kPrimitiveCall) {
            call.value = *binding;
            if (inputs == 2) call.op = FastOpOf(binding->payload);
        }
        // An open call holds `calling`, the saved argWord, AfterInput and
        // the inputs collected so far.
        for (int i = 0; i < inputs; i++)
            Expression(tokens, n, at, depth + 3 + i);
        if (kind == kProcedureCall && depth > procedure.stackCells) procedure.stackCells = depth;
        // (`call` may have moved as the inputs were added.)
        PureNode& made = procedure.nodes[size_t(node)];
        if (ok && made.op != kNoFastOp && IsConstantOrInput(node + 1) &&
            IsConstantOrInput(node + 2))
            made.kind = kArithmetic;
        Close(node);
    }

    bool IsConstantOrInput(int at) const {
        PureOp kind = procedure.nodes[size_t(at)].kind;
        return kind == kConstant || kind == kInputValue;
    }

    // A literal list run as instructions.
    void ListBlock(const Cell* tokens, int n, int& at, int depth) {
        if (!ok || at >= n) return Fail();
        const Cell& list = tokens[at++];
        if (list.type == EmptyList) {
            Close(Add(kBlock));
            return;
        }
        if (list.type != List) return Fail();
        Block(list, depth);
    }

    // `make "name value`, of a command list.
    void Make(const Cell& word, const Cell* binding, const Cell* tokens, int n, int& at) {
        int start = at - 1;
        if (binding->type != Primitive || binding->aux != 2 ||
            FastOpOf(binding->payload) != kFastMake || at >= n || tokens[at].type != QuotedWord)
            return Fail();
        int node = Add(kMakeInstruction);
        procedure.nodes[size_t(node)].value = word;
        Expression(tokens, n, at, 0); // the name
        Expression(tokens, n, at, 0);
        if (!ok) return;
        procedure.nodes[size_t(node)].slot = uint16_t(at - start);
        Close(node);
    }

    void Instruction(const Cell* tokens, int n, int& at, int depth) {
        const Cell& word = tokens[at++];
        const Cell* binding = word.type == Word ? CalledBinding(word) : nullptr;
        if (binding && procedure.commands) return Make(word, binding, tokens, n, at);
        if (!binding || binding->type != SpecialForm || binding->aux > kCountMask) return Fail();
        PureOp kind;
        switch (binding->payload) {
        case OutputForm: kind = kOutputInstruction; break;
        case IfForm: kind = kIfInstruction; break;
        case IfElseForm: kind = kIfElseInstruction; break;
        default: return Fail();
        }
        int lists = kind == kIfElseInstruction ? 2 : kind == kIfInstruction ? 1 : 0;
        if (int(binding->aux) != lists + 1) return Fail();
        int node = Add(kind);
        // The form's call, and its AfterInstruction.
        Expression(tokens, n, at, depth + 4);
        // The running list's Continuations, the form's call and its own
        // AfterInstruction.
        for (int i = 0; i < lists; i++)
            ListBlock(tokens, n, at, depth + 6);
        if (ok) Close(node);
    }

    // The instructions of `list`, which is copied as a source.
    void Block(const Cell& list, int depth) {
        int count = ListCount(&list);
        const Cell* tokens = SliceData(&list);
        procedure.sources.push_back(Source{list, count, int(procedure.tokens.size())});
        procedure.tokens.insert(procedure.tokens.end(), tokens, tokens + count);
        int node = Add(kBlock);
        int at = 0;
        while (ok && at < count)
            Instruction(tokens, count, at, depth);
        if (ok) Close(node);
    }
};

int CompileDepth;

// Compiles `procedure` from its list: the header, the names, the body.
void Compile(PureProcedure& procedure) {
    procedure.nodes.clear();
    procedure.sources.clear();
    procedure.tokens.clear();
    procedure.pure = false;
    procedure.epoch = DefinitionEpoch;
    procedure.stackCells = 0;
    const Cell& list = procedure.list;
    int total = ListCount(&list);
    if (total == 0) return;
    if (procedure.commands) {
        procedure.inputs = 0;
        Compiler compiler{procedure, nullptr, 0};
        compiler.Block(list, 0);
        procedure.pure = compiler.ok;
        return;
    }
    const Cell* cells = SliceData(&list);
    uint32_t header = cells[0].payload;
    int inputs = int(header & kCountMask);
    if (header > kCountMask || inputs > kMaxInputs || 1 + inputs > total ||
        CompileDepth >= kMaxCompileDepth)
        return;
    procedure.inputs = uint8_t(inputs);
    procedure.compiling = true;
    CompileDepth++;
    Compiler compiler{procedure, cells + 1, inputs};
    // The whole list is a source (a trace or break flag set in the header
    // changes it); the body starts after the names.
    procedure.sources.push_back(Source{list, total, 0});
    procedure.tokens.assign(cells, cells + total);
    int node = compiler.Add(kBlock);
    int at = 0;
    const Cell* tokens = cells + 1 + inputs;
    int count = total - 1 - inputs;
    // The frame: the saved values and names, the count, `instructions`,
    // `running`, the marker, ProcedureReturn.
    int frame = 2 * inputs + 5;
    while (compiler.ok && at < count)
        compiler.Instruction(tokens, count, at, frame);
    if (compiler.ok) compiler.Close(node);
    CompileDepth--;
    procedure.compiling = false;
    procedure.pure = compiler.ok;
    procedure.stackCells += 1;
}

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

// The truth of a comparison of two Numbers as the handler finds it, or -1
// when the handler has to decide (other inputs, another operation).
inline int CompareNumbers(FastOp op, const Cell* x, const Cell* y) {
    if (x->type != Number || y->type != Number) return -1;
    switch (op) {
    case kFastLess: return NumberOf(x) < NumberOf(y);
    case kFastGreater: return NumberOf(x) > NumberOf(y);
    case kFastEqual: return NumbersEqualByValue(x, y); // fractions: the handler
    default: return -1;
    }
}

// The arithmetic handlers' work on two Numbers, in the same order of
// operations, into `out`; false leaves other inputs to the handler.
inline bool ComputeNumbers(FastOp op, const Cell* x, const Cell* y, Cell* out) {
    if (x->type != Number || y->type != Number) return false;
    double a = NumberOf(x);
    double b = NumberOf(y);
    switch (op) {
    case kFastSum: MakeNumber(0.0 + b + a, out); return true; // popped last first
    case kFastDifference: MakeNumber(a - b, out); return true;
    case kFastProduct: MakeNumber(1.0 * b * a, out); return true;
    default: break;
    }
    int truth = CompareNumbers(op, x, y);
    if (truth < 0) return false;
    MakeBoolean(truth == 1, out);
    return true;
}

// The same on the two inputs on top of the stack, which it pops.
bool ComputeDirectly(FastOp op) {
    Process* p = CurrentProcess;
    const Cell* x = &StackBase[p->top - 2];
    if (!ComputeNumbers(op, x, x + 1, &ResultCell)) return false;
    p->top -= 2;
    StackBase[p->top].type = 0;
    StackBase[p->top + 1].type = 0;
    return true;
}

// The binding Cell that holds a variable's value, found as VariableValue
// finds it, or nullptr when VariableValue has to look it up itself.
inline const Cell* VariableCell(const PureNode& node) {
    Process* p = CurrentProcess;
    const VariableRecords& records = node.records;
    if (records.layout != BindingLayout || records.slot != p->slot ||
        records.variableKey != int16_t(VariableKeyOf(&p->context)))
        return nullptr;
    if (records.local)
        return BindingTable[records.local].value.type != Vacant ? &BindingTable[records.local].value
                                                                : nullptr;
    if (records.global && BindingTable[records.global].value.type != Nothing)
        return &BindingTable[records.global].value;
    return nullptr;
}

// The Cell of a constant, an input or a variable found as last time, or
// nullptr when it has to be evaluated.
inline const Cell* LeafCell(const PureNode& node, int base) {
    if (node.kind == kConstant) return &node.value;
    if (node.kind == kInputValue) return &StackBase[base + node.slot];
    if (node.kind == kVariable) return VariableCell(node);
    return nullptr;
}

bool Evaluate(const PureNode* nodes, int at, int base);
int RunBlock(const PureNode* nodes, int at, int base);

// Pushes the inputs of the call at node `at`. One EnsureStack covers them:
// a call takes fewer inputs than kStackBurst, and the calls among them make
// room for their own.
bool PushInputs(const PureNode* nodes, int at, int base) {
    const PureNode& call = nodes[at];
    int child = at + 1;
    EnsureStack();
    for (int i = 0; i < call.inputs; i++) {
        const PureNode& input = nodes[child];
        if (const Cell* leaf = LeafCell(input, base)) {
            PushValue(leaf);
        } else {
            if (!Evaluate(nodes, child, base)) return false;
            PushValue(&ResultCell);
        }
        child = input.end;
    }
    return true;
}

// The value of the expression at node `at` into ResultCell.
bool Evaluate(const PureNode* nodes, int at, int base) {
    const PureNode& node = nodes[at];
    switch (node.kind) {
    case kConstant: CopyCell(&node.value, &ResultCell); return true;
    case kInputValue: CopyCell(&StackBase[base + node.slot], &ResultCell); return true;
    case kVariable:
        VariableValue(node.records, node.value, &ResultCell);
        return !IsNothing(&ResultCell);
    case kProcedureCall:
        return PushInputs(nodes, at, base) && RunPureProcedure(node.callee, node.inputs);
    case kArithmetic: {
        const Cell* x = LeafCell(nodes[at + 1], base);
        const Cell* y = LeafCell(nodes[at + 2], base);
        if (ComputeNumbers(node.op, x, y, &ResultCell)) return true;
        return PushInputs(nodes, at, base) && RunPureHandler(node.value, node.op);
    }
    case kPrimitiveCall:
        if (node.op != kNoFastOp) {
            // Two constants, inputs or variables need not go through the
            // stack.
            const Cell* x = LeafCell(nodes[at + 1], base);
            const Cell* y = x ? LeafCell(nodes[nodes[at + 1].end], base) : nullptr;
            if (y && ComputeNumbers(node.op, x, y, &ResultCell)) return true;
        }
        return PushInputs(nodes, at, base) && RunPureHandler(node.value, node.op);
    default: return false;
    }
}

// The truth of the condition at node `at` when it is a comparison of two
// constants or inputs that needs no handler, else -1.
inline int ComparisonTruth(const PureNode* nodes, int at, int base) {
    if (nodes[at].kind != kArithmetic) return -1;
    return CompareNumbers(nodes[at].op, LeafCell(nodes[at + 1], base),
                          LeafCell(nodes[at + 2], base));
}

// The value in ResultCell as `if` and `ifelse` take their condition.
inline int ConditionTruth() {
    if (ResultCell.type == Boolean) return ResultCell.payload != 0;
    EnsureStack();
    PushValue(&ResultCell);
    return PopBool();
}

// The instruction at node `at`: 1 when it outputs (the value in
// ResultCell), 0 when the next instruction follows, -1 to fail.
int RunInstruction(const PureNode* nodes, int at, int base) {
    const PureNode& node = nodes[at];
    int truth = node.kind == kOutputInstruction ? -1 : ComparisonTruth(nodes, at + 1, base);
    if (truth < 0) {
        if (!Evaluate(nodes, at + 1, base)) return -1;
        if (node.kind == kOutputInstruction) return 1;
        truth = ConditionTruth();
    }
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

// The work of a speculation's first call of a procedure.
void StartSession() {
    Process* p = CurrentProcess;
    Current.number = PureSession;
    Current.stackStart = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    Current.stackBytes = MachineStackAllowed(Current.stackStart);
    Current.estimatedCells = 0;
    Current.calls = 0;
    Current.tooDeep = false;
    Current.startTop = p->top;
    // Procedures run only where the ordinary steps' scheduling points would
    // let this Process go straight on, it is not asked to stop, and there
    // are no entry reports to give.
    Current.allowed = GoesStraightOn() && p->status != kStopRequest && SystemTraceFlag == 0;
    if (p->top <= DeepFailureTop)
        DeepFailureTop = INT_MAX;
    else
        Current.allowed = false;
}

// Checks the procedure once per speculation: compiled under the current
// definitions, from lists that are still the same.
bool Ready(PureProcedure& procedure) {
    if (procedure.session == Current.number) return procedure.pure;
    if (procedure.epoch != DefinitionEpoch) return false;
    if (!SourcesUnchanged(procedure)) Compile(procedure);
    procedure.session = Current.number;
    return procedure.pure;
}

// Counts a call against the bounds of the speculation; false when it would
// go too deep or on too long.
bool EnterCall(const PureProcedure& procedure) {
    Process* p = CurrentProcess;
    if (++Current.calls > PureCallBudget) return false;
    Current.estimatedCells += procedure.stackCells;
    if (p->top + Current.estimatedCells + kStackMargin > kValueStackLimit ||
        MachineStackUsed() > Current.stackBytes) {
        Current.tooDeep = true;
        return false;
    }
    return true;
}

} // namespace

namespace {

// The compiled form of `list`, made the first time it is asked for; it may
// be impure, or (a recursive call) still being compiled.
PureProcedure* CompiledOf(const Cell* list, int32_t procedureKey, bool commands) {
    if (ProceduresEpoch != DefinitionEpoch) {
        ProceduresEpoch = DefinitionEpoch; // every slot is empty now
        PoolUsed = 0;
    }
    ProcedureKey key{list->payload, list->aux, procedureKey, commands};
    uint32_t at = HashOf(key) & (kProcedureSlots - 1);
    for (; ProcedureSlots[at].stamp == ProceduresEpoch && ProcedureSlots[at].compiled;
         at = (at + 1) & (kProcedureSlots - 1)) {
        if (ProcedureSlots[at].key == key) return ProcedureSlots[at].compiled;
    }
    if (PoolUsed >= kMaxProcedures) return nullptr;
    if (PoolUsed == Pool.size()) Pool.push_back(std::make_unique<PureProcedure>());
    PureProcedure& compiled = *Pool[PoolUsed++];
    ProcedureSlots[at] = ProcedureSlot{key, ProceduresEpoch, &compiled};
    compiled.list = *list;
    compiled.procedureKey = procedureKey;
    compiled.commands = commands;
    compiled.session = 0; // checked in its first speculation
    Compile(compiled);
    return &compiled;
}

} // namespace

PureProcedure* PureProcedureOf(const Cell* procedure, int32_t procedureKey) {
    PureProcedure* compiled = CompiledOf(procedure, procedureKey, false);
    // A recursive call while it is compiled: it is checked when it runs.
    return compiled && (compiled->pure || compiled->compiling) ? compiled : nullptr;
}

bool RunPureProcedure(PureProcedure* procedure, int n) {
    if (Current.number != PureSession) StartSession();
    if (!Current.allowed || !Ready(*procedure) || procedure->inputs != n) return false;
    int savedCells = Current.estimatedCells;
    if (!EnterCall(*procedure)) {
        if (Current.tooDeep) DeepFailureTop = Current.startTop;
        return false;
    }
    int base = CurrentProcess->top - n;
    int outcome = RunBlock(procedure->nodes.data(), 0, base);
    Current.estimatedCells = savedCells;
    if (outcome != 1) return false;
    for (Cell* input = &StackBase[base]; input < &StackBase[base + n]; input++) {
        Release(input);
        input->type = 0;
    }
    CurrentProcess->top = base;
    return true;
}

bool IsPurePrimitive(const Cell* binding) {
    if (binding->type != Primitive && binding->type != VariadicPrimitive) return false;
    if (!IsPureHandler(binding->payload)) return false;
    return binding->type == Primitive || (binding->aux & kCountMask) == 2;
}

bool RunPureHandler(const Cell& binding, FastOp op) {
    if (op != kNoFastOp && ComputeDirectly(op)) return true;
    if (binding.type == Primitive)
        CallPrimitive(binding.payload);
    else
        CallVariadic(binding.payload, -1);
    return !IsNothing(&ResultCell); // the steps raise errdrep for it
}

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
        int top = p->top;
        bool made;
        {
            Speculation speculation;
            try {
                made = Evaluate(nodes, name.end, 0);
            } catch (const RaisedError&) {
                made = false;
            }
        }
        if (!made) {
            DropSlots(p->top - top);
            return index;
        }
        SetVariable(name.records, name.value, &ResultCell);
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
