// The sparse-kernel convolution through filter slot 106 of the loaded module, against the plain
// convolution and, for change lists that disagree with their weights, against a literal walk
// of the accumulation steps.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/filter_records.h"
#include "host/sparse_kernel.h"
#include "tests/reference/convolution_reference.h"
#include "tests/routine_entries/plane_traits.h"
#include "tests/support/module_fixture.h"
#include "tests/support/no_access_memory.h"
#include "tests/support/plane_runner.h"

namespace {

using host::SparseKernel;
using testing_support::MakeRequest;
using testing_support::PlaneCallArguments;
using testing_support::Random;
using testing_support::Request;
using testing_support::StoredAs;
using Content = testing_support::ConvolutionContent;
using DC = testing_support::ConvolutionDivisor;

// A kernel of the request's size (plane_traits.h): discs of weights 1 (size x size), boxes of
// weights 1, random weights with a third 0, random weights with runs of zeros and spans over
// whole rows, and one row of random weights repeated downwards.
struct KernelLayout {
    testing_support::ConvolutionKernel kind;
    int rows, columns;
};

struct ConvolutionCase {
    const char* name;
    int rows, columns;
    KernelLayout kernel;
    DC divisor = DC::kWeightSum;
    Content content = Content::kRandom;
    testing_support::PlaneStorage storage = {};
};

void PrintTo(const ConvolutionCase& c, std::ostream* out) { *out << c.name; }

// The case's request; the seed draws the kernel's random weights.
Request KernelRequest(const ConvolutionCase& c, uint64_t seed) {
    Request request =
        StoredAs(MakeRequest(c.name, c.rows, c.columns, c.kernel.kind, c.content), c.storage);
    request.option = c.divisor;
    request.kernelRows = c.kernel.rows;
    request.kernelColumns = c.kernel.columns;
    request.seed = seed;
    return request;
}

// Memory routine 3 once per output row of every tile, tiles left to right, with 8 bytes per
// tile column and value 0; no other host routine.
void ExpectAccumulatorClears(int rows, int columns) {
    std::vector<int32_t> expected;
    for (int tileStart = 0; tileStart < columns || (columns == 0 && tileStart == 0);
         tileStart += 512) {
        const int tileColumns = columns - tileStart < 512 ? columns - tileStart : 512;
        for (int y = 0; y < rows; ++y) expected.push_back(8 * tileColumns);
    }
    std::vector<int32_t> got;
    for (const host::FillCall& call : host::Log().fillCalls) {
        got.push_back(call.byteCount);
        EXPECT_EQ(call.fillValue, 0);
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(host::Log().memoryCalls[1], 0);
    for (int slot = 0; slot < 16; ++slot) EXPECT_EQ(host::Log().coreCalls[slot], 0) << slot;
    EXPECT_EQ(host::Log().unexpectedCalls, 0);
}

// One case through filter slot 106 against the plain convolution (plane_runner.h), the
// accumulators cleared once per row and tile.
void RunAndCompare(host::HostApplication& host, const ConvolutionCase& c, uint64_t seed) {
    testing_support::ExpectPlaneRoutineMatches(
        host, testing_support::kConvolutionTraits, KernelRequest(c, seed), seed,
        {.hostCalls = [&](const PlaneCallArguments&) {
            ExpectAccumulatorClears(c.rows, c.columns);
        }});
}

class Convolve16Test : public StartedModuleTest,
                       public ::testing::WithParamInterface<ConvolutionCase> {};

TEST_P(Convolve16Test, MatchesPlainConvolutionAndClearsOncePerRowAndTile) {
    const ConvolutionCase& c = GetParam();
    RunAndCompare(host_, c, 0xC0DE0000u + uint64_t(c.columns) * 977 + uint64_t(c.kernel.rows));
}

constexpr KernelLayout Disc(int size) { return {testing_support::kDisc, size, size}; }
constexpr KernelLayout Box(int rows, int columns) { return {testing_support::kBox, rows, columns}; }
constexpr KernelLayout RandomWeights(int rows, int columns) {
    return {testing_support::kRandomWeights, rows, columns};
}
constexpr KernelLayout ZeroRunsWide(int rows, int columns) {
    return {testing_support::kZeroRunsWide, rows, columns};
}
constexpr KernelLayout RepeatedRow(int rows, int columns) {
    return {testing_support::kRepeatedRow, rows, columns};
}

const ConvolutionCase kConvolutionCases[] = {
    {"one_by_one", 5, 17, Box(1, 1)},
    {"one_by_one_full_range", 3, 40, Box(1, 1), DC::kWeightSum, Content::kFullRange},
    {"disc9", 6, 45, Disc(9)},
    {"disc9_extremes", 4, 33, Disc(9), DC::kWeightSum, Content::kExtremes},
    {"disc31", 3, 100, Disc(31), DC::kWeightSum, Content::kFullRange},
    {"disc63", 2, 130, Disc(63)},
    // Many rows: output column 0's sums carried down by the vertical changes; a disc of 127
    // rows has more change pairs than one pass over the row takes.
    {"disc127_rows6", 6, 70, Disc(127), DC::kWeightSum, Content::kFullRange},
    {"disc31_rows300", 300, 20, Disc(31), DC::kBelowSum, Content::kExtremes},
    {"disc8_even", 4, 37, Disc(8)},
    {"box3x3", 5, 29, Box(3, 3)},
    {"box4x6_even", 5, 29, Box(4, 6), DC::kWeightSum, Content::kRandom, 1, true},
    {"single_row7", 4, 50, Box(1, 7)},
    {"single_column7", 6, 21, Box(7, 1)},
    {"random5x7", 5, 43, RandomWeights(5, 7), DC::kWeightSum, Content::kFullRange},
    {"random6x4_even", 4, 26, RandomWeights(6, 4)},
    {"zero_runs_wide", 5, 41, ZeroRunsWide(9, 23), DC::kWeightSum, Content::kFullRange},
    {"zero_runs_wide_disc_rows", 3, 35, ZeroRunsWide(4, 40)},
    {"divisor_below_sum", 4, 31, RandomWeights(5, 5), DC::kBelowSum, Content::kFullRange},
    {"divisor_below_sum_disc", 4, 31, Disc(9), DC::kBelowSum, Content::kExtremes},
    {"divisor_above_sum", 4, 31, RandomWeights(5, 5), DC::kAboveSum},
    {"divisor_one", 3, 30, RandomWeights(3, 5), DC::kDivisorOne, Content::kFullRange},
    {"columns1", 5, 1, Disc(9)},
    {"columns3", 5, 3, RandomWeights(3, 3)},
    {"columns8", 3, 8, Disc(5)},
    {"columns9", 3, 9, Disc(5)},
    {"columns16", 3, 16, RandomWeights(4, 4)},
    {"columns17", 3, 17, RandomWeights(4, 4)},
    {"columns18", 3, 18, Disc(7)},
    {"columns511", 2, 511, Disc(9)},
    {"columns512", 2, 512, Disc(9), DC::kWeightSum, Content::kFullRange},
    {"columns513", 2, 513, RandomWeights(3, 5)},
    {"columns1024", 2, 1024, Disc(9)},
    {"columns1025", 2, 1025, Disc(9), DC::kWeightSum, Content::kFullRange, 3, true, 1, true},
    {"columns1025_disc31", 1, 1025, Disc(31)},
    {"odd_source_stride", 4, 27, Disc(7), DC::kWeightSum, Content::kRandom, 3},
    {"source_bottom_up", 4, 27, RandomWeights(5, 3), DC::kWeightSum, Content::kRandom, 0, true},
    {"destination_bottom_up", 4, 27, Disc(7), DC::kWeightSum, Content::kRandom, 0, false, 3,
     true},
    {"rows1", 1, 60, Disc(11)},
    // Kernels whose rows are all alike take the column sums: boxes and repeated rows, down many
    // rows, across tiles (the last one a single column) and in both directions.
    {"box9x9_rows40", 40, 37, Box(9, 9), DC::kWeightSum, Content::kFullRange},
    {"box5x3_columns1025", 3, 1025, Box(5, 3), DC::kBelowSum, Content::kFullRange, 1, true, 1,
     true},
    {"box31x1_columns2", 12, 2, Box(31, 1), DC::kWeightSum, Content::kExtremes},
    {"repeated_row7x13", 20, 45, RepeatedRow(7, 13), DC::kWeightSum, Content::kFullRange},
    {"repeated_row4x6_even", 9, 513, RepeatedRow(4, 6), DC::kAboveSum, Content::kRandom, 2,
     true},
    {"repeated_row1x5_columns1", 6, 1, RepeatedRow(1, 5)},
};

INSTANTIATE_TEST_SUITE_P(Cases, Convolve16Test, ::testing::ValuesIn(kConvolutionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Seeded random kernels, shapes, strides and directions.
using Convolve16RandomShapesTest = StartedModuleTest;

TEST_F(Convolve16RandomShapesTest, MatchPlainConvolution) {
    static const testing_support::ConvolutionKernel kShapes[] = {
        testing_support::kDisc, testing_support::kBox, testing_support::kRandomWeights,
        testing_support::kZeroRunsWide};
    static const DC kDivisors[] = {DC::kWeightSum, DC::kBelowSum, DC::kAboveSum,
                                   DC::kDivisorOne};
    static const Content kContents[] = {Content::kRandom, Content::kFullRange,
                                        Content::kExtremes};
    Random random(20261222);
    for (int i = 0; i < 60; ++i) {
        ConvolutionCase c{"random",
                          int(random.Between(1, 5)),
                          int(random.Between(1, 80)),
                          KernelLayout{kShapes[random.Between(0, 3)], int(random.Between(1, 12)),
                                       int(random.Between(1, 12))},
                          kDivisors[random.Between(0, 3)],
                          kContents[random.Between(0, 2)],
                          int(random.Between(0, 5)),
                          random.Between(0, 1) == 1,
                          int(random.Between(0, 3)),
                          random.Between(0, 1) == 1};
        if (c.kernel.kind == testing_support::kDisc) c.kernel.columns = c.kernel.rows;
        SCOPED_TRACE(::testing::Message() << "case " << i << ": " << c.rows << " x " << c.columns
                                          << ", kernel " << c.kernel.rows << " x "
                                          << c.kernel.columns);
        RunAndCompare(host_, c, random.Next());
        if (HasFailure()) return;
    }
}

// Small kernels worked out by hand: the plain reference itself is held to these.
using Convolve16WorkedExamplesTest = StartedModuleTest;

TEST_F(Convolve16WorkedExamplesTest, RoundHalfUpAndKeepTheLowSixteenBits) {
    struct Example {
        const char* name;
        std::vector<uint8_t> weights;  // one kernel row
        uint32_t divisor;
        std::vector<uint16_t> samples;  // the source row, its margin included
        std::vector<uint16_t> expected;
    };
    const std::vector<Example> examples = {
        // The three-wide box mean: (3 + 1) / 3, (5 + 1) / 3, (7 + 1) / 3, (12 + 1) / 3.
        {"box3_divisor3", {1, 1, 1}, 3, {0, 1, 2, 2, 3, 7, 9}, {1, 2, 2, 4, 6}},
        // Sum 3 over divisor 2 gives (3 + 1) / 2 = 2; sum 4 over divisor 3 gives 1.
        {"sum3_divisor2", {1, 1, 1}, 2, {1, 1, 1, 1}, {2, 2}},
        {"sum4_divisor3", {1, 1, 1}, 3, {1, 1, 2}, {1}},
        // 255 x 65535 / 1 = 16711425 = 0xFEFF01: only 0xFF01 is written.
        {"low_bits", {255}, 1, {65535, 256}, {0xFF01, 0xFF00}},
    };
    for (const Example& example : examples) {
        SCOPED_TRACE(example.name);
        SparseKernel kernel;
        kernel.rows = 1;
        kernel.columns = int(example.weights.size());
        kernel.weights = example.weights;
        kernel.divisor = example.divisor;
        host::BuildSparseKernel(kernel);
        const int columns = int(example.expected.size());
        const int margin = kernel.columns >> 1;
        std::vector<uint16_t> output(example.expected.size(), 0xA7A7);  // no expected output
        const host::ConvolutionParamsRecord params = host::MakeConvolutionParams(&kernel.record);
        host_.filter(host::kSlotConvolve16)(example.samples.data() + margin, output.data(), 1,
                                            columns, 0, 0, &params);
        EXPECT_EQ(output, example.expected);
        EXPECT_EQ(reference::PlainConvolution(
                      [&](int, int x) { return example.samples[size_t(x + margin)]; }, 1, columns,
                      1, kernel.columns, kernel.weights.data(), kernel.divisor),
                  example.expected);
    }
}

// An empty kernel (kw <= 0, kh <= 0 or divisor 0) is copied through memory routine 1 from the
// kernel's top-left, tile by tile. Its weights, spans and lists are never read: the kernel
// declares its size and divisor and holds none (plane_traits.h).
struct EmptyKernelCase {
    const char* name;
    int32_t kernelRows, kernelColumns;
    DC divisor;
    int rows, columns;
};

void PrintTo(const EmptyKernelCase& c, std::ostream* out) { *out << c.name; }

Request EmptyKernelRequest(const char* name, int rows, int columns, int32_t kernelRows,
                           int32_t kernelColumns, DC divisor) {
    Request request = MakeRequest(name, rows, columns, testing_support::kDeclaredEmpty);
    request.kernelRows = kernelRows;
    request.kernelColumns = kernelColumns;
    request.option = divisor;
    request.destinationPadding = 2;
    return request;
}

class Convolve16EmptyKernelTest : public StartedModuleTest,
                                  public ::testing::WithParamInterface<EmptyKernelCase> {};

TEST_P(Convolve16EmptyKernelTest, CopiesFromTheKernelsTopLeftThroughTheHost) {
    const EmptyKernelCase& c = GetParam();
    Request request =
        EmptyKernelRequest(c.name, c.rows, c.columns, c.kernelRows, c.kernelColumns, c.divisor);
    request.sourcePadding = 1;
    const int anchorRow = c.kernelRows >> 1, anchorColumn = c.kernelColumns >> 1;
    auto expectCopies = [&](const PlaneCallArguments& call) {
        const auto& calls = host::Log().copyRectangleCalls;
        const int tiles = (c.columns + 511) / 512;
        ASSERT_EQ(int(calls.size()), tiles);
        for (int tile = 0; tile < tiles; ++tile) {
            const int tileColumns = c.columns - 512 * tile < 512 ? c.columns - 512 * tile : 512;
            const host::CopyRectangleCall& copy = calls[size_t(tile)];
            EXPECT_EQ(copy.source, call.source - ptrdiff_t(anchorRow) * call.sourceStride +
                                       2 * (512 * tile - anchorColumn));
            EXPECT_EQ(copy.destination, call.destination + 2 * 512 * tile);
            EXPECT_EQ(copy.rows, c.rows);
            EXPECT_EQ(copy.bytesPerRow, 2 * tileColumns);
            EXPECT_EQ(copy.sourceStride, call.sourceStride);
            EXPECT_EQ(copy.destinationStride, call.destinationStride);
        }
        EXPECT_TRUE(host::Log().fillCalls.empty());
    };
    testing_support::ExpectPlaneRoutineMatches(
        host_, testing_support::kConvolutionTraits, request,
        uint64_t(c.columns) * 31 + uint64_t(c.kernelRows), {.hostCalls = expectCopies});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Convolve16EmptyKernelTest,
    ::testing::Values(EmptyKernelCase{"columns0_kernel", 3, 0, DC::kDivisorOne, 4, 13},
                      EmptyKernelCase{"rows0_kernel", 0, 5, DC::kDivisorOne, 4, 13},
                      EmptyKernelCase{"both0", 0, 0, DC::kDivisorOne, 3, 7},
                      EmptyKernelCase{"divisor0", 5, 7, DC::kDivisorZero, 4, 13},
                      EmptyKernelCase{"negative_columns_kernel", 5, -3, DC::kDivisorOne, 3, 9},
                      EmptyKernelCase{"divisor0_1025_columns", 3, 3, DC::kDivisorZero, 2, 1025}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty kernel with more rows than a signed 16-bit count holds: pieces that together cover
// exactly the rectangle.
TEST_F(Convolve16EmptyKernelTest, CopiesMoreRowsThanOneHostCallTakes) {
    testing_support::ExpectPlaneRoutineMatches(
        host_, testing_support::kConvolutionTraits,
        EmptyKernelRequest("tall", 40000, 3, 0, 0, DC::kDivisorZero), 77,
        {.hostCalls = [](const PlaneCallArguments&) {
            ASSERT_EQ(host::Log().copyRectangleCalls.size(), 2u);
            EXPECT_EQ(host::Log().copyRectangleCalls[0].rows, 32767);
            EXPECT_EQ(host::Log().copyRectangleCalls[1].rows, 40000 - 32767);
        }});
}

// Requests outside the contract read and write nothing: source and destination point into
// memory without access rights. An empty kernel still goes to the copy, with its counts at 0.
struct NothingCase {
    const char* name;
    int32_t rows, columns;
    bool emptyKernel;
    int fillCalls;      // 0 columns: the accumulators are still cleared, 0 bytes per row
    int copyCalls;
};

void PrintTo(const NothingCase& c, std::ostream* out) { *out << c.name; }

class Convolve16NothingTest : public StartedModuleTest,
                              public ::testing::WithParamInterface<NothingCase> {};

TEST_P(Convolve16NothingTest, ReadsAndWritesNothing) {
    const NothingCase& c = GetParam();
    SparseKernel kernel;
    host::MakeDiscKernel(kernel, 9);
    if (c.emptyKernel) kernel.record.divisor = 0;
    void* nowhere = testing_support::NoAccessMemory();
    const host::ConvolutionParamsRecord params = host::MakeConvolutionParams(&kernel.record);
    host_.filter(host::kSlotConvolve16)(nowhere, nowhere, c.rows, c.columns, 100, 100, &params);
    ASSERT_EQ(int(host::Log().fillCalls.size()), c.fillCalls);
    for (const host::FillCall& call : host::Log().fillCalls) EXPECT_EQ(call.byteCount, 0);
    ASSERT_EQ(int(host::Log().copyRectangleCalls.size()), c.copyCalls);
    for (const host::CopyRectangleCall& call : host::Log().copyRectangleCalls) {
        EXPECT_EQ(call.rows, c.rows < 0 ? 0 : c.rows);
        EXPECT_EQ(call.bytesPerRow, c.columns < 0 ? 0 : 2 * c.columns);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Convolve16NothingTest,
    ::testing::Values(NothingCase{"rows0", 0, 5, false, 0, 0},
                      NothingCase{"rows_negative", -3, 700, false, 0, 0},
                      NothingCase{"columns0", 3, 0, false, 3, 0},
                      NothingCase{"columns_negative", 3, -5, false, 0, 0},
                      NothingCase{"columns_most_negative", 3, INT32_MIN, false, 0, 0},
                      NothingCase{"empty_kernel_rows0", 0, 5, true, 0, 1},
                      NothingCase{"empty_kernel_columns_negative", 4, -5, true, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Change lists that disagree with the weights: offsets anywhere in the kernel window, changes
// over the whole signed 16-bit range (-32768 included), negative counts, spans whose start
// exceeds their end. The routine does not check the lists; it takes the steps as stated.
void MakeInconsistentKernel(Random& random, int kernelRows, int kernelColumns,
                            std::vector<uint8_t>& weights, std::vector<int32_t>& spans,
                            std::vector<int16_t>& changes) {
    weights.assign(size_t(kernelRows) * size_t(kernelColumns), 0);
    for (uint8_t& weight : weights) weight = uint8_t(random.Between(0, 255));
    spans.clear();
    changes.clear();
    for (int k = 0; k < kernelRows; ++k) {
        int start = int(random.Between(0, kernelColumns)),
            end = int(random.Between(0, kernelColumns));
        spans.push_back(start);  // start > end about half the time: no weights
        spans.push_back(end);
        const int count = int(random.Between(-3, 6));
        changes.push_back(int16_t(count));
        for (int pair = 0; pair < count; ++pair) {
            changes.push_back(int16_t(random.Between(0, kernelColumns)));
            const int kind = int(random.Between(0, 3));
            changes.push_back(int16_t(kind == 0   ? -32768
                                      : kind == 1 ? 32767
                                                  : random.Between(-32768, 32767)));
        }
    }
}

using Convolve16InconsistentListsTest = StartedModuleTest;

// The routine on a kernel record of the test's own, against the literal walk. The request is
// a box of the kernel's size, whose reach is the same footprint.
void ExpectTheWalk(host::HostApplication& host, const ConvolutionCase& c,
                   const reference::SparseKernelView& view, uint64_t seed) {
    host::SparseKernelRecord kernel{};
    kernel.kernelRows = view.kernelRows;
    kernel.kernelColumns = view.kernelColumns;
    kernel.weightStride = uint32_t(view.weightStride);
    kernel.weights = view.weights;
    kernel.divisor = view.divisor;
    kernel.spans = view.spans;
    kernel.changes = view.changes;
    const host::ConvolutionParamsRecord params = host::MakeConvolutionParams(&kernel);
    ConvolutionCase box = c;
    box.kernel = Box(view.kernelRows, view.kernelColumns);
    testing_support::ExpectPlaneRoutineMatches(
        host, testing_support::kConvolutionTraits, KernelRequest(box, seed), seed,
        {.params = &params,
         .reference =
             [&](const testing_support::SampleAt<uint16_t>& source) {
                 return reference::ChangeListWalk(source, c.rows, c.columns, view);
             },
         .hostCalls = [&](const PlaneCallArguments&) {
             ExpectAccumulatorClears(c.rows, c.columns);
         }});
}

TEST_F(Convolve16InconsistentListsTest, FollowTheAccumulationStepsLiterally) {
    Random random(4242);
    const int columnChoices[] = {1, 2, 9, 17, 40, 513, 700};
    for (int i = 0; i < 14; ++i) {
        const int kernelRows = int(random.Between(1, 9)), kernelColumns = int(random.Between(1, 9));
        std::vector<uint8_t> weights;
        std::vector<int32_t> spans;
        std::vector<int16_t> changes;
        MakeInconsistentKernel(random, kernelRows, kernelColumns, weights, spans, changes);
        const reference::SparseKernelView view{
            kernelRows,   kernelColumns, weights.data(), kernelColumns,
            uint32_t(random.Between(1, 100000)), spans.data(), changes.data()};
        const ConvolutionCase c{"inconsistent", int(random.Between(1, 3)), columnChoices[i % 7],
                                Box(1, 1), DC::kWeightSum, Content::kFullRange,
                                int(random.Between(0, 3)), random.Between(0, 1) == 1};
        SCOPED_TRACE(::testing::Message() << "case " << i << ": " << c.rows << " x " << c.columns
                                          << ", kernel " << kernelRows << " x " << kernelColumns);
        ExpectTheWalk(host_, c, view, random.Next());
        if (HasFailure()) return;
    }
}

// Boxes whose rows no longer all follow the same weights and list: one row's closing change
// altered, or one row's weights altered under the box's list. The routine must take every
// row's own weights and list, not the first row's for all.
TEST_F(Convolve16InconsistentListsTest, BoxWithOneRowAltered) {
    for (bool alterList : {true, false}) {
        SCOPED_TRACE(alterList ? "list altered" : "weights altered");
        SparseKernel kernel;
        host::MakeBoxKernel(kernel, 4, 5);
        if (alterList)
            kernel.changes[kernel.changes.size() - 1] = 3;  // the last row's closing +1
        else
            kernel.weights[5 + 2] = 9;  // row 1, column 2
        const reference::SparseKernelView view{4, 5, kernel.weights.data(), 5, kernel.divisor,
                                               kernel.spans.data(), kernel.changes.data()};
        ExpectTheWalk(host_,
                      {"box_altered", 6, 30, Box(4, 5), DC::kWeightSum, Content::kFullRange},
                      view, 777);
    }
}

}  // namespace
