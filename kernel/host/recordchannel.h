// The one record channel: the container being written (a file or a global
// memory block) and the file being read through a read-only mapping. The
// record writer, the record reader and the value-stream reader share it, so
// one record file is in use at a time and opening one replaces the last.
#pragma once

#include "common/recordformat/recordformat.h"
#include "platform/files.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace host {

// Open records allowed at once, the outer one included.
constexpr size_t kMaxOpenRecords = 1000;

// The kernel's record file sink: positioned writes on a platform file; a
// failing write raises erros with the system's text.
class RecordFileSink final : public recordformat::BufferedFileSink {
  public:
    explicit RecordFileSink(platform::FileHandle file);
    ~RecordFileSink() override;
    // Writes what is buffered and closes the file; raises erros on a failure.
    void Close();

  private:
    bool WriteAt(uint64_t offset, const uint8_t* data, size_t n) override;
    [[noreturn]] void Failed() override;

    platform::FileHandle file_;
};

// Writes a container into a global memory block, which grows by 4096 bytes
// beyond each write that does not fit. The block is locked only while a write
// copies into it. A block that cannot grow raises erros.
class RecordBlockSink final : public recordformat::ByteSink {
  public:
    explicit RecordBlockSink(uintptr_t block);
    void Write(std::span<const uint8_t> bytes) override;
    uint64_t Position() const override { return position_; }
    void PatchU32(uint64_t offset, uint32_t value) override;
    // Shrinks the block to the bytes written.
    void Shrink();

  private:
    uintptr_t block_;
    size_t capacity_;
    uint64_t position_ = 0;
};

struct RecordChannel {
    // The file being read (file mode); no view when none is open.
    platform::ReadOnlyMapping reading;
    bool readingFile = false;
    // The container being written: exactly one sink while a writer is open.
    std::unique_ptr<RecordFileSink> fileSink;
    std::unique_ptr<RecordBlockSink> blockSink;
    std::optional<recordformat::ContainerWriter> writer;
};

extern RecordChannel Channel;

// Closes whatever file the channel holds (a mapping being read, a file being
// written, flushed as far as it got) and drops a writer; memory mode after.
void CloseRecordChannel();

// The bytes the reading primitives see: the mapped file in file mode, else
// the current memory block, locked while this lives. Raises errdnl showing
// ResultCell when there is no container to read.
class ContainerBytes {
  public:
    ContainerBytes();
    ~ContainerBytes();
    ContainerBytes(const ContainerBytes&) = delete;
    ContainerBytes& operator=(const ContainerBytes&) = delete;
    std::span<const uint8_t> bytes;

  private:
    uintptr_t locked_ = 0;
};

} // namespace host
