// The float range smoothing written straight from its behaviour, step by step, with nothing
// made faster: the direct sum over the window for radius 1 to 14 (and negative radii), and for
// radius 15 and more the literal walk of a 2048-bin value histogram, rebuilt from the whole
// window whenever the rule says so and summed bin by bin in pairs.
//
// Outside the module's contract, as the module defines it: on the histogram path a threshold of
// 0 or less gives NaN everywhere, and a centre that is not a finite number gives NaN and leaves
// the row without a histogram, so that the next finite centre builds one. That NaN is the one
// the direct path's arithmetic gives for such a centre: 0 / 0 in doubles, rounded to the output.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace reference {

struct RangeSmoothFloatDerived {
    double t, u, s, delta, halfDelta, fourT, twoDelta;
};

inline RangeSmoothFloatDerived DeriveRangeSmoothFloat(int64_t threshold) {
    RangeSmoothFloatDerived d;
    d.t = (double(threshold) * 2.5) / 255.0;
    d.u = 1.0 / d.t;
    d.s = 2048.0 / ((d.t + d.t) * 4.0);
    d.delta = 1.0 / d.s;
    d.halfDelta = 0.5 * d.delta;
    d.fourT = 4.0 * d.t;
    d.twoDelta = d.delta + d.delta;
    return d;
}

// (x - lo) * s truncated toward zero, if the product is a number that fits 32 bits.
inline bool TruncatedBinProduct(double x, double lo, double s, int64_t* index) {
    const double product = (x - lo) * s;
    if (std::isnan(product) || product <= -2147483649.0 || product >= 2147483648.0) return false;
    *index = int64_t(std::trunc(product));
    return true;
}

struct LiteralHistogram {
    float counts[2048];  // whole numbers of samples
    double lo, hi;
};

inline void CountValue(LiteralHistogram& h, double x, double s, double change) {
    int64_t index;
    if (!TruncatedBinProduct(x, h.lo, s, &index) || index < 0 || index > 2047) return;
    h.counts[index] = float(double(h.counts[index]) + change);
}

// S / W divided at run time, so that 0 / 0 (a window that gives no sample any weight) comes out
// as the processor's own NaN: a compiler that sees both operands zero on some path may fold the
// division into a NaN of other bits.
inline double RunTimeQuotient(double S, double W) {
    volatile double numerator = S, denominator = W;
    return numerator / denominator;
}

// The quotient S / W of one output, before its rounding to a float.
template <typename SampleAt>
double DirectQuotient(SampleAt sampleAt, int y, int x, int64_t radius, double u) {
    const double c = sampleAt(y, x);
    double W = 0, S = 0;
    for (int64_t dy = -radius; dy <= radius; ++dy)
        for (int64_t dx = -radius; dx <= radius; ++dx) {
            const double v = sampleAt(int(y + dy), int(x + dx));
            const double weight = 1.0 - std::fabs(c - v) * u;
            if (weight > 0) {
                W = W + weight;
                S = S + v * weight;
            }
        }
    return RunTimeQuotient(S, W);
}

// Steps 3 to 6 of one histogram output, for a centre c the histogram's range holds.
inline double HistogramQuotient(const LiteralHistogram& h, double c, const RangeSmoothFloatDerived& d) {
    int64_t k0 = -1, k1 = -1;
    const bool haveK0 = TruncatedBinProduct(c - d.t, h.lo, d.s, &k0);
    const bool haveK1 = TruncatedBinProduct(c + d.t, h.lo, d.s, &k1);
    if (!haveK1) k1 = (c + d.t - h.lo) * d.s > 0 ? 2047 : -1;  // beyond 32 bits: above or below
    const int64_t last = k1 < 2047 ? k1 : 2047;
    double beta = double(k0) * d.delta;
    beta = beta + h.lo;
    beta = beta + d.halfDelta;
    double W = 0, S = 0;
    int64_t k = haveK0 ? k0 : 2048;
    while (k >= 0 && last - k + 1 >= 2) {
        double x = double(h.counts[k]) * (1.0 - std::fabs(c - beta) * d.u);
        const double betaNext = beta + d.delta;
        double xNext = double(h.counts[k + 1]) * (1.0 - std::fabs(c - betaNext) * d.u);
        if (x < 0) x = 0;
        if (xNext < 0) xNext = 0;
        W = W + (x + xNext);
        S = S + (beta * x + betaNext * xNext);
        beta = beta + d.twoDelta;
        k += 2;
    }
    if (k >= 0 && k == last) {
        const double x = double(h.counts[k]) * (1.0 - std::fabs(c - beta) * d.u);
        if (x > 0) {
            W = W + x;
            S = S + beta * x;
        }
        beta = beta + d.delta;
    }
    return S / W;
}

// 0 / 0 in doubles, rounded to Output.
template <typename Output>
Output UndefinedOutput() {
    return Output(RunTimeQuotient(0.0, 0.0));
}

template <typename Output, typename SampleAt>
void HistogramRow(SampleAt sampleAt, int y, int columns, int64_t radius,
                  const RangeSmoothFloatDerived& d, std::vector<Output>& out) {
    LiteralHistogram h;
    bool haveHistogram = false;
    for (int x = 0; x < columns; ++x) {
        const double c = sampleAt(y, x);
        if (!(d.t > 0)) {
            out.push_back(UndefinedOutput<Output>());
            continue;
        }
        if (!std::isfinite(c)) {
            out.push_back(UndefinedOutput<Output>());
            haveHistogram = false;
        } else {
            const double cMinus = c - d.t, cPlus = c + d.t;
            if (!haveHistogram || h.lo > cMinus || cPlus > h.hi) {
                h.lo = c - d.fourT;
                h.hi = c + d.fourT;
                for (float& count : h.counts) count = 0;
                for (int64_t wy = y - radius; wy <= y + radius; ++wy)
                    for (int64_t wx = x - radius; wx <= x + radius; ++wx)
                        CountValue(h, sampleAt(int(wy), int(wx)), d.s, 1.0);
                haveHistogram = true;
            }
            out.push_back(Output(HistogramQuotient(h, c, d)));
        }
        if (haveHistogram && x < columns - 1) {
            for (int64_t dy = -radius; dy <= radius; ++dy) {
                CountValue(h, sampleAt(int(y + dy), int(x + 1 + radius)), d.s, 1.0);
                CountValue(h, sampleAt(int(y + dy), int(x - radius)), d.s, -1.0);
            }
        }
    }
}

// sampleAt(y, x) gives the source sample at row y, column x of the rectangle (the margin at
// negative indices and beyond the rectangle). Radius 0 copies. Returns rows * columns outputs,
// row by row, each the quotient S / W rounded to Output: float as the routine writes it, or
// double to see the sums' rounding.
template <typename Output = float, typename SampleAt>
std::vector<Output> RangeSmoothFloat(SampleAt sampleAt, int rows, int columns, int64_t radius,
                                    int64_t threshold) {
    const RangeSmoothFloatDerived d = DeriveRangeSmoothFloat(threshold);
    std::vector<Output> out;
    for (int y = 0; y < rows; ++y) {
        if (radius >= 15) {
            HistogramRow<Output>(sampleAt, y, columns, radius, d, out);
            continue;
        }
        for (int x = 0; x < columns; ++x)
            out.push_back(radius == 0 ? Output(sampleAt(y, x))
                                      : Output(DirectQuotient(sampleAt, y, x, radius, d.u)));
    }
    return out;
}

}  // namespace reference
