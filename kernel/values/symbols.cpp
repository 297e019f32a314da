#include "kernel/values/symbols.h"

#include "kernel/values/errors.h"
#include "kernel/values/heap.h"
#include "kernel/values/utf8.h"
#include "platform/platform.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace values {

uint32_t FoldTable[256];
bool DbcsMode;
bool Utf8Mode;
uint32_t WellKnown[kWellKnownCount];

namespace {

// A bucket keeps its names end to end, each NUL-terminated, then "|" filler
// up to its capacity. The walk ends at `used` bytes, so a name that starts
// with "|" is stored like any other. Where each name starts is kept beside
// the block, so the text of a Word is found without walking the names
// before it.
struct Bucket {
    char* block;
    uint32_t capacity;
    uint32_t used;                // bytes taken by names and their terminators
    uint32_t count;               // names in the bucket
    std::vector<uint32_t> starts; // offset in `block` of each name, in order
};
Bucket Buckets[kNameBuckets];

constexpr uint16_t kFullWidthZero = 0x824F;
constexpr uint16_t kFullWidthNine = 0x8258;

// Lower case of the code points below U+0800 (Latin, Greek, Cyrillic and
// the other two-byte UTF-8 letters), so folding them needs no library call.
constexpr uint32_t kLowerTableSize = 0x800;
uint32_t LowerTable[kLowerTableSize];

// In UTF-8 mode a character adds the bytes of its folded form to the bucket
// sum rather than its code point: a word whose letters are already lower
// case then falls in the same bucket in the single-byte mode, where those
// bytes fold to themselves.
uint32_t Utf8BucketCode(const char* p, int length) {
    if (length == 1) return uint8_t(*p); // a stray byte folds to itself
    char folded[4];
    int n = EncodeUtf8(LowerCodePoint(Utf8CodePoint(p, length)), folded);
    uint32_t sum = 0;
    for (int i = 0; i < n; i++)
        sum += uint8_t(folded[i]);
    return sum;
}

uint32_t BucketOf(const char* text) {
    uint32_t sum = 0;
    if (InUtf8Mode()) {
        for (const char* p = text; *p;) {
            if (uint8_t(*p) < 0x80) {
                sum += FoldTable[uint8_t(*p++)];
                continue;
            }
            int length = Utf8SequenceLength(p, SIZE_MAX);
            sum += Utf8BucketCode(p, length);
            p += length;
        }
        return sum % kNameBuckets;
    }
    for (const char* p = text; *p; p = CharStep(p))
        sum += FoldChar(p);
    return sum % kNameBuckets;
}

uint16_t Locator(uint32_t index, uint32_t bucket) {
    return uint16_t(index * 256 + bucket);
}

// Counts every change to the name table, so that what was learnt about it
// can be known to be still true.
uint32_t NameTableVersion = 1;

// One-character ASCII texts known not to be interned: `char` and `first`
// ask for them again and again. An entry holds while the table is the same
// and the character still folds as it did, which keeps it in the same
// bucket in every character mode.
struct AbsentCharacter {
    uint32_t version; // 0: nothing known
    uint32_t fold;
};
AbsentCharacter AbsentCharacters[0x80];

bool OneAsciiCharacter(const char* text) {
    return text[0] != 0 && uint8_t(text[0]) < 0x80 && text[1] == 0;
}

} // namespace

void InitFoldTable() {
    platform::FillLowerCaseTable(FoldTable);
    for (uint32_t code = 0; code < kLowerTableSize; code++)
        LowerTable[code] = platform::LowerCodePoint(code);
    NameTableVersion++; // names fold otherwise now
}

int CurrentCharMode() {
    if (DbcsMode) return kTwoByteMode;
    return Utf8Mode ? kUtf8Mode : kSingleByteMode;
}

void SetCharMode(int mode) {
    DbcsMode = mode == kTwoByteMode;
    Utf8Mode = mode == kUtf8Mode;
    NameTableVersion++; // names fold and fall into buckets otherwise now
}

bool InUtf8Mode() {
    return Utf8Mode && !DbcsMode;
}

uint32_t LowerCodePoint(uint32_t code) {
    if (code < kLowerTableSize) return LowerTable[code];
    if (IsStrayByteCode(code)) return code;
    return platform::LowerCodePoint(code);
}

uint32_t CodePointAt(const char* p) {
    return Utf8CodePoint(p, Utf8SequenceLength(p, SIZE_MAX));
}

bool IsLeadByte(uint8_t byte) {
    return DbcsMode && ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC));
}

// A lead byte at the very end of a text is stepped as a single byte, so a
// walk never passes the terminator; a UTF-8 sequence is well-formed only
// when whole, so the same holds there.
const char* WideCharStep(const char* p) {
    if (DbcsMode) return IsLeadByte(uint8_t(*p)) && p[1] != 0 ? p + 2 : p + 1;
    if (Utf8Mode) return p + Utf8SequenceLength(p, SIZE_MAX);
    return p + 1;
}

int CharWidthWithin(const char* p, size_t available) {
    if (available == 0 || uint8_t(*p) < 0x80) return 1;
    if (DbcsMode) return IsLeadByte(uint8_t(*p)) && available >= 2 && p[1] != 0 ? 2 : 1;
    if (Utf8Mode) return Utf8SequenceLength(p, available);
    return 1;
}

bool IsAscii(const char* text, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, text + i, sizeof w);
        if (w & 0x8080808080808080u) return false;
    }
    for (; i < n; i++)
        if (uint8_t(text[i]) >= 0x80) return false;
    return true;
}

int CharCount(const char* text) {
    // A character is a byte in the single-byte mode, and in the others
    // where the text is all ASCII.
    if (!DbcsMode && !Utf8Mode) return int(std::strlen(text));
    size_t length = std::strlen(text);
    if (IsAscii(text, length)) return int(length);
    int n = 0;
    for (const char* p = text; *p; p = CharStep(p))
        n++;
    return n;
}

namespace {

// The lengths of the Strings counted last, by descriptor; `epoch` is the
// WriteEpoch each was found under, plus one (a zeroed entry is never valid).
struct KnownLength {
    uint32_t descriptor;
    uint64_t epoch;
    size_t bytes;
};
constexpr uint32_t kKnownLengths = 64;
KnownLength KnownLengths[kKnownLengths];

size_t TextBytes(const Cell* text) {
    if (text->type != String) return std::strlen(WordText(text));
    KnownLength& known = KnownLengths[text->payload % kKnownLengths];
    if (known.descriptor == text->payload && known.epoch == WriteEpoch + 1) return known.bytes;
    size_t bytes = std::strlen(StringData(text));
    AnalysedObjects[text->payload] = true; // a write into it moves WriteEpoch
    known = KnownLength{text->payload, WriteEpoch + 1, bytes};
    return bytes;
}

} // namespace

int CharCountOf(const Cell* text) {
    if (!DbcsMode && !Utf8Mode) return int(TextBytes(text));
    return CharCount(WordText(text));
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

// A stray byte in UTF-8 mode folds to its own code (utf8.h), never to the
// code point of the same value.
uint32_t FoldWideChar(const char* p) {
    if (!DbcsMode && !Utf8Mode) return FoldTable[uint8_t(*p)];
    if (!DbcsMode) {
        int length = Utf8SequenceLength(p, SIZE_MAX);
        if (length == 1) return kStrayByteBase + uint8_t(*p);
        return LowerCodePoint(Utf8CodePoint(p, length));
    }
    const char* next = CharStep(p);
    if (next == p + 1) return FoldTable[uint8_t(*p)];
    uint32_t code = uint32_t(uint8_t(p[0]) * 256 + uint8_t(p[1]));
    if (code >= kFullWidthZero && code <= kFullWidthNine) return '0' + code - kFullWidthZero;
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
        uint32_t ca = *a ? FoldChar(a) : 0;
        uint32_t cb = *b ? FoldChar(b) : 0;
        if (ca != cb) return false;
        if (ca == 0) return true; // both ended together
        a = CharStep(a);
        b = CharStep(b);
    }
    return true;
}

bool FoldedGreater(const char* a, const char* b) {
    for (;;) {
        uint32_t ca = *a ? FoldChar(a) : 0;
        uint32_t cb = *b ? FoldChar(b) : 0;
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
        bucket.starts.clear();
    }
    NameTableVersion++;
}

namespace {

// Names are only ever added at the end of a bucket: a bucket goes back by
// forgetting those added since.
struct NameState {
    uint32_t used[kNameBuckets];
    uint32_t count[kNameBuckets];
    uint32_t wellKnown[kWellKnownCount];
    bool dbcs, utf8;
} Saved;

} // namespace

void SaveNameState() {
    for (int b = 0; b < kNameBuckets; b++) {
        Saved.used[b] = Buckets[b].used;
        Saved.count[b] = Buckets[b].count;
    }
    std::memcpy(Saved.wellKnown, WellKnown, sizeof WellKnown);
    Saved.dbcs = DbcsMode;
    Saved.utf8 = Utf8Mode;
}

void RestoreNameState() {
    for (int b = 0; b < kNameBuckets; b++) {
        Bucket& bucket = Buckets[b];
        if (bucket.count == Saved.count[b]) continue;
        std::memset(bucket.block + Saved.used[b], kBucketFiller, bucket.used - Saved.used[b]);
        bucket.used = Saved.used[b];
        bucket.count = Saved.count[b];
        bucket.starts.resize(bucket.count);
    }
    std::memcpy(WellKnown, Saved.wellKnown, sizeof WellKnown);
    DbcsMode = Saved.dbcs;
    Utf8Mode = Saved.utf8;
    NameTableVersion++;
}

namespace {

// The answers FindWord gave last, by the exact text of a short name: kept
// while the name table and the case table are as they were
// (NameTableVersion), under the same character mode (`speakdbcs` sets it
// directly), and nothing may have written into the texts of the names
// (WriteEpoch: raw memory can reach them through `stringaddr`).
constexpr size_t kFoundTextBytes = 28;
constexpr uint32_t kFoundWords = 256;
struct FoundWord {
    uint32_t version;
    uint32_t result;
    int mode;
    uint64_t epoch; // WriteEpoch + 1: a zeroed entry is never valid
    char text[kFoundTextBytes];
};
FoundWord FoundWords[kFoundWords];

// The first name that matches `text` case-folded gives the canonical half;
// an exact spelling is always a folded match too, so until one is found no
// byte comparison is needed, and after it only names that begin with the
// same byte are compared.
uint32_t SearchBucket(const char* text) {
    uint32_t b = BucketOf(text);
    const Bucket& bucket = Buckets[b];
    uint32_t first = *text ? FoldChar(text) : 0;
    uint32_t match = 0;
    for (uint32_t i = 0; i < bucket.count; i++) {
        const char* name = bucket.block + bucket.starts[i];
        if (match == 0) {
            if (*name && first != 0 && FoldChar(name) != first) continue;
            if (!EqualFolded(name, text)) continue;
            match = Locator(i + 1, b);
        }
        if (name[0] == text[0] && std::strcmp(name, text) == 0)
            return uint32_t(Locator(i + 1, b)) * 65536 + match;
    }
    return match ? match : b;
}

} // namespace

uint32_t FindWord(const char* text) {
    size_t n = strnlen(text, kFoundTextBytes);
    if (n == kFoundTextBytes) return SearchBucket(text);
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < n; i++)
        hash = (hash ^ uint8_t(text[i])) * 16777619u;
    FoundWord& found = FoundWords[hash % kFoundWords];
    if (found.version == NameTableVersion && found.epoch == WriteEpoch + 1 &&
        found.mode == CurrentCharMode() && std::memcmp(found.text, text, n + 1) == 0)
        return found.result;
    uint32_t result = SearchBucket(text);
    found.version = NameTableVersion;
    found.result = result;
    found.mode = CurrentCharMode();
    found.epoch = WriteEpoch + 1;
    std::memcpy(found.text, text, n + 1);
    return result;
}

uint32_t FindExactWord(const char* text) {
    bool single = OneAsciiCharacter(text);
    if (single) {
        const AbsentCharacter& known = AbsentCharacters[uint8_t(text[0])];
        if (known.version == NameTableVersion && known.fold == FoldTable[uint8_t(text[0])])
            return 0;
    }
    uint32_t id = FindWord(text);
    if (id >= 65536) return id;
    if (single)
        AbsentCharacters[uint8_t(text[0])] = {NameTableVersion, FoldTable[uint8_t(text[0])]};
    return 0;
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
    bucket.starts.push_back(bucket.used);
    NameTableVersion++;
    bucket.used += uint32_t(length + 1);
    bucket.count++;
    return Locator(bucket.count, b);
}

const char* NameOf(uint16_t locator) {
    uint32_t index = locator / 256;
    const Bucket& bucket = Buckets[locator % 256];
    if (index == 0 || index > bucket.count) return "";
    return bucket.block + bucket.starts[index - 1];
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

const char* NamedText(const Cell* cell) {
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
    Utf8Mode = platform::LocaleUsesUtf8();
    InitNameTable();
    InternWellKnownWords();
}

} // namespace values
