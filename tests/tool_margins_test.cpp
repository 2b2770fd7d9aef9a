// The command-line host's margins and bands: its own pieces against values worked out by hand,
// the median of a known picture under every border rule, and every command against its routine
// called directly, on one band or four.
#include "tests/support/tool_fixture.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "tests/reference/median_reference.h"
#include "tools/band_threads.h"
#include "tools/sample_scales.h"

namespace {

using namespace tool_testing;

// ---------------------------------------------------------------------------------------------
// Margins, scales and bands: the tool's own pieces, against values worked out by hand.

struct BorderCase {
    BorderMode mode;
    int count;
    std::vector<int> indices, expected;  // -1: a zero sample
};

TEST(ToolMargins, SourceIndexOfEveryBorderMode) {
    const std::vector<BorderCase> cases = {
        {BorderMode::kReplicate, 4, {-3, -1, 0, 3, 4, 6}, {0, 0, 0, 3, 3, 3}},
        {BorderMode::kZero, 4, {-3, -1, 0, 3, 4, 6}, {-1, -1, 0, 3, -1, -1}},
        // d c b | a b c d | c b a, folding again past the far edge: period 6.
        {BorderMode::kMirror,
         4,
         {-1, -2, -3, -4, -5, -6, -7, 4, 5, 6, 7, 9},
         {1, 2, 3, 2, 1, 0, 1, 2, 1, 0, 1, 3}},
        {BorderMode::kMirror, 1, {-5, -1, 0, 1, 7}, {0, 0, 0, 0, 0}},
        {BorderMode::kMirror, 2, {-3, -2, -1, 2, 3, 4}, {1, 0, 1, 0, 1, 0}},
    };
    for (const BorderCase& c : cases)
        for (size_t i = 0; i < c.indices.size(); ++i)
            EXPECT_EQ(quorvane_run::BorderSourceIndex(c.indices[i], c.count, c.mode), c.expected[i])
                << quorvane_run::BorderModeName(c.mode) << " index " << c.indices[i] << " of "
                << c.count;
}

// A 3 x 2 picture with values 1..6 and margins (top 1, bottom 2, left 2, right 1), written
// out sample by sample.
TEST(ToolMargins, PlaneOfEveryBorderMode) {
    const int values[2][3] = {{1, 2, 3}, {4, 5, 6}};
    const quorvane_run::Margins margins{1, 2, 2, 1};
    struct Case {
        BorderMode mode;
        std::vector<std::vector<int>> rows;  // stored rows, margins included
    };
    const std::vector<Case> cases = {
        {BorderMode::kReplicate,
         {{1, 1, 1, 2, 3, 3},
          {1, 1, 1, 2, 3, 3},
          {4, 4, 4, 5, 6, 6},
          {4, 4, 4, 5, 6, 6},
          {4, 4, 4, 5, 6, 6}}},
        {BorderMode::kMirror,
         {{6, 5, 4, 5, 6, 5},
          {3, 2, 1, 2, 3, 2},
          {6, 5, 4, 5, 6, 5},
          {3, 2, 1, 2, 3, 2},
          {6, 5, 4, 5, 6, 5}}},
        {BorderMode::kZero,
         {{0, 0, 0, 0, 0, 0},
          {0, 0, 1, 2, 3, 0},
          {0, 0, 4, 5, 6, 0},
          {0, 0, 0, 0, 0, 0},
          {0, 0, 0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        const auto plane = quorvane_run::BuildMarginPlane<uint16_t>(
            3, 2, margins, c.mode, [&](int y, int x) { return uint16_t(values[y][x]); });
        ASSERT_EQ(plane.rowLength, 6);
        ASSERT_EQ(plane.storage.size(), size_t(5 * 6));
        for (int row = 0; row < 5; ++row)
            for (int column = 0; column < 6; ++column)
                EXPECT_EQ(plane.storage[size_t(row) * 6 + size_t(column)],
                          c.rows[size_t(row)][size_t(column)])
                    << quorvane_run::BorderModeName(c.mode) << " stored row " << row << ", column "
                    << column;
        EXPECT_EQ(plane.at(0, 0), 1);
        EXPECT_EQ(plane.at(1, 2), 6);
    }
}

// 8-bit values and module values survive the way there and back; 16-bit values come back
// within 1, the module's scale having 32769 levels for their 65536.
TEST(ToolScales, RoundTripsLoseNoMoreThanTheScaleMust) {
    for (uint32_t maximum : {255u, 65535u})
        for (uint32_t value = 0; value <= maximum; ++value) {
            const uint16_t module = quorvane_run::ToModuleScale(value, maximum);
            ASSERT_LE(module, 32768u);
            const int back = quorvane_run::FromModuleScale(module, maximum);
            if (maximum == 255)
                ASSERT_EQ(back, int(value));
            else
                ASSERT_LE(std::abs(back - int(value)), 1) << value;
            ASSERT_EQ(
                quorvane_run::FromUnitScale(quorvane_run::ToUnitScale(value, maximum), maximum),
                value);
        }
    for (uint32_t module = 0; module <= 32768; ++module)
        ASSERT_EQ(quorvane_run::ToModuleScale(quorvane_run::FromModuleScale(module, 65535), 65535),
                  module);
    EXPECT_EQ(quorvane_run::ToModuleScale(255, 255), 32768);
    EXPECT_EQ(quorvane_run::ToModuleScale(65535, 65535), 32768);
    EXPECT_EQ(quorvane_run::ToModuleScale(1, 255), 129);            // 128.5 rounds up
    EXPECT_EQ(quorvane_run::FromModuleScale(40000, 65535), 65535);  // above full scale
    EXPECT_EQ(quorvane_run::FromUnitScale(std::nanf(""), 255), 0);
    EXPECT_EQ(quorvane_run::FromUnitScale(-0.5f, 255), 0);
    EXPECT_EQ(quorvane_run::FromUnitScale(1.5f, 255), 255);
}

TEST(ToolBands, BandsCoverEveryRowOnce) {
    for (int rows : {1, 2, 7, 100})
        for (int bands : {1, 3, 4, 200}) {
            const auto split = quorvane_run::SplitIntoBands(rows, bands);
            ASSERT_EQ(int(split.size()), std::min(rows, bands));
            int next = 0;
            for (const auto& band : split) {
                EXPECT_EQ(band.firstRow, next);
                EXPECT_GT(band.rowCount, 0);
                next += band.rowCount;
            }
            EXPECT_EQ(next, rows);
        }
}

// ---------------------------------------------------------------------------------------------
// The median of a known picture against the sorting reference, with each border rule written
// out by its definition.

TEST_F(ToolTest, Median8OfAKnownPictureEqualsTheReferenceForEveryBorder) {
    const Picture input = RandomPicture(23, 17, 1, 8, 101);
    WritePicture("in.png", input);
    for (const char* border : {"replicate", "mirror", "zero"}) {
        BorderMode mode;
        ASSERT_TRUE(quorvane_run::ParseBorderMode(border, &mode));
        const ToolRun run =
            Run({"median", "--radius", "3", "--border", border, File("in.png"), File("out.png")});
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const Picture output = ReadPicture("out.png");
        ASSERT_EQ(output.width, 23);
        ASSERT_EQ(output.height, 17);
        ASSERT_EQ(output.depth, 8);
        const auto expected = reference::MedianBySorting<uint16_t>(
            [&](int y, int x) { return BorderSample(input, 0, y, x, mode); }, 17, 23, 3);
        EXPECT_EQ(output.samples, expected) << border;
    }
}

// ---------------------------------------------------------------------------------------------
// Every command against the same routine called directly through the test host: the whole
// picture in one call, with a margin and scale conversions written here.

struct RoutineCase {
    const char* name;
    host::FilterSlot slot;
    std::vector<std::string> arguments;  // command and options
    int width, height, channels, depth;
    std::function<Picture(host::HostApplication&, const Picture&)> expected;
};
std::vector<RoutineCase> RoutineCases() {
    using host::HostApplication;
    return {
        {"median8_gray",
         host::kSlotMedian8,
         {"median", "--radius", "2"},
         31,
         27,
         1,
         8,
         [](HostApplication& h, const Picture& in) {
             const auto p = host::MakeMedianParams(2);
             Picture out = in;
             const int rowLength = in.width + 4;
             std::vector<uint8_t> source;
             for (int y = -2; y < in.height + 2; ++y)
                 for (int x = -2; x < in.width + 2; ++x)
                     source.push_back(uint8_t(BorderSample(in, 0, y, x, BorderMode::kReplicate)));
             std::vector<uint8_t> destination(size_t(in.width) * size_t(in.height));
             h.filter(host::kSlotMedian8)(source.data() + 2 * rowLength + 2, destination.data(),
                                          in.height, in.width, rowLength, in.width, &p);
             std::copy(destination.begin(), destination.end(), out.samples.begin());
             return out;
         }},
        {"median16_rgb",
         host::kSlotMedian16,
         {"median", "--radius", "1"},
         31,
         27,
         3,
         16,
         [](HostApplication& h, const Picture& in) {
             const auto p = host::MakeMedianParams(1);
             return ExpectedFromRoutine<uint16_t>(h.filter(host::kSlotMedian16), &p, in,
                                                  {1, 1, 1, 1});
         }},
        {"median16_rgba_r4",
         host::kSlotMedian16,
         {"median", "--radius", "4"},
         30,
         21,
         4,
         16,
         [](HostApplication& h, const Picture& in) {
             const auto p = host::MakeMedianParams(4);
             return ExpectedFromRoutine<uint16_t>(h.filter(host::kSlotMedian16), &p, in,
                                                  {4, 4, 4, 4});
         }},
        {"smooth16_gray8",
         host::kSlotSmooth16,
         {"smooth", "--radius", "2", "--weights", "gaussian:9"},
         31,
         27,
         1,
         8,
         [](HostApplication& h, const Picture& in) {
             const std::vector<float> table = GaussianTable(9);
             const auto p = host::MakeRangeSmooth16Params(2, table.data() + 32768);
             return ExpectedFromRoutine<uint16_t>(h.filter(host::kSlotSmooth16), &p, in,
                                                  {2, 2, 2, 2});
         }},
        {"smooth16_rgba16",
         host::kSlotSmooth16,
         {"smooth", "--radius", "1"},
         25,
         19,
         4,
         16,
         [](HostApplication& h, const Picture& in) {
             const std::vector<float> table = GaussianTable(12);
             const auto p = host::MakeRangeSmooth16Params(1, table.data() + 32768);
             return ExpectedFromRoutine<uint16_t>(h.filter(host::kSlotSmooth16), &p, in,
                                                  {1, 1, 1, 1});
         }},
        {"smoothfloat_direct",
         host::kSlotSmoothFloat,
         {"smooth", "--float", "--radius", "3", "--threshold", "30"},
         31,
         27,
         3,
         8,
         [](HostApplication& h, const Picture& in) {
             const auto p = host::MakeRangeSmoothFloatParams(3, 30);
             return ExpectedFromRoutine<float>(h.filter(host::kSlotSmoothFloat), &p, in,
                                               {3, 3, 3, 3});
         }},
        {"smoothfloat_histogram",
         host::kSlotSmoothFloat,
         {"smooth", "--radius", "15", "--threshold", "40"},
         40,
         33,
         2,
         16,
         [](HostApplication& h, const Picture& in) {
             const auto p = host::MakeRangeSmoothFloatParams(15, 40);
             return ExpectedFromRoutine<float>(h.filter(host::kSlotSmoothFloat), &p, in,
                                               {15, 15, 15, 15});
         }},
        {"convolve_box_wide",
         host::kSlotConvolve16,
         {"convolve", "--kernel", "box:4x3"},
         31,
         27,
         1,
         8,
         [](HostApplication& h, const Picture& in) {
             host::SparseKernel kernel;
             host::MakeBoxKernel(kernel, 3, 4);
             return ExpectedConvolution(h, in, kernel);
         }},
        {"convolve_disc_divisor",
         host::kSlotConvolve16,
         {"convolve", "--kernel", "disc:7", "--divisor", "50"},
         29,
         23,
         4,
         16,
         [](HostApplication& h, const Picture& in) {
             host::SparseKernel kernel;
             host::MakeDiscKernel(kernel, 7);
             kernel.record.divisor = kernel.divisor = 50;
             return ExpectedConvolution(h, in, kernel);
         }},
        {"diffuse_isotropic",
         host::kSlotDiffusion,
         {"diffuse", "--iterations", "7", "--time-step", "0.2", "--fidelity", "0.5"},
         31,
         27,
         3,
         8,
         [](HostApplication& h, const Picture& in) {
             return ExpectedDiffusion(h, in, 7, 0.2, 0.5,
                                      quorvane_run::IsotropicCoefficients(in.width, in.height));
         }},
        {"diffuse_edge",
         host::kSlotDiffusion,
         {"diffuse", "--iterations", "5", "--coefficients", "edge"},
         27,
         22,
         2,
         16,
         [](HostApplication& h, const Picture& in) {
             return ExpectedDiffusion(h, in, 5, 0.2, 0.0,
                                      quorvane_run::EdgeFollowingCoefficients(in, 0.05, 2.0));
         }},
    };
}

// Each command's result equals its routine called directly; --threads 1 and --threads 4 give
// identical files; a routine the module does not install gives its message and no file.
TEST_F(ToolAgainstRoutineTest, EveryCommandEqualsItsRoutineOnAnyThreadCount) {
    uint64_t seed = 300;
    for (const RoutineCase& c : RoutineCases()) {
        SCOPED_TRACE(c.name);
        const Picture input = RandomPicture(c.width, c.height, c.channels, c.depth, ++seed);
        WritePicture("in.png", input);
        std::vector<std::string> one = c.arguments, four = c.arguments;
        for (const char* file : {"in.png", "one.png"}) one.push_back(File(file));
        four.insert(four.end(), {"--threads", "4", File("in.png"), File("four.png")});
        one.insert(one.begin() + 1, {"--threads", "1"});
        fs::remove(File("one.png"));
        fs::remove(File("four.png"));
        const ToolRun runOne = Run(FitScale(one));
        if (!Installed(c.slot)) {
            EXPECT_EQ(runOne.exitCode, 1);
            EXPECT_NE(runOne.errors.find("filter slot " + std::to_string(int(c.slot))),
                      std::string::npos)
                << runOne.errors;
            EXPECT_NE(runOne.errors.find("not installed"), std::string::npos) << runOne.errors;
            EXPECT_FALSE(fs::exists(File("one.png")));
            std::printf("[ skipped  ] %s: filter slot %d is not installed by the module\n", c.name,
                        int(c.slot));
            continue;
        }
        ASSERT_EQ(runOne.exitCode, 0) << runOne.errors;
        const ToolRun runFour = Run(FitScale(four));
        ASSERT_EQ(runFour.exitCode, 0) << runFour.errors;

        const PngHeader header = ReadHeader(File("one.png"));
        EXPECT_EQ(header.width, uint32_t(c.width));
        EXPECT_EQ(header.height, uint32_t(c.height));
        EXPECT_EQ(header.depth, c.depth);
        EXPECT_EQ(header.colorType, ColorType(c.channels));
        EXPECT_EQ(ReadFile(File("one.png")), ReadFile(File("four.png")))
            << "--threads 1 and 4 differ";

        const Picture expected = c.expected(host_, input);
        const Picture output = ReadPicture("one.png");
        ASSERT_EQ(output.samples.size(), expected.samples.size());
        size_t mismatches = 0;
        for (size_t i = 0; i < expected.samples.size(); ++i)
            if (output.samples[i] != expected.samples[i] && ++mismatches <= 5)
                ADD_FAILURE() << "sample " << i << ": tool " << output.samples[i] << ", routine "
                              << expected.samples[i];
        EXPECT_EQ(mismatches, 0u);
        EXPECT_NE(output.samples, input.samples) << "the command changed nothing";
    }
}

}  // namespace
