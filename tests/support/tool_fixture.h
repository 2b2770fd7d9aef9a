// What the tests of the command-line host share: the fixture that runs the built quorvane-run in
// a directory of its own, the fixture that also loads the module through the test host to call
// its routines directly, the pictures the cases are made of, the files libpng, libtiff and
// libjpeg write and read themselves, and each routine's expected result on a whole picture.
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include "host/filter_records.h"
#include "host/host_application.h"
#include "host/module_loader.h"
#include "host/sparse_kernel.h"
#include "tests/support/planes.h"
#include "tools/diffusion_coefficients.h"
#include "tools/margin_planes.h"
#include "tools/picture.h"
#include "tools/png_files.h"

namespace tool_testing {

namespace fs = std::filesystem;
using quorvane_run::BorderMode;
using quorvane_run::Picture;
using testing_support::Random;

// ---------------------------------------------------------------------------------------------
// Running the tool.

struct ToolRun {
    int exitCode = -1;
    std::string errors;  // standard error
};

std::string ReadFile(const fs::path& path);

// The command line with --scale fit after a median, smooth or convolve command, for the tests
// whose 16-bit pictures span the full range and whose expectations map it as fit does.
inline std::vector<std::string> FitScale(std::vector<std::string> arguments) {
    if (!arguments.empty() &&
        (arguments[0] == "median" || arguments[0] == "smooth" || arguments[0] == "convolve"))
        arguments.insert(arguments.begin() + 1, {"--scale", "fit"});
    return arguments;
}

class ToolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        directory_ = fs::path(QUORVANE_TOOL_TEST_DIR) /
                     (std::string(info->test_suite_name()) + "." + info->name());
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

Picture RandomPicture(int width, int height, int channels, int depth, uint64_t seed);

// Random floats in -0.25..1.25, with NaN, both infinities, a denormal, -0, the largest float
// and a large negative value scattered among them: the float routines get them as they are.
Picture RandomFloatPicture(int width, int height, int channels, uint64_t seed);

// Size, colour type and depth straight from the file's header chunk.
struct PngHeader {
    uint32_t width = 0, height = 0;
    int depth = 0, colorType = -1;
};
PngHeader ReadHeader(const std::string& path);
int ColorType(int channels);  // PNG's colour type of a picture of 1 to 4 channels

// The sample a border rule puts at (y, x), inside the picture or beyond its edges, written out
// here by the rule's definition.
uint16_t BorderSample(const Picture& picture, int channel, int y, int x, BorderMode mode);

// ---------------------------------------------------------------------------------------------
// TIFF and JPEG files, made and read here by libtiff and libjpeg themselves.

struct TiffKind {
    bool tiled = false;
    bool planes = false;  // one plane per sample
    uint16_t compression = COMPRESSION_NONE;
    uint16_t predictor = PREDICTOR_NONE;
};

// Any layout libtiff writes: strips of 5 rows (16 for JPEG) or tiles of 16 x 16, samples
// interleaved or in planes, any compression and predictor; JPEG compression as YCbCr.
void WriteTiff(const std::string& path, const Picture& picture, const TiffKind& kind, int bits = 0,
               uint16_t format = 0);

// What the tool writes: interleaved samples in strips, read back with the file's own tags.
struct TiffFile {
    bool read = false;
    Picture picture;
    uint16_t compression = 0, photometric = 0;
};
TiffFile ReadTiff(const std::string& path);

// An 8-bit RGB TIFF as libtiff's own RGBA interface decodes it (alpha dropped).
Picture ReadTiffAsRgb(const std::string& path);

void WriteJpeg(const std::string& path, const Picture& picture, int quality, bool progressive,
               bool arithmetic = false);
// A valid JPEG file's samples (libjpeg's own error handling: the files read here are whole).
Picture ReadJpeg(const std::string& path);

bool SameSamples(const Picture& first, const Picture& second);  // float samples bit for bit
// Every sample the same, float samples bit for bit; the first few differences named.
void ExpectSameSamples(const Picture& actual, const Picture& expected, const std::string& what);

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
inline uint8_t ToRoutine<uint8_t>(uint16_t value, int) {
    return uint8_t(value);
}
template <>
inline uint16_t ToRoutine<uint16_t>(uint16_t value, int maximum) {
    return uint16_t(std::lround(value * 32768.0 / maximum));
}
template <>
inline float ToRoutine<float>(uint16_t value, int maximum) {
    return float(double(value) / maximum);
}
uint16_t FromRoutine(uint8_t value, int maximum);
uint16_t FromRoutine(uint16_t value, int maximum);
uint16_t FromRoutine(float value, int maximum);

// One channel with margins, replicated edges, row length = width + left + right. A float
// picture's samples go to a float routine as they are.
template <typename Sample>
std::vector<Sample> ReplicatedChannel(const Picture& picture, int channel,
                                      const quorvane_run::Margins& m) {
    std::vector<Sample> plane;
    for (int y = -m.top; y < picture.height + m.bottom; ++y)
        for (int x = -m.left; x < picture.width + m.right; ++x) {
            if constexpr (std::is_same_v<Sample, float>) {
                if (picture.IsFloat()) {
                    plane.push_back(picture.floatAt(std::clamp(y, 0, picture.height - 1),
                                                    std::clamp(x, 0, picture.width - 1), channel));
                    continue;
                }
            }
            plane.push_back(
                ToRoutine<Sample>(BorderSample(picture, channel, y, x, BorderMode::kReplicate),
                                  picture.MaximumValue()));
        }
    return plane;
}

// A routine's result in the expected picture: a float picture takes it as it is.
template <typename Sample>
void StoreResult(Picture& expected, int y, int x, int channel, Sample value) {
    if (expected.IsFloat())
        expected.floats[expected.Index(y, x, channel)] = float(value);
    else
        expected.at(y, x, channel) = FromRoutine(value, expected.MaximumValue());
}

// The expected picture: every colour channel through `routine` in one call; alpha copied.
template <typename Sample>
Picture ExpectedFromRoutine(host::FilterPlaneRoutine routine, const void* params,
                            const Picture& input, const quorvane_run::Margins& m) {
    Picture expected = input;
    const int rowLength = m.left + input.width + m.right;
    for (int channel = 0; channel < input.channels; ++channel) {
        if (input.HasAlpha() && channel == input.AlphaChannel()) continue;
        const std::vector<Sample> source = ReplicatedChannel<Sample>(input, channel, m);
        std::vector<Sample> destination(size_t(input.width) * size_t(input.height));
        routine(source.data() + size_t(m.top) * size_t(rowLength) + size_t(m.left),
                destination.data(), input.height, input.width, int32_t(rowLength * sizeof(Sample)),
                int32_t(input.width * sizeof(Sample)), params);
        for (int y = 0; y < input.height; ++y)
            for (int x = 0; x < input.width; ++x)
                StoreResult(expected, y, x, channel,
                            destination[size_t(y) * size_t(input.width) + size_t(x)]);
    }
    return expected;
}

// The weight table --weights gaussian:S builds, on the module's scale of differences.
std::vector<float> GaussianTable(double sigma);
Picture ExpectedConvolution(host::HostApplication& h, const Picture& input,
                            host::SparseKernel& kernel);
// The diffusion on the whole picture in one call: both buffers start as the picture with its
// replicated one-sample margin, and so does the data plane.
Picture ExpectedDiffusion(host::HostApplication& h, const Picture& input, int iterations,
                          double timeStep, double fidelity,
                          const quorvane_run::DiffusionCoefficientPlanes& coefficients);
Picture ExpectedMedian8(host::HostApplication& h, const Picture& in, int radius);
Picture ExpectedMedian16(host::HostApplication& h, const Picture& in, int radius);
Picture ExpectedSmoothFloat(host::HostApplication& h, const Picture& in, int radius, int threshold);

}  // namespace tool_testing
