#include "tests/primitives/harness.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace primtest {
namespace {

// A block of raw memory for the Logo lines, its address as a Logo number.
class MemoryTest : public VocabularyTest {
  protected:
    void SetUp() override {
        VocabularyTest::SetUp();
        // Bytes that a test never writes must read as 0; the MachineWords test counts on this
        // where a pointer has four bytes.
        std::memset(block_, 0, sizeof block_);
        Run("make \"m " + Address(block_));
    }
    static std::string Address(const void* p) {
        return std::to_string(reinterpret_cast<uintptr_t>(p));
    }
    unsigned char block_[64];
};

// Stores keep the low bits and loads fix the sign: el is signed, so 4294967295 reads as -1, while
// ew and eb are unsigned, so 300 stored as a byte reads as 300 - 256 = 44. The 1.5 stored by dd
// shows its low half first, 0, and then 0x3FF80000, which is 1073217536. Very low addresses such
// as 0 and 100 are refused.
TEST_F(MemoryTest, StoresAndLoadsOfEachWidth) {
    Expect({
        {"dl :m 123456 print el :m", "123456\n"},
        {"dl :m 4294967295 print el :m", "-1\n"},
        {"dl :m -2 print el :m", "-2\n"},
        {"dw :m 65537 print ew :m", "1\n"},
        {"dw :m -1 print ew :m", "65535\n"},
        {"db :m 300 print eb :m", "44\n"},
        {"dd :m 1.5 print ed :m", "1.5\n"},
        {"dd :m 1.5 print el :m print el sum :m 4", "0\n1073217536\n"},
        {"dl sum :m 1 7 print el sum :m 1", "7\n"}, // unaligned
        {"print el 0", "el does not like 0 as input\n"},
        {"db 100 1", "db does not like 100 as input\n"},
        {"print eb \"x", "eb does not like x as input\n"},
    });
}

// ds writes a number as its text with a closing 0: 12 becomes 49, 50, 0. esl copies the given
// count of bytes even past a 0: the word prints as ab and counts 2, yet its byte at offset 3 is
// still the 100 stored there. strlen gives 0 for a number or a list.
TEST_F(MemoryTest, TextsInAndOutOfMemory) {
    Expect({
        {"ds :m \"hello print es :m", "hello\n"},
        {"ds :m 12 print eb :m print eb sum :m 1 print eb sum :m 2", "49\n50\n0\n"},
        {"ds :m \"|| print eb :m", "0\n"},
        {"db :m 65 ds :m [] print eb :m", "0\n"},
        {"ds :m [a]", "ds does not like [a] as input\n"},
        {"print type es :m", "7\n"},
        {"ds :m \"ab db sum :m 3 100 db sum :m 4 101 make \"s esl :m 5 print :s print count :s "
         "print eb sum stringaddr :s 3",
         "ab\n2\n100\n"},
        {"print esl :m -1", "esl does not like -1 as input\n"},
        {"print count esl :m 0", "0\n"},
        {"print strlen \"abc", "3\n"},
        {"print strlen [a]", "0\n"},
        {"print strlen 123", "0\n"},
        {"print es stringaddr \"abc", "abc\n"},
        {"print es stringaddr 12.5", "12.5\n"},
        {"print stringaddr [a]", "stringaddr does not like [a] as input\n"},
        {"ds :m \"|a [b c] 3| show readmemory :m 9", "[a [b c] 3]\n"},
        {"show readmemory :m 0", "[]\n"},
    });
}

// A long text's count and characters after bytes were written into it, in
// raw memory or by `word` growing it where it lies: the length the kernel
// keeps of a text it counted is never used after such a write.
TEST_F(MemoryTest, ALongTextCountedAgainAfterAWriteIntoIt) {
    Define("to grow :n\nmake \"w \"||\nmake \"l []\n"
           "repeat :n [make \"w word :w \"x make \"l lput count :w :l]\nprint :l\nend\n");
    std::string text(100, 'a');
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"make \"s word \"" + text + " \"b print type :s print count :s print item 101 :s",
         "7\n101\nb\n"},
        {"db sum stringaddr :s 3 0 print count :s print item 3 :s", "3\na\n"},
        {"print item 4 :s", "Too few items in " + text.substr(0, 3) + "\n"},
        {"make \"t word :s \"" + text + " print count :t", "103\n"},
        {"make \"s \"|| make \"u word \"" + text + " \"cd print count :u print last :u",
         "102\nd\n"},
    };
    for (const auto& [line, printed] : cases)
        EXPECT_EQ(Run(line), printed) << line;
    std::string counts;
    for (int n = 1; n <= 70; n++)
        counts += (n > 1 ? " " : "") + std::to_string(n);
    EXPECT_EQ(Run("grow 70"), counts + "\n");
}

// A name whose text was written in raw memory is no longer found by its
// old spelling: what the kernel keeps of the names it looked up last is not
// used after such a write.
TEST_F(MemoryTest, ANameWrittenInRawMemoryIsNotFoundByItsOldSpelling) {
    Expect({
        {"make \"a \"qzxw print word \"qz \"xw db stringaddr :a 65 print word \"qz \"xw print :a",
         "qzxw\nqzxw\nAzxw\n"},
    });
}

// memset uses the low byte of its value, 321 - 256 = 65. A length of 0 is accepted even with
// address 0.
TEST_F(MemoryTest, CopyingFillingAndCleaningBytes) {
    Expect({
        {"memset :m 65 3 db sum :m 3 0 print es :m", "AAA\n"},
        {"memcpy sum :m 8 :m 4 print es sum :m 8", "AAA\n"},
        {"memset :m 321 2 print eb :m", "65\n"},
        {"memcpy :m 0 0 memset 0 1 0 print \"done", "done\n"},
    });
    const unsigned char control[] = {65, 13, 10, 13, 66, 10, 7, 9};
    // A CR LF pair and the tab stay; the CR and the LF without a partner, and the 7, become 127.
    std::memcpy(block_, control, sizeof control);
    EXPECT_EQ(Run("replacchars :m 8"), "");
    const unsigned char cleaned[] = {65, 13, 10, 127, 66, 127, 127, 9};
    EXPECT_EQ(0, std::memcmp(block_, cleaned, sizeof cleaned));
    // A CR at the very end has no LF after it.
    block_[0] = 13;
    block_[1] = 10;
    // The LF lies outside the given length of 1, so it must not save the CR before it.
    Run("replacchars :m 1");
    EXPECT_EQ(block_[0], 127);
    const unsigned char lines[] = {97, 10, 98, 10};
    std::memcpy(block_, lines, sizeof lines);
    // removelf closes the gaps in place and gives the new length.
    EXPECT_EQ(Run("print removelf :m 4"), "2\n");
    EXPECT_EQ(block_[0], 97);
    EXPECT_EQ(block_[1], 98);
}

// An impossible size gives address 0 instead of an error, and free accepts that 0.
TEST_F(MemoryTest, AllocatorBlocks) {
    Expect({
        {"make \"b malloc 32 dl :b 5 print el :b free :b", "5\n"},
        {"print malloc -1", "0\n"},
        {"free 0 print \"done", "done\n"},
    });
}

TEST_F(MemoryTest, AddressesUseTheWholePointerWidth) {
    // An address above 4 GiB (where 64-bit systems put the heap) survives a
    // round trip through a Logo number.
    void* high = std::calloc(16, 1);
    std::string address = Address(high);
    EXPECT_EQ(Run("dl " + address + " 77 print el " + address), "77\n");
    // Adding 0 sends the address through the arithmetic as well, where no digit may be lost.
    EXPECT_EQ(Run("print equal? " + address + " sum " + address + " 0"), "true\n");
    std::free(high);
}

// dp and ep store and load a whole machine word, read as signed.
TEST_F(MemoryTest, MachineWords) {
    void* high = std::calloc(16, 1);
    std::string address = Address(high);
    intptr_t stored = 0;
    EXPECT_EQ(Run("dp :m " + address + " print equal? ep :m " + address), "true\n");
    // Reading the bytes from C++ proves that the whole pointer was stored; dp and ep could
    // otherwise agree on a shortened one.
    std::memcpy(&stored, block_, sizeof stored);
    EXPECT_EQ(stored, reinterpret_cast<intptr_t>(high));
    // The fraction is dropped, so 3.9 stores 3. The load at offset 4 sees the upper half of an
    // eight-byte word; with four-byte words it sees untouched zeros.
    Expect({
        {"dp :m -2 print ep :m", "-2\n"},
        {"dp :m 3.9 print ep :m", "3\n"},
        {"dp :m -1 print el sum :m 4", sizeof(void*) == 8 ? "-1\n" : "0\n"},
        {"print ep 0", "ep does not like 0 as input\n"},
    });
    std::free(high);
}

// The empty list has a type number of its own, 0, apart from 1 for a filled list. sym turns what
// offset gives for a word back into that word. hash takes an index up to 255 and can give values
// wider than 16 bits.
TEST_F(MemoryTest, ValuesInsideTheKernel) {
    Expect({
        {"print type 5", "2\n"},
        {"print type []", "0\n"},
        {"print type [a]", "1\n"},
        {"print type \"a", "6\n"},
        {"print type true", "3\n"},
        {"print sym offset \"abc", "abc\n"},
        {"print offset true", "1\n"},
        {"print offset 2", "1073741824\n"},
        {"make \"a space make \"f freespace print equal? :a first :f print count :f", "true\n3\n"},
        {"recycle print \"done", "done\n"},
        {"print greater? hash 0 65535", "true\n"},
        {"print hash 256", "hash does not like 256 as input\n"},
    });
}

} // namespace
} // namespace primtest
