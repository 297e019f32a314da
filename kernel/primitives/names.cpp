// Variables, record lists, procedure definitions and objects.
#include "kernel/engine/engine.h"
#include "kernel/engine/internal.h"
#include "kernel/primitives/support.h"
#include "kernel/primitives/vocabulary.h"
#include "kernel/reader/loader.h"
#include "kernel/reader/printer.h"

#include <string>
#include <vector>

namespace primitives {

using namespace values;

namespace {

// Handlers pop their inputs last written first and leave their output in ResultCell. Procedures
// are bound under a namespace's key as it stands and variables under that key's bitwise
// complement, so both kinds go through the same Bind, Unbind and lookup calls. Record lists are
// ordinary lists searched by FindKey and changed in place by RecordStore. Walks over a namespace
// go through ForEachVariable with a callback that finds the name in ResultCell and any further
// state in a file-level variable set before the walk. The object handlers create, drop and name
// the namespaces that supply these keys.
int32_t CurrentVariableKey() {
    return VariableKeyOf(&CurrentProcess->context);
}

// PopNamespace gives the keys as a Cell: aux the procedure key, payload the
// variable key.
struct Keys {
    // Procedures bind under this key; variables bind under ~procedure.
    int32_t procedure;
    // Read here only by KillObject, since a clone may share its procedure key with its parent.
    int32_t variable;
};
// A namespace is written before the name it qualifies, so handlers call this after popping the
// name.
Keys PopKeys() {
    Cell keys{0, 0, 0};
    PopNamespace(&keys);
    return {int32_t(keys.aux), int32_t(keys.payload)};
}

// Variables.

void RecordStore(const Cell* record, const Cell* key, const Cell* value);

void Make() {
    Held value, name;
    PopHeld(value);
    PopHeld(name);
    if (name.cell.type == List) {
        // [var key]: store into the record list the variable holds, in place.
        Held var, key, record;
        // An empty list has its own type, EmptyList, so a List has an element 0.
        CopyCell(&SliceData(&name.cell)[0], &var.cell);
        // With `[var]` alone the key stays the empty list; elements after the second are ignored.
        if (ListCount(&name.cell) > 1) CopyCell(&SliceData(&name.cell)[1], &key.cell);
        ToWord(&var.cell);
        LookupValue(&var.cell, &record.cell);
        // A header plus whole pairs makes an odd count: [h a 1 b 2] has 5. A variable without a
        // value fails the type test and raises the same error.
        if (record.cell.type != List || ListCount(&record.cell) % 2 == 0)
            RaiseWith(errhnv, &var.cell);
        RecordStore(&record.cell, &key.cell, &value.cell);
    } else {
        ToWord(&name.cell);
        SetValue(&value.cell, &name.cell);
    }
    OutputNothing();
}

// The inputs of `make` in the other order, and without its record form: the name has to be a word.
void Name() {
    Held name, value;
    PopWord(&name.cell);
    PopHeld(value);
    SetValue(&value.cell, &name.cell);
    OutputNothing();
}

void Thing() {
    Held name;
    PopKnownWord(&name.cell);
    LookupValue(&name.cell, &ResultCell);
    if (ResultCell.type == Nothing) RaiseWith(errhnv, &name.cell);
}

// Input that cannot be a word gives false instead of an error.
void NameP() {
    Held thing;
    PopHeld(thing);
    if (!AsWord(&thing.cell)) {
        OutputTruth(false);
        return;
    }
    LookupValue(&thing.cell, &ResultCell);
    // The type is read before OutputTruth overwrites ResultCell, which served as scratch for the
    // lookup.
    OutputTruth(ResultCell.type != Nothing);
}

void GMake() {
    Held value, name;
    PopHeld(value);
    PopWord(&name.cell);
    // The complement selects variables rather than procedures: ~5 is -6, and ~-6 is 5 again.
    // Unlike `make`, this names the key itself instead of leaving the choice to SetValue.
    Bind(&value.cell, &name.cell, ~CurrentVariableKey());
    OutputNothing();
}

void GThing() {
    Held name;
    PopKnownWord(&name.cell);
    LookupBinding(&name.cell, &ResultCell, ~CurrentVariableKey());
    if (ResultCell.type == Nothing) RaiseWith(errhnv, &name.cell);
}

void GNameP() {
    Held thing;
    PopHeld(thing);
    if (!AsWord(&thing.cell)) {
        OutputTruth(false);
        return;
    }
    LookupBinding(&thing.cell, &ResultCell, ~CurrentVariableKey());
    OutputTruth(ResultCell.type != Nothing);
}

// The start of each line of `names`: the message template of code 0 (the
// word make, a space and a quote in the shipped table). The table is read
// at boot; before that the shipped text is used.
std::string MakeLinePrefix() {
    // Code 0 gives 2, its text after the heading and its key; code 1 would give 4.
    int at = 2 + 2 * strmake; // after "Strings", each code's key then its text
    if (at >= ListCount(&engine::ErrorTemplates)) return "make \"";
    TextForm form;
    FormText(&SliceData(&engine::ErrorTemplates)[at], &form);
    // The return copies the characters into a std::string, so the caller does not depend on
    // `form`, which ends here.
    return form.text;
}

// Each name becomes a local variable of the innermost running procedure,
// without a value.
void Local() {
    // Checked before the input is popped, as there is no procedure to own the local.
    if (CurrentProcess->running.type == EmptyList) RaiseError(erroip);
    Held names;
    PopNonEmpty(&names.cell);
    Cell nothing{Nothing, 0, 0};
    if (names.cell.type != List) {
        ToWord(&names.cell);
        engine::SetLocal(&names.cell, &nothing);
    } else {
        int n = ListCount(&names.cell);
        for (int i = 0; i < n; i++) {
            Held name;
            // ToWord converts its Cell in place, so it works on a copy and the caller's list keeps
            // its element. SliceData is asked again each round because storage can move.
            CopyCell(&SliceData(&names.cell)[i], &name.cell);
            ToWord(&name.cell);
            engine::SetLocal(&name.cell, &nothing);
        }
    }
    OutputNothing();
}

// `names`: one "make" line per variable that has a value.
int32_t NamesKey;

// Callback of ForEachVariable for `names`. It ignores its argument and looks the value up through
// NamesKey, which must be set before the walk.
void AddMakeLine(int32_t) {
    Held name, value;
    // Copied first, because later calls may use ResultCell for themselves.
    CopyCell(&ResultCell, &name.cell); // ForEachVariable leaves the name here
    LookupVariableIn(&name.cell, &value.cell, NamesKey);
    if (value.cell.type == Nothing) return;
    reader::PrintText(MakeLinePrefix().c_str());
    reader::PrintValue(&name.cell);
    reader::PrintText(" ");
    uint32_t type = value.cell.type;
    // Lists and numbers stand for themselves when the line is run again; other values need a quote
    // in front.
    if (type != List && type != EmptyList && type != Number) reader::PrintText("\"");
    reader::PrintElement(&value.cell);
    reader::PrintText("\r\n");
}

void Names() {
    Keys ns = PopKeys();
    NamesKey = ns.procedure;
    bool wasShow = reader::ShowMode;
    // A shared printer setting, so both ways out of this method must restore it.
    reader::ShowMode = true;
    reader::BeginCapture();
    Held text;
    try {
        ForEachVariable(ns.procedure, AddMakeLine);
    } catch (...) {
        // The capture has to end on failure too, or later output would still go into it. The
        // partial text is released with `text` as the error passes on.
        reader::EndCapture(&text.cell);
        reader::ShowMode = wasShow;
        throw;
    }
    reader::EndCapture(&text.cell);
    reader::ShowMode = wasShow;
    ToKnownWord(&text.cell);
}

void UnbindVariable(int32_t key) {
    // The name is in ResultCell; the complement reaches the variable, as in ClearName.
    Unbind(&ResultCell, ~key);
}

void ClearNames() {
    Keys ns = PopKeys();
    ForEachVariable(ns.procedure, UnbindVariable);
    OutputNothing();
}

void ClearName() {
    Held names;
    PopHeld(names);
    Keys ns = PopKeys();
    // A list clears each name in it, a single word clears one, and the empty list clears nothing.
    if (names.cell.type == List) {
        int n = ListCount(&names.cell);
        for (int i = 0; i < n; i++) {
            Held name;
            CopyCell(&SliceData(&names.cell)[i], &name.cell);
            ToWord(&name.cell);
            Unbind(&name.cell, ~ns.procedure);
        }
    } else if (names.cell.type != EmptyList) {
        ToWord(&names.cell);
        Unbind(&names.cell, ~ns.procedure);
    }
    OutputNothing();
}

// Record lists: a header, then key and value pairs. Keys compare with Equal.

// Position (in the slice) of the first key Equal to key that has a value
// after it, or -1.
int FindKey(const Cell* record, const Cell* key) {
    int n = ListCount(record);
    // Starts after the header and steps over values. In [h a 1 b 2], key b is found at 3. In [h a
    // 1 b] the last b has no value, so the loop stops before it.
    for (int i = 1; i + 1 < n; i += 2)
        if (Equal(&SliceData(record)[i], key)) return i;
    return -1;
}

void RecordStore(const Cell* record, const Cell* key, const Cell* value) {
    Held list;
    CopyCell(record, &list.cell);
    int at = FindKey(&list.cell, key);
    if (at >= 0) {
        // The store below goes straight into the object's storage, so the write is reported here
        // first.
        NoteObjectWrite(list.cell.payload);
        CopyCell(value, &SliceData(&list.cell)[at + 1]);
        return;
    }
    // Key before value keeps the order that FindKey relies on.
    AppendElem(key, &list.cell);
    AppendElem(value, &list.cell);
}

// A record to change in place must be a list with its header and whole
// pairs; anything else has no place to store into.
void PopRecord(Held& record) {
    PopHeld(record);
    if (record.cell.type != List || ListCount(&record.cell) % 2 == 0)
        RaiseWith(errhnv, &record.cell);
}

// A missing key outputs the empty list, where `thing` would raise an error. The pair count is not
// checked, since nothing is stored.
void RThing() {
    Held key, record;
    PopHeld(key);
    PopListOnly(&record.cell);
    int at = FindKey(&record.cell, &key.cell);
    if (at < 0)
        ClearCell(&ResultCell);
    else
        CopyCell(&SliceData(&record.cell)[at + 1], &ResultCell);
}

void RMake() {
    Held value, key, record;
    PopHeld(value);
    PopHeld(key);
    PopRecord(record);
    RecordStore(&record.cell, &key.cell, &value.cell);
    OutputNothing();
}

void RRemove() {
    Held key, record;
    PopHeld(key);
    PopRecord(record);
    int at = FindKey(&record.cell, &key.cell);
    if (at >= 0) {
        // `at` counts from the start of the slice: with aux 2 and at 3, the key is element 5.
        int index = int(record.cell.aux) + at; // in the object
        RemoveElemAt(&record.cell, index);
        // The same index again: removing the key moved its value into that place. [h a 1 b 2]
        // without a becomes [h 1 b 2], then [h b 2].
        RemoveElemAt(&record.cell, index);
    }
    OutputNothing();
}

// Procedures.

void Define() {
    Held body, inputs, name;
    PopListOnly(&body.cell);
    PopListOnly(&inputs.cell);
    PopWord(&name.cell);
    Keys ns = PopKeys();
    int n = ListCount(&inputs.cell);
    int m = ListCount(&body.cell);
    // The header Cell counts towards the limit along with the inputs and the body.
    if (1 + n + m > kMaxListElements) RaiseError(erroosp);
    Held procedure;
    NewObject(&procedure.cell, uint32_t(1 + n + m), List);
    // Taken after NewObject, which may move storage; the loops below only copy Cells.
    Cell* data = SliceData(&procedure.cell);
    // The input count tells where the body starts. With 2 inputs and 3 body elements the object
    // has 6 Cells: inputs at 1 and 2, body from 3 to 5.
    data[0] = Cell{RawWord, 0, uint32_t(n)};
    for (int i = 0; i < n; i++)
        CopyCell(&SliceData(&inputs.cell)[i], &data[1 + i]);
    for (int i = 0; i < m; i++)
        CopyCell(&SliceData(&body.cell)[i], &data[1 + n + i]);
    Bind(&procedure.cell, &name.cell, ns.procedure);
    OutputNothing();
}

void DefinedP() {
    Held name;
    PopHeld(name);
    Keys ns = PopKeys();
    if (!AsWord(&name.cell)) {
        OutputTruth(false);
        return;
    }
    LookupBinding(&name.cell, &ResultCell, ns.procedure);
    OutputTruth(ResultCell.type != Nothing);
}

// Inputs as written: source namespace, source name, target namespace, target name. An undefined
// source raises before anything is bound.
void CopyDef() {
    Held toName, fromName, definition;
    PopWord(&toName.cell);
    Keys to = PopKeys();
    PopWord(&fromName.cell);
    Keys from = PopKeys();
    LookupBinding(&fromName.cell, &definition.cell, from.procedure);
    if (definition.cell.type == Nothing) RaiseWith(errdnl, &fromName.cell);
    Bind(&definition.cell, &toName.cell, to.procedure);
    OutputNothing();
}

void EraseProc() {
    Held name;
    PopWord(&name.cell);
    Keys ns = PopKeys();
    Cell nothing{Nothing, 0, 0};
    // Binding Nothing makes `defined?` answer false, since it tests for that type.
    Bind(&nothing, &name.cell, ns.procedure);
    OutputNothing();
}

// `primitives`: the names bound under a procedure key, walked as the
// variables of its complement; gathered first, then made one list.
std::vector<uint32_t>* Gathered;
// Set with Gathered before the walk; GatherName depends on both.
int32_t GatherKey;

void GatherName(int32_t) {
    Cell value{0, 0, 0};
    LookupBinding(&ResultCell, &value, GatherKey);
    // Only the word's id is kept, so the list can be built after the walk has ended.
    if (value.type != Nothing) Gathered->push_back(ResultCell.payload);
    // A plain Cell, unlike Held, has to be released by hand.
    ClearCell(&value);
}

void Primitives() {
    Keys ns = PopKeys();
    std::vector<uint32_t> ids;
    Gathered = &ids;
    GatherKey = ns.procedure;
    // ForEachVariable walks the complement of the key it is given, so passing ~5 walks what is
    // bound under 5, the procedures.
    ForEachVariable(~ns.procedure, GatherName);
    Gathered = nullptr;
    if (ids.size() > size_t(kMaxListElements)) RaiseError(erroosp);
    Held list;
    // With no names the Cell stays as it began, the empty list.
    if (!ids.empty()) NewObject(&list.cell, uint32_t(ids.size()), List);
    for (size_t i = 0; i < ids.size(); i++)
        SliceData(&list.cell)[i] = Cell{Word, 0, ids[i]};
    MoveCell(&list.cell, &ResultCell);
}

// A built-in: a word bound in `sys` to a primitive or special form, or in
// `prim` to an infix operator.
void PrimitiveP() {
    Held thing, value;
    PopHeld(thing);
    bool builtIn = false;
    if (AsWord(&thing.cell)) {
        LookupBinding(&thing.cell, &value.cell, kKeySys);
        uint32_t type = value.cell.type;
        builtIn = type == Primitive || type == SpecialForm || type == VariadicPrimitive;
        // `prim` is consulted only when `sys` has no built-in of that name.
        if (!builtIn) {
            LookupBinding(&thing.cell, &value.cell, kKeyPrim);
            builtIn = value.cell.type == Primitive;
        }
    }
    OutputTruth(builtIn);
}

// Objects.

void Clone() {
    int32_t id = AllocNamespaceId();
    Held name, parent;
    PopWord(&name.cell);
    PopHeld(parent);
    // AsNamespace leaves its answer in TmpCell, which is read before other calls can replace it.
    AsNamespace(&parent.cell);
    if (TmpCell.type == NamespaceRef)
        DefineNamespace(&name.cell, ProcedureKeyOf(&TmpCell), id);
    else
        DefineNamespace(&name.cell, id + kStandAloneFlag, id + kStandAloneFlag);
    OutputNothing();
}

void KillObject() {
    Keys ns = PopKeys();
    // Uses the variable key, because the procedure key may belong to a parent that must survive.
    ForgetNamespace(ns.variable);
    DropNamespace(ns.variable);
    OutputNothing();
}

void ObjectP() {
    Held thing;
    PopHeld(thing);
    AsNamespace(&thing.cell);
    OutputTruth(TmpCell.type == NamespaceRef);
}

void Object() {
    // Stays in force for the reader until it is set again.
    reader::DefinitionNamespace = PopKeys().procedure;
    OutputNothing();
}

void Who() {
    NamespaceName(CurrentVariableKey(), &ResultCell);
}

void Sender() {
    NamespaceName(VariableKeyOf(&CurrentProcess->askerContext), &ResultCell);
}

// Each count must match what the handler pops, with a namespace counting as one input: `define`
// takes 4, namespace, name, inputs and body.
constexpr PrimitiveEntry kEntries[] = {
    {"name?", Kind::Fixed, 1, NameP, nullptr},
    {"primitive?", Kind::Fixed, 1, PrimitiveP, nullptr},
    {"primitives", Kind::Fixed, 1, Primitives, nullptr},
    {"copydef", Kind::Fixed, 4, CopyDef, nullptr},
    {"names", Kind::Fixed, 1, Names, nullptr},
    {"clearnames", Kind::Fixed, 1, ClearNames, nullptr},
    {"clearname", Kind::Fixed, 2, ClearName, nullptr},
    {"local", Kind::Fixed, 1, Local, nullptr},
    {"gmake", Kind::Fixed, 2, GMake, nullptr},
    {"gthing", Kind::Fixed, 1, GThing, nullptr},
    {"gname?", Kind::Fixed, 1, GNameP, nullptr},
    {"make", Kind::Fixed, 2, Make, nullptr},
    {"name", Kind::Fixed, 2, Name, nullptr},
    {"thing", Kind::Fixed, 1, Thing, nullptr},
    {"defined?", Kind::Fixed, 2, DefinedP, nullptr},
    {"define", Kind::Fixed, 4, Define, nullptr},
    {"rthing", Kind::Fixed, 2, RThing, nullptr},
    {"rmake", Kind::Fixed, 3, RMake, nullptr},
    {"rremove", Kind::Fixed, 2, RRemove, nullptr},
    {"eraseproc", Kind::Fixed, 2, EraseProc, nullptr},
    {"who", Kind::Fixed, 0, Who, nullptr},
    {"sender", Kind::Fixed, 0, Sender, nullptr},
    {"object", Kind::Fixed, 1, Object, nullptr},
    {"clone", Kind::Fixed, 2, Clone, nullptr},
    {"kill-object", Kind::Fixed, 1, KillObject, nullptr},
    {"object?", Kind::Fixed, 1, ObjectP, nullptr},
};

} // namespace

PrimitiveTable NamePrimitives() {
    return {kEntries, int(sizeof kEntries / sizeof kEntries[0])};
}

} // namespace primitives
