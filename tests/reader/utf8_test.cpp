// The reader and the printer in the UTF-8 mode: letters of any script make
// words, and neither the token buffer, the bars of show mode nor a message
// cut ever splits a character.
#include "fixture.h"

#include <string>

namespace readertest {
namespace {

class Utf8ReaderTest : public KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        SetCharMode(kUtf8Mode);
    }
    void TearDown() override {
        SetCharMode(kSingleByteMode);
        KernelTest::TearDown();
    }
    std::string Read(const std::string& text) {
        reader::ParseString(text.c_str());
        return Describe(&ResultCell);
    }
};

TEST_F(Utf8ReaderTest, LettersOfAnyScriptAreWordCharacters) {
    struct Case {
        const char* text;
        const char* read;
    } cases[] = {
        {"Привет [мир ☃]", "[W:Привет [W:мир W:☃]]"},
        {"\"слово :имя", "[Q:слово C:имя]"},
        {"a¢b a£b", "[W:a¢b W:a£b]"}, // 0xA2 and 0xA3 are no brackets here
        {"|при вет|ж", "[W:при ветж]"},
        {"ж;комментарий\r\nз", "[W:ж W:з]"},
        {"\xD0 \xFF\xBF", "[W:\xD0 W:\xFF\xBF]"}, // stray bytes read as they are
        {"(Жук)", "[W:( W:Жук W:)]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Read(c.text), c.read) << c.text;
    EXPECT_EQ(reader::CharClass("\xC2\xA0"), reader::kOtherClass); // no-break space
    EXPECT_EQ(reader::CharClass("\xE2\x80\x83"), reader::kOtherClass);
}

TEST_F(Utf8ReaderTest, ALongTokenIsCutAtACharacterBoundary) {
    std::string letters;
    for (int i = 0; i < 600; i++)
        letters += "ж"; // 1200 bytes: 1023 would end inside a letter
    EXPECT_EQ(Read(letters + " y"), "[S:" + letters.substr(0, 1022) + " W:y]");
    EXPECT_EQ(Read("a" + letters), "[S:a" + letters.substr(0, 1022) + "]");
    // A range read from memory holds no terminator: a sequence that runs
    // past its end is a stray byte there.
    const char range[] = "аб\xD0\xB2";
    reader::ReadRange(range, 5);
    EXPECT_EQ(Describe(&ResultCell), "[W:аб\xD0]");
}

TEST_F(Utf8ReaderTest, ShowModeBarsWhatWouldNotReadBack) {
    struct Case {
        const char* word;
        const char* shown;
    } cases[] = {
        {"привет", "привет"},     {"при вет", "|при вет|"},         {"ж[", "|ж[|"},
        {"\xC2\xA0", "\xC2\xA0"}, {"\xE3\x80\x80", "\xE3\x80\x80"}, {"a¢", "a¢"},
    };
    for (const auto& c : cases) {
        Cell cell{0, 0, 0};
        MakeText(Word, c.word, &cell);
        reader::ShowToText(&cell);
        EXPECT_EQ(TextOfString(&cell), c.shown) << c.word;
        // The shown form reads back as the same word.
        reader::ParseString(TextOfString(&cell).c_str());
        EXPECT_EQ(Describe(&ResultCell), std::string("[W:") + c.word + "]");
        ClearCell(&cell);
    }
}

// A message keeps at most 253 bytes; in UTF-8 mode the cut falls before a
// letter that would not fit whole, and nothing follows the cut.
TEST_F(Utf8ReaderTest, MessagesAreCutAtACharacterBoundary) {
    struct Case {
        int mode;
        size_t ascii; // bytes before the letters
        size_t kept;
    } cases[] = {
        {kUtf8Mode, 250, 252},       {kUtf8Mode, 251, 253},       {kUtf8Mode, 252, 252},
        {kSingleByteMode, 250, 253}, {kSingleByteMode, 251, 253},
    };
    for (const Case& c : cases) {
        SetCharMode(c.mode);
        std::string text = std::string(c.ascii, 'm') + "жжж€€";
        reader::BeginMessage(1);
        reader::PrintText(text.c_str());
        reader::PrintText("z");
        reader::EndMessage(1);
        EXPECT_EQ(std::string(process.errorText), text.substr(0, c.kept)) << c.ascii;
    }
}

} // namespace
} // namespace readertest
