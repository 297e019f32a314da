// The whole registry after set-up: every name of the vocabulary is bound in
// `sys` (or, for the infix operators, in `prim`) with its kind and input
// count, and nothing else is bound there.
#include "kernel/host/services.h"
#include "kernel/start/start.h"
#include "kernel/values/values.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>

namespace {

using namespace values;

// The values run from 0 to 3 and index the four counters in the size test, so a fifth kind needs a
// larger array there as well as a case in Wanted.
enum Kind { kFixed, kVariadic, kSpecialForm, kInfix };

// One row states how a name must be bound. Wanted turns the row into the same key, type and aux
// form that BoundNames collects, so the two sides can be compared field by field.
struct Expected {
    // Written in the vocabulary's own letter case, as in closeRecord or speakDBCS. Both sides go
    // through Lower before they are compared, so a binding that differs only in case still
    // matches.
    const char* name;
    // Decides both the namespace and the type tag that are expected; the count plays no part in
    // either.
    Kind kind;
    int count; // inputs; an infix operator's (negative) precedence
};

// clang-format off
const Expected kNames[] = {
    {"(", kSpecialForm, 0},
    {")", kSpecialForm, 0},
    {"goto", kSpecialForm, 2},
    {"pause", kSpecialForm, 0},
    {"co", kSpecialForm, 0},
    {"repeat", kSpecialForm, 2},
    {"run", kSpecialForm, 1},
    {"if", kSpecialForm, 2},
    {"ifelse", kSpecialForm, 3},
    {"stop", kSpecialForm, 0},
    {"output", kSpecialForm, 1},
    {"op", kSpecialForm, 1},
    {"let", kSpecialForm, 1},
    {"dispatch", kSpecialForm, 2},
    {"selectq", kSpecialForm, 2},
    {"ask", kSpecialForm, 2},
    {".ask", kSpecialForm, 2},
    {"carefully", kSpecialForm, 2},
    {"loop", kSpecialForm, 1},
    {"dotimes", kSpecialForm, 2},
    {"dolist", kSpecialForm, 2},
    {"waituntil", kSpecialForm, 1},
    {"lock", kSpecialForm, 1},
    {"unlock", kSpecialForm, 1},
    {"askl", kSpecialForm, 2},
    {".prim", kSpecialForm, 1},
    {"unwind-protect", kSpecialForm, 2},
    {"core-core", kSpecialForm, 2},
    {"+", kInfix, -2},
    {"-", kInfix, -2},
    {"*", kInfix, -3},
    {"/", kInfix, -3},
    {"=", kInfix, -1},
    {">", kInfix, -1},
    {"<", kInfix, -1},
    {"sum", kVariadic, 2},
    {"product", kVariadic, 2},
    {"and", kVariadic, 2},
    {"or", kVariadic, 2},
    {"se", kVariadic, 2},
    {"sentence", kVariadic, 2},
    {"list", kVariadic, 2},
    {"word", kVariadic, 2},
    {"#word", kVariadic, 2},
    {"setspecialsym", kFixed, 2},
    {"launch", kFixed, 1},
    {"pask", kFixed, 3},
    {"pwho", kFixed, 0},
    {"pause#", kFixed, 1},
    {"resume#", kFixed, 1},
    {"paused?", kFixed, 1},
    {"pstop#", kFixed, 1},
    {"startup-message", kFixed, 0},
    {"ppause", kFixed, 0},
    {"pcontinue", kFixed, 0},
    {"set", kFixed, 3},
    {"get", kFixed, 2},
    {"#", kFixed, 1},
    {"availprocess?", kFixed, 1},
    {"expected-to-output?", kFixed, 0},
    {"getnargs", kFixed, 2},
    {"getarglist", kFixed, 2},
    {"setdelay", kFixed, 1},
    {"plugin?", kFixed, 0},
    {"casingaddr", kFixed, 0},
    {"getstringerror", kFixed, 4},
    {"errorsym", kFixed, 0},
    {"errormessage", kFixed, 0},
    {"error", kFixed, 3},
    {"coreerrormessage", kFixed, 0},
    {"stringrecord", kFixed, 0},
    {"true", kFixed, 0},
    {"false", kFixed, 0},
    {"!", kFixed, 1},
    {"evalstring", kFixed, 1},
    {"eraseproclist", kFixed, 1},
    {"proclist", kFixed, 0},
    {"evalcore", kFixed, 2},
    {"bpt", kFixed, 2},
    {"trace", kFixed, 2},
    {"untrace", kFixed, 2},
    {"systemtrace", kFixed, 1},
    {"hexout", kFixed, 1},
    {"diff", kFixed, 2},
    {"difference", kFixed, 2},
    {"quotient", kFixed, 2},
    {"mul", kFixed, 2},
    {"equal?", kFixed, 2},
    {"identical?", kFixed, 2},
    {">>", kFixed, 2},
    {"greater?", kFixed, 2},
    {"<<", kFixed, 2},
    {"less?", kFixed, 2},
    {"1+", kFixed, 1},
    {"minus", kFixed, 1},
    {"int", kFixed, 1},
    {"round", kFixed, 1},
    {"remainder", kFixed, 2},
    {"div", kFixed, 2},
    {"sqrt", kFixed, 1},
    {"cos", kFixed, 1},
    {"sin", kFixed, 1},
    {"tan", kFixed, 1},
    {"abs", kFixed, 1},
    {"power", kFixed, 2},
    {"arctan", kFixed, 1},
    {"pi", kFixed, 0},
    {"exp", kFixed, 1},
    {"ln", kFixed, 1},
    {"log", kFixed, 1},
    {"atan2", kFixed, 2},
    {"random", kFixed, 1},
    {".rerandom", kFixed, 1},
    {"rerandom", kFixed, 0},
    {"not", kFixed, 1},
    {"eq", kFixed, 2},
    {"number?", kFixed, 1},
    {"hw", kFixed, 1},
    {"lw", kFixed, 1},
    {"extend", kFixed, 1},
    {"elw", kFixed, 1},
    {"ehw", kFixed, 1},
    {"min", kFixed, 2},
    {"max", kFixed, 2},
    {"logand", kFixed, 2},
    {"logior", kFixed, 2},
    {"logxor", kFixed, 2},
    {"lsh", kFixed, 2},
    {"ascii", kFixed, 1},
    {"makelist", kFixed, 1},
    {"makestring", kFixed, 1},
    {"copylist", kFixed, 1},
    {"removeitempos", kFixed, 2},
    {"insertitem", kFixed, 3},
    {"removeitem", kFixed, 2},
    {"itempos", kFixed, 2},
    {"member?", kFixed, 2},
    {"reverse", kFixed, 1},
    {"setitem", kFixed, 3},
    {"setnth", kFixed, 3},
    {"word?", kFixed, 1},
    {"list?", kFixed, 1},
    {"first", kFixed, 1},
    {"last", kFixed, 1},
    {"butfirst", kFixed, 1},
    {"lowercase", kFixed, 1},
    {"bf", kFixed, 1},
    {"butlast", kFixed, 1},
    {"bl", kFixed, 1},
    {"fput", kFixed, 2},
    {"lput", kFixed, 2},
    {"item", kFixed, 2},
    {"nth", kFixed, 2},
    {"char", kFixed, 1},
    {"alphaless?", kFixed, 2},
    {"count", kFixed, 1},
    {"empty?", kFixed, 1},
    {".word", kFixed, 2},
    {"readfromstring", kFixed, 1},
    {"readmemory", kFixed, 2},
    {"parse", kFixed, 1},
    {"string", kFixed, 1},
    {"bstring", kFixed, 1},
    {"bparse", kFixed, 1},
    {"unparse", kFixed, 1},
    {"numtostring", kFixed, 1},
    {"stringtonum", kFixed, 1},
    {"name?", kFixed, 1},
    {"primitive?", kFixed, 1},
    {"primitives", kFixed, 1},
    {"copydef", kFixed, 4},
    {"names", kFixed, 1},
    {"clearnames", kFixed, 1},
    {"clearname", kFixed, 2},
    {"local", kFixed, 1},
    {"gmake", kFixed, 2},
    {"gthing", kFixed, 1},
    {"gname?", kFixed, 1},
    {"make", kFixed, 2},
    {"name", kFixed, 2},
    {"thing", kFixed, 1},
    {"defined?", kFixed, 2},
    {"define", kFixed, 4},
    {"rthing", kFixed, 2},
    {"rmake", kFixed, 3},
    {"rremove", kFixed, 2},
    {"eraseproc", kFixed, 2},
    {"who", kFixed, 0},
    {"sender", kFixed, 0},
    {"object", kFixed, 1},
    {"clone", kFixed, 2},
    {"kill-object", kFixed, 1},
    {"object?", kFixed, 1},
    {"recycle", kFixed, 0},
    {"space", kFixed, 0},
    {"freespace", kFixed, 0},
    {"malloc", kFixed, 1},
    {"memcpy", kFixed, 3},
    {"memset", kFixed, 3},
    {"replacchars", kFixed, 2},
    {"removelf", kFixed, 2},
    {"free", kFixed, 1},
    {"sym", kFixed, 1},
    {"offset", kFixed, 1},
    {"type", kFixed, 1},
    {"hash", kFixed, 1},
    {"dd", kFixed, 2},
    {"ed", kFixed, 1},
    {"dl", kFixed, 2},
    {"el", kFixed, 1},
    {"dw", kFixed, 2},
    {"ew", kFixed, 1},
    {"db", kFixed, 2},
    {"eb", kFixed, 1},
    {"ds", kFixed, 2},
    {"es", kFixed, 1},
    {"esl", kFixed, 2},
    {"strlen", kFixed, 1},
    {"stringaddr", kFixed, 1},
    {"filesize", kFixed, 1},
    {"filetostring", kFixed, 1},
    {"filetomemory", kFixed, 1},
    {"filetoglobal", kFixed, 1},
    {"memorytofile", kFixed, 3},
    {"savestring", kFixed, 2},
    {".quit", kFixed, 0},
    {"fload", kFixed, 1},
    {"eload", kFixed, 1},
    {"encodefile", kFixed, 2},
    {"file?", kFixed, 1},
    {"openwritehandle", kFixed, 1},
    {"openwritefile", kFixed, 2},
    {"openfilew", kFixed, 1},
    {"openrecord", kFixed, 1},
    {"writeitem", kFixed, 3},
    {"writeitemstring", kFixed, 2},
    {"writeitemkey", kFixed, 1},
    {"appenditemdata", kFixed, 2},
    {"closeRecord", kFixed, 0},
    {"closewrite", kFixed, 0},
    {"openreadhandle", kFixed, 1},
    {"openreadfile", kFixed, 1},
    {"openfilemap", kFixed, 2},
    {"closeread", kFixed, 0},
    {"keystring", kFixed, 2},
    {"keydata", kFixed, 2},
    {"&key", kFixed, 2},
    {"recordkey", kFixed, 1},
    {"recorddata", kFixed, 1},
    {"recordlength", kFixed, 1},
    {"&recorddata", kFixed, 1},
    {"copyrecorddata", kFixed, 3},
    {"openfiler", kFixed, 1},
    {"openmemoryr", kFixed, 1},
    {"fileread", kFixed, 0},
    {"closefile", kFixed, 0},
    {"dllprim", kFixed, 4},
    {"wndproc1addr", kFixed, 0},
    {"setcallback", kFixed, 3},
    {"timer", kFixed, 0},
    {"resett", kFixed, 0},
    {"wait", kFixed, 1},
    {"sleep", kFixed, 1},
    {"midiopen", kFixed, 0},
    {"midiclose", kFixed, 0},
    {"setmidievent", kFixed, 1},
    {"midievent", kFixed, 0},
    {"midibuffer", kFixed, 0},
    {"mididev", kFixed, 0},
    {"mousetrap", kFixed, 1},
    {"mousetrappos", kFixed, 0},
    {"mousetrappos?", kFixed, 0},
    {"speakDBCS", kFixed, 1},
    {"setmainargs", kFixed, 2},
    {"getmainargs", kFixed, 1},
    {"getmaininstance", kFixed, 0},
    {"setmessagewindow", kFixed, 1},
    {"geturl", kFixed, 2},
    {"bootprefix", kFixed, 0},
    {"setprefix", kFixed, 1},
    {"chdir", kFixed, 1},
    {"charsize", kFixed, 1},
    {"chartype", kFixed, 1},
    {"oleprim", kFixed, 3},
    {"unicode", kFixed, 1},
    {"esw", kFixed, 1},
    {"euid", kFixed, 1},
    {"duid", kFixed, 2},
    {"getobjectcall", kFixed, 2},
    {"oletrace", kFixed, 1},
    {".tcpinit", kFixed, 0},
    {".debug", kFixed, 2},
    {".serialinit", kFixed, 2},
    {".setbaud", kFixed, 3},
    {".rtsenable", kFixed, 1},
    {"sendl", kFixed, 1},
    {"send", kFixed, 1},
    {".recc", kFixed, 0},
    {".send", kFixed, 1},
    {".clearcom", kFixed, 0},
    {"readstring", kFixed, 0},
    // Beyond the original: machine words, and the character mode.
    {"dp", kFixed, 2},
    {"ep", kFixed, 1},
    {"charmode", kFixed, 0},
    {"setcharmode", kFixed, 1},
};
// clang-format on

struct Found {
    // Either kKeySys or kKeyPrim, because BoundNames skips records under other keys.
    int32_t key;
    uint32_t type;
    // Signed, so that the precedence of an infix operator compares equal to the negative number in
    // its row, such as -3 for the * operator.
    int32_t aux;
};

// Takes its text by value, so the folding changes a copy and the caller's string stays as it was.
std::string Lower(std::string text) {
    // Each char is widened through unsigned char because tolower is undefined for negative values
    // other than EOF, which a plain char above 127 can give where char is signed.
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Every (name, key) record of `sys` and `prim` that holds a value.
std::map<std::string, Found> BoundNames() {
    // Keyed by the folded name. The map is ordered, so names left over at the end of the test are
    // reported in sorted order.
    std::map<std::string, Found> found;
    // The table is a set of chains linked by record index, and index 0 ends a chain. An empty
    // chain has a head of 0 and its inner loop does not run at all.
    for (uint32_t chain = 0; chain < kBindingChains; chain++)
        for (uint32_t r = ChainHeads[chain]; r; r = BindingTable[r].next) {
            const BindingRecord& record = BindingTable[r];
            // Bindings under other keys are passed over, so the test makes no claim about what
            // else set-up binds elsewhere.
            if (record.key != kKeySys && record.key != kKeyPrim) continue;
            // The self-name locator is no word: it holds the namespace's name.
            if (record.value.type == Nothing || record.name == kSelfNameLocator) continue;
            std::string name = Lower(NameOf(record.name));
            // Looked up before the assignment below, which would hide a repeat by overwriting it.
            // It catches a name bound in both namespaces, and also two names in one namespace that
            // differ only in letter case. The check is not fatal, so the walk goes on and the
            // later record is the one kept.
            EXPECT_EQ(found.count(name), 0u) << name << " is bound twice";
            found[name] = Found{record.key, record.value.type, int32_t(record.value.aux)};
        }
    return found;
}

// Infix operators share the Primitive type with fixed-count names and are told apart by their key.
// For example, the row for + gives kKeyPrim, Primitive, -2, while the row for sum gives kKeySys,
// VariadicPrimitive, 2.
Found Wanted(const Expected& e) {
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when a kind is added.
    switch (e.kind) {
    case kFixed: return {kKeySys, Primitive, e.count};
    case kVariadic: return {kKeySys, VariadicPrimitive, e.count};
    case kSpecialForm: return {kKeySys, SpecialForm, e.count};
    case kInfix: return {kKeyPrim, Primitive, e.count};
    }
    // Reached only when the kind matches none of the cases. The result is then all zeros, and the
    // function still returns a value on every path.
    return {};
}

TEST(Registry, EveryNameIsBoundWithItsKindAndCountAndNothingElse) {
    start::SetupKernel();
    std::map<std::string, Found> found = BoundNames();
    for (const Expected& e : kNames) {
        auto it = found.find(Lower(e.name));
        if (it == found.end()) {
            ADD_FAILURE() << e.name << " is not bound";
            continue;
        }
        Found want = Wanted(e);
        EXPECT_EQ(it->second.key, want.key) << e.name;
        EXPECT_EQ(it->second.type, want.type) << e.name;
        EXPECT_EQ(it->second.aux, want.aux) << e.name;
        found.erase(it);
    }
    for (const auto& [name, f] : found)
        ADD_FAILURE() << name << " is bound in " << (f.key == kKeySys ? "sys" : "prim")
                      << " but is not in the vocabulary";
    host::Shutdown();
}

// Looks only at the table and needs no kernel. It covers what the test above cannot see: if a name
// vanished from the kernel and from the table together, that comparison would still pass, but a
// count here would drop.
TEST(Registry, TheVocabularyHasItsSpecifiedSize) {
    // The empty braces set all four counters to zero before they are incremented.
    int kinds[4] = {};
    for (const Expected& e : kNames)
        kinds[e.kind]++;
    EXPECT_EQ(kinds[kSpecialForm], 28);
    EXPECT_EQ(kinds[kInfix], 7);
    EXPECT_EQ(kinds[kVariadic], 9);
    // The fixed-count names come to 261, which with 28 special forms, 7 infix operators and 9
    // variadic names makes 305 rows. Adding or removing a name means changing its row and the
    // matching count together.
    EXPECT_EQ(kinds[kFixed], 257 + 4); // with dp, ep, charmode and setcharmode
}

} // namespace
