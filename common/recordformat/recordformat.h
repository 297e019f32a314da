// The record container: a tree of length-prefixed, keyed records.
//
// A record is: u32 length (little-endian, counting the whole record), the key
// bytes, a 0 byte, then the payload. The payload is either a value (raw bytes)
// or complete child records laid end to end; nothing in the bytes tells the
// two apart, the reader knows the role from the key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace recordformat {

// The u32 of a length field, little-endian, at any alignment.
inline void StoreU32(uint8_t* at, uint32_t v) {
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
    at[2] = uint8_t(v >> 16);
    at[3] = uint8_t(v >> 24);
}
inline uint32_t LoadU32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Where a container is written: bytes appended at the end, and length fields
// patched in place when their records end.
class ByteSink {
  public:
    virtual ~ByteSink() = default;
    virtual void Write(std::span<const uint8_t> bytes) = 0;
    virtual uint64_t Position() const = 0;
    virtual void PatchU32(uint64_t offset, uint32_t value) = 0;
};

class MemorySink final : public ByteSink {
  public:
    void Write(std::span<const uint8_t> bytes) override;
    uint64_t Position() const override { return bytes.size(); }
    void PatchU32(uint64_t offset, uint32_t value) override;

    std::vector<uint8_t> bytes;
};

// Writes a container into a file through a buffer. Every write goes to an
// explicit offset (WriteAt, the file's own writing), so a length patched
// behind the buffer costs one write. A write the file refuses goes to
// Failed, which throws in the way of its program.
class BufferedFileSink : public ByteSink {
  public:
    void Write(std::span<const uint8_t> bytes) override;
    uint64_t Position() const override { return written_ + buffer_.size(); }
    void PatchU32(uint64_t offset, uint32_t value) override;

  protected:
    explicit BufferedFileSink(size_t bufferBytes);
    // Writes out what is buffered; false, with the buffer kept (so nothing is
    // counted twice), when the file refuses it.
    bool Flush();
    virtual bool WriteAt(uint64_t offset, const uint8_t* data, size_t n) = 0;
    [[noreturn]] virtual void Failed() = 0;

  private:
    size_t bufferBytes_;
    std::vector<uint8_t> buffer_;
    uint64_t written_ = 0; // bytes already in the file
};

// The translator's file sink, on a standard stream.
class FileSink final : public BufferedFileSink {
  public:
    explicit FileSink(const std::filesystem::path& path); // throws std::runtime_error
    // Flushes and closes; throws std::runtime_error when any write failed.
    void Close();

  private:
    bool WriteAt(uint64_t offset, const uint8_t* data, size_t n) override;
    [[noreturn]] void Failed() override;

    std::ofstream file_;
};

// Builds a container. Lengths are patched when a record ends, so no size has
// to be known in advance.
class ContainerWriter {
  public:
    ContainerWriter(); // into memory; see Bytes and TakeBytes
    explicit ContainerWriter(ByteSink& sink);

    void BeginRecord(std::string_view key);
    void EndRecord(); // throws std::length_error past 4 GiB
    void WriteValue(std::span<const uint8_t> bytes);
    void WriteValue(std::string_view text);
    // An item: a record whose payload is the given value.
    void WriteItem(std::string_view key, std::string_view text);
    void WriteItem(std::string_view key, std::span<const uint8_t> bytes);
    // An item that AppendToItem may extend, as long as nothing else is
    // written after it: every other step forgets it.
    void WriteExtendableItem(std::string_view key, std::string_view text);
    // Appends bytes behind the extendable item just written and adds their
    // number to its length field; with no such item the bytes are written
    // and nothing is patched. False, with nothing written, when the item's
    // length would pass 4 GiB.
    bool AppendToItem(std::span<const uint8_t> bytes);

    size_t OpenRecords() const { return open_.size(); }
    uint64_t Size() const { return sink_->Position(); }
    // The bytes written by a writer into memory.
    const std::vector<uint8_t>& Bytes() const { return memory_->bytes; }
    std::vector<uint8_t> TakeBytes();

  private:
    void Write(std::span<const uint8_t> bytes);

    std::unique_ptr<MemorySink> memory_;
    ByteSink* sink_;
    std::vector<uint64_t> open_;
    // The extendable item just written: its offset (-1 for none) and length.
    int64_t lastItem_ = -1;
    uint32_t lastItemLength_ = 0;
};

// One record as found in a container.
struct Record {
    size_t offset = 0;   // of its length field
    uint32_t length = 0; // the whole record
    std::string_view key;
    size_t dataOffset = 0; // offset + 4 + key length + 1
    size_t dataSize = 0;
    size_t End() const { return offset + length; }
};

// Reads the record at offset. Returns nothing when it is not well formed: the
// length field or the key terminator lies outside the container, or the length
// is too short for its key or runs past the container.
std::optional<Record> ReadRecord(std::span<const uint8_t> container, size_t offset);

// The first child of parent whose key equals key byte for byte. Returns nothing
// when there is none, or when the walk meets a child that is not well formed or
// runs past its parent.
std::optional<Record> FindChild(std::span<const uint8_t> container, const Record& parent,
                                std::string_view key);

// The walk of FindChild with its outcome told apart: `wellFormed` is false
// when the walk met a child that is not well formed or runs past its parent
// (then `child` is empty too).
struct ChildSearch {
    std::optional<Record> child;
    bool wellFormed = true;
};
ChildSearch SearchChild(std::span<const uint8_t> container, const Record& parent,
                        std::string_view key);

// All children of parent in order. Returns nothing when the payload is not a
// sequence of well-formed records that ends exactly at the parent's end.
std::optional<std::vector<Record>> Children(std::span<const uint8_t> container,
                                            const Record& parent);

// The payload of a record (its value when it is an item).
std::span<const uint8_t> Payload(std::span<const uint8_t> container, const Record& record);
std::string_view PayloadText(std::span<const uint8_t> container, const Record& record);

} // namespace recordformat
