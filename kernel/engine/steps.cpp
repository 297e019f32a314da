// The steps of pure procedures: a compiled body's tree of nodes laid out in
// the order it runs (see pure.cpp, which runs them). Whatever needs no call
// (leaves, fast operations on leaves, conditions on them) stays one step,
// evaluated in place from the operands it names or from its node; calls
// push their inputs first, and `if` and `ifelse` become jumps.

#include "kernel/engine/compiled.h"

#include <cstddef>

namespace engine {

namespace {

// The steps are appended to the procedure's; `depth` follows how many
// values they have pushed.
struct Emitter {
    PureProcedure& procedure;
    int depth = 0; // values pushed at the step being laid out
    int most = 0;

    const PureNode& Node(int at) const { return procedure.nodes[size_t(at)]; }
    uint16_t Here() const { return uint16_t(procedure.steps.size()); }

    size_t Emit(StepOp op, int node, int pushes, uint16_t x = kNoOperand, uint16_t y = kNoOperand) {
        procedure.steps.push_back(Step{op, Node(node).op, uint16_t(node), 0, x, y});
        depth += pushes;
        if (depth > most) most = depth;
        return procedure.steps.size() - 1;
    }

    bool InPlace(int at) const {
        PureOp kind = Node(at).kind;
        return kind == kConstant || kind == kInputValue || kind == kArithmetic;
    }

    // The operand a step reads for the value of node `at`, or kNoOperand.
    uint16_t OperandOf(int at) const {
        const PureNode& node = Node(at);
        if (node.kind == kInputValue) return uint16_t(kInputOperand | node.slot);
        if (node.kind == kConstant) return uint16_t(kConstantOperand | at);
        if (node.kind == kArithmetic && node.op == kFastFirst && Node(at + 1).kind == kInputValue)
            return uint16_t(kFirstOfInputOperand | Node(at + 1).slot);
        return kNoOperand;
    }

    // The operands of the fast operation at node `at`, when a step can
    // read them all.
    bool Operands(int at, uint16_t& x, uint16_t& y) const {
        if (Node(at).kind != kArithmetic) return false;
        x = OperandOf(at + 1);
        y = Node(at).inputs == 2 ? OperandOf(Node(at + 1).end) : x;
        return x != kNoOperand && y != kNoOperand;
    }

    void Inputs(int call) {
        int child = call + 1;
        for (int i = 0; i < Node(call).inputs; i++, child = Node(child).end)
            Expression(child);
    }

    void Expression(int at) {
        int inputs = Node(at).inputs;
        uint16_t x = OperandOf(at), y = kNoOperand;
        switch (Node(at).kind) {
        case kInputValue: Emit(kPushInput, at, 1, x); return;
        case kConstant: Emit(kPushConstant, at, 1, x); return;
        case kPrimitiveCall:
            Inputs(at);
            Emit(UpdateOpOf(Node(at).value.payload) == kUpdateFput ? kCallFput : kCallPrimitive, at,
                 1 - inputs);
            return;
        case kProcedureCall:
            Inputs(at);
            Emit(kCallProcedure, at, 1 - inputs);
            return;
        default: break;
        }
        if (x != kNoOperand)
            Emit(kPushOperand, at, 1, x);
        else if (Operands(at, x, y))
            Emit(kPushComputed, at, 1, x, y);
        else
            Emit(kPushValue, at, 1);
    }

    // The condition at node `at`, and the step whose target is where a
    // false condition goes.
    size_t Condition(int at) {
        uint16_t x, y;
        if (Operands(at, x, y)) return Emit(kTestComputed, at, 0, x, y);
        if (InPlace(at)) return Emit(kTestValue, at, 0);
        Expression(at);
        return Emit(kJumpUnless, at, -1);
    }

    void Output(int at) {
        if (Node(at).kind == kInputValue)
            Emit(kOutputInput, at, 0, OperandOf(at));
        else if (InPlace(at))
            Emit(kOutputValue, at, 0);
        else {
            Expression(at);
            Emit(kOutputTop, at, -1);
        }
    }

    void Instruction(int at) {
        int expression = at + 1;
        switch (Node(at).kind) {
        case kOutputInstruction: return Output(expression);
        case kTailCall:
            Inputs(expression);
            Emit(kRunAgain, at, -Node(expression).inputs);
            return;
        case kIfInstruction: {
            size_t unless = Condition(expression);
            Block(Node(expression).end);
            procedure.steps[unless].target = Here();
            return;
        }
        case kIfElseInstruction: {
            size_t unless = Condition(expression);
            int otherwise = Node(Node(expression).end).end;
            Block(Node(expression).end);
            size_t skip = Emit(kJump, at, 0);
            procedure.steps[unless].target = Here();
            Block(otherwise);
            procedure.steps[skip].target = Here();
            return;
        }
        default: return;
        }
    }

    void Block(int at) {
        for (int i = at + 1; i < Node(at).end; i = Node(i).end)
            Instruction(i);
    }
};

} // namespace

void EmitSteps(PureProcedure& procedure) {
    Emitter emitter{procedure};
    emitter.Block(0);
    emitter.Emit(kFinish, 0, 0);
    if (emitter.most > kMaxStepDepth) procedure.steps.clear();
}

} // namespace engine
