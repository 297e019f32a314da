/*
 * Exercises the table that binds names to Cells under integer keys, and the namespaces, locals and
 * lookups built on it. A namespace's procedures are stored under its key and its variables under
 * the complement, so ~kKeySys stands for the variables of sys. Searches for a record give 0 when
 * there is none, while lookups of a value give a Cell of type Nothing. Several tests make a new
 * namespace current by writing its id into main_.context before they look a name up.
 */
#include "fixture.h"

#include <string>
#include <vector>

namespace values::test {
namespace {

using BindingsTest = ValuesTest;

TEST_F(BindingsTest, BindingANameTwiceUsesOneRecord) {
    Cell name = W("size"), one = Num(1), two = Num(2), out{0, 0, 0};
    uint32_t free = FreeBindingCount();
    Bind(&one, &name, ~kKeySys);
    EXPECT_EQ(FreeBindingCount(), free - 1);
    uint32_t record = FindBinding(&name, ~kKeySys);
    // Rebinding must reuse the record: the free count stays the same and the index found before
    // remains valid.
    Bind(&two, &name, ~kKeySys);
    EXPECT_EQ(FreeBindingCount(), free - 1);
    EXPECT_EQ(FindBinding(&name, ~kKeySys), record);
    Cell upper = W("SIZE"); // letter case does not matter
    LookupBinding(&upper, &out, ~kKeySys);
    EXPECT_EQ(NumberOf(&out), 2.0);
    Unbind(&upper, ~kKeySys);
    EXPECT_EQ(FreeBindingCount(), free);
    LookupBinding(&name, &out, ~kKeySys);
    EXPECT_EQ(out.type, Nothing);
    Unbind(&name, ~kKeySys); // missing: nothing happens
    EXPECT_EQ(FreeBindingCount(), free);
}

TEST_F(BindingsTest, RecordsSharingAChainStayReachableWhenOneIsRemoved) {
    // Keys 8192 apart hash alike: one name under three such keys shares a chain.
    Cell name = W("shared"), out{0, 0, 0};
    const int32_t keys[] = {300, 300 + 8192, 300 + 2 * 8192};
    for (int i = 0; i < 3; i++) {
        Cell value = Num(i);
        Bind(&value, &name, keys[i]);
    }
    // Confirms that the keys really collide; without this the test could pass on separate chains
    // and prove nothing.
    ASSERT_EQ(BindingHash(CanonicalHalf(name.payload), keys[0]),
              BindingHash(CanonicalHalf(name.payload), keys[2]));
    Unbind(&name, keys[1]);
    LookupBinding(&name, &out, keys[0]);
    EXPECT_EQ(NumberOf(&out), 0.0);
    LookupBinding(&name, &out, keys[2]);
    EXPECT_EQ(NumberOf(&out), 2.0);
    LookupBinding(&name, &out, keys[1]);
    EXPECT_EQ(out.type, Nothing);
    Unbind(&name, keys[0]); // the chain head
    LookupBinding(&name, &out, keys[2]);
    EXPECT_EQ(NumberOf(&out), 2.0);
}

TEST_F(BindingsTest, ListValuesAreCountedByTheirBinding) {
    Cell list{0, 0, 0}, name = W("l");
    NewObject(&list, 1, List);
    Bind(&list, &name, ~kKeySys);
    // One reference belongs to the local Cell and one to the binding.
    EXPECT_EQ(DescriptorOf(&list).refs, 2);
    Unbind(&name, ~kKeySys);
    EXPECT_EQ(DescriptorOf(&list).refs, 1);
}

TEST_F(BindingsTest, FullTableRefusesANewBinding) {
    uint32_t free = FreeBindingCount();
    Cell value = Num(0);
    int code = CatchRaise([&] {
        // One pass more than there are free records, so the last Bind must raise. Each pass needs
        // a different pair of name and key: pass 250 binds v50 under key 302. Reusing a hundred
        // names keeps the number of distinct words small.
        for (uint32_t i = 0; i <= free; i++) {
            Cell name = W(("v" + std::to_string(i % 100)).c_str());
            Bind(&value, &name, int32_t(i / 100) + 300);
        }
    });
    EXPECT_EQ(code, erroosp);
    EXPECT_EQ(FreeBindingCount(), 0u);
}

TEST_F(BindingsTest, NamespaceIdsWrapFrom4095To260AndReuseReleasedIds) {
    for (int32_t expected = kFirstNamespaceId; expected <= kLastNamespaceId; expected++)
        ASSERT_EQ(AllocNamespaceId(), expected);
    EXPECT_EQ(CatchRaise([] { AllocNamespaceId(); }), erroosp);
    // The ids are released in falling order to show that the search position decides which comes
    // next, not the order of release.
    ReleaseNamespaceId(300);
    ReleaseNamespaceId(261);
    EXPECT_EQ(AllocNamespaceId(), 261); // the search wrapped to 260 and goes on upward
    EXPECT_EQ(AllocNamespaceId(), 300);
    ReleaseNamespaceId(500 + kStandAloneFlag); // a stand-alone key frees its id
    EXPECT_EQ(AllocNamespaceId(), 500);
}

TEST_F(BindingsTest, NamespacesNameThemselvesAndCopyTheirParent) {
    Cell sysName{0, 0, 0};
    NamespaceName(kKeySys, &sysName);
    EXPECT_EQ(Text(sysName), "sys");
    Cell parentName = W("shape"), childName = W("square");
    int32_t parent = NewNamespace(&parentName, &main_.context);
    Cell proc = Cell{Primitive, 2, 7}, var = Num(9), x = W("x"), out{0, 0, 0};
    // The same name is bound as a procedure and as a variable, so the test can see that both kinds
    // are copied to the child and neither overwrites the other.
    Bind(&proc, &x, parent);
    Bind(&var, &x, ~parent);
    Cell parentRef{NamespaceRef, uint32_t(parent), uint32_t(parent)};
    int32_t child = NewNamespace(&childName, &parentRef);
    LookupBinding(&x, &out, child);
    EXPECT_TRUE(Identical(&out, &proc));
    LookupBinding(&x, &out, ~child);
    EXPECT_EQ(NumberOf(&out), 9.0);
    NamespaceName(child, &out);
    EXPECT_EQ(Text(out), "square");
    // AsNamespace leaves its answer in the global TmpCell: a reference to the namespace, or the
    // empty list when the name stands for none.
    AsNamespace(&childName);
    EXPECT_EQ(TmpCell.type, NamespaceRef);
    EXPECT_EQ(int32_t(TmpCell.payload), child);

    // Forgetting and dropping the child removes its name and both kinds of binding. The parent
    // keeps its own, because the child held copies.
    ForgetNamespace(child);
    DropNamespace(child);
    AsNamespace(&childName);
    EXPECT_EQ(TmpCell.type, EmptyList);
    EXPECT_EQ(FindBinding(&x, child), 0u);
    EXPECT_EQ(FindBinding(&x, ~child), 0u);
    EXPECT_NE(FindBinding(&x, ~parent), 0u);
}

TEST_F(BindingsTest, ProceduresFallBackToSysUnlessStandAlone) {
    Cell name = W("forward"), prim = Cell{Primitive, 1, 3}, out{0, 0, 0};
    Bind(&prim, &name, kKeySys);
    Cell nsName = W("turtle");
    int32_t ns = NewNamespace(&nsName, &main_.context);
    MakeCell(Number, uint32_t(ns), uint32_t(ns), &main_.context);
    LookupProcedure(&name, &out, ns);
    EXPECT_TRUE(Identical(&out, &prim));
    EXPECT_EQ(InputCount(&name), 1u);
    EXPECT_EQ(InputCount(&nsName), 1u); // an object name takes one input
    // Adding the flag to the id marks the namespace as stand-alone, which cuts off the fallback to
    // sys: the same name now finds no procedure and takes no inputs.
    int32_t alone = ns + kStandAloneFlag;
    MakeCell(Number, uint32_t(alone), uint32_t(alone), &main_.context);
    LookupProcedure(&name, &out, alone);
    EXPECT_EQ(out.type, Nothing);
    EXPECT_EQ(InputCount(&name), 0u);
}

TEST_F(BindingsTest, LocalsShadowVariablesUntilVacant) {
    Cell name = W("n"), global = Num(1), local = Num(2), out{0, 0, 0};
    SetValue(&global, &name);
    // A new local starts out Vacant. Until it is filled, reads and writes pass through to the
    // variable behind it.
    uint32_t record = FindOrMakeLocal(&name);
    EXPECT_EQ(BindingTable[record].value.type, Vacant);
    LookupValue(&name, &out);
    EXPECT_EQ(NumberOf(&out), 1.0); // a Vacant local reads the namespace variable
    Cell changed = Num(5);
    SetValue(&changed, &name);
    LookupBinding(&name, &out, ~kKeySys);
    EXPECT_EQ(NumberOf(&out), 5.0);
    // Writing into the record directly fills the local, and from here on LookupValue and SetValue
    // use it instead of the variable.
    CopyCell(&local, &BindingTable[record].value);
    LookupValue(&name, &out);
    EXPECT_EQ(NumberOf(&out), 2.0);
    SetValue(&changed, &name);
    EXPECT_EQ(NumberOf(&BindingTable[record].value), 5.0);
    EXPECT_EQ(FindOrMakeLocal(&name), record);
}

TEST_F(BindingsTest, VariablesFallBackToTheAskerContext) {
    Cell name = W("colour"), value = W("red"), out{0, 0, 0};
    Bind(&value, &name, ~kKeySys);
    Cell nsName = W("pen");
    int32_t ns = NewNamespace(&nsName, &main_.context);
    // Makes the new namespace current. It has no colour of its own, so the read below must reach
    // the variable of sys.
    MakeCell(Number, uint32_t(ns), uint32_t(ns), &main_.context);
    LookupValue(&name, &out);
    EXPECT_EQ(Text(out), "red");
    Cell blue = W("blue");
    SetValue(&blue, &name); // made in the current namespace, not in the asker's
    LookupBinding(&name, &out, ~kKeySys);
    EXPECT_EQ(Text(out), "red");
    LookupVariableIn(&name, &out, ns);
    EXPECT_EQ(Text(out), "blue");
}

TEST_F(BindingsTest, ForEachVariableVisitsEveryVariableOnce) {
    // Static, so that the action can count without capturing anything.
    static int visits;
    visits = 0;
    Cell a = W("alpha"), b = W("beta"), v = Num(1);
    Bind(&v, &a, ~kKeySys);
    Bind(&v, &b, ~kKeySys);
    ForEachVariable(kKeySys, [](int32_t key) {
        visits++;
        // ResultCell holds the name being visited. Removing its binding during the walk must
        // neither skip the other variable nor visit one twice.
        Unbind(&ResultCell, ~key); // the action may change the table
    });
    EXPECT_EQ(visits, 2);
    EXPECT_EQ(FindBinding(&a, ~kKeySys), 0u);
}

} // namespace
} // namespace values::test
