#include "common/recordformat/recordformat.h"

#include <cstring>
#include <stdexcept>

namespace recordformat {

void MemorySink::Write(std::span<const uint8_t> b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
}

void MemorySink::PatchU32(uint64_t offset, uint32_t value) {
    StoreU32(bytes.data() + offset, value);
}

BufferedFileSink::BufferedFileSink(size_t bufferBytes) : bufferBytes_(bufferBytes) {
    buffer_.reserve(bufferBytes);
}

bool BufferedFileSink::Flush() {
    if (buffer_.empty()) return true;
    if (!WriteAt(written_, buffer_.data(), buffer_.size())) return false;
    written_ += buffer_.size();
    buffer_.clear();
    return true;
}

void BufferedFileSink::Write(std::span<const uint8_t> bytes) {
    // Flushing first keeps the file in order. It also means the buffer is empty whenever the
    // direct write below runs: any buffered byte plus a block of at least bufferBytes_ exceeds the
    // limit.
    if (buffer_.size() + bytes.size() > bufferBytes_ && !Flush()) Failed();
    if (bytes.size() >= bufferBytes_) {
        if (!WriteAt(written_, bytes.data(), bytes.size())) Failed();
        written_ += bytes.size();
        return;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void BufferedFileSink::PatchU32(uint64_t offset, uint32_t value) {
    // BeginRecord writes its four placeholder bytes in one call, and Flush empties the whole
    // buffer, so a length field lies wholly in the buffer or wholly in the file. With written_ at
    // 1000, a patch at 1010 goes to buffer index 10, and one at 990 goes to the file without
    // moving written_.
    if (offset >= written_) {
        StoreU32(buffer_.data() + (offset - written_), value);
        return;
    }
    uint8_t word[4];
    StoreU32(word, value);
    if (!WriteAt(offset, word, 4)) Failed();
}

namespace {
constexpr size_t kFileBufferBytes = 1 << 20;
}

FileSink::FileSink(const std::filesystem::path& path)
    : BufferedFileSink(kFileBufferBytes), file_(path, std::ios::binary | std::ios::trunc) {
    if (!file_) throw std::runtime_error("cannot create " + path.string());
}

bool FileSink::WriteAt(uint64_t offset, const uint8_t* data, size_t n) {
    file_.seekp(std::streamoff(offset));
    file_.write(reinterpret_cast<const char*>(data), std::streamsize(n));
    // The stream's error state is sticky, so after one refused write the later ones report failure
    // too, and Close still sees it.
    return bool(file_);
}

void FileSink::Failed() {
    throw std::runtime_error("cannot write the file");
}

void FileSink::Close() {
    // The result is kept until after close, so the file is closed even when the last flush fails.
    // Closing can itself fail, hence the second test.
    bool flushed = Flush();
    file_.close();
    if (!flushed || !file_) Failed();
}

// memory_ is declared before sink_, so it already exists when sink_ takes its address.
ContainerWriter::ContainerWriter()
    : memory_(std::make_unique<MemorySink>()), sink_(memory_.get()) {}

ContainerWriter::ContainerWriter(ByteSink& sink) : sink_(&sink) {}

// Every step but AppendToItem forgets the extendable item.
void ContainerWriter::Write(std::span<const uint8_t> bytes) {
    lastItem_ = -1;
    sink_->Write(bytes);
}

void ContainerWriter::BeginRecord(std::string_view key) {
    lastItem_ = -1;
    open_.push_back(sink_->Position());
    const uint8_t placeholder[4] = {0, 0, 0, 0};
    Write(placeholder);
    WriteValue(key);
    const uint8_t terminator = 0;
    Write(std::span<const uint8_t>(&terminator, 1));
}

void ContainerWriter::EndRecord() {
    lastItem_ = -1;
    if (open_.empty()) throw std::logic_error("EndRecord without BeginRecord");
    uint64_t start = open_.back();
    uint64_t length = sink_->Position() - start;
    if (length > UINT32_MAX) throw std::length_error("record longer than 4 GiB");
    open_.pop_back();
    sink_->PatchU32(start, uint32_t(length));
}

void ContainerWriter::WriteValue(std::span<const uint8_t> bytes) {
    Write(bytes);
}

void ContainerWriter::WriteValue(std::string_view text) {
    Write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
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

void ContainerWriter::WriteExtendableItem(std::string_view key, std::string_view text) {
    uint64_t start = sink_->Position();
    WriteItem(key, text);
    lastItem_ = int64_t(start);
    lastItemLength_ = uint32_t(sink_->Position() - start);
}

bool ContainerWriter::AppendToItem(std::span<const uint8_t> bytes) {
    if (lastItem_ < 0) {
        Write(bytes);
        return true;
    }
    uint64_t length = uint64_t(lastItemLength_) + bytes.size();
    if (length > UINT32_MAX) return false;
    sink_->Write(bytes);
    lastItemLength_ = uint32_t(length);
    sink_->PatchU32(uint64_t(lastItem_), lastItemLength_);
    return true;
}

std::vector<uint8_t> ContainerWriter::TakeBytes() {
    open_.clear();
    lastItem_ = -1;
    return std::move(memory_->bytes);
}

std::optional<Record> ReadRecord(std::span<const uint8_t> container, size_t offset) {
    // Five bytes are the smallest record: the length field and the terminator of an empty key.
    // Testing offset first keeps the subtraction from wrapping.
    if (offset > container.size() || container.size() - offset < 5) return std::nullopt;
    const uint8_t* base = container.data() + offset;
    uint32_t length = LoadU32(base);
    size_t room = container.size() - offset;
    if (length < 5 || length > room) return std::nullopt;
    // The search stops at the record's own end, so a 0 byte in the next record is never taken for
    // this key's terminator.
    const void* nul = std::memchr(base + 4, 0, length - 4);
    if (!nul) return std::nullopt;
    size_t keyLength = size_t(static_cast<const uint8_t*>(nul) - (base + 4));
    Record r;
    r.offset = offset;
    r.length = length;
    r.key = std::string_view(reinterpret_cast<const char*>(base + 4), keyLength);
    // For length 10 and key "ab" at offset 20, the payload starts at 27 and has 10 - 5 - 2 = 3
    // bytes, ending at 30 as End() does.
    r.dataOffset = offset + 4 + keyLength + 1;
    r.dataSize = length - 5 - keyLength;
    return r;
}

ChildSearch SearchChild(std::span<const uint8_t> container, const Record& parent,
                        std::string_view key) {
    // Cutting the view at the parent's end makes ReadRecord refuse a child that runs past it. The
    // parent must come from this same container.
    auto inside = container.first(parent.End());
    size_t p = parent.dataOffset;
    while (p < parent.End()) {
        auto child = ReadRecord(inside, p);
        if (!child) return ChildSearch{std::nullopt, false};
        // The walk stops at the first match, so damage behind it goes unnoticed. Progress is
        // certain, as a record that was read is at least 5 bytes long.
        if (child->key == key) return ChildSearch{child, true};
        p = child->End();
    }
    return ChildSearch{};
}

std::optional<Record> FindChild(std::span<const uint8_t> container, const Record& parent,
                                std::string_view key) {
    return SearchChild(container, parent, key).child;
}

// Unlike SearchChild, this visits the whole payload, so one bad child discards the list. An empty
// payload gives an empty list, not nullopt.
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
