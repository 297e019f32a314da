/*
 * Decodes tagged big-endian values from a byte span into plain C++ values or bracketed text.
 * OldStream holds the read position, which moves only forward, through Bytes. A value is taken in
 * two steps, tag then payload: the typed readers take the payload when the tag suits them and
 * otherwise hand it to SkipPayload, so the next read starts at the next tag. Nested lists are
 * walked by recursion in SkipPayload and DecodePayload, which share the depth counter kept in the
 * stream.
 */
#include "translator/oldvalues.h"

#include "platform/codepage.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

namespace corvane {

OldStream::OldStream(std::span<const uint8_t> data, platform::CodePageConverter& oemToAnsi,
                     WarningSink warn)
    : data_(data), oemToAnsi_(oemToAnsi), warn_(std::move(warn)) {}

std::span<const uint8_t> OldStream::Bytes(uint64_t n) {
    // pos_ never exceeds the size, so this subtraction cannot wrap, whereas pos_ + n could for a
    // huge n. The throw comes before pos_ moves.
    if (n > data_.size() - pos_)
        throw ReadError(pos_,
                        Format("the file ends within a value: %llu bytes wanted, %llu left",
                               (unsigned long long)n, (unsigned long long)(data_.size() - pos_)));
    auto bytes = data_.subspan(size_t(pos_), size_t(n));
    pos_ += n;
    return bytes;
}

uint16_t OldStream::U16() {
    auto b = Bytes(2);
    return uint16_t(b[0] << 8 | b[1]);
}

uint32_t OldStream::U32() {
    auto b = Bytes(4);
    // Each byte is widened before its shift: as an int, a first byte of 0x80 or more would be
    // shifted into the sign bit.
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

std::string OldStream::Text(std::span<const uint8_t> oem) {
    const void* nul = std::memchr(oem.data(), 0, oem.size());
    // Only the conversion stops at the NUL; the callers here have already consumed the full
    // counted length, so the stream stays in step.
    size_t n = nul ? size_t(static_cast<const uint8_t*>(nul) - oem.data()) : oem.size();
    return oemToAnsi_.Convert(std::string_view(reinterpret_cast<const char*>(oem.data()), n));
}

void OldStream::Warn(uint64_t offset, const std::string& message) const {
    if (warn_) warn_(offset, message);
}

int32_t IntegerFromRaw(uint32_t raw) {
    // Bit 28 is the sign and the three bits above it are dropped: 0x1FFFFFFF gives 536870911 -
    // 536870912 = -1, and 0x10000000 gives -268435456, the lowest value.
    int32_t v = int32_t(raw & 0x1FFFFFFF);
    return (v & 0x10000000) ? v - 0x20000000 : v;
}

double DecimalFromDigits(bool negative, uint32_t high, uint32_t low) {
    // Summed as a whole number of ten-thousandths, so that 1.25 stays exact.
    uint64_t units = 0;
    // Each hex digit is one decimal digit, taken from the top down: high 0 and low 0x00035000
    // build 35000, which becomes 3.5.
    for (int i = 28; i >= 0; i -= 4)
        units = units * 10 + ((high >> i) & 0xF);
    for (int i = 28; i >= 0; i -= 4)
        units = units * 10 + ((low >> i) & 0xF);
    double v = double(units) / 10000.0;
    return negative ? -v : v;
}

std::string Format(const char* format, ...) {
    char buffer[128];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return {};
    if (size_t(n) < sizeof buffer) return std::string(buffer, size_t(n));
    // The first pass returned the full length needed, so a longer text gets a second pass. It
    // needs a fresh va_list, as the first one is used up, and the + 1 below leaves room for the
    // terminating NUL.
    std::string out(size_t(n), '\0');
    va_start(args, format);
    std::vsnprintf(out.data(), out.size() + 1, format, args);
    va_end(args);
    return out;
}

bool SameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x + 32);
        if (y >= 'A' && y <= 'Z') y = char(y + 32);
        if (x != y) return false;
    }
    return true;
}

uint16_t ReadTag(OldStream& s) {
    return s.U16();
}

namespace {

// Lists nest by recursion; the depth is bounded so that hostile input cannot
// exhaust the machine stack.
struct ListLevel {
    explicit ListLevel(OldStream& s) : s_(s) {
        if (++s_.depth > MaxListDepth)
            throw ReadError(s.Offset(), Format("lists nested deeper than %d levels", MaxListDepth));
    }
    ~ListLevel() { s_.depth--; }
    OldStream& s_;
};

std::span<const uint8_t> ReadCounted(OldStream& s) {
    return s.Bytes(s.U32());
}

// Unknown tags: reported, then a U32 length and that many bytes are passed over.
void SkipUnknown(OldStream& s, uint16_t tag) {
    s.Warn(s.Offset(), Format("Unknown type %x at %llx", tag, (unsigned long long)s.Offset()));
    ReadCounted(s);
}

} // namespace

Block ReadBlockAfterTag(OldStream& s) {
    uint64_t at = s.Offset();
    Block block;
    block.subtype = s.U16();
    block.headerSize = s.U16();
    int64_t a = block.headerSize, sub = block.subtype, size;
    switch (block.subtype) {
    case BlockPlain: size = a; break;
    case BlockText:
    // A text block (subtype 2) with a header size of 10 has 10 + (8 / 2) * 4096 = 16394 bytes. A
    // header size below the subtype can give a negative result, hence the signed arithmetic: 0
    // with subtype 2 gives -4096.
    case BlockPicture: size = a + ((a - sub) / 2) * 4096; break;
    default: throw ReadError(at, Format("a block of unknown subtype %d", block.subtype));
    }
    if (size < 0)
        throw ReadError(at, Format("a block of subtype %d with a header size of %d is too short",
                                   block.subtype, block.headerSize));
    block.offset = s.Offset();
    block.body = s.Bytes(uint64_t(size));
    return block;
}

void SkipPayload(OldStream& s, uint16_t tag) {
    switch (tag) {
    case TagEmptyList: return;
    case TagList: {
        ListLevel level(s);
        SkipValues(s, s.U32());
        return;
    }
    case TagWord:
    case TagString:
    case TagQuoted:
    case TagColon: ReadCounted(s); return;
    case TagInteger: s.Bytes(4); return;
    case TagDecimal: s.Bytes(10); return;
    case TagTruth: s.Bytes(2); return;
    case TagBlock: ReadBlockAfterTag(s); return;
    default: SkipUnknown(s, tag); return;
    }
}

// A count larger than the data can hold still ends: each value takes at least its two tag bytes,
// so Bytes throws once the data runs out.
void SkipValues(OldStream& s, uint64_t n) {
    for (; n > 0; n--)
        SkipPayload(s, ReadTag(s));
}

void DecodeValue(OldStream& s, std::string& text) {
    DecodePayload(s, ReadTag(s), text);
}

void DecodePayload(OldStream& s, uint16_t tag, std::string& text) {
    switch (tag) {
    case TagEmptyList: text += "[]"; return;
    case TagList: {
        ListLevel level(s);
        uint32_t n = s.U32();
        text += '[';
        for (uint32_t i = 0; i < n; i++) {
            DecodeValue(s, text);
            text += ' ';
        }
        // Drops the space after the last element, so 1 and 2 give [1 2]. With no elements, the pop
        // would remove the bracket instead.
        if (n > 0) text.pop_back();
        text += ']';
        return;
    }
    case TagInteger: text += std::to_string(IntegerFromRaw(s.U32())); return;
    case TagWord:
    case TagString: text += '|' + s.Text(ReadCounted(s)) + '|'; return;
    case TagQuoted: text += "\"|" + s.Text(ReadCounted(s)) + '|'; return;
    case TagColon: text += ":|" + s.Text(ReadCounted(s)) + '|'; return;
    case TagDecimal: {
        bool negative = s.U16() != 0;
        uint32_t high = s.U32();
        uint32_t low = s.U32();
        text += Format("%1.16g", DecimalFromDigits(negative, high, low));
        return;
    }
    case TagBlock: ReadBlockAfterTag(s); return;
    case TagTruth: text += s.U16() ? "\"true" : "\"false"; return;
    default: SkipUnknown(s, tag); return;
    }
}

std::string ReadWord(OldStream& s) {
    uint16_t tag = ReadTag(s);
    if (tag == TagWord || tag == TagString) return s.Text(ReadCounted(s));
    // TagQuoted and TagColon do not count as words here and are skipped too. The caller cannot
    // tell a skipped value from an empty word.
    SkipPayload(s, tag);
    return {};
}

namespace {

// The leading decimal integer of a text: blanks, an optional sign, digits.
int32_t LeadingInteger(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        i++;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
        v = v * 10 + (text[i] - '0');
        // Stops long before v can overflow, yet lets 2147483648 through so that -2147483648 is
        // read exactly; without the minus sign it is clamped to 2147483647 below.
        if (v > int64_t(std::numeric_limits<int32_t>::max()) + 1) break;
    }
    if (negative) v = -v;
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

} // namespace

int32_t ReadInteger(OldStream& s) {
    uint16_t tag = ReadTag(s);
    if (tag == TagInteger) return IntegerFromRaw(s.U32());
    if (tag == TagWord || tag == TagString) return LeadingInteger(s.Text(ReadCounted(s)));
    SkipPayload(s, tag);
    return 0;
}

bool ReadTruth(OldStream& s) {
    uint16_t tag = ReadTag(s);
    if (tag == TagTruth) return s.U16() != 0;
    if (tag == TagWord || tag == TagString || tag == TagQuoted)
        return SameWord(s.Text(ReadCounted(s)), "true");
    SkipPayload(s, tag);
    return false;
}

uint32_t ReadListHeader(OldStream& s) {
    uint16_t tag = ReadTag(s);
    if (tag == TagList) return s.U32();
    SkipPayload(s, tag);
    return 0;
}

uint32_t ReadMessageHeader(OldStream& s, std::string& first) {
    // Cleared first so that an empty list or another kind of value does not leave the previous
    // message's word behind.
    first.clear();
    uint32_t n = ReadListHeader(s);
    if (n == 0) return 0;
    first = ReadWord(s);
    return n - 1;
}

} // namespace corvane
