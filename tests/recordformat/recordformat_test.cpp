/*
 * Writes nested records with ContainerWriter, to memory or through a FileSink, and checks the
 * bytes both directly and through ReadRecord, FindChild and Children. A record is a four-byte
 * little-endian length that counts the whole record, then the key with a zero terminator, then the
 * payload; a parent's payload is its children back to back. BeginRecord and EndRecord must pair
 * up, since a parent's length is known only once its last child is written.
 */
#include "common/recordformat/recordformat.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace recordformat;

namespace {

std::vector<uint8_t> Example() {
    ContainerWriter w;
    w.BeginRecord("proj");
    w.WriteItem("name", "Ann");
    w.BeginRecord("pages");
    w.WriteItem("p1", "");
    w.EndRecord();
    w.EndRecord();
    EXPECT_EQ(w.OpenRecords(), 0u);
    return w.TakeBytes();
}

// Decodes the length without ReadRecord, so that a mistake shared by writer and reader still
// shows. The caller must leave four bytes from at onward. The top byte is cast before the shift
// because as an int it could run into the sign bit.
uint32_t LengthAt(const std::vector<uint8_t>& c, size_t at) {
    return c[at] | c[at + 1] << 8 | c[at + 2] << 16 | uint32_t(c[at + 3]) << 24;
}

} // namespace

TEST(RecordFormat, WritesAndFindsTheExampleLayout) {
    auto c = Example();
    // proj has a 9-byte header (4 + "proj" + zero), name takes 4 + 5 + 3 = 12 bytes, and pages
    // takes a 10-byte header plus the 7 of p1, which is 17. Together 9 + 12 + 17 = 38, with
    // records starting at 0, 9, 21 and 31.
    ASSERT_EQ(c.size(), 38u);
    EXPECT_EQ(LengthAt(c, 0), 38u);
    EXPECT_EQ(LengthAt(c, 9), 12u);
    EXPECT_EQ(LengthAt(c, 21), 17u);
    EXPECT_EQ(LengthAt(c, 31), 7u);

    auto outer = ReadRecord(c, 0);
    ASSERT_TRUE(outer);
    EXPECT_EQ(outer->key, "proj");
    auto name = FindChild(c, *outer, "name");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->offset, 9u);
    EXPECT_EQ(name->dataOffset, 18u);
    EXPECT_EQ(PayloadText(c, *name), "Ann");
    auto pages = FindChild(c, *outer, "pages");
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->offset, 21u);
    auto p1 = FindChild(c, *pages, "p1");
    ASSERT_TRUE(p1);
    EXPECT_EQ(p1->offset, 31u);
    EXPECT_EQ(p1->dataSize, 0u);
}

TEST(RecordFormat, LooksUpKeysExactly) {
    auto c = Example();
    auto outer = ReadRecord(c, 0);
    EXPECT_FALSE(FindChild(c, *outer, "Name"));
    EXPECT_FALSE(FindChild(c, *outer, "absent"));
    auto children = Children(c, *outer);
    ASSERT_TRUE(children);
    // Only direct children are listed, in the order written; p1 lies inside pages and is not
    // counted.
    ASSERT_EQ(children->size(), 2u);
    EXPECT_EQ((*children)[1].key, "pages");
}

TEST(RecordFormat, EmptyKeyAndPayloadMakeFiveBytes) {
    ContainerWriter w;
    w.WriteItem("", "");
    auto c = w.TakeBytes();
    EXPECT_EQ(c, (std::vector<uint8_t>{5, 0, 0, 0, 0}));
    auto r = ReadRecord(c, 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->key, "");
    EXPECT_EQ(r->dataSize, 0u);
}

// Appending extends the extendable item written just before, as often as
// it follows it; after any other step the bytes are written and nothing is
// patched.
TEST(RecordFormat, AppendsToTheItemJustWrittenOnly) {
    const uint8_t more[] = {'!', '?'};
    ContainerWriter w;
    w.WriteExtendableItem("a", "xy");
    w.WriteExtendableItem("b", "z");
    ASSERT_TRUE(w.AppendToItem(more));
    ASSERT_TRUE(w.AppendToItem(more));
    w.WriteItem("c", "");
    // The call still succeeds, but its two bytes land loose after item c and belong to no record.
    ASSERT_TRUE(w.AppendToItem(more)); // after an item that may not be extended
    auto c = w.TakeBytes();
    auto a = ReadRecord(c, 0);
    // Item a takes 4 + 2 + 2 = 8 bytes, so b starts at 8.
    auto b = ReadRecord(c, 8);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(PayloadText(c, *a), "xy");
    EXPECT_EQ(PayloadText(c, *b), "z!?!?");
    auto item = ReadRecord(c, b->End());
    ASSERT_TRUE(item);
    // 4 + 2 + 0 = 6: the length of c was not patched by the append after it.
    EXPECT_EQ(item->length, 6u);
    EXPECT_EQ(item->End() + 2, c.size());
}

TEST(RecordFormat, RefusesMalformedContainers) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Each row breaks one rule. In the third the buffer does hold a terminator, but the length of
    // 6 ends the record after "ke", before reaching it.
    const Case cases[] = {
        {"shorter than a length field", {5, 0}},
        {"length past the end", {9, 0, 0, 0, 'k', 0}},
        {"length shorter than the key", {6, 0, 0, 0, 'k', 'e', 'y', 0}},
        {"length below five", {3, 0, 0, 0, 0}},
        {"key without terminator", {6, 0, 0, 0, 'a', 'b'}},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(ReadRecord(c.bytes, 0)) << c.what;

    // A parent whose payload does not end on a child boundary.
    std::vector<uint8_t> c = {14, 0, 0, 0, 'p', 0, 8, 0, 0, 0, 'c', 0, 1, 2};
    auto parent = ReadRecord(c, 0);
    ASSERT_TRUE(parent);
    ASSERT_TRUE(Children(c, *parent));
    // Index 6 is the low byte of the child's length. The parent has 14 - 6 = 8 payload bytes, so 8
    // fits exactly and 9 is one too many.
    c[6] = 9; // the child now runs past its parent
    EXPECT_FALSE(Children(c, *parent));
    EXPECT_FALSE(FindChild(c, *parent, "x"));
}

TEST(RecordFormat, FileSinkWritesTheSameBytesAsMemory) {
    // A record far larger than the file buffer, so that its length is patched
    // after its start has left the buffer.
    std::vector<uint8_t> big(3 << 20);
    // The bytes repeat only every 256, so lost or shifted data shows up unless the shift is a
    // multiple of 256.
    for (size_t i = 0; i < big.size(); i++)
        big[i] = uint8_t(i * 7);
    auto fill = [&](ContainerWriter& w) {
        w.BeginRecord("outer");
        w.WriteItem("small", "x");
        w.BeginRecord("inner");
        w.WriteItem("big", big);
        w.WriteItem("after", "y");
        w.EndRecord();
        w.EndRecord();
    };
    ContainerWriter memory;
    fill(memory);

    auto path = std::filesystem::temp_directory_path() / "recordformat-filesink-test.bin";
    {
        // The sink is declared before the writer that uses it and so outlives it. Close comes
        // before the file is opened for reading, so that buffered bytes and patched lengths are on
        // disk by then.
        FileSink sink(path);
        ContainerWriter file(sink);
        fill(file);
        sink.Close();
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> written((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(path);
    EXPECT_TRUE(written == memory.Bytes());
    auto outer = ReadRecord(written, 0);
    ASSERT_TRUE(outer);
    // The outermost length is patched last and must span the whole file.
    EXPECT_EQ(outer->length, written.size());
}
