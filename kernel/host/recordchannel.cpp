#include "kernel/host/recordchannel.h"

#include "kernel/host/files.h"
#include "kernel/values/values.h"

#include <cstring>

namespace host {

using namespace values;

RecordChannel Channel;

namespace {

constexpr size_t kFileBufferBytes = 1 << 16;
constexpr size_t kBlockGrowth = 4096;

} // namespace

RecordFileSink::RecordFileSink(platform::FileHandle file)
    : BufferedFileSink(kFileBufferBytes), file_(file) {}

RecordFileSink::~RecordFileSink() {
    if (file_ != platform::kNoFile) platform::CloseFile(file_);
}

bool RecordFileSink::WriteAt(uint64_t offset, const uint8_t* data, size_t n) {
    return platform::WriteAt(file_, offset, data, n);
}

void RecordFileSink::Failed() {
    RaiseError(erros);
}

void RecordFileSink::Close() {
    bool written = Flush();
    platform::FileHandle file = file_;
    // Cleared before the close, so that the destructor does not close the handle again when Failed
    // raises.
    file_ = platform::kNoFile;
    bool closed = platform::CloseFile(file);
    if (!written || !closed) Failed();
}

RecordBlockSink::RecordBlockSink(uintptr_t block)
    : block_(block), capacity_(platform::GlobalSizeOf(block)) {}

void RecordBlockSink::Write(std::span<const uint8_t> bytes) {
    if (position_ + bytes.size() > capacity_) {
        // With capacity 4096 and position 4000, a write of 200 bytes asks for 4000 + 200 + 4096 =
        // 8296.
        size_t wanted = size_t(position_) + bytes.size() + kBlockGrowth;
        if (!platform::GlobalResize(block_, wanted)) RaiseError(erros);
        capacity_ = wanted;
    }
    // Locked only after the resize, which may move the block.
    auto* base = static_cast<uint8_t*>(platform::GlobalLockBlock(block_));
    if (!base) RaiseError(erros);
    if (!bytes.empty()) std::memcpy(base + position_, bytes.data(), bytes.size());
    platform::GlobalUnlockBlock(block_);
    position_ += bytes.size();
}

void RecordBlockSink::PatchU32(uint64_t offset, uint32_t value) {
    auto* base = static_cast<uint8_t*>(platform::GlobalLockBlock(block_));
    if (!base) RaiseError(erros);
    recordformat::StoreU32(base + offset, value);
    platform::GlobalUnlockBlock(block_);
}

// Cuts off the unused growth, which ContainerBytes would otherwise include, since it takes its
// length from the block's size.
void RecordBlockSink::Shrink() {
    if (!platform::GlobalResize(block_, size_t(position_))) RaiseError(erros);
    capacity_ = size_t(position_);
}

void CloseRecordChannel() {
    Channel.writer.reset();
    Channel.blockSink.reset();
    if (Channel.readingFile) platform::CloseMapping(&Channel.reading);
    Channel.readingFile = false;
    if (Channel.fileSink) {
        std::unique_ptr<RecordFileSink> sink = std::move(Channel.fileSink);
        sink->Close();
    }
}

ContainerBytes::ContainerBytes() {
    if (Channel.readingFile) {
        bytes = std::span<const uint8_t>(Channel.reading.view, Channel.reading.size);
        return;
    }
    // A file being written has no view to read; memory mode reads the block.
    if (Channel.fileSink || CurrentMemoryBlock == 0) RaiseError(errdnl);
    auto* base = static_cast<const uint8_t*>(platform::GlobalLockBlock(CurrentMemoryBlock));
    if (!base) RaiseError(errdnl);
    // Kept so that the destructor unlocks this same block even if CurrentMemoryBlock changes
    // meanwhile; it stays 0 in file mode.
    locked_ = CurrentMemoryBlock;
    bytes = std::span<const uint8_t>(base, platform::GlobalSizeOf(locked_));
}

ContainerBytes::~ContainerBytes() {
    if (locked_) platform::GlobalUnlockBlock(locked_);
}

} // namespace host
