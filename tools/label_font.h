// A 5 x 7 pixel font for the demo's contact sheet labels: capitals, digits and a few signs.
#pragma once

#include <cstdint>

namespace quorvane_run {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;

// Rows of the glyph top to bottom, bit 4 the leftmost pixel; nullptr for a character the
// font lacks (drawn as a blank).
const uint8_t* GlyphRows(char character);

}  // namespace quorvane_run
