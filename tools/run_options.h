// The command line of quorvane-run: the command, its options and the two file names. Every
// option is stated once in run_options.cpp (what it means, the values it allows), a grid there
// says which command takes which option, and its default is the value RunOptions starts with.
// CLI11 parses the line from these, one subcommand per command, and makes the help from them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/convolution_kernels.h"
#include "tools/margin_planes.h"
#include "tools/picture_files.h"

namespace quorvane_run {

enum class Command { kMedian, kSmooth, kConvolve, kDiffuse, kDemo, kHelp };

// Weights of the 16-bit smoothing over the value difference d between the centre and a
// window sample, d measured in levels of an 8-bit picture (full scale = 255).
enum class WeightShape { kGaussian, kTriangle, kBox };
struct WeightTableShape {
    WeightShape shape = WeightShape::kGaussian;
    double width = 12.0;  // the Gaussian's sigma, the triangle's or the box's half-width
};

enum class DiffusionCoefficients { kIsotropic, kEdge };

// How a 16-bit picture's samples reach the 16-bit routines' scale 0..32768: unchanged, which
// takes samples up to 32768 only (12-, 14- and 15-bit data), or fitted from the full 0..65535.
enum class SixteenBitScale { kNone, kFit };

struct RunOptions {
    Command command = Command::kHelp;
    Command helpTopic = Command::kHelp;  // with kHelp: the command --help asked about (kHelp: all)
    std::string input, output;
    PictureFormat outputFormat = PictureFormat::kPng;  // told by OUTPUT's extension
    std::string modulePath;  // empty: the module built beside the tool
    std::string outputDirectory = "quorvane-demo";
    int threads = 0;         // 0: the command's default (ThreadsToUse)
    BorderMode border = BorderMode::kReplicate;
    bool filterAlpha = false;
    int depth = 0;           // 0: the picture's own; 8 or 16: the result converted to it
    WriteSettings writing;   // TIFF compression, JPEG quality
    SixteenBitScale scale = SixteenBitScale::kNone;
    bool printTime = false;

    int radius = -1;  // -1: the command's default
    // smooth
    bool floatSmoothing = false;
    WeightTableShape weights;
    int64_t threshold = 20;
    // convolve
    KernelChoice kernel;   // from --kernel, or from --kernel-file once it is read
    std::string kernelFile;
    uint32_t divisor = 0;  // 0: the sum of the kernel's weights
    // diffuse
    int iterations = 20;
    double timeStep = 0.2;
    double fidelity = 0.0;
    DiffusionCoefficients coefficients = DiffusionCoefficients::kIsotropic;
    double edgeContrast = 0.05;
    double tensorScale = 2.0;
};

constexpr int kDefaultMedianRadius = 2;
constexpr int kDefaultSmoothRadius = 3;
constexpr int kMaximumMedianRadius = 32767;
constexpr int kMaximumFloatSmoothRadius = 2047;  // its histogram counts stay exact up to here
constexpr int kMaximumThreads = 1024;
constexpr int kMaximumIterations = 1000000;
constexpr double kMaximumTimeStep = 0.25;  // the explicit step's stability bound
constexpr int kDemoThreads = 1;            // so the demo's times are those of the routine itself

// False with a one-line reason in *error for an unknown command or option, an option of
// another command, a missing or malformed value, a value out of range, options that do not go
// together, an output name of no known format, or the wrong number of file names; the command
// is set where one was given, for PrintHelpPointer.
bool ParseRunOptions(int argc, char** argv, RunOptions* options, std::string* error);

int EffectiveRadius(const RunOptions& options);
int ThreadsToUse(const RunOptions& options);

// True when the command runs a float routine (the float smoothing, the diffusion).
bool TakesFloatSamples(const RunOptions& options);

// The help of one command, or with kHelp the whole: every command, option, default and range.
void PrintHelp(Command topic);
// The line after a bad command line's message: where its help is.
void PrintHelpPointer(std::FILE* stream, Command command);

}  // namespace quorvane_run
