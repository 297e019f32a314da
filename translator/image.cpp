#include "translator/image.h"

#include "translator/palette.h"

#include <algorithm>
#include <utility>

namespace corvane {

namespace {

// A run of 2 bytes stands for at most 63 pixels: a picture with more pixels
// than this cannot be described by its data, and is not allocated.
constexpr uint64_t MaxPixelsPerCodedByte = 32;

void ResetImage(BitmapImage& image, int32_t width, int32_t height, uint16_t fill) {
    image.width = image.stride = width;
    image.height = image.rows = height;
    image.originX = image.originY = 0;
    image.outside = PixelWhite;
    image.pixels.assign(size_t(width) * size_t(height), fill);
}

// The old code: a byte below 0xC0 is one pixel of that colour; a byte c from
// 0xC0 up is followed by a colour byte k and stands for c & 0x3F pixels of k.
// The pixels run on across row ends; pixels the data does not reach keep the
// colour-0 value.
void DecodePixels(std::span<const uint8_t> coded, BitmapImage& image, uint16_t colourZero) {
    size_t total = image.pixels.size(), p = 0, i = 0;
    auto pixelOf = [&](uint8_t colour) { return colour == 0 ? colourZero : PalettePixels[colour]; };
    while (p < total && i < coded.size()) {
        uint8_t c = coded[i++];
        if (c < 0xC0) {
            image.pixels[p++] = pixelOf(c);
            continue;
        }
        if (i >= coded.size()) break;
        uint16_t pixel = pixelOf(coded[i++]);
        for (size_t n = c & 0x3F; n > 0 && p < total; n--)
            image.pixels[p++] = pixel;
    }
}

// Fills the 4-connected area of `from` that touches (x, y) with `to`.
void FloodFill(BitmapImage& image, int32_t x, int32_t y, uint16_t from, uint16_t to) {
    if (from == to || image.At(x, y) != from) return;
    std::vector<std::pair<int32_t, int32_t>> pending{{x, y}};
    while (!pending.empty()) {
        auto [sx, sy] = pending.back();
        pending.pop_back();
        if (image.At(sx, sy) != from) continue;
        int32_t left = sx, right = sx;
        while (left > 0 && image.At(left - 1, sy) == from)
            left--;
        while (right + 1 < image.stride && image.At(right + 1, sy) == from)
            right++;
        for (int32_t i = left; i <= right; i++)
            image.At(i, sy) = to;
        for (int32_t ny : {sy - 1, sy + 1}) {
            if (ny < 0 || ny >= image.rows) continue;
            bool inSpan = false;
            for (int32_t i = left; i <= right; i++) {
                bool match = image.At(i, ny) == from;
                if (match && !inSpan) pending.emplace_back(i, ny);
                inSpan = match;
            }
        }
    }
}

// Frames the decoded sheet with the key colour, fills the outside from the
// corner, and marks each colour-0 pixel as enclosed (0xFFFF) or open (0xFFFE).
BitmapImage MarkShapeSheet(const BitmapImage& sheet) {
    BitmapImage framed;
    ResetImage(framed, sheet.width + 2, sheet.height + 2, PixelShapeKey);
    for (int32_t y = 0; y < sheet.height; y++)
        for (int32_t x = 0; x < sheet.width; x++)
            framed.At(x + 1, y + 1) = sheet.At(x, y);
    FloodFill(framed, 0, 0, PixelShapeKey, PixelOutsideFill);
    for (int32_t y = 0; y < sheet.height; y++) {
        for (int32_t x = 0; x < sheet.width; x++) {
            if (sheet.At(x, y) != PixelShapeKey) continue;
            uint16_t& pixel = framed.At(x + 1, y + 1);
            pixel = pixel == PixelShapeKey ? PixelEnclosedClear : PixelOpenClear;
        }
    }
    framed.width = sheet.width;
    framed.height = sheet.height;
    framed.originX = framed.originY = 1;
    framed.outside = PixelOpenClear;
    return framed;
}

void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
    out[at + 2] = uint8_t(v >> 16);
    out[at + 3] = uint8_t(v >> 24);
}

void PutPixel(std::vector<uint8_t>& out, uint16_t pixel) {
    out.push_back(uint8_t(pixel));
    out.push_back(uint8_t(pixel >> 8));
}

// Codes one row as packets: runs of equal pixels (0x80 + count - 1, pixel)
// and literal stretches (count - 1, pixels), at most 128 pixels each.
void EncodeRow(const std::vector<uint16_t>& row, std::vector<uint8_t>& out) {
    size_t n = row.size(), i = 0;
    while (i < n) {
        if (i + 1 < n && row[i] == row[i + 1]) {
            size_t run = 2;
            while (run < 128 && i + run < n && row[i + run] == row[i])
                run++;
            out.push_back(uint8_t(0x80 + run - 1));
            PutPixel(out, row[i]);
            i += run;
            continue;
        }
        size_t control = out.size();
        out.push_back(0);
        PutPixel(out, row[i++]);
        size_t count = 1;
        while (count < 128 && i < n && !(i + 1 < n && row[i] == row[i + 1])) {
            PutPixel(out, row[i++]);
            count++;
        }
        out[control] = uint8_t(count - 1);
    }
}

// A row of w equal pixels: what EncodeRow gives for it, without the scan.
void EncodeUniformRow(uint16_t pixel, size_t w, std::vector<uint8_t>& out) {
    for (; w >= 128; w -= 128) {
        out.push_back(0xFF);
        PutPixel(out, pixel);
    }
    if (w == 0) return;
    out.push_back(uint8_t(w == 1 ? 0x00 : 0x80 + w - 1));
    PutPixel(out, pixel);
}

} // namespace

void CheckPicture(std::span<const uint8_t> body, size_t headerSize) {
    if (body.size() < 4) throw ImageError("picture block shorter than its width and height");
    int32_t width = body[0] | body[1] << 8;
    int32_t height = body[2] | body[3] << 8;
    size_t coded = headerSize < body.size() ? body.size() - headerSize : 0;
    if (uint64_t(width) * uint64_t(height) > MaxPixelsPerCodedByte * coded)
        throw ImageError("picture of " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels larger than its coded data");
}

void DecodeImage(std::span<const uint8_t> body, size_t headerSize, bool shapeSheet,
                 BitmapImage& image) {
    CheckPicture(body, headerSize);
    int32_t width = body[0] | body[1] << 8;
    int32_t height = body[2] | body[3] << 8;
    auto coded = body.subspan(std::min(headerSize, body.size()));
    uint16_t colourZero = shapeSheet ? PixelShapeKey : PixelWhite;
    ResetImage(image, width, height, colourZero);
    DecodePixels(coded, image, colourZero);
    if (shapeSheet) image = MarkShapeSheet(image);
}

BitmapImage DecodeImage(std::span<const uint8_t> body, size_t headerSize, bool shapeSheet) {
    BitmapImage image;
    DecodeImage(body, headerSize, shapeSheet, image);
    return image;
}

std::vector<uint8_t> EncodeImage(const BitmapImage& image) {
    return EncodeImage(image, 0, 0, image.width, image.height);
}

std::vector<uint8_t> EncodeImage(const BitmapImage& image, int32_t x, int32_t y, int32_t w,
                                 int32_t h) {
    std::vector<uint8_t> out;
    EncodeImage(image, x, y, w, h, out);
    return out;
}

void EncodeImage(const BitmapImage& image, int32_t x, int32_t y, int32_t w, int32_t h,
                 std::vector<uint8_t>& out) {
    if (w < 0) w = 0;
    if (h < 0) h = 0;
    out.assign(12 + 4 * size_t(h), 0);
    size_t rowsStart = out.size();
    std::vector<uint16_t> row(static_cast<size_t>(w));
    // The columns of the region that lie on the stored pixels.
    int64_t left = int64_t(x) + image.originX;
    int64_t first = std::clamp<int64_t>(-left, 0, w);
    int64_t last = std::clamp<int64_t>(image.stride - left, first, w);
    for (int32_t r = 0; r < h; r++) {
        PutU32(out, 12 + 4 * size_t(r), uint32_t(out.size() - rowsStart));
        int64_t sy = int64_t(y) + r + image.originY;
        if (sy < 0 || sy >= image.rows || first == last) {
            EncodeUniformRow(image.outside, size_t(w), out);
            continue;
        }
        std::fill(row.begin(), row.begin() + first, image.outside);
        const uint16_t* source = &image.pixels[size_t(sy) * size_t(image.stride)];
        std::copy(source + left + first, source + left + last, row.begin() + first);
        std::fill(row.begin() + last, row.end(), image.outside);
        EncodeRow(row, out);
    }
    PutU32(out, 0, uint32_t(w));
    PutU32(out, 4, uint32_t(h));
    PutU32(out, 8, uint32_t(out.size() - 12));
}

} // namespace corvane
