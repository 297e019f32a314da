// The compiler of the pure procedures, and their cache. A procedure
// compiles when it holds only what pure evaluation can run: instructions
// `output`, `if` and `ifelse` with pure expressions of its own inputs
// (pure.cpp). One pass over the tokens
// in prefix order, as the Engine reads them, binds each call to the
// binding it finds now; the cache is emptied whenever a definition changes.

#include "kernel/engine/compiled.h"

#include "kernel/engine/internal.h"
#include "kernel/values/values.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace engine {

using namespace values;

namespace {

// Limits of one compiled list and of the cache.
constexpr int kMaxInputs = 16;
constexpr size_t kMaxProcedures = 4096;
constexpr uint32_t kProcedureSlots = 8192; // a power of two, twice kMaxProcedures
// Procedures compiled inside one another (a call compiles its callee): a
// longer chain counts as impure rather than deepen the machine stack.
constexpr int kMaxCompileDepth = 32;

// A procedure's list (its object and start), its calls found under a
// procedure key.
struct ProcedureKey {
    uint32_t descriptor;
    uint32_t start;
    int32_t procedureKey;
    bool operator==(const ProcedureKey& other) const {
        return descriptor == other.descriptor && start == other.start &&
               procedureKey == other.procedureKey;
    }
};
inline uint32_t HashOf(const ProcedureKey& k) {
    return k.descriptor * 2654435761u ^ k.start * 40503u ^ uint32_t(k.procedureKey) * 97u;
}

// The compiled lists of the current definitions: an open-addressed table
// whose slots count only when stamped with the current DefinitionEpoch, so a
// change of definitions empties it at once. The compiled forms live in a
// pool that is reused, never freed: compiled calls and the loop's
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

} // namespace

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

namespace {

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
        procedure.nodes.push_back(PureNode{kind, 0, kNoFastOp, 0, 0, Cell{0, 0, 0}, nullptr});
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
            FastOp op = FastOpOf(binding->payload);
            if (op != kNoFastOp && FastOpInputs(op) == inputs) call.op = op;
        }
        // An open call holds `calling`, the saved argWord, AfterInput and
        // the inputs collected so far.
        for (int i = 0; i < inputs; i++)
            Expression(tokens, n, at, depth + 3 + i);
        if (kind == kProcedureCall && depth > procedure.stackCells) procedure.stackCells = depth;
        // (`call` may have moved as the inputs were added.)
        PureNode& made = procedure.nodes[size_t(node)];
        if (ok && made.op != kNoFastOp && IsOperand(node + 1) &&
            (inputs == 1 || IsOperand(procedure.nodes[size_t(node + 1)].end)))
            made.kind = kArithmetic;
        Close(node);
    }

    bool IsLeaf(int at) const {
        PureOp kind = procedure.nodes[size_t(at)].kind;
        return kind == kConstant || kind == kInputValue;
    }

    // What a fast operation reads in place: a leaf, or `first` of a leaf.
    bool IsOperand(int at) const {
        const PureNode& node = procedure.nodes[size_t(at)];
        return IsLeaf(at) || (node.kind == kArithmetic && node.op == kFastFirst);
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

    void Instruction(const Cell* tokens, int n, int& at, int depth) {
        const Cell& word = tokens[at++];
        const Cell* binding = word.type == Word ? CalledBinding(word) : nullptr;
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
        if (!ok) return;
        if (kind == kOutputInstruction && procedure.nodes[size_t(node + 1)].callee == &procedure)
            procedure.nodes[size_t(node)].kind = kTailCall;
        Close(node);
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

} // namespace

// A procedure from its list: the header, the names, the body.
void Compile(PureProcedure& procedure) {
    procedure.nodes.clear();
    procedure.steps.clear();
    procedure.sources.clear();
    procedure.tokens.clear();
    procedure.pure = false;
    procedure.epoch = DefinitionEpoch;
    procedure.stackCells = 0;
    const Cell& list = procedure.list;
    int total = ListCount(&list);
    if (total == 0) return;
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
    // A body without `output` never gives a value: a call of it would only
    // fail its speculation each time.
    bool outputs =
        std::any_of(procedure.nodes.begin(), procedure.nodes.end(), [](const PureNode& n) {
            return n.kind == kOutputInstruction || n.kind == kTailCall;
        });
    procedure.pure = compiler.ok && outputs;
    procedure.stackCells += 1;
    // A write into a source, or a source freed, moves WriteEpoch.
    for (const Source& source : procedure.sources)
        if (source.list.type == List) AnalysedObjects[source.list.payload] = true;
    if (procedure.pure) EmitSteps(procedure);
}

PureProcedure* CompiledOf(const Cell* list, int32_t procedureKey) {
    if (ProceduresEpoch != DefinitionEpoch) {
        ProceduresEpoch = DefinitionEpoch; // every slot is empty now
        PoolUsed = 0;
    }
    ProcedureKey key{list->payload, list->aux, procedureKey};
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
    compiled.session = 0; // checked in its first speculation
    compiled.checked = 0; // (WriteEpoch starts at 1)
    compiled.slot = -1;   // its inputs' records made at its first call
    Compile(compiled);
    return &compiled;
}

PureProcedure* PureProcedureOf(const Cell* procedure, int32_t procedureKey) {
    PureProcedure* compiled = CompiledOf(procedure, procedureKey);
    // A recursive call while it is compiled: it is checked when it runs.
    return compiled && (compiled->pure || compiled->compiling) ? compiled : nullptr;
}

bool IsPurePrimitive(const Cell* binding) {
    if (binding->type != Primitive && binding->type != VariadicPrimitive) return false;
    if (!IsPureHandler(binding->payload)) return false;
    return binding->type == Primitive || (binding->aux & kCountMask) == 2;
}

} // namespace engine
