// The record reader: containers read in place by offset and key. Every
// offset, child walk and payload is checked against the container, so a
// damaged or foreign file raises errdnl naming the offset instead of reading
// outside it.
#include "kernel/host/files.h"
#include "kernel/host/recordchannel.h"
#include "kernel/host/records.h"
#include "kernel/primitives/support.h"
#include "kernel/reader/reader.h"
#include "kernel/values/values.h"

#include <cstring>
#include <string>

namespace host {

using namespace values;
using primitives::OutputNothing;
using recordformat::Record;

namespace {

// The offset input, kept in ResultCell so that an error names it.
int32_t PopOffset() {
    int32_t offset = PopInteger();
    MakeNumber(offset, &ResultCell);
    return offset;
}

Record RecordAt(std::span<const uint8_t> bytes, int32_t offset) {
    if (offset < 0) RaiseError(errdnl);
    auto record = recordformat::ReadRecord(bytes, size_t(offset));
    if (!record) RaiseError(errdnl);
    return *record;
}

// The child of the record at offset with the key, or none. A walk that
// meets a damaged child raises errdnl naming the offset.
std::optional<Record> ChildAt(std::span<const uint8_t> bytes, int32_t offset,
                              const std::string& key) {
    Record parent = RecordAt(bytes, offset);
    recordformat::ChildSearch found = recordformat::SearchChild(bytes, parent, key);
    if (!found.wellFormed) RaiseError(errdnl);
    return found.child;
}

// Points the reader at a payload for one read and puts its range back after.
struct PayloadRange {
    const char* read = reader::Reader.read;
    const char* end = reader::Reader.end;
    explicit PayloadRange(std::span<const uint8_t> payload) {
        auto* start = reinterpret_cast<const char*>(payload.data());
        reader::SetReadRange(start, start + payload.size());
    }
    ~PayloadRange() { reader::SetReadRange(read, end); }
};

// The payload read as one item, an empty list normalised → ResultCell.
void ReadPayloadItem(std::span<const uint8_t> bytes, const Record& record) {
    {
        PayloadRange range(recordformat::Payload(bytes, record));
        reader::ReadItem();
    }
    NormalizeList(&TmpCell);
    MoveCell(&TmpCell, &ResultCell);
}

// The payload read as one bare word (EmptyList when it holds none).
void ReadPayloadWord(std::span<const uint8_t> bytes, const Record& record) {
    {
        PayloadRange range(recordformat::Payload(bytes, record));
        reader::ReadBareWord();
    }
    MoveCell(&TmpCell, &ResultCell);
}

struct KeyInputs {
    int32_t offset;
    std::string key;
};

KeyInputs PopOffsetAndKey() {
    PopWord(&ResultCell);
    std::string key = WordText(&ResultCell);
    int32_t offset = PopOffset();
    return KeyInputs{offset, key};
}

// Opens the file for reading in place of the channel's last file.
void MapRecordFile(const char* path) {
    platform::ReadOnlyMapping mapping;
    if (!platform::MapForReading(path, &mapping)) RaiseError(errdnl);
    CloseRecordChannel();
    Channel.reading = mapping;
    Channel.readingFile = true;
}

void StoreWord(uintptr_t* at, uintptr_t value) {
    std::memcpy(at, &value, sizeof value);
}

} // namespace

void OpenReadFilePrimitive() {
    const char* path = PopTextPointer();
    MapRecordFile(path);
    OutputNothing();
}

// The three machine words go to the address: view base, file handle,
// mapping handle.
void OpenFileMapPrimitive() {
    intptr_t address = PopAddress();
    primitives::RequireAddress(address);
    const char* path = PopTextPointer();
    MapRecordFile(path);
    auto* words = reinterpret_cast<uintptr_t*>(address);
    StoreWord(words, reinterpret_cast<uintptr_t>(Channel.reading.view));
    StoreWord(words + 1, uintptr_t(Channel.reading.file));
    StoreWord(words + 2, uintptr_t(Channel.reading.mapping));
    OutputNothing();
}

void OpenReadHandlePrimitive() {
    intptr_t handle = PopAddress();
    MakeNumber(double(handle), &ResultCell);
    if (handle == 0 || !platform::GlobalLockBlock(uintptr_t(handle))) RaiseError(errdnl);
    platform::GlobalUnlockBlock(uintptr_t(handle));
    CloseRecordChannel();
    CurrentMemoryBlock = uintptr_t(handle);
    OutputNothing();
}

void CloseReadPrimitive() {
    CloseRecordChannel();
    OutputNothing();
}

// The length field alone: it needs only its four bytes inside the container.
void RecordLengthPrimitive() {
    int32_t offset = PopOffset();
    ContainerBytes container;
    if (offset < 0 || container.bytes.size() < 4 || size_t(offset) > container.bytes.size() - 4)
        RaiseError(errdnl);
    const uint8_t* at = container.bytes.data() + offset;
    uint32_t length =
        uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
    MakeNumber(double(length), &ResultCell);
}

void RecordKeyPrimitive() {
    int32_t offset = PopOffset();
    ContainerBytes container;
    Record record = RecordAt(container.bytes, offset);
    primitives::MakeStringValue(record.key, &ResultCell);
}

void RecordDataOffsetPrimitive() {
    int32_t offset = PopOffset();
    ContainerBytes container;
    Record record = RecordAt(container.bytes, offset);
    MakeNumber(double(record.dataOffset), &ResultCell);
}

void RecordDataPrimitive() {
    int32_t offset = PopOffset();
    ContainerBytes container;
    Record record = RecordAt(container.bytes, offset);
    ReadPayloadItem(container.bytes, record);
}

void CopyRecordDataPrimitive() {
    int32_t length = PopInteger();
    MakeNumber(length, &ResultCell);
    if (length < 0) RaiseError(errdnl);
    int32_t offset = PopOffset();
    intptr_t address = PopAddress();
    if (length > 0) primitives::RequireAddress(address);
    MakeNumber(offset, &ResultCell);
    ContainerBytes container;
    size_t size = container.bytes.size();
    if (offset < 0 || size_t(offset) > size || size_t(length) > size - size_t(offset))
        RaiseError(errdnl);
    if (length > 0)
        std::memmove(reinterpret_cast<void*>(address), container.bytes.data() + offset,
                     size_t(length));
    OutputNothing();
}

void KeyOffsetPrimitive() {
    KeyInputs in = PopOffsetAndKey();
    ContainerBytes container;
    auto child = ChildAt(container.bytes, in.offset, in.key);
    if (child)
        MakeNumber(double(child->offset), &ResultCell);
    else
        ClearCell(&ResultCell);
}

void KeyDataPrimitive() {
    KeyInputs in = PopOffsetAndKey();
    ContainerBytes container;
    auto child = ChildAt(container.bytes, in.offset, in.key);
    if (child)
        ReadPayloadItem(container.bytes, *child);
    else
        ClearCell(&ResultCell);
}

void KeyStringPrimitive() {
    KeyInputs in = PopOffsetAndKey();
    ContainerBytes container;
    auto child = ChildAt(container.bytes, in.offset, in.key);
    if (child)
        ReadPayloadWord(container.bytes, *child);
    else
        ClearCell(&ResultCell);
}

} // namespace host
