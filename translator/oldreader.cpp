/*
 * Reads the old file as a run of messages and builds the object model from them. ReadOldProject
 * registers four fixed receivers, then hands each message to the object its first word names; that
 * object peels off the action, the state and the key layers with ReadMessage and ReadState, which
 * call back into it. The layers carry counts, and the values counted must be consumed exactly, or
 * the next message would be read from the wrong place. Pages and their elements are created on the
 * way and renamed in the shared registry, which is how later messages find them.
 */
#include "translator/oldreader.h"

#include "translator/palette.h"

namespace corvane {

// Equal names are accepted. Pages, for one, are all created as "temp", and such an entry is hidden
// behind an earlier one of the same name until ReadObjectName renames it.
bool ObjectRegistry::Add(std::string name, OldObject* object) {
    if (entries_.size() >= MaxRegistryEntries) return false;
    entries_.push_back({std::move(name), object});
    return true;
}

OldObject* ObjectRegistry::Find(std::string_view name) const {
    for (const Entry& e : entries_)
        if (SameWord(e.name, name)) return e.object;
    return nullptr;
}

// The entry is found by its object and not by its name, since several may share a name. It is
// changed in place, so the order that Find and the writer go by stays the same. An object that has
// no entry changes nothing.
void ObjectRegistry::Rename(const OldObject* object, std::string name) {
    for (Entry& e : entries_) {
        if (e.object == object) {
            e.name = std::move(name);
            return;
        }
    }
}

std::string ProjectReader::ReadName(size_t room, const char* what) {
    // The offset is taken before the word is read, so that a warning points to where the word
    // starts.
    uint64_t at = s.Offset();
    std::string word = ReadWord(s);
    if (word.size() > room) {
        s.Warn(at, Format("%s of %zu characters cut to %zu", what, word.size(), room));
        word.resize(room);
    }
    return word;
}

// The name is kept in two places, the registry entry and the object, and both must change
// together. Messages that follow are matched against the registry entry.
void ProjectReader::ReadObjectName(OldObject& object) {
    std::string name = ReadName(RegistryNameRoom, "object name");
    model.registry.Rename(&object, name);
    object.objectName = std::move(name);
}

// Of the count values, the first is the action list and the rest are passed over: a count of 3
// means one action and two skipped values. A readAction that returns true must have consumed all m
// values of the action; one that returns false must have consumed none, because they are then
// skipped here.
void ReadMessage(ProjectReader& rd, uint32_t count, const ActionReader& readAction) {
    if (count == 0) return;
    std::string action;
    uint32_t m = ReadMessageHeader(rd.s, action);
    if (!readAction(action, m)) SkipValues(rd.s, m);
    SkipValues(rd.s, count - 1); // elements beyond the action list
}

// Works like ReadMessage one layer down, with a list of a tag and then keys and values in turn.
// readState is called once for the tag and may create the object that the keys belong to; an empty
// KeyReader refuses the tag, and the whole state is skipped.
void ReadState(ProjectReader& rd, uint32_t m, const StateReader& readState) {
    if (m == 0) return;
    std::string tag;
    uint32_t k = ReadMessageHeader(rd.s, tag);
    KeyReader readKey = readState(tag);
    if (!readKey) {
        SkipValues(rd.s, k);
    } else {
        // With k = 5 two pairs are read and k ends at 1, the lone key. A readKey that returns
        // false must leave the value unread, as it is skipped here.
        for (; k >= 2; k -= 2) {
            std::string key = ReadWord(rd.s);
            if (!readKey(key)) SkipValues(rd.s, 1);
        }
        // An odd count leaves a key without a value: it is passed over.
        SkipValues(rd.s, k);
    }
    SkipValues(rd.s, m - 1); // elements beyond the state list
}

namespace {

// Reads a list of exactly n integers into the given fields; a list of another
// length, or another value, is passed over and leaves them as they were.
bool ReadIntegerList(OldStream& s, std::initializer_list<int32_t*> fields) {
    uint32_t n = ReadListHeader(s);
    // The length is checked before the first field is written, so a list of the wrong length
    // cannot leave a rectangle half changed.
    if (n != fields.size()) {
        SkipValues(s, n);
        return false;
    }
    for (int32_t* field : fields)
        *field = ReadInteger(s);
    return true;
}

// The text of a block of subtype 2: its length in the first two header bytes
// (little-endian), the text right after the header.
std::string TextOfBlock(OldStream& s, const Block& block) {
    // Both length bytes must exist and must belong to the header, or they would be taken from the
    // text itself.
    if (block.body.size() < 2 || block.headerSize < 2)
        throw ReadError(block.offset, "a text block too short for its text length");
    // The bytes 2C 01 give 0x012C = 300. Two bytes limit the text to 65535 characters.
    size_t length = size_t(block.body[0] | block.body[1] << 8);
    if (length > block.body.size() - block.headerSize)
        throw ReadError(block.offset, Format("a text block of %zu bytes holds a text of %zu bytes",
                                             block.body.size() - block.headerSize, length));
    return s.Text(block.body.subspan(block.headerSize, length));
}

// A block of the given subtype, or nothing (the value is consumed either way).
std::optional<Block> ReadBlockOf(OldStream& s, uint16_t subtype) {
    // Whatever the value turns out to be, the stream ends up behind it. A key reader can therefore
    // return true even when it gets nothing, and its field stays as it was.
    uint16_t tag = ReadTag(s);
    if (tag != TagBlock) {
        SkipPayload(s, tag);
        return std::nullopt;
    }
    Block block = ReadBlockAfterTag(s);
    if (block.subtype != subtype) return std::nullopt;
    return block;
}

// The image error knows nothing of the file, so it is turned into a ReadError that carries the
// block's offset.
BitmapImage ReadShapeSheet(const Block& block) {
    try {
        return DecodeImage(block.body, block.headerSize, true);
    } catch (const ImageError& e) {
        throw ReadError(block.offset, e.what());
    }
}

// CheckPicture throws what DecodeImage would throw, so a bad picture stops the reading here, where
// its offset is known, and not halfway through writing the new file.
PictureBlock ReadPagePicture(const Block& block) {
    try {
        CheckPicture(block.body, block.headerSize);
    } catch (const ImageError& e) {
        throw ReadError(block.offset, e.what());
    }
    return {block.body, block.headerSize};
}

std::string Decoded(OldStream& s) {
    std::string text;
    DecodeValue(s, text);
    return text;
}

// A page's colour list (turtle or mouse demons): one entry per colour. Empty
// words and the bare "once" and "many" lists become empty lists, only 16
// entries are kept, and the first two change places.
std::string ReadColourList(OldStream& s) {
    uint16_t tag = ReadTag(s);
    if (tag != TagList) {
        std::string text;
        DecodePayload(s, tag, text);
        return text;
    }
    uint32_t n = s.U32();
    std::vector<std::string> entries;
    for (uint32_t i = 0; i < n; i++) {
        std::string entry = Decoded(s);
        // The entry has been decoded by now, which moves the stream past it; entries beyond the
        // sixteenth are dropped only after that. Of 18 entries, the last two are read and lost.
        if (entries.size() == 16) continue;
        // The closing bracket is part of the compared text, so a list that goes on after "once" or
        // "many" is kept.
        if (entry == "||" || entry.starts_with("[|once|]") || entry.starts_with("[|many|]"))
            entry = "[]";
        entries.push_back(std::move(entry));
    }
    // Entries a, b, c come out as [b a c]. The loop leaves a blank after the last entry, which is
    // taken off again; without entries the result is [].
    if (entries.size() >= 2) std::swap(entries[0], entries[1]);
    std::string text = "[";
    for (const std::string& entry : entries)
        text += entry + ' ';
    if (!entries.empty()) text.pop_back();
    return text + ']';
}

// The text of a text box: a word (its whole U32 length), or a text block.
std::string ReadBoxText(OldStream& s) {
    uint64_t at = s.Offset();
    uint16_t tag = ReadTag(s);
    std::string text;
    if (tag == TagWord || tag == TagString || tag == TagQuoted) {
        text = s.Text(s.Bytes(s.U32()));
    } else if (tag == TagBlock) {
        Block block = ReadBlockAfterTag(s);
        if (block.subtype == BlockText) text = TextOfBlock(s, block);
    } else {
        SkipPayload(s, tag);
    }
    // Only a word can be this long, since a text block ends at 65535 characters. The cut comes
    // after the whole value was read, so the stream position is not affected.
    if (text.size() > TextControlLimit) {
        s.Warn(at, Format("text of %zu characters cut to %zu", text.size(), TextControlLimit));
        text.resize(TextControlLimit);
    }
    return text;
}

// 1 becomes 9, and larger values drop by two, so 2 gives 0 and 11 gives 9 as well. Zero and
// negative values stay.
int32_t Background(int32_t v) {
    return v == 1 ? 9 : v > 1 ? v - 2 : v;
}

} // namespace

// Turtles, text boxes, buttons and sliders take their keys through ReadKey when they are created
// and inherit this for messages sent to them later: the message is consumed without effect and
// reading goes on.
bool OldObject::Read(ProjectReader& rd, uint32_t count) {
    ReadMessage(rd, count, [](const std::string&, uint32_t) { return false; });
    return true;
}

bool ProjectObject::Read(ProjectReader& rd, uint32_t count) {
    OldStream& s = rd.s;
    // The project's own keys. The lambda refers to locals of this call, which is enough because
    // ReadMessage runs it before the call returns.
    KeyReader setupKey = [&](const std::string& key) {
        if (SameWord(key, "projectsize"))
            ReadIntegerList(s, {&pageWidth, &pageHeight});
        else if (SameWord(key, "frontpage"))
            frontPage = rd.ReadNameInBars(NameRoom, "page name");
        else if (SameWord(key, "turtles-have"))
            turtlesHave = Decoded(s);
        else
            return false;
        return true;
    };
    ReadMessage(rd, count, [&](const std::string& action, uint32_t m) {
        if (SameWord(action, "load-setup")) {
            ReadState(rd, m, [&](const std::string& tag) {
                return SameWord(tag, "page-state") ? setupKey : KeyReader();
            });
            return true;
        }
        if (SameWord(action, "recreate-page")) {
            // The page is created once its tag is recognised, so an unknown state leaves no empty
            // page behind. The returned reader copies the page pointer, because the local variable
            // is gone by the time the keys arrive.
            ReadState(rd, m, [&](const std::string& tag) -> KeyReader {
                if (!SameWord(tag, "page-state")) return {};
                PageObject* page = rd.Create<PageObject>("temp");
                pages.push_back(page);
                return [&rd, page](const std::string& key) { return page->ReadKey(rd, key); };
            });
            return true;
        }
        return false;
    });
    return true;
}

// Called by the project while it recreates the page. "name" is the display name, while "object" is
// the registry name under which the page later receives its own messages in Read.
bool PageObject::ReadKey(ProjectReader& rd, const std::string& key) {
    OldStream& s = rd.s;
    if (SameWord(key, "name"))
        name = rd.ReadNameInBars(NameRoom, "page name");
    else if (SameWord(key, "object"))
        rd.ReadObjectName(*this);
    else if (SameWord(key, "bg"))
        background = Background(ReadInteger(s));
    else if (SameWord(key, "curturtle"))
        currentTurtle = rd.ReadName(RegistryNameRoom, "turtle name");
    else if (SameWord(key, "curtext"))
        currentText = rd.ReadName(RegistryNameRoom, "text name");
    else if (SameWord(key, "on-colours"))
        turtleDemons = ReadColourList(s);
    else if (SameWord(key, "color-clicks"))
        mouseDemons = ReadColourList(s);
    else
        return false;
    return true;
}

// Handles what is sent to the page after its creation: its picture, and the turtles and boxes that
// stand on it.
bool PageObject::Read(ProjectReader& rd, uint32_t count) {
    OldStream& s = rd.s;
    // Every new element is appended to this page's chain and reads its keys.
    auto element = [&]<class T>(T* object) -> KeyReader {
        // The order of this list is the order in which the page writes its elements. The pointers
        // do not own them; the model does.
        elements.push_back(object);
        return [&rd, object](const std::string& key) { return object->ReadKey(rd, key); };
    };
    ReadMessage(rd, count, [&](const std::string& action, uint32_t m) {
        if (SameWord(action, "load-cleanup")) {
            ReadState(rd, m, [&](const std::string& tag) -> KeyReader {
                if (!SameWord(tag, "page-state")) return {};
                return [&](const std::string& key) {
                    if (!SameWord(key, "bitmap")) return false;
                    // A second picture replaces the first, whose bytes are taken off beforehand,
                    // so that pictureBytes stays the sum of the pictures held: 500 replaced by 300
                    // leaves 300. A value that is not a picture block keeps the earlier picture.
                    if (auto block = ReadBlockOf(s, BlockPicture)) {
                        if (picture) rd.model.pictureBytes -= picture->body.size();
                        picture = ReadPagePicture(*block);
                        rd.model.pictureBytes += picture->body.size();
                    }
                    return true;
                };
            });
            return true;
        }
        if (SameWord(action, "recreate-turtle")) {
            ReadState(rd, m, [&](const std::string& tag) -> KeyReader {
                if (!SameWord(tag, "turtle-state")) return {};
                return element(rd.Create<TurtleObject>("turtle"));
            });
            return true;
        }
        if (SameWord(action, "recreate-box")) {
            // One action serves three kinds of box, and the state's tag decides which is created.
            // Another tag creates nothing, and its state is skipped.
            ReadState(rd, m, [&](const std::string& tag) -> KeyReader {
                if (SameWord(tag, "textbox-state"))
                    return element(rd.Create<TextBoxObject>("text"));
                if (SameWord(tag, "buttonbox-state"))
                    return element(rd.Create<ButtonObject>("button"));
                if (SameWord(tag, "sliderbox-state"))
                    return element(rd.Create<SliderObject>("slider"));
                return {};
            });
            return true;
        }
        return false;
    });
    return true;
}

bool TurtleObject::ReadKey(ProjectReader& rd, const std::string& key) {
    OldStream& s = rd.s;
    struct IntegerKey {
        const char* key;
        int32_t TurtleObject::*field;
    };
    // The plain integer keys share one table of member pointers, so a new one needs a row here and
    // no branch below. Positions and heading are stored as raw 16.16 values, which the writer
    // divides by 65536.
    static const IntegerKey integers[] = {
        {"xcor", &TurtleObject::x},           {"ycor", &TurtleObject::y},
        {"heading", &TurtleObject::heading},  {"size", &TurtleObject::size},
        {"shape", &TurtleObject::shape},      {"penstate", &TurtleObject::penState},
        {"pensize", &TurtleObject::penSize},  {"kind", &TurtleObject::kind},
        {"colorin", &TurtleObject::colourIn},
    };
    for (const IntegerKey& k : integers) {
        if (SameWord(key, k.key)) {
            this->*k.field = ReadInteger(s);
            return true;
        }
    }
    if (SameWord(key, "name"))
        name = rd.ReadNameInBars(NameRoom, "turtle name");
    else if (SameWord(key, "object"))
        rd.ReadObjectName(*this);
    else if (SameWord(key, "color")) {
        // The range is checked before the cast, since a negative index would turn into a huge one.
        // A colour outside 0 to 255 gives 0.
        int32_t c = ReadInteger(s);
        penColour = c >= 0 && c < 256 ? PaletteColours[size_t(c)] : 0;
    } else if (SameWord(key, "shown?"))
        shown = ReadTruth(s);
    else if (SameWord(key, "locked?"))
        locked = ReadTruth(s);
    else if (SameWord(key, "have-list"))
        haveList = Decoded(s);
    else if (SameWord(key, "click-fcn"))
        click = Decoded(s);
    else
        return false;
    return true;
}

bool TextBoxObject::ReadKey(ProjectReader& rd, const std::string& key) {
    OldStream& s = rd.s;
    if (SameWord(key, "name"))
        name = rd.ReadNameInBars(NameRoom, "text box name");
    else if (SameWord(key, "object"))
        rd.ReadObjectName(*this);
    else if (SameWord(key, "rect")) {
        Rect r;
        // A hidden box is stored 15000 further down and to the right, and its top edge alone
        // decides this. Top 15020 and left 15030 give a hidden box at top 20, left 30. The list
        // goes into a local first, so one of the wrong length changes neither rect nor visible.
        if (ReadIntegerList(s, {&r.top, &r.left, &r.bottom, &r.right})) {
            visible = r.top < 15000;
            if (!visible) r = {r.top - 15000, r.left - 15000, r.bottom - 15000, r.right - 15000};
            rect = r;
        }
    } else if (SameWord(key, "text"))
        text = ReadBoxText(s);
    else if (SameWord(key, "show-name?"))
        showName = ReadTruth(s);
    else if (SameWord(key, "locked?"))
        locked = ReadTruth(s);
    else if (SameWord(key, "snaped?"))
        snapped = ReadTruth(s);
    else
        return false;
    return true;
}

// The rectangle is taken as it stands, without the shift that marks hidden text boxes. kind keeps
// its old value here; the writer converts it.
bool ButtonObject::ReadKey(ProjectReader& rd, const std::string& key) {
    OldStream& s = rd.s;
    if (SameWord(key, "name"))
        name = rd.ReadNameInBars(NameRoom, "button name");
    else if (SameWord(key, "object"))
        rd.ReadObjectName(*this);
    else if (SameWord(key, "rect"))
        ReadIntegerList(s, {&rect.top, &rect.left, &rect.bottom, &rect.right});
    else if (SameWord(key, "kind"))
        kind = ReadInteger(s);
    else if (SameWord(key, "show-name?"))
        showName = ReadTruth(s);
    else if (SameWord(key, "locked?"))
        locked = ReadTruth(s);
    else if (SameWord(key, "parsed-rule"))
        rule = Decoded(s);
    else
        return false;
    return true;
}

// All four edges must be present for the rectangle to be accepted, although the writer uses just
// the left and top ones.
bool SliderObject::ReadKey(ProjectReader& rd, const std::string& key) {
    OldStream& s = rd.s;
    if (SameWord(key, "name"))
        name = rd.ReadNameInBars(NameRoom, "slider name");
    else if (SameWord(key, "object"))
        rd.ReadObjectName(*this);
    else if (SameWord(key, "rect"))
        ReadIntegerList(s, {&rect.top, &rect.left, &rect.bottom, &rect.right});
    else if (SameWord(key, "min"))
        minimum = ReadInteger(s);
    else if (SameWord(key, "max"))
        maximum = ReadInteger(s);
    else if (SameWord(key, "current"))
        current = ReadInteger(s);
    else if (SameWord(key, "show-name?"))
        showName = ReadTruth(s);
    else if (SameWord(key, "locked?"))
        locked = ReadTruth(s);
    else
        return false;
    return true;
}

bool ShapesObject::Read(ProjectReader& rd, uint32_t count) {
    OldStream& s = rd.s;
    KeyReader readKey = [&](const std::string& key) {
        if (SameWord(key, "shapename")) {
            std::string ignored;
            // The first word of the list is read as a header and dropped, so names[0] comes from
            // the second element. With 62 names, 60 are stored and the last two skipped to keep
            // the stream in step; with fewer, the remaining entries are left alone.
            uint32_t n = ReadMessageHeader(s, ignored);
            for (uint32_t i = 0; i < n; i++) {
                if (i < ShapeCount)
                    names[i] = rd.ReadName(RegistryNameRoom, "shape name");
                else
                    SkipValues(s, 1);
            }
            return true;
        }
        if (SameWord(key, "shapes")) {
            // Unlike a page picture, the sheet is decoded at once and held in marked form. Without
            // it, the writer falls back to clear shapes.
            if (auto block = ReadBlockOf(s, BlockPicture)) sheet = ReadShapeSheet(*block);
            return true;
        }
        return false;
    };
    ReadMessage(rd, count, [&](const std::string& action, uint32_t m) {
        if (!SameWord(action, "load-cleanup")) return false;
        ReadState(rd, m, [&](const std::string& tag) {
            return SameWord(tag, "saved-shape") ? readKey : KeyReader();
        });
        return true;
    });
    return true;
}

bool ProceduresObject::Read(ProjectReader& rd, uint32_t count) {
    OldStream& s = rd.s;
    KeyReader readKey = [&](const std::string& key) {
        if (!SameWord(key, "text")) return false;
        // Any value but a text block is consumed and leaves the text as it was.
        if (auto block = ReadBlockOf(s, BlockText)) text = TextOfBlock(s, *block);
        return true;
    };
    ReadMessage(rd, count, [&](const std::string& action, uint32_t m) {
        if (!SameWord(action, "load")) return false;
        ReadState(rd, m, [&](const std::string& tag) {
            return SameWord(tag, "saved-procedures") ? readKey : KeyReader();
        });
        return true;
    });
    return true;
}

std::unique_ptr<ProjectModel> ReadOldProject(OldStream& s,
                                             const std::function<void(uint64_t)>& reportBytes) {
    auto model = std::make_unique<ProjectModel>();
    ProjectReader rd(s, *model);
    model->project = rd.Create<ProjectObject>("project");
    // The message to this object ends the loop, as its Read returns false. It consumes nothing, so
    // whatever follows the receiver's name stays unread.
    rd.Create<DoneObject>("done");
    model->shapes = rd.Create<ShapesObject>("shape");
    model->procedures = rd.Create<ProceduresObject>("procedures");

    for (bool more = true; more;) {
        // Checked before each message, so a file that stops between two messages is reported as
        // incomplete and not taken for a finished project.
        if (s.AtEnd()) throw ReadError(s.Offset(), "the file ends without the message to done");
        // Both values are noted before the message so that the report can leave out picture bytes
        // gained in it: a message of 1000 bytes that adds a picture of 900 reports 100. If a
        // picture is replaced, the old one's bytes count now, as it will never be written.
        uint64_t start = s.Offset();
        uint64_t pictures = model->pictureBytes;
        uint16_t tag = ReadTag(s);
        if (tag == TagList) {
            // n includes the receiver, so the object is given n - 1 values to consume. An empty
            // list has no receiver and is complete at this point.
            uint32_t n = s.U32();
            if (n > 0) {
                std::string receiver = ReadWord(s);
                if (OldObject* object = model->registry.Find(receiver))
                    more = object->Read(rd, n - 1);
                else
                    SkipValues(s, n - 1);
            }
        } else {
            SkipPayload(s, tag); // not a message: passed over whole
        }
        // The pictures read with the message count when they are written.
        if (reportBytes) reportBytes(s.Offset() - start + pictures - model->pictureBytes);
    }
    return model;
}

} // namespace corvane
