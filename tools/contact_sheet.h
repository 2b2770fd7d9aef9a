// The demo's contact sheet: the input and every result side by side, each at half size with
// its label above it, in one 8-bit gray picture.
#pragma once

#include <string>
#include <vector>

#include "tools/picture.h"

namespace quorvane_run {

struct SheetTile {
    std::string label;
    const Picture* picture;  // gray, 8 or 16 bits
};

Picture BuildContactSheet(const std::vector<SheetTile>& tiles, int tilesPerRow);

}  // namespace quorvane_run
