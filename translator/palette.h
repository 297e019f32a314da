// The fixed 256-colour palette of old projects.
#pragma once

#include <array>
#include <cstdint>

namespace corvane {

// Colour values in the colour-reference layout: red in the low byte, then
// green, then blue; top byte 0.
extern const std::array<uint32_t, 256> PaletteColours;

// Each palette colour as a 5-5-5 pixel (red in bits 10-14, green 5-9, blue
// 0-4): the top five bits of each channel.
extern const std::array<uint16_t, 256> PalettePixels;

uint16_t PixelFromColour(uint32_t colour);

} // namespace corvane
