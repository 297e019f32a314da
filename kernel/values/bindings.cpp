/*
 * Keeps bindings in one fixed table of records, hashed into chains by name and key. A namespace's
 * procedures lie under its key k and its variables under ~k, while a Process's locals use its slot
 * as the key. Unused records form a list through the same next field, and index 0 ends a chain or
 * that list. Bind takes records from the free list; Unbind and DropNamespace give them back.
 * BindingLayout moves on when a record is taken or freed, and ChangeDefinitions is called when a
 * definition key is touched.
 */
#include "kernel/values/bindings.h"

#include "kernel/values/errors.h"
#include "kernel/values/heap.h"
#include "kernel/values/process.h"
#include "kernel/values/symbols.h"

#include <cstring>
#include <vector>

namespace values {

BindingRecord BindingTable[kBindingRecords];
uint16_t ChainHeads[kBindingChains];
uint16_t FreeBindingHead;
uint32_t DefinitionEpoch;
uint32_t BindingLayout;

namespace {

uint32_t FreeRecords;
uint8_t NamespaceIds[kNamespaceIdSlots]; // 1 = free, 0 = in use
int32_t NamespaceCursor;

constexpr Cell kSelfName{Word, 0, uint32_t(kSelfNameLocator) * 65536 + kSelfNameLocator};

uint16_t NameKey(const Cell* name) {
    return CanonicalHalf(name->payload);
}
bool IsStandAlone(int32_t key) {
    return (key & kStandAloneFlag) != 0;
}

// The caller must have unlinked the record already: its next field is reused here for the free
// list, so a chain still leading to it would run on into free records. The key is tested before it
// is zeroed.
void FreeRecord(uint32_t r) {
    BindingLayout++;
    BindingRecord& record = BindingTable[r];
    if (IsDefinitionKey(record.key)) ChangeDefinitions();
    ClearCell(&record.value);
    record.name = 0;
    record.key = 0;
    record.next = FreeBindingHead;
    FreeBindingHead = uint16_t(r);
    FreeRecords++;
}

// Unlinks and frees every record for which `match` holds, walking all chains.
template <class Match> void RemoveRecords(Match match) {
    for (uint32_t h = 0; h < kBindingChains; h++) {
        uint16_t* link = &ChainHeads[h];
        while (*link) {
            uint32_t r = *link;
            if (match(BindingTable[r])) {
                *link = BindingTable[r].next;
                // The link has just been pointed past this record and does not advance, so the
                // following record is tested next. A run of matches is removed whole.
                FreeRecord(r);
            } else {
                link = &BindingTable[r].next;
            }
        }
    }
}

// Both halves of the payload hold the name, as in kSelfName: name 300 gives 300 * 65536 + 300 =
// 19661100.
Cell WordOfName(uint16_t name) {
    return Cell{Word, 0, uint32_t(name) * 65536 + name};
}

} // namespace

void InitBindings() {
    for (uint32_t r = 0; r < kBindingRecords; r++) {
        uint16_t next = r + 1 < kBindingRecords ? uint16_t(r + 1) : 0;
        BindingTable[r] = BindingRecord{next, 0, 0, Cell{Nothing, 0, 0}};
    }
    // Record 0 is never handed out, since index 0 means "no record". The free list therefore
    // starts at 1 and counts one record less than the table holds.
    BindingTable[0].next = 0;
    std::memset(ChainHeads, 0, sizeof ChainHeads);
    FreeBindingHead = 1;
    FreeRecords = kBindingRecords - 1;
    BindingLayout++;
    for (int id = 0; id < kNamespaceIdSlots; id++)
        NamespaceIds[id] = id < kFirstNamespaceId ? 0 : 1;
    NamespaceCursor = kFirstNamespaceId;

    // These words come from WellKnown, so the names must be set up before the bindings. The two
    // Binds in each DefineNamespace also need the free list built above.
    Cell sys{Word, 0, WellKnown[kSysSlot]};
    Cell prim{Word, 0, WellKnown[kPrimSlot]};
    DefineNamespace(&sys, kKeySys, kKeySys);
    DefineNamespace(&prim, kKeyPrim, kKeyPrim);
}

namespace {

struct BindingState {
    std::vector<BindingRecord> records;
    std::vector<uint16_t> chains;
    std::vector<uint8_t> namespaceIds;
    uint16_t freeHead;
    uint32_t freeRecords;
    int32_t namespaceCursor;
} Saved;

} // namespace

void SaveBindingState() {
    Saved.records.assign(BindingTable, BindingTable + kBindingRecords);
    Saved.chains.assign(ChainHeads, ChainHeads + kBindingChains);
    Saved.namespaceIds.assign(NamespaceIds, NamespaceIds + kNamespaceIdSlots);
    Saved.freeHead = FreeBindingHead;
    Saved.freeRecords = FreeRecords;
    Saved.namespaceCursor = NamespaceCursor;
}

// The epochs move on rather than back: what was learnt from a binding since
// the copy was taken must not hold again.
void RestoreBindingState() {
    // Records go back as raw bytes, without CopyCell or ClearCell, so no counts are adjusted: the
    // objects they refer to must be put back to the same moment. SaveBindingState must have run
    // before, or there is nothing to copy from.
    std::memcpy(BindingTable, Saved.records.data(), sizeof BindingTable);
    std::memcpy(ChainHeads, Saved.chains.data(), sizeof ChainHeads);
    std::memcpy(NamespaceIds, Saved.namespaceIds.data(), sizeof NamespaceIds);
    FreeBindingHead = Saved.freeHead;
    FreeRecords = Saved.freeRecords;
    NamespaceCursor = Saved.namespaceCursor;
    ChangeDefinitions();
    BindingLayout++;
}

uint32_t FreeBindingCount() {
    return FreeRecords;
}

// When all records are in use a new binding is refused as Out of Space.
void Bind(const Cell* value, const Cell* name, int32_t key) {
    if (IsDefinitionKey(key)) ChangeDefinitions();
    uint16_t n = NameKey(name);
    uint32_t r = FindBinding(name, key);
    if (r) {
        BindingTable[r].name = n;
        BindingTable[r].key = key;
        // Overwriting in place leaves BindingLayout alone, because the record keeps its index and
        // its chain.
        CopyCell(value, &BindingTable[r].value);
        return;
    }
    // RaiseError does not return, so a full table is left with its chains and records as they
    // were.
    if (FreeBindingHead == 0) RaiseError(erroosp);
    r = FreeBindingHead;
    BindingLayout++;
    BindingRecord& record = BindingTable[r];
    FreeBindingHead = record.next;
    FreeRecords--;
    record.name = n;
    record.key = int16_t(key);
    record.value = Cell{0, 0, 0};
    CopyCell(value, &record.value);
    record.next = 0;
    // The record joins the end of its chain only once it is filled. FindBinding found no match
    // above, so a name and key pair keeps a single record.
    uint16_t* link = &ChainHeads[BindingHash(n, key)];
    while (*link)
        link = &BindingTable[*link].next;
    *link = uint16_t(r);
}

void Unbind(const Cell* name, int32_t key) {
    uint16_t n = NameKey(name);
    uint16_t* link = &ChainHeads[BindingHash(n, key)];
    while (*link) {
        uint32_t r = *link;
        if (BindingTable[r].name == n && BindingTable[r].key == key) {
            *link = BindingTable[r].next;
            FreeRecord(r);
            return;
        }
        link = &BindingTable[r].next;
    }
}

// The cursor goes round from the first to the last namespace id and wraps, so a released id is
// normally not reused until the cursor comes back to it. The search gives up after
// kNamespaceIdProbes steps.
int32_t AllocNamespaceId() {
    for (int probe = 0; probe < kNamespaceIdProbes; probe++) {
        int32_t id = NamespaceCursor;
        NamespaceCursor = id == kLastNamespaceId ? kFirstNamespaceId : id + 1;
        if (NamespaceIds[id]) {
            NamespaceIds[id] = 0;
            return id;
        }
    }
    RaiseError(erroosp);
}

// A stand-alone key names the same id with the flag added: the id itself is
// released, or it could never be handed out again.
void ReleaseNamespaceId(int32_t id) {
    if (id >= kFirstNamespaceId + kStandAloneFlag && id <= kLastNamespaceId + kStandAloneFlag)
        id -= kStandAloneFlag;
    // Keys outside the table, such as the negative ~k form, are ignored. An id below
    // kFirstNamespaceId is never handed out even when marked free, because the cursor does not go
    // there.
    if (id >= 0 && id < kNamespaceIdSlots) NamespaceIds[id] = 1;
}

// Makes two bindings, one for each direction: the name leads to the keys, and the self name under
// variableKey leads back to the name. NamespaceName reads the second one.
void DefineNamespace(const Cell* name, int32_t procedureKey, int32_t variableKey) {
    Cell ref{NamespaceRef, uint32_t(procedureKey), uint32_t(variableKey)};
    Bind(&ref, name, kKeyNamespaceNames);
    Bind(name, &kSelfName, variableKey);
}

void NamespaceName(int32_t key, Cell* out) {
    LookupBinding(&kSelfName, out, key);
}

int32_t NewNamespace(const Cell* name, const Cell* parent) {
    int32_t id = AllocNamespaceId();
    int32_t parentKey = VariableKeyOf(parent);
    // The copy has to come before DefineNamespace, whose Bind then replaces any self name brought
    // over from the parent. A parent of sys is not copied.
    if (parentKey != kKeySys) CopyNamespace(parentKey, id);
    DefineNamespace(name, id, id);
    return id;
}

void CopyNamespace(int32_t from, int32_t to) {
    struct Copy {
        uint16_t name;
        bool variable;
    };
    // Bind adds to the chains being walked, so the names are gathered first and each record is
    // looked up again afterwards. Vacant records are not copied.
    std::vector<Copy> copies;
    for (uint32_t h = 0; h < kBindingChains; h++)
        for (uint32_t r = ChainHeads[h]; r; r = BindingTable[r].next) {
            const BindingRecord& record = BindingTable[r];
            if (record.name == 0 || record.value.type == Vacant) continue;
            if (record.key == from) copies.push_back({record.name, false});
            if (record.key == ~from) copies.push_back({record.name, true});
        }
    for (const Copy& copy : copies) {
        Cell name = WordOfName(copy.name);
        uint32_t r = FindBinding(&name, copy.variable ? ~from : from);
        Cell value = BindingTable[r].value; // copied again (counted) by Bind
        Bind(&value, &name, copy.variable ? ~to : to);
    }
}

// Removes only the two bindings made by DefineNamespace; the contents stay until DropNamespace. It
// must run before DropNamespace, which also removes the self name needed here to find the
// namespace's name.
void ForgetNamespace(int32_t key) {
    Cell name{0, 0, 0};
    NamespaceName(key, &name);
    if (name.type != Nothing) Unbind(&name, kKeyNamespaceNames);
    ClearCell(&name);
    Unbind(&kSelfName, key);
}

void DropNamespace(int32_t key) {
    ReleaseNamespaceId(key);
    // Both halves of the namespace go: for key 5 these are the procedures under 5 and the
    // variables under -6.
    RemoveRecords([key](const BindingRecord& r) { return r.key == key || r.key == ~key; });
}

void ForEachVariable(int32_t key, VariableAction action) {
    // The action may change the table (`clearnames` unbinds): gather first.
    std::vector<uint16_t> names;
    for (uint32_t h = 0; h < kBindingChains; h++)
        for (uint32_t r = ChainHeads[h]; r; r = BindingTable[r].next)
            if (BindingTable[r].key == ~key && (BindingTable[r].name >> 8) != 0)
                names.push_back(BindingTable[r].name);
    // The action gets only the key and finds the variable's name in ResultCell. A name gathered
    // above still gets its call if an earlier action has unbound it.
    for (uint16_t name : names) {
        Cell word = WordOfName(name);
        MakeCell(Word, 0, word.payload, &ResultCell);
        action(key);
    }
}

void SetValue(const Cell* value, const Cell* name) {
    // A local that holds a value is overwritten; with no local, or a Vacant one, the value goes to
    // the variable of the current context's namespace.
    uint32_t r = FindBinding(name, CurrentProcess->slot);
    if (r && BindingTable[r].value.type != Vacant)
        CopyCell(value, &BindingTable[r].value);
    else
        Bind(value, name, ~VariableKeyOf(&CurrentProcess->context));
}

LocalRecordCache LocalRecords[kLocalRecordCacheSize];

// Returns the record's index, never 0. An existing local is returned with its value untouched; a
// new one starts Vacant, so SetValue passes over it until it is given a value directly.
uint32_t MakeLocal(const Cell* name) {
    uint32_t r = FindBinding(name, CurrentProcess->slot);
    if (r) return r;
    Cell vacant{Vacant, 0, 0};
    Bind(&vacant, name, CurrentProcess->slot);
    return FindBinding(name, CurrentProcess->slot);
}

uint32_t InputCount(const Cell* name) {
    // The context's own procedures come first, then sys, then namespace names; a stand-alone
    // context stops after its own. An unknown name gives 0, just like a procedure without inputs.
    int32_t key = ProcedureKeyOf(&CurrentProcess->context);
    uint32_t r = FindBinding(name, key);
    if (!r && !IsStandAlone(key)) {
        r = FindBinding(name, kKeySys);
        if (!r) r = FindBinding(name, kKeyNamespaceNames);
    }
    if (!r) return 0;
    const Cell& value = BindingTable[r].value;
    switch (value.type) {
    case List: {
        const ObjectDescriptor& d = DescriptorOf(&value);
        // For a List, aux is the index of the element whose payload is the count. An index at or
        // past the end, such as 3 in a list of size 3, gives 0.
        return value.aux < d.size ? d.data[value.aux].payload : 0;
    }
    case NamespaceRef: return IsStandAlone(VariableKeyOf(&CurrentProcess->context)) ? 0 : 1;
    case Primitive:
    case SpecialForm:
    case NativeFunction:
    case VariadicPrimitive:
    case OleMethod: return value.aux;
    default: return 0;
    }
}

} // namespace values
