// The object model of an old project: one type per old object kind, each
// reading the messages addressed to it and writing its own record.
#pragma once

#include "translator/image.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace recordformat {
class ContainerWriter;
}

namespace corvane {

class ProjectReader;
class ObjectRegistry;

// What every write operation needs besides its object.
struct WriteContext {
    recordformat::ContainerWriter& out;
    const ObjectRegistry& registry;
    int ansiCodePage; // of the texts, named in the RTF documents
    // Told the old bytes of each page picture once it is written.
    const std::function<void(uint64_t)>& reportBytes;
    // Reused from picture to picture.
    BitmapImage picture;
    std::vector<uint8_t> encoded;
};

// A page picture as it lies in the old file: it is checked when read and
// decoded only when written, so that a project's pictures are never all held
// decoded at once. The bytes belong to the old file, which outlives the model.
struct PictureBlock {
    std::span<const uint8_t> body;
    uint16_t headerSize = 0;
};

// Room for a name between its bars, and for a registry name.
constexpr size_t NameRoom = 29;
constexpr size_t RegistryNameRoom = 31;
constexpr size_t MaxRegistryEntries = 1000;
constexpr size_t ShapeCount = 60;
// The hidden text controls of the old program held at most this many
// characters.
constexpr size_t TextControlLimit = 0x100000;

struct OldObject {
    virtual ~OldObject() = default;
    // Reads one message addressed to this object; count is the number of
    // message elements after the receiver. Returns false to stop reading.
    virtual bool Read(ProjectReader& rd, uint32_t count);
    virtual void Write(WriteContext& ctx, int32_t pageWidth, int32_t pageHeight) const;
    // The name in bars, for objects that show one.
    virtual const std::string* DisplayName() const { return nullptr; }

    std::string objectName; // the registry name
};

struct Rect {
    int32_t top = 0, left = 0, bottom = 0, right = 0;
};

struct PageObject;

struct ProjectObject : OldObject {
    bool Read(ProjectReader& rd, uint32_t count) override;
    void Write(WriteContext& ctx, int32_t, int32_t) const override;

    int32_t pageWidth = 0, pageHeight = 0;
    std::string frontPage; // in bars
    std::optional<std::string> turtlesHave;
    std::vector<PageObject*> pages;
};

struct DoneObject : OldObject {
    bool Read(ProjectReader&, uint32_t) override { return false; }
};

struct ShapesObject : OldObject {
    bool Read(ProjectReader& rd, uint32_t count) override;
    void Write(WriteContext& ctx, int32_t, int32_t) const override;

    std::optional<BitmapImage> sheet; // marked
    std::array<std::string, ShapeCount> names;
};

struct ProceduresObject : OldObject {
    bool Read(ProjectReader& rd, uint32_t count) override;
    void Write(WriteContext& ctx, int32_t, int32_t) const override;

    std::string text; // ANSI
};

struct PageObject : OldObject {
    bool Read(ProjectReader& rd, uint32_t count) override;
    void Write(WriteContext& ctx, int32_t w, int32_t h) const override;
    const std::string* DisplayName() const override { return &name; }
    bool ReadKey(ProjectReader& rd, const std::string& key);

    std::string name; // in bars
    std::string currentTurtle, currentText;
    int32_t background = 0;
    std::string turtleDemons = "[]", mouseDemons = "[]";
    std::optional<PictureBlock> picture;
    std::vector<OldObject*> elements;
};

struct TurtleObject : OldObject {
    void Write(WriteContext& ctx, int32_t w, int32_t h) const override;
    const std::string* DisplayName() const override { return &name; }
    bool ReadKey(ProjectReader& rd, const std::string& key);

    std::string name;
    int32_t x = 0, y = 0, heading = 0; // 16.16 fixed point
    int32_t size = 0, shape = 0, penState = 0, penSize = 0, kind = 0, colourIn = 0;
    uint32_t penColour = 0;
    bool shown = false, locked = false;
    std::optional<std::string> haveList, click;
};

struct TextBoxObject : OldObject {
    void Write(WriteContext& ctx, int32_t w, int32_t h) const override;
    const std::string* DisplayName() const override { return &name; }
    bool ReadKey(ProjectReader& rd, const std::string& key);

    std::string name;
    Rect rect;
    bool visible = true, showName = false, locked = false, snapped = false;
    std::string text; // ANSI
};

struct ButtonObject : OldObject {
    void Write(WriteContext& ctx, int32_t w, int32_t h) const override;
    bool ReadKey(ProjectReader& rd, const std::string& key);

    std::string name;
    Rect rect;
    int32_t kind = 0;
    bool showName = false, locked = false;
    std::string rule;
};

struct SliderObject : OldObject {
    void Write(WriteContext& ctx, int32_t w, int32_t h) const override;
    bool ReadKey(ProjectReader& rd, const std::string& key);

    std::string name;
    Rect rect;
    int32_t minimum = 0, maximum = 0, current = 0;
    bool showName = false, locked = false;
};

// Names to objects. Lookups ignore letter case and find the first entry;
// entries are never removed.
class ObjectRegistry {
  public:
    struct Entry {
        std::string name;
        OldObject* object = nullptr;
    };

    bool Add(std::string name, OldObject* object); // false when full
    OldObject* Find(std::string_view name) const;
    void Rename(const OldObject* object, std::string name);
    const std::vector<Entry>& Entries() const { return entries_; }

  private:
    std::vector<Entry> entries_;
};

// A whole old project as read, ready to be written.
struct ProjectModel {
    std::vector<std::unique_ptr<OldObject>> objects; // owns every object
    ObjectRegistry registry;
    ProjectObject* project = nullptr;
    ShapesObject* shapes = nullptr;
    ProceduresObject* procedures = nullptr;
    // Bytes of the page pictures held: their decoding is the writer's work,
    // so they count as done when the pictures are written, not when read.
    uint64_t pictureBytes = 0;
};

} // namespace corvane
