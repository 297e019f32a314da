// Native calls and callbacks from Logo, against libc and a small library the
// tests build beside themselves.
#include "kernel/engine/engine.h"
#include "kernel/host/native_call.h"
#include "kernel/host/services.h"
#include "tests/engine/harness.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <string>

namespace {

using enginetest::Define;
using enginetest::RunLine;
using enginetest::RunLines;

// The pointer size, for Logo lines that lay out machine words.
const std::string W = std::to_string(sizeof(void*));

bool InProcess(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

// What a machine word of all ones reads as when a value passes whole: an
// unsigned 64-bit word keeps its bits, a 32-bit word is the signed -1.
const std::string kAllOnesWord = sizeof(void*) == 8 ? "4294967295" : "-1";

class NativeCalls : public ::testing::Test {
  protected:
    void SetUp() override { enginetest::StartConsole(); }
    void TearDown() override {
        host::ReleaseLibraries();
        enginetest::StopConsole();
    }
};

TEST_F(NativeCalls, LibcFunctionsTakeTextsAndNumbersAndGiveSignedResults) {
    EXPECT_EQ(RunLines({"dllprim \"strlen \"libc.so.6 \"strlen 1", "sendl strlen \"hello",
                        "dllprim \"abs \"libc.so.6 \"abs 1", "sendl abs -7",
                        "dllprim \"atoi \"libc.so.6 \"atoi 1", "sendl atoi \"12abc",
                        // htonl of all ones returns 0xFFFFFFFF: -1 as a 32-bit result,
                        // the unsigned word with count + 256.
                        "dllprim \"htonl32 \"libc.so.6 \"htonl 1", "sendl htonl32 4294967295",
                        "dllprim \"htonlw \"libc.so.6 \"htonl 257", "sendl htonlw -1"}),
              "5\r\n7\r\n12\r\n-1\r\n" + kAllOnesWord + "\r\n");
}

// strchr's result is a pointer: whole with count + 256, and `es` reads it.
TEST_F(NativeCalls, PointerResultsNeedTheWholeWord) {
    EXPECT_EQ(RunLines({"dllprim \"strchr \"libc.so.6 \"strchr 258",
                        "make \"s unicode \"xx", // a String outside the name table
                        "dllprim \"strcpy \"libc.so.6 \"strcpy 2", "make \"r strcpy :s \"hello",
                        "sendl es strchr :s 108"}),
              "llo\r\n");
}

// Native code writes into a String's bytes: the String shows them after the call.
TEST_F(NativeCalls, AStringPassedAsBufferReceivesWhatNativeCodeWrites) {
    EXPECT_EQ(
        RunLines({"make \"buf unicode \"abcdefgh", "dllprim \"sprintf \"libc.so.6 \"sprintf 4",
                  "sendl sprintf :buf \"|%s-%d| \"ok 42", "sendl es stringaddr :buf"}),
        "5\r\nok-42\r\n");
}

// A String passed to a native call stays where it is while a callback in the
// call allocates and compacts the heap, so native code writes into it.
TEST_F(NativeCalls, AStringStaysInPlaceWhileACallbackCompactsTheHeap) {
    Define("to churn\nrepeat 200 [make \"junk unicode \"|some text to throw away|]\n"
           "recycle\noutput 7\nend\n");
    EXPECT_EQ(RunLines({"make \"before unicode \"|garbage in front of the buffer|",
                        "make \"buf unicode \"xxxxxxxx", "make \"before 0",
                        "dllprim \"wac \"libnativetest.so \"write_after_callback 2",
                        "sendl wac :buf setcallback \"sys \"churn 0", "sendl es stringaddr :buf"}),
              "7\r\ndone\r\n");
}

// All fifteen words arrive in place, stack words included; the test library
// is found in the program's folder by its bare name.
TEST_F(NativeCalls, FifteenInputsArriveInOrder) {
    std::string line = "sendl weighted15";
    int64_t expected = 0;
    for (int i = 0; i < 15; i++) {
        line += " " + std::to_string(1000 * (i + 1) - 7);
        expected += int64_t(1000 * (i + 1) - 7) * (i + 1);
    }
    EXPECT_EQ(RunLines({"dllprim \"weighted15 \"libnativetest.so \"weighted15 271", line}),
              std::to_string(expected) + "\r\n");
}

TEST_F(NativeCalls, BadBindingsAndInputsAreRefusedNamingTheInput) {
    EXPECT_EQ(
        RunLines({"dllprim \"f \"libnosuchlibrary.so \"f 1",
                  "dllprim \"f \"libc.so.6 \"no_such_function 1",
                  "dllprim \"f \"libc.so.6 \"strlen 16", "dllprim \"f \"libc.so.6 \"strlen -1",
                  "dllprim \"strlen \"libc.so.6 \"strlen 1", "sendl strlen [a b]",
                  "sendl \"after"}),
        "dllprim does not like libnosuchlibrary.so as input\r\n"
        "dllprim does not like no_such_function as input\r\n"
        "dllprim does not like 16 as input\r\n"
        "dllprim does not like -1 as input\r\n"
        "strlen does not like [a b] as input\r\n"
        "after\r\n");
}

// Binding a name again keeps the second binding.
TEST_F(NativeCalls, BindingTwiceKeepsTheSecond) {
    EXPECT_EQ(RunLines({"dllprim \"f \"libc.so.6 \"abs 1", "dllprim \"f \"libc.so.6 \"strlen 1",
                        "sendl f \"four"}),
              "4\r\n");
}

// A library loaded by dllprim is recorded and released at shutdown; libc,
// already in the process, is neither.
TEST_F(NativeCalls, OnlyLibrariesLoadedByDllprimAreRecordedAndReleased) {
    std::string library = NATIVE_TEST_LIBRARY;
    ASSERT_FALSE(InProcess(library));
    RunLines({"dllprim \"f \"libc.so.6 \"abs 1", "dllprim \"f \"" + library + " \"weighted15 15",
              "dllprim \"g \"" + library + " \"weighted15 15"});
    EXPECT_EQ(host::RecordedLibraryCount(), 1);
    EXPECT_TRUE(InProcess(library));
    host::Shutdown(); // what `.quit` runs before the process ends
    EXPECT_EQ(host::RecordedLibraryCount(), 0);
    EXPECT_FALSE(InProcess(library));
    EXPECT_TRUE(InProcess("libc.so.6"));
}

// 31 libraries fill the table; the 32nd is refused and not loaded.
TEST_F(NativeCalls, AFullLibraryTableRefusesTheNextLibrary) {
    auto folder = std::filesystem::temp_directory_path() / "ambrel-native-table";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::vector<std::string> lines;
    for (int i = 0; i < 32; i++) {
        auto copy = folder / ("libcopy" + std::to_string(i) + ".so");
        std::filesystem::copy_file(NATIVE_TEST_LIBRARY, copy);
        lines.push_back("dllprim \"f \"" + copy.string() + " \"weighted15 15");
    }
    std::string out = RunLines(lines);
    EXPECT_EQ(out, "dllprim does not like " + (folder / "libcopy31.so").string() + " as input\r\n");
    EXPECT_EQ(host::RecordedLibraryCount(), 31);
    EXPECT_FALSE(InProcess((folder / "libcopy31.so").string()));
    host::ReleaseLibraries();
    std::filesystem::remove_all(folder);
}

// Five 32-bit numbers laid out from Logo, sorted by libc's qsort through a
// comparator handed out by setcallback.
const char* kSortSetup[] = {
    "make \"a malloc 20",
    "dl :a 50 dl sum :a 4 -3 dl sum :a 8 7 dl sum :a 12 1000 dl sum :a 16 0",
    "dllprim \"qsort \"libc.so.6 \"qsort 4",
};

std::vector<std::string> SortLines(const std::string& comparator) {
    std::vector<std::string> lines(std::begin(kSortSetup), std::end(kSortSetup));
    lines.push_back("make \"r qsort :a 5 4 setcallback \"sys \"" + comparator + " 2");
    lines.push_back("sendl (list el :a el sum :a 4 el sum :a 8 el sum :a 12 el sum :a 16)");
    lines.push_back("free :a");
    return lines;
}

TEST_F(NativeCalls, QsortSortsWithALogoComparator) {
    Define("to compare :x :y\noutput difference el :x el :y\nend\n");
    EXPECT_EQ(RunLines(SortLines("compare")), "-3 0 7 50 1000\r\n");
}

// An error in the comparator is shown, the entry gives 0, qsort returns and
// the interrupted line goes on.
TEST_F(NativeCalls, AnErrorInTheComparatorIsShownAndTheKernelGoesOn) {
    Define("to broken :x :y\noutput sum el :x :nosuch\nend\n");
    std::string out = RunLines(SortLines("broken"));
    size_t error = out.find("nosuch has no value in broken\r\n");
    ASSERT_NE(error, std::string::npos) << out;
    EXPECT_NE(out.find("1000", error), std::string::npos) << out; // the line after qsort ran
    EXPECT_EQ(RunLine("sendl \"still-here"), "still-here\r\n");
    EXPECT_EQ(engine::EngineDepth, -1);
}

// The generic entries and the window-procedure entry, called as native code
// calls them: through a method table that Logo lays out, with oleprim.
class Entries : public NativeCalls {
  protected:
    void TearDown() override {
        RunLines({"free :t", "free :o"});
        NativeCalls::TearDown();
    }
    // An object whose method 0 is `address`, called with n words after it.
    std::vector<std::string> Through(const std::string& address, int n) {
        return {"make \"t malloc " + W, "dp :t " + address, "make \"o malloc " + W, "dp :o :t",
                "oleprim \"m 0 " + std::to_string(n)};
    }
};

TEST_F(Entries, GenericEntriesPassTheirWordsSigned) {
    Define("to h0\noutput 5\nend\nto h4 :a :b :c :d\noutput (list :a :b :c :d)\nend\n"
           "to show4 :a :b :c :d\nsendl (list :b :c :d)\noutput -1\nend\n");
    auto lines = Through("setcallback \"sys \"show4 4", 3);
    lines.push_back("sendl m :o 7 -8 4294967295");
    EXPECT_EQ(RunLines(lines), "7 -8 " + kAllOnesWord + "\r\n-1\r\n");
    RunLines({"free :t", "free :o"});
    lines = Through("setcallback \"sys \"h0 0", 0);
    lines.push_back("sendl m :o");
    EXPECT_EQ(RunLines(lines), "5\r\n");
}

// A handler that outputs a list or nothing gives 0; a handler that calls
// setcallback changes the pair only until it returns.
TEST_F(Entries, NonNumberOutputsGiveZeroAndThePairIsRestored) {
    Define("to lister :o\nmake \"r setcallback \"sys \"other 1\noutput [1 2]\nend\n"
           "to other :o\noutput 9\nend\n");
    auto lines = Through("setcallback \"sys \"lister 1", 0);
    lines.push_back("sendl m :o");
    lines.push_back("sendl m :o");
    EXPECT_EQ(RunLines(lines), "0\r\n0\r\n");
}

TEST_F(Entries, WindowProcedureReadsMessageAndWparamUnsigned) {
    Define("to wndproc1 :h :m :w :l\nsendl (list :m :w :l)\noutput 77\nend\n");
    auto lines = Through("wndproc1addr", 3);
    lines.push_back("sendl m :o 32768 4294967295 -1");
    lines.push_back("sendl m :o -1 1 2");
    EXPECT_EQ(RunLines(lines), "32768 4294967295 -1\r\n77\r\n4294967295 1 2\r\n77\r\n");
}

TEST_F(NativeCalls, SetcallbackRefusesCountsOutsideZeroToFour) {
    EXPECT_EQ(RunLines({"make \"r setcallback \"sys \"x -1", "make \"r setcallback \"sys \"x 5"}),
              "setcallback does not like -1 as input\r\nsetcallback does not like 5 as input\r\n");
}

#if defined(__i386__)
// Each call must leave the stack pointer as it was, whether the callee
// removed its arguments or not; a drift would break the loop's own frame.
TEST_F(NativeCalls, CalleeCleansAndCallerCleansFunctionsBothBind) {
    EXPECT_EQ(RunLines({"dllprim \"s1 \"libnativetest.so \"subtract_stdcall 2",
                        "dllprim \"s2 \"libnativetest.so \"subtract_cdecl 2", "make \"n 0",
                        "repeat 1000 [make \"n sum :n sum s1 10 3 s2 10 4]", "sendl :n"}),
              "13000\r\n");
}
#endif

} // namespace
