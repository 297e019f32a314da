// The record writer: containers written front to back, each record's length
// patched when it ends.
#include "kernel/host/files.h"
#include "kernel/host/recordchannel.h"
#include "kernel/host/records.h"
#include "kernel/primitives/support.h"
#include "kernel/reader/printer.h"
#include "kernel/values/values.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace host {

using namespace values;
using primitives::Held;
using primitives::OutputNothing;

namespace {

constexpr size_t kFirstBlockBytes = 4096;

// The key input, shown by an error raised before another input is popped.
std::string PopKey() {
    PopWord(&ResultCell);
    return WordText(&ResultCell);
}

std::span<const uint8_t> BytesAt(intptr_t address, int32_t length) {
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(address), size_t(length));
}

// A length input and the address its bytes come from: a negative length,
// or a length with an address no platform maps, is refused.
std::span<const uint8_t> PopBytes() {
    int32_t length = PopInteger();
    if (length < 0) {
        MakeNumber(length, &ResultCell);
        RaiseError(errdnl);
    }
    intptr_t address = PopAddress();
    if (length > 0) primitives::RequireAddress(address);
    return length > 0 ? BytesAt(address, length) : std::span<const uint8_t>();
}

// The open writer; errdnl showing ResultCell when no container is open.
recordformat::ContainerWriter& Writer() {
    if (!Channel.writer) RaiseError(errdnl);
    return *Channel.writer;
}

// Runs a writing step; a record that would pass 4 GiB is refused.
template <class Step> void Writing(Step&& step) {
    try {
        step();
    } catch (const std::length_error&) {
        RaiseError(errdnl);
    }
}

void BeginRecord(const std::string& key) {
    recordformat::ContainerWriter& writer = Writer();
    if (writer.OpenRecords() >= kMaxOpenRecords) RaiseError(errdnl);
    writer.BeginRecord(key);
}

void EndRecord() {
    recordformat::ContainerWriter& writer = Writer();
    if (writer.OpenRecords() == 0) RaiseError(errdnl);
    Writing([&] { writer.EndRecord(); });
}

// An item that `appenditemdata` may extend: key, payload, end.
void WriteExtendableItem(const std::string& key, std::string_view payload) {
    recordformat::ContainerWriter& writer = Writer();
    if (writer.OpenRecords() >= kMaxOpenRecords) RaiseError(errdnl);
    Writing([&] { writer.WriteExtendableItem(key, payload); });
}

// A new file for the channel: the last one is closed first.
void OpenFileWriter(const char* path) {
    CloseRecordChannel();
    platform::FileHandle file = platform::CreateForWriting(path);
    if (file == platform::kNoFile) RaiseError(erros);
    Channel.fileSink = std::make_unique<RecordFileSink>(file);
    Channel.writer.emplace(*Channel.fileSink);
}

void NoInput() {
    ClearCell(&ResultCell);
}

} // namespace

void OpenWriteFilePrimitive() {
    std::string key = PopKey();
    const char* path = PopTextPointer();
    OpenFileWriter(path);
    BeginRecord(key);
    OutputNothing();
}

void OpenFileWPrimitive() {
    const char* path = PopTextPointer();
    OpenFileWriter(path);
    OutputNothing();
}

void OpenWriteHandlePrimitive() {
    std::string key = PopKey();
    CloseRecordChannel();
    uintptr_t block = platform::GlobalAllocate(kFirstBlockBytes);
    if (!block) RaiseError(erros);
    CurrentMemoryBlock = block;
    Channel.blockSink = std::make_unique<RecordBlockSink>(block);
    Channel.writer.emplace(*Channel.blockSink);
    BeginRecord(key);
    MakeNumber(double(block), &ResultCell);
}

void OpenRecordPrimitive() {
    std::string key = PopKey();
    BeginRecord(key);
    OutputNothing();
}

void CloseRecordPrimitive() {
    NoInput();
    EndRecord();
    OutputNothing();
}

void WriteItemPrimitive() {
    std::span<const uint8_t> bytes = PopBytes();
    std::string key = PopKey();
    recordformat::ContainerWriter& writer = Writer();
    BeginRecord(key);
    writer.WriteValue(bytes);
    EndRecord();
    OutputNothing();
}

void WriteItemStringPrimitive() {
    Held value;
    PopValue(&value.cell);
    std::string key = PopKey();
    Writer();
    reader::ShowToText(&value.cell);
    std::string text = WordText(&value.cell);
    WriteExtendableItem(key, text);
    OutputNothing();
}

void WriteItemKeyPrimitive() {
    std::string key = PopKey();
    WriteExtendableItem(key, {});
    OutputNothing();
}

// Extends the item written just before, if any (the writer forgets it at
// every other step); an item that would pass 4 GiB is refused.
void AppendItemDataPrimitive() {
    std::span<const uint8_t> bytes = PopBytes();
    recordformat::ContainerWriter& writer = Writer();
    if (!writer.AppendToItem(bytes)) RaiseError(errdnl);
    OutputNothing();
}

// The record still open is ended and the container closed. With no record
// open the file is still closed (nothing is lost) before the error.
void CloseWritePrimitive() {
    NoInput();
    Writer();
    bool balanced = Channel.writer->OpenRecords() > 0;
    if (balanced) EndRecord();
    if (Channel.blockSink) Channel.blockSink->Shrink();
    CloseRecordChannel();
    if (!balanced) RaiseError(errdnl);
    OutputNothing();
}

} // namespace host
