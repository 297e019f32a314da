// Numbers, comparisons, truth values and bits.
#include "kernel/engine/boot.h"
#include "kernel/primitives/support.h"
#include "kernel/primitives/vocabulary.h"

#include <cmath>
#include <cstring>

namespace primitives {

using namespace values;

// Each primitive here pops its inputs from the value stack, the last one written first, and hands
// its answer to an output helper such as OutputNumber or OutputTruth. A refused input is reported
// by raising an error while ResultCell holds the value to show. The table near the end ties the
// language's names to these functions, and ArithmeticPrimitives hands that table out. The random
// primitives share two state words and a boot seed: SeedRandom sets all three, NextRandomBits
// advances the states, and the two reseeding primitives rewrite only the states.
bool HexOutputRequested;

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kPi = 3.141592653589793;

// True when x and y are the same whole number, or print the same with
// twelve significant digits.
bool SameAsPrinted(double x, double y) {
    // Whole numbers are compared exactly because twelve digits would merge large ones:
    // 1000000000001 and 1000000000002 have thirteen.
    if (IsWholeNumber(x) && IsWholeNumber(y)) return x == y;
    char a[kNumberFormBytes];
    char b[kNumberFormBytes];
    FormatNumber(x, a);
    FormatNumber(y, b);
    return std::strcmp(a, b) == 0;
}

// Stand-alone namespaces snap sums and differences that print as zero to an
// exact zero.
bool StandAlone() {
    return (VariableKeyOf(&CurrentProcess->context) & kStandAloneFlag) != 0;
}

// Rounds half away from zero into a signed 32-bit integer; outside that
// range the rounded value is refused as input.
int32_t RoundToInt32(double x) {
    int32_t rounded;
    if (!RoundsToInt32(x, &rounded)) {
        // The error shows the rounded value, not the original: 2147483647.5 is reported as
        // 2147483648.
        MakeNumber(RoundHalfAway(x), &ResultCell);
        RaiseError(errdnl);
    }
    return rounded;
}

void Sum(int count) {
    int n = InputsOf(count);
    // Read once, so one rule holds for the whole sum. For 0.1 0.2 -0.3 the pops run from the
    // right: acc becomes -0.3, then about -0.09999999999999998, which prints like -0.1, so adding
    // 0.1 gives exactly 0 instead of a tiny residue.
    bool snap = StandAlone();
    double acc = 0.0;
    for (int i = 0; i < n; i++) {
        double v = PopNumber();
        if (snap && SameAsPrinted(acc, -v))
            acc = 0.0;
        else
            acc += v;
    }
    OutputNumber(acc);
}

// Going through Sum gives the infix form the same snapping to zero.
void Plus() {
    Sum(2);
}

void Difference() {
    double b = PopNumber();
    double a = PopNumber();
    OutputNumber(StandAlone() && SameAsPrinted(b, a) ? 0.0 : a - b);
}

// Multiplies from the last input back to the first; with no inputs the answer is the starting 1.
void Product(int count) {
    int n = InputsOf(count);
    double acc = 1.0;
    for (int i = 0; i < n; i++)
        acc *= PopNumber();
    OutputNumber(acc);
}

void Mul() {
    double b = PopNumber();
    double a = PopNumber();
    OutputNumber(a * b);
}

void Quotient() {
    double b = PopNumber();
    double a = PopNumber();
    if (b == 0) RaiseError(errcdz);
    OutputNumber(a / b);
}

// -2147483648 div -1 gives 2147483648: the quotient is computed in 64 bits.
void Div() {
    // C++ division drops the fraction toward zero, so -7 div 2 gives -3.
    int64_t b = PopInteger();
    int64_t a = PopInteger();
    if (b == 0) RaiseError(errcdz);
    OutputNumber(double(a / b));
}

// A divisor of -1 leaves no remainder; dividing by it is also the one
// 32-bit division that can overflow.
double RemainderOf(int32_t a, int32_t b) {
    // The sign follows the dividend: -7 and 3 leave -1, while 7 and -3 leave 1.
    return b == -1 ? 0.0 : double(a % b);
}

// Two Number Cells, the usual inputs, are read where they lie on the stack;
// an error shows the same input as PopNumber would have left in ResultCell.
void RemainderOfNumbers() {
    Cell b, a;
    double bv = 0, av = 0; // both inputs are Number Cells: the pops succeed
    PopNumberCell(&b, &bv);
    // Zero is tested twice. An exact 0 is refused here, before a is looked at; a divisor such as
    // 0.4 becomes 0 only by rounding and is caught after a has been popped and rounded, so that
    // error shows a.
    if (bv == 0) RaiseWith(errcdz, &b);
    int32_t rb = RoundToInt32(bv);
    PopNumberCell(&a, &av);
    int32_t ra = RoundToInt32(av);
    if (rb == 0) RaiseWith(errcdz, &a);
    OutputNumber(RemainderOf(ra, rb));
}

void Remainder() {
    // Looks at both inputs without popping them, the dividend lying deeper, so either path still
    // finds the stack untouched.
    const Cell* inputs = &StackBase[CurrentProcess->top - 2];
    if (inputs[0].type == Number && inputs[1].type == Number) return RemainderOfNumbers();
    double b = PopNumber();
    if (b == 0) RaiseError(errcdz);
    // The divisor is rounded before the dividend is popped, and rb is tested last, so errors come
    // in the same order as in RemainderOfNumbers.
    int32_t rb = RoundToInt32(b);
    int32_t ra = RoundToInt32(PopNumber());
    if (rb == 0) RaiseError(errcdz);
    OutputNumber(RemainderOf(ra, rb));
}

void OnePlus() {
    OutputNumber(PopNumber() + 1);
}
void Minus() {
    OutputNumber(-PopNumber());
}
void Int() {
    OutputNumber(PopIntRange(INT32_MIN, INT32_MAX));
}
void Round() {
    // The result must fit 32 bits: 2.5 gives 3, -2.5 gives -3, and 3000000000 is refused.
    OutputNumber(RoundToInt32(PopNumber()));
}
void Abs() {
    OutputNumber(std::fabs(PopNumber()));
}

void Sqrt() {
    double x = PopNumber();
    if (x < 0) RaiseError(errdnl); // the input is in ResultCell
    OutputNumber(std::sqrt(x));
}

void Exp() {
    OutputNumber(std::exp(PopNumber()));
}
void Ln() {
    OutputNumber(std::log(PopNumber()));
}
void Log10() {
    OutputNumber(std::log10(PopNumber()));
}

void Power() {
    double b = PopNumber();
    double a = PopNumber();
    OutputNumber(std::pow(a, b));
}

// Exact zeros where the radian value of pi would leave a residue.
void Sin() {
    double angle = PopAngle();
    OutputNumber(angle == 180 ? 0.0 : std::sin(angle / kDegreesPerRadian));
}

void Cos() {
    double angle = PopAngle();
    OutputNumber(angle == 90 || angle == 270 ? 0.0 : std::cos(angle / kDegreesPerRadian));
}

void Tan() {
    OutputNumber(std::tan(PopNumber() / kDegreesPerRadian));
}
void Arctan() {
    OutputNumber(std::atan(PopNumber()) * kDegreesPerRadian);
}

void Atan2() {
    double y = PopNumber();
    double x = PopNumber();
    // The first input written is x and the second y, the reverse of std::atan2: inputs 0 and 1
    // give 90.
    OutputNumber(std::atan2(y, x) * kDegreesPerRadian);
}

void Pi() {
    OutputNumber(kPi);
}

// Truth values.

void And(int count) {
    int n = InputsOf(count);
    bool all = true;
    // PopBool stands on the left of && so that it runs for every input; the other way round, a
    // false would stop the pops and leave inputs on the stack. Or relies on the same order.
    for (int i = 0; i < n; i++)
        all = PopBool() && all;
    OutputTruth(all);
}

void Or(int count) {
    int n = InputsOf(count);
    bool any = false;
    for (int i = 0; i < n; i++)
        any = PopBool() || any;
    OutputTruth(any);
}

void Not() {
    OutputTruth(!PopBool());
}

void EqualP() {
    Held b, a;
    PopHeld(b);
    PopHeld(a);
    OutputTruth(Equal(&a.cell, &b.cell));
}

void IdenticalP() {
    Held b, a;
    PopHeld(b);
    PopHeld(a);
    // Equal consults this shared flag. It is set only after both pops, which may raise, and
    // cleared before the output, so no other comparison sees it set.
    ExactFlag = true;
    bool same = Equal(&a.cell, &b.cell); // never raises
    ExactFlag = false;
    OutputTruth(same);
}

void Eq() {
    Held b, a;
    PopHeld(b);
    PopHeld(a);
    OutputTruth(Identical(&a.cell, &b.cell));
}

void GreaterP() {
    double b = PopNumber();
    double a = PopNumber();
    OutputTruth(a > b);
}

void LessP() {
    double b = PopNumber();
    double a = PopNumber();
    OutputTruth(a < b);
}

void NumberP() {
    Held x;
    PopHeld(x);
    bool number = x.cell.type == Number;
    if (x.cell.type == Word || x.cell.type == String) {
        const char* text = WordText(&x.cell);
        // A word or string counts when its whole text is accepted by ParseNumber; empty text is
        // turned down first. The parsed value itself is not used.
        double value;
        number = text[0] != 0 && ParseNumber(text, &value);
    }
    OutputTruth(number);
}

void Min() {
    double b = PopNumber();
    double a = PopNumber();
    OutputNumber(b > a ? a : b);
}

void Max() {
    double b = PopNumber();
    double a = PopNumber();
    OutputNumber(b < a ? a : b);
}

// Bits: inputs are 32-bit machine words, results read back as signed.

void OutputWord32(uint32_t bits) {
    // The top bit becomes the sign: 0xFFFFFFFF is output as -1.
    OutputNumber(int32_t(bits));
}

void LogAnd() {
    uint32_t b = uint32_t(PopInteger());
    OutputWord32(uint32_t(PopInteger()) & b);
}
void LogIor() {
    uint32_t b = uint32_t(PopInteger());
    OutputWord32(uint32_t(PopInteger()) | b);
}
void LogXor() {
    uint32_t b = uint32_t(PopInteger());
    OutputWord32(uint32_t(PopInteger()) ^ b);
}

void Lsh() {
    // Held in 64 bits so that negating -2147483648 cannot overflow. Counts are taken modulo 32,
    // since C++ does not define shifts of 32 or more: 33 shifts by 1 and 32 leaves the value
    // alone. Left shifts drop high bits as unsigned; right shifts keep the sign, so -8 with count
    // -1 gives -4.
    int64_t count = PopInteger();
    int32_t value = PopInteger();
    if (count > 0)
        OutputWord32(uint32_t(value) << (count % 32));
    else
        OutputNumber(value >> ((-count) % 32));
}

uint32_t Extend(uint32_t v) {
    // Copies bit 15 upward, but leaves v whole when that bit is clear. Elw and Ehw therefore mask
    // to 16 bits first: for 98303 (0x17FFF) extend gives 98303 and elw gives 32767.
    return (v & 0x8000) ? v | 0xFFFF0000u : v;
}

void Hw() {
    // The unsigned shift brings in zeros, so hw of -1 is 65535, where ehw gives -1.
    OutputNumber(uint32_t(PopInteger()) >> 16);
}
void Lw() {
    OutputNumber(uint32_t(PopInteger()) & 0xFFFF);
}
void ExtendPrim() {
    OutputWord32(Extend(uint32_t(PopInteger())));
}
void Elw() {
    OutputWord32(Extend(uint32_t(PopInteger()) & 0xFFFF));
}
void Ehw() {
    OutputWord32(Extend((uint32_t(PopInteger()) >> 16) & 0xFFFF));
}

void HexOut() {
    HexOutputRequested = PopBool() != 0;
    OutputNothing();
}

// The random generator.

// n of 0, and n above 16384, cannot be served by 14 random bits: such an
// input is refused rather than drawn forever.
void Random() {
    int32_t n = PopIntRange(0, INT32_MAX);
    if (n == 0 || n > 16384) RaiseError(errdnl); // the input is in ResultCell
    // The largest multiple of n within 16384. Draws at or above it are thrown away so that each
    // remainder is equally frequent: for n = 10 the limit is 16380, and 16380 to 16383 are drawn
    // again.
    uint32_t limit = (16384u / uint32_t(n)) * uint32_t(n);
    for (;;) {
        uint32_t v = NextRandomBits();
        if (limit > v) {
            OutputNumber(v % uint32_t(n));
            return;
        }
    }
}

void DotRerandom() {
    uint32_t seed = uint32_t(PopInteger());
    // RandomBootSeed stays as it was, so a later rerandom still returns to the boot sequence.
    RandomState1 = seed;
    RandomState2 = seed;
    OutputNothing();
}

void Rerandom() {
    RandomState1 = uint32_t(RandomBootSeed);
    RandomState2 = uint32_t(RandomBootSeed);
    OutputNothing();
}

// For Fixed entries the number must equal the inputs the function pops. Variadic functions go in
// the last column because they take a count. Infix numbers follow the usual precedence: -1 for
// comparisons, -2 for + and -, -3 for * and /.
constexpr PrimitiveEntry kEntries[] = {
    {"sum", Kind::Variadic, 2, nullptr, Sum},
    {"product", Kind::Variadic, 2, nullptr, Product},
    {"and", Kind::Variadic, 2, nullptr, And},
    {"or", Kind::Variadic, 2, nullptr, Or},
    {"+", Kind::Infix, -2, Plus, nullptr},
    {"-", Kind::Infix, -2, Difference, nullptr},
    {"*", Kind::Infix, -3, Mul, nullptr},
    {"/", Kind::Infix, -3, Quotient, nullptr},
    {"=", Kind::Infix, -1, EqualP, nullptr},
    {">", Kind::Infix, -1, GreaterP, nullptr},
    {"<", Kind::Infix, -1, LessP, nullptr},
    {"hexout", Kind::Fixed, 1, HexOut, nullptr},
    {"diff", Kind::Fixed, 2, Difference, nullptr},
    {"difference", Kind::Fixed, 2, Difference, nullptr},
    {"quotient", Kind::Fixed, 2, Quotient, nullptr},
    {"mul", Kind::Fixed, 2, Mul, nullptr},
    {"equal?", Kind::Fixed, 2, EqualP, nullptr},
    {"identical?", Kind::Fixed, 2, IdenticalP, nullptr},
    {">>", Kind::Fixed, 2, GreaterP, nullptr},
    {"greater?", Kind::Fixed, 2, GreaterP, nullptr},
    {"<<", Kind::Fixed, 2, LessP, nullptr},
    {"less?", Kind::Fixed, 2, LessP, nullptr},
    {"1+", Kind::Fixed, 1, OnePlus, nullptr},
    {"minus", Kind::Fixed, 1, Minus, nullptr},
    {"int", Kind::Fixed, 1, Int, nullptr},
    {"round", Kind::Fixed, 1, Round, nullptr},
    {"remainder", Kind::Fixed, 2, Remainder, nullptr},
    {"div", Kind::Fixed, 2, Div, nullptr},
    {"sqrt", Kind::Fixed, 1, Sqrt, nullptr},
    {"cos", Kind::Fixed, 1, Cos, nullptr},
    {"sin", Kind::Fixed, 1, Sin, nullptr},
    {"tan", Kind::Fixed, 1, Tan, nullptr},
    {"abs", Kind::Fixed, 1, Abs, nullptr},
    {"power", Kind::Fixed, 2, Power, nullptr},
    {"arctan", Kind::Fixed, 1, Arctan, nullptr},
    {"pi", Kind::Fixed, 0, Pi, nullptr},
    {"exp", Kind::Fixed, 1, Exp, nullptr},
    {"ln", Kind::Fixed, 1, Ln, nullptr},
    {"log", Kind::Fixed, 1, Log10, nullptr},
    {"atan2", Kind::Fixed, 2, Atan2, nullptr},
    {"random", Kind::Fixed, 1, Random, nullptr},
    {".rerandom", Kind::Fixed, 1, DotRerandom, nullptr},
    {"rerandom", Kind::Fixed, 0, Rerandom, nullptr},
    {"not", Kind::Fixed, 1, Not, nullptr},
    {"eq", Kind::Fixed, 2, Eq, nullptr},
    {"number?", Kind::Fixed, 1, NumberP, nullptr},
    {"hw", Kind::Fixed, 1, Hw, nullptr},
    {"lw", Kind::Fixed, 1, Lw, nullptr},
    {"extend", Kind::Fixed, 1, ExtendPrim, nullptr},
    {"elw", Kind::Fixed, 1, Elw, nullptr},
    {"ehw", Kind::Fixed, 1, Ehw, nullptr},
    {"min", Kind::Fixed, 2, Min, nullptr},
    {"max", Kind::Fixed, 2, Max, nullptr},
    {"logand", Kind::Fixed, 2, LogAnd, nullptr},
    {"logior", Kind::Fixed, 2, LogIor, nullptr},
    {"logxor", Kind::Fixed, 2, LogXor, nullptr},
    {"lsh", Kind::Fixed, 2, Lsh, nullptr},
};

} // namespace

uint32_t RandomState1;
uint32_t RandomState2;
int32_t RandomBootSeed;

void SeedRandom(int32_t seed) {
    RandomBootSeed = seed;
    RandomState1 = uint32_t(seed);
    RandomState2 = uint32_t(seed);
}

uint32_t NextRandomBits() {
    // After one step each state is below its modulus, so the next product fits in 32 bits; only a
    // large fresh seed can wrap. From seed 1 the states become 1033 and 1031, giving 2064, and the
    // next draw is 110.
    RandomState1 = (RandomState1 * 1033u) % 0x100007u;
    RandomState2 = (RandomState2 * 1031u) % 0x10000Du;
    // Keeps 14 bits, 0 to 16383; Random's bound of 16384 depends on this mask.
    return (RandomState1 + RandomState2) & 0x3FFF;
}

PrimitiveTable ArithmeticPrimitives() {
    // The count comes from the array's size, so a new row needs no other change here.
    return {kEntries, int(sizeof kEntries / sizeof kEntries[0])};
}

} // namespace primitives
