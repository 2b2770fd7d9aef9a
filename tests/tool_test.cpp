// The command-line host end to end: the built quorvane-run on small generated PNG files, its
// results against the same routine called through the test host, the margins it builds by
// hand-checked values, and every kind of bad input.
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include <jpeglib.h>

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
    // One line of `count` samples, looked up inside and beyond its ends: indices[i] must lead to
    // expected[i], so the two lists have the same length.
    BorderMode mode;
    int count;
    std::vector<int> indices, expected;  // -1: a zero sample
};

// The mirror does not repeat the edge sample, so its period is 2 * (count - 1). With 4 samples
// index 9 becomes 9 - 6 = 3, and -7 becomes -7 + 12 = 5, which folds to 6 - 5 = 1. With 1 sample
// the period is 0, by which no remainder can be taken, so that count has a row of its own and
// expects index 0 throughout.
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
    // The lower margin is as tall as the picture, so the mirror has to fold more than once: with 2
    // rows its period is 2, and the two rows below the picture are rows 0 and 1 again. Across, the
    // columns -2 to 3 read columns 2, 1, 0, 1, 2, 1, which turns the values 4, 5, 6 into 6, 5, 4,
    // 5, 6, 5.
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
        // The callback indexes a 2 x 3 array, so it may be asked for positions inside the picture
        // only; the border rule has to be applied before it is called.
        const auto plane = quorvane_run::BuildMarginPlane<uint16_t>(
            3, 2, margins, c.mode, [&](int y, int x) { return uint16_t(values[y][x]); });
        // Asserted rather than expected, because the loop below indexes the storage by these
        // sizes: 1 + 2 + 2 rows of 2 + 3 + 1 samples make 30.
        ASSERT_EQ(plane.rowLength, 6);
        ASSERT_EQ(plane.storage.size(), size_t(5 * 6));
        for (int row = 0; row < 5; ++row)
            for (int column = 0; column < 6; ++column)
                EXPECT_EQ(plane.storage[size_t(row) * 6 + size_t(column)], c.rows[size_t(row)][size_t(column)])
                    << quorvane_run::BorderModeName(c.mode) << " stored row " << row << ", column " << column;
        // at() counts from the picture's first sample, not from the start of the storage: (0, 0)
        // is stored row 1, column 2, and (1, 2) is stored row 2, column 4.
        EXPECT_EQ(plane.at(0, 0), 1);
        EXPECT_EQ(plane.at(1, 2), 6);
    }
}

// 8-bit values and module values survive the way there and back; 16-bit values come back
// within 1, the module's scale having 32769 levels for their 65536.
TEST(ToolScales, RoundTripsLoseNoMoreThanTheScaleMust) {
    // Goes through every value of both depths. Neighbouring 8-bit values lie 128.5 module levels
    // apart, so rounding cannot merge them and they come back exactly. Neighbouring 16-bit values
    // lie about half a level apart, so two of them can share a level: 3 becomes 1.50002, is
    // rounded to 2 and comes back as 4.
    for (uint32_t maximum : {255u, 65535u})
        for (uint32_t value = 0; value <= maximum; ++value) {
            const uint16_t module = quorvane_run::ToModuleScale(value, maximum);
            ASSERT_LE(module, 32768u);
            const int back = quorvane_run::FromModuleScale(module, maximum);
            if (maximum == 255) ASSERT_EQ(back, int(value));
            else ASSERT_LE(std::abs(back - int(value)), 1) << value;
            // The unit scale is a float from 0 to 1, whose 24 significant bits tell all 65536
            // values apart, so even 16-bit values come back exactly here.
            ASSERT_EQ(quorvane_run::FromUnitScale(quorvane_run::ToUnitScale(value, maximum), maximum), value);
        }
    // In this direction 16 bits lose nothing: their steps are about half a module level, so a
    // level rounded to the nearest 16-bit value still rounds back to itself.
    for (uint32_t module = 0; module <= 32768; ++module)
        ASSERT_EQ(quorvane_run::ToModuleScale(quorvane_run::FromModuleScale(module, 65535), 65535), module);
    EXPECT_EQ(quorvane_run::ToModuleScale(255, 255), 32768);
    EXPECT_EQ(quorvane_run::ToModuleScale(65535, 65535), 32768);
    EXPECT_EQ(quorvane_run::ToModuleScale(1, 255), 129);  // 128.5 rounds up
    EXPECT_EQ(quorvane_run::FromModuleScale(40000, 65535), 65535);  // above full scale
    // NaN needs a rule of its own, since it compares false with both ends of a range and
    // converting it to an integer is undefined in C++. It counts as 0 here, like the numbers below
    // the range.
    EXPECT_EQ(quorvane_run::FromUnitScale(std::nanf(""), 255), 0);
    EXPECT_EQ(quorvane_run::FromUnitScale(-0.5f, 255), 0);
    EXPECT_EQ(quorvane_run::FromUnitScale(1.5f, 255), 255);
}

TEST(ToolBands, BandsCoverEveryRowOnce) {
    for (int rows : {1, 2, 7, 100})
        for (int bands : {1, 3, 4, 200}) {
            const auto split = quorvane_run::SplitIntoBands(rows, bands);
            // More bands than rows gives one band per row and no empty band: 7 rows cut into 200
            // make 7 bands of 1 row.
            ASSERT_EQ(int(split.size()), std::min(rows, bands));
            // The first row that no band has covered yet. A band that starts anywhere else leaves
            // a gap or overlaps the one before it, and after the last band the count must have
            // reached the picture's height.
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
    // No process ends with -1 as its exit status, so a ToolRun that was not filled in fails a
    // check for 0, 1 or 2.
    int exitCode = -1;
    std::string errors;  // standard error
};

// Binary mode keeps the bytes of picture files as they are. A file that cannot be opened reads as
// an empty string, so two missing files would compare equal: check the run's exit code before
// comparing contents.
std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Runs the built tool as a process of its own, in a directory that belongs to the test. A test
// writes its inputs there, calls Run, and then judges the exit code, the captured streams and the
// files that are left. Because the tool is seen from outside only, the same checks hold however it
// is built inside.
class ToolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Suite and test name together make the directory unique, so tests run side by side do not
        // meet in it. It is emptied before the test and not after it: files of an earlier run
        // cannot satisfy a check, and those of a failed test stay to be looked at.
        directory_ = fs::path(QUORVANE_TOOL_TEST_DIR) / (std::string(info->test_suite_name()) + "." + info->name());
        fs::remove_all(directory_);
        fs::create_directories(directory_);
    }

    std::string File(const std::string& name) const { return (directory_ / name).string(); }

    // Starts the tool through the shell and waits for it. The arguments are set in single quotes,
    // so spaces and shell characters pass unchanged, but an argument must not hold a single quote
    // itself.
    ToolRun Run(const std::vector<std::string>& arguments) const {
        std::string command = std::string("'") + QUORVANE_RUN_PATH + "'";
        for (const std::string& argument : arguments) command += " '" + argument + "'";
        const std::string errors = File("stderr.txt");
        // The captured streams go to the same two files on each run and replace what was there.
        // Standard error is returned with the result, but a test that wants standard output has to
        // read stdout.txt before its next call of Run.
        command += " > '" + File("stdout.txt") + "' 2> '" + errors + "'";
        const int status = std::system(command.c_str());
        ToolRun run;
        // A process ended by a signal has no exit code, so it gets the shell's usual number:
        // signal 11 gives 139. A crash therefore cannot be taken for the exit codes 1 and 2 that
        // the tests expect for refused input.
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.errors = ReadFile(errors);
        return run;
    }

    void WritePicture(const std::string& name, const Picture& picture) const {
        std::string error;
        // A fatal assertion leaves this helper only, and the calling test goes on. If the input
        // could not be written, the run that follows fails as well; the first message is the one
        // to read.
        ASSERT_TRUE(quorvane_run::WritePngInPlace(File(name), picture, &error)) << error;
    }

    Picture ReadPicture(const std::string& name) const {
        Picture picture;
        std::string error;
        // EXPECT and not ASSERT, since a fatal assertion can stand only in a function that returns
        // void. After a failure the picture is returned as far as it was filled, so callers check
        // its size before they index it.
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
        // A directory is listed in no defined order. Sorting lets callers compare the names with a
        // fixed list, or with a list taken earlier in the same test.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path directory_;
};

Picture RandomPicture(int width, int height, int channels, int depth, uint64_t seed) {
    Picture picture = quorvane_run::BlankPicture(width, height, channels, depth);
    Random random(seed);
    // Samples are drawn in storage order from one generator, alpha included, so the same size and
    // seed give the same picture on every platform. The upper bound is the depth's largest value,
    // which makes 0 and full scale both possible.
    for (uint16_t& sample : picture.samples) sample = uint16_t(random.Between(0, picture.MaximumValue()));
    return picture;
}

// Size, colour type and depth straight from the file's header chunk.
struct PngHeader {
    // The defaults match no real picture, so a header that could not be read fails the comparisons
    // with the expected size, depth and colour type without a check of its own.
    uint32_t width = 0, height = 0;
    int depth = 0, colorType = -1;
};
PngHeader ReadHeader(const std::string& path) {
    const std::string bytes = ReadFile(path);
    PngHeader header;
    // A PNG file begins with an 8-byte signature, then the first chunk's 4-byte length and its
    // 4-byte type, so the type stands at byte 12 and the data at byte 16. The header's 13 bytes of
    // data end at byte 29, which is the shortest length that can be read here.
    if (bytes.size() < 29 || bytes.compare(12, 4, "IHDR") != 0) return header;
    // PNG stores numbers with the highest byte first. Each char goes through uint8_t before it is
    // widened: where char is signed, a byte of 0x80 or more would otherwise set all the bits above
    // it.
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
    // Indexed by channels - 1, so the count must lie in 1..4. The values are the colour type codes
    // of the PNG format.
    static const int kTypes[] = {0, 4, 2, 6};  // gray, gray + alpha, RGB, RGBA
    return kTypes[channels - 1];
}

// ---------------------------------------------------------------------------------------------
// The median of a known picture against the sorting reference, with each border rule written
// out here by its definition.

uint16_t BorderSample(const Picture& picture, int channel, int y, int x, BorderMode mode) {
    // Maps an index to one inside 0..n - 1, or to -1 for a zero sample. The mirror folds once
    // only, which is why its margins must stay narrower than the picture: with n = 17, index -3
    // gives 3 and index 18 gives 32 - 18 = 14. Keep this apart from the tool's own border code,
    // since its use as a check rests on being written separately.
    auto fold = [&](int i, int n) {
        if (mode == BorderMode::kReplicate) return std::clamp(i, 0, n - 1);
        if (mode == BorderMode::kZero) return (i < 0 || i >= n) ? -1 : i;
        return i < 0 ? -i : i >= n ? 2 * (n - 1) - i : i;  // margins narrower than the picture
    };
    const int row = fold(y, picture.height), column = fold(x, picture.width);
    // The -1 of the zero border is caught here, before it could be used as an index; one
    // coordinate outside the picture is enough to make the sample 0.
    return row < 0 || column < 0 ? 0 : picture.at(row, column, channel);
}

TEST_F(ToolTest, Median8OfAKnownPictureEqualsTheReferenceForEveryBorder) {
    // Unequal sides make a mix-up of rows and columns visible. Both are larger than the window's 7
    // samples, and larger than the margin of 3, as BorderSample needs for its single fold.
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
        // The reference asks for samples by row and column, margins included, and takes rows
        // before columns: 17, 23, then the radius. Its result is row by row without margins, so
        // for a gray picture it can be compared with the output's samples as a whole.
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
        // Options are inserted right after the command word, so that the input and output names
        // remain the last two arguments.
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
                // Without the option alpha must come back with all of its 16 bits. A trip through
                // the module's scale would already change some values, 3 into 4 for instance, so
                // exact equality shows that alpha was not converted at all.
                for (int y = 0; y < 13; ++y)
                    for (int x = 0; x < 19; ++x) ASSERT_EQ(output.at(y, x, 3), input.at(y, x, 3));
                continue;
            }
            const auto expected = reference::MedianBySorting<uint16_t>(
                [&](int y, int x) {
                    // The median is taken on values already rounded to the module's scale, because
                    // that is what the routine sees. The rounding formulas are written out here
                    // and below, rather than taken from the tool, so that a change to the tool's
                    // conversion shows up as a difference.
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
    // 5 columns at 4 or 1 bits do not end on a byte boundary, and the file is interlaced, so
    // unpacking, palette lookup and interlacing are exercised by one small picture.
    png_set_IHDR(png, info, 5, 3, palette ? 4 : 1, palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[3] = {{10, 20, 30}, {200, 100, 0}, {0, 255, 128}};
    png_byte alpha[1] = {0};  // entry 0 is transparent
    if (palette) {
        // The transparency table holds one value for three palette entries. The PNG format makes
        // entries beyond the end of that table opaque, hence the alpha of 255 expected for colours
        // 1 and 2.
        png_set_PLTE(png, info, colours, 3);
        png_set_tRNS(png, info, alpha, 1, nullptr);
    }
    png_write_info(png, info);
    // Palette indices (y + x) % 3, two per byte; gray bits x & 1, from the top bit.
    png_byte rows[3][3] = {};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            // The first pixel of a byte goes into its high bits. Palette row 1 has the indices 1,
            // 2, 0, 1, 2 and is stored as 0x12, 0x01, 0x20; 1-bit row 0 is 0, 1, 0, 1, 0, stored
            // as 0x50, and row 1 is the opposite, stored as 0xA8.
            if (palette) rows[y][x / 2] |= png_byte(((y + x) % 3) << (x % 2 == 0 ? 4 : 0));
            else if (((x + y) & 1) != 0) rows[y][0] |= png_byte(0x80 >> x);
        }
    png_bytep pointers[3] = {rows[0], rows[1], rows[2]};
    // An interlaced picture is written in several passes over its rows. png_write_image makes
    // these passes itself, so it needs pointers to all rows at once and the rows must stay alive
    // until it returns.
    png_write_image(png, pointers);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

TEST_F(ToolTest, PaletteAndOneBitPicturesAreReadAsEightBit) {
    for (const bool palette : {true, false}) {
        SCOPED_TRACE(palette ? "palette" : "1-bit gray");
        WriteLowDepthPng(File("in.png"), palette);
        // With radius 0 the window is the sample itself, so whatever differs in the output comes
        // from reading or writing the files and not from the median.
        const ToolRun run = Run({"median", "--radius", "0", File("in.png"), File("out.png")});
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const Picture output = ReadPicture("out.png");
        ASSERT_EQ(output.channels, palette ? 4 : 1);
        ASSERT_EQ(output.depth, 8);
        // The palette's colours with the alpha that each entry ends up with. The gray picture
        // needs no table: its two values are 0 and full scale, so a set bit has to read as 255 and
        // not as 1.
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
    // Loads the module into this process too, next to the tool runs that load it in their own. The
    // expected pictures then come from the very routines the tool calls, and a difference points
    // at the tool's margins, bands, scales or file handling.
    void SetUp() override {
        ToolTest::SetUp();
        host::ResetHostLog();
        host::InitHostApplication(host_);
        // Copied between filling the tables and starting the module, and the order matters: a copy
        // taken after the start would equal the table, and Installed would say no for every slot.
        placeholders_ = host_.tables[host::kFilter];
        std::string error;
        ASSERT_TRUE(host::LoadModule(host::DefaultModulePath(), &module_, &error)) << error;
        ASSERT_EQ(host::StartModule(module_, host_), 0);
    }
    // The slots the module filled point into its code, so no routine may be called through host_
    // after this. The base class has no TearDown of its own that would have to be called.
    void TearDown() override { host::UnloadModule(&module_); }

    bool Installed(host::FilterSlot slot) const {
        // The started module replaces the placeholder in the slots it installs, so a slot that
        // still holds its first value has no routine behind it. Tests ask this before they call
        // through the slot.
        return host_.tables[host::kFilter][slot] != placeholders_[slot];
    }

    host::HostApplication host_;
    host::LoadedModule module_;
    std::vector<uint64_t> placeholders_;
};

// The routine's scale, as --help states it.
template <typename Sample>
Sample ToRoutine(uint16_t value, int maximum);
// The 8-bit routine works on picture values as they are. It must be given 8-bit pictures: a larger
// value would be cut to its low byte.
template <>
uint8_t ToRoutine<uint8_t>(uint16_t value, int) {
    return uint8_t(value);
}
template <>
uint16_t ToRoutine<uint16_t>(uint16_t value, int maximum) {
    // lround takes halves away from zero: 1 of 255 is 128.5 and becomes 129, the value the scale
    // test above expects from the tool as well.
    return uint16_t(std::lround(value * 32768.0 / maximum));
}
template <>
float ToRoutine<float>(uint16_t value, int maximum) {
    // The division is done in double and rounded to float once at the end. Dividing in float, or
    // multiplying by a rounded 1 / maximum, could differ in the last bit, and the comparisons with
    // the tool are exact.
    return float(double(value) / maximum);
}
uint16_t FromRoutine(uint8_t value, int) { return value; }
uint16_t FromRoutine(uint16_t value, int maximum) {
    // Levels above 32768 are possible in the routine's 16-bit type but lie above full scale, so
    // they give the picture's maximum. Without this test 40000 would scale to about 79998 at 16
    // bits and wrap round in the cast.
    return value >= 32768 ? uint16_t(maximum) : uint16_t(std::lround(value * double(maximum) / 32768.0));
}
uint16_t FromRoutine(float value, int maximum) {
    // Written as a negation so that NaN is caught along with 0 and negative numbers: a comparison
    // with NaN is false. The next line then takes 1 and above, infinity included, so lround gets
    // values strictly between 0 and 1 times the maximum.
    if (!(value > 0)) return 0;
    return value >= 1 ? uint16_t(maximum) : uint16_t(std::lround(double(value) * maximum));
}

// One channel with margins, replicated edges, row length = width + left + right. A float
// picture's samples go to a float routine as they are.
template <typename Sample>
std::vector<Sample> ReplicatedChannel(const Picture& picture, int channel, const quorvane_run::Margins& m) {
    std::vector<Sample> plane;
    for (int y = -m.top; y < picture.height + m.bottom; ++y)
        for (int x = -m.left; x < picture.width + m.right; ++x) {
            if constexpr (std::is_same_v<Sample, float>) {
                // A float picture needs its own path, since BorderSample returns 16-bit integers
                // and would lose fractions, signs and NaN. The clamping is repeated here for the
                // same replicated border. Samples pass without a scale conversion.
                if (picture.IsFloat()) {
                    plane.push_back(picture.floatAt(std::clamp(y, 0, picture.height - 1),
                                                    std::clamp(x, 0, picture.width - 1), channel));
                    continue;
                }
            }
            plane.push_back(ToRoutine<Sample>(BorderSample(picture, channel, y, x, BorderMode::kReplicate),
                                              picture.MaximumValue()));
        }
    return plane;
}

// A routine's result in the expected picture: a float picture takes it as it is.
template <typename Sample>
void StoreResult(Picture& expected, int y, int x, int channel, Sample value) {
    // The expected picture keeps the input's kind, so the input's sample format decides here and
    // not the routine's. The float smoothing of an 8-bit picture therefore goes back to 0..255,
    // while that of a float picture is stored unchanged.
    if (expected.IsFloat()) expected.floats[expected.Index(y, x, channel)] = float(value);
    else expected.at(y, x, channel) = FromRoutine(value, expected.MaximumValue());
}

// The expected picture: every colour channel through `routine` in one call; alpha copied.
template <typename Sample>
Picture ExpectedFromRoutine(host::FilterPlaneRoutine routine, const void* params, const Picture& input,
                            const quorvane_run::Margins& m) {
    // Starting from a copy of the input gives the right size and depth, and leaves alpha as it
    // was, since the loop below skips that channel and overwrites the others.
    Picture expected = input;
    const int rowLength = m.left + input.width + m.right;
    for (int channel = 0; channel < input.channels; ++channel) {
        if (input.HasAlpha() && channel == input.AlphaChannel()) continue;
        const std::vector<Sample> source = ReplicatedChannel<Sample>(input, channel, m);
        std::vector<Sample> destination(size_t(input.width) * size_t(input.height));
        // The source pointer names the picture's first sample, with the margins before and after
        // it in the same buffer; strides are in bytes. For a 31-wide 16-bit picture with margins
        // of 2, rows are 35 samples long, the first sample is at 2 * 35 + 2 = 72 and the source
        // stride is 70. The destination has no margins, so its stride is 62.
        routine(source.data() + size_t(m.top) * size_t(rowLength) + size_t(m.left), destination.data(),
                input.height, input.width, int32_t(rowLength * sizeof(Sample)),
                int32_t(input.width * sizeof(Sample)), params);
        for (int y = 0; y < input.height; ++y)
            for (int x = 0; x < input.width; ++x)
                StoreResult(expected, y, x, channel, destination[size_t(y) * size_t(input.width) + size_t(x)]);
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
        // Sigma counts 8-bit levels, so a module difference is brought to that scale first: 32768
        // is 255 levels. With a sigma of 9 a difference of about 1157 is one sigma and weighs
        // about 0.61.
        const double levels = d * 255.0 / 32768.0;
        table[size_t(d + 32768)] = float(std::exp(-(levels * levels) / (2 * sigma * sigma)));
    }
    return table;
}

Picture ExpectedConvolution(host::HostApplication& h, const Picture& input, host::SparseKernel& kernel) {
    // The parameters are made from the address of the kernel's record, so the kernel has to stay
    // alive until the routine has returned; the callers keep it in a local variable.
    const auto params = host::MakeConvolutionParams(&kernel.record);
    // An even side has no middle sample, and the extra one goes before the centre: 4 columns need
    // 2 samples on the left and 1 on the right, 3 rows need 1 above and 1 below. The order in the
    // record is top, bottom, left, right.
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
    // Puts a plane without margins inside a frame of zeros one sample wide. The coefficient planes
    // get the same row length as the picture planes in this way, so that one stride and one origin
    // serve all of them.
    auto withMargin = [&](const std::vector<float>& samples) {
        std::vector<float> plane(size_t(stride) * size_t(input.height + 2), 0.0f);
        for (int y = 0; y < input.height; ++y)
            for (int x = 0; x < input.width; ++x)
                plane[size_t(y + 1) * size_t(stride) + size_t(x + 1)] = samples[size_t(y) * size_t(input.width) + size_t(x)];
        return plane;
    };
    const auto xx = withMargin(coefficients.xx), yy = withMargin(coefficients.yy), xy = withMargin(coefficients.xy);
    // The picture's first sample inside a framed plane: one whole row down and one sample in. For
    // a width of 31 the stride is 33 and the origin 34.
    const size_t origin = size_t(stride) + 1;
    for (int channel = 0; channel < input.channels; ++channel) {
        if (input.HasAlpha() && channel == input.AlphaChannel()) continue;
        std::vector<float> first = ReplicatedChannel<float>(input, channel, m), second = first;
        // A copy of its own, because the iterations overwrite the two buffers while the data plane
        // has to keep the samples they started from.
        const std::vector<float> data = first;
        float* buffers[2] = {first.data() + origin, second.data() + origin};
        int32_t index = 0;
        // The coefficient planes go in as yy, xx, xy, not in the order they were made. The stride
        // counts floats here, where the filter routines take bytes. The last argument tells which
        // of the two buffers holds the result, so the samples are read through index.
        h.diffusion()(buffers, data.data() + origin, yy.data() + origin, xx.data() + origin, xy.data() + origin,
                      input.height, input.width, stride, iterations, timeStep, fidelity, &index);
        const float* result = buffers[index];
        for (int y = 0; y < input.height; ++y)
            for (int x = 0; x < input.width; ++x)
                StoreResult(expected, y, x, channel, result[ptrdiff_t(y) * stride + x]);
    }
    return expected;
}

// The cases vary depth, channel count and the shape of the window, and the sizes are small and
// mostly odd so that bands of unequal height occur. Each entry's options and the values in its
// function describe the same request and have to be changed together.
std::vector<RoutineCase> RoutineCases() {
    using host::HostApplication;
    return {
        {"median8_gray", host::kSlotMedian8, {"median", "--radius", "2"}, 31, 27, 1, 8,
         [](HostApplication& h, const Picture& in) {
             const auto p = host::MakeMedianParams(2);
             Picture out = in;
             // Laid out by hand for this case rather than through ExpectedFromRoutine, so the
             // shared helper has an independent neighbour. With 8-bit samples a stride in bytes
             // equals a row length in samples, so rowLength and the width are passed as they are.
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
             // The parameters hold a pointer into the table, so the table must outlive the call;
             // both are local to this function and go together.
             const std::vector<float> table = GaussianTable(9);
             const auto p = host::MakeRangeSmooth16Params(2, table.data() + 32768);
             return ExpectedFromRoutine<uint16_t>(h.filter(host::kSlotSmooth16), &p, in, {2, 2, 2, 2});
         }},
        {"smooth16_rgba16", host::kSlotSmooth16, {"smooth", "--radius", "1"}, 25, 19, 4, 16,
         [](HostApplication& h, const Picture& in) {
             // The command gives no weights, so the 12 here is the tool's default, gaussian:12. If
             // that default changes, this case and its neighbours without the option change with
             // it.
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
             // The command names the box 4x3 and the call passes 3, 4: the two give the sides in
             // opposite order. A box with equal sides would not show a mix-up.
             host::MakeBoxKernel(kernel, 3, 4);
             return ExpectedConvolution(h, in, kernel);
         }},
        {"convolve_disc_divisor", host::kSlotConvolve16, {"convolve", "--kernel", "disc:7", "--divisor", "50"},
         29, 23, 4, 16,
         [](HostApplication& h, const Picture& in) {
             host::SparseKernel kernel;
             host::MakeDiscKernel(kernel, 7);
             // The divisor is held twice, in the kernel and in the record the routine reads, and
             // the two are kept equal.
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
             // Values the command leaves out are spelled out here as the tool must fill them in: a
             // time step of 0.2, no fidelity, and 0.05 and 2.0 for the edge coefficients. The
             // coefficients depend on the picture, so they are computed from the same input.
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
        // The seed moves on for every case, before anything can be skipped, so the picture a case
        // gets does not depend on which routines the module installs.
        const Picture input = RandomPicture(c.width, c.height, c.channels, c.depth, ++seed);
        WritePicture("in.png", input);
        std::vector<std::string> one = c.arguments, four = c.arguments;
        for (const char* file : {"in.png", "one.png"}) one.push_back(File(file));
        four.insert(four.end(), {"--threads", "4", File("in.png"), File("four.png")});
        // Here the thread option stands right after the command, while the other list has it
        // behind the remaining options, so the two runs also show that its position does not
        // matter.
        one.insert(one.begin() + 1, {"--threads", "1"});
        // All cases share the same file names. Removing the last case's results makes sure that
        // the checks below see files of this run, and that the check for no file means something.
        fs::remove(File("one.png"));
        fs::remove(File("four.png"));
        const ToolRun runOne = Run(one);
        if (!Installed(c.slot)) {
            EXPECT_EQ(runOne.exitCode, 1);
            EXPECT_NE(runOne.errors.find("filter slot " + std::to_string(int(c.slot))), std::string::npos) << runOne.errors;
            EXPECT_NE(runOne.errors.find("not installed"), std::string::npos) << runOne.errors;
            EXPECT_FALSE(fs::exists(File("one.png")));
            // Printed instead of skipped through the test framework, because GTEST_SKIP would
            // leave the whole test and drop the cases that follow.
            std::printf("[ skipped  ] %s: filter slot %d is not installed by the module\n", c.name, int(c.slot));
            continue;
        }
        ASSERT_EQ(runOne.exitCode, 0) << runOne.errors;
        const ToolRun runFour = Run(four);
        ASSERT_EQ(runFour.exitCode, 0) << runFour.errors;

        // The header is read from the file's own bytes. ReadPicture converts palette and low-depth
        // files, so it alone would not show that the tool kept the input's depth and colour type.
        const PngHeader header = ReadHeader(File("one.png"));
        EXPECT_EQ(header.width, uint32_t(c.width));
        EXPECT_EQ(header.height, uint32_t(c.height));
        EXPECT_EQ(header.depth, c.depth);
        EXPECT_EQ(header.colorType, ColorType(c.channels));
        // Whole files are compared, so neither the samples nor anything else in the file may
        // depend on the number of threads. A band with a wrong margin shows up here as a seam
        // between the bands.
        EXPECT_EQ(ReadFile(File("one.png")), ReadFile(File("four.png"))) << "--threads 1 and 4 differ";

        const Picture expected = c.expected(host_, input);
        const Picture output = ReadPicture("one.png");
        ASSERT_EQ(output.samples.size(), expected.samples.size());
        size_t mismatches = 0;
        for (size_t i = 0; i < expected.samples.size(); ++i)
            if (output.samples[i] != expected.samples[i] && ++mismatches <= 5)
                ADD_FAILURE() << "sample " << i << ": tool " << output.samples[i] << ", routine " << expected.samples[i];
        EXPECT_EQ(mismatches, 0u);
        // If the tool and the routine both handed the input back, the comparison above would pass.
        // Random samples make an unchanged result implausible for these filters.
        EXPECT_NE(output.samples, input.samples) << "the command changed nothing";
    }
}

// ---------------------------------------------------------------------------------------------
// Bad input: one clear line, a non-zero exit, nothing written.

TEST_F(ToolTest, BadCommandLinesPointToTheHelpAndExitTwo) {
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
        EXPECT_EQ(run.errors.rfind("quorvane-run: ", 0), 0u) << shown << ": the error comes first\n" << run.errors;
        const std::string pointer = run.errors.substr(run.errors.find('\n') + 1);
        EXPECT_EQ(pointer.rfind("Try 'quorvane-run ", 0), 0u) << shown << ": then where the help is\n" << run.errors;
        EXPECT_NE(pointer.find(" --help' "), std::string::npos) << shown << "\n" << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 2) << shown << "\n" << run.errors;
        EXPECT_FALSE(fs::exists(out)) << shown;
    }
}

TEST_F(ToolTest, FailuresSayWhyExitOneAndLeaveTheOutputAlone) {
    WritePicture("in.png", RandomPicture(16, 12, 3, 8, 9));
    // The intact bytes serve twice: half of them make the truncated file, and the whole is
    // compared after each run to show that the input was not written to.
    const std::string valid = ReadFile(File("in.png"));
    std::ofstream(File("text.png")) << "not a picture at all";
    std::ofstream(File("truncated.png"), std::ios::binary) << valid.substr(0, valid.size() / 2);
    // An existing output is what a failing run could destroy. Its text must survive each case, so
    // the tool may not open the output for writing before it has a result.
    std::ofstream(File("out.png")) << "the previous result";
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::string in = File("in.png"), out = File("out.png");
    // These command lines are well formed, so the exit code is 1 and no usage follows. The second
    // spelling of the input, with ./ in its path, must be recognised as the same file. A radius of
    // 32767 is inside the option's range but asks for margins beyond the tool's limit, so it fails
    // later than 32768 does.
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
        // Exactly one line break means one line of text, properly ended, with no usage and no
        // message of a library next to it.
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << "one line: " << run.errors;
        EXPECT_EQ(ReadFile(out), "the previous result") << shown;
        EXPECT_EQ(ReadFile(File("in.png")), valid) << shown;
    }
    // The exact list of names catches what the checks on out.png cannot, such as a temporary file
    // under another name. The names stand in sorted order, as Files returns them.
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
    // The same command reaches different slots: the input's depth chooses between the two medians,
    // 22 for 8 bits and 71 for 16, and --float chooses 153 over 154 for the smoothing.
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
        // The opening bracket after the number ends it, so a slot such as 22 cannot be matched by
        // the start of a longer number. The slots in the demo's table are searched with a space on
        // both sides for the same reason.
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
    // Finds the first line that ends in .png and requires it to be the sheet's. The sheet's name
    // with its line break has 18 characters, and .png with the break takes the last 5, so it
    // starts 13 characters into the name. A picture listed before the sheet would be found earlier
    // and break the equality.
    EXPECT_EQ(table.find(".png\n"), table.find(sheet) + sheet.size() - 5) << "only the sheet is listed\n" << table;
    EXPECT_TRUE(fs::exists(File("demo/input.png")));
    EXPECT_TRUE(fs::exists(File("demo/contact_sheet.png")));
}

TEST_F(ToolTest, HelpListsEveryCommand) {
    const ToolRun run = Run({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    // The help goes to standard output with exit code 0, because it was asked for; after a wrong
    // command line the usage goes to standard error.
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
    // Cuts the table at its line breaks. Text after the last break would be dropped, so the
    // sheet's line counts as the last one only if it is ended properly.
    for (size_t start = 0, end; (end = table.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(table.substr(start, end - start));
    // Two heading lines, at least one routine and the sheet's line. The loop below starts at index
    // 2 and stops before the last line, so a shorter table would pass without a single check.
    ASSERT_GE(lines.size(), 4u);
    for (size_t i = 2; i + 1 < lines.size(); ++i) {
        const size_t path = lines[i].find(File("demo"));
        if (lines[i].find("not installed") != std::string::npos) continue;
        ASSERT_NE(path, std::string::npos) << lines[i];
        // The path stands at the end of its row, so everything from the directory's name onwards
        // is taken as the file name. A column added after it would make this lookup fail.
        EXPECT_TRUE(fs::exists(lines[i].substr(path))) << lines[i];
    }
}

// ---------------------------------------------------------------------------------------------
// TIFF and JPEG files, made and read here by libtiff and libjpeg themselves.

struct TiffKind {
    // The fields stand in the order the cases below fill them in by position: tiles, planes,
    // compression, predictor. Fields left out give plain uncompressed strips.
    bool tiled = false;
    bool planes = false;  // one plane per sample
    uint16_t compression = COMPRESSION_NONE;
    uint16_t predictor = PREDICTOR_NONE;
};

// A float picture is told by IsFloat and not by dividing its depth, because its depth is a marker
// of its own, kFloatDepth; integer depths here are 8 or 16.
size_t SampleBytes(const Picture& picture) { return picture.IsFloat() ? 4 : size_t(picture.depth / 8); }

// Sample i of the picture as a file stores it (libtiff swaps to and from host order).
void PutSample(const Picture& picture, size_t i, uint8_t* to) {
    // Copied as bytes, since `to` points into a byte buffer and need not be aligned for the
    // sample's type. i is an index into the interleaved picture even when the file stores planes.
    if (picture.IsFloat()) std::memcpy(to, &picture.floats[i], 4);
    else if (picture.depth == 16) std::memcpy(to, &picture.samples[i], 2);
    else *to = uint8_t(picture.samples[i]);
}

// The reverse of PutSample. The picture must already have its size and depth, since those choose
// the sample type and the place it is written to.
void GetSample(const uint8_t* from, size_t i, Picture* picture) {
    if (picture->IsFloat()) std::memcpy(&picture->floats[i], from, 4);
    else if (picture->depth == 16) std::memcpy(&picture->samples[i], from, 2);
    else picture->samples[i] = *from;
}

// Any layout libtiff writes: strips of 5 rows (16 for JPEG) or tiles of 16 x 16, samples
// interleaved or in planes, any compression and predictor; JPEG compression as YCbCr.
void WriteTiff(const std::string& path, const Picture& picture, const TiffKind& kind, int bits = 0,
               uint16_t format = 0) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr) << path;
    const bool jpeg = kind.compression == COMPRESSION_JPEG;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(picture.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(picture.height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(picture.channels));
    // `bits` and `format` replace the tags only, and the samples are still written as the picture
    // holds them. That is how the tests make files whose declared sample type the tool does not
    // take.
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(bits != 0 ? bits : int(SampleBytes(picture) * 8)));
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT,
                 format != 0 ? format : picture.IsFloat() ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, kind.planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, kind.compression);
    // The predictor belongs to the compression method, and libtiff knows the tag only once that
    // method is set, so the compression has to come first. The JPEG fields below depend on the
    // same order.
    if (kind.predictor != PREDICTOR_NONE) TIFFSetField(tiff, TIFFTAG_PREDICTOR, kind.predictor);
    if (picture.HasAlpha()) {
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
    }
    if (jpeg) {
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);  // RGB handed in
        TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 90);
    } else {
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, picture.channels <= 2 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    }
    // The two counts multiply to the number of channels: separate planes write the picture once
    // per channel with one sample per pixel, interleaved files write it once with all of them.
    const int planeCount = kind.planes ? picture.channels : 1, perPixel = kind.planes ? 1 : picture.channels;
    const size_t bytes = SampleBytes(picture);
    bool good = true;
    if (kind.tiled) {
        const int side = 16;
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, uint32_t(side));
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, uint32_t(side));
        // The tile size comes from libtiff, which works it out from the tags, so the sides, the
        // depth and the planar layout must be set before this line.
        std::vector<uint8_t> tile(size_t(TIFFTileSize(tiff)));
        for (int plane = 0; plane < planeCount; ++plane)
            for (int top = 0; top < picture.height; top += side)
                for (int left = 0; left < picture.width; left += side) {
                    // Tiles are written at full size even where they reach past the picture, and
                    // the rest is zero. A 35 x 20 picture takes 3 x 2 tiles, of which the last
                    // column holds 3 picture columns and the last row 4 rows. Clearing also
                    // removes what the tile before left in the buffer.
                    std::fill(tile.begin(), tile.end(), uint8_t(0));
                    for (int y = top; y < std::min(top + side, picture.height); ++y)
                        for (int x = left; x < std::min(left + side, picture.width); ++x)
                            for (int k = 0; k < perPixel; ++k)
                                PutSample(picture, picture.Index(y, x, kind.planes ? plane : k),
                                          &tile[((size_t(y - top) * side + size_t(x - left)) * perPixel + k) * bytes]);
                    // After one failure && stops further writes, and the outcome is judged once
                    // the file is closed.
                    good = good && TIFFWriteTile(tiff, tile.data(), uint32_t(left), uint32_t(top), 0, uint16_t(plane)) >= 0;
                }
    } else {
        // JPEG strips have to be a multiple of the block rows: with colour stored at half height
        // that is 16 lines. The other methods get 5, so that most test pictures end in a strip
        // that is not full.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(jpeg ? 16 : 5));
        std::vector<uint8_t> row(size_t(picture.width) * size_t(perPixel) * bytes);
        for (int plane = 0; plane < planeCount; ++plane)
            for (int y = 0; y < picture.height; ++y) {
                for (int x = 0; x < picture.width; ++x)
                    for (int k = 0; k < perPixel; ++k)
                        PutSample(picture, picture.Index(y, x, kind.planes ? plane : k),
                                  &row[(size_t(x) * perPixel + k) * bytes]);
                good = good && TIFFWriteScanline(tiff, row.data(), uint32_t(y), uint16_t(plane)) == 1;
            }
    }
    // Closing writes the directory and frees the handle, so it comes before the assertion, which
    // would otherwise leave the function with the file still open.
    TIFFClose(tiff);
    ASSERT_TRUE(good) << path;
}

// What the tool writes: interleaved samples in strips, read back with the file's own tags.
struct TiffFile {
    // Stays false unless the file opened, has the expected layout and gave all its rows, so tests
    // look at this before the samples.
    bool read = false;
    Picture picture;
    uint16_t compression = 0, photometric = 0;
};

TiffFile ReadTiff(const std::string& path) {
    TiffFile file;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr) return file;
    uint32_t width = 0, height = 0;
    uint16_t channels = 1, bits = 0, format = SAMPLEFORMAT_UINT, planar = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    // The Defaulted form returns the value the TIFF format prescribes when a tag is absent. The
    // size and the photometric tag have no such default, so they are read plainly and stay 0 if
    // missing.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &channels);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &file.compression);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &file.photometric);
    file.picture = quorvane_run::BlankPicture(int(width), int(height), channels,
                                              format == SAMPLEFORMAT_IEEEFP ? quorvane_run::kFloatDepth : bits);
    std::vector<uint8_t> row(size_t(TIFFScanlineSize(tiff)));
    const size_t bytes = SampleBytes(file.picture), rowSamples = size_t(width) * channels;
    // Tiles, separate planes or a row of unexpected length are refused instead of converted: the
    // tool is expected to write interleaved strips, and the reading loop below relies on each row
    // holding rowSamples samples.
    file.read = !TIFFIsTiled(tiff) && planar == PLANARCONFIG_CONTIG && row.size() == rowSamples * bytes;
    for (uint32_t y = 0; y < height && file.read; ++y) {
        file.read = TIFFReadScanline(tiff, row.data(), y, 0) == 1;
        for (size_t i = 0; i < rowSamples; ++i) GetSample(&row[i * bytes], y * rowSamples + i, &file.picture);
    }
    TIFFClose(tiff);
    return file;
}

// An 8-bit RGB TIFF as libtiff's own RGBA interface decodes it (alpha dropped).
Picture ReadTiffAsRgb(const std::string& path) {
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    std::vector<uint32_t> pixels(size_t(width) * height);
    // libtiff fills such a raster from the bottom row up unless told otherwise. Asking for the top
    // left origin puts the rows in the order a Picture keeps them.
    const int read = TIFFReadRGBAImageOriented(tiff, width, height, pixels.data(), ORIENTATION_TOPLEFT, 0);
    TIFFClose(tiff);
    Picture picture = quorvane_run::BlankPicture(int(width), int(height), 3, 8);
    // The handle is already closed at this point, so the failure can leave with an empty picture.
    if (read != 1) return Picture{};
    for (size_t i = 0; i < pixels.size(); ++i) {
        picture.samples[3 * i] = uint16_t(TIFFGetR(pixels[i]));
        picture.samples[3 * i + 1] = uint16_t(TIFFGetG(pixels[i]));
        picture.samples[3 * i + 2] = uint16_t(TIFFGetB(pixels[i]));
    }
    return picture;
}

void WriteJpeg(const std::string& path, const Picture& picture, int quality, bool progressive) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // libjpeg reports errors through this handler from its first call on, so it is installed
    // before the compressor is created. The standard handler ends the program on an error, which
    // is acceptable here because the test makes the data itself.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(picture.width);
    info.image_height = JDIMENSION(picture.height);
    info.input_components = picture.channels;
    info.in_color_space = picture.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults are derived from the input colour space, so that is set first, and the quality
    // and the progressive mode adjust the defaults afterwards. Any other order would overwrite
    // settings or work on missing ones.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(size_t(picture.width) * size_t(picture.channels));
    while (info.next_scanline < info.image_height) {
        // next_scanline is libjpeg's own count of rows taken and moves on with each write, so it
        // both ends the loop and finds the row's first sample.
        for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(picture.samples[info.next_scanline * row.size() + i]);
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

// A valid JPEG file's samples (libjpeg's own error handling: the files read here are whole).
Picture ReadJpeg(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return Picture{};
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    // The output size and channel count are settled by starting the decompression, so the picture
    // can be made only after that call.
    Picture picture = quorvane_run::BlankPicture(int(info.output_width), int(info.output_height),
                                                 info.output_components, 8);
    std::vector<uint8_t> row(size_t(info.output_width) * size_t(info.output_components));
    while (info.output_scanline < info.output_height) {
        // Worked out before the read, because reading moves output_scanline on to the next row;
        // afterwards it would place the row one too low.
        const size_t first = size_t(info.output_scanline) * row.size();
        JSAMPROW pointer = row.data();
        jpeg_read_scanlines(&info, &pointer, 1);
        std::copy(row.begin(), row.end(), picture.samples.begin() + ptrdiff_t(first));
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return picture;
}

// Random floats in -0.25..1.25, with NaN, both infinities, a denormal, -0, the largest float
// and a large negative value scattered among them: the float routines get them as they are.
Picture RandomFloatPicture(int width, int height, int channels, uint64_t seed) {
    Picture picture = quorvane_run::BlankPicture(width, height, channels, quorvane_run::kFloatDepth);
    Random random(seed);
    const float specials[] = {std::nanf(""), INFINITY, -INFINITY, 1e-40f, -0.0f, 3.4e38f, -7.5f};
    // Special values sit at index 11 and every 23rd sample after it, in turn: 11 holds NaN, 34
    // infinity, 149 the large negative value, and 172 NaN again. At that distance plenty of
    // windows still hold ordinary samples only. The others reach below 0 and above 1 on purpose,
    // to show that nothing clamps them.
    for (size_t i = 0; i < picture.floats.size(); ++i)
        picture.floats[i] = i % 23 == 11 ? specials[(i / 23) % 7] : float(random.Between(-250000, 1250000)) / 1e6f;
    return picture;
}

// Floats are compared by their bits because == would call a NaN different from itself and -0 equal
// to 0.
uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

bool SameSamples(const Picture& first, const Picture& second) {
    // The lengths are compared first, so the loop cannot run past the shorter picture. Width and
    // height are not compared: two shapes with the same number of samples could count as equal,
    // which is enough for its use of showing that a command changed something.
    if (first.IsFloat() != second.IsFloat() || first.SampleCount() != second.SampleCount()) return false;
    for (size_t i = 0; i < first.SampleCount(); ++i)
        if (first.IsFloat() ? Bits(first.floats[i]) != Bits(second.floats[i]) : first.samples[i] != second.samples[i])
            return false;
    return true;
}

// Every sample the same, float samples bit for bit; the first few differences named.
void ExpectSameSamples(const Picture& actual, const Picture& expected, const std::string& what) {
    // The shape is checked by fatal assertions, so the loop below may index both pictures alike.
    // They leave this function only; the caller carries on with its next check.
    ASSERT_EQ(actual.width, expected.width) << what;
    ASSERT_EQ(actual.height, expected.height) << what;
    ASSERT_EQ(actual.channels, expected.channels) << what;
    ASSERT_EQ(actual.depth, expected.depth) << what;
    size_t mismatches = 0;
    for (size_t i = 0; i < expected.SampleCount(); ++i) {
        const bool same = expected.IsFloat() ? Bits(actual.floats[i]) == Bits(expected.floats[i])
                                             : actual.samples[i] == expected.samples[i];
        if (!same && ++mismatches <= 5)
            ADD_FAILURE() << what << ", sample " << i << ": tool "
                          << (expected.IsFloat() ? actual.floats[i] : actual.samples[i]) << ", routine "
                          << (expected.IsFloat() ? expected.floats[i] : expected.samples[i]);
    }
    EXPECT_EQ(mismatches, 0u) << what;
}

struct PictureCase {
    const char* name;
    host::FilterSlot slot;
    std::vector<std::string> arguments;  // command and options
    Picture input;
    TiffKind kind;
    std::function<Picture(host::HostApplication&, const Picture&)> expected;
};

Picture ExpectedMedian8(host::HostApplication& h, const Picture& in, int radius) {
    const auto p = host::MakeMedianParams(radius);
    // Equal margins on all four sides, as wide as the window reaches from its centre. The
    // parameter record is a local variable, which is enough because the routine has finished
    // before it goes.
    return ExpectedFromRoutine<uint8_t>(h.filter(host::kSlotMedian8), &p, in, quorvane_run::EvenMargins(radius));
}

Picture ExpectedMedian16(host::HostApplication& h, const Picture& in, int radius) {
    const auto p = host::MakeMedianParams(radius);
    return ExpectedFromRoutine<uint16_t>(h.filter(host::kSlotMedian16), &p, in, quorvane_run::EvenMargins(radius));
}

Picture ExpectedSmoothFloat(host::HostApplication& h, const Picture& in, int radius, int threshold) {
    const auto p = host::MakeRangeSmoothFloatParams(radius, threshold);
    return ExpectedFromRoutine<float>(h.filter(host::kSlotSmoothFloat), &p, in, quorvane_run::EvenMargins(radius));
}

std::vector<PictureCase> TiffCases() {
    using host::HostApplication;
    const TiffKind strips, tiles{true, false};
    // Between them the cases cover strips, tiles, separate planes, the compressions and both
    // predictors, each with a routine that suits the sample type. The floating-point predictor
    // goes with float samples and the horizontal one with integers.
    return {
        {"gray8", host::kSlotMedian8, {"median", "--radius", "2"}, RandomPicture(23, 17, 1, 8, 501), strips,
         [](HostApplication& h, const Picture& in) { return ExpectedMedian8(h, in, 2); }},
        {"gray_alpha8_lzw", host::kSlotMedian8, {"median", "--radius", "1"}, RandomPicture(20, 14, 2, 8, 502),
         {false, false, COMPRESSION_LZW, PREDICTOR_HORIZONTAL},
         [](HostApplication& h, const Picture& in) { return ExpectedMedian8(h, in, 1); }},
        {"rgb16_deflate", host::kSlotMedian16, {"median", "--radius", "3"}, RandomPicture(21, 18, 3, 16, 503),
         {false, false, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL},
         [](HostApplication& h, const Picture& in) { return ExpectedMedian16(h, in, 3); }},
        {"gray_alpha16_tiled", host::kSlotSmooth16, {"smooth", "--radius", "2"}, RandomPicture(35, 20, 2, 16, 504),
         tiles,
         [](HostApplication& h, const Picture& in) {
             // The smoothing's default weights again, since the command names none.
             const std::vector<float> table = GaussianTable(12);
             const auto p = host::MakeRangeSmooth16Params(2, table.data() + 32768);
             return ExpectedFromRoutine<uint16_t>(h.filter(host::kSlotSmooth16), &p, in, {2, 2, 2, 2});
         }},
        {"rgb16_planes_lzw", host::kSlotConvolve16, {"convolve", "--kernel", "disc:5"},
         RandomPicture(19, 13, 3, 16, 505), {false, true, COMPRESSION_LZW},
         [](HostApplication& h, const Picture& in) {
             host::SparseKernel kernel;
             host::MakeDiscKernel(kernel, 5);
             return ExpectedConvolution(h, in, kernel);
         }},
        // Lossy inside the file: the expected result starts from what libtiff's RGBA interface
        // decodes.
        {"rgb8_jpeg_compressed", host::kSlotMedian8, {"median", "--radius", "1"}, RandomPicture(32, 20, 3, 8, 506),
         {false, false, COMPRESSION_JPEG},
         [](HostApplication& h, const Picture& in) { return ExpectedMedian8(h, in, 1); }},
        {"float_gray", host::kSlotSmoothFloat, {"smooth", "--float", "--radius", "3", "--threshold", "30"},
         RandomFloatPicture(23, 19, 1, 507), strips,
         [](HostApplication& h, const Picture& in) { return ExpectedSmoothFloat(h, in, 3, 30); }},
        {"float_gray_alpha_tiled_deflate", host::kSlotSmoothFloat, {"smooth", "--radius", "15", "--threshold", "40"},
         RandomFloatPicture(40, 33, 2, 508), {true, false, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_FLOATINGPOINT},
         [](HostApplication& h, const Picture& in) { return ExpectedSmoothFloat(h, in, 15, 40); }},
        {"float_rgb_lzw", host::kSlotDiffusion, {"diffuse", "--iterations", "6", "--fidelity", "0.5"},
         RandomFloatPicture(25, 17, 3, 509), {false, false, COMPRESSION_LZW},
         [](HostApplication& h, const Picture& in) {
             return ExpectedDiffusion(h, in, 6, 0.2, 0.5, quorvane_run::IsotropicCoefficients(in.width, in.height));
         }},
        {"float_rgb_planes_edge", host::kSlotDiffusion, {"diffuse", "--iterations", "4", "--coefficients", "edge"},
         RandomFloatPicture(27, 22, 3, 510), {false, true},
         [](HostApplication& h, const Picture& in) {
             return ExpectedDiffusion(h, in, 4, 0.2, 0.0, quorvane_run::EdgeFollowingCoefficients(in, 0.05, 2.0));
         }},
    };
}

// Every kind of TIFF: the result has the input's size, channels, depth and sample format, and
// equals the routine called directly on the same samples (float samples as they are, bit for
// bit, NaN and infinities included).
TEST_F(ToolAgainstRoutineTest, TiffPicturesKeepTheirKindAndEqualTheRoutine) {
    // The list is built anew by the call, inputs included; the loop keeps it alive until the last
    // case is done.
    for (const PictureCase& c : TiffCases()) {
        SCOPED_TRACE(c.name);
        if (!Installed(c.slot)) {
            std::printf("[ skipped  ] %s: filter slot %d is not installed by the module\n", c.name, int(c.slot));
            continue;
        }
        WriteTiff(File("in.tif"), c.input, c.kind);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {File("in.tif"), File("out.tif")});
        const ToolRun run = Run(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        // Standard error must stay empty on success too, so a warning printed by libtiff while the
        // tool reads one of these layouts counts as a failure.
        EXPECT_EQ(run.errors, "");
        const TiffFile output = ReadTiff(File("out.tif"));
        ASSERT_TRUE(output.read);
        EXPECT_EQ(output.compression, COMPRESSION_NONE);
        EXPECT_EQ(output.photometric, c.input.channels <= 2 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
        // Compression as JPEG changes the samples, so what was handed to WriteTiff is no longer
        // what the tool reads. The other methods are lossless, and there the original picture
        // serves.
        const Picture read = c.kind.compression == COMPRESSION_JPEG ? ReadTiffAsRgb(File("in.tif")) : c.input;
        ExpectSameSamples(output.picture, c.expected(host_, read), c.name);
        EXPECT_FALSE(SameSamples(output.picture, read)) << "the command changed nothing";
    }
}

// The same 16-bit picture as PNG and as TIFF (tiled, compressed) gives the same result, and
// each output keeps 16 bits.
TEST_F(ToolTest, PngAndTiffOfOneSixteenBitPictureGiveTheSameResult) {
    // Four channels with 16 bits bring alpha into the comparison, and 26 x 19 leaves tiles
    // unfilled at both edges.
    const Picture input = RandomPicture(26, 19, 4, 16, 601);
    WritePicture("in.png", input);
    WriteTiff(File("in.tif"), input, {true, false, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL});
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"median", "--radius", "2"}, {"smooth", "--float", "--radius", "4"}}) {
        SCOPED_TRACE(command[0]);
        std::vector<std::string> fromPng = command, fromTiff = command;
        fromPng.insert(fromPng.end(), {File("in.png"), File("out.png")});
        fromTiff.insert(fromTiff.end(), {File("in.tif"), File("out.tif")});
        const ToolRun png = Run(fromPng), tiff = Run(fromTiff);
        // Goes on to the next command, as one routine can be missing while the other is there.
        // Only the PNG run is asked, since both runs use the same routine.
        if (png.errors.find("not installed") != std::string::npos) continue;
        ASSERT_EQ(png.exitCode, 0) << png.errors;
        ASSERT_EQ(tiff.exitCode, 0) << tiff.errors;
        const TiffFile tiffOutput = ReadTiff(File("out.tif"));
        ASSERT_TRUE(tiffOutput.read);
        // Compared with each other and not with a reference: whatever the result is, it may not
        // depend on the file format the same samples came in.
        ExpectSameSamples(tiffOutput.picture, ReadPicture("out.png"), "TIFF against PNG");
        EXPECT_EQ(tiffOutput.picture.depth, 16);
    }
}

// JPEG files from libjpeg, baseline gray and progressive RGB: the result equals the routine on
// the samples libjpeg decodes; a JPEG output decodes to the result within what the quality
// loses, and a lower --quality gives a smaller file.
TEST_F(ToolAgainstRoutineTest, JpegPicturesEqualTheRoutine) {
    if (!Installed(host::kSlotMedian8)) GTEST_SKIP() << "the 8-bit median is not installed";
    for (const int channels : {1, 3}) {
        SCOPED_TRACE(channels == 1 ? "gray" : "RGB");
        // The channel count picks the seed and the coding as well, so the gray file is baseline
        // and the RGB file progressive. Both decode to 8-bit samples, which go through the 8-bit
        // median.
        WriteJpeg(File("in.jpg"), RandomPicture(33, 21, channels, 8, 700 + uint64_t(channels)), 90, channels == 3);
        // JPEG loses detail when it is written, so the expected result starts from the decoded
        // file. The tool has to decode to the very same samples for the exact comparison below.
        const Picture decoded = ReadJpeg(File("in.jpg"));
        ASSERT_EQ(decoded.channels, channels);
        const Picture expected = ExpectedMedian8(host_, decoded, 2);
        const ToolRun run = Run({"median", "--radius", "2", File("in.jpg"), File("out.png")});
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        ExpectSameSamples(ReadPicture("out.png"), expected, "PNG output");

        for (const char* quality : {"100", "20"}) {
            const ToolRun jpeg = Run({"median", "--radius", "2", "--quality", quality, File("in.jpg"),
                                      File(std::string("q") + quality + ".jpg")});
            ASSERT_EQ(jpeg.exitCode, 0) << jpeg.errors;
        }
        const Picture best = ReadJpeg(File("q100.jpg"));
        ASSERT_EQ(best.width, expected.width);
        ASSERT_EQ(best.height, expected.height);
        ASSERT_EQ(best.channels, channels);
        double error = 0;
        // The mean of the absolute differences: the 33 * 21 = 693 samples of the gray picture may
        // be off by less than 693 in total. Random samples are hard on JPEG, so RGB is allowed
        // more, since its colours are converted on the way.
        for (size_t i = 0; i < best.samples.size(); ++i) error += std::abs(best.samples[i] - expected.samples[i]);
        EXPECT_LT(error / double(best.samples.size()), channels == 1 ? 1.0 : 12.0) << "mean error at quality 100";
        // The quality 20 file must be less than half the size of the quality 100 file. A mere
        // "smaller" could also come from a slight difference and would say little about the option
        // being used.
        EXPECT_LT(fs::file_size(File("q20.jpg")) * 2, fs::file_size(File("q100.jpg")));
    }
}

// The output's format follows its extension, in any case; TIFF output compresses without loss.
TEST_F(ToolTest, OutputFormatFollowsTheExtension) {
    WritePicture("in.png", RandomPicture(12, 9, 3, 8, 801));
    struct Case {
        const char* name;
        std::string magic;
    };
    // The lengths are given because the TIFF signature ends in a zero byte, at which a string made
    // from the bare literal would stop. II stands for the low byte first, so a TIFF written with
    // the high byte first would fail here.
    const std::string png("\x89PNG\r\n\x1a\n", 8), tiff("II*\0", 4), jpeg("\xff\xd8\xff", 3);
    const std::vector<Case> cases = {{"out.png", png},   {"out2.PNG", png},  {"out.tif", tiff}, {"out.tiff", tiff},
                                     {"out2.TIF", tiff}, {"out.jpg", jpeg}, {"out.jpeg", jpeg}, {"out2.JPG", jpeg}};
    for (const Case& c : cases) {
        const ToolRun run = Run({"median", "--radius", "1", File("in.png"), File(c.name)});
        ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.errors;
        EXPECT_EQ(ReadFile(File(c.name)).substr(0, c.magic.size()), c.magic) << c.name;
    }
    const Picture reference = ReadPicture("out.png");
    ExpectSameSamples(ReadTiff(File("out.tif")).picture, reference, "out.tif");
    // JPEG output is lossy, so just the number of samples is compared here; the test above
    // measures how close the values are.
    EXPECT_EQ(ReadJpeg(File("out.jpg")).samples.size(), reference.samples.size());

    // Each depth, with both compressions: the same samples as uncompressed.
    WriteTiff(File("in16.tif"), RandomPicture(17, 11, 2, 16, 802), {});
    WriteTiff(File("inf.tif"), RandomFloatPicture(17, 11, 3, 803), {});
    // One input of each sample type: 8-bit, 16-bit and float. The same smoothing runs on all
    // three, so just the compression differs between the files compared.
    for (const char* input : {"in.png", "in16.tif", "inf.tif"}) {
        const std::vector<std::string> command = {"smooth", "--float", "--radius", "2", File(input)};
        std::vector<std::string> plain = command;
        plain.push_back(File("plain.tif"));
        ASSERT_EQ(Run(plain).exitCode, 0) << input;
        const TiffFile uncompressed = ReadTiff(File("plain.tif"));
        for (const auto& [method, tag] : {std::pair<std::string, uint16_t>{"deflate", COMPRESSION_ADOBE_DEFLATE},
                                          {"lzw", COMPRESSION_LZW}}) {
            std::vector<std::string> arguments = command;
            arguments.insert(arguments.begin() + 1, {"--compress", method});
            arguments.push_back(File(method + ".tif"));
            const ToolRun run = Run(arguments);
            ASSERT_EQ(run.exitCode, 0) << run.errors;
            const TiffFile compressed = ReadTiff(File(method + ".tif"));
            ASSERT_TRUE(compressed.read) << input << " " << method;
            // The tag is checked besides the samples, since a tool that ignored --compress would
            // still give the right samples.
            EXPECT_EQ(compressed.compression, tag) << input << " " << method;
            ExpectSameSamples(compressed.picture, uncompressed.picture, std::string(input) + " " + method);
        }
    }
}

// --depth: float results into PNG, 16-bit results into 8 bits, 8-bit ones into 16, and a float
// picture through the 16-bit median on the module's scale.
TEST_F(ToolAgainstRoutineTest, DepthConvertsWithTheStatedRoundings) {
    using host::HostApplication;
    // Written separately from the tool's own conversion. From 8 to 16 bits the factor 257 is
    // exact, as 255 * 257 = 65535. From 16 to 8 the value is rounded to the nearest: 300 gives
    // 1.17 and so 1. Floats are clamped to 0..1 first and NaN becomes 0, by FromRoutine.
    auto converted = [](Picture picture, int depth) {  // float, 8 or 16 bits to `depth`
        Picture result = quorvane_run::BlankPicture(picture.width, picture.height, picture.channels, depth);
        const int maximum = result.MaximumValue();
        for (size_t i = 0; i < result.samples.size(); ++i)
            result.samples[i] = picture.IsFloat()    ? FromRoutine(picture.floats[i], maximum)
                                : depth == 16         ? uint16_t(picture.samples[i] * 257)
                                                      : uint16_t(std::lround(picture.samples[i] * 255.0 / 65535.0));
        return result;
    };
    // The output's name decides which reader the test uses below, and the input's sample type
    // decides between a TIFF and a PNG file, so a case needs no further fields for the formats.
    struct Case {
        const char* name;
        host::FilterSlot slot;
        std::vector<std::string> arguments;
        Picture input;
        const char* output;
        std::function<Picture(HostApplication&, const Picture&)> expected;
    };
    // The smoothing cases give no threshold, so the 20 passed to the expected result is the tool's
    // default. Conversion comes last in each expectation: the routine works at its own precision,
    // and rounding to the output depth happens once.
    const std::vector<Case> cases = {
        {"float smoothing into 16-bit PNG", host::kSlotSmoothFloat, {"smooth", "--float", "--radius", "2", "--depth", "16"},
         RandomFloatPicture(21, 15, 2, 901), "out.png",
         [&](HostApplication& h, const Picture& in) { return converted(ExpectedSmoothFloat(h, in, 2, 20), 16); }},
        {"float smoothing into 8-bit PNG", host::kSlotSmoothFloat, {"smooth", "--float", "--radius", "1", "--depth", "8"},
         RandomFloatPicture(18, 13, 3, 902), "out.png",
         [&](HostApplication& h, const Picture& in) { return converted(ExpectedSmoothFloat(h, in, 1, 20), 8); }},
        {"16-bit median into 8 bits", host::kSlotMedian16, {"median", "--radius", "1", "--depth", "8"},
         RandomPicture(20, 14, 3, 16, 903), "out8.png",
         [&](HostApplication& h, const Picture& in) { return converted(ExpectedMedian16(h, in, 1), 8); }},
        {"8-bit median into 16 bits", host::kSlotMedian8, {"median", "--radius", "1", "--depth", "16"},
         RandomPicture(20, 14, 1, 8, 904), "out.tif",
         [&](HostApplication& h, const Picture& in) { return converted(ExpectedMedian8(h, in, 1), 16); }},
        // The module's scale straight from the float samples: round(f * 32768), clamped, NaN 0;
        // back by the 16-bit picture's mapping.
        {"float picture through the 16-bit median", host::kSlotMedian16, {"median", "--radius", "2", "--depth", "16"},
         RandomFloatPicture(22, 16, 2, 905), "out.tif",
         [&](HostApplication& h, const Picture& in) {
             // Held in a 16-bit picture, though its values are module levels and reach just 32768.
             // A trip through 0..65535 first would round twice and could end one level off.
             Picture module = quorvane_run::BlankPicture(in.width, in.height, in.channels, 16);
             for (size_t i = 0; i < in.floats.size(); ++i) {
                 const float f = in.floats[i];
                 // A float of 0.5 becomes 16384. The order of the tests matters: NaN fails the
                 // first comparison and gives 0, and infinity is caught by the second before it
                 // could reach lround.
                 const uint16_t m = !(f > 0) ? 0 : f >= 1 ? 32768 : uint16_t(std::lround(double(f) * 32768));
                 module.samples[i] = m;
             }
             const auto p = host::MakeMedianParams(2);
             std::vector<uint16_t> source, destination(size_t(in.width) * size_t(in.height));
             Picture expected = module;
             for (int channel = 0; channel < in.channels; ++channel) {
                 // Alpha skips the median but not the scale: it too is rounded to module levels
                 // and mapped back, so 0.5 becomes 16384 and then 32768, the rounded 32767.5.
                 const bool alpha = in.HasAlpha() && channel == in.AlphaChannel();
                 if (!alpha) {
                     source.clear();
                     for (int y = -2; y < in.height + 2; ++y)
                         for (int x = -2; x < in.width + 2; ++x)
                             source.push_back(BorderSample(module, channel, y, x, BorderMode::kReplicate));
                     const int rowLength = in.width + 4;
                     // Strides are in bytes, hence the factor 2 for 16-bit samples. The source
                     // starts 2 rows and 2 samples into its buffer, past the margin of radius 2.
                     h.filter(host::kSlotMedian16)(source.data() + 2 * rowLength + 2, destination.data(), in.height,
                                                   in.width, rowLength * 2, in.width * 2, &p);
                 }
                 for (int y = 0; y < in.height; ++y)
                     for (int x = 0; x < in.width; ++x)
                         expected.at(y, x, channel) = FromRoutine(
                             alpha ? module.at(y, x, channel)
                                                          : destination[size_t(y) * size_t(in.width) + size_t(x)],
                             65535);
             }
             return expected;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!Installed(c.slot)) continue;
        const bool tiffInput = c.input.IsFloat();
        const std::string input = File(tiffInput ? "in.tif" : "in.png");
        // PNG has no float samples, so float inputs are written as TIFF and the rest as PNG;
        // `input` above must name the same file.
        if (tiffInput) WriteTiff(input, c.input, {});
        else WritePicture("in.png", c.input);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {input, File(c.output)});
        const ToolRun run = Run(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const bool tiffOutput = std::string(c.output).find(".tif") != std::string::npos;
        const Picture output = tiffOutput ? ReadTiff(File(c.output)).picture : ReadPicture(c.output);
        ExpectSameSamples(output, c.expected(host_, c.input), c.name);
    }
}

// What a format cannot hold, a routine cannot take or the tool does not read: one line first
// (exit 1: alone; exit 2: where the help is after it), a non-zero exit and no file written.
TEST_F(ToolTest, UnsupportedCombinationsFailWithOneLineAndWriteNothing) {
    WritePicture("in8.png", RandomPicture(9, 7, 3, 8, 1001));
    WritePicture("rgba.png", RandomPicture(9, 7, 4, 8, 1002));
    WriteTiff(File("in16.tif"), RandomPicture(9, 7, 1, 16, 1003), {});
    WriteTiff(File("float.tif"), RandomFloatPicture(9, 7, 1, 1004), {});
    Picture fourBit = RandomPicture(8, 7, 1, 8, 1005);
    for (uint16_t& sample : fourBit.samples) sample = 0x11;  // two 4-bit samples per byte
    WriteTiff(File("four_bit.tif"), fourBit, {}, 4);
    WriteTiff(File("signed.tif"), RandomPicture(9, 7, 1, 16, 1006), {}, 16, SAMPLEFORMAT_INT);
    const std::vector<std::string> inputs = Files();
    struct Case {
        std::vector<std::string> arguments;  // the input, then the output's name last
        int exitCode;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"median", "in16.tif", "out.jpg"}, 1, "JPEG holds 8-bit samples, not 16-bit ones (--depth 8 converts"},
        {{"median", "--depth", "16", "in8.png", "out.jpg"}, 1, "JPEG holds 8-bit samples, not 16-bit ones"},
        {{"smooth", "--float", "float.tif", "out.png"}, 1,
         "PNG holds 8- or 16-bit samples, not float ones (--depth 8 or --depth 16 converts"},
        {{"diffuse", "float.tif", "out.jpg"}, 1, "JPEG holds 8-bit samples, not float ones"},
        {{"median", "float.tif", "out.tif"}, 1, "16-bit median takes 8- or 16-bit samples: a float picture needs --depth 16"},
        {{"smooth", "float.tif", "out.tif"}, 1, "range-weighted smoothing takes 8- or 16-bit samples"},
        {{"convolve", "float.tif", "out.tif"}, 1, "convolution takes 8- or 16-bit samples"},
        {{"median", "rgba.png", "out.jpg"}, 1, "JPEG holds gray or RGB, not RGBA"},
        {{"median", "--depth", "8", "rgba.png", "out.jpeg"}, 1, "JPEG holds gray or RGB, not RGBA"},
        {{"median", "four_bit.tif", "out.png"}, 1, "4-bit unsigned samples are not taken"},
        {{"median", "signed.tif", "out.png"}, 1, "16-bit signed samples are not taken"},
        {{"median", "in8.png", "out.bmp"}, 2, "OUTPUT " + File("out.bmp") + " has no known extension"},
        {{"median", "in8.png", "out"}, 2, "has no known extension: name it .png, .tif, .tiff, .jpg or .jpeg"},
        {{"median", "--compress", "lzw", "in8.png", "out.png"}, 2, "--compress applies to TIFF output"},
        {{"median", "--quality", "50", "in8.png", "out.tif"}, 2, "--quality applies to JPEG output"},
        {{"median", "--depth", "12", "in8.png", "out.png"}, 2, "bad value '12' for --depth: must be 8 or 16"},
        {{"median", "--quality", "101", "in8.png", "out.jpg"}, 2, "for --quality: must be a whole number in 1..100"},
        {{"median", "--compress", "zip", "in8.png", "out.tif"}, 2, "for --compress: must be none, deflate or lzw"},
        {{"median", "--time=yes", "in8.png", "out.png"}, 2, "option --time takes no value"},
        {{"median", "in8.png", "--depth"}, 2, "option --depth needs a value: 8 or 16"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        for (std::string& argument : arguments)
            if (argument[0] != '-' && (argument.find('.') != std::string::npos || argument == "out"))
                argument = File(argument);
        std::string shown;
        for (const auto& a : c.arguments) shown += a + " ";
        const ToolRun run = Run(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << shown << "\n" << run.errors;
        const std::string first = run.errors.substr(0, run.errors.find('\n'));
        EXPECT_EQ(first.rfind("quorvane-run: ", 0), 0u) << shown << "\n" << run.errors;
        EXPECT_NE(first.find(c.message), std::string::npos) << shown << "\n" << run.errors;
        const size_t lines = size_t(std::count(run.errors.begin(), run.errors.end(), '\n'));
        if (c.exitCode == 1) EXPECT_EQ(lines, 1u) << shown << "\n" << run.errors;
        else EXPECT_EQ(run.errors.substr(first.size() + 1), "Try 'quorvane-run median --help' for its options.\n") << shown;
        EXPECT_EQ(Files(), inputs) << shown << ": something was written";
    }
}

// Truncated and corrupt files, and TIFF kinds the tool does not read: exit 1 with one line
// that says the file cannot be read; nothing of libtiff's or libjpeg's own on standard error.
TEST_F(ToolTest, DamagedTiffAndJpegFilesAreErrors) {
    WriteTiff(File("valid.tif"), RandomPicture(20, 15, 3, 16, 1101), {false, false, COMPRESSION_ADOBE_DEFLATE});
    WriteTiff(File("valid_tiled.tif"), RandomFloatPicture(40, 40, 1, 1102), {true, false, COMPRESSION_LZW});
    // Large enough that half of each file ends inside its scan data.
    WriteJpeg(File("valid.jpg"), RandomPicture(64, 48, 3, 8, 1103), 90, false);
    WriteJpeg(File("valid_progressive.jpg"), RandomPicture(64, 48, 1, 8, 1104), 90, true);
    // The intact files are kept as strings, and each damaged one is made from such a copy, so no
    // damage builds on another.
    const std::string tiff = ReadFile(File("valid.tif")), tiled = ReadFile(File("valid_tiled.tif"));
    const std::string jpeg = ReadFile(File("valid.jpg")), progressive = ReadFile(File("valid_progressive.jpg"));
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(File(name), std::ios::binary) << bytes;
    };
    auto garbled = [](std::string bytes, size_t from, size_t count) {
        // XOR with a value other than 0 changes each byte it touches, so the chosen stretch surely
        // differs from the original, whatever it held. The length check stops at the end of a
        // shorter file.
        for (size_t i = from; i < from + count && i < bytes.size(); ++i) bytes[i] = char(bytes[i] ^ 0x5A);
        return bytes;
    };
    write("tiff_half.tif", tiff.substr(0, tiff.size() / 2));
    write("tiff_header_only.tif", tiff.substr(0, 8));
    std::string beyond = tiff;
    // Bytes 4 to 7 of a TIFF header give the position of the first directory. Read with the low
    // byte first they become 0x7F7F7F, about 8.4 million, far past the end of this small file.
    beyond[4] = beyond[5] = beyond[6] = '\x7f', beyond[7] = '\0';  // the first directory past the end
    write("tiff_directory_beyond_end.tif", beyond);
    // Starts behind the 8-byte header, so the file still opens as a TIFF and the damage is met
    // when the samples are unpacked.
    write("tiff_garbled_deflate.tif", garbled(tiff, 8, 200));
    // Tiles whose data is cut away while the directory (at the end) stays.
    std::string hollow = tiled;
    // Zeroes from behind the header to the middle of the file. The directory still opens and
    // describes the tiles, so the error must come from decoding them and not from the tags.
    std::fill(hollow.begin() + 8, hollow.begin() + ptrdiff_t(hollow.size() / 2), '\0');
    write("tiff_tiles_zeroed.tif", hollow);
    write("jpeg_half.jpg", jpeg.substr(0, jpeg.size() / 2));
    write("jpeg_progressive_half.jpg", progressive.substr(0, progressive.size() / 2));
    write("jpeg_first_bytes.jpg", jpeg.substr(0, 20));
    std::string interrupted = jpeg;  // an end marker amid the scan data
    // Places the JPEG end marker, FF D9, 40 bytes before the end. The decoder then sees a file
    // that ends in an orderly way but has too few rows of data, which libjpeg by itself treats as
    // a warning and fills up.
    interrupted[interrupted.size() - 40] = '\xff', interrupted[interrupted.size() - 39] = '\xd9';
    write("jpeg_marker_in_scan.jpg", interrupted);
    std::string empty = jpeg;
    // FF C0 opens the frame header of a baseline JPEG. Two bytes of length and one of precision
    // follow, so the height stands at offsets 5 and 6. The file was written as baseline for this
    // search to succeed.
    const size_t frame = empty.find("\xff\xc0");
    ASSERT_NE(frame, std::string::npos);
    empty[frame + 5] = empty[frame + 6] = '\0';  // a height of 0
    write("jpeg_height_zero.jpg", empty);

    for (const char* name : {"tiff_half.tif", "tiff_header_only.tif", "tiff_directory_beyond_end.tif",
                             "tiff_garbled_deflate.tif", "tiff_tiles_zeroed.tif", "jpeg_half.jpg",
                             "jpeg_progressive_half.jpg", "jpeg_first_bytes.jpg", "jpeg_marker_in_scan.jpg",
                             "jpeg_height_zero.jpg"}) {
        // The same output name serves all the files, and no run may create it, so the check for
        // its absence holds for each without removing anything in between.
        const ToolRun run = Run({"median", File(name), File("out.png")});
        EXPECT_EQ(run.exitCode, 1) << name << "\n" << run.errors;
        EXPECT_EQ(run.errors.rfind("quorvane-run: cannot read " + File(name), 0), 0u) << name << "\n" << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << name << "\n" << run.errors;
        EXPECT_FALSE(fs::exists(File("out.png"))) << name;
    }
    // The intact files read.
    for (const char* name : {"valid.tif", "valid_tiled.tif", "valid.jpg", "valid_progressive.jpg"}) {
        // Shows that the refusals above come from the damage and not from these kinds of file. The
        // depth is given because one input is float, which PNG cannot hold.
        const ToolRun run = Run({"smooth", "--float", "--depth", "16", File(name), File("out.png")});
        EXPECT_EQ(run.exitCode, 0) << name << "\n" << run.errors;
        EXPECT_EQ(run.errors, "") << name;
    }
}

// --time: one line on standard error with the routine's own time, the bands and channels it
// sums, the rate and the thread count; the result is the same as without it.
TEST_F(ToolTest, TimeReportsTheRoutineCalls) {
    WritePicture("in.png", RandomPicture(30, 20, 3, 16, 1201));
    // Without the option standard error must be empty, so this run shows that the line checked
    // below is caused by --time, and its file is what the timed result is compared with.
    const ToolRun plain = Run({"median", "--threads", "2", File("in.png"), File("plain.png")});
    const ToolRun timed = Run({"median", "--time", "--threads", "2", File("in.png"), File("timed.png")});
    if (plain.errors.find("not installed") != std::string::npos) GTEST_SKIP() << plain.errors;
    ASSERT_EQ(plain.exitCode, 0) << plain.errors;
    ASSERT_EQ(timed.exitCode, 0) << timed.errors;
    EXPECT_EQ(plain.errors, "");
    EXPECT_EQ(std::count(timed.errors.begin(), timed.errors.end(), '\n'), 1) << timed.errors;
    // The times vary from run to run, so just the text around them is matched. With 2 threads the
    // 20 rows are cut into 2 bands, and each of the 3 channels is filtered band by band: 2 * 3 = 6
    // calls.
    for (const char* part : {"16-bit median (filter slot 71): ", " ms inside the routine calls, summed over 2 bands x 3 channels (6 calls); ",
                             " Mpix/s; 2 threads\n"})
        EXPECT_NE(timed.errors.find(part), std::string::npos) << part << "\n" << timed.errors;
    EXPECT_EQ(ReadFile(File("plain.png")), ReadFile(File("timed.png")));
    // stdout.txt is from the timed run, the last one made. The report belongs on standard error,
    // so that standard output remains empty.
    EXPECT_EQ(ReadFile(File("stdout.txt")), "");
}

// The help text shows each option's values and default as the parser holds them.
TEST_F(ToolTest, HelpShowsTheValuesAndDefaultOfEachOption) {
    ASSERT_EQ(Run({"--help"}).exitCode, 0);
    std::string help;  // with every run of spaces and line breaks made one space
    // A space or line break is dropped when the text so far already ends in a space, and otherwise
    // becomes one space. The searched phrases can then be written on one line, wherever the help
    // text wraps or indents them. The cast keeps isspace from getting a negative char.
    for (const char c : ReadFile(File("stdout.txt")))
        if (!(std::isspace(static_cast<unsigned char>(c)) && !help.empty() && help.back() == ' '))
            help += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
    // Ranges and defaults are repeated here as text on purpose: a change to one of them has to be
    // made in this list as well, and in the cases above that leave the option out.
    for (const char* text : {"--radius R the window reaches R samples beyond its centre on each side; a whole number in 0..32767 (default 2)",
                             "a whole number in 0..32767 (default 3)",
                             "--quality Q the quality of a JPEG output; a whole number in 1..100 (default 92)",
                             "--compress METHOD the compression of a TIFF output; none, deflate or lzw (default none)",
                             "8 or 16 (default the picture's own)", "--time print on standard error",
                             "a number above 0 and at most 0.25 (default 0.2)", "(default gaussian:12)",
                             "(default box:3)", "replicate, mirror or zero (default replicate)",
                             "a whole number in 1..1024 (default every core)", "a whole number in 1..1024 (default 1)",
                             "--radius of the float smoothing must lie in 0..2047"})
        EXPECT_NE(help.find(text), std::string::npos) << text;
}

}  // namespace
