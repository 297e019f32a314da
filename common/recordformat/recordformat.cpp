#include "common/recordformat/recordformat.h"

#include <cstring>
#include <stdexcept>

namespace recordformat {

namespace {

void StoreU32(uint8_t* at, uint32_t v) {
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
    at[2] = uint8_t(v >> 16);
    at[3] = uint8_t(v >> 24);
}

uint32_t LoadU32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

} // namespace

void ContainerWriter::BeginRecord(std::string_view key) {
    open_.push_back(bytes_.size());
    bytes_.insert(bytes_.end(), 4, 0);
    bytes_.insert(bytes_.end(), key.begin(), key.end());
    bytes_.push_back(0);
}

void ContainerWriter::EndRecord() {
    if (open_.empty()) throw std::logic_error("EndRecord without BeginRecord");
    size_t start = open_.back();
    size_t length = bytes_.size() - start;
    if (length > UINT32_MAX) throw std::length_error("record longer than 4 GiB");
    open_.pop_back();
    StoreU32(bytes_.data() + start, uint32_t(length));
}

void ContainerWriter::WriteValue(std::span<const uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void ContainerWriter::WriteValue(std::string_view text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
}

void ContainerWriter::WriteItem(std::string_view key, std::string_view text) {
    BeginRecord(key);
    WriteValue(text);
    EndRecord();
}

void ContainerWriter::WriteItem(std::string_view key, std::span<const uint8_t> bytes) {
    BeginRecord(key);
    WriteValue(bytes);
    EndRecord();
}

std::vector<uint8_t> ContainerWriter::TakeBytes() {
    open_.clear();
    return std::move(bytes_);
}

bool AppendToItem(std::vector<uint8_t>& container, size_t itemOffset,
                  std::span<const uint8_t> bytes) {
    auto item = ReadRecord(container, itemOffset);
    if (!item || item->End() != container.size()) return false;
    uint64_t length = uint64_t(item->length) + bytes.size();
    if (length > UINT32_MAX) return false;
    container.insert(container.end(), bytes.begin(), bytes.end());
    StoreU32(container.data() + itemOffset, uint32_t(length));
    return true;
}

std::optional<Record> ReadRecord(std::span<const uint8_t> container, size_t offset) {
    if (offset > container.size() || container.size() - offset < 5) return std::nullopt;
    const uint8_t* base = container.data() + offset;
    uint32_t length = LoadU32(base);
    size_t room = container.size() - offset;
    if (length < 5 || length > room) return std::nullopt;
    const void* nul = std::memchr(base + 4, 0, length - 4);
    if (!nul) return std::nullopt;
    size_t keyLength = size_t(static_cast<const uint8_t*>(nul) - (base + 4));
    Record r;
    r.offset = offset;
    r.length = length;
    r.key = std::string_view(reinterpret_cast<const char*>(base + 4), keyLength);
    r.dataOffset = offset + 4 + keyLength + 1;
    r.dataSize = length - 5 - keyLength;
    return r;
}

std::optional<Record> FindChild(std::span<const uint8_t> container, const Record& parent,
                                std::string_view key) {
    auto inside = container.first(parent.End());
    size_t p = parent.dataOffset;
    while (p < parent.End()) {
        auto child = ReadRecord(inside, p);
        if (!child) return std::nullopt;
        if (child->key == key) return child;
        p = child->End();
    }
    return std::nullopt;
}

std::optional<std::vector<Record>> Children(std::span<const uint8_t> container,
                                            const Record& parent) {
    auto inside = container.first(parent.End());
    std::vector<Record> children;
    size_t p = parent.dataOffset;
    while (p < parent.End()) {
        auto child = ReadRecord(inside, p);
        if (!child) return std::nullopt;
        children.push_back(*child);
        p = child->End();
    }
    return children;
}

std::span<const uint8_t> Payload(std::span<const uint8_t> container, const Record& record) {
    return container.subspan(record.dataOffset, record.dataSize);
}

std::string_view PayloadText(std::span<const uint8_t> container, const Record& record) {
    auto p = Payload(container, record);
    return std::string_view(reinterpret_cast<const char*>(p.data()), p.size());
}

} // namespace recordformat
