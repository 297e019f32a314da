// Words as text: joining, printing into words, reading words back into
// values, characters and their codes.
#include "kernel/primitives/texts.h"

#include "kernel/primitives/support.h"
#include "kernel/primitives/vocabulary.h"
#include "kernel/reader/printer.h"
#include "kernel/reader/reader.h"
#include "kernel/values/utf8.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace primitives {

using namespace values;

size_t CharOffset(const char* text, int n) {
    // A character is a byte in the single-byte mode, and in the others
    // where the text is ASCII up to there.
    size_t bytes = strnlen(text, size_t(n < 0 ? 0 : n));
    if ((!DbcsMode && !Utf8Mode) || IsAscii(text, bytes)) return bytes;
    const char* p = text;
    for (int i = 0; i < n && *p; i++)
        p = CharStep(p);
    return size_t(p - text);
}

const char* LastCharStart(const char* text) {
    if (!DbcsMode && !Utf8Mode) { // a character is a byte
        size_t length = std::strlen(text);
        return length > 0 ? text + length - 1 : text;
    }
    const char* last = text;
    for (const char* p = text; *p; p = CharStep(p))
        last = p;
    return last;
}

void OutputCharacterAt(const char* p) {
    OutputShortWord(p, size_t(CharStep(p) - p));
}

void OutputCharacter(const Cell* word, int i) {
    const char* text = WordText(word);
    // i is below the word's character count (its callers check): in the
    // single-byte mode the character is byte i, found without a walk.
    OutputCharacterAt(text + (!DbcsMode && !Utf8Mode ? size_t(i) : CharOffset(text, i)));
}

namespace {

// Texts joined by `.word` are interned; a longer one could never be a name.
constexpr size_t kJoinedWordLimit = 255;

// Prints the inputs of a variadic handler (first written first) into one
// String in `out`, then pops them. The printer's modes are restored after,
// and the sink too when printing fails.
void CaptureInputs(int inputs, bool hex, bool show, Cell* out) {
    bool wasHex = reader::HexMode;
    bool wasShow = reader::ShowMode;
    reader::HexMode = hex || wasHex;
    reader::ShowMode = show;
    // Words print as their text: the capture is made large enough for them
    // at once, so long words are not copied again as it grows.
    size_t reserve = 0;
    for (int i = 0; i < inputs && !show; i++) {
        const Cell* input = &StackBase[CurrentProcess->top - inputs + i];
        if (input->type == Word || input->type == String) reserve += std::strlen(WordText(input));
    }
    reader::BeginCapture(uint32_t(std::min<size_t>(reserve + 1, 1u << 16)));
    try {
        for (int i = 0; i < inputs; i++) {
            // A counted copy outside the stack, which moves when text grows.
            Held input;
            CopyCell(&StackBase[CurrentProcess->top - inputs + i], &input.cell);
            reader::PrintValue(&input.cell);
        }
    } catch (...) {
        Cell dropped{0, 0, 0};
        reader::EndCapture(&dropped);
        ClearCell(&dropped);
        reader::HexMode = wasHex;
        reader::ShowMode = wasShow;
        throw;
    }
    reader::EndCapture(out);
    reader::HexMode = wasHex;
    reader::ShowMode = wasShow;
    Cell dropped{0, 0, 0};
    for (int i = 0; i < inputs; i++)
        PopValue(&dropped);
    ClearCell(&dropped);
}

// The input `i` (from 0) of the `inputs` on top of the stack. The stack
// lives in the arena: the pointer is good until the next allocation.
const Cell* InputAt(int inputs, int i) {
    return &StackBase[CurrentProcess->top - inputs + i];
}

// Words and Strings print as their text in every mode (the hex mode touches
// only numbers), so when every input is one, their texts are joined
// directly instead of printed into a capture.
bool AllWordTexts(int inputs) {
    for (int i = 0; i < inputs; i++) {
        uint32_t type = InputAt(inputs, i)->type;
        if (type != Word && type != String) return false;
    }
    return true;
}

// The lengths of the first kMeasuredInputs inputs are kept while they are
// joined; any further input (a long `(word ...)`) is measured again.
constexpr int kMeasuredInputs = 8;

struct InputLengths {
    size_t total = 0;
    size_t first[kMeasuredInputs];
};

void MeasureInputs(int inputs, InputLengths* lengths) {
    for (int i = 0; i < inputs; i++) {
        size_t length = TextLength(WordText(InputAt(inputs, i)));
        if (i < kMeasuredInputs) lengths->first[i] = length;
        lengths->total += length;
    }
}

// Copies the texts of the inputs, first input first, to `to`, and ends
// them with a NUL.
void CopyInputTexts(int inputs, const InputLengths& lengths, char* to) {
    for (int i = 0; i < inputs; i++) {
        const char* text = WordText(InputAt(inputs, i));
        size_t length = i < kMeasuredInputs ? lengths.first[i] : TextLength(text);
        std::memcpy(to, text, length);
        to += length;
    }
    *to = 0;
}

// The joined texts as ToKnownWord would make them of a printed capture: the
// interned Word of that exact spelling, else a String.
void JoinWordTexts(int inputs) {
    InputLengths lengths;
    MeasureInputs(inputs, &lengths);
    if (lengths.total <= kMaxWordBytes) {
        char joined[kMaxWordBytes + 1];
        CopyInputTexts(inputs, lengths, joined);
        OutputShortWord(joined, lengths.total);
    } else {
        Held made;
        NewTextObject(&made.cell, uint32_t(lengths.total));
        // The inputs are read only now: the allocation may have moved them.
        CopyInputTexts(inputs, lengths, StringData(&made.cell));
        MoveCell(&made.cell, &ResultCell);
    }
    Cell dropped{0, 0, 0};
    for (int i = 0; i < inputs; i++)
        PopValue(&dropped);
    ClearCell(&dropped);
}

void JoinPrinted(int count, bool hex) {
    int inputs = InputsOf(count);
    if (AllWordTexts(inputs)) return JoinWordTexts(inputs);
    Held text;
    CaptureInputs(inputs, hex, false, &text.cell);
    ToKnownWord(&text.cell);
}

void WordOf(int count) {
    JoinPrinted(count, false);
}

void HexWord(int count) {
    JoinPrinted(count, true);
}

void DotWord() {
    std::string b = PopTextPointer();
    std::string a = PopTextPointer();
    std::string joined = a + b;
    if (joined.size() > kJoinedWordLimit) RaiseError(errdnl); // the first text is shown
    MakeCell(Word, 0, InternWord(joined.c_str()), &ResultCell);
}

void Unparse() {
    Held text;
    CaptureInputs(1, false, true, &text.cell);
    ToKnownWord(&text.cell);
}

void StringOf() {
    Held thing;
    PopHeld(thing);
    reader::ShowToText(&thing.cell);
    MoveCell(&thing.cell, &ResultCell);
}

// PopIntRange(1, hi), reading a Number Cell where it lies on the stack:
// `input` keeps that Cell, or is the empty list when the input was read
// from text, which PopIntRange leaves in ResultCell.
int32_t PopCharCode(int32_t hi, Cell* input) {
    *input = Cell{0, 0, 0};
    double code;
    if (!PopNumberCell(input, &code)) return PopIntRange(1, hi);
    if (!(code >= 1 && code <= hi)) RaiseWith(errdnl, input);
    return int32_t(code);
}

// In UTF-8 mode a code is a code point and the word is its UTF-8 text; the
// stray-byte codes 0xDC80..0xDCFF make that lone byte, so `char` undoes
// `ascii` for every character. Other surrogates have no text.
void Utf8Char() {
    Cell input;
    uint32_t code = uint32_t(PopCharCode(int32_t(kMaxCodePoint), &input));
    if (code >= 0xD800 && code <= 0xDFFF && !IsStrayByteCode(code)) {
        if (input.type == Number) RaiseWith(errdnl, &input);
        RaiseError(errdnl); // the input as given is in ResultCell
    }
    char text[4];
    OutputShortWord(text, size_t(EncodeUtf8(code, text)));
}

void Char() {
    if (InUtf8Mode()) return Utf8Char();
    Cell input;
    int32_t code = PopCharCode(65535, &input);
    // The low byte, and the high one after it when the low one leads a
    // two-byte character; a zero byte ends the text.
    uint8_t low = uint8_t(code & 0xFF);
    char text[2] = {char(low), char(code >> 8)};
    size_t length = low == 0 ? 0 : IsLeadByte(low) && text[1] != 0 ? 2 : 1;
    OutputShortWord(text, length);
}

void Ascii() {
    const char* text = PopTextPointer();
    if (InUtf8Mode()) return OutputNumber(CodePointAt(text));
    int code = uint8_t(text[0]);
    if (CharStep(text) == text + 2) code += 256 * uint8_t(text[1]);
    OutputNumber(code);
}

// UTF-8 mode: each letter through the C library's wide-character lower case
// (its UTF-8 form may be longer or shorter); stray bytes stay as they are.
std::string LowercaseUtf8(const char* text) {
    std::string lower;
    for (const char* p = text; *p;) {
        int length = Utf8SequenceLength(p, SIZE_MAX);
        if (uint8_t(*p) >= 0x80 && length == 1)
            lower += *p; // a stray byte: the code page's case table does not apply
        else if (length == 1)
            lower += char(FoldTable[uint8_t(*p)]);
        else
            AppendUtf8(LowerCodePoint(Utf8CodePoint(p, length)), lower);
        p += length;
    }
    return lower;
}

// Lower case through the case table, byte by byte; the bytes of a two-byte
// character are left alone. Only word texts have a lower case: a list is
// refused.
void Lowercase() {
    Held thing;
    PopNonEmpty(&thing.cell);
    if (thing.cell.type == List) RaiseWith(errdnl, &thing.cell);
    if (InUtf8Mode()) return OutputWordText(LowercaseUtf8(WordText(&thing.cell)));
    std::string text(WordText(&thing.cell));
    for (size_t i = 0; i < text.size();) {
        size_t step = size_t(CharStep(&text[i]) - &text[i]);
        if (step == 1) text[i] = char(FoldTable[uint8_t(text[i])]);
        i += step;
    }
    OutputWordText(text);
}

void AlphalessP() {
    std::string b = PopTextPointer();
    std::string a = PopTextPointer();
    OutputTruth(FoldedGreater(b.c_str(), a.c_str()));
}

// The number's shown text with a full stop whatever the locale's separator.
void NumToString() {
    Held x;
    PopHeld(x);
    if (x.cell.type != Number) {
        MoveCell(&x.cell, &ResultCell);
        return;
    }
    reader::ShowToText(&x.cell);
    char* separator = std::strchr(StringData(&x.cell), reader::DecimalSeparator);
    if (separator) *separator = '.';
    MoveCell(&x.cell, &ResultCell);
}

// Any length is read: the text is copied, not held in a fixed buffer.
void StringToNum() {
    std::string text = PopTextPointer();
    size_t point = text.find('.');
    if (point != std::string::npos) text[point] = reader::DecimalSeparator;
    reader::ReadOneItem(text.c_str());
    MoveCell(&TmpCell, &ResultCell);
}

void ReadFromString() {
    std::string text = PopTextPointer();
    reader::ReadOneItem(text.c_str());
    NormalizeList(&TmpCell);
    MoveCell(&TmpCell, &ResultCell);
}

void Parse() {
    Held text;
    PopHeld(text);
    ToText(&text.cell);
    if (text.cell.type != Word && text.cell.type != String) RaiseWith(errdnl, &text.cell);
    std::string copy = WordText(&text.cell);
    reader::ParseString(copy.c_str());
}

void ReadMemory() {
    int32_t length = PopInteger();
    intptr_t address = PopAddress();
    if (length <= 0) {
        ClearCell(&ResultCell);
        return;
    }
    RequireAddress(address);
    reader::ReadRange(reinterpret_cast<const char*>(address), size_t(length));
}

void MakeString() {
    int32_t n = PopInteger();
    if (n < 0) RaiseError(errdnl); // the input is in ResultCell
    reader::NewString(&ResultCell, uint32_t(n));
}

void Bstring() {
    int slot = PopBool() ? kBstringTrueSlot : kBstringFalseSlot;
    MakeCell(Word, 0, WellKnown[slot], &ResultCell);
}

// The exact spellings only: letter case matters here.
void Bparse() {
    Held word;
    PopWord(&word.cell);
    if (word.cell.payload == WellKnown[kBstringTrueSlot])
        OutputTruth(true);
    else if (word.cell.payload == WellKnown[kBstringFalseSlot])
        OutputTruth(false);
    else
        RaiseWith(errdnlr1, &word.cell);
}

constexpr PrimitiveEntry kEntries[] = {
    {"word", Kind::Variadic, 2, nullptr, WordOf},
    {"#word", Kind::Variadic, 2, nullptr, HexWord},
    {"ascii", Kind::Fixed, 1, Ascii, nullptr},
    {"makestring", Kind::Fixed, 1, MakeString, nullptr},
    {"lowercase", Kind::Fixed, 1, Lowercase, nullptr},
    {"char", Kind::Fixed, 1, Char, nullptr},
    {"alphaless?", Kind::Fixed, 2, AlphalessP, nullptr},
    {".word", Kind::Fixed, 2, DotWord, nullptr},
    {"readfromstring", Kind::Fixed, 1, ReadFromString, nullptr},
    {"readmemory", Kind::Fixed, 2, ReadMemory, nullptr},
    {"parse", Kind::Fixed, 1, Parse, nullptr},
    {"string", Kind::Fixed, 1, StringOf, nullptr},
    {"bstring", Kind::Fixed, 1, Bstring, nullptr},
    {"bparse", Kind::Fixed, 1, Bparse, nullptr},
    {"unparse", Kind::Fixed, 1, Unparse, nullptr},
    {"numtostring", Kind::Fixed, 1, NumToString, nullptr},
    {"stringtonum", Kind::Fixed, 1, StringToNum, nullptr},
};

} // namespace

PrimitiveTable WordPrimitives() {
    return {kEntries, int(sizeof kEntries / sizeof kEntries[0])};
}

} // namespace primitives
