#include "tools/run_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

namespace quorvane_run {

namespace {

bool ParseInteger(const std::string& text, long long low, long long high, long long* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
    *value = parsed;
    return true;
}

bool ParseReal(const std::string& text, double* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(parsed)) return false;
    *value = parsed;
    return true;
}

std::string Range(long long low, long long high) {
    return std::to_string(low) + ".." + std::to_string(high);
}

// "box:W", "box:WxH" or "disc:D".
bool ParseKernel(const std::string& text, KernelChoice* kernel) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    const std::string shape = text.substr(0, colon), size = text.substr(colon + 1);
    long long columns = 0, rows = 0;
    if (shape == "disc") {
        if (!ParseInteger(size, 1, kMaximumKernelSide, &columns)) return false;
        *kernel = KernelChoice{KernelShape::kDisc, int(columns), int(columns)};
        return true;
    }
    if (shape != "box") return false;
    const size_t times = size.find('x');
    if (!ParseInteger(size.substr(0, times), 1, kMaximumKernelSide, &columns)) return false;
    rows = columns;
    if (times != std::string::npos &&
        !ParseInteger(size.substr(times + 1), 1, kMaximumKernelSide, &rows))
        return false;
    *kernel = KernelChoice{KernelShape::kBox, int(columns), int(rows)};
    return true;
}

// "gaussian:SIGMA", "triangle:HALFWIDTH" or "box:HALFWIDTH", widths in 8-bit levels.
bool ParseWeights(const std::string& text, WeightTableShape* weights) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    const std::string shape = text.substr(0, colon);
    double width = 0;
    if (!ParseReal(text.substr(colon + 1), &width) || width <= 0 || width > 1e6) return false;
    if (shape == "gaussian") weights->shape = WeightShape::kGaussian;
    else if (shape == "triangle") weights->shape = WeightShape::kTriangle;
    else if (shape == "box") weights->shape = WeightShape::kBox;
    else return false;
    weights->width = width;
    return true;
}

bool ParseCommand(const std::string& text, Command* command) {
    if (text == "median") *command = Command::kMedian;
    else if (text == "smooth") *command = Command::kSmooth;
    else if (text == "convolve") *command = Command::kConvolve;
    else if (text == "diffuse") *command = Command::kDiffuse;
    else if (text == "demo") *command = Command::kDemo;
    else if (text == "help" || text == "--help" || text == "-h") *command = Command::kHelp;
    else return false;
    return true;
}

constexpr unsigned Bit(Command command) { return 1u << unsigned(command); }
constexpr unsigned kFilterCommands =
    Bit(Command::kMedian) | Bit(Command::kSmooth) | Bit(Command::kConvolve) | Bit(Command::kDiffuse);

struct OptionRule {
    const char* name;
    unsigned commands;  // the commands it belongs to
    bool takesValue;
    // Stores the value; false with *problem set (or empty for "a malformed value").
    std::function<bool(const std::string& value, RunOptions* options, std::string* problem)> apply;
};

const std::vector<OptionRule>& OptionRules() {
    static const std::vector<OptionRule> rules = {
        {"--module", kFilterCommands | Bit(Command::kDemo), true,
         [](const std::string& v, RunOptions* o, std::string*) { o->modulePath = v; return !v.empty(); }},
        {"--out", Bit(Command::kDemo), true,
         [](const std::string& v, RunOptions* o, std::string*) { o->outputDirectory = v; return !v.empty(); }},
        {"--threads", kFilterCommands | Bit(Command::kDemo), true,
         [](const std::string& v, RunOptions* o, std::string* p) {
             long long n = 0;
             *p = "must be a whole number in " + Range(1, kMaximumThreads);
             if (!ParseInteger(v, 1, kMaximumThreads, &n)) return false;
             o->threads = int(n);
             return true;
         }},
        {"--border", kFilterCommands, true,
         [](const std::string& v, RunOptions* o, std::string* p) {
             *p = "must be replicate, mirror or zero";
             return ParseBorderMode(v, &o->border);
         }},
        {"--alpha", kFilterCommands, true,
         [](const std::string& v, RunOptions* o, std::string* p) {
             *p = "must be keep or filter";
             if (v != "keep" && v != "filter") return false;
             o->filterAlpha = v == "filter";
             return true;
         }},
        {"--radius", Bit(Command::kMedian) | Bit(Command::kSmooth), true,
         [](const std::string& v, RunOptions* o, std::string* p) {
             long long n = 0;
             *p = "must be a whole number in " + Range(0, kMaximumMedianRadius);
             if (!ParseInteger(v, 0, kMaximumMedianRadius, &n)) return false;
             o->radius = int(n);
             return true;
         }},
        {"--float", Bit(Command::kSmooth), false,
         [](const std::string&, RunOptions* o, std::string*) { o->floatSmoothing = true; return true; }},
        {"--threshold", Bit(Command::kSmooth), true,
         [](const std::string& v, RunOptions* o, std::string* p) {
             long long n = 0;
             *p = "must be a whole number in " + Range(1, 1000000);
             if (!ParseInteger(v, 1, 1000000, &n)) return false;
             o->threshold = n;
             o->floatSmoothing = true;
             return true;
         }},
        {"--weights", Bit(Command::kSmooth), true,
         [](const std::string& v, RunOptions* o, std::string* p) {
             *p = "must be gaussian:SIGMA, triangle:WIDTH or box:WIDTH with a width above 0";
             return ParseWeights(v, &o->weights);
         }},
        {"--kernel", Bit(Command::kConvolve), true,
         [](const std::string& v, RunOptions* o, std::string* p) {
             *p = "must be box:W, box:WxH or disc:D with sides in " + Range(1, kMaximumKernelSide);
             return ParseKernel(v, &o->kernel);
         }},
        {"--divisor", Bit(Command::kConvolve), true,
         [](const std::string& v, RunOptions* o, std::string* p) {
             long long n = 0;
             *p = "must be a whole number in " + Range(1, 4294967295ll);
             if (!ParseInteger(v, 1, 4294967295ll, &n)) return false;
             o->divisor = uint32_t(n);
             return true;
         }},
        {"--iterations", Bit(Command::kDiffuse), true,
         [](const std::string& v, RunOptions* o, std::string* p) {
             long long n = 0;
             *p = "must be a whole number in " + Range(1, kMaximumIterations);
             if (!ParseInteger(v, 1, kMaximumIterations, &n)) return false;
             o->iterations = int(n);
             return true;
         }},
        {"--time-step", Bit(Command::kDiffuse), true,
         [](const std::string& v, RunOptions* o, std::string* p) {
             *p = "must lie above 0 and at most 0.25";
             return ParseReal(v, &o->timeStep) && o->timeStep > 0 && o->timeStep <= kMaximumTimeStep;
         }},
        {"--fidelity", Bit(Command::kDiffuse), true,
         [](const std::string& v, RunOptions* o, std::string* p) {
             *p = "must be a number of 0 or more";
             return ParseReal(v, &o->fidelity) && o->fidelity >= 0;
         }},
        {"--coefficients", Bit(Command::kDiffuse), true,
         [](const std::string& v, RunOptions* o, std::string* p) {
             *p = "must be isotropic or edge";
             if (v == "isotropic") o->coefficients = DiffusionCoefficients::kIsotropic;
             else if (v == "edge") o->coefficients = DiffusionCoefficients::kEdge;
             else return false;
             return true;
         }},
        {"--edge-contrast", Bit(Command::kDiffuse), true,
         [](const std::string& v, RunOptions* o, std::string* p) {
             *p = "must be a number above 0";
             return ParseReal(v, &o->edgeContrast) && o->edgeContrast > 0;
         }},
        {"--tensor-scale", Bit(Command::kDiffuse), true,
         [](const std::string& v, RunOptions* o, std::string* p) {
             *p = "must be a number in 0..50";
             return ParseReal(v, &o->tensorScale) && o->tensorScale >= 0 && o->tensorScale <= 50;
         }},
    };
    return rules;
}

const char* CommandName(Command command) {
    switch (command) {
        case Command::kMedian: return "median";
        case Command::kSmooth: return "smooth";
        case Command::kConvolve: return "convolve";
        case Command::kDiffuse: return "diffuse";
        case Command::kDemo: return "demo";
        case Command::kHelp: return "help";
    }
    return "?";
}

// The combinations no single option can judge.
bool CheckCombinations(const RunOptions& options, bool weightsGiven, std::string* error) {
    if (options.command == Command::kSmooth && options.floatSmoothing && weightsGiven) {
        *error = "--weights belongs to the 16-bit smoothing, --float and --threshold to the float one";
        return false;
    }
    if (options.command == Command::kSmooth && options.floatSmoothing &&
        EffectiveRadius(options) > kMaximumFloatSmoothRadius) {
        *error = "--radius of the float smoothing must lie in " +
                 Range(0, kMaximumFloatSmoothRadius);
        return false;
    }
    if (options.command == Command::kDiffuse && options.timeStep * options.fidelity > 1.0) {
        *error = "--time-step times --fidelity must not exceed 1 (the step would overshoot the data)";
        return false;
    }
    return true;
}

}  // namespace

int EffectiveRadius(const RunOptions& options) {
    if (options.radius >= 0) return options.radius;
    return options.command == Command::kMedian ? kDefaultMedianRadius : kDefaultSmoothRadius;
}

bool ParseRunOptions(int argc, char** argv, RunOptions* options, std::string* error) {
    *options = RunOptions{};
    if (argc < 2) {
        *error = "no command given";
        return false;
    }
    if (!ParseCommand(argv[1], &options->command)) {
        *error = std::string("unknown command ") + argv[1];
        return false;
    }
    std::vector<std::string> files;
    bool weightsGiven = false;
    for (int i = 2; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            options->command = Command::kHelp;
            return true;
        }
        if (argument.size() < 2 || argument.compare(0, 2, "--") != 0) {
            files.push_back(argument);
            continue;
        }
        std::string value;
        bool valueInline = false;
        const size_t equals = argument.find('=');
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
            argument = argument.substr(0, equals);
            valueInline = true;
        }
        const OptionRule* rule = nullptr;
        for (const OptionRule& candidate : OptionRules())
            if (argument == candidate.name) rule = &candidate;
        if (rule == nullptr) {
            *error = "unknown option " + argument;
            return false;
        }
        if ((rule->commands & Bit(options->command)) == 0) {
            *error = "option " + argument + " does not apply to " + CommandName(options->command);
            return false;
        }
        if (rule->takesValue && !valueInline) {
            if (i + 1 >= argc) {
                *error = "option " + argument + " needs a value";
                return false;
            }
            value = argv[++i];
        } else if (!rule->takesValue && valueInline) {
            *error = "option " + argument + " takes no value";
            return false;
        }
        std::string problem;
        if (!rule->apply(value, options, &problem)) {
            *error = "bad value '" + value + "' for " + argument + (problem.empty() ? "" : ": " + problem);
            return false;
        }
        if (argument == "--weights") weightsGiven = true;
    }
    const bool wantsFiles = options->command != Command::kDemo && options->command != Command::kHelp;
    if (wantsFiles && files.size() != 2) {
        *error = files.size() < 2 ? "INPUT and OUTPUT are needed" : "unexpected argument " + files[2];
        return false;
    }
    if (!wantsFiles && !files.empty()) {
        *error = "unexpected argument " + files[0];
        return false;
    }
    if (wantsFiles) {
        options->input = files[0];
        options->output = files[1];
    }
    return CheckCombinations(*options, weightsGiven, error);
}

void PrintUsage(std::FILE* stream) {
    std::fprintf(stream,
                 "usage: quorvane-run median|smooth|convolve|diffuse [options] INPUT.png OUTPUT.png\n"
                 "       quorvane-run demo [--out DIR] [--threads N] [--module PATH]\n"
                 "       quorvane-run --help   (every option, its default and its range)\n");
}

void PrintHelp() {
    PrintUsage(stdout);
    std::printf(R"(
Runs the module's routines on PNG pictures. The module file is loaded and started through
PluginMain as the host application does, and every routine is called through the host's
filter table. A command whose routine the module does not install fails with a message.

Pictures: gray, gray + alpha, RGB or RGBA PNG files with 8 or 16 bits per sample (palette and
lower depths are read as 8-bit). Every channel is filtered as a plane of its own; alpha is
copied unchanged unless --alpha filter. The output has the input's size, channels and depth.
  Sample scales: the 16-bit routines take 0..32768. A 16-bit value v goes to
  round(v * 32768 / 65535) and back by round(m * 65535 / 32768); an 8-bit value to
  round(v * 32768 / 255) and back by round(m * 255 / 32768). Module values above 32768 come
  back as full scale. 8-bit values survive the way there and back; the module's scale has
  32769 levels for 65536, so 16-bit values keep every other level. The float routines take v / 65535 (v / 255 for 8-bit pictures), and a
  result f comes back as round(f * 65535) (or 255), clamped, NaN giving 0.

Commands:
  median     square-window median, 2R+1 samples on a side. 8-bit pictures: the 8-bit median
             (filter slot 22); 16-bit pictures: the 16-bit median (slot 71).
             --radius R        0..32767 (default 2)
  smooth     edge-preserving smoothing over a square window, 2R+1 on a side.
             Without --float: the 16-bit range-weighted smoothing (slot 154), 8-bit pictures
             mapped to its scale; the host's weight table falls with the value difference d
             between the centre and a window sample, d counted in 8-bit levels (255 = full
             scale):
             --weights gaussian:S  weight exp(-d^2 / (2 S^2))   (default gaussian:12)
             --weights triangle:W  weight max(0, 1 - |d| / W)
             --weights box:W       weight 1 where |d| <= W, else 0
             --float: the float histogram smoothing (slot 153) on samples in 0..1, whose
             triangular weights reach to threshold * 2.5 / 255:
             --threshold T     1..1000000 (default 20; implies --float)
             --radius R        0..32767, with --float 0..2047 (default 3)
  convolve   convolution with a sparse kernel of weights 1 (slot 106), rounded half up.
             --kernel box:W | box:WxH | disc:D   sides 1..1023 (default box:3)
             --divisor N       1..4294967295 (default: the sum of the weights; a smaller
                               divisor brightens, and values past full scale clip to white)
  diffuse    explicit time steps of a diffusion equation on samples in 0..1 (slot 172): each
             step adds time-step * (cxx u_xx + cyy u_yy - 2 cxy u_xy + fidelity (f - u)),
             f being the input picture; the one-sample margin is a fixed boundary.
             --iterations N    1..1000000 (default 20)
             --time-step T     above 0 and at most 0.25 (default 0.2)
             --fidelity L      0 or more, with time-step * L <= 1 (default 0)
             --coefficients isotropic   cxx = cyy = 1, cxy = 0 (the heat equation; default)
             --coefficients edge        coefficients that smooth along edges and not across,
                               from the picture's structure tensor (gradients of the input,
                               averaged by a Gaussian of --tensor-scale samples, default 2):
                               the diffusivity across an edge is 1 / (1 + (|g| / C)^2) for a
                               gradient magnitude |g| per sample, C = --edge-contrast
                               (default 0.05), along it 1
  demo       runs every installed routine on a built-in scene; writes the scene, each result
             and a labelled contact sheet as PNG files to DIR (default quorvane-demo) and
             prints the time and megapixels per second of each routine.
             Threads default to 1 here, so the times are those of the routine itself.

Options of every filter command:
  --border replicate|mirror|zero
             what the margin around the picture holds, that the windows read beyond the
             edges: the nearest edge sample (default), the picture reflected about its edge
             sample (d c b | a b c d | c b a), or zeros
  --threads N
             1..1024 (default: every core). The picture's rows are cut into N disjoint bands
             filtered at the same time, each reading its margin rows from the picture itself.
             The diffusion runs its bands in lockstep: every band does one time step, and all
             wait for each other before the next (each step reads its neighbours' rows).
             The result is the same for every N.
  --alpha keep|filter
             copy the alpha channel unchanged (default) or filter it like a colour channel
  --module PATH
             the module file to load (default: libquorvane_routines.so beside this tool)

The output is written to a temporary file beside OUTPUT and renamed into place; OUTPUT may not
be the input file. Exit status: 0 on success, 1 when a file, the module or a routine fails,
2 for a bad command line.
)");
}

}  // namespace quorvane_run
