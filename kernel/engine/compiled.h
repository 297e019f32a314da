// The compiled form of the pure procedures (see compile.cpp and pure.cpp):
// a flat tree of nodes in the
// order the Engine reads the tokens, each node's subtree ending at `end`.
#pragma once

#include "kernel/engine/pure.h"
#include "kernel/engine/registry.h"
#include "kernel/values/values.h"

#include <cstdint>
#include <vector>

namespace engine {

enum PureOp : uint8_t {
    kConstant,      // value: the literal, a quoted word as a Word
    kInputValue,    // slot: which input
    kPrimitiveCall, // value: the binding; op: its FastOp
    kProcedureCall, // callee
    kBlock,         // instructions from the next node to `end`
    kIfInstruction, // condition, then a block
    kIfElseInstruction,
    kOutputInstruction,
    kArithmetic, // a kPrimitiveCall with a FastOp whose inputs are leaves
    kTailCall,   // `output` of a call of the procedure itself: its next pass
};

struct PureNode {
    PureOp kind;
    uint8_t inputs;
    FastOp op;
    uint16_t slot;
    uint16_t end; // the index after the node's subtree
    values::Cell value;
    PureProcedure* callee;
};

// A procedure body's nodes laid out as steps in the order they run, so that
// a call runs as one loop over its steps instead of a walk down the tree.
// What needs no call is evaluated in place: from the operands the step
// names (an input, a literal, the first element of an input), or else from
// its node as the tree would.
enum StepOp : uint8_t {
    kPushInput,     // x: an input
    kPushConstant,  // x: a literal
    kPushOperand,   // x: the first element of an input; node
    kPushComputed,  // the fast operation on x (and y); node
    kPushValue,     // node: a value made in place
    kCallPrimitive, // node: the call, whose inputs were pushed
    kCallFput,      // node: a call of `fput`, whose inputs were pushed
    kCallProcedure, // node: the call, whose inputs were pushed
    kTestComputed,  // the comparison or `empty?` of x (and y); node; target: where false goes
    kTestValue,     // node: a condition made in place; target
    kJumpUnless,    // the condition was pushed; target
    kJump,          // target
    kOutputInput,   // x: an input
    kOutputValue,   // node: the output, made in place
    kOutputTop,     // the output was pushed
    kRunAgain,      // the inputs of the procedure's next pass were pushed
    kFinish,        // the end of the body: no output
};

// An operand of a step: a kind in the top four bits, an input slot or a
// node index below them.
enum OperandKind : uint16_t {
    kNoOperand = 0,
    kInputOperand = 1 << 12,
    kConstantOperand = 2 << 12,
    kFirstOfInputOperand = 3 << 12,
};
constexpr uint16_t kOperandIndexMask = 0xFFF;
// The most nodes of one compiled list; an operand can name any of them.
constexpr int kMaxNodes = 512;
static_assert(kMaxNodes <= kOperandIndexMask + 1);

struct Step {
    StepOp op;
    FastOp fast;
    uint16_t node;
    uint16_t target;
    uint16_t x;
    uint16_t y;
};

// The most values a procedure's steps may have pushed at once: the Engine
// makes room for them when the call begins.
constexpr int kMaxStepDepth = 10;

// A list the compiled form was made from: `count` Cells of the list object
// at `start`, copied into `tokens` from `at`.
struct Source {
    values::Cell list;
    int count;
    int at;
};

struct PureProcedure {
    bool pure;
    bool compiling;
    uint8_t inputs;
    int32_t procedureKey;
    uint32_t epoch;
    uint64_t session; // the speculation it was last checked in (never wraps)
    // The WriteEpoch its sources (marked in AnalysedObjects) were last found
    // unchanged under, and the binding layout and Process slot its inputs'
    // records were last made under.
    uint64_t checked;
    uint32_t layout;
    int16_t slot;
    int stackCells;    // the most value-stack slots a call of it takes the ordinary way
    values::Cell list; // the procedure list, its header first
    std::vector<Source> sources;
    std::vector<values::Cell> tokens;
    std::vector<PureNode> nodes;
    std::vector<Step> steps; // a procedure's; empty when its tree must run
};

// The compiled form of `list`, made the first time it is asked for under
// the current definitions (its list, header first). It may be impure, or (a
// recursive call) still being compiled.
PureProcedure* CompiledOf(const values::Cell* list, int32_t procedureKey);
// Compiles it again from its list.
void Compile(PureProcedure& procedure);
// Lays out a pure procedure's nodes as its steps, or leaves them empty when
// they would push more than kMaxStepDepth values.
void EmitSteps(PureProcedure& procedure);
// True when every list it was compiled from still holds the same Cells.
bool SourcesUnchanged(const PureProcedure& procedure);

// The value of the expression at node `at` into ResultCell, the inputs of
// the procedure running from `base` on the value stack; false when the
// ordinary steps must make it. Errors are raised. Only while Speculating.
bool EvaluatePurely(const PureNode* nodes, int at, int base);

} // namespace engine
