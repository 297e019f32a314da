#include "kernel/values/symbols.h"

#include "kernel/values/errors.h"
#include "kernel/values/heap.h"
#include "platform/platform.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace values {

uint32_t FoldTable[256];
bool DbcsMode;
uint32_t WellKnown[kWellKnownCount];

namespace {

// A bucket keeps its names end to end, each NUL-terminated, then "|" filler
// up to its capacity. The walk ends at `used` bytes, so a name that starts
// with "|" is stored like any other.
struct Bucket {
    char* block;
    uint32_t capacity;
    uint32_t used;  // bytes taken by names and their terminators
    uint32_t count; // names in the bucket
};
Bucket Buckets[kNameBuckets];

constexpr uint16_t kFullWidthZero = 0x824F;
constexpr uint16_t kFullWidthNine = 0x8258;

uint32_t BucketOf(const char* text) {
    uint32_t sum = 0;
    for (const char* p = text; *p; p = CharStep(p))
        sum += FoldChar(p);
    return sum % kNameBuckets;
}

uint16_t Locator(uint32_t index, uint32_t bucket) {
    return uint16_t(index * 256 + bucket);
}

} // namespace

void InitFoldTable() {
    platform::FillLowerCaseTable(FoldTable);
}

bool IsLeadByte(uint8_t byte) {
    return DbcsMode && ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC));
}

// A lead byte at the very end of a text is stepped as a single byte, so a
// walk never passes the terminator.
const char* CharStep(const char* p) {
    if (IsLeadByte(uint8_t(*p)) && p[1] != 0) return p + 2;
    return p + 1;
}

int CharCount(const char* text) {
    int n = 0;
    for (const char* p = text; *p; p = CharStep(p))
        n++;
    return n;
}

void CopyChars(char* dst, const char* src, int n) {
    const char* p = src;
    for (int i = 0; i < n && *p; i++)
        p = CharStep(p);
    std::memcpy(dst, src, size_t(p - src));
}

const char* FindChar(const char* text, char c) {
    for (const char* p = text; *p; p = CharStep(p))
        if (*p == c && CharStep(p) == p + 1) return p;
    return nullptr;
}

uint16_t FoldChar(const char* p) {
    const char* next = CharStep(p);
    if (next == p + 1) return uint16_t(FoldTable[uint8_t(*p)]);
    uint16_t code = uint16_t(uint8_t(p[0]) * 256 + uint8_t(p[1]));
    if (code >= kFullWidthZero && code <= kFullWidthNine)
        return uint16_t('0' + code - kFullWidthZero);
    return code;
}

bool EqualFolded(const char* a, const char* b) {
    while (*a && *b) {
        if (FoldChar(a) != FoldChar(b)) return false;
        a = CharStep(a);
        b = CharStep(b);
    }
    return *a == 0 && *b == 0;
}

bool PrefixEqualFolded(const char* a, const char* b, int n) {
    for (int i = 0; i < n; i++) {
        uint16_t ca = *a ? FoldChar(a) : 0;
        uint16_t cb = *b ? FoldChar(b) : 0;
        if (ca != cb) return false;
        if (ca == 0) return true; // both ended together
        a = CharStep(a);
        b = CharStep(b);
    }
    return true;
}

bool FoldedGreater(const char* a, const char* b) {
    for (;;) {
        uint16_t ca = *a ? FoldChar(a) : 0;
        uint16_t cb = *b ? FoldChar(b) : 0;
        if (ca != cb) return ca > cb;
        if (ca == 0) return false;
        a = CharStep(a);
        b = CharStep(b);
    }
}

void InitNameTable() {
    for (Bucket& bucket : Buckets) {
        std::free(bucket.block);
        bucket.block = static_cast<char*>(std::malloc(kBucketStep));
        std::memset(bucket.block, kBucketFiller, kBucketStep);
        bucket.capacity = kBucketStep;
        bucket.used = 0;
        bucket.count = 0;
    }
}

uint32_t FindWord(const char* text) {
    uint32_t b = BucketOf(text);
    const Bucket& bucket = Buckets[b];
    uint32_t match = 0;
    const char* name = bucket.block;
    for (uint32_t i = 1; i <= bucket.count; i++) {
        if (match == 0 && EqualFolded(name, text)) match = Locator(i, b);
        if (std::strcmp(name, text) == 0) return uint32_t(Locator(i, b)) * 65536 + match;
        name += std::strlen(name) + 1;
    }
    return match ? match : b;
}

uint32_t InternWord(const char* text) {
    uint32_t r = FindWord(text);
    if (r < 256) {
        uint32_t n = AddName(text, r);
        return n * 65536 + n;
    }
    if (r < 65536) return uint32_t(AddName(text, r % 256)) * 65536 + r;
    return r;
}

// A bucket holds at most 255 names, since a locator's index has 8 bits; a
// further name could not be told apart, so it is refused as Out of Space.
uint16_t AddName(const char* text, uint32_t b) {
    Bucket& bucket = Buckets[b];
    if (bucket.count >= uint32_t(kMaxBucketNames)) RaiseError(erroosp);
    // The text may lie in this very bucket, whose block can move below.
    std::string copy(text);
    size_t length = copy.size();
    if (bucket.used + length + 1 >= bucket.capacity) {
        uint32_t capacity = bucket.capacity + kBucketStep;
        while (bucket.used + length + 1 >= capacity)
            capacity += kBucketStep;
        char* block = static_cast<char*>(std::malloc(capacity));
        std::memset(block, kBucketFiller, capacity);
        std::memcpy(block, bucket.block, bucket.used);
        std::free(bucket.block);
        bucket.block = block;
        bucket.capacity = capacity;
    }
    std::memcpy(bucket.block + bucket.used, copy.c_str(), length + 1);
    bucket.used += uint32_t(length + 1);
    bucket.count++;
    return Locator(bucket.count, b);
}

const char* NameOf(uint16_t locator) {
    uint32_t index = locator / 256;
    const Bucket& bucket = Buckets[locator % 256];
    if (index == 0 || index > bucket.count) return "";
    const char* name = bucket.block;
    for (uint32_t i = 1; i < index; i++)
        name += std::strlen(name) + 1;
    return name;
}

uint32_t NameCount() {
    uint32_t n = 0;
    for (const Bucket& bucket : Buckets)
        n += bucket.count;
    return n;
}

void InternWellKnownWords() {
    static const char* const texts[kWellKnownCount] = {
        "true", "true",  "true", "true", "false",       "false",  "false",  "false", "end", "end",
        "end",  "end",   "end",  "end",  "end",         "end",    "to",     "to",    "to",  "to",
        "to",   "to",    "to",   "to",   "make-object", "object", "define", "",      "sys", "core",
        "prim", ".prim", ")",    "(",    "true",        "false",  "end"};
    for (int i = 0; i < kWellKnownCount; i++)
        WellKnown[i] = InternWord(texts[i]);
}

const char* WordText(const Cell* cell) {
    switch (cell->type) {
    case TextPointer: return TextPointerOf(cell);
    case Boolean: return NameOf(ExactHalf(WellKnown[cell->payload ? kTrueSlot : kFalseSlot]));
    case String: return StringData(cell);
    default: return NameOf(ExactHalf(cell->payload));
    }
}

void InitSymbols() {
    InitFoldTable();
    DbcsMode = false;
    InitNameTable();
    InternWellKnownWords();
}

} // namespace values
