// The diffusion iteration through filter slot 172 of the loaded module: whole requests against
// the reference run on copies of the same planes, the index cell and the host calls at every
// step, the formula's own special cases, and the footprint between pages without access.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "tests/support/diffusion_planes.h"
#include "tests/support/module_fixture.h"
#include "tests/support/no_access_memory.h"

namespace {

using testing_support::DiffusionPlaneSet;
using testing_support::Plane;
using testing_support::Random;
using testing_support::SameSample;
using testing_support::SampleContent;

// The started module; a callback a test puts into core routine 1 ends with the test.
class DiffusionModuleTest : public StartedModuleTest {
  protected:
    void TearDown() override {
        host::Log().coreCallbacks[1] = nullptr;
        StartedModuleTest::TearDown();
    }
};

void CallModule(host::HostApplication& host, DiffusionPlaneSet& set, int32_t iterations,
                double timeStep, double fidelity, int32_t* cell) {
    float* buffers[2] = {set.buffer0.origin(), set.buffer1.origin()};
    host.diffusion()(buffers, set.data.origin(), set.coefYY.origin(), set.coefXX.origin(),
                     set.coefXY.origin(), set.rows, set.columns, set.Stride(), iterations,
                     timeStep, fidelity, cell);
}

// The routine calls core routine 1 once per step and no other host routine.
void ExpectStepCallsOnly(int steps) {
    EXPECT_EQ(host::Log().coreCalls[1], steps);
    for (int slot = 0; slot < 16; ++slot) {
        if (slot == 1) continue;
        EXPECT_EQ(host::Log().coreCalls[slot], 0) << "core routine " << slot;
    }
    for (auto& calls : host::Log().memoryCalls) EXPECT_EQ(calls, 0);
    EXPECT_EQ(host::Log().unexpectedCalls, 0);
}

std::vector<float> Rectangle(const Plane<float>& plane) {
    std::vector<float> samples;
    for (int y = 0; y < plane.rows; ++y)
        for (int x = 0; x < plane.columns; ++x) samples.push_back(plane.at(y, x));
    return samples;
}

::testing::AssertionResult SameSamples(const std::vector<float>& got,
                                       const std::vector<float>& want) {
    if (got.size() != want.size()) return ::testing::AssertionFailure() << "sizes differ";
    for (size_t i = 0; i < got.size(); ++i)
        if (!SameSample(got[i], want[i]))
            return ::testing::AssertionFailure()
                   << "sample " << i << ": got " << got[i] << ", expected " << want[i];
    return ::testing::AssertionSuccess();
}

// What core routine 1 saw: the cell, and the rectangle of the buffer the cell named.
struct StepCall {
    int32_t cell;
    std::vector<float> namedBuffer;
};

// Records every call of core routine 1 during a request on `set` with cell `cell`.
std::vector<StepCall>* RecordStepCalls(DiffusionPlaneSet& set, const int32_t* cell) {
    static std::vector<StepCall> calls;
    calls.clear();
    host::Log().coreCallbacks[1] = [&set, cell] {
        calls.push_back({*cell, Rectangle(set.buffer(*cell & 1))});
    };
    return &calls;
}

struct RequestCase {
    const char* name;
    int rows, columns, padding;
    bool bottomUp;
    int32_t iterations, cell;
    SampleContent content = SampleContent::kOrdinary;
};

void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.name; }

double DrawFactor(Random& random) { return double(random.Next() >> 11) * 0x1p-53; }

// Runs one request through the module and the same on the reference's copy of the planes.
// Afterwards every stored sample of all six planes (margins and stride padding included) and
// the cell must agree; inside every call of core routine 1 the cell must name the buffer that
// holds the newest solution.
void RunAndCompare(host::HostApplication& host, const RequestCase& c, uint64_t seed) {
    host::ResetHostLog();
    Random random(seed);
    DiffusionPlaneSet module(c.rows, c.columns, c.padding, c.bottomUp);
    module.Fill(c.content, random);
    DiffusionPlaneSet expected = module;
    const double timeStep = DrawFactor(random), fidelity = DrawFactor(random);

    // The reference, step by step, keeping the newest solution at the start of every step.
    std::vector<std::vector<float>> newest;
    int current = c.cell & 1;
    for (int32_t step = 0; step < c.iterations; ++step) {
        newest.push_back(Rectangle(expected.buffer(current)));
        testing_support::ReferenceStep(expected, current, float(timeStep), float(fidelity));
        current ^= 1;
    }

    int32_t cell = c.cell;
    std::vector<StepCall>* calls = RecordStepCalls(module, &cell);
    CallModule(host, module, c.iterations, timeStep, fidelity, &cell);
    host::Log().coreCallbacks[1] = nullptr;  // the next case records anew

    EXPECT_EQ(cell, c.iterations > 0 ? current : c.cell);
    EXPECT_TRUE(testing_support::SamePlanes(module, expected));
    ExpectStepCallsOnly(c.iterations);
    ASSERT_EQ(calls->size(), newest.size());
    for (size_t step = 0; step < calls->size(); ++step) {
        const int32_t cellBefore = step == 0 ? c.cell : ((c.cell & 1) ^ int32_t(step & 1));
        EXPECT_EQ((*calls)[step].cell, cellBefore) << "step " << step;
        EXPECT_TRUE(SameSamples((*calls)[step].namedBuffer, newest[step])) << "step " << step;
    }
}

class DiffusionRequestTest : public DiffusionModuleTest,
                             public ::testing::WithParamInterface<RequestCase> {};

TEST_P(DiffusionRequestTest, MatchesReferenceRun) {
    const RequestCase& c = GetParam();
    RunAndCompare(host_, c, 0xD1FF0000u + uint64_t(c.columns) * 977 + uint64_t(c.rows));
}

// Columns 1 to 9 and wide planes reach every block width and tail; 1 and 2 rows make the
// margin rows neighbours of every sample.
const RequestCase kRequestCases[] = {
    {"columns1", 4, 1, 0, false, 1, 0},
    {"columns2", 4, 2, 0, false, 1, 0},
    {"columns3", 4, 3, 1, false, 1, 0},
    {"columns4", 4, 4, 0, false, 1, 0},
    {"columns5", 4, 5, 2, false, 1, 1},
    {"columns6", 4, 6, 0, true, 1, 0},
    {"columns7", 4, 7, 3, false, 1, 0},
    {"columns8", 4, 8, 0, false, 1, 1},
    {"columns9", 4, 9, 1, true, 1, 0},
    {"wide_67", 5, 67, 2, false, 2, 0},
    {"wide_1031", 3, 1031, 0, false, 1, 0},
    {"rows1", 1, 23, 0, false, 2, 0},
    {"rows2_bottom_up", 2, 13, 1, true, 2, 1},
    {"iterations3_from0", 6, 11, 0, false, 3, 0},
    {"iterations4_from1_bottom_up", 6, 11, 2, true, 4, 1},
    {"special_values", 7, 19, 1, false, 2, 0, SampleContent::kSpecial},
    {"special_values_wide", 3, 77, 0, true, 1, 1, SampleContent::kSpecial},
    // A cell other than 0 or 1 names the buffer of its lowest bit.
    {"cell2", 3, 6, 0, false, 1, 2},
    {"cell3", 3, 6, 0, false, 2, 3},
    {"cell_minus1", 3, 6, 0, false, 1, -1},
    {"cell_most_negative", 3, 6, 0, false, 3, INT32_MIN},
};

INSTANTIATE_TEST_SUITE_P(Cases, DiffusionRequestTest, ::testing::ValuesIn(kRequestCases),
                         [](const auto& info) { return std::string(info.param.name); });

using DiffusionRandomShapesTest = DiffusionModuleTest;

TEST_F(DiffusionRandomShapesTest, MatchReferenceRun) {
    Random random(20261222);
    for (int i = 0; i < 40; ++i) {
        const RequestCase c{"random",
                            int(random.Between(1, 7)),
                            int(random.Between(1, 40)),
                            int(random.Between(0, 3)),
                            random.Between(0, 1) == 1,
                            int32_t(random.Between(1, 3)),
                            int32_t(random.Between(0, 1)),
                            random.Between(0, 3) == 0 ? SampleContent::kSpecial
                                                      : SampleContent::kOrdinary};
        SCOPED_TRACE(::testing::Message() << "case " << i << ": " << c.rows << " x "
                                          << c.columns << ", " << c.iterations << " steps");
        RunAndCompare(host_, c, random.Next());
        if (HasFailure()) return;
    }
}

// A request continued in a second call gives what one call of all its steps gives.
TEST_F(DiffusionRandomShapesTest, SecondCallContinuesTheFirst) {
    Random random(77);
    DiffusionPlaneSet split(5, 14, 1, false);
    split.Fill(SampleContent::kOrdinary, random);
    DiffusionPlaneSet whole = split;
    int32_t splitCell = 1, wholeCell = 1;
    CallModule(host_, split, 2, 0.125, 0.375, &splitCell);
    CallModule(host_, split, 3, 0.125, 0.375, &splitCell);
    CallModule(host_, whole, 5, 0.125, 0.375, &wholeCell);
    EXPECT_EQ(splitCell, 0);
    EXPECT_EQ(wholeCell, 0);
    EXPECT_TRUE(testing_support::SamePlanes(split, whole));
}

// The formula's own cases, checked without the reference.
using DiffusionFormulaTest = DiffusionModuleTest;

// Zero coefficients and no fidelity: every step copies the rectangle, and the cell alternates.
TEST_F(DiffusionFormulaTest, ZeroCoefficientsCopy) {
    Random random(1);
    DiffusionPlaneSet set(5, 13, 1, false);
    set.Fill(SampleContent::kOrdinary, random);
    for (Plane<float>* plane : {&set.coefYY, &set.coefXX, &set.coefXY})
        set.FillRectangle(*plane, [](int, int) { return 0.0f; });
    const std::vector<float> original = Rectangle(set.buffer0);
    int32_t cell = 0;
    std::vector<StepCall>* calls = RecordStepCalls(set, &cell);
    CallModule(host_, set, 4, 0.7, 0.0, &cell);
    EXPECT_EQ(cell, 0);
    ASSERT_EQ(calls->size(), 4u);
    for (size_t step = 0; step < 4; ++step) {
        EXPECT_EQ((*calls)[step].cell, int32_t(step & 1));
        EXPECT_TRUE(SameSamples((*calls)[step].namedBuffer, original)) << "step " << step;
    }
    EXPECT_TRUE(SameSamples(Rectangle(set.buffer0), original));
    EXPECT_TRUE(SameSamples(Rectangle(set.buffer1), original));
}

// Time step 1, fidelity 1, zero coefficients, a current buffer of zeros: the data plane.
TEST_F(DiffusionFormulaTest, FullFidelityStepWritesTheDataPlane) {
    Random random(2);
    DiffusionPlaneSet set(6, 11, 0, true);
    set.Fill(SampleContent::kOrdinary, random);  // the margin keeps its random values
    set.FillRectangle(set.buffer0, [](int, int) { return 0.0f; });
    for (Plane<float>* plane : {&set.coefYY, &set.coefXX, &set.coefXY})
        set.FillRectangle(*plane, [](int, int) { return 0.0f; });
    int32_t cell = 0;
    CallModule(host_, set, 1, 1.0, 1.0, &cell);
    EXPECT_EQ(cell, 1);
    EXPECT_TRUE(SameSamples(Rectangle(set.buffer1), Rectangle(set.data)));
}

// Horizontal diffusion alone at time step 0.25: u + 0.25 (right + left - 2u) at every step,
// the margin columns acting as fixed left and right neighbours (both buffers share them).
TEST_F(DiffusionFormulaTest, HorizontalDiffusionAlone) {
    Random random(3);
    DiffusionPlaneSet set(4, 10, 1, false);
    set.Fill(SampleContent::kOrdinary, random);
    set.buffer1 = set.buffer0;
    set.FillRectangle(set.coefXX, [](int, int) { return 1.0f; });
    set.FillRectangle(set.coefYY, [](int, int) { return 0.0f; });
    set.FillRectangle(set.coefXY, [](int, int) { return 0.0f; });
    Plane<float> expected = set.buffer0;
    for (int step = 0; step < 2; ++step) {
        const Plane<float> before = expected;
        for (int y = 0; y < set.rows; ++y)
            for (int x = 0; x < set.columns; ++x) {
                const float u = before.at(y, x);
                expected.at(y, x) =
                    u + 0.25f * ((before.at(y, x + 1) + before.at(y, x - 1)) - (u + u));
            }
    }
    int32_t cell = 0;
    CallModule(host_, set, 2, 0.25, 0.0, &cell);
    EXPECT_EQ(cell, 0);
    EXPECT_TRUE(testing_support::SamePlane(set.buffer0, expected));
}

// timeStep and fidelity become the nearest float (ties to even), not the truncated one.
struct ConversionCase {
    double value;
    float nearest;
};

TEST_F(DiffusionFormulaTest, FactorsRoundToTheNearestFloat) {
    const ConversionCase kCases[] = {
        {1.0 + 0x1p-24, 1.0f},                   // halfway: to the even neighbour
        {1.0 + 3 * 0x1p-24, 1.0f + 0x1p-22f},    // halfway: up to the even neighbour
        {1.0 + 0x1p-23 + 0x1p-30, 1.0f + 0x1p-23f},
        {1.0 + 0x1p-23 - 0x1p-30, 1.0f + 0x1p-23f},  // truncation would give 1
        {0.1, 0.1f},
        {-0.3, -0.3f},
        {1e-50, 0.0f},
        {3.40282356e38, std::numeric_limits<float>::max()},  // below the halfway to 2^128
        {1e300, std::numeric_limits<float>::infinity()},
    };
    for (const ConversionCase& c : kCases) {
        for (bool ofFidelity : {false, true}) {
            // u = 0, data 1, zero coefficients: the step writes fidelity x timeStep.
            DiffusionPlaneSet set(1, 3, 0, false);
            Random random(4);
            set.Fill(SampleContent::kOrdinary, random);
            set.FillRectangle(set.buffer0, [](int, int) { return 0.0f; });
            set.FillRectangle(set.data, [](int, int) { return 1.0f; });
            for (Plane<float>* plane : {&set.coefYY, &set.coefXX, &set.coefXY})
                set.FillRectangle(*plane, [](int, int) { return 0.0f; });
            int32_t cell = 0;
            CallModule(host_, set, 1, ofFidelity ? 1.0 : c.value, ofFidelity ? c.value : 1.0,
                       &cell);
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(testing_support::BitsOf(set.buffer1.at(0, x)),
                          testing_support::BitsOf(c.nearest))
                    << c.value << (ofFidelity ? " as fidelity" : " as time step");
        }
    }
}

// A NaN reaches exactly the samples whose formula reads it: a current sample its 3 x 3
// neighbourhood, a margin sample the border samples beside it, a data or coefficient sample
// its own output.
TEST_F(DiffusionFormulaTest, NotANumberPropagates) {
    Random random(5);
    DiffusionPlaneSet set(6, 9, 1, false);
    set.Fill(SampleContent::kOrdinary, random);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    set.buffer0.at(3, 4) = nan;
    set.buffer0.at(-1, 7) = nan;
    set.data.at(0, 0) = nan;
    set.coefXY.at(5, 8) = nan;
    const Plane<float> before = set.buffer0;
    int32_t cell = 0;
    CallModule(host_, set, 1, 0.1, 0.2, &cell);
    for (int y = 0; y < set.rows; ++y)
        for (int x = 0; x < set.columns; ++x) {
            const bool reached = (std::abs(y - 3) <= 1 && std::abs(x - 4) <= 1) ||
                                 (y == 0 && x >= 6) || (y == 0 && x == 0) ||
                                 (y == 5 && x == 8);
            EXPECT_EQ(std::isnan(set.buffer1.at(y, x)), reached) << y << ", " << x;
        }
    EXPECT_TRUE(testing_support::SamePlane(set.buffer0, before));  // margin NaN stays
}

// Requests that touch no sample: every address but the cell's is without access rights.
struct EmptyRequest {
    const char* name;
    int32_t rows, columns, iterations, cell;
};

void PrintTo(const EmptyRequest& c, std::ostream* out) { *out << c.name; }

class DiffusionEmptyTest : public DiffusionModuleTest,
                           public ::testing::WithParamInterface<EmptyRequest> {};

TEST_P(DiffusionEmptyTest, CallsTheHostAndFlipsTheCellPerStepOnly) {
    const EmptyRequest& c = GetParam();
    auto* nowhere = static_cast<float*>(testing_support::NoAccessMemory());
    float* buffers[2] = {nowhere, nowhere + 4096};
    // With no steps not even the buffer list is read.
    float** bufferList = c.iterations > 0 ? buffers : reinterpret_cast<float**>(nowhere);
    int32_t cell = c.cell;
    std::vector<int32_t> cellAtCall;
    host::Log().coreCallbacks[1] = [&] { cellAtCall.push_back(cell); };
    host_.diffusion()(bufferList, nowhere, nowhere, nowhere, nowhere, c.rows, c.columns, 64,
                      c.iterations, 0.25, 0.5, &cell);
    const int steps = c.iterations > 0 ? c.iterations : 0;
    ExpectStepCallsOnly(steps);
    std::vector<int32_t> expectedCells;
    for (int step = 0; step < steps; ++step)
        expectedCells.push_back(step == 0 ? c.cell : (c.cell & 1) ^ (step & 1));
    EXPECT_EQ(cellAtCall, expectedCells);
    EXPECT_EQ(cell, steps == 0 ? c.cell : (c.cell & 1) ^ (steps & 1));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DiffusionEmptyTest,
    ::testing::Values(EmptyRequest{"iterations0", 5, 5, 0, 1},
                      EmptyRequest{"iterations0_cell6", 5, 5, 0, 6},
                      EmptyRequest{"iterations_negative", 5, 5, -1, 0},
                      EmptyRequest{"iterations_most_negative", 5, 5, INT32_MIN, 1},
                      EmptyRequest{"rows0", 0, 5, 2, 0},
                      EmptyRequest{"rows_negative", -3, 5, 2, 1},
                      EmptyRequest{"columns0", 5, 0, 2, 1},
                      EmptyRequest{"columns_most_negative", 5, INT32_MIN, 2, 0},
                      EmptyRequest{"both0_cell5", 0, 0, 3, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// Read-write bytes with a page without access rights right before and right after them.
class GuardedBytes {
  public:
    explicit GuardedBytes(size_t bytes) {
        page_ = PageSize();
        usable_ = (bytes + page_ - 1) / page_ * page_;
#if defined(_WIN32)
        base_ = static_cast<char*>(
            VirtualAlloc(nullptr, usable_ + 2 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
        DWORD old = 0;
        VirtualProtect(base_ + page_, usable_, PAGE_READWRITE, &old);
#else
        base_ = static_cast<char*>(mmap(nullptr, usable_ + 2 * page_, PROT_NONE,
                                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(base_ + page_, usable_, PROT_READ | PROT_WRITE);
#endif
    }
    ~GuardedBytes() {
#if defined(_WIN32)
        VirtualFree(base_, 0, MEM_RELEASE);
#else
        munmap(base_, usable_ + 2 * page_);
#endif
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    char* begin() const { return base_ + page_; }
    char* end() const { return base_ + page_ + usable_; }

  private:
    static size_t PageSize() {
#if defined(_WIN32)
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        return info.dwPageSize;
#else
        return size_t(sysconf(_SC_PAGESIZE));
#endif
    }
    char* base_ = nullptr;
    size_t page_ = 0, usable_ = 0;
};

// The stored samples first to last of a plane, copied between guard pages: flush with the page
// after them (atEnd) or with the page before them.
struct GuardedSpan {
    GuardedBytes bytes;
    float* first;
    size_t firstIndex, count;

    GuardedSpan(const Plane<float>& plane, size_t firstIndex_, size_t lastIndex, bool atEnd)
        : bytes((lastIndex - firstIndex_ + 1) * sizeof(float)), firstIndex(firstIndex_),
          count(lastIndex - firstIndex_ + 1) {
        first = atEnd ? reinterpret_cast<float*>(bytes.end()) - count
                      : reinterpret_cast<float*>(bytes.begin());
        std::memcpy(first, plane.storage.data() + firstIndex, count * sizeof(float));
    }
    float* origin(const Plane<float>& plane) { return first + (plane.Index(0, 0) - firstIndex); }
    void CopyBack(Plane<float>& plane) const {
        std::memcpy(plane.storage.data() + firstIndex, first, count * sizeof(float));
    }
};

// Footprint: both buffers are read on their whole margin (two steps, each buffer current
// once); the data and coefficient planes on the rectangle only, the span from its first to its
// last sample. Every span sits against a page without access rights on one side.
using DiffusionFootprintTest = DiffusionModuleTest;

TEST_F(DiffusionFootprintTest, ReadsAndWritesOnlyTheStatedSamples) {
    Random random(6);
    for (int columns : {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 15, 16, 17, 31}) {
        for (bool bottomUp : {false, true}) {
            for (bool atEnd : {false, true}) {
                SCOPED_TRACE(::testing::Message() << columns << " columns, bottom-up "
                                                  << bottomUp << ", at end " << atEnd);
                DiffusionPlaneSet set(3, columns, 0, bottomUp);
                set.Fill(SampleContent::kOrdinary, random);
                DiffusionPlaneSet expected = set;
                const int32_t expectedCell =
                    testing_support::ReferenceRun(expected, 0, 2, 0.125, 0.25);

                const size_t whole = set.buffer0.storage.size() - 1;
                const size_t rectangleFirst = std::min(set.data.Index(0, 0),
                                                       set.data.Index(set.rows - 1, 0));
                const size_t rectangleLast = std::max(set.data.Index(0, columns - 1),
                                                      set.data.Index(set.rows - 1, columns - 1));
                GuardedSpan buffer0(set.buffer0, 0, whole, atEnd);
                GuardedSpan buffer1(set.buffer1, 0, whole, atEnd);
                GuardedSpan data(set.data, rectangleFirst, rectangleLast, atEnd);
                GuardedSpan coefYY(set.coefYY, rectangleFirst, rectangleLast, atEnd);
                GuardedSpan coefXX(set.coefXX, rectangleFirst, rectangleLast, atEnd);
                GuardedSpan coefXY(set.coefXY, rectangleFirst, rectangleLast, atEnd);
                float* buffers[2] = {buffer0.origin(set.buffer0), buffer1.origin(set.buffer1)};
                int32_t cell = 0;
                host_.diffusion()(buffers, data.origin(set.data), coefYY.origin(set.coefYY),
                                  coefXX.origin(set.coefXX), coefXY.origin(set.coefXY), set.rows,
                                  columns, set.Stride(), 2, 0.125, 0.25, &cell);
                buffer0.CopyBack(set.buffer0);
                buffer1.CopyBack(set.buffer1);
                EXPECT_EQ(cell, expectedCell);
                ASSERT_TRUE(testing_support::SamePlanes(set, expected));
            }
        }
    }
}

}  // namespace
