// The Engine's own names: the special forms, and the small primitives of
// truth values, evaluation and loading.

#include "kernel/engine/engine.h"
#include "kernel/engine/messages.h"
#include "kernel/engine/registry.h"
#include "kernel/reader/loader.h"
#include "kernel/values/values.h"

#include <string>

namespace engine {

using namespace values;

namespace {

void TruePrimitive() {
    MakeBoolean(true, &ResultCell);
}

void FalsePrimitive() {
    MakeBoolean(false, &ResultCell);
}

// Nothing in ResultCell is how a command says it has no value; where one is needed, errdrep is
// raised.
void IgnorePrimitive() {
    PopValue(&TmpCell);
    MakeCell(Nothing, 0, 0, &ResultCell);
}

// The loaders read from storage that moves: they get a copy of the text.
std::string PopTextCopy() {
    PopValue(&WorkCell2);
    return TextOf(&WorkCell2);
}

void EvalStringPrimitive() {
    std::string text = PopTextCopy();
    reader::LoadProcedures(text.c_str());
    MakeCell(Nothing, 0, 0, &ResultCell);
}

void EvalCorePrimitive() {
    // The text is the last input, so it comes off first, and it must leave WorkCell2 before
    // PopNamespace, which uses the scratch Cells.
    std::string text = PopTextCopy();
    Cell object{0, 0, 0};
    PopNamespace(&object);
    reader::DefineAll(text.c_str(), ProcedureKeyOf(&object));
    MakeCell(Nothing, 0, 0, &ResultCell);
}

void ProcListPrimitive() {
    CopyCell(&reader::DefinedNames, &ResultCell);
}

void EraseProcListPrimitive() {
    Cell object{0, 0, 0};
    PopNamespace(&object);
    int32_t key = ProcedureKeyOf(&object);
    // NextElem takes names off this local list until it is empty. The Retain makes it a second
    // holder, so DefinedNames stays whole and proclist can still give the names.
    Cell names = reader::DefinedNames;
    Retain(&names);
    Cell name{0, 0, 0};
    Cell nothing{Nothing, 0, 0};
    while (ListCount(&names) > 0) {
        NextElem(&names, &name);
        // Binding a name to Nothing under the namespace's procedure key leaves it without a
        // definition there; elements that are not Words are passed over.
        if (name.type == Word) Bind(&nothing, &name, key);
    }
    ClearCell(&name);
    ClearCell(&names);
    MakeCell(Nothing, 0, 0, &ResultCell);
}

// Unlike a primitive, which has finished when it returns, a form names the step where the
// instruction loop goes on, so it can run its lists. The inputs field is the number of values the
// form takes.
void RegisterSpecialForms() {
    struct Form {
        const char* name;
        int inputs;
        int state;
    };
    // Two names with one state are the same form: op is output, and .ask is ask.
    static const Form forms[] = {
        {"(", 0, OpenParenForm},
        {")", 0, CloseParenForm},
        {"repeat", 2, RepeatForm},
        {"run", 1, RunForm},
        {"if", 2, IfForm},
        {"ifelse", 3, IfElseForm},
        {"stop", 0, StopForm},
        {"output", 1, OutputForm},
        {"op", 1, OutputForm},
        {"let", 1, LetForm},
        {"dispatch", 2, DispatchForm},
        {"selectq", 2, SelectqForm},
        {"ask", 2, AskForm},
        {".ask", 2, AskForm},
        {"carefully", 2, CarefullyForm},
        {"loop", 1, LoopForm},
        {"dotimes", 2, DotimesForm},
        {"dolist", 2, DolistForm},
        {"askl", 2, AsklForm},
        {".prim", 1, DotPrimForm},
        {"unwind-protect", 2, UnwindProtectForm},
        {"core-core", 2, CoreCoreForm},
    };
    for (const Form& form : forms)
        RegisterSpecialForm(form.name, form.inputs, form.state);
}

} // namespace

void RegisterEnginePrimitives() {
    RegisterSpecialForms();
    RegisterErrorPrimitives();
    RegisterPrimitive("true", 0, TruePrimitive);
    RegisterPrimitive("false", 0, FalsePrimitive);
    RegisterPrimitive("!", 1, IgnorePrimitive);
    RegisterPrimitive("evalstring", 1, EvalStringPrimitive);
    RegisterPrimitive("eraseproclist", 1, EraseProcListPrimitive);
    RegisterPrimitive("proclist", 0, ProcListPrimitive);
    RegisterPrimitive("evalcore", 2, EvalCorePrimitive);
}

} // namespace engine
