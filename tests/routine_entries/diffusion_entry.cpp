// Filter slot 172, the diffusion iteration: six float planes with one stride. It reads the
// current buffer with a margin of one sample on every side, corners included, and the data and
// coefficient planes on the rectangle only; it writes the other buffer's rectangle, and since
// the buffers take turns, both buffers have the margined footprint. Rows or columns of 0 or less
// read and write no plane, and iterations of 0 or less touch nothing at all.
#include <cmath>

#include "tests/reference/diffusion_reference.h"
#include "tests/routine_entries/routine_entries.h"
#include "tests/support/plane_routine_entry.h"

namespace testing_support {

namespace {

// The request's content holds one of these values. DecodeDiffusion picks it as a number from 0 to
// 4, so a new value needs a wider range there.
enum Coefficients {
    kRandomCoefficients,
    kZeroCoefficients,
    kHugeCoefficients,
    kHorizontalOnly,
    kNotFinite
};
// The order matters: planes up to kBuffer1 get the margin, planes up to kData get picture samples
// and the rest coefficients, and kBuffer0 + k selects a buffer by the index cell. kPlaneNames
// follows the same order.
enum PlaneIndex { kBuffer0, kBuffer1, kData, kCoefYY, kCoefXX, kCoefXY, kPlaneCount };
const char* const kPlaneNames[kPlaneCount] = {"buffer 0", "buffer 1", "data",
                                              "coefYY",   "coefXX",   "coefXY"};

// The routine is handed these values as they stand, while Simulate narrows them to float for the
// reference.
struct StepFactors {
    double timeStep, fidelity;
};
// request.option is an index into this list and the cases name entries by number, such as 5 for
// the time step of 1e30, so new entries belong at the end. The fidelity of 1e-40 lies below the
// smallest normal float, about 1.18e-38, and becomes subnormal when narrowed.
const StepFactors kStepFactors[] = {{0.25, 0.1}, {1.0, 1.0},  {0.1, 0.0},    {0.2, 2.0},
                                    {-0.3, 0.5}, {1e30, 1.0}, {0.125, 1e-40}};
constexpr int kStepFactorCount = int(std::size(kStepFactors));

// When this is false the planes get empty footprints and Simulate computes no samples, so no code
// may index them. The index cell is a separate matter: it still changes when only the rows or
// columns are 0 or less.
bool ReadsPlanes(const Request& request) {
    return request.parameter > 0 && request.rows > 0 && request.columns > 0;
}

float DrawSample(const Request& request, PlaneIndex plane, bool inMargin, SampleSource& samples) {
    // The shift keeps the upper 53 bits of a draw, as many as a double holds exactly, and the
    // factor scales them to the range from 0 to just below 1.
    const double unit = double(samples.Next() >> 11) * 0x1.0p-53;
    // Margin samples range from -2 to 2 and those inside from 0 to 1, so a margin that is read
    // wrongly tends to show in the result: a unit of 0.25 gives -1 in the margin and 0.25 inside.
    if (plane <= kData) return float(inMargin ? unit * 4.0 - 2.0 : unit);
    switch (request.content) {
        case kZeroCoefficients: return 0.0f;
        // Each coefficient still fits a float, whose largest value is about 3.4e38, but sums and
        // products of such values can overflow to infinity.
        case kHugeCoefficients: return float(unit * 3e38);
        case kHorizontalOnly: return plane == kCoefXX ? 1.0f : 0.0f;
        case kNotFinite:  // the one NaN the step itself makes (sample_bits.h)
            // About one coefficient in ten is the NaN, decided by a second draw that the other
            // contents do not make.
            if (samples.Between(0, 9) == 0) return DefaultNaN<float>();
            return float(unit * 0.25);
        default: return float(unit * 0.25);
    }
}

// The stored footprint samples of a plane, to simulate the steps and to check after the call.
struct PlaneCopy {
    Footprint footprint;
    std::vector<float> samples;
    // Rows lie one after another, margins included. With a margin of 1 around 9 columns a row has
    // 11 samples, so at(0, 0) is sample (0 + 1) * 11 + (0 + 1) = 12. There is no range check, so
    // the position must lie in the footprint.
    float& at(int y, int x) {
        return samples[size_t(y - footprint.firstRow) * size_t(footprint.columns()) +
                       size_t(x - footprint.firstColumn)];
    }
};

PlaneCopy CopyOf(const GuardedPlane& plane) {
    // The samples are appended row by row from the footprint's first row, the order PlaneCopy::at
    // expects. An empty footprint gives an empty copy.
    PlaneCopy copy{plane.footprint(), {}};
    const Footprint& f = plane.footprint();
    if (!f.empty())
        for (int y = f.firstRow; y <= f.lastRow; ++y)
            for (int x = f.firstColumn; x <= f.lastColumn; ++x)
                copy.samples.push_back(plane.get<float>(y, x));
    return copy;
}

// What the call must leave: both buffers and the index cell after `iterations` reference steps
// from the state before the call.
void Simulate(const Request& request, std::vector<PlaneCopy>& planes, int32_t* cell) {
    // Without iterations the cell keeps its value, even one such as 3. After one step or more it
    // is 0 or 1.
    if (request.parameter <= 0) return;
    int k = *cell & 1;  // a value other than 0 or 1 is read as its lowest bit
    const float timeStep = float(kStepFactors[request.option].timeStep);
    const float fidelity = float(kStepFactors[request.option].fidelity);
    for (int32_t step = 0; step < request.parameter; ++step) {
        // The buffers take turns: from cell 1, two steps write buffer 0 and then buffer 1, and the
        // cell ends at 1 again.
        const int next = 1 - k;
        if (ReadsPlanes(request)) {
            PlaneCopy& current = planes[size_t(kBuffer0 + k)];
            reference::DiffusionInputs in{[&](int y, int x) { return current.at(y, x); },
                                          [&](int y, int x) { return planes[kData].at(y, x); },
                                          [&](int y, int x) { return planes[kCoefYY].at(y, x); },
                                          [&](int y, int x) { return planes[kCoefXX].at(y, x); },
                                          [&](int y, int x) { return planes[kCoefXY].at(y, x); }};
            // The step yields a rectangle without margins, and only the rectangle of the next
            // buffer is overwritten. Its margin keeps the samples it had before the call, and the
            // following step reads them there.
            const std::vector<float> result =
                reference::DiffusionStep(in, request.rows, request.columns, timeStep, fidelity);
            for (int y = 0; y < request.rows; ++y)
                for (int x = 0; x < request.columns; ++x)
                    planes[size_t(kBuffer0 + next)].at(y, x) =
                        result[size_t(y) * size_t(request.columns) + size_t(x)];
        }
        // The cell turns over outside the condition, so it also does so for requests whose planes
        // are empty.
        k = next;
    }
    *cell = k;
}

// The state the routine receives by address: the pair of buffer pointers, and the cell it reads
// and updates. It lives on the heap so that the addresses stay valid after PrepareDiffusion has
// returned.
struct DiffusionCall {
    float* buffers[2];
    int32_t cell;
};

PreparedCall PrepareDiffusion(host::HostApplication& host, const Request& request,
                              GuardPlacement placement, SampleSource& samples) {
    const bool reads = ReadsPlanes(request);
    const Footprint margined =
        reads ? MarginFootprint(request.rows, request.columns, 1, 1, 1, 1) : Footprint{};
    const Footprint rectangle =
        reads ? RectangleFootprint(request.rows, request.columns) : Footprint{};
    // One stride for all six planes: the one the margined rows need, with the source's padding
    // after them where the placement leaves the stride free.
    const int64_t padded =
        PaddedStride(placement, margined, sizeof(float), request.sourcePadding);
    const int64_t stride =
        !reads        ? int64_t(request.columns + 2 > 0 ? request.columns + 2 : 8) * 4
        : padded != 0 ? padded
                      : GuardedStride(placement, size_t(request.columns + 2) * sizeof(float));
    PreparedCall prepared;
    for (int plane = 0; plane < kPlaneCount; ++plane)
        prepared.planes.push_back(std::make_unique<GuardedPlane>(
            kPlaneNames[plane], sizeof(float), plane <= kBuffer1 ? margined : rectangle, placement,
            request.sourceBottomUp, stride));
    std::vector<GuardedPlane*> planes;
    for (auto& plane : prepared.planes) planes.push_back(plane.get());
    for (int plane = 0; plane < kPlaneCount; ++plane) {
        const Footprint& f = planes[size_t(plane)]->footprint();
        if (f.empty()) continue;
        for (int y = f.firstRow; y <= f.lastRow; ++y)
            for (int x = f.firstColumn; x <= f.lastColumn; ++x) {
                const bool inMargin = y < 0 || y >= request.rows || x < 0 || x >= request.columns;
                planes[size_t(plane)]->set<float>(
                    y, x, DrawSample(request, PlaneIndex(plane), inMargin, samples));
            }
    }
    auto call = std::make_shared<DiffusionCall>();
    call->buffers[0] = reinterpret_cast<float*>(planes[kBuffer0]->origin());
    call->buffers[1] = reinterpret_cast<float*>(planes[kBuffer1]->origin());
    call->cell = int32_t(request.seed % 4);  // 2 and 3 lie outside the contract
    const int32_t strideSamples = int32_t(planes[kBuffer0]->stride() / 4);
    const StepFactors factors = kStepFactors[request.option];
    const host::FilterDiffusionRoutine routine = host.diffusion();
    DiffusionCall* c = call.get();
    prepared.call = [=] {
        routine(c->buffers, reinterpret_cast<const float*>(planes[kData]->origin()),
                reinterpret_cast<const float*>(planes[kCoefYY]->origin()),
                reinterpret_cast<const float*>(planes[kCoefXX]->origin()),
                reinterpret_cast<const float*>(planes[kCoefXY]->origin()), request.rows,
                request.columns, strideSamples, request.parameter, factors.timeStep,
                factors.fidelity, &c->cell);
    };
    auto before = std::make_shared<std::vector<PlaneCopy>>();
    for (GuardedPlane* plane : planes) before->push_back(CopyOf(*plane));
    prepared.check = [=](std::vector<std::string>& problems) {
        std::vector<PlaneCopy> expected = *before;
        int32_t expectedCell = int32_t(request.seed % 4);
        Simulate(request, expected, &expectedCell);
        if (c->cell != expectedCell)
            problems.push_back("index cell " + std::to_string(c->cell) + ", expected " +
                               std::to_string(expectedCell));
        for (int plane = 0; plane < kPlaneCount; ++plane) {
            std::string where;
            if (!planes[size_t(plane)]->CanaryIntact(&where)) problems.push_back(where);
            const PlaneCopy got = CopyOf(*planes[size_t(plane)]);
            int mismatches = 0;
            for (size_t i = 0; i < got.samples.size(); ++i) {
                if (SameSample(got.samples[i], expected[size_t(plane)].samples[i])) continue;
                const int columns = got.footprint.columns();
                if (++mismatches <= 5)
                    problems.push_back(
                        std::string(kPlaneNames[plane]) + " row " +
                        std::to_string(got.footprint.firstRow + int(i) / columns) + ", column " +
                        std::to_string(got.footprint.firstColumn + int(i) % columns) + ": got " +
                        SampleText(got.samples[i]) + ", reference " +
                        SampleText(expected[size_t(plane)].samples[i]));
            }
            if (mismatches > 5)
                problems.push_back(std::to_string(mismatches) + " samples of " +
                                   kPlaneNames[plane] + " differ");
        }
    };
    prepared.keep = call;
    return prepared;
}

std::vector<Request> DiffusionCases() {
    // `factors` is an index into kStepFactors. `cell` is stored as the seed, because
    // PrepareDiffusion takes the starting cell from the seed modulo 4.
    auto steps = [](const char* name, int rows, int columns, int iterations, int factors = 0,
                    int coefficients = kRandomCoefficients, uint64_t cell = 0) {
        Request request = MakeRequest(name, rows, columns, iterations, coefficients);
        request.option = factors;
        request.seed = cell;
        return request;
    };
    std::vector<Request> cases = {
        steps("one_step", 4, 9, 1),
        steps("three_steps", 5, 8, 3, 3),
        steps("two_steps_from_buffer1", 4, 7, 2, 0, kRandomCoefficients, 1),
        steps("copy_with_zero_coefficients", 3, 6, 2, 2, kZeroCoefficients),
        steps("data_plane", 3, 6, 1, 1, kZeroCoefficients),
        steps("horizontal_only", 3, 10, 4, 0, kHorizontalOnly),
        steps("overflowing", 3, 6, 2, 5, kHugeCoefficients),
        steps("not_finite", 3, 6, 2, 0, kNotFinite),
        steps("negative_time_step", 3, 6, 2, 4),
        steps("subnormal_fidelity", 3, 6, 1, 6),
        steps("rows1", 1, 11, 2),
        Directions(steps("bottom_up", 4, 9, 3), true, true),
        // Index cells outside the contract: read by their lowest bit.
        steps("cell2", 3, 5, 1, 0, kRandomCoefficients, 2),
        steps("cell3", 3, 5, 2, 0, kRandomCoefficients, 3),
        // Nothing read or written; the cell still flips once a step.
        steps("rows0", 0, 5, 2),
        steps("rows_negative", -4, 5, 3),
        steps("columns0", 4, 0, 2),
        steps("columns_negative", 4, -1, 1, 0, kRandomCoefficients, 1),
        steps("iterations0", 4, 5, 0, 0, kRandomCoefficients, 3),
        steps("iterations_negative", 4, 5, -2),
    };
    // Widths around the blocks of four and two columns.
    for (int columns = 1; columns <= 9; ++columns) {
        // Together the widths cover each remainder beside the blocks: 7 columns are a block of
        // four, a block of two and a single one, and 8 are two blocks of four.
        std::string name = "columns";
        name += std::to_string(columns);
        cases.push_back(steps("", 3, columns, 2));
        cases.back().name = name;
    }
    return cases;
}

Request DecodeDiffusion(FuzzReader& reader) {
    Request request;
    const uint8_t kind = reader.Byte();
    request.parameter = kind % 16 == 0 ? int32_t(reader.Pick(-3, 0)) : int32_t(reader.Pick(1, 4));
    // Mostly small; one in eight rows across several vectors of 8 columns. The six planes share
    // one stride, in samples, and one direction: the source's flags set both, the padding
    // included. The destination's flags and the rounded strides have nothing to set, so the
    // request drops them and says only what the routine is handed.
    DecodeShape(reader, request, kind % 8 == 1 ? 3 : 8, kind % 8 == 1 ? 100 : 24);
    request.destinationBottomUp = false;
    request.destinationPadding = 0;
    request.roundedStrides = false;
    request.option = reader.Pick(0, kStepFactorCount - 1);
    request.content = int(reader.Pick(0, 4));
    request.seed = uint64_t(reader.Pick(0, 3));
    return request;
}

// One step on bands of one picture, each band with its own index cell; the next buffer's
// rectangle is the result.
BandedPicture CutDiffusionIntoBands(host::HostApplication& host, const Request& request,
                                    int bandCount) {
    // The planes and the call states that all bands share. The bands hold plain pointers into both
    // vectors, so neither may grow once the bands exist.
    struct Pictures {
        std::vector<Plane<float>> planes;
        std::vector<DiffusionCall> calls;
    };
    auto pictures = std::make_shared<Pictures>();
    // The fixed seed gives the same picture for every number of bands, so the results of different
    // cuts can be compared.
    SampleSource samples(0xD1FFu);
    for (int plane = 0; plane < kPlaneCount; ++plane) {
        // All six planes get a margin of one sample here, though only the buffers need it, so a
        // single loop from -1 to the size can fill them.
        pictures->planes.emplace_back(request.rows, request.columns, 1, 0, false, 0.0f);
        for (int y = -1; y <= request.rows; ++y)
            for (int x = -1; x <= request.columns; ++x) {
                const bool inMargin = y < 0 || y >= request.rows || x < 0 || x >= request.columns;
                pictures->planes.back().at(y, x) =
                    DrawSample(request, PlaneIndex(plane), inMargin, samples);
            }
    }
    // The vector gets its full size before the loop takes addresses of its elements, as growing it
    // later could move them.
    pictures->calls.resize(size_t(bandCount));
    const host::FilterDiffusionRoutine routine = host.diffusion();
    const StepFactors factors = kStepFactors[request.option];
    BandedPicture picture;
    for (int band = 0; band < bandCount; ++band) {
        // A band ends where the next one starts, so no row is lost or done twice: 96 rows in 7
        // bands start at 0, 13 and 27, with 13 and 14 rows for the first two. With more bands than
        // rows some bands have 0 rows.
        const int first = request.rows * band / bandCount;
        const int rows = request.rows * (band + 1) / bandCount - first;
        Pictures* p = pictures.get();
        DiffusionCall* call = &p->calls[size_t(band)];
        call->buffers[0] = &p->planes[kBuffer0].at(first, 0);
        call->buffers[1] = &p->planes[kBuffer1].at(first, 0);
        // Every band starts at cell 0 and so reads buffer 0 and writes its own rows of buffer 1.
        // It may read a neighbour's rows at its edges, but with one step nobody writes to those.
        call->cell = 0;
        picture.bands.push_back([=] {
            routine(call->buffers, &p->planes[kData].at(first, 0), &p->planes[kCoefYY].at(first, 0),
                    &p->planes[kCoefXX].at(first, 0), &p->planes[kCoefXY].at(first, 0), rows,
                    request.columns, p->planes[kBuffer0].RowLength(), request.parameter,
                    factors.timeStep, factors.fidelity, &call->cell);
        });
    }
    picture.result = [p = pictures.get(), request] {
        std::vector<uint8_t> bytes;
        for (int y = 0; y < request.rows; ++y) {
            // Only the rectangle of buffer 1 goes into the result, as raw bytes, so even a
            // difference in a zero's sign or a NaN's bits counts. Buffer 1 holds the result
            // because the single step started from cell 0.
            const auto* row = reinterpret_cast<const uint8_t*>(&p->planes[kBuffer1].at(y, 0));
            bytes.insert(bytes.end(), row, row + sizeof(float) * size_t(request.columns));
        }
        bool everyCellFlipped = true;
        // After one step each band's cell must be 1, also for a band without rows. The extra byte
        // makes a cell that did not turn over change the result even if all samples agree.
        for (const DiffusionCall& call : p->calls) everyCellFlipped &= call.cell == 1;
        bytes.push_back(uint8_t(everyCellFlipped));
        return bytes;
    };
    // The bands and `result` use plain pointers, so this is what keeps the planes and call states
    // alive.
    picture.keep = pictures;
    return picture;
}

// With six planes and an index cell the routine does not fit a form of one source and one
// destination, so the entry supplies its own functions for preparing a call and for cutting a
// picture into bands.
constexpr OwnFormTraits kDiffusionTraits = {host::kSlotDiffusion, PrepareDiffusion,
                                             CutDiffusionIntoBands};

}  // namespace

constinit const RoutineEntry kDiffusionEntry = MakeRoutineEntry<kDiffusionTraits>(
    "diffusion",
    {DiffusionCases, DecodeDiffusion,
     [] { return MakeRequest("picture", 96, 67, 1); }});  // one step: bands share no buffer rows

}  // namespace testing_support
