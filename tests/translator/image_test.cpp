/*
 * Checks picture translation in both directions, mostly against exact bytes and pixels: old
 * pictures with one-byte colours are decoded to 15-bit pixels, and such pixels are encoded as rows
 * of run and literal packets. PictureBody builds decoder input by hand, while Row gives the
 * encoder pixels without decoding, so either side can fail alone. The shape sheet test joins the
 * two, decoding a sheet with its clear pixels marked and then encoding regions of it.
 */
#include "translator/image.h"
#include "translator/palette.h"

#include "tests/translator/old_project_writer.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
    // Low byte first. The top byte is widened before the shift, since a value of 0x80 or more
    // would reach the sign bit of an int.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

BitmapImage Row(std::vector<uint16_t> pixels) {
    BitmapImage image;
    // The size is read before the pixels are moved away. Stride equals width and rows equals
    // height, so the image has no frame.
    image.width = image.stride = int32_t(pixels.size());
    image.height = image.rows = 1;
    image.pixels = std::move(pixels);
    return image;
}

// The body of an old picture block: width, height, header up to a, then code.
std::vector<uint8_t> PictureBody(uint16_t w, uint16_t h, std::vector<uint8_t> coded) {
    // Bytes 4 and 5 stay zero and the code starts at byte 6, the offset the tests pass to
    // DecodeImage.
    std::vector<uint8_t> body(6 + coded.size(), 0);
    body[0] = uint8_t(w);
    body[1] = uint8_t(w >> 8);
    body[2] = uint8_t(h);
    body[3] = uint8_t(h >> 8);
    std::copy(coded.begin(), coded.end(), body.begin() + 6);
    return body;
}

} // namespace

TEST(Palette, PixelsKeepTheTopFiveBitsOfEachChannel) {
    // Colours hold red in the low byte, while pixels hold red in the top five bits. For 600060,
    // 0x60 >> 3 is 12, so red gives 0x3000 and blue 0x000C, together 0x300C.
    EXPECT_EQ(PaletteColours[16], 0x0000ffu); // pure red
    EXPECT_EQ(PalettePixels[0], 0x7FFF);
    EXPECT_EQ(PalettePixels[1], 0x0000);
    EXPECT_EQ(PalettePixels[16], 0x7C00);
    EXPECT_EQ(PalettePixels[66], 0x03E0);  // 00ff00: green
    EXPECT_EQ(PalettePixels[106], 0x001F); // ff0000: blue
    EXPECT_EQ(PalettePixels[141], 0x300C); // 600060
    EXPECT_EQ(PalettePixels[200], 0x0000);
    EXPECT_EQ(PalettePixels[255], 0x7FFF);
}

TEST(EncodeImage, CodesRowsAsRunAndLiteralPackets) {
    const uint16_t A = 0x1234, B = 0x0BCD, C = 0x7001;
    struct Case {
        std::vector<uint16_t> row;
        std::vector<uint8_t> code;
    };
    std::vector<uint16_t> equal130(130, A);
    // The top bit of a packet's first byte marks a run, and the low seven bits hold the count less
    // one: 0x82 is a run of 3, 0x02 is 3 literal pixels. A packet holds at most 128 pixels, so 130
    // equal ones become 0xFF (128) and 0x81 (2).
    const Case cases[] = {
        {{A, A, A}, {0x82, 0x34, 0x12}},
        {{A, B, C}, {0x02, 0x34, 0x12, 0xCD, 0x0B, 0x01, 0x70}},
        {{A, B, B}, {0x00, 0x34, 0x12, 0x81, 0xCD, 0x0B}},
        {equal130, {0xFF, 0x34, 0x12, 0x81, 0x34, 0x12}},
        {{A}, {0x00, 0x34, 0x12}},
    };
    for (const Case& c : cases) {
        auto bytes = EncodeImage(Row(c.row));
        ASSERT_EQ(bytes.size(), 16 + c.code.size());
        EXPECT_EQ(U32At(bytes, 0), c.row.size());
        EXPECT_EQ(U32At(bytes, 4), 1u);
        // The size counts what follows it: the single 4-byte row offset and the code.
        EXPECT_EQ(U32At(bytes, 8), 4 + c.code.size());
        EXPECT_EQ(U32At(bytes, 12), 0u);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 16, bytes.end()), c.code);
    }

    // 129 different pixels: a literal packet of 128, then one of 1.
    std::vector<uint16_t> ramp;
    for (uint16_t i = 0; i < 129; i++)
        ramp.push_back(i);
    auto bytes = EncodeImage(Row(ramp));
    EXPECT_EQ(bytes[16], 0x7F);
    EXPECT_EQ(bytes[16 + 1 + 256], 0x00);
    EXPECT_EQ(bytes.size(), 16u + 1 + 256 + 1 + 2);
}

TEST(DecodeImage, ReadsRunsAndSinglePixels) {
    // 0xC3 has both top bits set, so its low six bits give a run of 3 in the next byte's colour,
    // 5. 0x07 is a single pixel.
    auto image = DecodeImage(PictureBody(4, 1, {0xC3, 0x05, 0x07}), 6, false);
    ASSERT_EQ(image.width, 4);
    ASSERT_EQ(image.height, 1);
    EXPECT_EQ(image.pixels, (std::vector<uint16_t>{PalettePixels[5], PalettePixels[5],
                                                   PalettePixels[5], PalettePixels[7]}));

    // Colour 0 of a page is white; runs go on across row ends; a run of 0
    // pixels stands for nothing.
    image = DecodeImage(PictureBody(2, 2, {0xC0, 0x09, 0xC3, 0x00, 0x10}), 6, false);
    EXPECT_EQ(image.pixels, (std::vector<uint16_t>{0x7FFF, 0x7FFF, 0x7FFF, PalettePixels[16]}));
}

TEST(DecodeImage, RefusesPicturesLargerThanTheirData) {
    EXPECT_THROW(DecodeImage(PictureBody(60000, 60000, {0xFF, 0x01}), 6, false), ImageError);
    // Two bytes can't hold both width and height. A picture of 0 x 0 is accepted and has no
    // pixels.
    EXPECT_THROW(DecodeImage(std::vector<uint8_t>{1, 0}, 2, false), ImageError);
    auto empty = DecodeImage(PictureBody(0, 0, {}), 6, false);
    EXPECT_EQ(empty.pixels.size(), 0u);
}

TEST(DecodeImage, MarksColourZeroOfTheShapeSheet) {
    // 5 x 5: a ring of colour 1 encloses one colour-0 pixel at (2, 2); the
    // rest of colour 0 is open to the outside.
    std::vector<uint8_t> pixels = {
        0, 0, 0, 0, 0, //
        0, 1, 1, 1, 0, //
        0, 1, 0, 1, 0, //
        0, 1, 1, 1, 0, //
        0, 0, 0, 0, 0,
    };
    auto sheet = DecodeImage(PictureBody(5, 5, oldproject::CodePixels(pixels)), 6, true);
    EXPECT_EQ(sheet.width, 5);
    EXPECT_EQ(sheet.height, 5);
    // Width and height leave out the frame stored around the sheet, so the origin has to be added
    // to reach a sheet pixel.
    auto at = [&](int x, int y) { return sheet.At(x + sheet.originX, y + sheet.originY); };
    EXPECT_EQ(at(2, 2), PixelEnclosedClear);
    EXPECT_EQ(at(0, 0), PixelOpenClear);
    EXPECT_EQ(at(4, 2), PixelOpenClear);
    EXPECT_EQ(at(1, 1), PalettePixels[1]);

    // Regions count from the sheet's corner, past the frame; outside the
    // sheet they read as open colour 0.
    auto region = EncodeImage(sheet, 1, 1, 3, 3);
    EXPECT_EQ(U32At(region, 0), 3u);
    // Three rows need 12 bytes of offsets after the 12-byte header, and offsets count from the end
    // of that table. The middle row lies between offsets 1 and 2: colour 1, the enclosed pixel as
    // 0xFFFF, colour 1.
    std::vector<uint8_t> middle(region.begin() + 12 + 12 + U32At(region, 16),
                                region.begin() + 12 + 12 + U32At(region, 20));
    EXPECT_EQ(middle, (std::vector<uint8_t>{0x02, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00}));
    auto outside = EncodeImage(sheet, 100, 100, 2, 1);
    EXPECT_EQ(std::vector<uint8_t>(outside.begin() + 16, outside.end()),
              (std::vector<uint8_t>{0x81, 0xFE, 0xFF}));
}

TEST(EncodeImage, RegionOf40By40HasRowOffsetsAndSize) {
    BitmapImage image;
    image.width = image.stride = 100;
    image.height = image.rows = 100;
    // No two neighbours are equal, so each row of 40 is one literal packet of 1 + 80 bytes.
    for (int i = 0; i < 100 * 100; i++)
        image.pixels.push_back(uint16_t(i % 7 == 0 ? 5 : i));
    auto bytes = EncodeImage(image, 30, 20, 40, 40);
    EXPECT_EQ(U32At(bytes, 0), 40u);
    EXPECT_EQ(U32At(bytes, 4), 40u);
    uint32_t size = U32At(bytes, 8);
    EXPECT_EQ(size, bytes.size() - 12);
    EXPECT_EQ(U32At(bytes, 12), 0u);
    uint32_t previous = 0;
    for (int r = 1; r < 40; r++) {
        uint32_t offset = U32At(bytes, 12 + 4 * r);
        EXPECT_GT(offset, previous);
        previous = offset;
    }
    // 160 is the table of 40 offsets. The last row starts at 39 x 81 = 3159, below the 3240 bytes
    // of code.
    EXPECT_LT(previous, size - 160);
}
