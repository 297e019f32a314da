// The binding table: every (name, key) association, in hash chains, and the
// namespaces built on its key scheme.
//
// Keys: 0..39 process slots; 256 names of namespaces; 258 `sys`; 259 `prim`;
// 260..4095 namespaces (+0x1000 when stand-alone); ~k the variables of k.
#pragma once

#include "kernel/values/cell.h"
#include "kernel/values/constants.h"
#include "kernel/values/process.h"

#include <cstdint>

namespace values {

struct BindingRecord {
    uint16_t next; // next record in the chain or in the free list; 0 ends it
    uint16_t name; // canonical locator
    int32_t key;   // a signed 16-bit key, sign-extended
    Cell value;
};
static_assert(sizeof(BindingRecord) == 20, "a binding record is 20 bytes");

extern BindingRecord BindingTable[kBindingRecords];
extern uint16_t ChainHeads[kBindingChains];
extern uint16_t FreeBindingHead;

// Counts changes of the bindings that calls resolve through: every binding
// made, changed or removed under a key of 256 or more (procedures, namespace
// names, namespaces), and every change of a procedure's trace or break flag.
// The Engine's cache of analysed expressions is valid only for the count it
// was made under.
extern uint32_t DefinitionEpoch;
// Moves DefinitionEpoch and, since an analysed list's entries depend on the
// definitions, WriteEpoch (cell.h).
inline void ChangeDefinitions() {
    DefinitionEpoch++;
    WriteEpoch++;
}
// Counts records joining or leaving the chains. While it is unchanged, the
// record FindBinding gives for a (name, key), or its absence, stays the same,
// so a lookup may keep the record it found.
extern uint32_t BindingLayout;

inline bool IsDefinitionKey(int32_t key) {
    return key >= kKeyNamespaceNames;
}

// Empties the table and the namespace ids, then defines `sys` and `prim`.
void InitBindings();
// A copy of the records, chains and namespace ids, and putting it back.
void SaveBindingState();
void RestoreBindingState();
uint32_t FreeBindingCount();
inline uint32_t BindingHash(uint16_t name, int32_t key) {
    return (uint32_t(name) * 31u + uint32_t(key) * 17u) % kBindingChains;
}

// The store. `name` is a word Cell; only its canonical locator (the low
// half of its id) is used. FindBinding runs for most tokens: inline.
inline uint32_t FindBinding(const Cell* name, int32_t key) {
    uint16_t n = uint16_t(name->payload & 0xFFFF);
    for (uint32_t r = ChainHeads[BindingHash(n, key)]; r; r = BindingTable[r].next)
        if (BindingTable[r].name == n && BindingTable[r].key == key) return r;
    return 0;
}
void Bind(const Cell* value, const Cell* name, int32_t key);

// The value bound to (name, key), or Nothing.
inline void LookupBinding(const Cell* name, Cell* out, int32_t key) {
    uint32_t r = FindBinding(name, key);
    if (r)
        CopyCell(&BindingTable[r].value, out);
    else
        MakeCell(Nothing, 0, 0, out);
}
void Unbind(const Cell* name, int32_t key);

// Namespaces.
int32_t AllocNamespaceId();
void ReleaseNamespaceId(int32_t id);
void DefineNamespace(const Cell* name, int32_t procedureKey, int32_t variableKey);
void NamespaceName(int32_t key, Cell* out);
int32_t NewNamespace(const Cell* name, const Cell* parent);
void CopyNamespace(int32_t from, int32_t to);
void ForgetNamespace(int32_t key);
void DropNamespace(int32_t key);
using VariableAction = void (*)(int32_t key);
void ForEachVariable(int32_t key, VariableAction action);

inline int32_t ProcedureKeyOf(const Cell* context) {
    return int16_t(context->aux);
}
inline int32_t VariableKeyOf(const Cell* context) {
    return int16_t(context->payload);
}

// Lookups that follow the current Process's context. The reading ones run
// for every variable and every call: inline.

// A process-local binding first, then the variables of `key`.
inline void LookupVariableIn(const Cell* name, Cell* out, int32_t key) {
    uint32_t r = FindBinding(name, CurrentProcess->slot);
    if (r && BindingTable[r].value.type != Vacant) {
        CopyCell(&BindingTable[r].value, out);
        return;
    }
    LookupBinding(name, out, ~key);
}

// The current context's variables, then those of the asking context.
inline void LookupValue(const Cell* name, Cell* out) {
    LookupVariableIn(name, out, VariableKeyOf(&CurrentProcess->context));
    if (out->type == Nothing)
        LookupBinding(name, out, ~VariableKeyOf(&CurrentProcess->askerContext));
}

// The procedures of `key`, then those of `sys` unless the context stands alone.
inline void LookupProcedure(const Cell* name, Cell* out, int32_t key) {
    LookupBinding(name, out, key);
    if (out->type == Nothing && !(VariableKeyOf(&CurrentProcess->context) & kStandAloneFlag))
        LookupBinding(name, out, kKeySys);
}

void SetValue(const Cell* value, const Cell* name);
uint32_t MakeLocal(const Cell* name);

// The records that procedure entry and return find for their inputs' names,
// kept while BindingLayout is unchanged (the record FindBinding gives is
// then the same): a call and its return look each name up twice.
struct LocalRecordCache {
    uint32_t layout;
    uint16_t name;
    uint16_t record;
    int32_t key;
};
constexpr uint32_t kLocalRecordCacheSize = 512;
extern LocalRecordCache LocalRecords[kLocalRecordCacheSize];

inline uint32_t FindOrMakeLocal(const Cell* name) {
    uint16_t n = uint16_t(name->payload & 0xFFFF);
    int32_t key = CurrentProcess->slot;
    LocalRecordCache& cached = LocalRecords[(n ^ uint32_t(key) << 7) % kLocalRecordCacheSize];
    if (cached.layout == BindingLayout && cached.name == n && cached.key == key &&
        cached.record != 0)
        return cached.record;
    uint32_t r = MakeLocal(name);
    cached = LocalRecordCache{BindingLayout, n, uint16_t(r), key};
    return r;
}
uint32_t InputCount(const Cell* name);

} // namespace values
