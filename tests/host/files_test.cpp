/*
 * Checks the primitives that move bytes between files, strings and memory blocks, using real files
 * in the fixture's folder. Two places matter: Path names a file in the folder itself, CodePath one
 * in its "Logo Code" subfolder, and each primitive has its own rule for where it looks. A refused
 * input gives errdnl and, where a test reads it, leaves the offending name in ResultCell. Failures
 * of the system give erros, and too little heap gives erroosp.
 */
#include "fixture.h"

#include "kernel/host/cipher.h"
#include "kernel/host/files.h"
#include "kernel/host/paths.h"
#include "platform/files.h"

#include <cstdlib>
#include <cstring>

namespace host::test {

class FilesTest : public HostTest {
  protected:
    // The list of names as an input of `encodefile`.
    void PushNames(std::initializer_list<const char*> names) {
        // With no names the loop does not run and this zeroed cell is pushed as it is; encodefile
        // takes it as an empty list.
        Cell list{0, 0, 0};
        for (const char* name : names) {
            Cell word{0, 0, 0};
            MakeText(Word, name, &word);
            AppendElem(&word, &list);
            ClearCell(&word);
        }
        PushValue(&list);
        ClearCell(&list);
    }
    // The lookup overwrites TmpCell, so a caller must not keep a value there. A defined procedure
    // is found as a List.
    bool Defined(const char* name) {
        Cell word{0, 0, 0};
        MakeText(Word, name, &word);
        LookupProcedure(&word, &TmpCell, kKeySys);
        ClearCell(&word);
        return TmpCell.type == List;
    }
};

TEST_F(FilesTest, CipherIsItsOwnInverseAndKeepsTheLength) {
    EXPECT_EQ(CipherKeyLength(), 91u);
    // 500 bytes are five key lengths of 91 and 45 bytes more, so positions past the end of the key
    // are covered too. Steps of 7 run through all 256 byte values, zero included.
    std::string plain(500, 0);
    for (size_t i = 0; i < plain.size(); i++)
        plain[i] = char(i * 7);
    std::string text = plain;
    CipherBytes(text.data(), text.size());
    EXPECT_NE(text, plain);
    // The second call must start at the beginning of the key again; going on from where the first
    // call stopped would not give the plain text back.
    CipherBytes(text.data(), text.size());
    EXPECT_EQ(text, plain);
}

// Two sources are enciphered as one stream: deciphering the whole output in
// one piece gives them joined, and eload binds the procedures of both.
TEST_F(FilesTest, EncodefileOfTwoSourcesLoadsWithEload) {
    std::string first = "to startup\nprint \"hello\nend\n";
    std::string second = "to helper :x\noutput :x\nend\n";
    WriteBytes(CodePath("one.lgo"), first);
    WriteBytes(CodePath("two.lgo"), second);
    PushText("app.dll");
    PushNames({"one.lgo", "two.lgo"});
    ASSERT_EQ(Run(EncodeFilePrimitive), 0);
    EXPECT_EQ(ResultCell.type, uint32_t(Nothing));

    std::string stored = ReadBytes(CodePath("app.dll"));
    // Equal sizes mean that no header and no separator is stored. The second source begins at byte
    // 28, directly after the first, and the cipher has to run on across that border.
    ASSERT_EQ(stored.size(), first.size() + second.size());
    CipherBytes(stored.data(), stored.size());
    EXPECT_EQ(stored, first + second);

    // encodefile writes into the code folder but eload reads beside the kernel, so the file has to
    // be moved before it can be loaded.
    std::filesystem::rename(CodePath("app.dll"), Path("app.dll"));
    PushText("app.dll");
    ASSERT_EQ(Run(EloadPrimitive), 0);
    EXPECT_TRUE(Defined("startup"));
    EXPECT_TRUE(Defined("helper"));
}

TEST_F(FilesTest, EncodefileWithAMissingSourceKeepsTheOldOutput) {
    WriteBytes(CodePath("app.dll"), "old contents");
    WriteBytes(CodePath("one.lgo"), "to a\nend\n");
    PushText("app.dll");
    // The first source is readable and only the second is missing, so the old output has to
    // survive a failure that comes partway through the list.
    PushNames({"one.lgo", "missing.lgo"});
    EXPECT_EQ(Run(EncodeFilePrimitive), errdnl);
    EXPECT_EQ(ResultText(), "missing.lgo");
    EXPECT_EQ(ReadBytes(CodePath("app.dll")), "old contents");

    // An empty list is no error: it makes an empty file.
    PushText("empty.dll");
    PushNames({});
    ASSERT_EQ(Run(EncodeFilePrimitive), 0);
    EXPECT_TRUE(std::filesystem::exists(CodePath("empty.dll")));
    EXPECT_EQ(std::filesystem::file_size(CodePath("empty.dll")), 0u);
}

TEST_F(FilesTest, FloadLooksInTheCodeFolderAndBindsNothingOnAFailure) {
    // Both files have the same name but define different procedures, so the name that gets bound
    // tells which folder was read.
    WriteBytes(CodePath("lib.lgo"), "to inside\nend\n");
    WriteBytes(Path("lib.lgo"), "to outside\nend\n");
    PushText("lib.lgo");
    ASSERT_EQ(Run(FloadPrimitive), 0);
    EXPECT_TRUE(Defined("inside"));
    EXPECT_FALSE(Defined("outside"));

    PushText("none.lgo");
    EXPECT_EQ(Run(FloadPrimitive), errdnl);
    EXPECT_EQ(ResultText(), "none.lgo");
}

TEST_F(FilesTest, FiletostringKeepsEveryByteAndReadsToTheFirstZero) {
    // The explicit length is needed, as a string made from the bare literal would end at the zero
    // byte.
    WriteBytes(Path("z.txt"), std::string("abc\0def", 7));
    PushText(Path("z.txt").c_str());
    ASSERT_EQ(Run(FileToStringPrimitive), 0);
    ASSERT_EQ(ResultCell.type, uint32_t(String));
    EXPECT_EQ(ResultText(), "abc");
    // Eight bytes are compared: the seven of the file and the terminator added after them.
    EXPECT_EQ(std::memcmp(StringData(&ResultCell), "abc\0def", 8), 0);

    PushText(Path("z.txt").c_str());
    ASSERT_EQ(Run(FileSizePrimitive), 0);
    EXPECT_EQ(NumberOf(&ResultCell), 7);
}

TEST_F(FilesTest, FiletostringOfAFileLargerThanTheHeapIsRefused) {
    // The file is larger than the whole arena, so it could not fit even in an empty heap.
    WriteBytes(Path("big.txt"), std::string(kHeapArenaBytes + 1000, 'b'));
    PushText(Path("big.txt").c_str());
    EXPECT_EQ(Run(FileToStringPrimitive), erroosp);
    PushText(Path("big.txt").c_str());
    ASSERT_EQ(Run(FileSizePrimitive), 0); // the kernel goes on
    EXPECT_EQ(NumberOf(&ResultCell), kHeapArenaBytes + 1000);
}

TEST_F(FilesTest, MissingFilesAndFoldersAreRefusedWithTheirName) {
    std::string missing = Path("missing.ini");
    for (auto handler :
         {FileToStringPrimitive, FileSizePrimitive, FileToMemoryPrimitive, FileToGlobalPrimitive}) {
        PushText(missing.c_str());
        EXPECT_EQ(Run(handler), errdnl);
        EXPECT_EQ(ResultText(), missing);
    }
    // A folder exists, and on POSIX systems it can even be opened for reading, yet it is refused
    // like a missing file.
    PushText(folder_.string().c_str());
    EXPECT_EQ(Run(FileToStringPrimitive), errdnl);
}

TEST_F(FilesTest, FileQueryTakesThePathAsGiven) {
    WriteBytes(Path("here"), "x");
    struct Case {
        std::string path;
        bool exists;
    } cases[] = {{Path("here"), true}, {folder_.string(), true}, {Path("absent"), false}};
    for (const Case& c : cases) {
        PushText(c.path.c_str());
        ASSERT_EQ(Run(FileExistsPrimitive), 0);
        EXPECT_EQ(ResultCell.type, uint32_t(Boolean)) << c.path;
        EXPECT_EQ(ResultCell.payload != 0, c.exists) << c.path;
    }
}

TEST_F(FilesTest, MemoryBlocksRoundTripThroughFiles) {
    WriteBytes(Path("data.bin"), std::string("\x01\x02\x00\x03", 4));
    PushText(Path("data.bin").c_str());
    ASSERT_EQ(Run(FileToMemoryPrimitive), 0);
    // The result is the block's address as a number. The block belongs to the caller, who releases
    // it with free.
    void* block = reinterpret_cast<void*>(uintptr_t(NumberOf(&ResultCell)));
    EXPECT_EQ(std::memcmp(block, "\x01\x02\x00\x03", 4), 0);

    PushText(Path("copy.bin").c_str());
    PushNumber(double(reinterpret_cast<uintptr_t>(block)));
    PushNumber(4);
    ASSERT_EQ(Run(MemoryToFilePrimitive), 0);
    EXPECT_EQ(ReadBytes(Path("copy.bin")), std::string("\x01\x02\x00\x03", 4));
    std::free(block);

    PushText(Path("copy.bin").c_str());
    ASSERT_EQ(Run(FileToGlobalPrimitive), 0);
    // This result is a handle and not an address: it must be locked to reach the bytes, and it is
    // released with GlobalFreeBlock.
    uintptr_t handle = uintptr_t(NumberOf(&ResultCell));
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(CurrentMemoryBlock, handle);
    EXPECT_EQ(std::memcmp(platform::GlobalLockBlock(handle), "\x01\x02\x00\x03", 4), 0);
    platform::GlobalFreeBlock(handle);

    PushText(Path("neg.bin").c_str());
    PushNumber(0);
    // The negative count is refused before the file is made, so no empty file is left behind.
    PushNumber(-1);
    EXPECT_EQ(Run(MemoryToFilePrimitive), errdnl);
    EXPECT_FALSE(std::filesystem::exists(Path("neg.bin")));
}

TEST_F(FilesTest, SavestringWritesTheTextWithoutItsTerminator) {
    PushText("note.txt");
    PushText("line one");
    ASSERT_EQ(Run(SaveStringPrimitive), 0);
    EXPECT_EQ(ReadBytes(CodePath("note.txt")), "line one");

    // Saving an empty text over the same file must drop the eight bytes written before.
    PushText("note.txt");
    PushText("");
    ASSERT_EQ(Run(SaveStringPrimitive), 0);
    EXPECT_EQ(std::filesystem::file_size(CodePath("note.txt")), 0u);

    std::filesystem::remove_all(folder_ / "Logo Code");
    PushText("note.txt");
    PushText("x");
    EXPECT_EQ(Run(SaveStringPrimitive), erros); // the folder is gone: the file cannot be made
}

// A composed path that would pass the buffer is refused, never cut into
// another path; a name that just fits is opened.
TEST_F(FilesTest, PathsTooLongAreRefused) {
    char path[kPathBytes];
    std::string prefix = std::string(BootPrefix) + kCodeFolder + "/";
    // One byte of the buffer is kept for the terminator, so prefix and name together fill exactly
    // kPathBytes - 1 characters. The single letter added below is then the first length that is
    // refused.
    std::string fits(kPathBytes - 1 - prefix.size(), 'a');
    EXPECT_TRUE(ComposePath(PathRule::CodeFolder, fits.c_str(), path));
    EXPECT_EQ(std::string(path), prefix + fits);
    std::string over = fits + "b";
    EXPECT_FALSE(ComposePath(PathRule::CodeFolder, over.c_str(), path));
    // A refusal leaves an empty path, not a shortened one that could name some other file.
    EXPECT_STREQ(path, "");

    PushText(over.c_str());
    EXPECT_EQ(Run(FloadPrimitive), errdnl);
    EXPECT_EQ(ResultText(), over);
    std::string longGiven(300, 'c');
    PushText(longGiven.c_str());
    EXPECT_EQ(Run(FileToStringPrimitive), errdnl);
}

} // namespace host::test
