/*
 * Turns the object model into nested container records. The project opens the outer record and
 * inside it has the shapes, the procedures and then the pages write themselves; a page does the
 * same for its elements. One WriteContext passes through the whole run, and its picture and
 * encoded buffers are overwritten by the next picture, so encoded bytes have to reach the
 * container before another picture is encoded. Names of current objects are looked up in the
 * registry at this point, when reading is over and the objects exist.
 */
#include "translator/newwriter.h"

#include "common/recordformat/recordformat.h"
#include "translator/oldvalues.h"
#include "translator/rtf.h"

namespace corvane {

namespace {

using recordformat::ContainerWriter;

// Procedures are shown in a fixed-pitch font.
RtfFont ProceduresFont(int ansiCodePage) {
    return {"Courier New", "modern", 1, CharsetOfCodePage(ansiCodePage), 20};
}

// Sixteen significant digits carry a 32-bit integer through the double unchanged and print no
// needless zeros: 40 gives 40, and 0.5 gives 0.5.
void WriteNumber(ContainerWriter& out, std::string_view key, double value) {
    out.WriteItem(key, Format("%1.16g", value));
}

void WriteTruth(ContainerWriter& out, std::string_view key, bool value) {
    out.WriteItem(key, value ? "true" : "false");
}

void WriteBytes(ContainerWriter& out, std::string_view key, const std::vector<uint8_t>& bytes) {
    out.WriteItem(key, std::span<const uint8_t>(bytes));
}

// The page picture, decoded and encoded again; an empty picture when the page
// has none.
void WritePicture(WriteContext& ctx, std::string_view key, const std::optional<PictureBlock>& p) {
    // The reset is needed because ctx.picture still holds the picture written before, which would
    // otherwise be encoded again for a page without one.
    if (p)
        DecodeImage(p->body, p->headerSize, false, ctx.picture);
    else
        ctx.picture = BitmapImage();
    EncodeImage(ctx.picture, 0, 0, ctx.picture.width, ctx.picture.height, ctx.encoded);
    WriteBytes(ctx.out, key, ctx.encoded);
    // The body size is what ReadOldProject held back from its own progress, so the two reports
    // together count a written picture once.
    if (p && ctx.reportBytes) ctx.reportBytes(p->body.size());
}

// Turns edges into left, top, width and height: top 10, left 20, bottom 110, right 220 gives [20
// 10 200 100].
std::string RectText(const Rect& r) {
    return Format("[%d %d %d %d]", r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// "|%s|" of the display name of the first object registered under name; the
// empty text between bars when there is none or it shows no name.
std::string DisplayNameOf(const ObjectRegistry& registry, const std::string& name) {
    // Buttons and sliders do not override DisplayName, so naming one gives "||", just like an
    // unknown name.
    const OldObject* object = registry.Find(name);
    const std::string* display = object ? object->DisplayName() : nullptr;
    return "|" + (display ? *display : std::string()) + "|";
}

// A shape sheet that was never read gives clear shapes.
BitmapImage ClearShapeSheet() {
    // With no stored pixels, whatever is read from this image comes from outside, whose default is
    // white and not clear.
    BitmapImage clear;
    clear.outside = PixelOpenClear;
    return clear;
}

} // namespace

// Kinds without a record of their own, such as DoneObject, inherit this and add nothing to the
// output.
void OldObject::Write(WriteContext&, int32_t, int32_t) const {}

void ProjectObject::Write(WriteContext& ctx, int32_t, int32_t) const {
    ContainerWriter& out = ctx.out;
    out.BeginRecord("kv2");
    out.WriteItem("projectsize", Format("[%d %d]", pageWidth, pageHeight));
    out.WriteItem("turtles-have", turtlesHave ? *turtlesHave : "[]");
    out.WriteItem("globals", "[]");
    out.WriteItem("globals-list", "[globals-vars]");
    // Two passes over the registry put shapes before procedures, whatever the order of the
    // entries.
    for (const auto& entry : ctx.registry.Entries())
        if (entry.object && dynamic_cast<const ShapesObject*>(entry.object))
            entry.object->Write(ctx, 0, 0);
    for (const auto& entry : ctx.registry.Entries())
        if (entry.object && dynamic_cast<const ProceduresObject*>(entry.object))
            entry.object->Write(ctx, 0, 0);
    // The front page is written last.
    const PageObject* front = nullptr;
    // Just the first match is held back; a later page of the same name is written in its turn.
    // Pages A, B, C with front page B come out as A, C, B, and without a match the order stays as
    // read.
    for (const PageObject* page : pages) {
        if (!front && SameWord(page->name, frontPage))
            front = page;
        else
            page->Write(ctx, pageWidth, pageHeight);
    }
    if (front) front->Write(ctx, pageWidth, pageHeight);
    out.EndRecord();
}

void ShapesObject::Write(WriteContext& ctx, int32_t, int32_t) const {
    static const BitmapImage clear = ClearShapeSheet();
    const BitmapImage& image = sheet ? *sheet : clear;
    ctx.out.BeginRecord("shapes");
    for (size_t i = 0; i < ShapeCount; i++) {
        // Cells lie ten to a row and 64 pixels apart, and the top-left 40 by 40 pixels of a cell
        // are encoded. Shape 23 starts at x = 3 * 64 = 192 and y = 2 * 64 = 128.
        int32_t x = int32_t(i % 10) * 64, y = int32_t(i / 10) * 64;
        EncodeImage(image, x, y, 40, 40, ctx.encoded);
        WriteBytes(ctx.out, Format("[%zu |%s|]", i, names[i].c_str()), ctx.encoded);
    }
    ctx.out.EndRecord();
}

void ProceduresObject::Write(WriteContext& ctx, int32_t, int32_t) const {
    ctx.out.BeginRecord("procedures");
    ctx.out.WriteItem("text",
                      RtfDocument(text, ProceduresFont(ctx.ansiCodePage), ctx.ansiCodePage));
    ctx.out.EndRecord();
}

void PageObject::Write(WriteContext& ctx, int32_t w, int32_t h) const {
    ContainerWriter& out = ctx.out;
    out.BeginRecord("page");
    out.WriteItem("name", name);
    out.WriteItem("curturtle", DisplayNameOf(ctx.registry, currentTurtle));
    out.WriteItem("curtext", DisplayNameOf(ctx.registry, currentText));
    out.WriteItem("transition", "0");
    out.WriteItem("turtle-deamons", turtleDemons);
    out.WriteItem("mouse-deamons", mouseDemons);
    out.WriteItem("bg", Format("%d", background));
    WritePicture(ctx, "buffer", picture);
    // The elements go out before the page record ends, so they nest inside it, in the order they
    // were read.
    for (const OldObject* element : elements)
        element->Write(ctx, w, h);
    out.EndRecord();
}

void TurtleObject::Write(WriteContext& ctx, int32_t w, int32_t h) const {
    ContainerWriter& out = ctx.out;
    out.BeginRecord("object");
    out.WriteItem("type", "t");
    out.WriteItem("name", name);
    WriteTruth(out, "locked?", locked);
    // Old positions count from the page centre with y upwards, new ones from the top-left corner
    // with y downwards. On a 640 by 480 page, x and y of 655360 (10.0) become 330 and 230. The
    // halves are integer divisions, so a width of 641 also gives 320.
    WriteNumber(out, "xpos", double(w / 2) + x / 65536.0);
    WriteNumber(out, "ypos", double(h / 2) - y / 65536.0);
    WriteNumber(out, "shape", shape);
    WriteNumber(out, "penstate", penState);
    WriteNumber(out, "size", size);
    WriteNumber(out, "pencolor", penColour);
    WriteNumber(out, "heading", heading / 65536.0);
    WriteNumber(out, "pensize", penSize);
    WriteTruth(out, "shown?", shown);
    out.WriteItem("fcn", click ? *click : "");
    // The two kinds change places: 1 becomes 0, and 0 or another value becomes 1.
    WriteNumber(out, "kind", kind == 1 ? 0 : 1);
    WriteNumber(out, "shapein", shape);
    out.WriteItem("have-list", haveList ? *haveList : "[has]");
    WriteNumber(out, "colorin", colourIn);
    out.EndRecord();
}

void TextBoxObject::Write(WriteContext& ctx, int32_t, int32_t) const {
    ContainerWriter& out = ctx.out;
    out.BeginRecord("object");
    out.WriteItem("type", "text");
    out.WriteItem("name", name);
    out.WriteItem("rect", RectText(rect));
    WriteTruth(out, "show-name?", showName);
    WriteTruth(out, "locked?", locked);
    WriteTruth(out, "visible?", visible);
    WriteTruth(out, "snaped?", snapped);
    out.WriteItem("text", RtfDocument(text, TextBoxFont, ctx.ansiCodePage));
    out.EndRecord();
}

void ButtonObject::Write(WriteContext& ctx, int32_t, int32_t) const {
    ContainerWriter& out = ctx.out;
    out.BeginRecord("object");
    out.WriteItem("type", "button");
    out.WriteItem("name", name);
    out.WriteItem("rect", RectText(rect));
    WriteTruth(out, "show-name?", showName);
    WriteTruth(out, "locked?", locked);
    out.WriteItem("fcn", rule);
    // Old kind 0 becomes 1 and any other value becomes 0.
    WriteNumber(out, "kind", kind == 0 ? 1 : 0);
    out.EndRecord();
}

void SliderObject::Write(WriteContext& ctx, int32_t, int32_t) const {
    ContainerWriter& out = ctx.out;
    out.BeginRecord("object");
    out.WriteItem("type", "slider");
    out.WriteItem("name", name);
    // Only the corner is taken over; the size is fixed, so the bottom and right edges that were
    // read have no effect.
    out.WriteItem("rect", Format("[%d %d 120 18]", rect.left, rect.top));
    WriteTruth(out, "show-name?", showName);
    WriteTruth(out, "locked?", locked);
    out.WriteItem("visible?", "true");
    WriteNumber(out, "min", minimum);
    WriteNumber(out, "max", maximum);
    WriteNumber(out, "current", current);
    // The number is padded to five places, so 50 gives three blanks and then 50; a longer number
    // is not cut.
    out.WriteItem("value", Format("|%5d|", current));
    out.EndRecord();
}

void WriteNewProject(const ProjectModel& model, int ansiCodePage, recordformat::ByteSink& sink,
                     const std::function<void(uint64_t)>& reportBytes) {
    ContainerWriter out(sink);
    // The context keeps references to the writer, the registry and reportBytes, so it must not
    // outlive this call. Its two buffers start empty.
    WriteContext ctx{out, model.registry, ansiCodePage, reportBytes, {}, {}};
    model.project->Write(ctx, 0, 0);
}

} // namespace corvane
