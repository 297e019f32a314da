// Bad and unusual old files: each is read to a clear end, never a crash, a
// hang or an unbounded allocation.
#include "common/recordformat/recordformat.h"
#include "tests/translator/old_project_writer.h"
#include "translator/translate.h"

#include <gtest/gtest.h>

using namespace corvane;
using oldproject::OldWriter;

namespace {

// An empty error means no TranslateError was thrown. When one was, bytes stays empty, because it
// is assigned only once TranslateProject returns, while warnings keeps what came before the error.
struct Outcome {
    std::vector<uint8_t> bytes;
    std::vector<std::string> warnings;
    std::string error;
};

Outcome TranslateOld(const std::vector<uint8_t>& old) {
    Outcome o;
    TranslateEvents events;
    events.warning = [&](const std::string& m) { o.warnings.push_back(m); };
    // Only TranslateError counts as a clear end; an exception of another type leaves this function
    // and fails the test.
    try {
        o.bytes = TranslateProject(old, TranslateOptions{}, events);
    } catch (const TranslateError& e) {
        o.error = e.what();
    }
    return o;
}

// The value of an item found by walking down the given keys.
std::string ItemAt(const std::vector<uint8_t>& c, std::initializer_list<std::string_view> path) {
    auto r = recordformat::ReadRecord(c, 0);
    for (std::string_view key : path) {
        // r is dereferenced for the next key, so a gap anywhere on the path has to end here; the
        // check after the loop covers the last key.
        if (!r) return "<missing>";
        r = recordformat::FindChild(c, *r, key);
    }
    return r ? std::string(recordformat::PayloadText(c, *r)) : "<missing>";
}

// Leaves the stream open: callers append messages and then call Done, and the "no done" case uses
// the bytes as they are. The last argument of Message is the number of key and value pairs that
// follow, here one pair whose value is a list of two integers.
OldWriter SetupMessage(int32_t width, int32_t height) {
    OldWriter w;
    w.Message("project", "load-setup", "page-state", 1);
    w.Word("projectsize").List(2).Integer(width).Integer(height);
    return w;
}

} // namespace

TEST(Faults, BadFilesStopWithTheByteOffset) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string error;
    };
    auto whole = SetupMessage(1, 2).Done().bytes;
    // Keeps bytes 0 to 29. The expected offset of 27 lies before the cut, so the error names an
    // earlier byte than the end of the file.
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + 30);
    std::vector<uint8_t> body(64, 0);
    OldWriter crowded = SetupMessage(1, 2);
    crowded.Message("project", "recreate-page", "page-state", 1).Word("object").Word("p");
    // 996 turtles alone stay under the limit of 1000, so this case depends on other objects being
    // counted too.
    for (int i = 0; i < 996; i++)
        crowded.Message("p", "recreate-turtle", "turtle-state", 0);
    crowded.Done();
    // In the text case the block holds just the length bytes 9 and 0, read as 9, with 0 bytes of
    // text after them. In the picture case 60000 x 60000 is 3.6 billion pixels, while FF 01 codes
    // a run of only 63.
    Case cases[] = {
        {"too many objects", crowded.bytes, "more than 1000 objects"},
        {"empty file", {}, "at byte 0: the file ends without the message to done"},
        {"no done", SetupMessage(1, 2).bytes, "the file ends without the message to done"},
        {"truncated", cut, "at byte 27: the file ends within a value"},
        {"unknown block subtype",
         SetupMessage(1, 2)
             .Message("project", "load-setup", "page-state", 1)
             .Word("x")
             .Block(3, 0, body)
             .Done()
             .bytes,
         "a block of unknown subtype 3"},
        {"text block longer than its block",
         SetupMessage(1, 2)
             .Message("procedures", "load", "saved-procedures", 1)
             .Word("text")
             .Block(2, 2, std::vector<uint8_t>{9, 0})
             .Done()
             .bytes,
         "a text block of 0 bytes holds a text of 9 bytes"},
        {"picture larger than its data",
         SetupMessage(1, 2)
             .Message("shape", "load-cleanup", "saved-shape", 1)
             .Word("shapes")
             .Picture(60000, 60000, std::vector<uint8_t>{0xFF, 1})
             .Done()
             .bytes,
         "larger than its coded data"},
    };
    for (const Case& c : cases) {
        Outcome o = TranslateOld(c.bytes);
        EXPECT_NE(o.error.find(c.error), std::string::npos) << c.what << ": " << o.error;
        // Cases whose expected fragment has no offset must still report one.
        EXPECT_NE(o.error.find("at byte "), std::string::npos) << c.what;
    }
}

TEST(Faults, OddStateCountPassesOverTheLoneKey) {
    // The lists are written by hand because Message counts whole pairs. After the state name, the
    // list of 4 holds projectsize, its value [7 8] and a frontpage without a value. If that key
    // took the next list as its value, the second message would be lost and turtles-have would be
    // missing.
    OldWriter w;
    w.List(2).Word("project");
    w.List(2).Word("load-setup");
    w.List(4)
        .Word("page-state")
        .Word("projectsize")
        .List(2)
        .Integer(7)
        .Integer(8)
        .Word("frontpage");
    w.Message("project", "load-setup", "page-state", 1).Word("turtles-have").List(1).Integer(1);
    w.Done();
    Outcome o = TranslateOld(w.bytes);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(ItemAt(o.bytes, {"projectsize"}), "[7 8]");
    EXPECT_EQ(ItemAt(o.bytes, {"turtles-have"}), "[1]");
}

TEST(Faults, LongTextBoxTextIsReadWhole) {
    // More than a 16-bit length can count (65535). The pair after the text shows that reading
    // resumed at the right byte.
    std::string text(70000, 'x');
    OldWriter w = SetupMessage(640, 480);
    w.Message("project", "recreate-page", "page-state", 1).Word("object").Word("p");
    w.Message("p", "recreate-box", "textbox-state", 2)
        .Word("text")
        .Word(text)
        .Word("snaped?")
        .Truth(true);
    w.Done();
    Outcome o = TranslateOld(w.bytes);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(ItemAt(o.bytes, {"page", "object", "snaped?"}), "true");
    std::string rtf = ItemAt(o.bytes, {"page", "object", "text"});
    EXPECT_NE(rtf.find(text + "\\par"), std::string::npos);
}

TEST(Faults, LongNamesAreCutWithAWarning) {
    std::string longName(40, 'n');
    OldWriter w = SetupMessage(640, 480);
    w.Message("project", "recreate-page", "page-state", 2).Word("name").Word(longName);
    w.Word("object").Word(longName);
    // Addressed to the name cut to 31 characters, so it arrives only if the object is kept under
    // its cut name. It then renames the object, which is why the output has |t|.
    w.Message(longName.substr(0, 31), "recreate-turtle", "turtle-state", 1).Word("name").Word("t");
    w.Done();
    Outcome o = TranslateOld(w.bytes);
    ASSERT_EQ(o.error, "");
    ASSERT_EQ(o.warnings.size(), 2u);
    EXPECT_NE(o.warnings[0].find("page name of 40 characters cut to 29"), std::string::npos);
    EXPECT_NE(o.warnings[0].find("at byte "), std::string::npos);
    EXPECT_NE(o.warnings[1].find("object name of 40 characters cut to 31"), std::string::npos);
    EXPECT_EQ(ItemAt(o.bytes, {"page", "name"}), "|" + std::string(29, 'n') + "|");
    EXPECT_EQ(ItemAt(o.bytes, {"page", "object", "name"}), "|t|");
}

TEST(Faults, UnknownTagIsReportedAndReadingGoesOn) {
    OldWriter w = SetupMessage(640, 480);
    w.Message("project", "load-setup", "page-state", 2);
    w.Word("turtles-have").List(2).Counted(0x99, "abc").Integer(4);
    w.Word("frontpage").Word("p");
    w.Done();
    Outcome o = TranslateOld(w.bytes);
    ASSERT_EQ(o.error, "");
    ASSERT_EQ(o.warnings.size(), 1u);
    EXPECT_NE(o.warnings[0].find("Unknown type 99 at "), std::string::npos) << o.warnings[0];
    // The unknown element keeps its place as empty text: the space separates it from the 4, and
    // dropping it would give "[4]".
    EXPECT_EQ(ItemAt(o.bytes, {"turtles-have"}), "[ 4]");
}

TEST(Faults, UnknownReceiversActionsAndOtherShapesArePassedOver) {
    OldWriter w;
    // The messages to be passed over carry sizes of their own, 1 1 here and 2 2 below, so one
    // applied by mistake could show in the result.
    w.Message("nobody", "load-setup", "page-state", 1)
        .Word("projectsize")
        .List(2)
        .Integer(1)
        .Integer(1);
    w.Word("not a message");
    w.List(0);
    w.Message("project", "unknown-action", "page-state", 0);
    w.Message("project", "load-setup", "other-state", 1)
        .Word("projectsize")
        .List(2)
        .Integer(2)
        .Integer(2);
    // Extra elements after the action list and after the state list.
    w.List(3).Word("project").List(3).Word("load-setup");
    w.List(3).Word("page-state").Word("projectsize").List(3).Integer(1).Integer(2).Integer(3);
    // The 1 is the third element of the action list and "extra" the third of the outermost list.
    w.Integer(1).Word("extra");
    w.Message("project", "load-setup", "page-state", 1).Word("frontpage").List(1).Word("p");
    // Only this message carries 3 and 4, so the final check also proves that action, state and key
    // match in any letter case.
    w.Message("project", "LOAD-SETUP", "Page-State", 1)
        .Word("ProjectSize")
        .List(2)
        .Integer(3)
        .Integer(4);
    w.Done();
    Outcome o = TranslateOld(w.bytes);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(ItemAt(o.bytes, {"projectsize"}), "[3 4]");
}

TEST(Faults, PageBackgroundNumbers) {
    // 2 and 7 come out two lower, 1 becomes 9, and 0 and -3 stay as they are. Old 0 and 2
    // therefore both end as 0.
    const std::pair<int, std::string> cases[] = {
        {1, "9"}, {2, "0"}, {0, "0"}, {7, "5"}, {-3, "-3"}};
    for (const auto& [old, written] : cases) {
        OldWriter w = SetupMessage(640, 480);
        w.Message("project", "recreate-page", "page-state", 1).Word("bg").Integer(old);
        w.Done();
        Outcome o = TranslateOld(w.bytes);
        EXPECT_EQ(ItemAt(o.bytes, {"page", "bg"}), written) << old;
    }
}
