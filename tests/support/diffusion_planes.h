// The six float planes of a diffusion request as the tests lay them out (two solution buffers
// with a one-sample margin, the data plane and three coefficient planes, all with one stride),
// their seeded contents, the reference run of whole requests on them, and the bit comparison.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "tests/reference/diffusion_reference.h"
#include "tests/support/planes.h"
#include "tests/support/sample_bits.h"

namespace testing_support {

// Stride padding and the margins of the read-only planes hold this; it must survive. A quiet NaN
// with a payload of its own, so no output can hold it: the step's NaNs are the processor's
// default NaN and the input NaNs, which are that one too.
constexpr float kCanarySample = FloatOfBits(0x7FC3C3C3u);

enum class SampleContent {
    kOrdinary,  // random sign and mantissa, exponents -12 to 12
    kSpecial,   // ordinary, with one in six drawn from NaN, infinities, zeros, denormals and the
                // largest floats; the NaN is the processor's default NaN (sample_bits.h)
};

inline float DrawOrdinarySample(Random& random) {
    const int exponent = int(random.Between(-12, 12));
    const float mantissa = 1.0f + float(random.Between(0, (1 << 23) - 1)) / float(1 << 23);
    const float value = std::ldexp(mantissa, exponent);
    return random.Between(0, 1) ? -value : value;
}

inline float DrawSample(SampleContent content, Random& random) {
    static const float kSpecials[] = {
        DefaultNaN<float>(),                       -std::numeric_limits<float>::max(),
        std::numeric_limits<float>::infinity(),    -std::numeric_limits<float>::infinity(),
        0.0f,                                      -0.0f,
        std::numeric_limits<float>::denorm_min(),  -std::numeric_limits<float>::denorm_min(),
        std::numeric_limits<float>::min() / 3.0f,  std::numeric_limits<float>::max(),
    };
    if (content == SampleContent::kSpecial && random.Between(0, 5) == 0)
        return kSpecials[random.Between(0, int64_t(std::size(kSpecials)) - 1)];
    return DrawOrdinarySample(random);
}

struct DiffusionPlaneSet {
    int rows, columns;
    Plane<float> buffer0, buffer1, data, coefYY, coefXX, coefXY;

    DiffusionPlaneSet(int rows_, int columns_, int padding, bool bottomUp)
        : rows(rows_), columns(columns_),
          buffer0(rows_, columns_, 1, padding, bottomUp, kCanarySample),
          buffer1(rows_, columns_, 1, padding, bottomUp, kCanarySample),
          data(rows_, columns_, 1, padding, bottomUp, kCanarySample),
          coefYY(rows_, columns_, 1, padding, bottomUp, kCanarySample),
          coefXX(rows_, columns_, 1, padding, bottomUp, kCanarySample),
          coefXY(rows_, columns_, 1, padding, bottomUp, kCanarySample) {}

    Plane<float>& buffer(int index) { return index == 0 ? buffer0 : buffer1; }
    const Plane<float>& buffer(int index) const { return index == 0 ? buffer0 : buffer1; }
    int32_t Stride() const { return buffer0.StrideBytes() / int32_t(sizeof(float)); }

    // Both buffers on the rectangle and margin; the other planes on the rectangle.
    void Fill(SampleContent content, Random& random) {
        for (int y = -1; y <= rows; ++y)
            for (int x = -1; x <= columns; ++x) {
                buffer0.at(y, x) = DrawSample(content, random);
                buffer1.at(y, x) = DrawSample(content, random);
            }
        for (Plane<float>* plane : {&data, &coefYY, &coefXX, &coefXY})
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < columns; ++x) plane->at(y, x) = DrawSample(content, random);
    }
    template <typename SampleAt>
    void FillRectangle(Plane<float>& plane, SampleAt sampleAt) {
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x) plane.at(y, x) = sampleAt(y, x);
    }
};

// The reference's step from buffer `current` into the rectangle of the other buffer.
inline void ReferenceStep(DiffusionPlaneSet& set, int current, float timeStep, float fidelity) {
    const Plane<float>& from = set.buffer(current);
    const reference::DiffusionInputs inputs{
        [&](int y, int x) { return from.at(y, x); },
        [&](int y, int x) { return set.data.at(y, x); },
        [&](int y, int x) { return set.coefYY.at(y, x); },
        [&](int y, int x) { return set.coefXX.at(y, x); },
        [&](int y, int x) { return set.coefXY.at(y, x); },
    };
    const std::vector<float> next =
        reference::DiffusionStep(inputs, set.rows, set.columns, timeStep, fidelity);
    Plane<float>& to = set.buffer(current ^ 1);
    for (int y = 0; y < set.rows; ++y)
        for (int x = 0; x < set.columns; ++x)
            to.at(y, x) = next[size_t(y) * size_t(set.columns) + size_t(x)];
}

// A whole request on the reference's planes: returns what the index cell holds afterwards.
inline int32_t ReferenceRun(DiffusionPlaneSet& set, int32_t cell, int32_t iterations,
                            double timeStep, double fidelity) {
    if (iterations <= 0) return cell;
    int current = cell & 1;
    for (int32_t step = 0; step < iterations; ++step) {
        if (set.rows > 0 && set.columns > 0)
            ReferenceStep(set, current, float(timeStep), float(fidelity));
        current ^= 1;
    }
    return current;
}

// Every stored sample of the plane, margin and stride padding included, bit for bit.
inline ::testing::AssertionResult SamePlane(const Plane<float>& got, const Plane<float>& want) {
    int mismatches = 0;
    ::testing::AssertionResult result = ::testing::AssertionFailure();
    for (int y = -got.margin; y < got.rows + got.margin; ++y)
        for (int x = -got.margin; x < got.columns + got.margin + got.padding; ++x) {
            if (SameSample(got.at(y, x), want.at(y, x))) continue;
            if (++mismatches <= 8)
                result << "\n  row " << y << ", column " << x << ": got "
                       << SampleText(got.at(y, x)) << ", expected "
                       << SampleText(want.at(y, x));
        }
    if (mismatches == 0) return ::testing::AssertionSuccess();
    return result << "\n  " << mismatches << " samples differ";
}

inline ::testing::AssertionResult SamePlanes(const DiffusionPlaneSet& got,
                                             const DiffusionPlaneSet& want) {
    const char* names[] = {"buffers[0]", "buffers[1]", "data", "coefYY", "coefXX", "coefXY"};
    const Plane<float>* gotPlanes[] = {&got.buffer0, &got.buffer1, &got.data,
                                       &got.coefYY,  &got.coefXX,  &got.coefXY};
    const Plane<float>* wantPlanes[] = {&want.buffer0, &want.buffer1, &want.data,
                                        &want.coefYY,  &want.coefXX,  &want.coefXY};
    for (int i = 0; i < 6; ++i) {
        ::testing::AssertionResult same = SamePlane(*gotPlanes[i], *wantPlanes[i]);
        if (!same) return ::testing::AssertionFailure() << names[i] << ":" << same.message();
    }
    return ::testing::AssertionSuccess();
}

}  // namespace testing_support
