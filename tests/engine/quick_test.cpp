// The quick evaluation of simple expressions: every program gives the same
// output with it and without it, and a cached analysis is never used after
// the list it was made from changed in place or a definition changed.
#include "tests/engine/harness.h"

#include "kernel/engine/engine.h"
#include "kernel/engine/registry.h"
#include "kernel/reader/printer.h"
#include "kernel/values/values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using enginetest::RunLines;
using enginetest::RunLinesWithPrompts;

constexpr const char* kProcedures =
    "to twice :x\noutput sum :x :x\nend\n"
    // (Not pure, for the `make`: the loop runs them. Each chosen list is a
    // lone return but the last two's.)
    "to retif :x\nmake \"seen :x\nif less? :x 3 [output :x]\n"
    "ifelse equal? :x 5 [stop] [output word :x \"b]\nend\n"
    "to retmore :x\nmake \"seen :x\nif less? :x 3 [output :x sendl 9]\noutput 0\nend\n"
    "to retbad :x\nmake \"seen :x\nif less? :x 3 [output :nosuch]\noutput 0\nend\n"
    "to f :x\noutput sum :x 1\nend\n"
    "to swap\nevalstring \"|to f :x\noutput product :x 10\nend|\nend\n"
    "to swapped\nswap\noutput 0\nend\n"
    "to countdown :n\nif less? :n 1 [output 0]\n"
    "output sum 1 countdown difference :n 1\nend\n"
    "to noout\nmake \"z 1\nend\n"
    "to showv\nsendl :v\nend\n"
    "to withv :v\nshowv\nend\n"
    "to hidev\nlocal \"v\nshowv\nend\n"
    "to bump :x\nmake \"x sum :x 1\nif greater? :x 3 [stop]\nsendl :x\nend\n"
    "to pfib :n\nif less? :n 2 [output :n]\n"
    "output sum pfib difference :n 1 pfib difference :n 2\nend\n"
    "to iseven :n\nif equal? :n 0 [output \"true]\noutput isodd difference :n 1\nend\n"
    "to isodd :n\nif equal? :n 0 [output \"false]\noutput iseven difference :n 1\nend\n"
    "to pick :x\nifelse equal? :x 0 [output \"zero] [if \"true [output fput :x [y]]]\nend\n"
    "to badleaf :n\nif equal? :n 0 [output first []]\noutput sum 1 badleaf difference :n 1\nend\n"
    "to maybe :n\nif equal? :n 1 [output 1]\nend\n"
    "to usesv :x\noutput sum :x :v\nend\n"
    "to twoname :a :a\noutput :a\nend\n"
    "to addboth :firstinput :secondinput\noutput sum :firstinput :secondinput\nend\n"
    "to addup :n\nmake \"t 0\nrepeat :n [make \"t sum :t :n]\noutput :t\nend\n"
    "to addlocal :n\nlocal \"t\nmake \"t 0\nrepeat :n [make \"t sum :t 1]\noutput :t\nend\n"
    "to total :l\nif empty? :l [output 0]\noutput sum first :l total bf :l\nend\n"
    "to firsts :l\nif empty? :l [output []]\noutput fput first first :l firsts butfirst :l\nend\n"
    "to keepless :p :l\nif empty? :l [output []]\n"
    "if less? first :l :p [output fput first :l keepless :p bf :l]\noutput keepless :p bf :l\nend\n"
    "to firstless :l :n\noutput less? first :l first first :n\nend\n"
    "to tally :n :acc\nif less? :n 1 [output :acc]\n"
    "ifelse equal? remainder :n 3 0 [output tally difference :n 1 fput :n :acc] "
    "[output tally difference :n 1 :acc]\nend\n"
    "to vowelsin :w :acc\nif empty? :w [output :acc]\n"
    "if member? first :w \"aeiou [output vowelsin butfirst :w sum :acc 1]\n"
    "output vowelsin butfirst :w :acc\nend\n"
    "to classify :x\nifelse less? :x 0 [if equal? :x 1 [output 0]] [output \"pos]\n"
    "output \"neg\nend\n"
    "to refill :x\noutput fput \"z butfirst fput :x [a b]\nend\n"
    "to lastchar :c :w\nif empty? :w [output :c]\noutput lastchar first :w butfirst :w\nend\n"
    "to deeptail :n :acc\nif less? :n 1 [output :acc]\noutput deeptail difference :n 1 "
    "sum 1 sum 1 sum 1 sum 1 sum 1 sum 1 sum 1 sum 1 sum 1 sum 1 f :acc\nend\n"
    "to viafirst :x\noutput twice sum first [1] :x\nend\n"
    "to buildlocal :n\nlocal \"w\nmake \"w \"||\nrepeat :n [make \"w word :w \"q]\noutput :w\nend\n"
    "to TraceStart :object :name :depth\nsendl :name\nend\n"
    "to TraceEnd :object :name :depth :out? :out\nsendl :out\nend\n";

// `scratch` prints what the instructions before it left in the scratch
// Cells that the loop writes as the steps would (a value, or the type of a
// Cell that does not print): the loop and the steps must leave the same.
void PrintScratch() {
    using namespace values;
    for (const Cell* cell : {&WorkCell1, &WorkCell2, &TmpCell}) {
        switch (cell->type) {
        case Word:
        case Number:
        case List:
        case EmptyList:
        case QuotedWord:
        case ColonWord:
        case Boolean:
        case String: reader::PrintValue(cell); break;
        default: reader::PrintText(("type " + std::to_string(cell->type)).c_str());
        }
        reader::PrintText(" | ");
    }
    reader::PrintText("\r\n");
    MakeCell(Nothing, 0, 0, &ResultCell);
}

void StartQuickConsole() {
    enginetest::StartConsole(); // the whole vocabulary, pure primitives marked
    enginetest::Define(kProcedures);
    engine::RegisterPrimitive("scratch", 0, PrintScratch);
}

class Quick : public ::testing::Test {
  protected:
    void SetUp() override {
        engine::QuickEvaluation = true;
        StartQuickConsole();
    }
    void TearDown() override {
        engine::QuickEvaluation = true;
        enginetest::StopConsole();
    }

    // The output of the lines run by the ordinary steps alone, on a fresh
    // kernel.
    std::string RunSlowly(const std::vector<std::string>& lines) {
        engine::QuickEvaluation = false;
        enginetest::StopConsole();
        StartQuickConsole();
        std::string out = RunLinesWithPrompts(lines);
        engine::QuickEvaluation = true;
        return out;
    }
};

// Programs whose output (errors and their messages included) must not
// depend on the quick path.
TEST_F(Quick, GivesTheSameOutputAsTheOrdinarySteps) {
    const std::vector<std::vector<std::string>> programs = {
        {"make \"i 0", "repeat 5 [make \"i sum :i 1]", "sendl :i"},
        {"sendl countdown 20", "sendl twice twice 3", "sendl f sum 1 2"},
        {"sendl sum :nosuch 1", "sendl f :nosuch", "sendl sum 1 noout"},
        {"sendl sum 1 make \"x 2", "sendl sum 1", "sendl (sum 1 2 3)"},
        {"sendl \"a 5", "make \"l [sendl sum 1 2 sendl first]", "run :l"},
        {"sendl sum 1 2 3", "sendl [a b] ", "sendl item 2 [a b c]"},
        {"repeat 2 [sendl sum 1 difference 5 item 1 [7]]", "sendl sum \"a 1"},
        {"make \"n 0", "repeat 4 [sendl f 2 make \"n sum :n 1 if equal? :n 2 [swap]]"},
        // A pure part run again and again with nothing between that writes
        // (its steps laid out at the second run), and what ends that: a
        // variable that changes kind or loses its value, a list changed in
        // place, a procedure in the part defined anew.
        {"make \"x 5", "make \"out []",
         "repeat 4 [make \"out fput char sum 97 remainder sum 13 difference :x 2 26 :out "
         "make \"x sum :x 1]",
         "sendl :out", "make \"x \"a",
         "repeat 2 [make \"out fput char sum 97 remainder sum 13 difference :x 2 26 :out]",
         "sendl errormessage", "make \"l [1 2 3]",
         "make \"b [make \"out fput word item 2 :l twice count :l :out]", "repeat 3 :b",
         "setitem 2 :l \"z", "repeat 3 :b", "sendl :out", "define \"sys \"twice [x] [output 7]",
         "repeat 3 :b", "sendl first :out", "clearname \"sys \"x",
         "repeat 2 [make \"out fput sum 1 difference :x 2 :out]", "sendl errormessage"},
        // A procedure that returns from a list its `if` or `ifelse` chose:
        // a value, `stop`, a list with more after the return, a value with
        // no value, and the same procedures traced.
        {"repeat 2 [sendl retif 1 sendl retif 7]", "sendl retif 5", "sendl errormessage", "retif 5",
         "sendl retmore 2", "sendl retbad 2", "sendl errormessage", "trace \"retif",
         "repeat 2 [sendl retif 2 sendl retif 8]", "untrace \"retif", "sendl :seen"},
        // Fast operations nested in one another, made by the loop: `first` of
        // a list, of an empty list and of a word, a word where a number goes,
        // a quotient by zero, a comparison, and a value that changes kind.
        {"make \"n [5 6]", "make \"e []", "make \"w \"abc",
         "repeat 3 [sendl sum difference first :n 1 product 2 first :n make \"n butfirst :n]",
         "repeat 2 [sendl sum difference first :e 1 2]", "sendl errormessage",
         "sendl sum difference first :w 1 2", "sendl errormessage",
         "repeat 2 [sendl equal? difference 7 first [3] product 2 2]",
         "sendl sum quotient 1 difference 2 2 3", "sendl errormessage", "make \"k 1",
         "repeat 3 [if less? sum :k difference :k 1 4 [sendl :k] make \"k \"x]",
         "sendl errormessage"},
        // An error while the inputs of a call are collected, inside a pause
        // that ends with the lines: the input last collected is where the
        // steps leave it, and the error after it names the same word.
        {"to stepper :x", "sendl :x", "pause", "sendl sum :x 1", "end", "stepper 5",
         "bpt \"sys trace \"true"},
        // Parenthesised variadic calls: inputs that are leaves, calls,
        // procedures, nested parentheses and none at all; an input that gives
        // nothing, a definition changed while the inputs are read, a `)`
        // missing at the list's end, and an expression in parentheses.
        {"make \"i 0",
         "repeat 3 [make \"l (list :i sum :i 1 (word \"a :i) twice :i) make \"i sum :i 1]",
         "sendl :l", "sendl (sum 1 2 3 f 4)", "sendl (list)", "sendl (list 1 noout 3)",
         "repeat 2 [sendl (se [a] (list \"b (list \"x) \"c) \"d)]", "sendl (list 1 2",
         "sendl (list f 1 swapped f 1)", "sendl (list 1 2) 3", "sendl (first [a b])",
         "sendl (sum 1)", "repeat 2 [make \"m (list :nosuch 1)]",
         "sendl (list \"a (list \"b first []))",
         // (Built up in place with a parenthesised piece, and copied where
         // another Cell holds the list or word.)
         "make \"m [] repeat 3 [make \"m fput (list :i 1) :m]", "make \"n :m",
         "repeat 2 [make \"m lput (se 2 [3]) :m]", "sendl :n", "sendl :m",
         "make \"t \"|| repeat 40 [make \"t word :t (word \"ab :i)]", "sendl count :t"},
        // Many lists made while the program runs: more entries than the
        // analysed forms keep at once, so they are made again in rounds.
        {"make \"x 0", "repeat 12000 [run se [make \"x sum :x] 1]", "sendl :x",
         "repeat 3000 [run se [make \"x sum :x] (list 1 sendl :x)]"},
        // A local made without a value and read in a loop: it has none,
        // the second call as the first.
        {"to grow :n", "local \"w", "repeat :n [make \"w word :w \"q]", "output :w", "end",
         "sendl grow 6", "sendl grow 6"},
        // Pure parts that raise are run again by the steps, which raise.
        {"make \"x first []", "sendl errorsym", "sendl sum 1 first []", "sendl errormessage"},
        {"make \"x sum \"a 1", "make \"y sum \"3 4", "sendl :y", "sendl :x", "sendl :nosuch"},
        {"make \"x sum 1 :nosuch", "sendl fput 1 first [[] x]", "sendl count bf \"abc"},
        // Forms, nested user calls and locals made from the quick path.
        {"if less? 1 2 [sendl \"yes]", "ifelse greater? 1 2 [sendl 1] [sendl 2]",
         "repeat sum 1 1 [sendl \"r]", "sendl sum twice 2 twice 3", "sendl twice sum 1 twice 2"},
        {"make \"x 10", "bump 1", "bump 3", "sendl :x", "if less? \"a 2 [sendl 1]"},
        // `make "v fput/lput/word ... :v` whose piece the steps make: added in
        // place only where the variable and the input alone hold the value.
        {"make \"l [] make \"k 0", "repeat 3 [make \"k sum :k 1 make \"l fput run [:k] :l]",
         "sendl :l", "make \"m :l make \"l lput run [4] :l", "sendl :m", "sendl :l",
         "make \"l fput run [:l] :l", "sendl :l", "make \"w \"abcdefghijklmnopqrstuvwxyz",
         "repeat 3 [make \"w word :w :w]", "repeat 2 [make \"w word :w run [\"!]]",
         "sendl count :w", "sendl last :w", "make \"v :w make \"w word :w run [\"?]",
         "sendl count :v", "sendl count :w", "make \"n 5 make \"n fput run [1] :n"},
        // Fast operations nested in one another, and where they give way.
        {"make \"l [[3 4] 5 [a]]", "sendl difference first first :l 1",
         "sendl less? first bf :l first first :l", "sendl sum first last :l 1",
         "sendl empty? bf bf bf :l", "sendl first bf first :l", "sendl equal? first first :l 3",
         "sendl sum first first bf :l 1", "sendl product difference 7 first first :l sum 1 1",
         "make \"n sum first first :l product 2 first bf :l", "sendl :n"},
        // `remainder`, `quotient` and `int` made by the loop where their
        // handlers would not raise, and by the handlers where they would
        // (rounding, a divisor that rounds to zero, out of range, a word).
        {"sendl remainder 7 3",
         "sendl remainder -7 3",
         "sendl remainder 7.5 2",
         "sendl remainder 7 -1",
         "sendl remainder -2147483648 -1",
         "sendl remainder 7 0.3",
         "sendl errormessage",
         "sendl remainder 7 0",
         "sendl remainder 3e9 2",
         "sendl errormessage",
         "sendl remainder \"8 3",
         "sendl remainder -0.4 3",
         "sendl quotient 7 2",
         "sendl quotient 1 0",
         "sendl errormessage",
         "sendl quotient minus 0 5",
         "sendl int 3.7",
         "sendl int -3.7",
         "sendl int 3e9",
         "sendl errormessage",
         "sendl int \"4.5",
         "sendl int quotient 100 7",
         "make \"x 1",
         "repeat 5 [make \"x remainder sum product :x 7919 13 10007]",
         "sendl :x",
         "repeat 2 [make \"y remainder :x sum -2 2]",
         "sendl errormessage",
         "sendl tally 20 []"},
        // `ifelse` entering its chosen list directly, or not.
        {"ifelse \"true [sendl 1] [sendl 2]", "ifelse \"FALSE [sendl 1] [sendl 2]",
         "ifelse 3 [sendl 1] [sendl 2]", "ifelse \"true [] [sendl 2]", "ifelse false [sendl 1] []",
         "sendl run [ifelse \"true [3] [4]]", "make \"k 0",
         "repeat 3 [make \"k sum :k 1 ifelse equal? :k 2 [sendl \"two] [sendl :k]]",
         "ifelse \"true [sendl first []] [sendl 2]", "sendl errorsym",
         "ifelse less? 1 2 [stop] [0]"},
        // A variable read at one place, through the records found last time,
        // while procedures bind and unbind the same name around it.
        {"make \"v 1", "repeat 2 [showv withv 5 showv]", "hidev", "showv", "withv 7"},
        {"sendl sum minus 0 minus 0", "sendl product minus 0 1", "sendl difference 0 0",
         "sendl less? 2 \"10", "sendl greater? 1e300 -1e300", "sendl sum 1e308 1e308"},
        {"sendl equal? minus 0 0", "sendl equal? 0.3 sum 0.1 0.2", "sendl equal? 3 sum 1 2",
         "sendl equal? 1 \"1", "sendl equal? 2.5 2.5", "sendl equal? 1e308 product 1e308 10"},
        // Procedures that only compute a value, run directly, and what
        // makes them take the ordinary steps: errors deep inside, no output,
        // a variable of the caller, recursion deeper than the value stack.
        {"sendl pfib 15", "sendl iseven 7", "sendl isodd 10", "sendl pick 0", "sendl pick 3",
         "sendl twoname 1 2", "make \"r pfib 10 sendl :r"},
        {"sendl badleaf 20", "sendl errormessage", "sendl maybe 1", "sendl maybe 2",
         "sendl sum 1 maybe 3"},
        {"make \"v 5", "sendl usesv 1", "sendl withv 2", "sendl countdown 2000",
         "sendl countdown 4000", "sendl countdown 100"},
        {"sendl pfib \"a", "sendl pick \"x", "sendl iseven 3.5", "sendl pfib 2"},
        // A procedure that outputs a call of itself runs it as its next
        // pass, and still gives up where the nested calls of the ordinary
        // steps would run out of room, or on an error in a late pass.
        {"sendl tally 12 []", "sendl count tally 1500 []", "sendl count tally 30000 []",
         "sendl errormessage", "sendl tally 4 \"x", "sendl tally \"a []", "sendl errormessage",
         "sendl vowelsin \"education 0", "sendl vowelsin [a b i] 0", "sendl vowelsin [a [b]] 0",
         "sendl errormessage", "make \"l [9 8] sendl tally 4 :l sendl :l"},
        // Lists taken apart and built in them, words and errors included.
        {"sendl total [1 2 3]", "sendl total \"123", "sendl total \"abc", "sendl errormessage",
         "sendl total [1 [2] 3]", "sendl firsts [[a b] [c] d]", "sendl firsts [[a] []]",
         "sendl errormessage", "sendl keepless 5 [7 1 9 3 5 2]", "sendl empty? bf [a]",
         "make \"l [4 1 6] sendl keepless 5 :l sendl :l"},
        {"sendl firstless [1 2] [[3]]",
         "sendl firstless \"52 [6]",
         "sendl firstless [7] \"3",
         "sendl firstless [] [1]",
         "sendl errormessage",
         "sendl firstless [[1]] [2]",
         "sendl firstless [1] [[]]",
         "sendl firsts \"abc",
         "sendl total 45",
         "sendl total \"||",
         "sendl viafirst 2",
         "sendl deeptail 5 0",
         "sendl deeptail 3 \"a",
         "sendl lastchar 0 \"xyz",
         "sendl lastchar 0 [p [q]]",
         "make \"q [1 2] sendl refill :q sendl :q",
         "sendl refill \"p",
         "sendl classify -1",
         "sendl classify 1",
         "sendl viafirst \"a",
         "sendl errormessage"},
        // The binding records an ordinary call leaves are there after a
        // direct one too.
        {"sendl last freespace", "sendl addboth 1 2", "sendl last freespace"},
        // Loops of `make`s run directly, and where they hand back to the
        // ordinary steps: an error in some pass, a variable without a value,
        // a procedure's own and local variables, an empty repeat.
        {"make \"k 0", "repeat 5 [make \"k sum :k 1 make \"x item :k [a b c]]", "sendl :k",
         "sendl :x", "repeat 2 [make \"y sum :nosuch 1]", "sendl errormessage"},
        {"make \"t 7", "sendl addup 4", "sendl addlocal 3", "sendl :t", "repeat 0 [make \"t 1]",
         "make \"t 3", "repeat 3 [make \"t pfib sum :t 2]", "sendl :t",
         "repeat 2 [make \"t 1 sendl :t]"},
        // Counting steps done on the variable's own Cell: the handlers'
        // order of operations (minus zero), fractions, a number held as a
        // word, a step that fails, a product and a comparison, and a
        // one-input operation on the variable as a body's last instruction.
        {"make \"z minus 0",
         "repeat 3 [make \"z difference :z 0]",
         "sendl :z",
         "make \"z minus 0",
         "repeat 3 [make \"z sum :z -0]",
         "sendl :z",
         "make \"c \"5",
         "repeat 3 [make \"c sum :c 0.1]",
         "sendl :c",
         "make \"d 1",
         "repeat 4 [make \"d difference :d 2.5 make \"e sum :d -1]",
         "sendl :d",
         "sendl :e",
         "make \"f \"x",
         "repeat 2 [make \"f sum :f 1]",
         "sendl errormessage",
         "make \"p 3",
         "repeat 4 [make \"p product :p 2]",
         "sendl :p",
         "make \"g 1",
         "repeat 2 [make \"g less? :g 2]",
         "sendl :g",
         "make \"q [[[a]] b]",
         "repeat 2 [make \"q first :q]",
         "sendl :q"},
        // Lists built up in a loop with `fput` and `lput`, in place while
        // the variable alone holds them; held elsewhere too (another
        // variable, a slice, the list itself as the new element), or not a
        // list, they are as the ordinary steps make them.
        {"make \"l [a]",
         "make \"k 0",
         "repeat 40 [make \"k sum :k 1 make \"l fput :k :l]",
         "sendl count :l",
         "sendl first :l",
         "sendl last :l",
         "repeat 3 [make \"m :l make \"l fput \"x :l make \"m fput \"y :m]",
         "sendl first :m",
         "sendl first :l",
         "repeat 3 [make \"b bf :l make \"l lput :k :l make \"k sum :k 1]",
         "sendl last :b",
         "sendl last :l",
         "repeat 3 [make \"l lput :k :l make \"k sum :k 1]",
         "sendl last :l",
         "repeat 2 [make \"l fput :l :l]",
         "sendl count :l",
         "sendl count first :l",
         "make \"n bf [p q r]",
         "repeat 3 [make \"n fput 1 :n]",
         "sendl :n",
         "repeat 2 [make \"n fput 1 :n make \"n lput 2 :n]",
         "setitem 1 :n \"s",
         "sendl :n",
         "make \"e []",
         "repeat 3 [make \"e lput 5 :e]",
         "sendl :e",
         "make \"w \"abc",
         "repeat 2 [make \"w fput 1 :w]",
         "sendl errormessage",
         "sendl :w"},
        // A word built up in a loop: past a word's 64 bytes its String grows
        // where it lies while the variable alone holds it. Held elsewhere
        // too, added to itself, given a number or a list, or made in a
        // procedure's local variable, it is as the ordinary steps make it.
        // (A loop's first pass finds its variables the ordinary way.)
        {"make \"w \"abcdefghij", "repeat 100 [make \"w word :w char sum 97 remainder count :w 26]",
         "sendl :w", "repeat 3 [make \"v :w make \"w word :w \"x]", "sendl :v", "sendl :w",
         "repeat 3 [make \"w word :w 12]", "repeat 2 [make \"w word :w :w]", "sendl count :w",
         "sendl last :w", "make \"t \"x", "repeat 3 [make \"w word :w :t make \"t [a]]",
         "sendl errormessage", "sendl count :w",
         "repeat 400 [make \"w word :w \"ab make \"s word :w \"|.|]", "sendl count :s",
         "sendl count :w", "sendl buildlocal 70"},
        // A long word built from new Strings (`char` makes one each time):
        // it grows over the pieces it took, and its length is kept from one
        // piece to the next, but measured again after a raw memory write
        // cut it short. A piece held elsewhere stays whole.
        {"make \"w \"|| make \"k 0",
         "repeat 3000 [make \"k sum :k 1 make \"w word :w char sum 97 remainder :k 26]",
         "sendl count :w", "sendl item 2999 :w", "db sum stringaddr :w 100 0",
         "make \"w word :w \"xyz", "sendl count :w", "sendl :w",
         "repeat 40 [make \"p char 66 make \"w word :w :p sendl :p]", "sendl count :w",
         "sendl last :w"},
    };
    for (const auto& lines : programs) {
        std::string quick = RunLinesWithPrompts(lines);
        EXPECT_EQ(quick, RunSlowly(lines)) << lines[0];
        TearDown();
        SetUp();
    }
}

// Makes the main Process run in a new stand-alone namespace that holds the
// whole vocabulary: infix operators are recognised there, `sum` and
// `difference` snap, and tail calls replace their caller.
void EnterStandAlone() {
    using namespace values;
    int32_t key = AllocNamespaceId() | kStandAloneFlag;
    Cell word{0, 0, 0};
    MakeText(Word, "box", &word);
    CopyNamespace(kKeySys, key);
    CopyNamespace(kKeyPrim, key);
    DefineNamespace(&word, key, key);
    ClearCell(&word);
    MakeCell(NamespaceRef, uint32_t(key), uint32_t(key), &CurrentProcess->context);
}

// The same lines in a stand-alone namespace, by the loop and by the steps.
TEST_F(Quick, InfixInAStandAloneNamespaceGivesTheSameOutput) {
    const std::vector<std::vector<std::string>> programs = {
        {"sendl 2 + 3 * 4 - 6 / 2", "sendl (2 + 3) * 4", "sendl 1 - 2 - 3", "sendl sum 1 2 + 3",
         "sendl 0.3 - 0.1 - 0.2", "sendl 1 < 2", "sendl 3 = 1 + 2"},
        {"make \"k 0", "repeat 50 [make \"k :k + 1]", "sendl :k",
         "repeat 3 [if :k > 10 [make \"k :k - 20] sendl :k]", "sendl :k * :k + 1"},
        {"make \"l []", "make \"i 0", "repeat 5 [make \"i :i + 1 make \"l fput :i * 2 :l]",
         "sendl :l", "sendl first :l + 1", "sendl 1 + first :l"},
        {"sendl 1 +", "sendl + 1 2", "sendl :nosuch + 1", "sendl 1 + :nosuch", "sendl [a] + 1",
         "sendl 1 + [a]", "sendl 2 * sum 1 \"x"},
        {"define \"box \"down [n] [if :n < 1 [output 0] output down :n - 1]", "sendl down 300",
         "define \"box \"add [a b] [output :a + :b * 2]", "sendl add 1 2 + 3",
         "sendl (add 1 2) + 3"},
        {"sendl 7 / 2", "sendl 1 / 0", "sendl errormessage", "make \"q 9 / 4", "sendl :q",
         "make \"z 1 / 0", "sendl errormessage"},
        // `if`, `ifelse`, `output` and `stop`, fast operations, pure parts and
        // lists built in place, where an operator may take any value: after
        // a leaf, a call's last input, a list or the variable of `fput`.
        {"make \"l [3 4 5]",
         "if :l = [3 4 5] [sendl \"same]",
         "if (first :l) = 3 [sendl \"three]",
         "if first :l = 3 [sendl \"x]",
         "sendl errormessage",
         "ifelse empty? :l [sendl 1] [sendl 2]",
         "ifelse 1 < 2 [sendl 3] [sendl 4]",
         "ifelse 2 < 1 [sendl 3] [sendl 4] + 1",
         "sendl errormessage",
         "if \"true [sendl 5] + 1",
         "sendl errormessage",
         "make \"out []",
         "repeat 3 [make \"out fput first :l :out]",
         "sendl :out",
         "repeat 2 [make \"out fput 1 :out + 1]",
         "sendl errormessage",
         "sendl :out",
         "make \"s sum 0.1 0.2",
         "make \"d difference :s 0.3",
         "sendl :d",
         "sendl sum 1 2 * 3",
         "sendl item 2 :l + 0",
         "sendl errormessage",
         "sendl remainder 7 3 + 1",
         "sendl (remainder 7 3) + 1",
         "sendl member? 4 :l",
         "define \"box \"f [x] [if :x = 0 [output \"zero] output :x * 2]",
         "sendl f 0",
         "sendl f 4",
         "define \"box \"g [x] [if :x > 2 [stop] sendl :x g :x + 1]",
         "g 0",
         "define \"box \"h [x] [output empty? :x]",
         "sendl h []",
         "sendl h :l"},
        // Expressions of operators and parentheses read by precedence, and
        // where they go to the steps: a variadic call, an operator on a list,
        // a fraction snapped, a missing or extra parenthesis.
        {"make \"l [3 4 5]",
         "make \"c 3",
         "if (first :l) = :c [sendl \"a]",
         "if (first :l) - :c = 0 [sendl \"b]",
         "if :c - (first :l) = 0 [sendl \"c]",
         "ifelse (first :l) < :c [sendl \"d] [sendl \"e]",
         "make \"x ((:c)) * 2 + 1",
         "sendl :x",
         "make \"y (:c + 1) * (:c - 1) - 2 * 3 / 4",
         "sendl :y",
         "make \"z 10 - 4 - 3 = 3",
         "sendl :z",
         "make \"s (sum 1 2 3) + 1",
         "sendl :s",
         "make \"f (0.1 + 0.2) - 0.3",
         "sendl :f",
         "make \"g (first :l + 1)",
         "sendl errormessage",
         "make \"h (first :l) + [1]",
         "sendl errormessage",
         "make \"i (1 + 2",
         "sendl errormessage",
         "make \"j (1 + 2))",
         "sendl errormessage",
         "make \"k (:nosuch + 1) * 2",
         "sendl errormessage",
         "make \"out []",
         "repeat 3 [make \"out fput (first :l) * 2 :out]",
         "sendl :out",
         "define \"box \"m [x] [output (:x * :x) + 1]",
         "sendl m 3"},
        // An expression of operators as the input of a prefix call, and a
        // prefix call as an operand: an operator after its last input takes
        // that input. Calls that are not pure, errors, and a value the loop
        // does not make at the first pass (a fraction) but does at the next.
        {"make \"x 1", "repeat 4 [make \"x remainder :x * 7919 + 13 10007 sendl :x]",
         "sendl char 97 + remainder :x 26", "make \"l [a b c d]",
         "sendl item 1 + remainder :x 3 :l", "sendl 1 + remainder :x 20 * 2",
         "sendl 2 * count :l + 1", "sendl (count :l) * 2 + 1", "make \"v 5",
         "repeat 3 [make \"v 1 + thing \"v sendl :v]", "repeat 2 [sendl sum 1 + 2 * 3 4]",
         "sendl remainder 1 + 2", "sendl errormessage", "sendl sum \"a + 1 2", "sendl errormessage",
         "make \"w 0.5", "repeat 3 [sendl sum :w + 0.25 0 make \"w 2]",
         "repeat 2 [sendl item :x - :x + 1 :l]", "sendl first :l = \"a",
         "sendl 1 + first [5 6] * 2", "sendl word \"a 1 < 2", "sendl 3 - item 2 [1 2] - 1",
         "define \"box \"sq [n] [output :n * :n]", "sendl 1 + sq 3 + 1", "sendl sq 2 + sq 3",
         "repeat 2 [make \"x :x / 2 + remainder :x 7 sendl :x]",
         // (An operator's right operand is read at its own precedence.)
         "sendl pi * 2 + 1", "sendl pi - 1 * 2 + 3", "repeat 2 [make \"r pi * 2 - 1 * 3]",
         "sendl :r"},
        // `make` of `leaf operator leaf`, computed by the loop only for whole
        // sums and differences (a snapped fraction goes to the handler).
        {"make \"a 0.3 - 0.1",
         "make \"b :a - 0.2",
         "sendl :b",
         "make \"c 0.1 + 0.2",
         "make \"d :c + -0.3",
         "sendl :d",
         "make \"e 7 - 7",
         "sendl :e",
         "make \"f 2 * 3 + 1",
         "sendl :f",
         "make \"g 1 + 2 * 3",
         "sendl :g",
         "make \"h :f < :g",
         "sendl :h",
         "make \"i \"x + 1",
         "make \"j :nosuch + 1",
         "make \"k 1e300 * 1e300",
         "sendl :k",
         "make \"m 5 = 5.0",
         "sendl :m"},
        // A counter's step, `make "n :n operator number`, made in the
        // variable's Cell, and where it goes to the handler: a fraction to
        // snap, a word or a truth value in the variable, a division by
        // zero, no value, an operator after the number.
        {"make \"n 0", "repeat 5 [make \"n :n + 1]",
         "repeat 3 [make \"n :n * 2 make \"n :n - 3 sendl :n]", "make \"n 0.1",
         "repeat 2 [make \"n :n + 0.2 make \"n :n - 0.3 sendl :n]", "make \"n \"7",
         "repeat 2 [make \"n :n - 1 sendl :n]", "repeat 2 [make \"n :n / 0]", "sendl errormessage",
         "repeat 2 [make \"n :n < 7 sendl :n]", "sendl errormessage", "make \"n 3",
         "repeat 2 [make \"n :n + 1 * 2 sendl :n]", "repeat 2 [make \"n :n - 1 = 6 sendl :n]",
         "repeat 2 [make \"u :u + 1]", "sendl errormessage",
         "define \"box \"up [k] [local \"c make \"c 0 repeat :k [make \"c :c + 2] output :c]",
         "sendl up 4"},
        // Parenthesised calls of variadic primitives: each input is read at
        // a call's precedence, so an operator after it takes it; the value
        // of the whole call may be an operand again.
        {"make \"i 2",
         "sendl (list :i + 1 :i)",
         "sendl (sum 2 * 3 + 1 4 :i)",
         "sendl (list 1 2) = [1 2]",
         "sendl 1 + (sum :i :i :i) * 2",
         "make \"l []",
         "repeat 3 [make \"i :i + 1 make \"l (list :i * 2 :l)]",
         "sendl :l",
         "sendl (se :i - 1 (list :i) \"c)",
         "sendl (word \"a :i + 1)",
         "sendl (sum 1 \"a + 1)",
         "sendl errormessage",
         "sendl (list 1 +)",
         "sendl errormessage",
         "sendl (list 1 2",
         "sendl errormessage",
         "sendl (sum 0.1 + 0.2 -0.3)",
         "define \"box \"pair [x] [output (list :x :x * 10)]",
         "sendl pair 3",
         "repeat 2 [sendl (sum pair 1)]",
         "sendl errormessage"},
        // Expressions of operators as inputs inside a pure part (the value of
        // `make`, the piece of an update), read at a call's precedence: a
        // call without inputs and a parenthesised call as operands, words,
        // fractions and errors that only the steps make, and a list whose
        // operator is changed in place after it ran.
        {"make \"x 1",
         "repeat 3 [make \"x remainder :x * 7919 + 13 10007 sendl :x]",
         "make \"w \"abcde",
         "repeat 3 [make \"c char 97 + remainder 13 + (ascii item 2 :w) - 97 26 sendl :c]",
         "repeat 70 [make \"w word :w char 97 + remainder :x + count :w 26]",
         "sendl :w",
         "make \"r remainder 2 + 3 * 4 5",
         "sendl :r",
         "make \"s sum 1 2 * 3 + 4",
         "sendl :s",
         "make \"z int pi * 100",
         "sendl :z",
         "make \"n count (list 1 2 3) + 1",
         "sendl errormessage",
         "make \"m sum 1 (sum 2 3) * 2",
         "sendl :m",
         "make \"f remainder 0.1 + 0.2 1",
         "sendl :f",
         "make \"t word \"a 1 + 2",
         "sendl :t",
         "make \"e remainder :nosuch + 1 2",
         "sendl errormessage",
         "make \"u remainder \"a + 1 2",
         "sendl errormessage",
         "make \"l [make \"v remainder 5 + 1 4 sendl :v]",
         "repeat 2 [run :l]",
         "setitem 5 :l \"*",
         "run :l",
         "make \"out []",
         "repeat 3 [make \"out fput item 1 + remainder :x 3 [a b c] :out]",
         "sendl :out"},
    };
    for (const auto& lines : programs) {
        EnterStandAlone();
        std::string loop = RunLinesWithPrompts(lines);
        engine::QuickEvaluation = false;
        enginetest::StopConsole();
        StartQuickConsole();
        EnterStandAlone();
        std::string steps = RunLinesWithPrompts(lines);
        engine::QuickEvaluation = true;
        EXPECT_EQ(loop, steps) << lines[0];
        TearDown();
        SetUp();
    }
}

// What an instruction done by the loop leaves in the scratch Cells is what
// the steps leave, seen by the instruction after it: in a plain context and
// in a stand-alone one.
TEST_F(Quick, LeavesTheScratchCellsAsTheSteps) {
    const std::vector<std::string> plain = {
        "make \"i 3 scratch",
        "make \"i sum :i 1 scratch",
        "make \"l [] make \"l fput :i :l scratch",
        "make \"w \"ab make \"w word :w \"c scratch",
        "make \"p (list :i :i) scratch",
        "make \"q (se [a] (list \"b :i) \"c) scratch",
        "make \"r (list first [2] :i) scratch",
        "sendl (sum 1 2 3) scratch",
        "if less? :i 9 [make \"i 0] scratch",
        "if less? :i 0 [make \"i 5] scratch",
        "ifelse empty? :l [make \"j 1] [make \"j first :l] scratch",
        "if less? :i 99 [scratch]",
        "ifelse less? :i 0 [scratch] [scratch]",
        "ifelse less? :i 99 [scratch] [scratch]",
        "make \"k item 2 [4 5 6] scratch",
        "make \"m sum first :l remainder 7 2 scratch",
        "repeat 2 [make \"i sum :i 1] scratch",
        "make \"v 1 showv scratch",
        "make \"t twice 3 scratch",
        "make \"t countdown 2 scratch",
        "make \"t sum 1 twice 3 scratch",
        "make \"t (list twice 2 3) scratch",
        "make \"t maybe 1 scratch",
        "make \"t pick 0 scratch",
        "make \"t pick 1 scratch",
        "make \"t iseven 3 scratch",
        "make \"t pfib 5 scratch",
        // (The second call of each returns without entering its list: the
        // list's form is made at the first.)
        "make \"t retif 1 make \"t retif 1 scratch",
        "make \"t retif 7 make \"t retif 7 scratch",
        "retif 5 retif 5 scratch",
        "make \"t retmore 1 make \"t retmore 1 scratch",
        "make \"t retbad 1 scratch",
    };
    const std::vector<std::string> standAlone = {
        "make \"i 3 scratch",
        "make \"i :i + 1 scratch",
        "make \"x (:i + 1) * 2 scratch",
        "make \"y remainder :i * 7 + 1 5 scratch",
        "make \"z 1 + remainder :i 2 scratch",
        "make \"l [4 5] make \"c (first :l) - :i scratch",
        "if :i > 2 [make \"i 0] scratch",
        "ifelse :i = 0 [make \"j 1] [make \"j 2] scratch",
        "ifelse :i < 0 [scratch] [scratch]",
        "sendl char 97 + :i scratch",
        "sendl pi * 2 + 1 scratch",
        "make \"p (list :i + 1 :i) scratch",
        "make \"q (sum 1 2) * 3 scratch",
    };
    for (bool alone : {false, true}) {
        const std::vector<std::string>& lines = alone ? standAlone : plain;
        if (alone) EnterStandAlone();
        std::string loop = RunLinesWithPrompts(lines);
        engine::QuickEvaluation = false;
        enginetest::StopConsole();
        StartQuickConsole();
        if (alone) EnterStandAlone();
        std::string steps = RunLinesWithPrompts(lines);
        engine::QuickEvaluation = true;
        EXPECT_EQ(loop, steps) << (alone ? "stand-alone" : "plain");
        TearDown();
        SetUp();
    }
}

// `refs` outputs the count of its input's object, its own input included.
void PrintRefs() {
    using namespace values;
    Cell value{0, 0, 0};
    PopValue(&value);
    double refs = IsCounted(value.type) ? DescriptorOf(&value).refs : -1;
    ClearCell(&value);
    MakeNumber(refs, &ResultCell);
}

// The lists that `if`, `ifelse` and procedures enter, and what the loop does
// in them, leave the counts of the objects as the steps leave them: a count
// too low would let the collector take a list still in use.
TEST_F(Quick, LeavesTheCountsAsTheSteps) {
    const std::vector<std::string> lines = {
        "make \"c 0",
        "make \"b [if \"true [make \"c sum :c 1] ifelse \"false [make \"c 0] [make \"c sum :c 2]]",
        "repeat 4 :b",
        "define \"sys \"g [] :b",
        "repeat 3 [g]",
        "make \"l [] repeat 5 [if \"true [make \"l fput :c :l]]",
        "sendl :c",
        "sendl (list refs :b refs item 3 :b refs item 6 :b refs item 7 :b refs :l)",
        "recycle",
        "repeat 2 :b",
        "sendl (list :c refs item 3 :b refs item 7 :b)",
    };
    engine::RegisterPrimitive("refs", 1, PrintRefs);
    std::string loop = RunLinesWithPrompts(lines);
    engine::QuickEvaluation = false;
    enginetest::StopConsole();
    StartQuickConsole();
    engine::RegisterPrimitive("refs", 1, PrintRefs);
    std::string steps = RunLinesWithPrompts(lines);
    engine::QuickEvaluation = true;
    EXPECT_EQ(loop, steps);
}

TEST_F(Quick, AListChangedInPlaceRunsItsNewContents) {
    EXPECT_EQ(
        RunLines({"make \"l [sendl sum 1 2]", "repeat 3 [run :l]", "setitem 2 :l \"product",
                  "repeat 2 [run :l]", "setitem 4 :l 10", "run :l", "setnth 2 :l 7", "run :l"}),
        "3\r\n3\r\n3\r\n2\r\n2\r\n10\r\n70\r\n");
}

// Stores a number as element n (from 1) of a list's object straight into
// memory, as native code given the element's address would: nothing in the
// kernel is told of the write.
void StoreRaw() {
    using namespace values;
    double number = PopNumber();
    int32_t n = PopIntRange(1, 1000);
    Cell list{0, 0, 0};
    PopListOnly(&list);
    if (list.type == List && n <= ListCount(&list)) MakeNumber(number, &SliceData(&list)[n - 1]);
    ClearCell(&list);
    ResultCell = Cell{Nothing, 0, 0};
}

TEST_F(Quick, AListWrittenInRawMemoryRunsItsNewContents) {
    engine::RegisterPrimitive("storeraw", 3, StoreRaw);
    EXPECT_EQ(RunLines({"make \"l [sendl sum 1 2]", "repeat 3 [run :l]", "storeraw :l 4 10",
                        "run :l", "make \"m [sendl sum 1 2 storeraw :m 4 sum item 4 :m 1]",
                        "repeat 3 :m", "make \"b [if \"true [sendl sum 1 2]]",
                        "define \"sys \"g [] :b", "repeat 2 [g]", "storeraw item 3 :b 4 5", "g"}),
              "3\r\n3\r\n3\r\n11\r\n3\r\n4\r\n5\r\n3\r\n3\r\n6\r\n");
}

TEST_F(Quick, AListThatChangesItselfWhileItRuns) {
    // Each pass stores a new literal into the expression it runs first.
    EXPECT_EQ(RunLines({"make \"l [sendl sum 1 2 setitem 4 :l sum item 4 :l 1]", "repeat 3 :l"}),
              "3\r\n4\r\n5\r\n");
}

TEST_F(Quick, ARedefinitionTakesEffectAtTheNextCall) {
    EXPECT_EQ(
        RunLines({"make \"n 0", "repeat 4 [sendl f 2 make \"n sum :n 1 if equal? :n 2 [swap]]"}),
        "3\r\n3\r\n20\r\n20\r\n");
}

TEST_F(Quick, AProcedureWhoseListChangesInPlaceRunsItsNewContents) {
    // `define` shares the body's inner lists, so the procedure's `if` list
    // can be changed from outside: to another value (also between two
    // calls with nothing else between them that writes), then to an
    // instruction that prints (after which the body goes on).
    EXPECT_EQ(
        RunLines({"make \"b [if equal? :n 0 [output \"zero] output :n]", "define \"sys \"g [n] :b",
                  "sendl sum 1 g 1", "sendl g 0", "setitem 2 item 5 :b 7", "sendl g 0", "sendl g 2",
                  "make \"r g 0 setitem 2 item 5 :b 8 make \"s g 0 sendl :s",
                  "setitem 1 item 5 :b \"sendl", "sendl g 0"}),
        "2\r\nzero\r\n7\r\n2\r\n8\r\n8\r\n0\r\n");
}

TEST_F(Quick, FlagsSetAfterCallsAreHonoured) {
    // The same line again reuses the same list object and contents.
    EXPECT_EQ(RunLines({"sendl twice 1", "sendl twice 1", "trace \"sys \"twice", "sendl twice 1"}),
              "2\r\n2\r\ntwice\r\n2\r\n2\r\n");
    EXPECT_EQ(RunLinesWithPrompts({"sendl sum 1 2", "sendl sum 1 2", "bpt \"sys \"sendl",
                                   "sendl sum 1 2", "co", "sendl sum 1 2"}),
              "ok\r\n3\r\nok\r\n3\r\nok\r\nok\r\nbroken...\r\nok\r\n3\r\nok\r\n3\r\nok\r\n");
}

} // namespace
