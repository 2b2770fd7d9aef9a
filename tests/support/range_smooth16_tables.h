// Weight tables and source contents for the tests of the 16-bit range-weighted smoothing.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/planes.h"

namespace testing_support {

// A weight table for every difference of two unsigned 16-bit samples, -65535 to 65535, so
// that samples above full scale find their weights too.
struct WeightTable {
    static constexpr int kLargestDifference = 65535;
    std::vector<float> entries = std::vector<float>(2 * kLargestDifference + 1, 0.0f);

    float& at(int difference) { return entries[size_t(difference + kLargestDifference)]; }
    float at(int difference) const { return entries[size_t(difference + kLargestDifference)]; }
    const float* zero() const { return entries.data() + kLargestDifference; }  // what the host passes
};

enum class Weights {
    kRandomPositive,   // random mantissas, 2^-20 to 16
    kFalling,          // 1 / (1 + |d| / 64): the usual edge-preserving shape
    kDeltaAtZero,      // 1 at difference 0 only: reproduces the source
    kEqual,            // 1 everywhere: the box mean
    kNotAboveCentre,   // 1 for d >= 0, that is for samples not above the centre
    kNotBelowCentre,   // 1 for d <= 0
    kZeros,
    kSomeNegative,     // random, about one entry in eight negative
    kCount
};

inline WeightTable MakeWeights(Weights kind, Random& random) {
    WeightTable table;
    for (int d = -WeightTable::kLargestDifference; d <= WeightTable::kLargestDifference; ++d) {
        float weight = 0.0f;
        switch (kind) {
            case Weights::kRandomPositive:
                weight = float(random.Between(1, 1 << 24)) / float(1 << 20);
                break;
            case Weights::kFalling: weight = 1.0f / (1.0f + float(d < 0 ? -d : d) / 64.0f); break;
            case Weights::kDeltaAtZero: weight = d == 0 ? 1.0f : 0.0f; break;
            case Weights::kEqual: weight = 1.0f; break;
            case Weights::kNotAboveCentre: weight = d >= 0 ? 1.0f : 0.0f; break;
            case Weights::kNotBelowCentre: weight = d <= 0 ? 1.0f : 0.0f; break;
            case Weights::kZeros: weight = 0.0f; break;
            case Weights::kSomeNegative:
                weight = float(random.Between(1, 1 << 24)) / float(1 << 20);
                if (random.Between(0, 7) == 0) weight = -weight;
                break;
            case Weights::kCount: break;
        }
        table.at(d) = weight;
    }
    return table;
}

// What the source planes hold; margins are drawn like the interior unless said otherwise.
enum class Samples {
    kRandom,          // 0..32768
    kNarrow,          // 1000..1040: many windows with repeated differences
    kExtremes,        // 0 and 32768
    kAboveFullScale,  // 0..65535: outputs above 32768 clamp
    kMarginDistinct,  // interior 0..1000, margin 30000..32768: border outputs see the margin
    kFewValues,       // 0..4
    kSteps,           // interior 0 and 1000, margin 32768
    kCount
};

// From Random or SampleSource, whichever the caller draws from.
template <typename Numbers>
uint16_t DrawSample(Samples kind, bool inMargin, Numbers& random) {
    switch (kind) {
        case Samples::kRandom: return uint16_t(random.Between(0, 32768));
        case Samples::kNarrow: return uint16_t(random.Between(1000, 1040));
        case Samples::kExtremes: return random.Between(0, 1) ? 32768 : 0;
        case Samples::kAboveFullScale: return uint16_t(random.Between(0, 65535));
        case Samples::kMarginDistinct:
            return uint16_t(inMargin ? random.Between(30000, 32768) : random.Between(0, 1000));
        case Samples::kFewValues: return uint16_t(random.Between(0, 4));
        case Samples::kSteps: return inMargin ? 32768 : uint16_t(random.Between(0, 1) * 1000);
        case Samples::kCount: break;
    }
    return 0;
}

// Fills the rectangle and its margin; stride padding keeps what the plane was made with.
inline void FillSource(Plane<uint16_t>& source, Samples kind, Random& random) {
    const int margin = source.margin;
    for (int y = -margin; y < source.rows + margin; ++y)
        for (int x = -margin; x < source.columns + margin; ++x) {
            const bool inMargin = y < 0 || y >= source.rows || x < 0 || x >= source.columns;
            source.at(y, x) = DrawSample(kind, inMargin, random);
        }
}

}  // namespace testing_support
