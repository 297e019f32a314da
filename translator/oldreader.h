// Reading an old project (.kvp) into the object model.
#pragma once

#include "translator/objects.h"
#include "translator/oldvalues.h"

#include <functional>
#include <span>

namespace corvane {

// The reading state shared by the objects while they read their messages.
class ProjectReader {
  public:
    ProjectReader(OldStream& stream, ProjectModel& model) : s(stream), model(model) {}

    // Makes an object of kind T, registered under name.
    template <class T> T* Create(std::string name) {
        auto object = std::make_unique<T>();
        T* raw = object.get();
        raw->objectName = name;
        if (!model.registry.Add(std::move(name), raw))
            throw ReadError(s.Offset(), "more than 1000 objects");
        model.objects.push_back(std::move(object));
        return raw;
    }

    // A word value cut to room characters (with a warning when it was longer).
    std::string ReadName(size_t room, const char* what);
    // Built by appending: GCC 12 at -O3 reports a false overlap (restrict) in
    // the inlined `"|" + name`.
    std::string ReadNameInBars(size_t room, const char* what) {
        std::string name = ReadName(room, what);
        std::string barred;
        barred.reserve(name.size() + 2);
        barred += '|';
        barred += name;
        barred += '|';
        return barred;
    }
    // The "object" key: the object's registry entry and its own copy of the
    // name become the word read.
    void ReadObjectName(OldObject& object);

    OldStream& s;
    ProjectModel& model;
};

// A receiver's handling of an action: returns false for an unknown action,
// whose values are then skipped. m is the count of the action list's elements
// after the action word.
using ActionReader = std::function<bool(const std::string& action, uint32_t m)>;
// The reader of one key's value; returns false for an unknown key.
using KeyReader = std::function<bool(const std::string& key)>;
// Picks the key reader for a state tag; an empty reader skips the state.
using StateReader = std::function<KeyReader(const std::string& tag)>;

void ReadMessage(ProjectReader& rd, uint32_t count, const ActionReader& readAction);
void ReadState(ProjectReader& rd, uint32_t m, const StateReader& readState);

// Reads a whole old file. Progress is reported in bytes consumed, message by
// message, less the bytes of the page pictures (ProjectModel::pictureBytes),
// whose work is the writer's; warnings (unknown value tags, names cut to their fields) go to the
// stream's sink. Throws ReadError on a fault that stops the translation.
std::unique_ptr<ProjectModel> ReadOldProject(OldStream& stream,
                                             const std::function<void(uint64_t)>& reportBytes);

} // namespace corvane
