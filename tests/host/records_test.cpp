// Record containers written and read by Logo lines through the kernel, in a
// temporary folder that is the current folder while a test runs.
#include "tests/engine/harness.h"

#include "common/recordformat/recordformat.h"
#include "platform/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace host::test {

using enginetest::RunLine;
namespace fs = std::filesystem;

class RecordsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        enginetest::StartKernel();
        home_ = fs::current_path();
        folder_ = fs::temp_directory_path() /
                  ("ambrel-records-" +
                   std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        fs::current_path(folder_);
    }
    void TearDown() override {
        RunLine("closeread closefile");
        fs::current_path(home_);
        fs::remove_all(folder_);
    }
    static std::string ReadBytes(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The Logo code frees the block named by the variable with `free`.
    static void FreeBlock(const std::string& variable) {
        uintptr_t handle = uintptr_t(std::stoull(RunLine("print :" + variable)));
        ASSERT_TRUE(platform::FreedByFree(handle));
        EXPECT_EQ(RunLine("free :" + variable), "");
        EXPECT_FALSE(platform::FreedByFree(handle));
    }
    static void WriteBytes(const std::string& name, const std::string& bytes) {
        std::ofstream(name, std::ios::binary) << bytes;
    }

    fs::path home_, folder_;
};

std::string U32(uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// The example container: proj holding the item name (Ann) and the record
// pages holding the empty item p1.
const std::string ExampleBytes = U32(38) + "proj" + '\0' + U32(12) + "name" + '\0' + "Ann" +
                                 U32(17) + "pages" + '\0' + U32(7) + "p1" + '\0';

TEST_F(RecordsTest, TheWorkedExampleByteForByte) {
    EXPECT_EQ(RunLine("openwritefile \"ex.kv2 \"proj writeitemstring \"name \"Ann "
                      "openrecord \"pages writeitemkey \"p1 closeRecord closewrite"),
              "");
    EXPECT_EQ(ReadBytes("ex.kv2"), ExampleBytes);
    EXPECT_EQ(RunLine("openreadfile \"ex.kv2 print &key 0 \"pages print &key 21 \"p1 "
                      "print keystring 0 \"name print recordlength 21 print &recorddata 9 "
                      "print recordkey 21 print recordlength 0"),
              "21\r\n31\r\nAnn\r\n17\r\n18\r\npages\r\n38\r\n");
    // A block read in by filetoglobal is the current memory block.
    EXPECT_EQ(RunLine("closeread make \"g filetoglobal \"ex.kv2 print keystring 0 \"name"),
              "Ann\r\n");
    FreeBlock("g");
}

// The same container in a memory block, grown past its first 4096 bytes and
// shrunk to its size by closewrite, then read through its handle.
TEST_F(RecordsTest, AMemoryContainerGrowsShrinksAndReadsBack) {
    RunLine("make \"h openwritehandle \"proj writeitemstring \"name \"Ann "
            "openrecord \"pages writeitemkey \"p1 closeRecord closewrite");
    EXPECT_EQ(RunLine("openreadhandle :h print recordlength 0 print &key 0 \"pages"),
              "38\r\n21\r\n");
    FreeBlock("h");
    RunLine("make \"buf malloc 3000 memset :buf 120 3000 "
            "make \"h openwritehandle \"big writeitem \"a :buf 3000 writeitem \"b :buf 3000 "
            "writeitemstring \"end [last one] closewrite");
    // 4 + 4 (big) + 2 × (4 + 2 + 3000) + (4 + 4 + 10)
    EXPECT_EQ(RunLine("openreadhandle :h print recordlength 0 print keydata 0 \"end "
                      "print recordlength &key 0 \"b print eb sum :buf 2999"),
              "6038\r\nlast one\r\n3006\r\n120\r\n");
    // The block is exactly as long as the container: one byte more is outside.
    EXPECT_EQ(RunLine("copyrecorddata :buf 6000 38 print eb :buf"), "120\r\n");
    EXPECT_EQ(RunLine("copyrecorddata :buf 6000 39"),
              "copyrecorddata does not like 6000 as input\r\n");
    RunLine("free :buf");
    FreeBlock("h");
    // A freed block is no container any more.
    std::string handle = RunLine("print :h");
    EXPECT_EQ(RunLine("openreadhandle :h"), "openreadhandle does not like " +
                                                handle.substr(0, handle.size() - 2) +
                                                " as input\r\n");
}

TEST_F(RecordsTest, NestedRecordsAndKeyWalks) {
    RunLine("openwritefile \"n.kv2 \"top openrecord \"a openrecord \"b "
            "writeitemstring \"deep 42 closeRecord writeitemstring \"Deep 1 closeRecord "
            "writeitemstring \"tail [x [y z]] closewrite");
    EXPECT_EQ(RunLine("openreadfile \"n.kv2 print keydata &key &key 0 \"a \"b \"deep "
                      "print keydata &key 0 \"a \"Deep print keydata 0 \"tail"),
              "42\r\n1\r\nx [y z]\r\n");
    // Absent keys and keys that differ only in letter case find nothing.
    EXPECT_EQ(RunLine("print list? &key 0 \"nothere print empty? &key 0 \"A "
                      "print empty? keydata 0 \"TAIL print empty? keystring 0 \"Tail"),
              "true\r\ntrue\r\ntrue\r\ntrue\r\n");
}

TEST_F(RecordsTest, ItemsWrittenAsStringsReadAsListNumberAndWord) {
    RunLine("openwritefile \"s.kv2 \"s writeitemstring \"list [a [b c] 3] "
            "writeitemstring \"num 12.5 writeitemstring \"word \"abc "
            "writeitemstring \"empty [] writeitemstring \"spaced \"|a b| closewrite");
    EXPECT_EQ(RunLine("openreadfile \"s.kv2 print count keydata 0 \"list "
                      "print list? keydata 0 \"list print number? keydata 0 \"num "
                      "print keydata 0 \"num print word? keystring 0 \"num "
                      "print type keystring 0 \"num print keystring 0 \"word "
                      "print recorddata &key 0 \"word print type keydata 0 \"empty "
                      "print keystring 0 \"spaced"),
              "3\r\ntrue\r\ntrue\r\n12.5\r\ntrue\r\n6\r\nabc\r\nabc\r\n0\r\na b\r\n");
}

TEST_F(RecordsTest, AppendItemDataExtendsOnlyTheItemJustWritten) {
    RunLine("make \"buf malloc 8 db :buf 65 db sum :buf 1 66 db sum :buf 2 67");
    RunLine("openwritefile \"a.kv2 \"r writeitemkey \"k appenditemdata :buf 3 "
            "appenditemdata :buf 2 writeitemstring \"s \"x closewrite");
    // 4 + 1 + 1 + 3 + 2 = 11, and the outer record counts every byte.
    std::string bytes = ReadBytes("a.kv2");
    EXPECT_EQ(bytes,
              U32(24) + "r" + '\0' + U32(11) + "k" + '\0' + "ABCAB" + U32(7) + "s" + '\0' + "x");
    // After openfilew there is no item: the bytes are written, nothing patched.
    RunLine("openfilew \"b.kv2 openrecord \"r appenditemdata :buf 3 closewrite");
    EXPECT_EQ(ReadBytes("b.kv2"), U32(9) + "r" + '\0' + "ABC");
    // Nor after a record step: the closed record keeps its length.
    RunLine("openwritefile \"c.kv2 \"r openrecord \"in writeitemkey \"k closeRecord "
            "appenditemdata :buf 1 closewrite");
    EXPECT_EQ(ReadBytes("c.kv2"),
              U32(20) + "r" + '\0' + U32(13) + "in" + '\0' + U32(6) + "k" + '\0' + "A");
    RunLine("free :buf");
}

// A container far beyond the file buffer, with lengths patched behind it.
TEST_F(RecordsTest, LargeFileContainersPatchLengthsAlreadyWritten) {
    RunLine("make \"buf malloc 100000 memset :buf 7 100000");
    RunLine("openwritefile \"big.kv2 \"big openrecord \"inner writeitem \"a :buf 100000 "
            "writeitem \"b :buf 100000 closeRecord writeitemkey \"k appenditemdata :buf 70000 "
            "closewrite free :buf");
    std::vector<uint8_t> bytes;
    {
        std::string s = ReadBytes("big.kv2");
        bytes.assign(s.begin(), s.end());
    }
    auto root = recordformat::ReadRecord(bytes, 0);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->length, bytes.size());
    auto children = recordformat::Children(bytes, *root);
    ASSERT_TRUE(children);
    ASSERT_EQ(children->size(), 2u);
    EXPECT_EQ((*children)[0].length, 4 + 6 + 2 * 100006u);
    EXPECT_EQ((*children)[1].dataSize, 70000u);
}

TEST_F(RecordsTest, OpenfilemapWritesThreeMachineWords) {
    WriteBytes("ex.kv2", ExampleBytes);
    RunLine("make \"w malloc 24 openfilemap \"ex.kv2 :w");
    // The three words read as 32-bit pieces, low first, and put together here.
    constexpr size_t pieces = 3 * sizeof(void*) / 4;
    std::string line;
    for (size_t i = 0; i < pieces; i++)
        line += "print el sum :w " + std::to_string(4 * i) + " ";
    std::istringstream printed(RunLine(line));
    std::vector<uint32_t> piece;
    for (long long v; printed >> v;)
        piece.push_back(uint32_t(v));
    ASSERT_EQ(piece.size(), pieces);
    uint64_t words[3];
    for (size_t i = 0; i < 3; i++)
        words[i] = sizeof(void*) == 8 ? uint64_t(piece[2 * i + 1]) << 32 | piece[2 * i] : piece[i];
    // The view holds the file; the file handle is open.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(uintptr_t(words[0])), ExampleBytes.size()),
              ExampleBytes);
    EXPECT_NE(int64_t(words[1]), -1);
#ifdef _WIN32
    EXPECT_NE(words[2], 0u);
#endif
    EXPECT_EQ(RunLine("print recordlength 0"), "38\r\n");
    RunLine("closeread free :w");
}

// Every guard raises "does not like" naming the offending input, and nothing
// reads or writes outside the container.
TEST_F(RecordsTest, GuardsRaiseErrdnlNamingTheInput) {
    WriteBytes("ex.kv2", ExampleBytes);
    std::string broken = ExampleBytes;
    broken[21] = char(200); // pages claims to run past the end of proj
    WriteBytes("broken.kv2", broken);
    struct Case {
        const char* line;
        const char* shown;
    };
    const Case cases[] = {
        {"openreadfile \"ex.kv2 print recordlength 35", "recordlength does not like 35 as input"},
        {"openreadfile \"ex.kv2 print recordlength -1", "recordlength does not like -1 as input"},
        {"openreadfile \"ex.kv2 print recordkey 38", "recordkey does not like 38 as input"},
        {"openreadfile \"ex.kv2 print recorddata 3", "recorddata does not like 3 as input"},
        {"openreadfile \"ex.kv2 print &key 30 \"x", "&key does not like 30 as input"},
        {"openreadfile \"broken.kv2 print &key 0 \"zz", "&key does not like 0 as input"},
        {"openreadfile \"broken.kv2 print keydata 0 \"pages", "keydata does not like 0 as input"},
        {"openreadfile \"nosuch.kv2", "openreadfile does not like nosuch.kv2 as input"},
        {"closeread print keystring 0 \"name", "keystring does not like 0 as input"},
        {"writeitemkey \"k", "writeitemkey does not like k as input"},
        {"openrecord \"r", "openrecord does not like r as input"},
        {"closeRecord", "closeRecord does not like [] as input"},
        {"closewrite", "closewrite does not like [] as input"},
        {"openwritefile \"w.kv2 \"r closeRecord closeRecord",
         "closeRecord does not like [] as input"},
        {"openfilew \"w.kv2 closewrite", "closewrite does not like [] as input"},
        {"openwritefile \"w.kv2 \"r writeitem \"k 0 -1", "writeitem does not like -1 as input"},
        {"openwritefile \"w.kv2 \"r writeitem \"k 0 4", "writeitem does not like 0 as input"},
        {"openreadhandle 123456", "openreadhandle does not like 123456 as input"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunLine(c.line), std::string(c.shown) + "\r\n") << c.line;
    RunLine("closeread");
    // A write error is erros: the file cannot be created in a missing folder.
    std::string failed = RunLine("openwritefile \"nofolder/x.kv2 \"r");
#ifndef _WIN32
    EXPECT_EQ(failed, std::string(std::strerror(ENOENT)) + "\r\n");
#endif
    EXPECT_EQ(failed.find("does not like"), std::string::npos);
}

TEST_F(RecordsTest, AThousandOpenRecordsAndNoMore) {
    RunLine("make \"i 1 openwritefile \"deep.kv2 \"r");
    EXPECT_EQ(RunLine("repeat 999 [openrecord \"x]"), "");
    EXPECT_EQ(RunLine("openrecord \"y"), "openrecord does not like y as input\r\n");
    EXPECT_EQ(RunLine("repeat 999 [closeRecord] closewrite"), "");
    EXPECT_EQ(ReadBytes("deep.kv2").size(), 6u + 999 * 6);
    EXPECT_EQ(RunLine("openreadfile \"deep.kv2 print recordlength 0"), "6000\r\n");
}

} // namespace host::test

namespace host::test {

// Value streams are built here byte by byte.
struct Stream {
    std::string bytes;
    Stream& Tag(int tag) {
        bytes += char(tag);
        return *this;
    }
    Stream& Number(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof v);
        bytes += char(2) + U32(uint32_t(bits >> 32)) + U32(uint32_t(bits));
        return *this;
    }
    Stream& Text(int tag, const std::string& text) {
        bytes += char(tag) + text + '\0';
        return *this;
    }
    Stream& Data(const std::string& data) {
        bytes += char(21) + U32(uint32_t(data.size())) + data;
        return *this;
    }
};

using StreamsTest = RecordsTest;

TEST_F(StreamsTest, TheListOfOneAndA) {
    Stream s;
    s.Tag(1).Number(1).Text(6, "a").Tag(255).Tag(255);
    // The halves of 1: 0x3FF00000 first, then 0.
    ASSERT_EQ(s.bytes.substr(1, 9), std::string("\x02\x00\x00\xF0\x3F\x00\x00\x00\x00", 9));
    WriteBytes("v.bin", s.bytes);
    EXPECT_EQ(RunLine("openfiler \"v.bin make \"v fileread print count :v print :v "
                      "print sum first :v 1"),
              "2\r\n1 a\r\n2\r\n");
    EXPECT_EQ(RunLine("make \"n fileread"), "fileread didn't report anything to make\r\n");
    RunLine("closefile");
}

TEST_F(StreamsTest, EveryTagAndNestedLists) {
    Stream inner;
    inner.Tag(1).Text(6, "in").Number(-2.5).Tag(255);
    Stream s;
    s.Tag(0).Number(1e300).Text(4, "quoted").Text(5, "colon").Text(6, "word").Text(7, "s");
    s.Tag(1).Tag(1).Text(6, "a").Tag(255).Tag(1).Tag(255).Tag(1).Tag(1).Text(6, "b").Tag(255);
    s.Tag(255).Tag(255);
    s.Data("xyz").Data(inner.bytes).Text(6, "after");
    WriteBytes("v.bin", s.bytes);
    EXPECT_EQ(RunLine("openfiler \"v.bin repeat 6 [print type fileread]"),
              "0\r\n2\r\n4\r\n5\r\n6\r\n7\r\n");
    // An empty list inside a list is a List with no elements.
    EXPECT_EQ(RunLine("make \"v fileread print :v print count :v print count item 2 :v "
                      "print empty? item 2 :v print type item 2 :v"),
              "[a] [] [[b]]\r\n3\r\n0\r\ntrue\r\n1\r\n");
    // A data item gives the address of its bytes; the next value follows them.
    EXPECT_EQ(RunLine("make \"d fileread print char eb :d print char eb sum :d 2"), "x\r\nz\r\n");
    EXPECT_EQ(RunLine("make \"nested fileread print fileread"), "after\r\n");
    // A stream inside a stream, read where its data lies.
    EXPECT_EQ(RunLine("openmemoryr :nested print fileread"), "in -2.5\r\n");
    // And one in memory that Logo code laid out.
    EXPECT_EQ(RunLine("make \"m malloc 8 db :m 6 db sum :m 1 104 db sum :m 2 105 db sum :m 3 0 "
                      "openmemoryr :m print fileread free :m"),
              "hi\r\n");
    RunLine("closefile");
}

TEST_F(StreamsTest, GuardsOnTagsAndTheEndOfTheFile) {
    struct Case {
        std::string bytes;
        const char* shown;
    };
    const Case cases[] = {
        {std::string(1, char(3)), "fileread does not like 3 as input"},
        {std::string(1, char(22)), "fileread does not like 22 as input"},
        {std::string(1, char(254)), "fileread does not like 254 as input"},
        {std::string("\x06\x06word", 6), "fileread does not like 0 as input"},
        {std::string("\x02\x00\x00", 3), "fileread does not like 0 as input"},
        {Stream().Tag(21).bytes + U32(100) + "ab", "fileread does not like 0 as input"},
        {Stream().Tag(1).Text(6, "a").bytes, "fileread does not like 4 as input"},
        {Stream().Tag(1).Tag(1).Tag(9).bytes, "fileread does not like 9 as input"},
        {"", "fileread does not like 0 as input"},
    };
    for (const Case& c : cases) {
        WriteBytes("bad.bin", c.bytes);
        std::string line = "openfiler \"bad.bin print fileread";
        EXPECT_EQ(RunLine(line), std::string(c.shown) + "\r\n") << testing::PrintToString(c.bytes);
        RunLine("closefile");
    }
    // A failed value leaves the pointer at its start; the values before it stay read.
    WriteBytes("bad.bin", Stream().Text(6, "fine").Tag(3).bytes);
    EXPECT_EQ(RunLine("openfiler \"bad.bin"), "");
    EXPECT_EQ(RunLine("print fileread print fileread print fileread"),
              "fine\r\nfileread does not like 3 as input\r\n");
    EXPECT_EQ(RunLine("print fileread"), "fileread does not like 3 as input\r\n");
    RunLine("closefile");
    EXPECT_EQ(RunLine("print fileread"), "fileread does not like [] as input\r\n");
    EXPECT_EQ(RunLine("openfiler \"missing.bin"),
              "openfiler does not like missing.bin as input\r\n");
}

} // namespace host::test
