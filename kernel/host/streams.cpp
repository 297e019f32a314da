// Value streams: tagged values read one per `fileread` from a mapped file
// or from any memory address. A stream in a mapped file is read within the
// mapping; a stream at an address outside it is trusted, as raw memory is.
#include "kernel/host/recordchannel.h"
#include "kernel/host/records.h"
#include "kernel/primitives/support.h"
#include "kernel/values/values.h"

#include <cstring>
#include <string>
#include <vector>

namespace host {

using namespace values;
using primitives::OutputNothing;

namespace {

enum StreamTag : uint8_t {
    kEmptyListTag = 0,
    kListTag = 1,
    kNumberTag = 2,
    kQuotedWordTag = 4,
    kColonWordTag = 5,
    kWordTag = 6,
    kStringTag = 7,
    kDataTag = 21,
    kEndTag = 255,
};

struct StreamReader {
    platform::ReadOnlyMapping file; // of `openfiler`
    bool fileOpen = false;
    const uint8_t* read = nullptr; // null: no stream
    const uint8_t* end = nullptr;  // null: unbounded (raw memory)
};

StreamReader Stream;

// Raises errdnl naming the stream offset of the value that does not fit.
[[noreturn]] void RaisePastEnd(const uint8_t* at) {
    const uint8_t* view = Stream.file.view;
    MakeNumber(view ? double(at - view) : 0, &ResultCell);
    RaiseError(errdnl);
}

// The next n bytes of the stream, after which the read pointer moves on.
const uint8_t* Take(size_t n, const uint8_t* valueStart) {
    const uint8_t* at = Stream.read;
    if (Stream.end && size_t(Stream.end - at) < n) RaisePastEnd(valueStart);
    Stream.read = at + n;
    return at;
}

// The zero-terminated text at the read pointer, which moves past it.
std::string TakeText(const uint8_t* valueStart) {
    const uint8_t* at = Stream.read;
    size_t length = 0;
    if (Stream.end) {
        const void* nul = std::memchr(at, 0, size_t(Stream.end - at));
        if (!nul) RaisePastEnd(valueStart);
        length = size_t(static_cast<const uint8_t*>(nul) - at);
    } else {
        length = std::strlen(reinterpret_cast<const char*>(at));
    }
    Stream.read = at + length + 1;
    return std::string(reinterpret_cast<const char*>(at), length);
}

uint32_t LoadU32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Lists being read, outermost first, each with the elements read so far.
// The elements hold their references until their list is made; an error
// releases them here.
struct OpenLists {
    std::vector<std::vector<Cell>> levels;
    ~OpenLists() {
        for (auto& level : levels)
            for (Cell& cell : level)
                Release(&cell);
    }
    void Add(Cell* value) {
        levels.back().push_back(*value);
        *value = Cell{EmptyList, 0, 0};
    }
    // The innermost list, closed → out; it leaves the open set.
    void Close(Cell* out) {
        std::vector<Cell>& cells = levels.back();
        if (cells.size() > size_t(kMaxListElements)) RaiseError(erroosp);
        NewObject(out, uint32_t(cells.size()), List);
        if (!cells.empty()) std::memcpy(SliceData(out), cells.data(), cells.size() * sizeof(Cell));
        levels.pop_back();
    }
};

// One value that is not a list into `out`; false for a list's start.
bool ReadScalar(uint8_t tag, const uint8_t* valueStart, Cell* out) {
    switch (tag) {
    case kEmptyListTag: ClearCell(out); return true;
    case kNumberTag: {
        const uint8_t* at = Take(8, valueStart);
        uint64_t bits = uint64_t(LoadU32(at)) << 32 | LoadU32(at + 4);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        MakeNumber(value, out);
        return true;
    }
    case kQuotedWordTag:
    case kColonWordTag:
    case kWordTag: {
        std::string text = TakeText(valueStart);
        MakeText(tag == kWordTag         ? Word
                 : tag == kQuotedWordTag ? QuotedWord
                                         : ColonWord,
                 text.c_str(), out);
        return true;
    }
    case kStringTag: {
        std::string text = TakeText(valueStart);
        primitives::MakeStringValue(text, out);
        return true;
    }
    case kDataTag: {
        uint32_t length = LoadU32(Take(4, valueStart));
        const uint8_t* data = Take(length, valueStart);
        MakeNumber(double(reinterpret_cast<uintptr_t>(data)), out);
        return true;
    }
    case kEndTag: MakeCell(Nothing, 0, 0, out); return true;
    case kListTag: return false;
    default: MakeNumber(tag, &ResultCell); RaiseError(errdnl);
    }
}

// Reads one value → ResultCell. Nested lists are kept in a table, not on the
// machine stack, so no stream can exhaust it.
void ReadValue() {
    OpenLists lists;
    primitives::Held held;
    Cell& value = held.cell;
    for (;;) {
        const uint8_t* valueStart = Stream.read;
        uint8_t tag = *Take(1, valueStart);
        if (!ReadScalar(tag, valueStart, &value)) {
            if (lists.levels.size() >= size_t(kValueStackLimit)) RaiseError(erroosp);
            lists.levels.emplace_back();
            continue;
        }
        if (lists.levels.empty()) break;
        if (value.type == Nothing) lists.Close(&value);
        if (lists.levels.empty()) break;
        lists.Add(&value);
    }
    MoveCell(&value, &ResultCell);
}

void CloseStreamFile() {
    if (Stream.fileOpen) platform::CloseMapping(&Stream.file);
    Stream.fileOpen = false;
}

} // namespace

void OpenFileRPrimitive() {
    const char* path = PopTextPointer();
    platform::ReadOnlyMapping mapping;
    if (!platform::MapForReading(path, &mapping)) RaiseError(errdnl);
    CloseStreamFile();
    Stream.file = mapping;
    Stream.fileOpen = true;
    static const uint8_t kNoBytes = 0;
    Stream.read = mapping.view ? mapping.view : &kNoBytes;
    Stream.end = Stream.read + mapping.size;
    OutputNothing();
}

// An address inside the mapped stream file is read within the mapping.
void OpenMemoryRPrimitive() {
    intptr_t address = PopAddress();
    primitives::RequireAddress(address);
    auto* at = reinterpret_cast<const uint8_t*>(address);
    const uint8_t* view = Stream.fileOpen ? Stream.file.view : nullptr;
    bool inFile = view && at >= view && at < view + Stream.file.size;
    Stream.read = at;
    Stream.end = inFile ? view + Stream.file.size : nullptr;
    OutputNothing();
}

// A value that fails leaves the read pointer at its start.
void FileReadPrimitive() {
    ClearCell(&ResultCell);
    if (!Stream.read) RaiseError(errdnl);
    const uint8_t* start = Stream.read;
    try {
        ReadValue();
    } catch (...) {
        Stream.read = start;
        throw;
    }
}

void CloseValueStream() {
    CloseStreamFile();
    Stream.read = nullptr;
    Stream.end = nullptr;
}

// Closes the stream file and, since the two share the file handle, the
// record channel's file too.
void CloseFilePrimitive() {
    CloseValueStream();
    CloseRecordChannel();
    OutputNothing();
}

} // namespace host
