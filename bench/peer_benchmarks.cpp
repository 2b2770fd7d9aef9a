// The peers a user would pick instead, in the same binary and run: OpenCV's median, bilateral
// filter, filter2D and box filter, single-threaded on the same scene, and for the diffusion the
// memory-bandwidth bound: the samples per second a step could reach if it did nothing but
// move its bytes at the speed of a plain copy, of a triad, or of its own five reads and one
// write.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_catalogue.h"
#include "bench/bench_scene.h"
#include "bench/benchmark_sets.h"
#include "bench/diffusion_planes.h"
#include "host/sparse_kernel.h"

namespace bench {

namespace {

// The first `rows` rows of the scene's rectangle, margin left out: OpenCV makes its own
// border (replicated) as a user's call would.
template <typename Sample>
cv::Mat SceneRectangle(const ScenePlane<Sample>& scene, int type, int rows) {
    return cv::Mat(rows, scene.columns, type, const_cast<Sample*>(scene.origin()),
                   size_t(scene.StrideBytes()));
}

// Runs `filter` on the source once per iteration and reports the rate of its output samples.
template <typename Filter>
void RunPeer(benchmark::State& state, const cv::Mat& source, Filter filter) {
    cv::Mat destination(source.size(), source.type());
    for (auto _ : state) {
        filter(source, destination);
        benchmark::ClobberMemory();
    }
    if (source.rows < kSceneRows) state.SetLabel("first " + std::to_string(source.rows) + " rows");
    ReportPixelRate(state, double(source.rows) * source.cols);
}

void MedianBlur(benchmark::State& state, const cv::Mat& source, int radius) {
    RunPeer(state, source, [radius](const cv::Mat& from, cv::Mat& to) {
        cv::medianBlur(from, to, 2 * radius + 1);
    });
}

// OpenCV's window is the disc of radius d / 2 inside the d x d square.
double BilateralWindowSamples(int diameter) { return 0.785 * diameter * diameter; }

void Bilateral(benchmark::State& state, const cv::Mat& source, int radius, double sigmaColor) {
    const int diameter = 2 * radius + 1;
    RunPeer(state, source, [diameter, sigmaColor](const cv::Mat& from, cv::Mat& to) {
        cv::bilateralFilter(from, to, diameter, sigmaColor, kFlatSpatialSigma, cv::BORDER_REPLICATE);
    });
}

// The module's kernel as OpenCV takes it: each weight over the divisor, anchored at the centre.
cv::Mat KernelMatrix(Family shape, int diameter) {
    host::SparseKernel kernel;
    if (shape == Family::kConvolveDisc)
        host::MakeDiscKernel(kernel, diameter);
    else
        host::MakeBoxKernel(kernel, diameter, diameter);
    cv::Mat matrix(kernel.rows, kernel.columns, CV_32F);
    for (int k = 0; k < kernel.rows; ++k)
        for (int m = 0; m < kernel.columns; ++m)
            matrix.at<float>(k, m) = float(host::KernelWeight(kernel, k, m)) / float(kernel.divisor);
    return matrix;
}

void Filter2D(benchmark::State& state, Family shape, int diameter) {
    const cv::Mat kernel = KernelMatrix(shape, diameter);
    RunPeer(state, SceneRectangle(Scene16(), CV_16UC1, kSceneRows),
            [&kernel](const cv::Mat& from, cv::Mat& to) {
                cv::filter2D(from, to, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
            });
}

void BoxFilter(benchmark::State& state, int diameter) {
    RunPeer(state, SceneRectangle(Scene16(), CV_16UC1, kSceneRows),
            [diameter](const cv::Mat& from, cv::Mat& to) {
                cv::boxFilter(from, to, -1, cv::Size(diameter, diameter), cv::Point(-1, -1), true,
                              cv::BORDER_REPLICATE);
            });
}

// Streams well beyond the last-level cache, as the diffusion's six planes of 16 MiB are.
constexpr size_t kStreamSamples = size_t(16) << 20;  // 64 MiB of floats per stream

void ReportBandwidth(benchmark::State& state, double bytesPerIteration) {
    state.counters["GB_per_s"] =
        benchmark::Counter(bytesPerIteration * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
    ReportPixelRate(state, bytesPerIteration / kDiffusionBytesPerSample);
}

void CopyBound(benchmark::State& state) {
    std::vector<float> from(kStreamSamples, 0.5f), to(kStreamSamples, 0.0f);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kStreamSamples * sizeof(float));
        benchmark::ClobberMemory();
    }
    ReportBandwidth(state, 2.0 * kStreamSamples * sizeof(float));
}

void TriadBound(benchmark::State& state) {
    std::vector<float> a(kStreamSamples, 0.0f), b(kStreamSamples, 0.5f), c(kStreamSamples, 0.25f);
    const float scale = 0.75f;
    for (auto _ : state) {
        for (size_t i = 0; i < kStreamSamples; ++i) a[i] = b[i] + scale * c[i];
        benchmark::ClobberMemory();
    }
    ReportBandwidth(state, 3.0 * kStreamSamples * sizeof(float));
}

// The step's own traffic without its arithmetic, on the diffusion's own planes: five read
// (solution, data, three coefficients), one written. Reads cost less than the write-allocate
// and write-back of a copy or a triad, so this bound is the tightest of the three.
void SixStreamBound(benchmark::State& state) {
    DiffusionPlanes& planes = SceneDiffusionPlanes();
    const size_t samples = planes.data.size();
    float* out = planes.solution[1].data();
    const float *a = planes.solution[0].data(), *b = planes.data.data(),
                *c = planes.coefYY.data(), *d = planes.coefXX.data(), *e = planes.coefXY.data();
    for (auto _ : state) {
        for (size_t i = 0; i < samples; ++i) out[i] = ((a[i] + b[i]) + (c[i] + d[i])) + e[i];
        benchmark::ClobberMemory();
    }
    // The module's benchmark goes on from whatever the buffers hold: give it back a solution.
    planes.solution[1] = planes.solution[0];
    ReportBandwidth(state, 6.0 * double(samples) * sizeof(float));
}

}  // namespace

void RegisterPeerBenchmarks(Family family) {
    switch (family) {
        case Family::kMedian8:
            for (int r : kMedianRadii)
                Register(BenchmarkName(family, "opencv_medianBlur", "radius", r),
                         [r](benchmark::State& s) {
                             MedianBlur(s, SceneRectangle(Scene8(), CV_8UC1, kSceneRows), r);
                         });
            break;
        case Family::kMedian16:
            for (int r : {1, 2})  // the only sizes OpenCV's median takes for 16-bit samples
                Register(BenchmarkName(family, "opencv_medianBlur", "radius", r),
                         [r](benchmark::State& s) {
                             MedianBlur(s, SceneRectangle(Scene16(), CV_16UC1, kSceneRows), r);
                         });
            // Above 5 x 5 no peer takes 16-bit samples: the 8-bit median on the 8-bit scene
            // at the same window is the yardstick.
            for (int r : kMedianRadii)
                if (r >= 3)
                    Register(BenchmarkName(family, "opencv_medianBlur_8u", "radius", r),
                             [r](benchmark::State& s) {
                                 MedianBlur(s, SceneRectangle(Scene8(), CV_8UC1, kSceneRows), r);
                             });
            break;
        case Family::kSmooth16:
            for (int r : kSmooth16Radii)
                Register(BenchmarkName(family, "opencv_bilateral_8u", "radius", r),
                         [r](benchmark::State& s) {
                             const int rows = RowsForWork(BilateralWindowSamples(2 * r + 1),
                                                          kSceneColumns, kSceneRows);
                             Bilateral(s, SceneRectangle(Scene8(), CV_8UC1, rows), r,
                                       kSmooth8PeerSigma);
                         });
            break;
        case Family::kSmoothFloat:
            for (int r : kSmoothFloatRadii)
                Register(BenchmarkName(family, "opencv_bilateral_32f", "radius", r),
                         [r](benchmark::State& s) {
                             const int rows = RowsForWork(BilateralWindowSamples(2 * r + 1),
                                                          kSceneColumns, kSceneRows);
                             Bilateral(s, SceneRectangle(SceneFloat(), CV_32FC1, rows), r,
                                       kSmoothFloatPeerSigma);
                         });
            break;
        case Family::kConvolveDisc:
        case Family::kConvolveBox:
            for (int d : kDiscDiameters)
                Register(BenchmarkName(family, "opencv_filter2D", "diameter", d),
                         [family, d](benchmark::State& s) { Filter2D(s, family, d); });
            if (family == Family::kConvolveBox)
                for (int d : kDiscDiameters)
                    Register(BenchmarkName(family, "opencv_boxFilter", "diameter", d),
                             [d](benchmark::State& s) { BoxFilter(s, d); });
            break;
        case Family::kDiffusion:
            Register(BenchmarkName(family, "bound_copy", "steps", kDiffusionSteps), CopyBound);
            Register(BenchmarkName(family, "bound_triad", "steps", kDiffusionSteps), TriadBound);
            Register(BenchmarkName(family, "bound_six_streams", "steps", kDiffusionSteps),
                     SixStreamBound);
            break;
    }
}

}  // namespace bench
