// diffuse: explicit time steps of the diffusion (filter slot 172) on samples in 0..1, or on a
// float picture's samples as they are. The two
// solution buffers carry the one-sample margin the routine reads and never writes: it is the
// fixed boundary of the equation, built by the border rule from the picture.
#include <atomic>
#include <chrono>

#include "tools/band_threads.h"
#include "tools/channel_planes.h"
#include "tools/diffusion_coefficients.h"
#include "tools/filter_commands.h"

namespace quorvane_run {

namespace {

// All six planes share one row stride: the data and coefficient planes are laid out like the
// buffers, their margin unused.
MarginPlane<float> LikeBuffer(const std::vector<float>& samples, int width, int height) {
    return BuildMarginPlane<float>(width, height, EvenMargins(1), BorderMode::kZero,
                                   [&](int y, int x) { return samples[size_t(y) * size_t(width) + size_t(x)]; });
}

struct DiffusionPlanes {
    MarginPlane<float> buffers[2];
    MarginPlane<float> data, coefYY, coefXX, coefXY;
};

// Runs the steps on one band: buffers and planes addressed at the band's first row, its own
// index cell. Every band computes exactly the samples it would in a whole-plane call.
struct BandSolver {
    host::FilterDiffusionRoutine routine;
    DiffusionPlanes* planes;
    double timeStep, fidelity;
    std::atomic<long long>* busyNanoseconds;  // time inside the calls, summed over the bands

    void Run(const RowBand& band, int iterations, int32_t* indexCell) const {
        const auto start = std::chrono::steady_clock::now();
        float* buffers[2] = {planes->buffers[0].RowStart(band.firstRow),
                             planes->buffers[1].RowStart(band.firstRow)};
        routine(buffers, planes->data.RowStart(band.firstRow), planes->coefYY.RowStart(band.firstRow),
                planes->coefXX.RowStart(band.firstRow), planes->coefXY.RowStart(band.firstRow),
                band.rowCount, planes->data.width, planes->data.rowLength, iterations, timeStep,
                fidelity, indexCell);
        *busyNanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
    }
};

}  // namespace

bool DiffusePicture(ModuleSession& session, const RunOptions& options, Picture* picture,
                    RoutineTiming* timing, std::string* error) {
    const Picture& input = *picture;  // each channel is read before its result replaces it
    if (!RequireInstalled(session, host::kSlotDiffusion, error)) return false;
    if (!CheckPlaneSize(input, EvenMargins(1), 6 * sizeof(float), error)) return false;
    const DiffusionCoefficientPlanes coefficients =
        options.coefficients == DiffusionCoefficients::kEdge
            ? EdgeFollowingCoefficients(input, options.edgeContrast, options.tensorScale)
            : IsotropicCoefficients(input.width, input.height);
    DiffusionPlanes planes;
    planes.coefXX = LikeBuffer(coefficients.xx, input.width, input.height);
    planes.coefYY = LikeBuffer(coefficients.yy, input.width, input.height);
    planes.coefXY = LikeBuffer(coefficients.xy, input.width, input.height);

    *timing = RoutineTiming{};
    const std::vector<int> channels = ChannelsToFilter(input, options.filterAlpha);
    const std::vector<RowBand> bands = SplitIntoBands(input.height, options.threads);
    timing->bands = int(bands.size());
    timing->channels = int(channels.size());
    timing->outputSamples = double(input.width) * input.height * double(channels.size()) * options.iterations;
    std::atomic<long long> busyNanoseconds{0};
    const long startingSteps = host::Log().coreCalls[1];
    // Core routine 1 runs once per time step of every band.
    ProgressBar progress("diffuse", long(channels.size()) * long(bands.size()) * options.iterations,
                         [&]() -> long { return host::Log().coreCalls[1] - startingSteps; });
    const BandSolver solver{session.host.diffusion(), &planes, options.timeStep, options.fidelity,
                            &busyNanoseconds};
    for (int channel : channels) {
        planes.buffers[0] = ChannelPlane<float>(input, channel, EvenMargins(1), options.border);
        planes.buffers[1] = planes.buffers[0];
        planes.data = planes.buffers[0];  // the data plane f is the input itself
        std::vector<int32_t> indexCells(bands.size(), 0);
        const auto start = std::chrono::steady_clock::now();
        if (bands.size() == 1) {
            solver.Run(bands[0], options.iterations, &indexCells[0]);
        } else {
            // Each step reads the rows next to the band that other bands wrote in the step
            // before: the bands do one step each and wait for each other.
            RunBandsInLockstep(bands, options.iterations, [&](size_t band, int) {
                solver.Run(bands[band], 1, &indexCells[band]);
            });
        }
        timing->wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        timing->calls += bands.size() == 1 ? 1 : long(bands.size()) * options.iterations;
        const MarginPlane<float>& result = planes.buffers[indexCells[0] & 1];
        for (int y = 0; y < input.height; ++y)
            RoutineScale<float>::StoreRow(result.RowStart(y), channel, y, true, picture);
    }
    timing->routineSeconds = double(busyNanoseconds.load()) * 1e-9;
    return true;
}

}  // namespace quorvane_run
