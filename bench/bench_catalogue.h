// What the benchmarks measure: the parameters of every routine, the settings shared by a
// routine and its peers, and the naming that lets scripts/bench_report.py pair them up.
//
// Every benchmark is named family/implementation/parameter:value, for example
// "median8/ours/radius:3" beside "median8/opencv_medianBlur/radius:3", and reports the
// counter Mpix_per_s (output samples per second of thread CPU time, in millions).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// The routines, each with its family name in the benchmark names.
enum class Family { kMedian8, kMedian16, kSmooth16, kSmoothFloat, kConvolveDisc, kConvolveBox, kDiffusion };
constexpr Family kFamilies[] = {Family::kMedian8,      Family::kMedian16,     Family::kSmooth16,
                                Family::kSmoothFloat,  Family::kConvolveDisc, Family::kConvolveBox,
                                Family::kDiffusion};

inline const char* FamilyName(Family family) {
    switch (family) {
        case Family::kMedian8: return "median8";
        case Family::kMedian16: return "median16";
        case Family::kSmooth16: return "smooth16";
        case Family::kSmoothFloat: return "smooth_float";
        case Family::kConvolveDisc: return "convolve16_disc";
        case Family::kConvolveBox: return "convolve16_box";
        case Family::kDiffusion: return "diffusion";
    }
    return "unknown";
}

constexpr int kMedianRadii[] = {1, 2, 3, 5, 7, 8, 10, 12, 15, 30, 50, 127};
constexpr int kSmooth16Radii[] = {1, 2, 3, 5, 8};
constexpr int kSmoothFloatRadii[] = {1, 3, 7, 14, 15, 20, 30, 60};
constexpr int kDiscDiameters[] = {3, 9, 31, 63, 127};
constexpr int kDiffusionSteps = 10;

// 16-bit smoothing: a Gaussian weight table of the value difference with a standard
// deviation of a tenth of full scale; the 8-bit peer uses the same tenth of its range.
constexpr double kSmooth16Sigma = 3276.8;
constexpr double kSmooth8PeerSigma = 25.5;

// The host's weight table for the 16-bit smoothing, 2 x 32768 + 1 entries; the returned address
// is the entry for the difference 0.
inline const float* GaussianWeightTable() {
    static const std::vector<float> table = [] {
        std::vector<float> weights(2 * 32768 + 1);
        for (int d = -32768; d <= 32768; ++d)
            weights[size_t(d + 32768)] =
                float(std::exp(-0.5 * (d / kSmooth16Sigma) * (d / kSmooth16Sigma)));
        return weights;
    }();
    return table.data() + 32768;
}

// Float smoothing on the 0..1 scene: threshold 10 gives t = 10 x 2.5 / 255 = 0.098, about a
// tenth of the value range. The float peer's Gaussian has half that as its deviation, so that
// its weight is small where ours reaches 0.
constexpr int64_t kSmoothFloatThreshold = 10;
constexpr double kSmoothFloatHalfWidth = double(kSmoothFloatThreshold) * 2.5 / 255.0;
constexpr double kSmoothFloatPeerSigma = 0.5 * kSmoothFloatHalfWidth;

// A spatial deviation this large makes the peers' spatial weight flat over any window here,
// as ours is.
constexpr double kFlatSpatialSigma = 1e6;

// Diffusion: a stable explicit step for the tensor of bench/diffusion_planes.cpp.
constexpr double kDiffusionTimeStep = 0.5;
constexpr double kDiffusionFidelity = 0.05;
// The bytes one sample of one step must move: the current solution, the data plane and the
// three coefficient planes read, the next solution written (neighbours come from cache).
constexpr double kDiffusionBytesPerSample = 6 * sizeof(float);

inline std::string BenchmarkName(Family family, const std::string& implementation,
                                 const std::string& parameter, int value) {
    return std::string(FamilyName(family)) + "/" + implementation + "/" + parameter + ":" +
           std::to_string(value);
}

inline void Register(const std::string& name, std::function<void(benchmark::State&)> run) {
    benchmark::RegisterBenchmark(name.c_str(), [run](benchmark::State& state) { run(state); })
        ->Unit(benchmark::kMillisecond);
}

inline void ReportPixelRate(benchmark::State& state, double pixelsPerIteration) {
    state.counters["Mpix_per_s"] =
        benchmark::Counter(pixelsPerIteration * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

// Rows of the full-width scene for a slow peer or a plain reference, so that one call stays
// near `operations` window samples: megapixels per second do not depend on the row count, and
// a peer at 0.05 Mpix/s would take minutes over the whole scene.
inline int RowsForWork(double samplesPerOutput, int columns, int maxRows,
                       double operations = 1.5e9) {
    const double rows = operations / (samplesPerOutput * double(columns));
    return std::clamp(int(rows), std::min(16, maxRows), maxRows);
}

}  // namespace bench
