// quorvane._core: the module's routines on numpy arrays. The module is loaded and started once
// per process, on first use, through PluginMain and the test host, as the tool does; the
// routines then run from the filter table on disjoint bands of rows with the GIL released.
//
// Arguments arrive checked by quorvane/__init__.py (dtypes, dimensions, ranges, the scale's
// bound); what is left here is laying out the planes. A plane routine reads its window's
// margin around the rectangle it writes, so:
//   - where a channel's samples lie side by side and pass unchanged (2-D, unit column step,
//     any row stride including negative ones), the rectangle whose windows stay inside the
//     picture is read in place, without a copy, and only the frame around it (as wide as the
//     margin) is read from small planes whose margins the border rule fills;
//   - otherwise (channels last, column steps, the 'fit' scale) the channel is copied into one
//     plane with its margin.
// The destination is written in place under the same condition, else through a plane copied
// out at the end. Every plane is allocated before the first routine call, so a failed
// allocation leaves `out` untouched.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/filter_records.h"
#include "host/host_application.h"
#include "host/sparse_kernel.h"
#include "tools/band_threads.h"
#include "tools/diffusion_coefficients.h"
#include "tools/margin_planes.h"
#include "tools/module_session.h"
#include "tools/picture.h"
#include "tools/sample_scales.h"
#include "tools/smooth_weights.h"

namespace py = pybind11;
using quorvane_run::BorderMode;
using quorvane_run::Margins;
using quorvane_run::ModuleSession;

namespace {

// ---- the session ----------------------------------------------------------------------------

std::mutex g_sessionMutex;
std::string g_modulePath;
ModuleSession* g_session = nullptr;  // kept to the end of the process: the module stays loaded

ModuleSession& Session() {
    std::lock_guard<std::mutex> lock(g_sessionMutex);
    if (g_session != nullptr) return *g_session;
    if (g_modulePath.empty()) throw std::runtime_error("quorvane: no module file was configured");
    auto* session = new ModuleSession;
    std::string error;
    if (!quorvane_run::StartModuleSession(g_modulePath, session, &error)) {
        delete session;
        throw std::runtime_error("quorvane: cannot start the module: " + error);
    }
    g_session = session;
    return *g_session;
}

host::FilterPlaneRoutine PlaneRoutine(host::FilterSlot slot) {
    ModuleSession& session = Session();
    std::string error;
    if (!quorvane_run::RequireInstalled(session, slot, &error))
        throw std::runtime_error("quorvane: " + error);
    return session.host.filter(slot);
}

// The test host records the arguments of some host calls (the rectangle copies of radius 0);
// a long-lived process must not collect them.
void ForgetRecordedCalls() {
    host::HostLog& log = host::Log();
    std::lock_guard<std::mutex> lock(log.mutex);
    log.copyBytesCalls.clear();
    log.copyRectangleCalls.clear();
    log.fillCalls.clear();
    log.routine3Calls.clear();
    log.lookupCalls.clear();
}

// ---- views of numpy arrays ------------------------------------------------------------------

// One channel of a 2-D or channels-last 3-D array, in bytes.
struct ChannelView {
    char* origin = nullptr;
    int rows = 0, columns = 0;
    ptrdiff_t rowStep = 0, columnStep = 0;

    template <typename Sample>
    Sample at(int y, int x) const {
        Sample value;
        std::memcpy(&value, origin + ptrdiff_t(y) * rowStep + ptrdiff_t(x) * columnStep,
                    sizeof value);
        return value;
    }
    template <typename Sample>
    void put(int y, int x, Sample value) const {
        std::memcpy(origin + ptrdiff_t(y) * rowStep + ptrdiff_t(x) * columnStep, &value,
                    sizeof value);
    }
};

int Channels(const py::array& array) { return array.ndim() == 3 ? int(array.shape(2)) : 1; }

ChannelView Channel(const py::array& array, int channel) {
    ChannelView view;
    view.origin = static_cast<char*>(const_cast<void*>(array.data()));
    view.rows = int(array.shape(0));
    view.columns = int(array.shape(1));
    view.rowStep = array.strides(0);
    view.columnStep = array.strides(1);
    if (array.ndim() == 3) view.origin += ptrdiff_t(channel) * array.strides(2);
    return view;
}

// True when a routine can step through the channel's rows itself: samples side by side,
// aligned, rows a whole number of samples apart within the signed 32-bit byte stride.
template <typename Sample>
bool RoutineCanAddress(const ChannelView& view) {
    return view.columnStep == ptrdiff_t(sizeof(Sample)) &&
           reinterpret_cast<uintptr_t>(view.origin) % sizeof(Sample) == 0 &&
           view.rowStep % ptrdiff_t(sizeof(Sample)) == 0 &&
           view.rowStep <= std::numeric_limits<int32_t>::max() &&
           view.rowStep >= -ptrdiff_t(std::numeric_limits<int32_t>::max());
}

// ---- sample scales --------------------------------------------------------------------------

// How samples go to the routine and back: unchanged, or the 16-bit range mapped onto the
// module's 0..32768 as the tool maps 16-bit pictures.
enum class Scale { kNone, kFit };

template <typename Sample>
Sample ToRoutine(Sample value, Scale scale) {
    if constexpr (sizeof(Sample) == 2)
        if (scale == Scale::kFit) return quorvane_run::ToModuleScale(value, 65535);
    return value;
}
template <typename Sample>
Sample FromRoutine(Sample value, Scale scale) {
    if constexpr (sizeof(Sample) == 2)
        if (scale == Scale::kFit) return quorvane_run::FromModuleScale(value, 65535);
    return value;
}

// ---- planes with margins --------------------------------------------------------------------

// The source of the output rectangle rows y0.., columns x0.. of a channel with its margin,
// every sample taken from the channel by the border rule (so margins of frame pieces next to
// the picture's inside hold the picture's own samples).
template <typename Sample>
struct WindowPlane {
    int y0 = 0, x0 = 0, rows = 0, columns = 0;
    Margins margins;
    int rowLength = 0;
    std::vector<Sample> storage;

    const Sample* RowStart(int y) const {
        return storage.data() + ptrdiff_t(y + margins.top) * rowLength + margins.left;
    }
    int32_t StrideBytes() const { return int32_t(size_t(rowLength) * sizeof(Sample)); }
};

template <typename Sample>
WindowPlane<Sample> AllocateWindowPlane(int y0, int x0, int rows, int columns, const Margins& m) {
    WindowPlane<Sample> plane;
    plane.y0 = y0;
    plane.x0 = x0;
    plane.rows = rows;
    plane.columns = columns;
    plane.margins = m;
    const double rowBytes = (double(m.left) + columns + m.right) * sizeof(Sample);
    if (rowBytes > double(std::numeric_limits<int32_t>::max()))
        throw py::value_error(
            "the window's margin makes a row longer than the routines' 2 GiB "
            "stride; choose a smaller radius or kernel.");
    plane.rowLength = m.left + columns + m.right;
    plane.storage.resize(size_t(m.top + rows + m.bottom) * size_t(plane.rowLength));
    return plane;
}

template <typename Sample>
void FillWindowPlane(WindowPlane<Sample>& plane, const ChannelView& view, BorderMode border,
                     Scale scale) {
    const Margins& m = plane.margins;
    std::vector<int> columnSource(size_t(plane.rowLength));
    for (int i = 0; i < plane.rowLength; ++i)
        columnSource[size_t(i)] =
            quorvane_run::BorderSourceIndex(plane.x0 - m.left + i, view.columns, border);
    // The stored columns whose samples lie side by side in the array, copied row by row.
    const bool rowsCopy = scale == Scale::kNone && view.columnStep == ptrdiff_t(sizeof(Sample));
    int firstInside = 0, lastInside = -1;
    for (int j = 0; j < plane.rowLength; ++j)
        if (columnSource[size_t(j)] >= 0 && columnSource[size_t(j)] == plane.x0 - m.left + j) {
            if (lastInside < 0) firstInside = j;
            lastInside = j;
        }
    const int storedRows = m.top + plane.rows + m.bottom;
    for (int i = 0; i < storedRows; ++i) {
        Sample* row = plane.storage.data() + size_t(i) * size_t(plane.rowLength);
        const int sourceRow =
            quorvane_run::BorderSourceIndex(plane.y0 - m.top + i, view.rows, border);
        if (rowsCopy && sourceRow >= 0 && lastInside >= firstInside) {
            std::memcpy(row + firstInside,
                        view.origin + ptrdiff_t(sourceRow) * view.rowStep +
                            ptrdiff_t(columnSource[size_t(firstInside)]) * view.columnStep,
                        size_t(lastInside - firstInside + 1) * sizeof(Sample));
            for (int j = 0; j < plane.rowLength; ++j) {
                if (j == firstInside)
                    j = lastInside;
                else
                    row[j] = columnSource[size_t(j)] < 0
                                 ? Sample(0)
                                 : view.at<Sample>(sourceRow, columnSource[size_t(j)]);
            }
            continue;
        }
        for (int j = 0; j < plane.rowLength; ++j) {
            const int sourceColumn = columnSource[size_t(j)];
            row[j] = sourceRow < 0 || sourceColumn < 0
                         ? Sample(0)
                         : ToRoutine(view.at<Sample>(sourceRow, sourceColumn), scale);
        }
    }
}

// ---- running plane routines on bands --------------------------------------------------------

struct PlaneCall {
    const void* source;
    int32_t sourceStride;
    void* destination;
    int32_t destinationStride;
    int rows, columns;
};

// Cuts every call into at most `threads` bands of rows and runs them all, `threads` at once.
void RunCalls(host::FilterPlaneRoutine routine, const void* params,
              const std::vector<PlaneCall>& calls, int threads) {
    std::vector<PlaneCall> pieces;
    for (const PlaneCall& call : calls) {
        if (call.rows <= 0 || call.columns <= 0) continue;
        for (const quorvane_run::RowBand& band : quorvane_run::SplitIntoBands(call.rows, threads)) {
            PlaneCall piece = call;
            piece.source = static_cast<const char*>(call.source) +
                           ptrdiff_t(band.firstRow) * call.sourceStride;
            piece.destination = static_cast<char*>(call.destination) +
                                ptrdiff_t(band.firstRow) * call.destinationStride;
            piece.rows = band.rowCount;
            pieces.push_back(piece);
        }
    }
    const std::vector<quorvane_run::RowBand> work =
        quorvane_run::SplitIntoBands(int(pieces.size()), int(pieces.size()));
    quorvane_run::RunBands(
        work, threads,
        [&](const quorvane_run::RowBand& band) {
            const PlaneCall& p = pieces[size_t(band.firstRow)];
            routine(p.source, p.destination, p.rows, p.columns, p.sourceStride, p.destinationStride,
                    params);
        },
        nullptr);
}

// The destination of one channel: the output array itself, or a plane copied out afterwards.
template <typename Sample>
struct Destination {
    bool inPlace = false;
    std::vector<Sample> plane;  // rows x columns when not in place

    void* At(const ChannelView& out, int y, int x) {
        if (inPlace) return out.origin + ptrdiff_t(y) * out.rowStep + ptrdiff_t(x) * out.columnStep;
        return plane.data() + size_t(y) * size_t(out.columns) + size_t(x);
    }
    int32_t Stride(const ChannelView& out) const {
        return inPlace ? int32_t(out.rowStep) : int32_t(size_t(out.columns) * sizeof(Sample));
    }
    void CopyOut(const ChannelView& out, Scale scale) const {
        if (inPlace) return;
        if (scale == Scale::kNone && out.columnStep == ptrdiff_t(sizeof(Sample))) {
            for (int y = 0; y < out.rows; ++y)
                std::memcpy(out.origin + ptrdiff_t(y) * out.rowStep,
                            plane.data() + size_t(y) * size_t(out.columns),
                            size_t(out.columns) * sizeof(Sample));
            return;
        }
        for (int y = 0; y < out.rows; ++y)
            for (int x = 0; x < out.columns; ++x)
                out.put<Sample>(
                    y, x, FromRoutine(plane[size_t(y) * size_t(out.columns) + size_t(x)], scale));
    }
};

// The pieces one channel is computed in: the inside read in place where it can be, and the
// planes of the frame around it (or one plane of the whole channel).
template <typename Sample>
struct ChannelLayout {
    bool insideInPlace = false;
    int insideRows = 0, insideColumns = 0;
    std::vector<WindowPlane<Sample>> planes;
};

template <typename Sample>
ChannelLayout<Sample> LayOut(const ChannelView& view, const Margins& m, bool sourceInPlace) {
    ChannelLayout<Sample> layout;
    const int rows = view.rows, columns = view.columns;
    layout.insideRows = rows - m.top - m.bottom;
    layout.insideColumns = columns - m.left - m.right;
    layout.insideInPlace = sourceInPlace && layout.insideRows > 0 && layout.insideColumns > 0;
    if (!layout.insideInPlace) {
        layout.planes.push_back(AllocateWindowPlane<Sample>(0, 0, rows, columns, m));
        return layout;
    }
    const int bottomStart = rows - m.bottom, rightStart = columns - m.right;
    if (m.top > 0) layout.planes.push_back(AllocateWindowPlane<Sample>(0, 0, m.top, columns, m));
    if (m.bottom > 0)
        layout.planes.push_back(AllocateWindowPlane<Sample>(bottomStart, 0, m.bottom, columns, m));
    if (m.left > 0)
        layout.planes.push_back(
            AllocateWindowPlane<Sample>(m.top, 0, layout.insideRows, m.left, m));
    if (m.right > 0)
        layout.planes.push_back(
            AllocateWindowPlane<Sample>(m.top, rightStart, layout.insideRows, m.right, m));
    return layout;
}

template <typename Sample>
void RunPlaneRoutine(host::FilterSlot slot, const void* params, const py::array& image,
                     const py::array& out, const Margins& margins, BorderMode border, int threads,
                     Scale scale) {
    const host::FilterPlaneRoutine routine = PlaneRoutine(slot);
    const int channels = Channels(image);
    const ChannelView firstSource = Channel(image, 0), firstOut = Channel(out, 0);
    // Every channel of an array shares its steps and alignment, so one layout serves them all.
    const bool sourceInPlace = scale == Scale::kNone && RoutineCanAddress<Sample>(firstSource);
    Destination<Sample> destination;
    destination.inPlace = scale == Scale::kNone && RoutineCanAddress<Sample>(firstOut);
    ChannelLayout<Sample> layout;
    {
        // Allocation holds the GIL: a failure becomes MemoryError before anything is written.
        layout = LayOut<Sample>(firstSource, margins, sourceInPlace);
        if (!destination.inPlace)
            destination.plane.resize(size_t(firstOut.rows) * size_t(firstOut.columns));
    }
    py::gil_scoped_release release;
    for (int channel = 0; channel < channels; ++channel) {
        const ChannelView source = Channel(image, channel), target = Channel(out, channel);
        std::vector<PlaneCall> calls;
        if (layout.insideInPlace)
            calls.push_back(PlaneCall{
                source.origin + ptrdiff_t(margins.top) * source.rowStep +
                    ptrdiff_t(margins.left) * ptrdiff_t(sizeof(Sample)),
                int32_t(source.rowStep), destination.At(target, margins.top, margins.left),
                destination.Stride(target), layout.insideRows, layout.insideColumns});
        for (WindowPlane<Sample>& plane : layout.planes) {
            FillWindowPlane(plane, source, border, scale);
            calls.push_back(PlaneCall{plane.RowStart(0), plane.StrideBytes(),
                                      destination.At(target, plane.y0, plane.x0),
                                      destination.Stride(target), plane.rows, plane.columns});
        }
        RunCalls(routine, params, calls, threads);
        destination.CopyOut(target, scale);
    }
    ForgetRecordedCalls();
}

BorderMode Border(int code) { return static_cast<BorderMode>(code); }
Scale ScaleOf(bool fit) { return fit ? Scale::kFit : Scale::kNone; }

// ---- the functions --------------------------------------------------------------------------

void Median(const py::array& image, const py::array& out, int radius, int border, int threads,
            bool fit) {
    const host::MedianParamsRecord params = host::MakeMedianParams(radius);
    const Margins margins = quorvane_run::EvenMargins(radius);
    if (image.itemsize() == 1)
        RunPlaneRoutine<uint8_t>(host::kSlotMedian8, &params, image, out, margins, Border(border),
                                 threads, Scale::kNone);
    else
        RunPlaneRoutine<uint16_t>(host::kSlotMedian16, &params, image, out, margins, Border(border),
                                  threads, ScaleOf(fit));
}

void Smooth(const py::array& image, const py::array& out, int radius, int shape, double width,
            int border, int threads, bool fit) {
    const std::vector<float> weights = quorvane_run::BuildWeightTable(
        quorvane_run::WeightTableShape{static_cast<quorvane_run::WeightShape>(shape), width});
    const host::RangeSmooth16ParamsRecord params =
        host::MakeRangeSmooth16Params(radius, weights.data() + quorvane_run::kModuleFullScale);
    RunPlaneRoutine<uint16_t>(host::kSlotSmooth16, &params, image, out,
                              quorvane_run::EvenMargins(radius), Border(border), threads,
                              ScaleOf(fit));
}

void SmoothFloat(const py::array& image, const py::array& out, int radius, int64_t threshold,
                 int border, int threads) {
    const host::RangeSmoothFloatParamsRecord params =
        host::MakeRangeSmoothFloatParams(radius, threshold);
    RunPlaneRoutine<float>(host::kSlotSmoothFloat, &params, image, out,
                           quorvane_run::EvenMargins(radius), Border(border), threads,
                           Scale::kNone);
}

// `weights`: a C-contiguous 2-D uint8 array; divisor 1 .. 2^32 - 1.
void Convolve(const py::array& image, const py::array& out, const py::array& weights,
              uint32_t divisor, int border, int threads, bool fit) {
    host::SparseKernel kernel;
    kernel.rows = int(weights.shape(0));
    kernel.columns = int(weights.shape(1));
    const auto* first = static_cast<const uint8_t*>(weights.data());
    kernel.weights.assign(first, first + size_t(kernel.rows) * size_t(kernel.columns));
    kernel.divisor = divisor;
    host::BuildSparseKernel(kernel);
    const host::ConvolutionParamsRecord params = host::MakeConvolutionParams(&kernel.record);
    // The anchor (row kh >> 1, column kw >> 1) lies on the output sample.
    const Margins margins{kernel.rows >> 1, kernel.rows - 1 - (kernel.rows >> 1),
                          kernel.columns >> 1, kernel.columns - 1 - (kernel.columns >> 1)};
    RunPlaneRoutine<uint16_t>(host::kSlotConvolve16, &params, image, out, margins, Border(border),
                              threads, ScaleOf(fit));
}

// The diffusion's six planes share one row stride: the solution buffers carry the one-sample
// margin (the equation's fixed boundary, from the border rule), the other planes are laid out
// alike with their margin unused.
struct DiffusionPlanes {
    WindowPlane<float> buffers[2];
    WindowPlane<float> data, coefYY, coefXX, coefXY;
};

// A plane laid out like the buffers: `samples` (rows x columns, row by row), or every sample
// `value` when there are none.
WindowPlane<float> LikeBuffer(const float* samples, float value, int rows, int columns) {
    WindowPlane<float> plane =
        AllocateWindowPlane<float>(0, 0, rows, columns, quorvane_run::EvenMargins(1));
    for (int y = 0; y < rows; ++y) {
        float* row = plane.storage.data() + size_t(y + 1) * size_t(plane.rowLength) + 1;
        if (samples == nullptr)
            std::fill(row, row + columns, value);
        else
            std::memcpy(row, samples + size_t(y) * size_t(columns), size_t(columns) * sizeof(float));
    }
    return plane;
}

// coefficients: 0 isotropic, 1 edge-following (contrast, tensorScale), 2 the three given
// C-contiguous float32 planes xx, yy, xy.
void Diffuse(const py::array& image, const py::array& out, int steps, int coefficients,
             double contrast, double tensorScale, const py::object& given, double timeStep,
             double fidelity, int border, int threads) {
    ModuleSession& session = Session();
    std::string error;
    if (!quorvane_run::RequireInstalled(session, host::kSlotDiffusion, &error))
        throw std::runtime_error("quorvane: " + error);
    const host::FilterDiffusionRoutine routine = session.host.diffusion();
    const int channels = Channels(image);
    const int rows = int(image.shape(0)), columns = int(image.shape(1));

    DiffusionPlanes planes;
    if (coefficients == 0) {  // the heat equation
        planes.coefXX = LikeBuffer(nullptr, 1.0f, rows, columns);
        planes.coefYY = LikeBuffer(nullptr, 1.0f, rows, columns);
        planes.coefXY = LikeBuffer(nullptr, 0.0f, rows, columns);
    } else if (coefficients == 1) {
        quorvane_run::Picture picture =
            quorvane_run::BlankPicture(columns, rows, channels, quorvane_run::kFloatDepth);
        for (int c = 0; c < channels; ++c) {
            const ChannelView view = Channel(image, c);
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < columns; ++x)
                    picture.floats[picture.Index(y, x, c)] = view.at<float>(y, x);
        }
        const quorvane_run::DiffusionCoefficientPlanes edge =
            quorvane_run::EdgeFollowingCoefficients(picture, contrast, tensorScale);
        planes.coefXX = LikeBuffer(edge.xx.data(), 0.0f, rows, columns);
        planes.coefYY = LikeBuffer(edge.yy.data(), 0.0f, rows, columns);
        planes.coefXY = LikeBuffer(edge.xy.data(), 0.0f, rows, columns);
    } else {
        const py::tuple given3 = given.cast<py::tuple>();
        WindowPlane<float>* targets[3] = {&planes.coefXX, &planes.coefYY, &planes.coefXY};
        for (int i = 0; i < 3; ++i) {
            const py::array plane = given3[size_t(i)].cast<py::array>();
            *targets[i] = LikeBuffer(static_cast<const float*>(plane.data()), 0.0f, rows, columns);
        }
    }
    for (WindowPlane<float>& plane : planes.buffers)
        plane = AllocateWindowPlane<float>(0, 0, rows, columns, quorvane_run::EvenMargins(1));
    planes.data = planes.buffers[0];
    const std::vector<quorvane_run::RowBand> bands = quorvane_run::SplitIntoBands(rows, threads);

    py::gil_scoped_release release;
    for (int channel = 0; channel < channels; ++channel) {
        const ChannelView source = Channel(image, channel), target = Channel(out, channel);
        FillWindowPlane(planes.buffers[0], source, Border(border), Scale::kNone);
        planes.buffers[1].storage = planes.buffers[0].storage;
        planes.data.storage = planes.buffers[0].storage;
        std::vector<int32_t> indexCells(bands.size(), 0);
        auto run = [&](size_t band, int iterations) {
            const int first = bands[band].firstRow;
            auto at = [&](WindowPlane<float>& plane) {
                return plane.storage.data() + size_t(first + 1) * size_t(plane.rowLength) + 1;
            };
            float* buffers[2] = {at(planes.buffers[0]), at(planes.buffers[1])};
            routine(buffers, at(planes.data), at(planes.coefYY), at(planes.coefXX),
                    at(planes.coefXY), bands[band].rowCount, columns, planes.data.rowLength,
                    iterations, timeStep, fidelity, &indexCells[band]);
        };
        if (bands.size() == 1) {
            run(0, steps);
        } else {
            // A step reads the rows next to its band that other bands wrote in the step before.
            quorvane_run::RunBandsInLockstep(bands, steps, [&](size_t band, int) { run(band, 1); });
        }
        const WindowPlane<float>& result = planes.buffers[indexCells[0] & 1];
        for (int y = 0; y < rows; ++y) {
            if (target.columnStep == ptrdiff_t(sizeof(float))) {
                std::memcpy(target.origin + ptrdiff_t(y) * target.rowStep, result.RowStart(y),
                            size_t(columns) * sizeof(float));
                continue;
            }
            for (int x = 0; x < columns; ++x) target.put<float>(y, x, result.RowStart(y)[x]);
        }
    }
    ForgetRecordedCalls();
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The module's routines on numpy arrays; use the functions of `quorvane`.";
    m.def("configure", [](const std::string& path) {
        std::lock_guard<std::mutex> lock(g_sessionMutex);
        g_modulePath = path;
    });
    m.def("module_path", [] {
        std::lock_guard<std::mutex> lock(g_sessionMutex);
        return g_modulePath;
    });
    m.def("start", [] { Session(); });
    m.def("median", &Median);
    m.def("smooth", &Smooth);
    m.def("smooth_float", &SmoothFloat);
    m.def("convolve", &Convolve);
    m.def("diffuse", &Diffuse);
}
