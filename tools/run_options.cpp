#include "tools/run_options.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "tools/band_threads.h"

namespace quorvane_run {

namespace {

constexpr unsigned Bit(Command command) { return 1u << unsigned(command); }
constexpr unsigned kFilterCommands =
    Bit(Command::kMedian) | Bit(Command::kSmooth) | Bit(Command::kConvolve) | Bit(Command::kDiffuse);

struct CommandInfo {
    Command command;
    const char* name;
    const char* description;
};

const CommandInfo kCommands[] = {
    {Command::kMedian, "median",
     "square-window median, 2R+1 samples on a side. 8-bit pictures: the 8-bit median (filter "
     "slot 22); 16-bit pictures: the 16-bit median (slot 71)."},
    {Command::kSmooth, "smooth",
     "edge-preserving smoothing over a square window, 2R+1 on a side. Without --float: the "
     "16-bit range-weighted smoothing (slot 154), 8-bit pictures mapped to its scale, with the "
     "host's weight table built from --weights. With --float: the float histogram smoothing "
     "(slot 153), on samples in 0..1 or a float picture's own samples."},
    {Command::kConvolve, "convolve",
     "convolution with a sparse kernel of weights 1 (slot 106), rounded half up."},
    {Command::kDiffuse, "diffuse",
     "explicit time steps of a diffusion equation (slot 172) on samples in 0..1 or a float "
     "picture's own samples: each step adds time-step * (cxx u_xx + cyy u_yy - 2 cxy u_xy + "
     "fidelity (f - u)), f being the input picture; the one-sample margin is a fixed boundary."},
    {Command::kDemo, "demo",
     "runs every installed routine on a built-in scene; writes the scene, each result and a "
     "labelled contact sheet as PNG files to DIR and prints the time and megapixels per second "
     "of each routine."},
    {Command::kHelp, "help", "this text."},
};

const CommandInfo* FindCommand(const std::string& name) {
    for (const CommandInfo& info : kCommands)
        if (name == info.name) return &info;
    return nullptr;
}

std::string Range(long long low, long long high) {
    return std::to_string(low) + ".." + std::to_string(high);
}

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// Whole numbers in base 10 only (CLI11's own conversion would read 010 as octal).
bool ParseWhole(const std::string& text, long long low, long long high, long long* value) {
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

// ---------------------------------------------------------------------------------------------
// What an option takes. `allowed` is said once for both the help text and the error message
// ("must be " + allowed); `shown` renders the option's value in a RunOptions as the help shows
// its default.

struct ValueRule {
    std::string allowed;
    std::function<bool(const std::string& value, RunOptions& options)> store;
    std::function<std::string(RunOptions& options)> shown;
};

// The field an option sets, as an accessor (fields may sit inside records).
template <typename Field>
using FieldOf = Field& (*)(RunOptions&);
#define QUORVANE_FIELD(path) [](RunOptions& o) -> auto& { return o.path; }

template <typename Field>
ValueRule WholeNumber(FieldOf<Field> field, long long low, long long high) {
    return {"a whole number in " + Range(low, high),
            [=](const std::string& value, RunOptions& options) {
                long long parsed = 0;
                if (!ParseWhole(value, low, high, &parsed)) return false;
                field(options) = Field(parsed);
                return true;
            },
            [=](RunOptions& options) { return std::to_string(field(options)); }};
}

struct Interval {
    double low;
    bool lowIncluded;
    double high;  // infinity: none
    bool highIncluded;
};

ValueRule RealNumber(FieldOf<double> field, Interval interval) {
    std::string allowed = "a number ";
    const bool bounded = std::isfinite(interval.high);
    if (bounded && interval.lowIncluded && interval.highIncluded)
        allowed += "in " + Number(interval.low) + ".." + Number(interval.high);
    else
        allowed += (interval.lowIncluded ? "of " + Number(interval.low) + " or more"
                                         : "above " + Number(interval.low)) +
                   (bounded ? std::string(" and ") + (interval.highIncluded ? "at most " : "below ") +
                                  Number(interval.high)
                            : "");
    return {allowed,
            [=](const std::string& value, RunOptions& options) {
                double parsed = 0;
                if (!ParseReal(value, &parsed)) return false;
                if (interval.lowIncluded ? parsed < interval.low : parsed <= interval.low) return false;
                if (interval.highIncluded ? parsed > interval.high : parsed >= interval.high) return false;
                field(options) = parsed;
                return true;
            },
            [=](RunOptions& options) { return Number(field(options)); }};
}

template <typename Field>
ValueRule Choice(FieldOf<Field> field, std::vector<std::pair<std::string, Field>> words) {
    std::string allowed;
    for (size_t i = 0; i < words.size(); ++i)
        allowed += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i].first;
    return {allowed,
            [=](const std::string& value, RunOptions& options) {
                for (const auto& word : words)
                    if (value == word.first) {
                        field(options) = word.second;
                        return true;
                    }
                return false;
            },
            [=](RunOptions& options) {
                for (const auto& word : words)
                    if (field(options) == word.second) return word.first;
                return std::string("?");
            }};
}

ValueRule Text(FieldOf<std::string> field, std::string allowed) {
    return {std::move(allowed),
            [=](const std::string& value, RunOptions& options) {
                field(options) = value;
                return !value.empty();
            },
            [=](RunOptions& options) { return field(options); }};
}

// The rule with another way of showing its default.
ValueRule Shown(ValueRule rule, std::function<std::string(RunOptions& options)> shown) {
    rule.shown = std::move(shown);
    return rule;
}

ValueRule Flag(FieldOf<bool> field) {
    return {"", [=](const std::string&, RunOptions& options) { return field(options) = true; }, nullptr};
}

// "box:W", "box:WxH" or "disc:D".
bool ParseKernel(const std::string& text, KernelChoice* kernel) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    const std::string shape = text.substr(0, colon), size = text.substr(colon + 1);
    long long columns = 0, rows = 0;
    if (shape == "disc") {
        if (!ParseWhole(size, 1, kMaximumKernelSide, &columns)) return false;
        *kernel = KernelChoice{KernelShape::kDisc, int(columns), int(columns)};
        return true;
    }
    if (shape != "box") return false;
    const size_t times = size.find('x');
    if (!ParseWhole(size.substr(0, times), 1, kMaximumKernelSide, &columns)) return false;
    rows = columns;
    if (times != std::string::npos && !ParseWhole(size.substr(times + 1), 1, kMaximumKernelSide, &rows))
        return false;
    *kernel = KernelChoice{KernelShape::kBox, int(columns), int(rows)};
    return true;
}

std::string KernelText(const KernelChoice& kernel) {
    if (kernel.shape == KernelShape::kDisc) return "disc:" + std::to_string(kernel.columns);
    return "box:" + std::to_string(kernel.columns) +
           (kernel.rows == kernel.columns ? "" : "x" + std::to_string(kernel.rows));
}

constexpr double kMaximumWeightWidth = 1e6;
const std::pair<const char*, WeightShape> kWeightShapes[] = {
    {"gaussian", WeightShape::kGaussian}, {"triangle", WeightShape::kTriangle}, {"box", WeightShape::kBox}};

// "gaussian:SIGMA", "triangle:HALFWIDTH" or "box:HALFWIDTH", widths in 8-bit levels.
bool ParseWeights(const std::string& text, WeightTableShape* weights) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    double width = 0;
    if (!ParseReal(text.substr(colon + 1), &width) || width <= 0 || width > kMaximumWeightWidth) return false;
    for (const auto& [name, shape] : kWeightShapes)
        if (text.compare(0, colon, name) == 0 && colon == std::strlen(name)) {
            *weights = WeightTableShape{shape, width};
            return true;
        }
    return false;
}

std::string WeightsText(const WeightTableShape& weights) {
    for (const auto& [name, shape] : kWeightShapes)
        if (shape == weights.shape) return std::string(name) + ":" + Number(weights.width);
    return "?";
}

std::vector<std::pair<std::string, BorderMode>> BorderWords() {
    std::vector<std::pair<std::string, BorderMode>> words;
    for (BorderMode mode : {BorderMode::kReplicate, BorderMode::kMirror, BorderMode::kZero})
        words.emplace_back(BorderModeName(mode), mode);
    return words;
}

// ---------------------------------------------------------------------------------------------
// The table of options.

struct OptionEntry {
    const char* name;
    unsigned commands;      // the commands it belongs to
    const char* valueName;  // nullptr: a flag
    const char* help;       // what it means, without its values or default
    ValueRule rule;
    const char* defaultNote = nullptr;  // said instead of the default value, where that is a rule
};

const std::vector<OptionEntry>& OptionTable() {
    static const std::vector<OptionEntry> table = {
        {"--radius", Bit(Command::kMedian) | Bit(Command::kSmooth), "R",
         "the window reaches R samples beyond its centre on each side",
         Shown(WholeNumber<int>(QUORVANE_FIELD(radius), 0, kMaximumMedianRadius),
               [](RunOptions& o) { return std::to_string(EffectiveRadius(o)); })},
        {"--weights", Bit(Command::kSmooth), "SHAPE:W",
         "the 16-bit smoothing's weight over the value difference d between the centre and a "
         "window sample, d counted in 8-bit levels (255 = full scale): gaussian:S weighs "
         "exp(-d^2 / (2 S^2)), triangle:W max(0, 1 - |d| / W), box:W 1 where |d| <= W, else 0",
         {"gaussian:S, triangle:W or box:W with a width above 0 and at most " + Number(kMaximumWeightWidth),
          [](const std::string& v, RunOptions& o) { return ParseWeights(v, &o.weights); },
          [](RunOptions& o) { return WeightsText(o.weights); }}},
        {"--float", Bit(Command::kSmooth), nullptr,
         "the float histogram smoothing (slot 153) instead of the 16-bit one",
         Flag(QUORVANE_FIELD(floatSmoothing))},
        {"--threshold", Bit(Command::kSmooth), "T",
         "the float smoothing's triangular weights reach to T * 2.5 / 255 (implies --float)",
         WholeNumber<int64_t>(QUORVANE_FIELD(threshold), 1, 1000000)},
        {"--kernel", Bit(Command::kConvolve), "SHAPE",
         "a box of W x W or W x H samples, or a disc of diameter D",
         {"box:W, box:WxH or disc:D with sides in " + Range(1, kMaximumKernelSide),
          [](const std::string& v, RunOptions& o) { return ParseKernel(v, &o.kernel); },
          [](RunOptions& o) { return KernelText(o.kernel); }}},
        {"--divisor", Bit(Command::kConvolve), "N",
         "what the weighted sum is divided by; a smaller divisor brightens, and values past full "
         "scale clip to white",
         WholeNumber<uint32_t>(QUORVANE_FIELD(divisor), 1, 4294967295ll), "the sum of the weights"},
        {"--iterations", Bit(Command::kDiffuse), "N", "time steps",
         WholeNumber<int>(QUORVANE_FIELD(iterations), 1, kMaximumIterations)},
        {"--time-step", Bit(Command::kDiffuse), "T",
         "the length of a step; above 0.25 the explicit step is unstable",
         RealNumber(QUORVANE_FIELD(timeStep), {0, false, kMaximumTimeStep, true})},
        {"--fidelity", Bit(Command::kDiffuse), "L", "the weight of the pull back towards the input",
         RealNumber(QUORVANE_FIELD(fidelity), {0, true, INFINITY, false})},
        {"--coefficients", Bit(Command::kDiffuse), "KIND",
         "isotropic: cxx = cyy = 1, cxy = 0 (the heat equation); edge: coefficients that smooth "
         "along edges and not across, from the picture's structure tensor (gradients of the "
         "input, averaged by a Gaussian of --tensor-scale samples): the diffusivity across an "
         "edge is 1 / (1 + (|g| / C)^2) for a gradient magnitude |g| per sample, C = "
         "--edge-contrast, along it 1",
         Choice<DiffusionCoefficients>(QUORVANE_FIELD(coefficients),
                                       {{"isotropic", DiffusionCoefficients::kIsotropic},
                                        {"edge", DiffusionCoefficients::kEdge}})},
        {"--edge-contrast", Bit(Command::kDiffuse), "C", "C of --coefficients edge",
         RealNumber(QUORVANE_FIELD(edgeContrast), {0, false, INFINITY, false})},
        {"--tensor-scale", Bit(Command::kDiffuse), "S",
         "the structure tensor's Gaussian of --coefficients edge, in samples (0: none)",
         RealNumber(QUORVANE_FIELD(tensorScale), {0, true, 50, true})},
        {"--out", Bit(Command::kDemo), "DIR", "the directory the demo writes to",
         Text(QUORVANE_FIELD(outputDirectory), "a directory name")},

        {"--border", kFilterCommands, "RULE",
         "what the margin around the picture holds, that the windows read beyond the edges: the "
         "nearest edge sample (replicate), the picture reflected about its edge sample (mirror: "
         "d c b | a b c d | c b a), or zeros",
         Choice<BorderMode>(QUORVANE_FIELD(border), BorderWords())},
        {"--threads", kFilterCommands | Bit(Command::kDemo), "N",
         "the picture's rows are cut into N disjoint bands filtered at the same time, each "
         "reading its margin rows from the picture itself. The diffusion runs its bands in "
         "lockstep: every band does one time step, and all wait for each other before the next "
         "(each step reads its neighbours' rows). The result is the same for every N",
         Shown(WholeNumber<int>(QUORVANE_FIELD(threads), 1, kMaximumThreads), [](RunOptions& o) {
             return o.command == Command::kDemo ? std::to_string(kDemoThreads) : std::string("every core");
         })},
        {"--alpha", kFilterCommands, "WHAT",
         "copy the alpha channel unchanged (keep) or filter it like a colour channel (filter)",
         Choice<bool>(QUORVANE_FIELD(filterAlpha), {{"keep", false}, {"filter", true}})},
        {"--depth", kFilterCommands, "D",
         "write the result with D-bit samples, where the output's format cannot hold the "
         "picture's own (16-bit or float into JPEG, float into PNG) or by choice. A float "
         "picture goes to an 8- or 16-bit routine only with --depth: its samples f as "
         "round(f * 32768) on the module's scale, clamped to 0..32768 (NaN giving 0)",
         Choice<int>(QUORVANE_FIELD(depth), {{"8", 8}, {"16", 16}}), "the picture's own"},
        {"--compress", kFilterCommands, "METHOD", "the compression of a TIFF output",
         Choice<TiffCompression>(QUORVANE_FIELD(writing.compression),
                                 {{"none", TiffCompression::kNone},
                                  {"deflate", TiffCompression::kDeflate},
                                  {"lzw", TiffCompression::kLzw}})},
        {"--quality", kFilterCommands, "Q", "the quality of a JPEG output",
         WholeNumber<int>(QUORVANE_FIELD(writing.jpegQuality), 1, 100)},
        {"--time", kFilterCommands, nullptr,
         "print on standard error the time spent inside the routine calls alone, summed over "
         "the bands and channels, the million output samples per second of that time (the "
         "diffusion's: per time step) and the thread count",
         Flag(QUORVANE_FIELD(printTime))},
        {"--module", kFilterCommands | Bit(Command::kDemo), "PATH", "the module file to load",
         Text(QUORVANE_FIELD(modulePath), "a file name"),
         "libquorvane_routines.so beside this tool, else the one installed with it"},
    };
    return table;
}

// True for the options every filter command has, listed once in the help text.
bool Common(const OptionEntry& entry) { return (entry.commands & kFilterCommands) == kFilterCommands; }

const OptionEntry* FindOption(const std::string& name) {
    for (const OptionEntry& entry : OptionTable())
        if (name == entry.name) return &entry;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The rules between options that no single option can judge; each is its own error message.

using GivenOptions = std::set<std::string>;

struct CombinationRule {
    unsigned commands;
    std::string text;
    std::function<bool(const RunOptions& options, const GivenOptions& given)> holds;
};

const std::vector<CombinationRule>& CombinationRules() {
    static const std::vector<CombinationRule> rules = {
        {Bit(Command::kSmooth), "--weights belongs to the 16-bit smoothing, --float and --threshold to the float one",
         [](const RunOptions& o, const GivenOptions& given) {
             return !(o.floatSmoothing && given.count("--weights") != 0);
         }},
        {Bit(Command::kSmooth),
         "--radius of the float smoothing must lie in " + Range(0, kMaximumFloatSmoothRadius) +
             " (its histogram counts stay exact up to there)",
         [](const RunOptions& o, const GivenOptions&) {
             return !(o.floatSmoothing && EffectiveRadius(o) > kMaximumFloatSmoothRadius);
         }},
        {Bit(Command::kDiffuse), "--time-step times --fidelity must not exceed 1 (the step would overshoot the data)",
         [](const RunOptions& o, const GivenOptions&) { return o.timeStep * o.fidelity <= 1.0; }},
        {kFilterCommands, "--compress applies to TIFF output (.tif, .tiff) only",
         [](const RunOptions& o, const GivenOptions& given) {
             return given.count("--compress") == 0 || o.outputFormat == PictureFormat::kTiff;
         }},
        {kFilterCommands, "--quality applies to JPEG output (.jpg, .jpeg) only",
         [](const RunOptions& o, const GivenOptions& given) {
             return given.count("--quality") == 0 || o.outputFormat == PictureFormat::kJpeg;
         }},
    };
    return rules;
}

// Thrown from an option's callback with the whole message; CLI11 passes it on out of parse().
struct BadOption : CLI::ParseError {
    explicit BadOption(const std::string& message) : CLI::ParseError("BadOption", message, 2) {}
};

// Registers the command's options with CLI11. Each callback runs as its option is met, so a
// repeated option's last value counts and the first bad one is reported.
void AddOptions(CLI::App& app, Command command, RunOptions* options, GivenOptions* given) {
    for (const OptionEntry& entry : OptionTable()) {
        if ((entry.commands & Bit(command)) == 0) continue;
        const OptionEntry* row = &entry;
        CLI::Option* option = app.add_option(entry.name, [=](const CLI::results_t& values) {
            const std::string value = values.empty() ? std::string() : values.back();
            const std::string name = row->name;
            if (row->valueName == nullptr) {
                // CLI11 hands a bare flag over as "true" and --flag=VALUE as VALUE.
                if (value != "true") throw BadOption("option " + name + " takes no value");
            } else if (value.empty()) {
                throw BadOption("option " + name + " needs a value: " + row->rule.allowed);
            }
            if (!row->rule.store(value, *options))
                throw BadOption("bad value '" + value + "' for " + name + ": must be " + row->rule.allowed);
            given->insert(name);
            return true;
        });
        if (entry.valueName == nullptr) option->expected(0);
        else option->expected(0, 1);
        option->trigger_on_parse();
    }
}

bool Finish(RunOptions* options, const GivenOptions& given, const std::vector<std::string>& files,
            std::string* error) {
    if (given.count("--threshold") != 0) options->floatSmoothing = true;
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
        if (!FormatFromExtension(options->output, &options->outputFormat)) {
            *error = "OUTPUT " + options->output + " has no known extension: name it " + kKnownExtensions;
            return false;
        }
    }
    for (const CombinationRule& rule : CombinationRules())
        if ((rule.commands & Bit(options->command)) != 0 && !rule.holds(*options, given)) {
            *error = rule.text;
            return false;
        }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Help text.

constexpr size_t kHelpWidth = 96;

// The pieces of text a line may be broken between: words, except that an operator standing
// alone (as in "v * 32768 / 65535") holds on to the words on either side.
std::vector<std::string> Unbreakable(const std::string& text) {
    auto isOperator = [](const std::string& word) {
        return !word.empty() && word.find_first_not_of("*/+-=<>|") == std::string::npos;
    };
    std::vector<std::string> pieces;
    bool glueNext = false;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        start = end + 1;
        if (word.empty()) continue;
        const bool glue = glueNext || (isOperator(word) && !pieces.empty());
        if (glue) pieces.back() += " " + word;
        else pieces.push_back(word);
        glueNext = isOperator(word);
    }
    return pieces;
}

// Prints `text` from column `indent` to the end of its line, broken at spaces before
// kHelpWidth; the line so far reaches column `column` (it goes on below when that leaves no
// space before `indent`).
void PrintWrapped(const std::string& text, size_t indent, size_t column) {
    if (column > 0 && column + 1 > indent) std::printf("\n%*s", int(indent), "");
    else std::printf("%*s", int(indent - column), "");
    column = indent;
    bool lineEmpty = true;
    for (const std::string& piece : Unbreakable(text)) {
        if (!lineEmpty && column + 1 + piece.size() > kHelpWidth) {
            std::printf("\n%*s", int(indent), "");
            column = indent;
            lineEmpty = true;
        }
        std::printf("%s%s", lineEmpty ? "" : " ", piece.c_str());
        column += piece.size() + (lineEmpty ? 0 : 1);
        lineEmpty = false;
    }
    std::printf("\n");
}

void PrintOption(const OptionEntry& entry, RunOptions defaults, size_t indent) {
    std::string label = entry.name;
    if (entry.valueName != nullptr) label += std::string(" ") + entry.valueName;
    std::string text = entry.help;
    if (entry.valueName != nullptr) {
        text += "; " + entry.rule.allowed + " (default " +
                (entry.defaultNote != nullptr ? std::string(entry.defaultNote) : entry.rule.shown(defaults)) + ")";
    }
    std::printf("%*s%s", int(indent), "", label.c_str());
    PrintWrapped(text, indent + 18, indent + label.size());
}

const char* const kIntroduction[] = {
    "Runs the module's routines on picture files. The module file is loaded and started "
    "through PluginMain as the host application does, and every routine is called through the "
    "host's filter table. A command whose routine the module does not install fails with a "
    "message.",
    "Pictures: PNG, TIFF or JPEG files, told apart by their first bytes; OUTPUT's format "
    "follows its extension. Gray, gray + alpha, RGB or RGBA: PNG with 8 or 16 bits per sample "
    "(palette and lower depths are read as 8-bit), TIFF with 8- or 16-bit integer or 32-bit "
    "float samples (in strips or tiles, with any compression libtiff reads; written "
    "uncompressed unless --compress), JPEG 8-bit gray or RGB (written with --quality). Every "
    "channel is filtered as a plane of its own; alpha is copied unchanged unless --alpha "
    "filter. The output has the input's size, channels and depth; where its format cannot "
    "hold that depth (16-bit or float samples into JPEG, float ones into PNG) the command "
    "fails unless --depth asks for the conversion, and JPEG holds no alpha.",
    "Sample scales: the 16-bit routines take 0..32768. A 16-bit value v goes to "
    "round(v * 32768 / 65535) and back by round(m * 65535 / 32768); an 8-bit value to "
    "round(v * 32768 / 255) and back by round(m * 255 / 32768). Module values above 32768 "
    "come back as full scale. 8-bit values survive the way there and back; the module's scale "
    "has 32769 levels for 65536, so 16-bit values keep every other level. The float routines "
    "take v / 65535 (v / 255 for 8-bit pictures), and a result f comes back as "
    "round(f * 65535) (or 255), clamped, NaN giving 0. A float picture's samples go to the "
    "float routines as they are, neither scaled nor clamped (NaN and infinities included), "
    "and their results are written as they come. --depth converts with the same roundings: "
    "8 to 16 bits by v * 257, 16 to 8 bits by round(v * 255 / 65535).",
};

}  // namespace

int EffectiveRadius(const RunOptions& options) {
    if (options.radius >= 0) return options.radius;
    return options.command == Command::kMedian ? kDefaultMedianRadius : kDefaultSmoothRadius;
}

int ThreadsToUse(const RunOptions& options) {
    if (options.threads != 0) return options.threads;
    return options.command == Command::kDemo ? kDemoThreads : AllCores();
}

bool TakesFloatSamples(const RunOptions& options) {
    return options.command == Command::kDiffuse ||
           (options.command == Command::kSmooth && options.floatSmoothing);
}

bool ParseRunOptions(int argc, char** argv, RunOptions* options, std::string* error) {
    *options = RunOptions{};
    if (argc < 2) {
        *error = "no command given";
        return false;
    }
    const std::string first = argv[1];
    if (first == "--help" || first == "-h") {
        options->command = Command::kHelp;
        return true;
    }
    const CommandInfo* command = FindCommand(first);
    if (command == nullptr) {
        *error = "unknown command " + first;
        return false;
    }
    options->command = command->command;

    // One CLI11 application per command, holding that command's options alone: an option of
    // another command is then an extra, which is told apart from an unknown one below.
    CLI::App app(command->description, command->name);
    app.set_help_flag("-h,--help");
    app.allow_extras();
    GivenOptions given;
    std::vector<std::string> files;
    AddOptions(app, options->command, options, &given);
    if (options->command != Command::kDemo && options->command != Command::kHelp)
        app.add_option("files", files);
    try {
        app.parse(argc - 1, argv + 1);  // argv[1], the command, stands as the program's name
    } catch (const CLI::CallForHelp&) {
        options->command = Command::kHelp;
        return true;
    } catch (const CLI::ParseError& failure) {
        *error = OneLine(failure.what());
        return false;
    }
    for (const std::string& extra : app.remaining()) {
        if (extra.empty() || extra[0] != '-') {
            *error = "unexpected argument " + extra;
            return false;
        }
        const std::string name = extra.substr(0, extra.find('='));
        *error = FindOption(name) != nullptr
                     ? "option " + name + " does not apply to " + command->name
                     : "unknown option " + name;
        return false;
    }
    return Finish(options, given, files, error);
}

void PrintUsage(std::FILE* stream) {
    std::fprintf(stream,
                 "usage: quorvane-run median|smooth|convolve|diffuse [options] INPUT OUTPUT\n"
                 "       quorvane-run demo [--out DIR] [--threads N] [--module PATH]\n"
                 "       quorvane-run --help   (every option, its default and its range)\n"
                 "       quorvane-run --version\n");
}

void PrintHelp() {
    PrintUsage(stdout);
    for (const char* paragraph : kIntroduction) {
        std::printf("\n");
        PrintWrapped(paragraph, 0, 0);
    }
    std::printf("\nCommands:\n");
    for (const CommandInfo& info : kCommands) {
        if (info.command == Command::kHelp) continue;
        const bool filter = (Bit(info.command) & kFilterCommands) != 0;
        std::printf("  %s", info.name);
        PrintWrapped(info.description, 13, 2 + std::strlen(info.name));
        RunOptions defaults;
        defaults.command = info.command;
        for (const OptionEntry& entry : OptionTable())
            if ((entry.commands & Bit(info.command)) != 0 && !(filter && Common(entry)))
                PrintOption(entry, defaults, 13);
        for (const CombinationRule& rule : CombinationRules())
            if (rule.commands == Bit(info.command)) {
                std::printf("%*snote:", 13, "");
                PrintWrapped(rule.text, 13 + 18, 13 + 5);
            }
    }
    std::printf("\nOptions of every filter command:\n");
    RunOptions defaults;
    defaults.command = Command::kMedian;
    for (const OptionEntry& entry : OptionTable())
        if (Common(entry)) PrintOption(entry, defaults, 2);
    for (const CombinationRule& rule : CombinationRules())
        if (rule.commands == kFilterCommands) {
            std::printf("  note:");
            PrintWrapped(rule.text, 2 + 18, 2 + 5);
        }
    std::printf("\n");
    PrintWrapped(
        "The output is written to a temporary file beside OUTPUT and renamed into place; OUTPUT "
        "may not be the input file. Exit status: 0 on success, 1 when a file, the module or a "
        "routine fails, 2 for a bad command line.",
        0, 0);
}

}  // namespace quorvane_run
