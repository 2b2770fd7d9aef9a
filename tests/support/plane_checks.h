// Checks shared by the plane routine tests: every output sample against the reference, and
// every destination sample around the rectangle against the canary it was filled with.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "tests/support/planes.h"

namespace testing_support {

// Reports up to ten mismatching samples by position; expected holds rows x columns samples.
template <typename Sample>
void ExpectPlaneEquals(const std::vector<Sample>& expected, const Plane<Sample>& destination) {
    int mismatches = 0;
    for (int y = 0; y < destination.rows; ++y)
        for (int x = 0; x < destination.columns; ++x) {
            const Sample want = expected[size_t(y) * size_t(destination.columns) + size_t(x)];
            const Sample got = destination.at(y, x);
            if (got != want && ++mismatches <= 10)
                ADD_FAILURE() << "row " << y << ", column " << x << ": got " << +got
                              << ", expected " << +want;
        }
    EXPECT_EQ(mismatches, 0);
}

// The destination's margin (at least one sample) and padding must still hold the canary.
template <typename Sample>
void ExpectOnlyRectangleWritten(const Plane<Sample>& destination, Sample canary) {
    const Plane<Sample>& d = destination;
    for (int y = -d.margin; y < d.rows + d.margin; ++y)
        for (int x = -d.margin; x < d.columns + d.margin + d.padding; ++x) {
            const bool inside = y >= 0 && y < d.rows && x >= 0 && x < d.columns;
            if (!inside) {
                ASSERT_EQ(d.at(y, x), canary) << "written at row " << y << ", column " << x;
            }
        }
}

}  // namespace testing_support
