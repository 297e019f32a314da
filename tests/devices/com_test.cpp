// The COM bridge from Logo: methods by slot, objects made in Logo whose
// methods are Logo procedures, UTF-16 and GUID texts.
#include "kernel/host/callbacks.h"
#include "kernel/host/native_call.h"
#include "tests/engine/harness.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using enginetest::RunLines;

// The bytes of n machine words.
std::string Words(int n) {
    return std::to_string(n * int(sizeof(void*)));
}

// "at :base k" addresses word k of a block of machine words.
std::string At(const std::string& base, int k) {
    return "sum :" + base + " " + std::to_string(k * int(sizeof(void*)));
}

class ComBridge : public ::testing::Test {
  protected:
    void SetUp() override {
        enginetest::StartConsole();
        // The owner: a namespace whose handlers are defined only in it.
        int32_t key = enginetest::MakeStandAlone("thing");
        enginetest::DefineIn(key, "to greet :self :n :text\noutput sum :n strlen esw :text\nend\n"
                                  "to same :self :other\noutput difference :self :other\nend\n"
                                  "to many :self :a :b :c :d :e :f\n"
                                  "output (sum :a :b :c :d :e :f)\nend\n");
    }
    void TearDown() override {
        if (made_) enginetest::RunLines({"free :table", "free :obj"});
        host::ReleaseLibraries();
        enginetest::StopConsole();
    }
    bool made_ = false;

    // A callback object whose method table holds stubs for slots 0, 1 and 2
    // (3, 2 and 7 argument words), with handlers greet, same and many.
    std::vector<std::string> MakeObject() {
        made_ = true;
        return {"make \"table malloc " + Words(3),
                "dp :table getobjectcall 0 2",
                "dp " + At("table", 1) + " getobjectcall 1 1",
                "dp " + At("table", 2) + " getobjectcall 2 6",
                "make \"obj malloc " + Words(5),
                "dp :obj :table",
                "dp " + At("obj", 1) + " offset \"thing",
                "dp " + At("obj", 2) + " offset \"greet",
                "dp " + At("obj", 3) + " offset \"same",
                "dp " + At("obj", 4) + " offset \"many",
                "oleprim \"greet.call 0 2",
                "oleprim \"same.call 1 1"};
    }
};

// The object arrives first, the text as its UTF-16 form, and the handler's
// output comes back as the method's output.
TEST_F(ComBridge, AnObjectMadeInLogoIsCalledThroughItsMethodTable) {
    auto lines = MakeObject();
    lines.push_back("sendl greet.call :obj 40 \"abcd");
    lines.push_back("sendl same.call :obj :obj");
    EXPECT_EQ(RunLines(lines), "44\r\n0\r\n");
}

// A native client calling a method with six arguments after the object.
TEST_F(ComBridge, ANativeClientReachesTheLogoMethod) {
    auto lines = MakeObject();
    lines.push_back("dllprim \"callm \"" + std::string(NATIVE_TEST_LIBRARY) + " \"call_method6 8");
    lines.push_back("sendl callm :obj 2 1 2 3 4 5 -600");
    EXPECT_EQ(RunLines(lines), "-585\r\n");
}

TEST_F(ComBridge, TraceLinesNameOwnerHandlerAndObject) {
    auto lines = MakeObject();
    lines.push_back("oletrace \"true");
    lines.push_back("sendl same.call :obj :obj");
    lines.push_back("oletrace \"false");
    lines.push_back("sendl same.call :obj :obj");
    std::string out = RunLines(lines);
    EXPECT_EQ(out.rfind("-> thing same ", 0), 0u) << out;
    EXPECT_EQ(out.substr(out.find("\r\n") + 2), "0\r\n0\r\n");
}

TEST_F(ComBridge, RefusedInputsNameTheInput) {
    auto lines = MakeObject();
    for (const char* line :
         {"sendl greet.call 0 1 \"x", "sendl greet.call :obj [1] \"x", "oleprim \"m 0 15",
          "oleprim \"m -1 0", "sendl getobjectcall 64 0", "sendl getobjectcall 0 16"})
        lines.push_back(line);
    EXPECT_EQ(RunLines(lines), "greet.call does not like 0 as input\r\n"
                               "greet.call does not like [1] as input\r\n"
                               "oleprim does not like 15 as input\r\n"
                               "oleprim does not like -1 as input\r\n"
                               "getobjectcall does not like 64 as input\r\n"
                               "getobjectcall does not like 16 as input\r\n");
}

// Entry slot * 16 + n of one constant table, all distinct.
TEST_F(ComBridge, StubAddressesAreDistinctAndFixed) {
    std::set<intptr_t> seen;
    for (int i = 0; i < host::kStubCount; i++)
        seen.insert(host::StubAddress(i));
    EXPECT_EQ(seen.size(), size_t(host::kStubCount));
    EXPECT_EQ(RunLines({"sendl difference getobjectcall 5 3 getobjectcall 5 3"}), "0\r\n");
}

TEST_F(ComBridge, UnicodeAndEswRoundTrip) {
    EXPECT_EQ(RunLines({"make \"u unicode \"AB", "make \"a stringaddr :u",
                        "sendl (list eb :a eb sum :a 1 eb sum :a 2 eb sum :a 3 eb sum :a 4 eb sum "
                        ":a 5)",
                        "sendl esw :a"}),
              "65 0 66 0 0 0\r\nAB\r\n");
}

// In the UTF-8 character mode the text is UTF-8 itself: Cyrillic "Жё" is
// U+0416 U+0451, and a letter outside the first plane takes a surrogate pair.
TEST_F(ComBridge, UnicodeAndEswConvertUtf8InTheUtf8Mode) {
    EXPECT_EQ(
        RunLines({"setcharmode 2", "make \"u unicode \"Жё\U0001F600", "make \"a stringaddr :u",
                  "sendl (list eb :a eb sum :a 1 eb sum :a 2 eb sum :a 3 eb sum :a 4 eb sum "
                  ":a 5 eb sum :a 6 eb sum :a 7 eb sum :a 8 eb sum :a 9)",
                  "sendl esw :a", "setcharmode 0"}),
        "22 4 81 4 61 216 0 222 0 0\r\nЖё\U0001F600\r\n");
}

TEST_F(ComBridge, GuidTextsRoundTripAndBadTextsLeaveTheBytes) {
    EXPECT_EQ(RunLines({"make \"g malloc 16", "duid :g \"{00112233-4455-6677-8899-aabbccddeeff}",
                        "sendl euid :g", "sendl (list eb :g eb sum :g 4 eb sum :g 8)",
                        "duid :g \"{nonsense}", "sendl euid :g", "free :g"}),
              "{00112233-4455-6677-8899-AABBCCDDEEFF}\r\n51 85 136\r\n"
              "{00112233-4455-6677-8899-AABBCCDDEEFF}\r\n");
}

} // namespace
