// Old projects made by the test writer, translated, and the new records
// checked item by item.
#include "common/recordformat/recordformat.h"
#include "tests/translator/old_project_writer.h"
#include "translator/image.h"
#include "translator/palette.h"
#include "translator/translate.h"

#include <gtest/gtest.h>

#include <set>

using namespace corvane;
using oldproject::OldWriter;
using recordformat::Record;

namespace {

// The new file and the warnings of one translation. Root and the Views made from it keep spans
// into bytes, so this object must stay alive and unchanged while they are in use.
struct Translated {
    std::vector<uint8_t> bytes;
    std::vector<std::string> warnings;
};

Translated Translate(const std::vector<uint8_t>& old) {
    Translated t;
    TranslateEvents events;
    events.warning = [&](const std::string& m) { t.warnings.push_back(m); };
    t.bytes = TranslateProject(old, TranslateOptions{}, events);
    return t;
}

// The records of the new format; every other key is an item.
const std::set<std::string_view> RecordKeys = {"kv2", "shapes", "procedures", "page", "object"};

// Checks that every record's children fill it exactly, down the whole tree.
void ExpectWellFormed(std::span<const uint8_t> c, const Record& r) {
    if (!RecordKeys.count(r.key)) return;
    auto children = recordformat::Children(c, r);
    // A failed ASSERT returns from this call only, so the caller goes on with the next sibling and
    // one run can report several broken records.
    ASSERT_TRUE(children) << "record " << r.key << " at " << r.offset;
    for (const Record& child : *children)
        ExpectWellFormed(c, child);
}

// A record together with the bytes it lies in. It owns nothing. Children and Keys need r to be a
// record whose children parse, which Root checks for the whole tree first.
struct View {
    std::span<const uint8_t> c;
    Record r;

    std::vector<View> Children() const {
        std::vector<View> out;
        auto children = recordformat::Children(c, r);
        for (const Record& k : *children)
            out.push_back({c, k});
        return out;
    }
    std::vector<std::string> Keys() const {
        std::vector<std::string> keys;
        for (const View& v : Children())
            keys.emplace_back(v.r.key);
        return keys;
    }
    // A missing key gives a marker text, so a comparison fails with the key's name in its message
    // and the test goes on to the next item.
    std::string Item(std::string_view key) const {
        auto found = recordformat::FindChild(c, r, key);
        if (!found) return "<missing " + std::string(key) + ">";
        return std::string(recordformat::PayloadText(c, *found));
    }
};

// The root's length must equal the file's size, so bytes left over after the last record fail
// here.
View Root(const Translated& t) {
    auto root = recordformat::ReadRecord(t.bytes, 0);
    EXPECT_TRUE(root);
    EXPECT_EQ(root->length, t.bytes.size());
    EXPECT_EQ(root->key, "kv2");
    ExpectWellFormed(t.bytes, *root);
    return {t.bytes, *root};
}

// A shape sheet of 640 x 384 whose shape 0 is a ring of colour 1 around one
// pixel of colour 0.
std::vector<uint8_t> ShapeSheetPixels() {
    std::vector<uint8_t> pixels(640 * 384, 0);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 3; x++)
            if (x != 1 || y != 1) pixels[size_t(y) * 640 + size_t(x)] = 1;
    return pixels;
}

// The colour list of a page: 16 entries, in the shapes the old files used.
void ColourList(OldWriter& w) {
    // 1 + 3 + 12 + 1 = 17 elements, one more than the 16 colours. In the translated page only
    // entry 3 keeps instructions: the lone words once and many come out as empty lists, and the
    // seventeenth entry is dropped.
    w.List(17);
    w.Word("");
    w.List(1).Word("once");
    w.List(1).Word("many");
    w.List(2).Word("fd").Integer(10);
    for (int i = 4; i < 16; i++)
        w.Word("");
    w.List(1).Word("seventeenth");
}

// Builds the old file that the tests below share. The last argument of Message must equal the
// number of key and value pairs written after it, since it sets the length of the list; a pair
// added without raising it falls outside the message.
std::vector<uint8_t> SampleProject() {
    OldWriter w;
    w.Message("project", "load-setup", "page-state", 3);
    w.Word("projectsize").List(2).Integer(640).Integer(480);
    w.Word("frontpage").Word("p1");
    w.Word("turtles-have").List(1).Word("speed");

    w.Message("project", "recreate-page", "page-state", 7);
    // OBJECT and T1 differ in case from object and t1, yet the page must be found and its current
    // turtle come out as t1. No text box is called nobody, so curtext comes out empty.
    w.Word("name").Word("p1").Word("OBJECT").Word("page1").Word("bg").Integer(1);
    w.Word("curturtle").Word("T1").Word("curtext").Word("nobody");
    w.Word("on-colours");
    ColourList(w);
    w.Word("color-clicks").EmptyList();

    std::vector<uint8_t> picture = {0, 16, 16, 16, 66, 0, 0, 1};
    auto coded = oldproject::CodePixels(picture);
    w.Message("page1", "load-cleanup", "page-state", 1).Word("bitmap").Picture(4, 2, coded);

    w.Message("project", "recreate-page", "page-state", 3);
    w.Word("name").Word("p2").Word("object").Word("page2").Word("bg").Integer(5);

    w.Message("page1", "recreate-turtle", "turtle-state", 11);
    w.Word("name").Word("t1").Word("object").Word("t1");
    // Positions and angles are in 65536ths, with y upwards from the middle of the page: on 640 x
    // 480 this gives xpos 320 + 0 and ypos 240 - 10 = 230.
    w.Word("xcor").Integer(0).Word("ycor").Integer(65536 * 10);
    w.Word("heading").Integer(65536 * 90).Word("color").Integer(16);
    w.Word("shape").Integer(3).Word("shown?").Truth(true).Word("locked?").Word("false");
    w.Word("kind").Integer(1).Word("click-fcn").List(2).Word("fd").Integer(10);

    w.Message("page1", "recreate-box", "textbox-state", 5);
    w.Word("name").Word("tb").Word("object").Word("tb1");
    // The old order is top, left, bottom, right; the new one is left, top, width, height. With
    // 15000 added to the four sides the box is a hidden one: it comes out at [20 10 200 90] with
    // visible? false.
    w.Word("rect").List(4).Integer(15010).Integer(15020).Integer(15100).Integer(15220);
    w.Word("text").String("\x8f\xe0\xa8\xa2\xa5\xe2\r\n{x}");
    w.Word("snaped?").Truth(true);

    w.Message("page1", "recreate-box", "buttonbox-state", 5);
    w.Word("name").Word("b").Word("object").Word("b1");
    w.Word("rect").List(4).Integer(10).Integer(20).Integer(100).Integer(220);
    w.Word("kind").Integer(0).Word("parsed-rule").List(1).Word("go");

    w.Message("page1", "recreate-box", "sliderbox-state", 6);
    w.Word("name").Word("s").Word("object").Word("s1");
    w.Word("rect").List(4).Integer(5).Integer(6).Integer(7).Integer(8);
    // Integer keeps the low 29 bits, so -40 is written as 0x1FFFFFD8 and the translator has to
    // extend the sign again.
    w.Word("min").Integer(-40).Word("max").Integer(100).Word("current").Integer(42);

    auto sheet = oldproject::CodePixels(ShapeSheetPixels());
    w.Message("shape", "load-cleanup", "saved-shape", 2);
    w.Word("shapename").List(3).Word("shapes").Word("car").Integer(5);
    w.Word("shapes").Picture(640, 384, sheet);

    w.Message("procedures", "load", "saved-procedures", 1);
    w.Word("text").TextBlock("to go\r\nfd 10\r\nend");
    w.Done();
    w.Word("never read");
    return w.bytes;
}

} // namespace

// Progress counts the bytes of the old file up to its done message once; a
// page picture's bytes count when the writer has decoded and written it,
// its work, not when it was read.
TEST(Translate, PagePicturesCountAsDoneWhenWritten) {
    std::vector<uint8_t> old = SampleProject();
    std::vector<uint64_t> reports;
    TranslateEvents events;
    events.reportBytes = [&](uint64_t n) { reports.push_back(n); };
    TranslateProject(old, TranslateOptions{}, events);
    uint64_t total = 0;
    for (uint64_t n : reports)
        total += n;
    // 18 is the 2-byte empty list that closes Done plus the 16 bytes of the trailing word: 2 for
    // the tag, 4 for the length and 10 for the text.
    EXPECT_EQ(total, old.size() - 18); // the sample's bytes after its done message
    ASSERT_FALSE(reports.empty());
    // The front page is written last, so its picture closes the reports. The 10 bytes are the
    // block's header, 8 + 2 * 1 for one 4096-byte page.
    EXPECT_EQ(reports.back(), 10u + 4096u); // the 4 x 2 picture's block body
}

TEST(Translate, WritesTheProjectRecordsInOrder) {
    auto t = Translate(SampleProject());
    EXPECT_TRUE(t.warnings.empty());
    View root = Root(t);
    EXPECT_EQ(root.Keys(),
              (std::vector<std::string>{"projectsize", "turtles-have", "globals", "globals-list",
                                        "shapes", "procedures", "page", "page"}));
    EXPECT_EQ(root.Item("projectsize"), "[640 480]");
    EXPECT_EQ(root.Item("turtles-have"), "[|speed|]");
    EXPECT_EQ(root.Item("globals"), "[]");
    EXPECT_EQ(root.Item("globals-list"), "[globals-vars]");
    auto kids = root.Children();
    // The front page p1 comes last.
    EXPECT_EQ(kids[6].Item("name"), "|p2|");
    EXPECT_EQ(kids[7].Item("name"), "|p1|");
}

TEST(Translate, WritesPagesAndTheirElements) {
    auto t = Translate(SampleProject());
    auto kids = Root(t).Children();
    View p2 = kids[6], p1 = kids[7];
    EXPECT_EQ(p2.Keys(),
              (std::vector<std::string>{"name", "curturtle", "curtext", "transition",
                                        "turtle-deamons", "mouse-deamons", "bg", "buffer"}));
    EXPECT_EQ(p2.Item("bg"), "3");
    EXPECT_EQ(p2.Item("curturtle"), "||");
    EXPECT_EQ(p2.Item("turtle-deamons"), "[]");
    // A page without a picture gets 12 zero bytes; the length is given because a C string would
    // end at the first of them.
    EXPECT_EQ(p2.Item("buffer"), std::string(12, '\0'));

    EXPECT_EQ(p1.Item("curturtle"), "||t1||");
    EXPECT_EQ(p1.Item("curtext"), "||");
    EXPECT_EQ(p1.Item("transition"), "0");
    EXPECT_EQ(p1.Item("bg"), "9");
    EXPECT_EQ(p1.Item("turtle-deamons"),
              "[[] [] [] [|fd| 10] [] [] [] [] [] [] [] [] [] [] [] []]");
    EXPECT_EQ(p1.Item("mouse-deamons"), "[]");

    BitmapImage picture;
    picture.width = picture.stride = 4;
    picture.height = picture.rows = 2;
    for (uint8_t c : {0, 16, 16, 16, 66, 0, 0, 1})
        picture.pixels.push_back(PalettePixels[c]);
    // Colour 0 must come out white in a page picture, whatever PalettePixels[0] holds; the sample
    // has it at positions 0, 5 and 6.
    picture.pixels[0] = picture.pixels[5] = picture.pixels[6] = PixelWhite;
    auto buffer = EncodeImage(picture);
    EXPECT_EQ(p1.Item("buffer"), std::string(buffer.begin(), buffer.end()));

    auto elements = p1.Children();
    ASSERT_EQ(elements.size(), 12u);
    View turtle = elements[8], box = elements[9], button = elements[10], slider = elements[11];

    EXPECT_EQ(turtle.Keys(), (std::vector<std::string>{"type", "name", "locked?", "xpos", "ypos",
                                                       "shape", "penstate", "size", "pencolor",
                                                       "heading", "pensize", "shown?", "fcn",
                                                       "kind", "shapein", "have-list", "colorin"}));
    EXPECT_EQ(turtle.Item("type"), "t");
    EXPECT_EQ(turtle.Item("name"), "|t1|");
    EXPECT_EQ(turtle.Item("locked?"), "false");
    EXPECT_EQ(turtle.Item("xpos"), "320");
    EXPECT_EQ(turtle.Item("ypos"), "230");
    EXPECT_EQ(turtle.Item("heading"), "90");
    EXPECT_EQ(turtle.Item("pencolor"), "255");
    EXPECT_EQ(turtle.Item("shape"), "3");
    EXPECT_EQ(turtle.Item("shapein"), "3");
    EXPECT_EQ(turtle.Item("shown?"), "true");
    EXPECT_EQ(turtle.Item("fcn"), "[|fd| 10]");
    EXPECT_EQ(turtle.Item("kind"), "0");
    EXPECT_EQ(turtle.Item("have-list"), "[has]");

    EXPECT_EQ(box.Item("type"), "text");
    EXPECT_EQ(box.Item("name"), "|tb|");
    EXPECT_EQ(box.Item("rect"), "[20 10 200 90]");
    EXPECT_EQ(box.Item("visible?"), "false");
    EXPECT_EQ(box.Item("snaped?"), "true");
    std::string rtf = box.Item("text");
    EXPECT_TRUE(rtf.starts_with("{\\rtf1")) << rtf;
    EXPECT_NE(rtf.find("\\fcharset204 Arial;"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("\\fs20 "), std::string::npos) << rtf;
    // The same letters in code page 1251, one escape for each byte. The old line break becomes
    // \par and a newline, and the braces are escaped since RTF uses them for groups.
    EXPECT_NE(rtf.find("\\'cf\\'f0\\'e8\\'e2\\'e5\\'f2\\par\n\\{x\\}"), std::string::npos) << rtf;

    EXPECT_EQ(button.Item("type"), "button");
    EXPECT_EQ(button.Item("rect"), "[20 10 200 90]");
    EXPECT_EQ(button.Item("fcn"), "[|go|]");
    EXPECT_EQ(button.Item("kind"), "1");

    EXPECT_EQ(slider.Keys(),
              (std::vector<std::string>{"type", "name", "rect", "show-name?", "locked?", "visible?",
                                        "min", "max", "current", "value"}));
    // The old sides 5, 6, 7, 8 span only 2 x 2; the slider keeps its left and top but comes out
    // 120 by 18.
    EXPECT_EQ(slider.Item("rect"), "[6 5 120 18]");
    EXPECT_EQ(slider.Item("min"), "-40");
    EXPECT_EQ(slider.Item("value"), "|   42|");
}

TEST(Translate, WritesShapesAndProcedures) {
    auto t = Translate(SampleProject());
    auto kids = Root(t).Children();
    View shapes = kids[4], procedures = kids[5];
    auto items = shapes.Children();
    ASSERT_EQ(items.size(), 60u);
    EXPECT_EQ(items[0].r.key, "[0 |car|]");
    EXPECT_EQ(items[1].r.key, "[1 ||]");
    EXPECT_EQ(items[59].r.key, "[59 ||]");
    // Shape 0: the ring, its enclosed pixel 0xFFFF, the rest open 0xFFFE.
    auto shape0 = recordformat::Payload(t.bytes, items[0].r);
    // The 160 bytes are 40 row offsets of 4 bytes. The rows follow: 6 bytes each for the top and
    // bottom of the ring (a run of 3 and a run of 37), 10 for the middle, and 3 for each of the 37
    // plain rows (one run of 40).
    ASSERT_EQ(shape0.size(), 12u + 160 + 6 + 10 + 6 + 37 * 3);
    // 0x02 announces 3 single pixels, low byte first; 0xA4 is 0x80 + 36, a run of 37 pixels of
    // 0xFFFE. Together they fill the 40 pixels of the row.
    const uint8_t middleRow[] = {0x02, 0, 0, 0xFF, 0xFF, 0, 0, 0xA4, 0xFE, 0xFF};
    uint32_t row1 = shape0[16] | shape0[17] << 8;
    auto at = shape0.subspan(12 + 160 + row1, sizeof middleRow);
    EXPECT_TRUE(std::equal(at.begin(), at.end(), middleRow));

    std::string rtf = procedures.Item("text");
    EXPECT_NE(rtf.find("to go\\par\nfd 10\\par\nend\\par\n}"), std::string::npos) << rtf;
}
