// The plain path, which no plan chooses (outside the module): one output sample after the
// other, each from its whole window.
#include "range_smooth16/range_smooth16_measured_paths.h"
#include "range_smooth16/range_smooth16_window.h"

void RangeSmooth16Plain(const RangeSmooth16Plane& plane) {
    for (int32_t row = 0; row < plane.rows; ++row) {
        uint16_t* output = PlaneRow(plane.destination, row);
        for (int32_t column = 0; column < plane.columns; ++column)
            output[column] = SmoothOneSample(plane, row, column);
    }
}
