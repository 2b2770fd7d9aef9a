// quorvane-run: runs the real module on pictures, loading it through PluginMain exactly as the
// host application does and calling its routines through the filter table.
//
//   quorvane-run demo [--out DIR] [--module PATH]
//
// The demo builds a scene with edges, gradients, texture and noise, runs every available
// routine on it, writes the input and each result as PNG files and prints the time and the
// megapixels per second of each run.
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "host/filter_records.h"
#include "host/host_application.h"
#include "host/module_loader.h"

namespace {

struct GrayImage {
    int width = 0, height = 0;
    std::vector<uint8_t> samples;  // row by row, no padding
};

// A photograph-like scene: a lit gradient, hard-edged shapes, a fine texture and noise.
GrayImage MakeScene(int width, int height) {
    GrayImage image{width, height, std::vector<uint8_t>(size_t(width) * size_t(height))};
    uint64_t noise = 0x243F6A8885A308D3ull;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width, v = double(y) / height;
            double value = 60 + 110 * u * (1 - 0.4 * v);
            const double dx = u - 0.32, dy = v - 0.40;
            if (dx * dx + dy * dy < 0.05) value = 215;                           // a disc
            if (u > 0.6 && u < 0.9 && v > 0.55 && v < 0.85) value = 35;         // a block
            if (u > 0.62 && v < 0.35) value += 40 * std::sin(x * 0.9) * std::sin(y * 0.7);  // texture
            noise ^= noise << 13, noise ^= noise >> 7, noise ^= noise << 17;
            value += double(int(noise % 41) - 20);                              // noise
            image.samples[size_t(y) * size_t(width) + size_t(x)] =
                uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
        }
    return image;
}

// The plane a windowed routine reads: the image with a margin of `margin` samples on every
// side, filled by repeating the nearest edge sample.
std::vector<uint8_t> WithReplicatedMargin(const GrayImage& image, int margin, int* stride) {
    *stride = image.width + 2 * margin;
    std::vector<uint8_t> plane(size_t(*stride) * size_t(image.height + 2 * margin));
    for (int y = -margin; y < image.height + margin; ++y)
        for (int x = -margin; x < image.width + margin; ++x) {
            const int sy = y < 0 ? 0 : y >= image.height ? image.height - 1 : y;
            const int sx = x < 0 ? 0 : x >= image.width ? image.width - 1 : x;
            plane[size_t(y + margin) * size_t(*stride) + size_t(x + margin)] =
                image.samples[size_t(sy) * size_t(image.width) + size_t(sx)];
        }
    return plane;
}

bool WritePng(const std::string& path, const GrayImage& image, std::string* error) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image.width);
    png.height = png_uint_32(image.height);
    png.format = PNG_FORMAT_GRAY;
    if (png_image_write_to_file(&png, path.c_str(), 0, image.samples.data(), image.width,
                                nullptr) == 0) {
        *error = "cannot write " + path + ": " + png.message;
        return false;
    }
    return true;
}

// Runs the 8-bit median through filter slot 22; *seconds is the time of the call alone, not of
// building the margin.
GrayImage RunMedian8(host::HostApplication& host, const GrayImage& input, int radius,
                     double* seconds) {
    int stride = 0;
    const std::vector<uint8_t> source = WithReplicatedMargin(input, radius, &stride);
    GrayImage output{input.width, input.height, std::vector<uint8_t>(input.samples.size())};
    const host::MedianParamsRecord params = host::MakeMedianParams(radius);
    const auto start = std::chrono::steady_clock::now();
    host.filter(host::kSlotMedian8)(source.data() + size_t(radius) * size_t(stride) + size_t(radius),
                                    output.samples.data(), input.height, input.width, stride,
                                    input.width, &params);
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return output;
}

// Runs the 16-bit range-weighted smoothing through filter slot 154 on the scene scaled to
// 0..32640, with a Gaussian weight of the value difference (sigma 2048, 16 steps of the 8-bit
// scene); the result is scaled back to 8 bits. *seconds is the time of the call alone.
GrayImage RunRangeSmooth16(host::HostApplication& host, const GrayImage& input, int radius,
                           double* seconds) {
    int stride = 0;
    const std::vector<uint8_t> margined = WithReplicatedMargin(input, radius, &stride);
    std::vector<uint16_t> source(margined.size());
    for (size_t i = 0; i < margined.size(); ++i) source[i] = uint16_t(margined[i] * 128);
    std::vector<float> weights(2 * 32768 + 1);
    for (int d = -32768; d <= 32768; ++d)
        weights[size_t(d + 32768)] = float(std::exp(-double(d) * d / (2.0 * 2048 * 2048)));
    std::vector<uint16_t> smoothed(input.samples.size());
    const host::RangeSmooth16ParamsRecord params =
        host::MakeRangeSmooth16Params(radius, weights.data() + 32768);
    const auto start = std::chrono::steady_clock::now();
    host.filter(host::kSlotSmooth16)(
        source.data() + size_t(radius) * size_t(stride) + size_t(radius), smoothed.data(),
        input.height, input.width, stride * 2, input.width * 2, &params);
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    GrayImage output{input.width, input.height, std::vector<uint8_t>(input.samples.size())};
    for (size_t i = 0; i < smoothed.size(); ++i)
        output.samples[i] = uint8_t(std::min((smoothed[i] + 64) >> 7, 255));
    return output;
}

// Float planes for the diffusion iteration: stride width + 2, a one-sample margin.
struct FloatPlanes {
    int width = 0, height = 0, stride = 0;
    std::vector<float> buffers[2], data, coefYY, coefXX, coefXY;

    float* At(std::vector<float>& plane, int y, int x) {
        return plane.data() + size_t(y + 1) * size_t(stride) + size_t(x + 1);
    }
};

// Edge-directed diffusion: the diffusion tensor is full strength along the edges of a lightly
// smoothed copy of the picture and weak across them (g = 1 / (1 + |gradient|^2 / 20^2)), so
// noise and texture flatten while edges stay; a little fidelity keeps the input's look. The
// mixed coefficient is minus the tensor's off-diagonal entry, as the routine subtracts it.
FloatPlanes MakeDiffusionPlanes(const GrayImage& input) {
    FloatPlanes planes;
    planes.width = input.width, planes.height = input.height, planes.stride = input.width + 2;
    const size_t samples = size_t(planes.stride) * size_t(input.height + 2);
    for (auto* plane : {&planes.buffers[0], &planes.buffers[1], &planes.data, &planes.coefYY,
                        &planes.coefXX, &planes.coefXY})
        plane->assign(samples, 0.0f);
    auto sample = [&](int y, int x) {
        y = y < 0 ? 0 : y >= input.height ? input.height - 1 : y;
        x = x < 0 ? 0 : x >= input.width ? input.width - 1 : x;
        return float(input.samples[size_t(y) * size_t(input.width) + size_t(x)]);
    };
    auto smoothed = [&](int y, int x) {
        float sum = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) sum += sample(y + dy, x + dx);
        return sum / 9;
    };
    for (int y = -1; y <= input.height; ++y)
        for (int x = -1; x <= input.width; ++x) {
            *planes.At(planes.buffers[0], y, x) = sample(y, x);  // the margin repeats the edge
            *planes.At(planes.buffers[1], y, x) = sample(y, x);
        }
    for (int y = 0; y < input.height; ++y)
        for (int x = 0; x < input.width; ++x) {
            const float gx = (smoothed(y, x + 1) - smoothed(y, x - 1)) / 2;
            const float gy = (smoothed(y + 1, x) - smoothed(y - 1, x)) / 2;
            const float squared = gx * gx + gy * gy;
            const float g = 1 / (1 + squared / 400);
            // The unit normal across the edge; none on a flat spot, which diffuses alike in
            // every direction.
            const float length = std::sqrt(squared);
            const float nx = squared > 0 ? gx / length : 0, ny = squared > 0 ? gy / length : 0;
            *planes.At(planes.data, y, x) = sample(y, x);
            *planes.At(planes.coefXX, y, x) = (1 - nx * nx) + g * nx * nx;
            *planes.At(planes.coefYY, y, x) = (1 - ny * ny) + g * ny * ny;
            *planes.At(planes.coefXY, y, x) = -(nx * ny * (g - 1));
        }
    return planes;
}

// Runs the diffusion iteration through filter slot 172; *seconds is the time of the call alone.
GrayImage RunDiffusion(host::HostApplication& host, const GrayImage& input, int iterations,
                       double* seconds) {
    FloatPlanes planes = MakeDiffusionPlanes(input);
    float* buffers[2] = {planes.At(planes.buffers[0], 0, 0), planes.At(planes.buffers[1], 0, 0)};
    int32_t cell = 0;
    const auto start = std::chrono::steady_clock::now();
    host.diffusion()(buffers, planes.At(planes.data, 0, 0), planes.At(planes.coefYY, 0, 0),
                     planes.At(planes.coefXX, 0, 0), planes.At(planes.coefXY, 0, 0),
                     input.height, input.width, planes.stride, iterations, 0.15, 0.02, &cell);
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    GrayImage output{input.width, input.height, std::vector<uint8_t>(input.samples.size())};
    for (int y = 0; y < input.height; ++y)
        for (int x = 0; x < input.width; ++x) {
            const float value = *planes.At(planes.buffers[cell & 1], y, x);
            output.samples[size_t(y) * size_t(input.width) + size_t(x)] =
                uint8_t(value < 0 ? 0 : value > 255 ? 255 : std::lround(value));
        }
    return output;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "quorvane-run: %s\n", message.c_str());
    return 1;
}

int RunDemo(const std::string& outputDirectory, const std::string& modulePath) {
    host::HostApplication host;
    host::InitHostApplication(host);
    host::LoadedModule module;
    std::string error;
    if (!host::LoadModule(modulePath, &module, &error)) return Fail(error);
    const int16_t result = host::StartModule(module, host);
    if (result != 0) return Fail("module startup reported result code " + std::to_string(result));

    mkdir(outputDirectory.c_str(), 0755);
    const GrayImage scene = MakeScene(1024, 768);
    if (!WritePng(outputDirectory + "/input.png", scene, &error)) return Fail(error);

    std::printf("%-28s %10s %10s  %s\n", "routine", "ms", "MP/s", "output");
    for (int radius : {1, 2, 5, 15, 40}) {
        double seconds = 0;
        const GrayImage output = RunMedian8(host, scene, radius, &seconds);
        const std::string name = "median8_r" + std::to_string(radius);
        const std::string path = outputDirectory + "/" + name + ".png";
        if (!WritePng(path, output, &error)) return Fail(error);
        std::printf("%-28s %10.2f %10.2f  %s\n", ("8-bit median, radius " + std::to_string(radius)).c_str(),
                    seconds * 1e3, double(scene.width) * scene.height / seconds / 1e6, path.c_str());
    }
    for (int radius : {1, 2, 5}) {
        double seconds = 0;
        const GrayImage output = RunRangeSmooth16(host, scene, radius, &seconds);
        const std::string path =
            outputDirectory + "/range_smooth16_r" + std::to_string(radius) + ".png";
        if (!WritePng(path, output, &error)) return Fail(error);
        std::printf("%-28s %10.2f %10.2f  %s\n",
                    ("16-bit range smoothing, r " + std::to_string(radius)).c_str(),
                    seconds * 1e3, double(scene.width) * scene.height / seconds / 1e6, path.c_str());
    }
    for (int iterations : {5, 40}) {
        double seconds = 0;
        const GrayImage output = RunDiffusion(host, scene, iterations, &seconds);
        const std::string name = "diffusion_" + std::to_string(iterations);
        const std::string path = outputDirectory + "/" + name + ".png";
        if (!WritePng(path, output, &error)) return Fail(error);
        // Megapixels per second of one time step.
        std::printf("%-28s %10.2f %10.2f  %s\n",
                    ("diffusion, " + std::to_string(iterations) + " steps").c_str(), seconds * 1e3,
                    double(scene.width) * scene.height * iterations / seconds / 1e6, path.c_str());
    }
    host::UnloadModule(&module);
    return 0;
}

void PrintUsage() {
    std::printf(
        "usage: quorvane-run demo [--out DIR] [--module PATH]\n"
        "  Runs every available routine of the module on a built-in scene and writes the\n"
        "  input and the results as PNG files into DIR (default: quorvane-demo).\n"
        "  --module PATH  the module file to load (default: the one built beside this tool)\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "--help" || command == "-h") {
        PrintUsage();
        return 0;
    }
    if (command != "demo") {
        PrintUsage();
        return Fail(command.empty() ? "no command given" : "unknown command " + command);
    }
    std::string outputDirectory = "quorvane-demo", modulePath = host::DefaultModulePath();
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if ((option == "--out" || option == "--module") && i + 1 < argc)
            (option == "--out" ? outputDirectory : modulePath) = argv[++i];
        else
            return Fail("unknown or incomplete option " + option);
    }
    return RunDemo(outputDirectory, modulePath);
}
