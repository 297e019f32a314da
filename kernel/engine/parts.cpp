// The pure parts of the analysed lists laid out as steps (code.h,
// PureStep): a part that runs again under the same WriteEpoch, its entries
// unchanged, is run by one loop over its steps instead of a walk down its
// entries, each looked up and checked again (EvaluatePurely in loop.cpp).

#include "kernel/engine/code.h"
#include "kernel/values/values.h"

#include <vector>

namespace engine {

using namespace values;

namespace {

std::vector<PureStep> PureStepPool;
constexpr size_t kPureStepPool = 1 << 16;

// Lays out the pure part of the call at element `at` (its first element
// `root`) as EvaluatePurely would take it; false for a part it does not lay
// out (an element that has no entry or is not pure, `(`) or one too long.
bool EmitPureSteps(Code& code, uint32_t at, uint32_t root, uint32_t& end) {
    Op* op = OpAt(code, at);
    if (!op || !op->pure || IsOpenParen(*op) || at - root > 255) return false;
    uint32_t child = at + 1;
    for (int i = 0; i < op->inputs; i++) {
        Op* input = OpAt(code, child);
        if (!input || child - root > 255 || PureStepPool.size() + 3 > kPureStepPool) return false;
        if (IsLeaf(*input)) {
            PureStepPool.push_back(PureStep{kLeafStep, uint8_t(child - root)});
            child++;
            continue;
        }
        PureStepPool.push_back(PureStep{kRoomStep, 0});
        if (!EmitPureSteps(code, child, root, child)) return false;
        PureStepPool.back().kind = kCallInputStep;
    }
    PureStepPool.push_back(PureStep{kCallStep, uint8_t(at - root)});
    end = child;
    return true;
}

} // namespace

uint32_t PureStepRound = 1;

// Lays out the steps of the pure part at element `at` into its entry.
void LayOutPureSteps(Code& code, PartSteps& part, uint32_t at) {
    part.epoch = WriteEpoch;
    part.steps = 0;
    if (PureStepPool.size() + 64 > kPureStepPool) {
        PureStepPool.clear();
        PureStepRound++;
    }
    size_t first = PureStepPool.size();
    uint32_t end = at;
    bool laid =
        EmitPureSteps(code, at, at, end) && PureStepPool.size() - first <= 255 && end - at <= 255;
    if (!laid) {
        PureStepPool.resize(first);
        return;
    }
    part.at = uint32_t(first);
    part.round = PureStepRound;
    part.steps = uint8_t(PureStepPool.size() - first);
    part.span = uint8_t(end - at);
}

// EvaluatePurely by the steps of the part at element `at`: the same pushes
// and calls in the same order, its entries (checked under the epoch the
// steps were laid out under) not looked up again.
uint32_t RunPureSteps(Code& code, const PartSteps& part, uint32_t at) {
    const PureStep* step = &PureStepPool[part.at];
    for (int i = 0; i < part.steps; i++, step++) {
        Op& element = code.ops[at + step->offset];
        switch (step->kind) {
        case kRoomStep: EnsureStack(); break;
        case kLeafStep:
            EnsureStack();
            if (!PushLeaf(element)) return kNotPure;
            break;
        default: {
            bool made = element.kind == kOpProcedure
                            ? RunPureProcedure(element.procedure, element.inputs)
                            : RunPureHandler(element.binding, element.fast);
            if (!made) return kNotPure;
            if (step->kind == kCallInputStep) PushValue(&ResultCell);
        }
        }
    }
    return at + part.span;
}

} // namespace engine
