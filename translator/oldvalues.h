// The typed values of old project files: a big-endian U16 tag, then its
// payload. Every reader here consumes exactly one whole value, whatever its
// tag, so that the stream never falls out of step.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {
class CodePageConverter;
}

namespace corvane {

enum ValueTag : uint16_t {
    TagEmptyList = 0,
    TagList = 4,
    TagWord = 8,
    TagInteger = 12,
    TagString = 24,
    TagQuoted = 28,
    TagColon = 32,
    TagDecimal = 40,
    TagBlock = 44,
    TagTruth = 48,
};

enum BlockSubtype : uint16_t { BlockPlain = 0, BlockText = 2, BlockPicture = 8 };

// A fault in the file that stops its translation; offset is the byte where the
// fault was found.
struct ReadError : std::runtime_error {
    ReadError(uint64_t at, const std::string& what) : std::runtime_error(what), offset(at) {}
    uint64_t offset;
};

// The bytes of one old file, read front to back. Every read checks the end.
class OldStream {
  public:
    using WarningSink = std::function<void(uint64_t offset, const std::string& message)>;

    OldStream(std::span<const uint8_t> data, platform::CodePageConverter& oemToAnsi,
              WarningSink warn);

    uint16_t U16();
    uint32_t U32();
    std::span<const uint8_t> Bytes(uint64_t n);
    uint64_t Offset() const { return pos_; }
    uint64_t Size() const { return data_.size(); }
    bool AtEnd() const { return pos_ == data_.size(); }

    // Old text to the ANSI code page; like a C string, it ends at a NUL byte.
    std::string Text(std::span<const uint8_t> oem);
    void Warn(uint64_t offset, const std::string& message) const;

    // Nesting depth of the list being read; deeper lists are refused.
    int depth = 0;

  private:
    std::span<const uint8_t> data_;
    uint64_t pos_ = 0;
    platform::CodePageConverter& oemToAnsi_;
    WarningSink warn_;
};

constexpr int MaxListDepth = 1000;

// A block value (tag 44), read whole.
struct Block {
    uint16_t subtype = 0;
    uint16_t headerSize = 0;
    std::span<const uint8_t> body;
    uint64_t offset = 0; // of the body
};

// The 29-bit signed integer in the low bits of raw.
int32_t IntegerFromRaw(uint32_t raw);
// The decimal of 16 four-bit digits, 10^11 at the top of high to 10^-4 at the
// bottom of low.
double DecimalFromDigits(bool negative, uint32_t high, uint32_t low);
// printf-style formatting in the "C" locale (mingw's C++ runtime formats in
// the standard way, not the system's).
#if defined(__MINGW32__)
std::string Format(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
#else
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
#endif
bool SameWord(std::string_view a, std::string_view b); // ignoring ASCII case

uint16_t ReadTag(OldStream& s);
Block ReadBlockAfterTag(OldStream& s);
// Skips the payload of a value whose tag was read.
void SkipPayload(OldStream& s, uint16_t tag);
void SkipValues(OldStream& s, uint64_t n);
// Appends the Logo text of one value.
void DecodeValue(OldStream& s, std::string& text);
void DecodePayload(OldStream& s, uint16_t tag, std::string& text);

// A word or string; any other value gives the empty text.
std::string ReadWord(OldStream& s);
int32_t ReadInteger(OldStream& s);
bool ReadTruth(OldStream& s);
// The element count of a list (its elements still to read); 0 for any other
// value, which is consumed.
uint32_t ReadListHeader(OldStream& s);
// A list header, then its first element read with ReadWord into first; the
// count of the elements still to read.
uint32_t ReadMessageHeader(OldStream& s, std::string& first);

} // namespace corvane
