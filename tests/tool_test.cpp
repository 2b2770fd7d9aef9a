// The command-line host end to end: the built quorvane-run on small generated PNG files, its
// results against the same routine called through the test host, the margins it builds by
// hand-checked values, and every kind of bad input.
#include <gtest/gtest.h>
#include <png.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "host/filter_records.h"
#include "host/host_application.h"
#include "host/module_loader.h"
#include "host/sparse_kernel.h"
#include "tests/reference/median_reference.h"
#include "tests/support/planes.h"
#include "tools/band_threads.h"
#include "tools/diffusion_coefficients.h"
#include "tools/margin_planes.h"
#include "tools/picture.h"
#include "tools/png_files.h"
#include "tools/sample_scales.h"

namespace {

namespace fs = std::filesystem;
using quorvane_run::BorderMode;
using quorvane_run::Picture;
using testing_support::Random;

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
        {BorderMode::kMirror, 4, {-1, -2, -3, -4, -5, -6, -7, 4, 5, 6, 7, 9},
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
         {{1, 1, 1, 2, 3, 3}, {1, 1, 1, 2, 3, 3}, {4, 4, 4, 5, 6, 6}, {4, 4, 4, 5, 6, 6},
          {4, 4, 4, 5, 6, 6}}},
        {BorderMode::kMirror,
         {{6, 5, 4, 5, 6, 5}, {3, 2, 1, 2, 3, 2}, {6, 5, 4, 5, 6, 5}, {3, 2, 1, 2, 3, 2},
          {6, 5, 4, 5, 6, 5}}},
        {BorderMode::kZero,
         {{0, 0, 0, 0, 0, 0}, {0, 0, 1, 2, 3, 0}, {0, 0, 4, 5, 6, 0}, {0, 0, 0, 0, 0, 0},
          {0, 0, 0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        const auto plane = quorvane_run::BuildMarginPlane<uint16_t>(
            3, 2, margins, c.mode, [&](int y, int x) { return uint16_t(values[y][x]); });
        ASSERT_EQ(plane.rowLength, 6);
        ASSERT_EQ(plane.storage.size(), size_t(5 * 6));
        for (int row = 0; row < 5; ++row)
            for (int column = 0; column < 6; ++column)
                EXPECT_EQ(plane.storage[size_t(row) * 6 + size_t(column)], c.rows[size_t(row)][size_t(column)])
                    << quorvane_run::BorderModeName(c.mode) << " stored row " << row << ", column " << column;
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
            if (maximum == 255) ASSERT_EQ(back, int(value));
            else ASSERT_LE(std::abs(back - int(value)), 1) << value;
            ASSERT_EQ(quorvane_run::FromUnitScale(quorvane_run::ToUnitScale(value, maximum), maximum), value);
        }
    for (uint32_t module = 0; module <= 32768; ++module)
        ASSERT_EQ(quorvane_run::ToModuleScale(quorvane_run::FromModuleScale(module, 65535), 65535), module);
    EXPECT_EQ(quorvane_run::ToModuleScale(255, 255), 32768);
    EXPECT_EQ(quorvane_run::ToModuleScale(65535, 65535), 32768);
    EXPECT_EQ(quorvane_run::ToModuleScale(1, 255), 129);  // 128.5 rounds up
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
// Running the tool.

struct ToolRun {
    int exitCode = -1;
    std::string errors;  // standard error
};

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class ToolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        directory_ = fs::path(QUORVANE_TOOL_TEST_DIR) / (std::string(info->test_suite_name()) + "." + info->name());
        fs::remove_all(directory_);
        fs::create_directories(directory_);
    }

    std::string File(const std::string& name) const { return (directory_ / name).string(); }

    ToolRun Run(const std::vector<std::string>& arguments) const {
        std::string command = std::string("'") + QUORVANE_RUN_PATH + "'";
        for (const std::string& argument : arguments) command += " '" + argument + "'";
        const std::string errors = File("stderr.txt");
        command += " > '" + File("stdout.txt") + "' 2> '" + errors + "'";
        const int status = std::system(command.c_str());
        ToolRun run;
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.errors = ReadFile(errors);
        return run;
    }

    void WritePicture(const std::string& name, const Picture& picture) const {
        std::string error;
        ASSERT_TRUE(quorvane_run::WritePngInPlace(File(name), picture, &error)) << error;
    }

    Picture ReadPicture(const std::string& name) const {
        Picture picture;
        std::string error;
        EXPECT_TRUE(quorvane_run::ReadPng(File(name), &picture, &error)) << error;
        return picture;
    }

    // Files in the test's directory other than the tool's captured output.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory_)) {
            const std::string name = entry.path().filename().string();
            if (name != "stdout.txt" && name != "stderr.txt") names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path directory_;
};

Picture RandomPicture(int width, int height, int channels, int depth, uint64_t seed) {
    Picture picture = quorvane_run::BlankPicture(width, height, channels, depth);
    Random random(seed);
    for (uint16_t& sample : picture.samples) sample = uint16_t(random.Between(0, picture.MaximumValue()));
    return picture;
}

// Size, colour type and depth straight from the file's header chunk.
struct PngHeader {
    uint32_t width = 0, height = 0;
    int depth = 0, colorType = -1;
};
PngHeader ReadHeader(const std::string& path) {
    const std::string bytes = ReadFile(path);
    PngHeader header;
    if (bytes.size() < 29 || bytes.compare(12, 4, "IHDR") != 0) return header;
    auto word = [&](size_t at) {
        return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
               (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
    };
    header.width = word(16);
    header.height = word(20);
    header.depth = uint8_t(bytes[24]);
    header.colorType = uint8_t(bytes[25]);
    return header;
}

int ColorType(int channels) {
    static const int kTypes[] = {0, 4, 2, 6};  // gray, gray + alpha, RGB, RGBA
    return kTypes[channels - 1];
}

// ---------------------------------------------------------------------------------------------
// The median of a known picture against the sorting reference, with each border rule written
// out here by its definition.

uint16_t BorderSample(const Picture& picture, int channel, int y, int x, BorderMode mode) {
    auto fold = [&](int i, int n) {
        if (mode == BorderMode::kReplicate) return std::clamp(i, 0, n - 1);
        if (mode == BorderMode::kZero) return (i < 0 || i >= n) ? -1 : i;
        return i < 0 ? -i : i >= n ? 2 * (n - 1) - i : i;  // margins narrower than the picture
    };
    const int row = fold(y, picture.height), column = fold(x, picture.width);
    return row < 0 || column < 0 ? 0 : picture.at(row, column, channel);
}

TEST_F(ToolTest, Median8OfAKnownPictureEqualsTheReferenceForEveryBorder) {
    const Picture input = RandomPicture(23, 17, 1, 8, 101);
    WritePicture("in.png", input);
    for (const char* border : {"replicate", "mirror", "zero"}) {
        BorderMode mode;
        ASSERT_TRUE(quorvane_run::ParseBorderMode(border, &mode));
        const ToolRun run = Run({"median", "--radius", "3", "--border", border, File("in.png"), File("out.png")});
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

// A 16-bit RGBA picture: every colour channel is its own median on the module's scale; alpha
// is copied unless --alpha filter asks for its median too.
TEST_F(ToolTest, Median16OfRgbaKeepsOrFiltersAlpha) {
    const Picture input = RandomPicture(19, 13, 4, 16, 202);
    WritePicture("in.png", input);
    for (const bool filterAlpha : {false, true}) {
        std::vector<std::string> arguments = {"median", "--radius", "2", File("in.png"), File("out.png")};
        if (filterAlpha) arguments.insert(arguments.begin() + 1, {"--alpha", "filter"});
        const ToolRun run = Run(arguments);
        if (run.exitCode != 0 && run.errors.find("not installed") != std::string::npos)
            GTEST_SKIP() << "the 16-bit median is not installed: " << run.errors;
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const Picture output = ReadPicture("out.png");
        ASSERT_EQ(output.channels, 4);
        ASSERT_EQ(output.depth, 16);
        for (int channel = 0; channel < 4; ++channel) {
            if (channel == 3 && !filterAlpha) {
                for (int y = 0; y < 13; ++y)
                    for (int x = 0; x < 19; ++x) ASSERT_EQ(output.at(y, x, 3), input.at(y, x, 3));
                continue;
            }
            const auto expected = reference::MedianBySorting<uint16_t>(
                [&](int y, int x) {
                    return uint16_t(std::lround(BorderSample(input, channel, y, x, BorderMode::kReplicate) *
                                                32768.0 / 65535.0));
                },
                13, 19, 2);
            for (int y = 0; y < 13; ++y)
                for (int x = 0; x < 19; ++x)
                    ASSERT_EQ(output.at(y, x, channel),
                              std::lround(expected[size_t(y) * 19 + size_t(x)] * 65535.0 / 32768.0))
                        << "channel " << channel << " row " << y << " column " << x;
        }
    }
}

// Files the tool does not write itself: a 4-bit palette picture with one transparent entry
// reads as RGBA, a 1-bit gray one as 0 and 255; a median of radius 0 gives them back as read.
void WriteLowDepthPng(const std::string& path, bool palette) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, 5, 3, palette ? 4 : 1, palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[3] = {{10, 20, 30}, {200, 100, 0}, {0, 255, 128}};
    png_byte alpha[1] = {0};  // entry 0 is transparent
    if (palette) {
        png_set_PLTE(png, info, colours, 3);
        png_set_tRNS(png, info, alpha, 1, nullptr);
    }
    png_write_info(png, info);
    // Palette indices (y + x) % 3, two per byte; gray bits x & 1, from the top bit.
    png_byte rows[3][3] = {};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            if (palette) rows[y][x / 2] |= png_byte(((y + x) % 3) << (x % 2 == 0 ? 4 : 0));
            else if (((x + y) & 1) != 0) rows[y][0] |= png_byte(0x80 >> x);
        }
    png_bytep pointers[3] = {rows[0], rows[1], rows[2]};
    png_write_image(png, pointers);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

TEST_F(ToolTest, PaletteAndOneBitPicturesAreReadAsEightBit) {
    for (const bool palette : {true, false}) {
        SCOPED_TRACE(palette ? "palette" : "1-bit gray");
        WriteLowDepthPng(File("in.png"), palette);
        const ToolRun run = Run({"median", "--radius", "0", File("in.png"), File("out.png")});
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const Picture output = ReadPicture("out.png");
        ASSERT_EQ(output.channels, palette ? 4 : 1);
        ASSERT_EQ(output.depth, 8);
        const uint16_t colours[3][4] = {{10, 20, 30, 0}, {200, 100, 0, 255}, {0, 255, 128, 255}};
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                for (int channel = 0; channel < output.channels; ++channel)
                    EXPECT_EQ(output.at(y, x, channel),
                              palette ? colours[(y + x) % 3][channel] : ((x + y) & 1) * 255)
                        << "row " << y << ", column " << x << ", channel " << channel;
    }
}

// ---------------------------------------------------------------------------------------------
// Every command against the same routine called directly through the test host: the whole
// picture in one call, with a margin and scale conversions written here.

class ToolAgainstRoutineTest : public ToolTest {
  protected:
    void SetUp() override {
        ToolTest::SetUp();
        host::ResetHostLog();
        host::InitHostApplication(host_);
        placeholders_ = host_.tables[host::kFilter];
        std::string error;
        ASSERT_TRUE(host::LoadModule(host::DefaultModulePath(), &module_, &error)) << error;
        ASSERT_EQ(host::StartModule(module_, host_), 0);
    }
    void TearDown() override { host::UnloadModule(&module_); }

    bool Installed(host::FilterSlot slot) const {
        return host_.tables[host::kFilter][slot] != placeholders_[slot];
    }

    host::HostApplication host_;
    host::LoadedModule module_;
    std::vector<uint64_t> placeholders_;
};

// The routine's scale, as --help states it.
template <typename Sample>
Sample ToRoutine(uint16_t value, int maximum);
template <>
uint16_t ToRoutine<uint16_t>(uint16_t value, int maximum) {
    return uint16_t(std::lround(value * 32768.0 / maximum));
}
template <>
float ToRoutine<float>(uint16_t value, int maximum) {
    return float(double(value) / maximum);
}
uint16_t FromRoutine(uint16_t value, int maximum) {
    return value >= 32768 ? uint16_t(maximum) : uint16_t(std::lround(value * double(maximum) / 32768.0));
}
uint16_t FromRoutine(float value, int maximum) {
    if (!(value > 0)) return 0;
    return value >= 1 ? uint16_t(maximum) : uint16_t(std::lround(double(value) * maximum));
}

// One channel with margins, replicated edges, row length = width + left + right.
template <typename Sample>
std::vector<Sample> ReplicatedChannel(const Picture& picture, int channel, const quorvane_run::Margins& m) {
    std::vector<Sample> plane;
    for (int y = -m.top; y < picture.height + m.bottom; ++y)
        for (int x = -m.left; x < picture.width + m.right; ++x)
            plane.push_back(ToRoutine<Sample>(BorderSample(picture, channel, y, x, BorderMode::kReplicate),
                                              picture.MaximumValue()));
    return plane;
}

// The expected picture: every colour channel through `routine` in one call; alpha copied.
template <typename Sample>
Picture ExpectedFromRoutine(host::FilterPlaneRoutine routine, const void* params, const Picture& input,
                            const quorvane_run::Margins& m) {
    Picture expected = input;
    const int rowLength = m.left + input.width + m.right;
    for (int channel = 0; channel < input.channels; ++channel) {
        if (input.HasAlpha() && channel == input.AlphaChannel()) continue;
        const std::vector<Sample> source = ReplicatedChannel<Sample>(input, channel, m);
        std::vector<Sample> destination(size_t(input.width) * size_t(input.height));
        routine(source.data() + size_t(m.top) * size_t(rowLength) + size_t(m.left), destination.data(),
                input.height, input.width, int32_t(rowLength * sizeof(Sample)),
                int32_t(input.width * sizeof(Sample)), params);
        for (int y = 0; y < input.height; ++y)
            for (int x = 0; x < input.width; ++x)
                expected.at(y, x, channel) =
                    FromRoutine(destination[size_t(y) * size_t(input.width) + size_t(x)], input.MaximumValue());
    }
    return expected;
}

struct RoutineCase {
    const char* name;
    host::FilterSlot slot;
    std::vector<std::string> arguments;  // command and options
    int width, height, channels, depth;
    std::function<Picture(host::HostApplication&, const Picture&)> expected;
};

std::vector<float> GaussianTable(double sigma) {
    std::vector<float> table(65537);
    for (int d = -32768; d <= 32768; ++d) {
        const double levels = d * 255.0 / 32768.0;
        table[size_t(d + 32768)] = float(std::exp(-(levels * levels) / (2 * sigma * sigma)));
    }
    return table;
}

Picture ExpectedConvolution(host::HostApplication& h, const Picture& input, host::SparseKernel& kernel) {
    const auto params = host::MakeConvolutionParams(&kernel.record);
    const quorvane_run::Margins m{kernel.rows >> 1, kernel.rows - 1 - (kernel.rows >> 1), kernel.columns >> 1,
                                  kernel.columns - 1 - (kernel.columns >> 1)};
    return ExpectedFromRoutine<uint16_t>(h.filter(host::kSlotConvolve16), &params, input, m);
}

// The diffusion on the whole picture in one call: both buffers start as the picture with its
// replicated one-sample margin, and so does the data plane.
Picture ExpectedDiffusion(host::HostApplication& h, const Picture& input, int iterations, double timeStep,
                          double fidelity, const quorvane_run::DiffusionCoefficientPlanes& coefficients) {
    Picture expected = input;
    const quorvane_run::Margins m{1, 1, 1, 1};
    const int stride = input.width + 2;
    auto withMargin = [&](const std::vector<float>& samples) {
        std::vector<float> plane(size_t(stride) * size_t(input.height + 2), 0.0f);
        for (int y = 0; y < input.height; ++y)
            for (int x = 0; x < input.width; ++x)
                plane[size_t(y + 1) * size_t(stride) + size_t(x + 1)] = samples[size_t(y) * size_t(input.width) + size_t(x)];
        return plane;
    };
    const auto xx = withMargin(coefficients.xx), yy = withMargin(coefficients.yy), xy = withMargin(coefficients.xy);
    const size_t origin = size_t(stride) + 1;
    for (int channel = 0; channel < input.channels; ++channel) {
        if (input.HasAlpha() && channel == input.AlphaChannel()) continue;
        std::vector<float> first = ReplicatedChannel<float>(input, channel, m), second = first;
        const std::vector<float> data = first;
        float* buffers[2] = {first.data() + origin, second.data() + origin};
        int32_t index = 0;
        h.diffusion()(buffers, data.data() + origin, yy.data() + origin, xx.data() + origin, xy.data() + origin,
                      input.height, input.width, stride, iterations, timeStep, fidelity, &index);
        const float* result = buffers[index];
        for (int y = 0; y < input.height; ++y)
            for (int x = 0; x < input.width; ++x)
                expected.at(y, x, channel) = FromRoutine(result[ptrdiff_t(y) * stride + x], input.MaximumValue());
    }
    return expected;
}

std::vector<RoutineCase> RoutineCases() {
    using host::HostApplication;
    return {
        {"median8_gray", host::kSlotMedian8, {"median", "--radius", "2"}, 31, 27, 1, 8,
         [](HostApplication& h, const Picture& in) {
             const auto p = host::MakeMedianParams(2);
             Picture out = in;
             const int rowLength = in.width + 4;
             std::vector<uint8_t> source;
             for (int y = -2; y < in.height + 2; ++y)
                 for (int x = -2; x < in.width + 2; ++x)
                     source.push_back(uint8_t(BorderSample(in, 0, y, x, BorderMode::kReplicate)));
             std::vector<uint8_t> destination(size_t(in.width) * size_t(in.height));
             h.filter(host::kSlotMedian8)(source.data() + 2 * rowLength + 2, destination.data(), in.height,
                                          in.width, rowLength, in.width, &p);
             std::copy(destination.begin(), destination.end(), out.samples.begin());
             return out;
         }},
        {"median16_rgb", host::kSlotMedian16, {"median", "--radius", "1"}, 31, 27, 3, 16,
         [](HostApplication& h, const Picture& in) {
             const auto p = host::MakeMedianParams(1);
             return ExpectedFromRoutine<uint16_t>(h.filter(host::kSlotMedian16), &p, in, {1, 1, 1, 1});
         }},
        {"median16_rgba_r4", host::kSlotMedian16, {"median", "--radius", "4"}, 30, 21, 4, 16,
         [](HostApplication& h, const Picture& in) {
             const auto p = host::MakeMedianParams(4);
             return ExpectedFromRoutine<uint16_t>(h.filter(host::kSlotMedian16), &p, in, {4, 4, 4, 4});
         }},
        {"smooth16_gray8", host::kSlotSmooth16, {"smooth", "--radius", "2", "--weights", "gaussian:9"}, 31, 27, 1, 8,
         [](HostApplication& h, const Picture& in) {
             const std::vector<float> table = GaussianTable(9);
             const auto p = host::MakeRangeSmooth16Params(2, table.data() + 32768);
             return ExpectedFromRoutine<uint16_t>(h.filter(host::kSlotSmooth16), &p, in, {2, 2, 2, 2});
         }},
        {"smooth16_rgba16", host::kSlotSmooth16, {"smooth", "--radius", "1"}, 25, 19, 4, 16,
         [](HostApplication& h, const Picture& in) {
             const std::vector<float> table = GaussianTable(12);
             const auto p = host::MakeRangeSmooth16Params(1, table.data() + 32768);
             return ExpectedFromRoutine<uint16_t>(h.filter(host::kSlotSmooth16), &p, in, {1, 1, 1, 1});
         }},
        {"smoothfloat_direct", host::kSlotSmoothFloat, {"smooth", "--float", "--radius", "3", "--threshold", "30"},
         31, 27, 3, 8,
         [](HostApplication& h, const Picture& in) {
             const auto p = host::MakeRangeSmoothFloatParams(3, 30);
             return ExpectedFromRoutine<float>(h.filter(host::kSlotSmoothFloat), &p, in, {3, 3, 3, 3});
         }},
        {"smoothfloat_histogram", host::kSlotSmoothFloat, {"smooth", "--radius", "15", "--threshold", "40"},
         40, 33, 2, 16,
         [](HostApplication& h, const Picture& in) {
             const auto p = host::MakeRangeSmoothFloatParams(15, 40);
             return ExpectedFromRoutine<float>(h.filter(host::kSlotSmoothFloat), &p, in, {15, 15, 15, 15});
         }},
        {"convolve_box_wide", host::kSlotConvolve16, {"convolve", "--kernel", "box:4x3"}, 31, 27, 1, 8,
         [](HostApplication& h, const Picture& in) {
             host::SparseKernel kernel;
             host::MakeBoxKernel(kernel, 3, 4);
             return ExpectedConvolution(h, in, kernel);
         }},
        {"convolve_disc_divisor", host::kSlotConvolve16, {"convolve", "--kernel", "disc:7", "--divisor", "50"},
         29, 23, 4, 16,
         [](HostApplication& h, const Picture& in) {
             host::SparseKernel kernel;
             host::MakeDiscKernel(kernel, 7);
             kernel.record.divisor = kernel.divisor = 50;
             return ExpectedConvolution(h, in, kernel);
         }},
        {"diffuse_isotropic", host::kSlotDiffusion,
         {"diffuse", "--iterations", "7", "--time-step", "0.2", "--fidelity", "0.5"}, 31, 27, 3, 8,
         [](HostApplication& h, const Picture& in) {
             return ExpectedDiffusion(h, in, 7, 0.2, 0.5, quorvane_run::IsotropicCoefficients(in.width, in.height));
         }},
        {"diffuse_edge", host::kSlotDiffusion, {"diffuse", "--iterations", "5", "--coefficients", "edge"}, 27, 22, 2, 16,
         [](HostApplication& h, const Picture& in) {
             return ExpectedDiffusion(h, in, 5, 0.2, 0.0, quorvane_run::EdgeFollowingCoefficients(in, 0.05, 2.0));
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
        const ToolRun runOne = Run(one);
        if (!Installed(c.slot)) {
            EXPECT_EQ(runOne.exitCode, 1);
            EXPECT_NE(runOne.errors.find("filter slot " + std::to_string(int(c.slot))), std::string::npos) << runOne.errors;
            EXPECT_NE(runOne.errors.find("not installed"), std::string::npos) << runOne.errors;
            EXPECT_FALSE(fs::exists(File("one.png")));
            std::printf("[ skipped  ] %s: filter slot %d is not installed by the module\n", c.name, int(c.slot));
            continue;
        }
        ASSERT_EQ(runOne.exitCode, 0) << runOne.errors;
        const ToolRun runFour = Run(four);
        ASSERT_EQ(runFour.exitCode, 0) << runFour.errors;

        const PngHeader header = ReadHeader(File("one.png"));
        EXPECT_EQ(header.width, uint32_t(c.width));
        EXPECT_EQ(header.height, uint32_t(c.height));
        EXPECT_EQ(header.depth, c.depth);
        EXPECT_EQ(header.colorType, ColorType(c.channels));
        EXPECT_EQ(ReadFile(File("one.png")), ReadFile(File("four.png"))) << "--threads 1 and 4 differ";

        const Picture expected = c.expected(host_, input);
        const Picture output = ReadPicture("one.png");
        ASSERT_EQ(output.samples.size(), expected.samples.size());
        size_t mismatches = 0;
        for (size_t i = 0; i < expected.samples.size(); ++i)
            if (output.samples[i] != expected.samples[i] && ++mismatches <= 5)
                ADD_FAILURE() << "sample " << i << ": tool " << output.samples[i] << ", routine " << expected.samples[i];
        EXPECT_EQ(mismatches, 0u);
        EXPECT_NE(output.samples, input.samples) << "the command changed nothing";
    }
}

// ---------------------------------------------------------------------------------------------
// Bad input: one clear line, a non-zero exit, nothing written.

TEST_F(ToolTest, BadCommandLinesGiveUsageAndExitTwo) {
    WritePicture("in.png", RandomPicture(8, 8, 1, 8, 7));
    const std::string in = File("in.png"), out = File("out.png");
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"sharpen", in, out},
        {"median"},
        {"median", in},
        {"median", in, out, "extra.png"},
        {"median", "--radius", "-1", in, out},
        {"median", "--radius", "32768", in, out},
        {"median", "--radius", "2x", in, out},
        {"median", "--radius"},
        {"median", "--colour", "red", in, out},
        {"median", "--divisor", "3", in, out},
        {"median", "--border", "wrap", in, out},
        {"median", "--threads", "0", in, out},
        {"median", "--alpha", "drop", in, out},
        {"smooth", "--float", "--radius", "2048", in, out},
        {"smooth", "--threshold", "0", in, out},
        {"smooth", "--weights", "gaussian:0", in, out},
        {"smooth", "--weights", "cosine:3", in, out},
        {"smooth", "--float", "--weights", "box:3", in, out},
        {"smooth", "--float=yes", in, out},
        {"convolve", "--divisor", "0", in, out},
        {"convolve", "--kernel", "box:0", in, out},
        {"convolve", "--kernel", "disc:1024", in, out},
        {"convolve", "--kernel", "star:5", in, out},
        {"diffuse", "--iterations", "0", in, out},
        {"diffuse", "--time-step", "0.3", in, out},
        {"diffuse", "--time-step", "nan", in, out},
        {"diffuse", "--fidelity", "-1", in, out},
        {"diffuse", "--fidelity", "10", in, out},
        {"diffuse", "--coefficients", "random", in, out},
        {"demo", "--radius", "3"},
        {"demo", "stray"},
    };
    for (const auto& arguments : cases) {
        std::string shown;
        for (const auto& a : arguments) shown += a + " ";
        const ToolRun run = Run(arguments);
        EXPECT_EQ(run.exitCode, 2) << shown << "\n" << run.errors;
        EXPECT_NE(run.errors.find("usage: quorvane-run"), std::string::npos) << shown;
        EXPECT_EQ(run.errors.rfind("quorvane-run: ", 0), 0u) << shown << ": the error comes first\n" << run.errors;
        EXPECT_FALSE(fs::exists(out)) << shown;
    }
}

TEST_F(ToolTest, FailuresSayWhyExitOneAndLeaveTheOutputAlone) {
    WritePicture("in.png", RandomPicture(16, 12, 3, 8, 9));
    const std::string valid = ReadFile(File("in.png"));
    std::ofstream(File("text.png")) << "not a picture at all";
    std::ofstream(File("truncated.png"), std::ios::binary) << valid.substr(0, valid.size() / 2);
    std::ofstream(File("out.png")) << "the previous result";
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::string in = File("in.png"), out = File("out.png");
    const std::vector<Case> cases = {
        {{"median", File("missing.png"), out}, "cannot open"},
        {{"median", File("text.png"), out}, "is not a PNG file"},
        {{"median", File("truncated.png"), out}, "cannot read"},
        {{"median", in, in}, "is the input file"},
        {{"median", in, File("./in.png")}, "is the input file"},
        {{"median", "--module", File("no_module.so"), in, out}, "cannot open module"},
        {{"median", "--module", QUORVANE_FAILING_MODULE_PATH, in, out}, "reported result code -1"},
        {{"median", in, File("no_directory/out.png")}, "cannot create"},
        {{"median", "--radius", "32767", in, out}, "more than the tool's limit"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.arguments) shown += a + " ";
        const ToolRun run = Run(c.arguments);
        EXPECT_EQ(run.exitCode, 1) << shown << "\n" << run.errors;
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << shown << "\n" << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << "one line: " << run.errors;
        EXPECT_EQ(ReadFile(out), "the previous result") << shown;
        EXPECT_EQ(ReadFile(File("in.png")), valid) << shown;
    }
    EXPECT_EQ(Files(), (std::vector<std::string>{"in.png", "out.png", "text.png", "truncated.png"}))
        << "a temporary file was left behind";
}

// A module that starts but installs nothing: every command names its slot as not installed,
// exits 1 and writes nothing; the demo lists every routine as not installed and still ends
// with the input and the contact sheet.
TEST_F(ToolTest, RoutinesTheModuleDoesNotInstallAreReported) {
    WritePicture("in8.png", RandomPicture(9, 7, 1, 8, 11));
    WritePicture("in16.png", RandomPicture(9, 7, 2, 16, 12));
    struct Case {
        std::vector<std::string> arguments;
        const char* input;
        int slot;
    };
    const std::vector<Case> cases = {
        {{"median"}, "in8.png", 22},
        {{"median"}, "in16.png", 71},
        {{"smooth"}, "in8.png", 154},
        {{"smooth", "--float"}, "in16.png", 153},
        {{"convolve"}, "in8.png", 106},
        {{"diffuse"}, "in16.png", 172},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--module", QUORVANE_EMPTY_MODULE_PATH, File(c.input), File("out.png")});
        const ToolRun run = Run(arguments);
        EXPECT_EQ(run.exitCode, 1) << run.errors;
        EXPECT_NE(run.errors.find("filter slot " + std::to_string(c.slot) + " ("), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find("is not installed"), std::string::npos) << run.errors;
        EXPECT_FALSE(fs::exists(File("out.png"))) << run.errors;
    }
    const ToolRun demo = Run({"demo", "--module", QUORVANE_EMPTY_MODULE_PATH, "--out", File("demo")});
    ASSERT_EQ(demo.exitCode, 0) << demo.errors;
    const std::string table = ReadFile(File("stdout.txt"));
    for (const char* slot : {" 22 ", " 71 ", " 154 ", " 153 ", " 106 ", " 172 "})
        EXPECT_NE(table.find(slot), std::string::npos) << slot << "\n" << table;
    const std::string sheet = "contact_sheet.png\n";
    EXPECT_EQ(table.find(".png\n"), table.find(sheet) + sheet.size() - 5) << "only the sheet is listed\n" << table;
    EXPECT_TRUE(fs::exists(File("demo/input.png")));
    EXPECT_TRUE(fs::exists(File("demo/contact_sheet.png")));
}

TEST_F(ToolTest, HelpListsEveryCommand) {
    const ToolRun run = Run({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    const std::string help = ReadFile(File("stdout.txt"));
    for (const char* word : {"median", "smooth", "convolve", "diffuse", "demo", "--border", "--threads",
                             "round(v * 32768 / 65535)", "lockstep"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

// The demo writes the scene, a result per installed routine and the contact sheet, and lists
// every routine in its table.
TEST_F(ToolTest, DemoWritesItsPicturesAndTable) {
    const ToolRun run = Run({"demo", "--out", File("demo")});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string table = ReadFile(File("stdout.txt"));
    for (const char* routine : {"median8 r1", "median16 r5", "smooth16", "smoothfloat r15", "convolve disc15",
                                "diffuse edge"})
        EXPECT_NE(table.find(routine), std::string::npos) << routine;
    for (const char* file : {"input.png", "median8_r1.png", "contact_sheet.png"})
        EXPECT_TRUE(fs::exists(File("demo/" + std::string(file)))) << file;
    // Every row of the table between its heading and the contact sheet line names a result
    // that was written, or says that its routine is not installed.
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = table.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(table.substr(start, end - start));
    ASSERT_GE(lines.size(), 4u);
    for (size_t i = 2; i + 1 < lines.size(); ++i) {
        const size_t path = lines[i].find(File("demo"));
        if (lines[i].find("not installed") != std::string::npos) continue;
        ASSERT_NE(path, std::string::npos) << lines[i];
        EXPECT_TRUE(fs::exists(lines[i].substr(path))) << lines[i];
    }
}

}  // namespace
