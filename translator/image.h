// Pictures: old run-length coded 8-bit pictures in, new 16-bit row-packet
// pictures out.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace corvane {

// Marker pixel values.
constexpr uint16_t PixelWhite = 0x7FFF;
constexpr uint16_t PixelShapeKey = 0x7FDF;      // colour 0 of the shape sheet
constexpr uint16_t PixelOutsideFill = 0x7FFE;   // the flood fill of the outside
constexpr uint16_t PixelEnclosedClear = 0xFFFF; // colour 0 enclosed by a drawing
constexpr uint16_t PixelOpenClear = 0xFFFE;     // colour 0 open to the outside

// A 16-bit (5-5-5) picture, rows top-down. The picture proper is width x height
// pixels starting at (originX, originY) of the stored pixels: the marked shape
// sheet keeps a one-pixel frame around it.
struct BitmapImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t originX = 0;
    int32_t originY = 0;
    int32_t stride = 0; // stored pixels per row
    int32_t rows = 0;   // stored rows
    std::vector<uint16_t> pixels;
    // What a region reads outside the stored pixels.
    uint16_t outside = PixelWhite;

    uint16_t& At(int32_t x, int32_t y) { return pixels[size_t(y) * size_t(stride) + size_t(x)]; }
    uint16_t At(int32_t x, int32_t y) const {
        return pixels[size_t(y) * size_t(stride) + size_t(x)];
    }
};

struct ImageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Decodes the body of an old picture block (width and height in its first four
// bytes, little-endian; coded pixels from headerSize on). With shapeSheet set,
// colour 0 is the key 0x7FDF and the result is the marked sheet; otherwise
// colour 0 is white. Throws ImageError when the body is too short for its
// header or the picture is larger than its coded data can describe.
BitmapImage DecodeImage(std::span<const uint8_t> body, size_t headerSize, bool shapeSheet);
// The same into an image whose storage is reused.
void DecodeImage(std::span<const uint8_t> body, size_t headerSize, bool shapeSheet,
                 BitmapImage& image);
// Throws the ImageError that DecodeImage would throw, without decoding.
void CheckPicture(std::span<const uint8_t> body, size_t headerSize);

// New picture bytes of the whole picture, or of a region of it (x and y count
// from the picture's top-left corner).
std::vector<uint8_t> EncodeImage(const BitmapImage& image);
std::vector<uint8_t> EncodeImage(const BitmapImage& image, int32_t x, int32_t y, int32_t w,
                                 int32_t h);
// The same into a buffer whose storage is reused.
void EncodeImage(const BitmapImage& image, int32_t x, int32_t y, int32_t w, int32_t h,
                 std::vector<uint8_t>& out);

} // namespace corvane
