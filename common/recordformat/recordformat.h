// The record container: a tree of length-prefixed, keyed records.
//
// A record is: u32 length (little-endian, counting the whole record), the key
// bytes, a 0 byte, then the payload. The payload is either a value (raw bytes)
// or complete child records laid end to end; nothing in the bytes tells the
// two apart, the reader knows the role from the key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace recordformat {

// Builds a container in memory. Lengths are patched when a record ends, so no
// size has to be known in advance.
class ContainerWriter {
  public:
    void BeginRecord(std::string_view key);
    void EndRecord(); // throws std::length_error past 4 GiB
    void WriteValue(std::span<const uint8_t> bytes);
    void WriteValue(std::string_view text);
    // An item: a record whose payload is the given value.
    void WriteItem(std::string_view key, std::string_view text);
    void WriteItem(std::string_view key, std::span<const uint8_t> bytes);

    size_t OpenRecords() const { return open_.size(); }
    size_t Size() const { return bytes_.size(); }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    std::vector<uint8_t> TakeBytes();

  private:
    std::vector<uint8_t> bytes_;
    std::vector<size_t> open_;
};

// Appends bytes behind the item at itemOffset, which must be the last thing in
// the container, and adds their number to its length field. Returns false when
// the item is not the last record or the length would pass 4 GiB.
bool AppendToItem(std::vector<uint8_t>& container, size_t itemOffset,
                  std::span<const uint8_t> bytes);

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

// All children of parent in order. Returns nothing when the payload is not a
// sequence of well-formed records that ends exactly at the parent's end.
std::optional<std::vector<Record>> Children(std::span<const uint8_t> container,
                                            const Record& parent);

// The payload of a record (its value when it is an item).
std::span<const uint8_t> Payload(std::span<const uint8_t> container, const Record& record);
std::string_view PayloadText(std::span<const uint8_t> container, const Record& record);

} // namespace recordformat
