/*
 * Checks how values become text on the console, in a captured String and in a Process's message
 * buffers. Console output goes through KeepSent into Sent, which Printed empties before each
 * value. Captures and messages are opened and closed in pairs around the print calls, and closing
 * one makes the console the current sink again. The last test sends shown text back through the
 * reader to prove that both sides agree.
 */
#include "fixture.h"
#include "kernel/values/errors.h"
#include "kernel/values/interrupt.h"

#include <vector>

namespace readertest {
namespace {

// KeepSent is a free function with no fixture to write to, so the text collects in a global. It
// outlives each test, which is why SetUp clears it.
std::string Sent;
void KeepSent(const char* text, size_t length) {
    Sent.append(text, length);
}

class PrinterTest : public KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        Sent.clear();
        reader::SetConsoleOutput(KeepSent);
    }
    // What PrintValue or PrintElement sends to the console.
    std::string Printed(const Cell* cell, bool element = false) {
        Sent.clear();
        element ? reader::PrintElement(cell) : reader::PrintValue(cell);
        return Sent;
    }
    std::string Shown(const char* text) {
        Cell cell{0, 0, 0};
        MakeText(Word, text, &cell);
        reader::ShowToText(&cell);
        std::string shown = TextOfString(&cell);
        ClearCell(&cell);
        return shown;
    }
    std::string Formatted(double value) {
        char buffer[kNumberFormBytes];
        reader::FormatNumber(value, buffer);
        return buffer;
    }
};

TEST_F(PrinterTest, ValuesAndElements) {
    reader::ParseString("a [b c] [] \"d :e 3 :[f] true");
    EXPECT_EQ(Printed(&ResultCell), "a [b c] [] \"d :e 3 :[f] true");
    EXPECT_EQ(Printed(&ResultCell, true), "[a [b c] [] \"d :e 3 :[f] true]");
    Cell empty{EmptyList, 0, 0};
    EXPECT_EQ(Printed(&empty), "");
    EXPECT_EQ(Printed(&empty, true), "[]");
    Cell yes{0, 0, 0};
    MakeBoolean(true, &yes);
    EXPECT_EQ(Printed(&yes), "true");
    Sent.clear();
    reader::PrintText("raw text");
    EXPECT_EQ(Sent, "raw text");
}

TEST_F(PrinterTest, NothingIsSentWithoutAConsole) {
    reader::SetConsoleOutput(nullptr);
    Sent.clear();
    reader::PrintText("dropped");
    EXPECT_EQ(Sent, "");
}

TEST_F(PrinterTest, NumberForms) {
    // Twelve significant digits are kept and an exponent has at least three. 123456789012 has
    // exactly twelve and prints whole; 1234567890123 has thirteen, so it turns to exponent form
    // and loses its final 3.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},
        {1.0 / 3, "0.333333333333"},
        {1e15, "1e+015"},
        {100, "100"},
        {-2.5, "-2.5"},
        {1e-5, "1e-005"},
        {1e100, "1e+100"},
        {1.5e-300, "1.5e-300"},
        {123456789012, "123456789012"},
        {1234567890123, "1.23456789012e+012"},
        {0, "0"},
        {-0.0, "-0"},
    };
    for (auto& c : cases)
        EXPECT_EQ(Formatted(c.value), c.text) << c.value;

    reader::SetDecimalSeparator(",");
    EXPECT_EQ(Formatted(2.5), "2,5");
    EXPECT_EQ(Formatted(2.5e-20), "2,5e-020");
    reader::SetDecimalSeparator("\xC2\xA0"); // a no-break space: not a comma
    EXPECT_EQ(Formatted(2.5), "2.5");
}

TEST_F(PrinterTest, HexMode) {
    reader::HexMode = true;
    // The fraction is dropped (16.9 gives 0x10) and negative values show as 32-bit two's
    // complement, so -1 is 0xffffffff. Zero gets no prefix.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {255, "0xff"}, {-1, "0xffffffff"}, {0, "0"}, {16.9, "0x10"}, {-2147483648.0, "0x80000000"}};
    for (auto& c : cases) {
        Cell number{0, 0, 0};
        MakeNumber(c.value, &number);
        EXPECT_EQ(Printed(&number), c.text);
    }
}

TEST_F(PrinterTest, ShowModeBars) {
    // A parenthesis or tab needs bars only inside a longer word, while a space or "[" needs them
    // even alone. A semicolon, a bar or a line feed inside a word brings none.
    const struct {
        const char* word;
        const char* shown;
    } cases[] = {
        {"a b", "|a b|"}, {"", "||"},       {"(", "("},         {")", ")"},   {"[", "|[|"},
        {" ", "| |"},     {"a(b", "|a(b|"}, {"a\tb", "|a\tb|"}, {"\t", "\t"}, {"a;b", "a;b"},
        {"a|b", "a|b"},   {"a\nb", "a\nb"}, {"plain", "plain"},
    };
    for (auto& c : cases)
        EXPECT_EQ(Shown(c.word), c.shown) << c.word;

    reader::ParseString(
        "[a b] \"|x y| :|| |long word with spaces long word with spaces long word with|");
    reader::ShowToText(&ResultCell);
    EXPECT_EQ(TextOfString(&ResultCell),
              "[[a b] \"|x y| :|| |long word with spaces long word with spaces long word with|]");
    EXPECT_FALSE(reader::ShowMode);

    DbcsMode = true;
    // The two-byte characters follow the single-byte rules above: the first is barred alone, as a
    // space is, and the second is bare alone but barred after "a", as "(" is.
    EXPECT_TRUE(reader::TextNeedsBars("\x81\x40"));
    EXPECT_FALSE(reader::TextNeedsBars("\x81\x69"));
    EXPECT_TRUE(reader::TextNeedsBars("a\x81\x69"));
    EXPECT_FALSE(reader::TextNeedsBars("\x83\x5B\x83\x5D")); // trail bytes "[" and "]"
}

TEST_F(PrinterTest, CaptureGrowsAndTerminatesInsideItsStorage) {
    Cell captured{0, 0, 0};
    reader::BeginCapture();
    reader::PrintText("abcdefghijkl"); // exactly the first element's 12 bytes
    reader::EndCapture(&captured);
    EXPECT_EQ(TextOfString(&captured), "abcdefghijkl");
    // The text fills 12 bytes and its terminator needs a thirteenth, so the storage must have
    // grown even though no further text came.
    EXPECT_GT(DescriptorOf(&captured).size * kCellBytes, 12u);
    EXPECT_EQ(reader::CurrentSink, reader::Sink::Console);

    // A long capture of a String that lives in the arena itself.
    Cell piece{0, 0, 0};
    MakeText(Word, std::string(100, 'p').c_str(), &piece);
    reader::BeginCapture();
    for (int i = 0; i < 500; i++)
        reader::PrintValue(&piece);
    reader::EndCapture(&captured);
    EXPECT_EQ(TextOfString(&captured), std::string(50000, 'p'));
    ClearCell(&piece);
    ClearCell(&captured);

    reader::NewString(&captured, 30);
    EXPECT_EQ(captured.type, String);
    EXPECT_GE(DescriptorOf(&captured).size * kCellBytes, 31u);
    for (int i = 0; i < 31; i++)
        EXPECT_EQ(StringData(&captured)[i], 0);
    ClearCell(&captured);
}

// A long list printed into a capture, or to the console for a printing
// primitive, stops at the Process's stop request, and counts its elements
// as work; other console printing and a lock never stop.
TEST_F(PrinterTest, LongListsStopAtTheStopRequest) {
    std::string text;
    for (int i = 0; i < 5000; i++)
        text += "7 ";
    reader::ParseString(text.c_str());
    Cell list{0, 0, 0};
    MoveCell(&ResultCell, &list);
    process.status = kStopRequestStatus;
    uint64_t before = WorkUnits;
    reader::BeginCapture();
    EXPECT_THROW(reader::PrintValue(&list), RaisedError);
    Cell dropped{0, 0, 0};
    // The throw came between BeginCapture and EndCapture, so the capture is still closed here
    // before anything is printed to the console.
    reader::EndCapture(&dropped);
    ClearCell(&dropped);
    EXPECT_GT(WorkUnits, before);
    // Work is counted as elements print, and the stop request must be noticed within two check
    // intervals, long before the list's end.
    EXPECT_LE(WorkUnits - before, 2 * kInterruptCheckUnits); // it stopped soon

    // 5000 digits and the 4999 spaces between them make 9999 bytes, so the list printed whole
    // despite the pending stop request.
    EXPECT_EQ(Printed(&list).size(), 9999u); // a trace, or an error line
    reader::ConsolePrintingStops = true;
    EXPECT_THROW(Printed(&list), RaisedError);
    LockFlag = true;
    EXPECT_EQ(Printed(&list).size(), 9999u);
    LockFlag = false;
    reader::ConsolePrintingStops = false;
    process.status = 0;
    ClearCell(&list);
}

// Growing a capture can compact the arena and move the String being printed.
TEST_F(PrinterTest, CaptureSurvivesCompaction) {
    Cell junk{0, 0, 0};
    // Allocated before the text and released at once, this block leaves a gap that compaction can
    // close by moving the text.
    NewObject(&junk, 20000, List);
    ClearCell(&junk);
    Cell text{0, 0, 0};
    std::string words = "a b " + std::string(100, 'c');
    MakeText(Word, words.c_str(), &text);
    // Uses up the arena with released blocks, whose space does not come back to SpaceRemaining by
    // itself. With 1000 bytes left, a block of about 650 is taken and some 350 remain, which is
    // under 420 and ends the loop. The margin between the two numbers leaves slack for rounding to
    // whole cells.
    for (uint32_t room = SpaceRemaining(); room > 420; room = SpaceRemaining()) {
        NewObject(&junk, (room - 350) / kCellBytes, List);
        ClearCell(&junk);
    }
    const Cell* before = DescriptorOf(&text).data;
    reader::BeginCapture();
    // Fills the capture's first 12 bytes, so it has to grow while the text below is being printed.
    reader::PrintText("0123456789ab");
    reader::ShowMode = true;
    reader::PrintElement(&text);
    reader::ShowMode = false;
    Cell captured{0, 0, 0};
    reader::EndCapture(&captured);
    // Without this check the test could pass with no compaction at all, and the comparison of the
    // captured text would prove nothing about moved data.
    EXPECT_NE(DescriptorOf(&text).data, before); // it did move
    EXPECT_EQ(TextOfString(&captured), "0123456789ab|" + words + "|");
    ClearCell(&captured);
    ClearCell(&text);
}

TEST_F(PrinterTest, MessagesAreCutAt253Bytes) {
    std::string line(300, 'm');
    reader::BeginMessage(1);
    reader::PrintText("error: ");
    reader::PrintText(line.c_str());
    EXPECT_TRUE(reader::TruncatedFlag);
    reader::ParseString("[a list]");
    reader::PrintValue(&ResultCell);
    reader::EndMessage(1);
    // The limit covers the whole message, not one call: 7 bytes of "error: " leave room for 246 of
    // the 300 letters. The list printed after the cut adds nothing.
    EXPECT_EQ(std::string(process.errorText), ("error: " + line).substr(0, 253));
    EXPECT_FALSE(reader::TruncatedFlag);
    EXPECT_EQ(reader::CurrentSink, reader::Sink::Console);

    reader::BeginMessage(2);
    reader::PrintElement(&ResultCell);
    reader::EndMessage(2);
    EXPECT_STREQ(process.coreErrorText, "[[a list]]");
}

// Reading the show-mode form of a value gives an Equal value.
TEST_F(PrinterTest, ShowFormReadsBackEqual) {
    std::vector<Cell> corpus;
    // The Cell is copied without a Retain, so the corpus takes over the maker's reference and the
    // loop at the end releases it.
    auto add = [&](const Cell& cell) { corpus.push_back(cell); };
    auto word = [&](uint32_t type, const char* text) {
        Cell cell{0, 0, 0};
        MakeText(type, text, &cell);
        add(cell);
    };
    auto number = [&](double value) {
        Cell cell{0, 0, 0};
        MakeNumber(value, &cell);
        add(cell);
    };
    auto list = [&](const char* text) {
        reader::ParseString(text);
        Cell cell{0, 0, 0};
        MoveCell(&ResultCell, &cell);
        add(cell);
    };
    for (const char* text : {"a", "a b", "", "x[y", "]", "(", "a(b)", "tab\there", "cr\rhere",
                             "longer than sixty-four bytes of text, with spaces, so a String"})
        word(Word, text);
    word(QuotedWord, "quoted word");
    word(QuotedWord, "");
    word(ColonWord, "x");
    // Each of these fits in twelve significant digits. A value such as 1.0 / 3 would print
    // shortened and not read back Equal.
    for (double value : {0.0, -3.0, 0.1, 2.5e-7, 1e20, 123456789012.0, -1e-300})
        number(value);
    Cell truth{0, 0, 0};
    MakeBoolean(false, &truth);
    add(truth);
    list("[a [b [c]] [] |d e| \"f :g 1.5]");
    list(":[x y]");
    list("[[] [[]]]");

    for (const char* separator : {".", ","}) {
        reader::SetDecimalSeparator(separator);
        for (Cell& value : corpus) {
            Cell shown = value;
            // ShowToText replaces the cell's value with a String, so the copy needs a reference of
            // its own; the corpus entry is used again with the second separator.
            Retain(&shown);
            reader::ShowToText(&shown);
            std::string text = TextOfString(&shown);
            reader::ParseString(text.c_str());
            ASSERT_EQ(ResultCell.type, List) << text;
            Cell first = SliceData(&ResultCell)[0];
            // A count of 1 shows that the value was not split: without its bars "a b" would read
            // back as two words.
            EXPECT_EQ(ListCount(&ResultCell), 1) << text;
            // Equal holds a ColonList equal only to itself: compare its structure.
            if (Describe(&value).find(":[") != std::string::npos)
                EXPECT_EQ(Describe(&first), Describe(&value)) << text;
            else
                EXPECT_TRUE(Equal(&first, &value)) << text << " read as " << Describe(&first);
            ClearCell(&shown);
        }
    }
    for (Cell& value : corpus)
        ClearCell(&value);
}

} // namespace
} // namespace readertest
