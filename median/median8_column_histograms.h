// The 8-bit median by column histograms, for radii 1 to 127: the same samples as the sliding
// histogram at a cost per output that does not grow with the radius.
#pragma once

#include <cstdint>

#include "frame/plane_ref.h"

// Reads source rows -r to rows - 1 + r and columns -r to columns - 1 + r; writes rows x columns
// samples. rows and columns at least 1, 1 <= radius <= 127.
void Median8ColumnHistograms(PlaneRef<const uint8_t> source, PlaneRef<uint8_t> destination,
                             int32_t rows, int32_t columns, int32_t radius);
