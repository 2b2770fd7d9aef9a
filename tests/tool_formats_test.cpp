// The command-line host's picture files: PNG with every colour type and depth, TIFF and JPEG as
// libtiff and libjpeg write them, the output's format by its extension, --depth with its
// roundings, and damaged files.
#include "tests/support/tool_fixture.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <utility>

#include "tests/reference/median_reference.h"
#include "tools/picture_metadata.h"

namespace {

using namespace tool_testing;

// A 16-bit RGBA picture: every colour channel is its own median on the module's scale; alpha
// is copied unless --alpha filter asks for its median too.
TEST_F(ToolTest, Median16OfRgbaKeepsOrFiltersAlpha) {
    const Picture input = RandomPicture(19, 13, 4, 16, 202);
    WritePicture("in.png", input);
    for (const bool filterAlpha : {false, true}) {
        std::vector<std::string> arguments = {"median", "--radius", "2", File("in.png"),
                                              File("out.png")};
        if (filterAlpha) arguments.insert(arguments.begin() + 1, {"--alpha", "filter"});
        const ToolRun run = Run(FitScale(arguments));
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
                    return uint16_t(
                        std::lround(BorderSample(input, channel, y, x, BorderMode::kReplicate) *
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
    png_set_IHDR(png, info, 5, 3, palette ? 4 : 1,
                 palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_ADAM7,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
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
            if (palette)
                rows[y][x / 2] |= png_byte(((y + x) % 3) << (x % 2 == 0 ? 4 : 0));
            else if (((x + y) & 1) != 0)
                rows[y][0] |= png_byte(0x80 >> x);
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

struct PictureCase {
    const char* name;
    host::FilterSlot slot;
    std::vector<std::string> arguments;  // command and options
    Picture input;
    TiffKind kind;
    std::function<Picture(host::HostApplication&, const Picture&)> expected;
};
std::vector<PictureCase> TiffCases() {
    using host::HostApplication;
    const TiffKind strips, tiles{true, false};
    return {
        {"gray8",
         host::kSlotMedian8,
         {"median", "--radius", "2"},
         RandomPicture(23, 17, 1, 8, 501),
         strips,
         [](HostApplication& h, const Picture& in) { return ExpectedMedian8(h, in, 2); }},
        {"gray_alpha8_lzw",
         host::kSlotMedian8,
         {"median", "--radius", "1"},
         RandomPicture(20, 14, 2, 8, 502),
         {false, false, COMPRESSION_LZW, PREDICTOR_HORIZONTAL},
         [](HostApplication& h, const Picture& in) { return ExpectedMedian8(h, in, 1); }},
        {"rgb16_deflate",
         host::kSlotMedian16,
         {"median", "--radius", "3"},
         RandomPicture(21, 18, 3, 16, 503),
         {false, false, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL},
         [](HostApplication& h, const Picture& in) { return ExpectedMedian16(h, in, 3); }},
        {"gray_alpha16_tiled",
         host::kSlotSmooth16,
         {"smooth", "--radius", "2"},
         RandomPicture(35, 20, 2, 16, 504),
         tiles,
         [](HostApplication& h, const Picture& in) {
             const std::vector<float> table = GaussianTable(12);
             const auto p = host::MakeRangeSmooth16Params(2, table.data() + 32768);
             return ExpectedFromRoutine<uint16_t>(h.filter(host::kSlotSmooth16), &p, in,
                                                  {2, 2, 2, 2});
         }},
        {"rgb16_planes_lzw",
         host::kSlotConvolve16,
         {"convolve", "--kernel", "disc:5"},
         RandomPicture(19, 13, 3, 16, 505),
         {false, true, COMPRESSION_LZW},
         [](HostApplication& h, const Picture& in) {
             host::SparseKernel kernel;
             host::MakeDiscKernel(kernel, 5);
             return ExpectedConvolution(h, in, kernel);
         }},
        // Lossy inside the file: the expected result starts from what libtiff's RGBA interface
        // decodes.
        {"rgb8_jpeg_compressed",
         host::kSlotMedian8,
         {"median", "--radius", "1"},
         RandomPicture(32, 20, 3, 8, 506),
         {false, false, COMPRESSION_JPEG},
         [](HostApplication& h, const Picture& in) { return ExpectedMedian8(h, in, 1); }},
        {"float_gray",
         host::kSlotSmoothFloat,
         {"smooth", "--float", "--radius", "3", "--threshold", "30"},
         RandomFloatPicture(23, 19, 1, 507),
         strips,
         [](HostApplication& h, const Picture& in) { return ExpectedSmoothFloat(h, in, 3, 30); }},
        {"float_gray_alpha_tiled_deflate",
         host::kSlotSmoothFloat,
         {"smooth", "--radius", "15", "--threshold", "40"},
         RandomFloatPicture(40, 33, 2, 508),
         {true, false, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_FLOATINGPOINT},
         [](HostApplication& h, const Picture& in) { return ExpectedSmoothFloat(h, in, 15, 40); }},
        {"float_rgb_lzw",
         host::kSlotDiffusion,
         {"diffuse", "--iterations", "6", "--fidelity", "0.5"},
         RandomFloatPicture(25, 17, 3, 509),
         {false, false, COMPRESSION_LZW},
         [](HostApplication& h, const Picture& in) {
             return ExpectedDiffusion(h, in, 6, 0.2, 0.5,
                                      quorvane_run::IsotropicCoefficients(in.width, in.height));
         }},
        {"float_rgb_planes_edge",
         host::kSlotDiffusion,
         {"diffuse", "--iterations", "4", "--coefficients", "edge"},
         RandomFloatPicture(27, 22, 3, 510),
         {false, true},
         [](HostApplication& h, const Picture& in) {
             return ExpectedDiffusion(h, in, 4, 0.2, 0.0,
                                      quorvane_run::EdgeFollowingCoefficients(in, 0.05, 2.0));
         }},
    };
}

// Every kind of TIFF: the result has the input's size, channels, depth and sample format, and
// equals the routine called directly on the same samples (float samples as they are, bit for
// bit, NaN and infinities included).
TEST_F(ToolAgainstRoutineTest, TiffPicturesKeepTheirKindAndEqualTheRoutine) {
    for (const PictureCase& c : TiffCases()) {
        SCOPED_TRACE(c.name);
        if (!Installed(c.slot)) {
            std::printf("[ skipped  ] %s: filter slot %d is not installed by the module\n", c.name,
                        int(c.slot));
            continue;
        }
        WriteTiff(File("in.tif"), c.input, c.kind);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {File("in.tif"), File("out.tif")});
        const ToolRun run = Run(FitScale(arguments));
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
        const TiffFile output = ReadTiff(File("out.tif"));
        ASSERT_TRUE(output.read);
        EXPECT_EQ(output.compression, COMPRESSION_NONE);
        EXPECT_EQ(output.photometric,
                  c.input.channels <= 2 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
        const Picture read =
            c.kind.compression == COMPRESSION_JPEG ? ReadTiffAsRgb(File("in.tif")) : c.input;
        ExpectSameSamples(output.picture, c.expected(host_, read), c.name);
        EXPECT_FALSE(SameSamples(output.picture, read)) << "the command changed nothing";
    }
}

// The IDAT chunks of a PNG file joined, and the length of their zlib stream inflated: zlib checks
// the header and the Adler-32 of the whole (-1 when the stream is damaged).
long InflatedIdatBytes(const std::string& file, size_t expected) {
    std::string stream;
    for (size_t at = 8; at + 12 <= file.size();) {
        size_t length = 0;
        for (int i = 0; i < 4; ++i) length = length << 8 | uint8_t(file[at + size_t(i)]);
        if (file.compare(at + 4, 4, "IDAT") == 0) stream.append(file, at + 8, length);
        at += 12 + length;
    }
    std::vector<Bytef> inflated(expected + 1);
    uLongf inflatedBytes = uLongf(inflated.size());
    if (uncompress(inflated.data(), &inflatedBytes, reinterpret_cast<const Bytef*>(stream.data()),
                   uLong(stream.size())) != Z_OK)
        return -1;
    return long(inflatedBytes);
}

// The PNG writer compresses its rows in bands on several threads. Every kind of picture
// decodes (libpng, and zlib over the joined IDAT chunks) to exactly its samples, and the file is
// the same for every thread count: pictures smaller than one band, of several bands, of rows
// so short that a band's dictionary spans thousands of them or so long that one row is more
// than a band, at widths that are multiples of nothing. The samples repeat along the rows and
// down, so that the compressor reaches back across band boundaries into the dictionary.
TEST_F(ToolTest, PngWrittenInBandsDecodesToThePicture) {
    struct Case {
        int width, height, channels, depth, level;
    };
    const Case cases[] = {
        {1, 1, 1, 8, 2},        {13, 7, 2, 16, 1},     {997, 1700, 3, 8, 2},
        {1031, 1100, 4, 16, 3}, {7, 600000, 3, 8, 2}, {700001, 4, 4, 16, 2},
        {997, 1700, 3, 8, 0},   {211, 9000, 2, 16, 0}, {13, 7, 2, 16, 9},  // 9: libpng's own
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.channels
                                        << " channels, " << c.depth << " bits, level " << c.level);
        Picture picture;
        picture.width = c.width;
        picture.height = c.height;
        picture.channels = c.channels;
        picture.depth = c.depth;
        picture.samples.resize(picture.SampleCount());
        Random random(uint64_t(c.width) * 31 + uint64_t(c.height));
        const int top = c.depth == 16 ? 65536 : 256;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                for (int k = 0; k < c.channels; ++k)
                    picture.at(y, x, k) = uint16_t((x / 3 * 37 + y / 2 * 11 + k * 40 +
                                                    int(random.Next() % 4)) % top);
        const size_t filteredBytes =
            size_t(c.height) * (size_t(c.width) * size_t(c.channels * c.depth / 8) + 1);
        std::string firstFile;
        for (int threads : {1, 4}) {
            SCOPED_TRACE(testing::Message() << threads << " threads");
            quorvane_run::WriteSettings settings;
            settings.pngLevel = c.level;
            settings.threads = threads;
            std::string error;
            ASSERT_TRUE(quorvane_run::WritePicturesInPlace(
                File("out.png"), {&picture}, quorvane_run::PictureFormat::kPng, settings, &error))
                << error;
            ExpectSameSamples(ReadPicture("out.png"), picture, "read back");
            const std::string file = ReadFile(File("out.png"));
            EXPECT_EQ(InflatedIdatBytes(file, filteredBytes), long(filteredBytes));
            if (firstFile.empty()) firstFile = file;
            EXPECT_TRUE(file == firstFile) << "the file changes with the thread count";
        }
    }
}

// The same 16-bit picture as PNG and as TIFF (tiled, compressed) gives the same result, and
// each output keeps 16 bits.
TEST_F(ToolTest, PngAndTiffOfOneSixteenBitPictureGiveTheSameResult) {
    const Picture input = RandomPicture(26, 19, 4, 16, 601);
    WritePicture("in.png", input);
    WriteTiff(File("in.tif"), input,
              {true, false, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL});
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"median", "--radius", "2"},
          {"smooth", "--float", "--radius", "4"}}) {
        SCOPED_TRACE(command[0]);
        std::vector<std::string> fromPng = command, fromTiff = command;
        fromPng.insert(fromPng.end(), {File("in.png"), File("out.png")});
        fromTiff.insert(fromTiff.end(), {File("in.tif"), File("out.tif")});
        const ToolRun png = Run(FitScale(fromPng)), tiff = Run(FitScale(fromTiff));
        if (png.errors.find("not installed") != std::string::npos) continue;
        ASSERT_EQ(png.exitCode, 0) << png.errors;
        ASSERT_EQ(tiff.exitCode, 0) << tiff.errors;
        const TiffFile tiffOutput = ReadTiff(File("out.tif"));
        ASSERT_TRUE(tiffOutput.read);
        ExpectSameSamples(tiffOutput.picture, ReadPicture("out.png"), "TIFF against PNG");
        EXPECT_EQ(tiffOutput.picture.depth, 16);
    }
}

// JPEG files from libjpeg, baseline gray and progressive RGB: the result equals the routine on
// the samples libjpeg decodes; a JPEG output decodes to the result within what the quality
// loses, and a lower --quality gives a smaller file.
TEST_F(ToolAgainstRoutineTest, JpegPicturesEqualTheRoutine) {
    if (!Installed(host::kSlotMedian8)) GTEST_SKIP() << "the 8-bit median is not installed";
    // Gray baseline, RGB progressive, and RGB progressive with arithmetic coding.
    for (const int variant : {1, 3, 4}) {
        const int channels = variant == 1 ? 1 : 3;
        SCOPED_TRACE(variant == 1 ? "gray" : variant == 3 ? "RGB" : "RGB, arithmetic coding");
        WriteJpeg(File("in.jpg"), RandomPicture(33, 21, channels, 8, 700 + uint64_t(channels)), 90,
                  channels == 3, variant == 4);
        const Picture decoded = ReadJpeg(File("in.jpg"));
        ASSERT_EQ(decoded.channels, channels);
        const Picture expected = ExpectedMedian8(host_, decoded, 2);
        const ToolRun run = Run({"median", "--radius", "2", File("in.jpg"), File("out.png")});
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        ExpectSameSamples(ReadPicture("out.png"), expected, "PNG output");

        for (const char* quality : {"100", "20"}) {
            const ToolRun jpeg = Run({"median", "--radius", "2", "--quality", quality,
                                      File("in.jpg"), File(std::string("q") + quality + ".jpg")});
            ASSERT_EQ(jpeg.exitCode, 0) << jpeg.errors;
        }
        const Picture best = ReadJpeg(File("q100.jpg"));
        ASSERT_EQ(best.width, expected.width);
        ASSERT_EQ(best.height, expected.height);
        ASSERT_EQ(best.channels, channels);
        double error = 0;
        for (size_t i = 0; i < best.samples.size(); ++i)
            error += std::abs(best.samples[i] - expected.samples[i]);
        EXPECT_LT(error / double(best.samples.size()), channels == 1 ? 1.0 : 12.0)
            << "mean error at quality 100";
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
    const std::string png("\x89PNG\r\n\x1a\n", 8), tiff("II*\0", 4), jpeg("\xff\xd8\xff", 3);
    const std::vector<Case> cases = {{"out.png", png},   {"out2.PNG", png},  {"out.tif", tiff},
                                     {"out.tiff", tiff}, {"out2.TIF", tiff}, {"out.jpg", jpeg},
                                     {"out.jpeg", jpeg}, {"out2.JPG", jpeg}};
    for (const Case& c : cases) {
        const ToolRun run = Run({"median", "--radius", "1", File("in.png"), File(c.name)});
        ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.errors;
        EXPECT_EQ(ReadFile(File(c.name)).substr(0, c.magic.size()), c.magic) << c.name;
    }
    const Picture reference = ReadPicture("out.png");
    ExpectSameSamples(ReadTiff(File("out.tif")).picture, reference, "out.tif");
    EXPECT_EQ(ReadJpeg(File("out.jpg")).samples.size(), reference.samples.size());

    // Each depth, with both compressions: the same samples as uncompressed.
    WriteTiff(File("in16.tif"), RandomPicture(17, 11, 2, 16, 802), {});
    WriteTiff(File("inf.tif"), RandomFloatPicture(17, 11, 3, 803), {});
    for (const char* input : {"in.png", "in16.tif", "inf.tif"}) {
        const std::vector<std::string> command = {"smooth", "--float", "--radius", "2",
                                                  File(input)};
        std::vector<std::string> plain = command;
        plain.push_back(File("plain.tif"));
        ASSERT_EQ(Run(plain).exitCode, 0) << input;
        const TiffFile uncompressed = ReadTiff(File("plain.tif"));
        for (const auto& [method, tag] :
             {std::pair<std::string, uint16_t>{"deflate", COMPRESSION_ADOBE_DEFLATE},
              {"lzw", COMPRESSION_LZW}}) {
            std::vector<std::string> arguments = command;
            arguments.insert(arguments.begin() + 1, {"--compress", method});
            arguments.push_back(File(method + ".tif"));
            const ToolRun run = Run(arguments);
            ASSERT_EQ(run.exitCode, 0) << run.errors;
            const TiffFile compressed = ReadTiff(File(method + ".tif"));
            ASSERT_TRUE(compressed.read) << input << " " << method;
            EXPECT_EQ(compressed.compression, tag) << input << " " << method;
            ExpectSameSamples(compressed.picture, uncompressed.picture,
                              std::string(input) + " " + method);
        }
    }
}

// --depth: float results into PNG, 16-bit results into 8 bits, 8-bit ones into 16, and a float
// picture through the 16-bit median on the module's scale.
TEST_F(ToolAgainstRoutineTest, DepthConvertsWithTheStatedRoundings) {
    using host::HostApplication;
    auto converted = [](Picture picture, int depth) {  // float, 8 or 16 bits to `depth`
        Picture result =
            quorvane_run::BlankPicture(picture.width, picture.height, picture.channels, depth);
        const int maximum = result.MaximumValue();
        for (size_t i = 0; i < result.samples.size(); ++i)
            result.samples[i] = picture.IsFloat() ? FromRoutine(picture.floats[i], maximum)
                                : depth == 16
                                    ? uint16_t(picture.samples[i] * 257)
                                    : uint16_t(std::lround(picture.samples[i] * 255.0 / 65535.0));
        return result;
    };
    struct Case {
        const char* name;
        host::FilterSlot slot;
        std::vector<std::string> arguments;
        Picture input;
        const char* output;
        std::function<Picture(HostApplication&, const Picture&)> expected;
    };
    const std::vector<Case> cases = {
        {"float smoothing into 16-bit PNG",
         host::kSlotSmoothFloat,
         {"smooth", "--float", "--radius", "2", "--depth", "16"},
         RandomFloatPicture(21, 15, 2, 901),
         "out.png",
         [&](HostApplication& h, const Picture& in) {
             return converted(ExpectedSmoothFloat(h, in, 2, 20), 16);
         }},
        {"float smoothing into 8-bit PNG",
         host::kSlotSmoothFloat,
         {"smooth", "--float", "--radius", "1", "--depth", "8"},
         RandomFloatPicture(18, 13, 3, 902),
         "out.png",
         [&](HostApplication& h, const Picture& in) {
             return converted(ExpectedSmoothFloat(h, in, 1, 20), 8);
         }},
        {"16-bit median into 8 bits",
         host::kSlotMedian16,
         {"median", "--radius", "1", "--depth", "8"},
         RandomPicture(20, 14, 3, 16, 903),
         "out8.png",
         [&](HostApplication& h, const Picture& in) {
             return converted(ExpectedMedian16(h, in, 1), 8);
         }},
        {"8-bit median into 16 bits",
         host::kSlotMedian8,
         {"median", "--radius", "1", "--depth", "16"},
         RandomPicture(20, 14, 1, 8, 904),
         "out.tif",
         [&](HostApplication& h, const Picture& in) {
             return converted(ExpectedMedian8(h, in, 1), 16);
         }},
        // The module's scale straight from the float samples: round(f * 32768), clamped, NaN 0;
        // back by the 16-bit picture's mapping.
        {"float picture through the 16-bit median",
         host::kSlotMedian16,
         {"median", "--radius", "2", "--depth", "16"},
         RandomFloatPicture(22, 16, 2, 905),
         "out.tif",
         [&](HostApplication& h, const Picture& in) {
             Picture module = quorvane_run::BlankPicture(in.width, in.height, in.channels, 16);
             for (size_t i = 0; i < in.floats.size(); ++i) {
                 const float f = in.floats[i];
                 const uint16_t m = !(f > 0) ? 0
                                    : f >= 1 ? 32768
                                             : uint16_t(std::lround(double(f) * 32768));
                 module.samples[i] = m;
             }
             const auto p = host::MakeMedianParams(2);
             std::vector<uint16_t> source, destination(size_t(in.width) * size_t(in.height));
             Picture expected = module;
             for (int channel = 0; channel < in.channels; ++channel) {
                 const bool alpha = in.HasAlpha() && channel == in.AlphaChannel();
                 if (!alpha) {
                     source.clear();
                     for (int y = -2; y < in.height + 2; ++y)
                         for (int x = -2; x < in.width + 2; ++x)
                             source.push_back(
                                 BorderSample(module, channel, y, x, BorderMode::kReplicate));
                     const int rowLength = in.width + 4;
                     h.filter(host::kSlotMedian16)(source.data() + 2 * rowLength + 2,
                                                   destination.data(), in.height, in.width,
                                                   rowLength * 2, in.width * 2, &p);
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
        if (tiffInput)
            WriteTiff(input, c.input, {});
        else
            WritePicture("in.png", c.input);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {input, File(c.output)});
        const ToolRun run = Run(FitScale(arguments));
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const bool tiffOutput = std::string(c.output).find(".tif") != std::string::npos;
        const Picture output =
            tiffOutput ? ReadTiff(File(c.output)).picture : ReadPicture(c.output);
        ExpectSameSamples(output, c.expected(host_, c.input), c.name);
    }
}

// Truncated and corrupt files, and TIFF kinds the tool does not read: exit 1 with one line
// that says the file cannot be read; nothing of libtiff's or libjpeg's own on standard error.
TEST_F(ToolTest, DamagedTiffAndJpegFilesAreErrors) {
    WriteTiff(File("valid.tif"), RandomPicture(20, 15, 3, 16, 1101),
              {false, false, COMPRESSION_ADOBE_DEFLATE});
    WriteTiff(File("valid_tiled.tif"), RandomFloatPicture(40, 40, 1, 1102),
              {true, false, COMPRESSION_LZW});
    // Large enough that half of each file ends inside its scan data.
    WriteJpeg(File("valid.jpg"), RandomPicture(64, 48, 3, 8, 1103), 90, false);
    WriteJpeg(File("valid_progressive.jpg"), RandomPicture(64, 48, 1, 8, 1104), 90, true);
    const std::string tiff = ReadFile(File("valid.tif")), tiled = ReadFile(File("valid_tiled.tif"));
    const std::string jpeg = ReadFile(File("valid.jpg")),
                      progressive = ReadFile(File("valid_progressive.jpg"));
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(File(name), std::ios::binary) << bytes;
    };
    auto garbled = [](std::string bytes, size_t from, size_t count) {
        for (size_t i = from; i < from + count && i < bytes.size(); ++i)
            bytes[i] = char(bytes[i] ^ 0x5A);
        return bytes;
    };
    write("tiff_half.tif", tiff.substr(0, tiff.size() / 2));
    write("tiff_header_only.tif", tiff.substr(0, 8));
    std::string beyond = tiff;
    beyond[4] = beyond[5] = beyond[6] = '\x7f',
    beyond[7] = '\0';  // the first directory past the end
    write("tiff_directory_beyond_end.tif", beyond);
    write("tiff_garbled_deflate.tif", garbled(tiff, 8, 200));
    // Tiles whose data is cut away while the directory (at the end) stays.
    std::string hollow = tiled;
    std::fill(hollow.begin() + 8, hollow.begin() + ptrdiff_t(hollow.size() / 2), '\0');
    write("tiff_tiles_zeroed.tif", hollow);
    write("jpeg_half.jpg", jpeg.substr(0, jpeg.size() / 2));
    write("jpeg_progressive_half.jpg", progressive.substr(0, progressive.size() / 2));
    write("jpeg_first_bytes.jpg", jpeg.substr(0, 20));
    std::string interrupted = jpeg;  // an end marker amid the scan data
    interrupted[interrupted.size() - 40] = '\xff', interrupted[interrupted.size() - 39] = '\xd9';
    write("jpeg_marker_in_scan.jpg", interrupted);
    std::string empty = jpeg;
    const size_t frame = empty.find("\xff\xc0");
    ASSERT_NE(frame, std::string::npos);
    empty[frame + 5] = empty[frame + 6] = '\0';  // a height of 0
    write("jpeg_height_zero.jpg", empty);

    for (const char* name :
         {"tiff_half.tif", "tiff_header_only.tif", "tiff_directory_beyond_end.tif",
          "tiff_garbled_deflate.tif", "tiff_tiles_zeroed.tif", "jpeg_half.jpg",
          "jpeg_progressive_half.jpg", "jpeg_first_bytes.jpg", "jpeg_marker_in_scan.jpg",
          "jpeg_height_zero.jpg"}) {
        const ToolRun run = Run({"median", File(name), File("out.png")});
        EXPECT_EQ(run.exitCode, 1) << name << "\n" << run.errors;
        EXPECT_EQ(run.errors.rfind("quorvane-run: cannot read " + File(name), 0), 0u)
            << name << "\n"
            << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << name << "\n"
                                                                             << run.errors;
        EXPECT_FALSE(fs::exists(File("out.png"))) << name;
    }
    // The intact files read.
    for (const char* name :
         {"valid.tif", "valid_tiled.tif", "valid.jpg", "valid_progressive.jpg"}) {
        const ToolRun run =
            Run({"smooth", "--float", "--depth", "16", File(name), File("out.png")});
        EXPECT_EQ(run.exitCode, 0) << name << "\n" << run.errors;
        EXPECT_EQ(run.errors, "") << name;
    }
}

}  // namespace

namespace {

// --scale none, the default: a 12-bit RGBA picture with opaque alpha (65535) comes back
// unchanged from a median of radius 0, since kept alpha is not filtered; filtering alpha
// refuses the picture with one line naming its largest sample.
TEST_F(ToolTest, ScaleNonePassesTwelveBitSamplesAndRefusesLargerOnes) {
    Picture input = RandomPicture(17, 11, 4, 16, 707);
    for (int y = 0; y < input.height; ++y)
        for (int x = 0; x < input.width; ++x) {
            for (int channel = 0; channel < 3; ++channel) input.at(y, x, channel) &= 0x0FFF;
            input.at(y, x, 3) = 65535;
        }
    WritePicture("in.png", input);
    const ToolRun kept = Run({"median", "--radius", "0", File("in.png"), File("out.png")});
    if (kept.errors.find("not installed") != std::string::npos) GTEST_SKIP() << kept.errors;
    ASSERT_EQ(kept.exitCode, 0) << kept.errors;
    const Picture output = ReadPicture("out.png");
    EXPECT_EQ(output.samples, input.samples);
    const ToolRun refused = Run({"median", "--alpha", "filter", File("in.png"), File("no.png")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(std::count(refused.errors.begin(), refused.errors.end(), '\n'), 1) << refused.errors;
    EXPECT_NE(refused.errors.find("sample 65535, above 32768"), std::string::npos)
        << refused.errors;
    EXPECT_FALSE(fs::exists(File("no.png")));
}

}  // namespace

namespace {

// "-" between pipes: a PNG piped in and a TIFF piped out are the bytes the same run gives
// between files; standard input's format is told by its first bytes, as a file's; what is no
// picture, or what --format cannot hold, fails with one line and sends nothing.
TEST_F(ToolTest, StandardInputAndOutputThroughPipes) {
    WritePicture("in.png", RandomPicture(23, 17, 3, 8, 4001));
    WritePicture("rgba.png", RandomPicture(9, 7, 4, 8, 4002));
    WriteJpeg(File("in.jpg"), RandomPicture(16, 16, 3, 8, 4003), 90, false);
    std::ofstream(File("text.txt")) << "not a picture";
    // cat feeds the tool and cat takes what it writes; the tool's own exit status is kept aside.
    auto piped = [&](const std::vector<std::string>& arguments, const std::string& input,
                     const std::string& output) {
        std::string command = "cat '" + File(input) + "' | { '" + QUORVANE_RUN_PATH + "'";
        for (const std::string& argument : arguments) command += " '" + argument + "'";
        command += " 2> '" + File("errors.txt") + "'; echo $? > '" + File("status.txt") +
                   "'; } | cat > '" + File(output) + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        ToolRun run;
        run.exitCode = std::atoi(ReadFile(File("status.txt")).c_str());
        run.errors = ReadFile(File("errors.txt"));
        return run;
    };
    const ToolRun files = Run({"median", File("in.png"), File("files.tif")});
    if (files.errors.find("not installed") != std::string::npos) GTEST_SKIP() << files.errors;
    ASSERT_EQ(files.exitCode, 0) << files.errors;
    const ToolRun pipes = piped({"median", "--format", "tiff", "-", "-"}, "in.png", "pipes.tif");
    EXPECT_EQ(pipes.exitCode, 0) << pipes.errors;
    EXPECT_EQ(pipes.errors, "");
    EXPECT_EQ(ReadFile(File("pipes.tif")), ReadFile(File("files.tif")));

    ASSERT_EQ(Run({"median", File("in.jpg"), File("jpeg_files.png")}).exitCode, 0);
    const ToolRun jpeg = piped({"median", "-", File("jpeg_piped.png")}, "in.jpg", "sent.bin");
    EXPECT_EQ(jpeg.exitCode, 0) << jpeg.errors;
    EXPECT_EQ(ReadFile(File("jpeg_piped.png")), ReadFile(File("jpeg_files.png")));
    EXPECT_EQ(ReadFile(File("sent.bin")), "");

    struct Failure {
        std::vector<std::string> arguments;
        std::string input, message;
    };
    const std::vector<Failure> failures = {
        {{"median", "-", "-", "--format", "png"},
         "text.txt",
         "quorvane-run: standard input is not a PNG file, nor a TIFF or JPEG file\n"},
        {{"median", "-", "-", "--format", "jpeg"},
         "rgba.png",
         "quorvane-run: cannot write standard output: JPEG holds gray or RGB, not RGBA (--format "
         "png or tiff holds it)\n"},
    };
    for (const Failure& failure : failures) {
        const ToolRun run = piped(failure.arguments, failure.input, "sent.bin");
        EXPECT_EQ(run.exitCode, 1) << failure.input;
        EXPECT_EQ(run.errors, failure.message);
        EXPECT_EQ(ReadFile(File("sent.bin")), "") << failure.input;
    }
}

}  // namespace

namespace {

// The orientation in an EXIF block, in either byte order and after other entries; a block
// that is cut short, of the wrong type or out of range states none. The block the tool writes
// for a TIFF's orientation reads back as it.
TEST(ExifOrientation, ReadsIfdZeroAndRefusesMalformedBlocks) {
    using Block = std::vector<uint8_t>;
    const Block little = {'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0,
                          0x0F, 0x01, 2, 0, 4, 0, 0, 0, 'M', 'a', 'k', 0,  // Make, before it
                          0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
    Block wrongType = little;
    wrongType[24] = 4;  // LONG
    Block outOfRange = little;
    outOfRange[30] = 9;
    Block farDirectory = little;
    farDirectory[4] = 200;
    struct Case {
        const char* name;
        Block block;
        int orientation;
    };
    const std::vector<Case> cases = {
        {"little-endian, second entry", little, 6},
        {"written for orientation 8", quorvane_run::OrientationOnlyExif(8), 8},
        {"cut in its entry", Block(little.begin(), little.end() - 10), 0},
        {"wrong type", wrongType, 0},
        {"out of range", outOfRange, 0},
        {"directory beyond the end", farDirectory, 0},
        {"not TIFF structure", Block{'E', 'x', 'i', 'f', 0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quorvane_run::ExifOrientation(c.block.data(), c.block.size()), c.orientation)
            << c.name;
}

// The TIFF writer switches to BigTIFF above a size of samples (2e9 bytes in the tool); with the
// switch lowered, small pictures are written as BigTIFF, pages and compressions alike, and read
// back sample for sample. At the default they stay classic TIFF.
TEST_F(ToolTest, TiffWriterSwitchesToBigTiffAboveItsThreshold) {
    using quorvane_run::TiffCompression;
    const Picture gray16 = RandomPicture(31, 9, 1, 16, 1201);
    const Picture rgb8 = RandomPicture(12, 20, 3, 8, 1202);
    const Picture floats = RandomFloatPicture(17, 5, 2, 1203);
    const std::vector<const Picture*> pages = {&gray16, &rgb8, &floats};
    // The samples above take 31*9*2 + 12*20*3 + 17*5*2*4 = 1958 bytes.
    struct Case {
        double threshold;
        TiffCompression compression;
        uint8_t version;  // 42 classic, 43 BigTIFF
    };
    const Case cases[] = {
        {quorvane_run::kBigTiffAboveSampleBytes, TiffCompression::kNone, 42},
        {1958, TiffCompression::kDeflate, 42},
        {1957, TiffCompression::kDeflate, 43},
        {0, TiffCompression::kNone, 43},
        {0, TiffCompression::kLzw, 43},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "threshold " << c.threshold << ", compression "
                                        << int(c.compression));
        quorvane_run::WriteSettings settings;
        settings.compression = c.compression;
        settings.bigTiffAboveSampleBytes = c.threshold;
        std::string error;
        ASSERT_TRUE(quorvane_run::WritePicturesInPlace(File("pages.tif"), pages,
                                                       quorvane_run::PictureFormat::kTiff,
                                                       settings, &error))
            << error;
        const std::string file = ReadFile(File("pages.tif"));
        ASSERT_GE(file.size(), 4u);
        EXPECT_EQ(uint8_t(file[file[0] == 'I' ? 2 : 3]), c.version);
        std::vector<Picture> back;
        ASSERT_TRUE(quorvane_run::ReadPictures(File("pages.tif"), &back, &error)) << error;
        ASSERT_EQ(back.size(), pages.size());
        for (size_t page = 0; page < pages.size(); ++page)
            ExpectSameSamples(back[page], *pages[page], "page " + std::to_string(page));
    }
}

}  // namespace
