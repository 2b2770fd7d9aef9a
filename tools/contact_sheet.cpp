/*
 * Lays out labelled half-size pictures in a grid on one gray sheet. BuildContactSheet sizes the
 * sheet and its cells from the first tile, fills the background, then has DrawLabel and
 * DrawHalfSize paint each cell. DrawHalfSize does not clip, so no picture may be larger than the
 * first.
 */
#include "tools/contact_sheet.h"

#include "tools/label_font.h"

namespace quorvane_run {

namespace {

constexpr int kLabelScale = 2;  // each font pixel drawn as 2 x 2
constexpr int kGap = 8;
constexpr int kLabelHeight = kGlyphHeight * kLabelScale + 2 * kGap;
constexpr uint16_t kBackground = 24, kInk = 240;

void DrawLabel(Picture& sheet, int left, int top, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t* rows = GlyphRows(text[i]);
        // A character without a glyph still takes up its width, because positions follow from i.
        if (rows == nullptr) continue;
        const int glyphLeft = left + int(i) * (kGlyphWidth + 1) * kLabelScale;
        for (int y = 0; y < kGlyphHeight * kLabelScale; ++y)
            for (int x = 0; x < kGlyphWidth * kLabelScale; ++x) {
                const int sheetX = glyphLeft + x, sheetY = top + y;
                if (sheetX >= sheet.width || sheetY >= sheet.height) continue;
                // Bit 0x10 is the leftmost font column: x 0 and 1 test 0x10, x 2 and 3 test 0x08.
                if (rows[y / kLabelScale] & (0x10 >> (x / kLabelScale))) sheet.at(sheetY, sheetX, 0) = kInk;
            }
    }
}

// The mean of each 2 x 2 block, in 8 bits.
void DrawHalfSize(Picture& sheet, int left, int top, const Picture& picture) {
    const int shift = picture.depth == 16 ? 8 : 0;
    // An odd last row or column has no partner and is left out.
    for (int y = 0; y + 1 < picture.height; y += 2)
        for (int x = 0; x + 1 < picture.width; x += 2) {
            const unsigned sum = (picture.at(y, x, 0) >> shift) + (picture.at(y, x + 1, 0) >> shift) +
                                 (picture.at(y + 1, x, 0) >> shift) + (picture.at(y + 1, x + 1, 0) >> shift);
            // Adding 2 rounds to nearest: 10, 10, 11, 11 sum to 42 and give 11.
            sheet.at(top + y / 2, left + x / 2, 0) = uint16_t((sum + 2) / 4);
        }
}

}  // namespace

Picture BuildContactSheet(const std::vector<SheetTile>& tiles, int tilesPerRow) {
    if (tiles.empty()) return BlankPicture(1, 1, 1, 8);
    const int tileWidth = tiles[0].picture->width / 2, tileHeight = tiles[0].picture->height / 2;
    const int columns = int(tiles.size()) < tilesPerRow ? int(tiles.size()) : tilesPerRow;
    // Rounds up, so 5 tiles at 4 per row need 2 rows; tilesPerRow must be at least 1.
    const int rows = (int(tiles.size()) + tilesPerRow - 1) / tilesPerRow;
    const int cellWidth = tileWidth + kGap, cellHeight = tileHeight + kLabelHeight;
    // Each cell carries one gap, and the extra one closes the far edge: four 512-pixel tiles give
    // 8 + 4 * 520 = 2088 columns.
    Picture sheet = BlankPicture(kGap + columns * cellWidth, rows * cellHeight + kGap, 1, 8);
    for (uint16_t& sample : sheet.samples) sample = kBackground;
    for (size_t i = 0; i < tiles.size(); ++i) {
        const int left = kGap + int(i % size_t(tilesPerRow)) * cellWidth;
        const int top = int(i / size_t(tilesPerRow)) * cellHeight;
        DrawLabel(sheet, left, top + kGap, tiles[i].label);
        DrawHalfSize(sheet, left, top + kLabelHeight, *tiles[i].picture);
    }
    return sheet;
}

}  // namespace quorvane_run
