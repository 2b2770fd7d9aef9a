#include "tools/run_options.h"

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tools/band_threads.h"

namespace quorvane_run {

namespace {

struct CommandInfo {
    Command command;
    const char* name;
    const char* usage;  // what follows the command in its usage line
    const char* description;
};

// In the order of Command, which is also the order of the columns of the grid below.
const CommandInfo kCommands[] = {
    {Command::kMedian, "median", "[options] INPUT OUTPUT",
     "square-window median, 2R+1 samples on a side. 8-bit pictures: the 8-bit median (filter "
     "slot 22); 16-bit pictures: the 16-bit median (slot 71)."},
    {Command::kSmooth, "smooth", "[options] INPUT OUTPUT",
     "edge-preserving smoothing over a square window, 2R+1 on a side. Without --float: the "
     "16-bit range-weighted smoothing (slot 154), 8-bit pictures mapped to its scale, with the "
     "host's weight table built from --weights. With --float: the float histogram smoothing "
     "(slot 153), on samples in 0..1 or a float picture's own samples."},
    {Command::kConvolve, "convolve", "[options] INPUT OUTPUT",
     "convolution with a sparse kernel of 8-bit weights (slot 106): a box, a disc or the "
     "kernel's own rows of weights (--kernel, --kernel-file); the weighted sum is divided by "
     "--divisor and rounded half up."},
    {Command::kDiffuse, "diffuse", "[options] INPUT OUTPUT",
     "explicit time steps of a diffusion equation (slot 172) on samples in 0..1 or a float "
     "picture's own samples: each step adds time-step * (cxx u_xx + cyy u_yy - 2 cxy u_xy + "
     "fidelity (f - u)), f being the input picture; the one-sample margin is a fixed boundary."},
    {Command::kDemo, "demo", "[--out DIR] [--threads N] [--module PATH]",
     "runs every installed routine on a built-in scene; writes the scene, each result and a "
     "labelled contact sheet as PNG files to DIR and prints the time and megapixels per second "
     "of each routine."},
    {Command::kHelp, "help", "", "this text."},
};

const CommandInfo& InfoOf(Command command) { return kCommands[int(command)]; }

bool IsFilterCommand(Command command) {
    return command == Command::kMedian || command == Command::kSmooth ||
           command == Command::kConvolve || command == Command::kDiffuse;
}

// ---------------------------------------------------------------------------------------------
// Which command takes which option (x). An option given to a command that does not take it is
// an error that names the command.

struct OptionColumns {
    const char* option;
    const char* takenBy;  // one mark per command, in the columns of the heading
};

// clang-format off
const OptionColumns kWhoTakesWhat[] = {
    //                    median smooth convolve diffuse demo
    {"--radius",         "x      x      .        .       ."},
    {"--weights",        ".      x      .        .       ."},
    {"--float",          ".      x      .        .       ."},
    {"--threshold",      ".      x      .        .       ."},
    {"--kernel",         ".      .      x        .       ."},
    {"--kernel-file",    ".      .      x        .       ."},
    {"--divisor",        ".      .      x        .       ."},
    {"--iterations",     ".      .      .        x       ."},
    {"--time-step",      ".      .      .        x       ."},
    {"--fidelity",       ".      .      .        x       ."},
    {"--coefficients",   ".      .      .        x       ."},
    {"--edge-contrast",  ".      .      .        x       ."},
    {"--tensor-scale",   ".      .      .        x       ."},
    {"--out",            ".      .      .        .       x"},
    {"--border",         "x      x      x        x       ."},
    {"--threads",        "x      x      x        x       x"},
    {"--alpha",          "x      x      x        x       ."},
    {"--depth",          "x      x      x        x       ."},
    {"--scale",          "x      x      x        .       ."},
    {"--compress",       "x      x      x        x       ."},
    {"--quality",        "x      x      x        x       ."},
    {"--png-level",      "x      x      x        x       ."},
    {"--format",         "x      x      x        x       ."},
    {"--time",           "x      x      x        x       ."},
    {"--module",         "x      x      x        x       x"},
};
// clang-format on

bool Takes(const OptionColumns& row, Command command) {
    std::istringstream marks(row.takenBy);
    std::string mark;
    for (int column = 0; marks >> mark; ++column)
        if (column == int(command)) return mark == "x";
    return false;
}

bool TakenByEveryFilterCommand(const std::string& option) {
    for (const OptionColumns& row : kWhoTakesWhat)
        if (option == row.option)
            return Takes(row, Command::kMedian) && Takes(row, Command::kSmooth) &&
                   Takes(row, Command::kConvolve) && Takes(row, Command::kDiffuse);
    return false;
}

// ---------------------------------------------------------------------------------------------
// What an option takes: the values it allows, said once for the help and the error message
// ("must be " + allowed), how it joins a CLI11 command bound to its field of RunOptions, and
// how the help shows its default.

struct ValueRule {
    std::string allowed;
    std::function<CLI::Option*(CLI::App& command, const std::string& name, RunOptions& options)>
        add;
    std::function<std::string(RunOptions defaults)> shown;
};

// The field an option sets, as an accessor (fields may sit inside records).
template <typename Field>
using FieldOf = Field& (*)(RunOptions&);
// clang-format off
#define QUORVANE_FIELD(path) [](RunOptions& o) -> auto& { return o.path; }
// clang-format on

std::string Span(long long low, long long high) {
    return std::to_string(low) + ".." + std::to_string(high);
}

// Ten significant digits without trailing zeros: 0.25 gives "0.25" and 1e6 gives "1000000", where
// std::to_string would print six decimals for both. 32 characters hold any double in this format.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// Whole numbers in base 10 only (CLI11's own conversion would read 010 as octal).
bool ParseWhole(const std::string& text, long long low, long long high, long long* value) {
    // strtoll accepts an empty string as 0 without an error, so it is refused here.
    if (text.empty()) return false;
    char* end = nullptr;
    // strtoll reports overflow only through errno and leaves it alone on success, so a value left
    // from an earlier call would look like a failure.
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    // The number must use up the whole text: "12px" stops at 'p' and fails, as does "3.5" at the
    // point. *value is written only after all the checks, so a failed parse leaves it as it was.
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
    *value = parsed;
    return true;
}

bool ParseReal(const std::string& text, double* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text.c_str(), &end);
    // strtod also reads "inf" and "nan". Both are refused here, so range checks on the result need
    // not consider NaN, for which every ordering comparison is false.
    if (errno != 0 || *end != '\0' || !std::isfinite(parsed)) return false;
    *value = parsed;
    return true;
}

// CLI11 hands an option the next word as its value even where that word is another option
// ("--radius --border zero"); such a word means the value is missing. A negative number is a
// value.
bool LooksLikeAnOption(const std::string& word) {
    return word.size() > 1 && word[0] == '-' &&
           !std::isdigit(static_cast<unsigned char>(word[1])) && word[1] != '.';
}

// An option's checks as one CLI11 validator: CLI11's own and ours, in order (a transformer
// among them rewrites the value for the next one), with one message for any failure. Where a
// check rewrites the value, the option takes this as a transform (CLI11 hands a check a copy).
// CLI11 puts the option's name before the message; CommandLineError takes it off again.
CLI::Validator MustBe(const std::string& name, const std::string& allowed,
                      std::vector<CLI::Validator> checks) {
    return CLI::Validator(
        [=](std::string& value) -> std::string {
            if (LooksLikeAnOption(value)) return "option " + name + " needs a value: " + allowed;
            const std::string given = value;
            for (const CLI::Validator& check : checks) {
                bool failed = true;
                try {
                    failed = !check(value).empty();
                } catch (const CLI::ValidationError&) {  // how some of CLI11's validators fail
                }
                if (failed) return "bad value '" + given + "' for " + name + ": must be " + allowed;
            }
            return std::string();
        },
        "");
}

// Whole numbers in base 10 only: CLI11's own conversion reads 010 as octal, 0x10 as hexadecimal
// and "true" as 1. The value goes on to CLI11 in its plain decimal form.
const CLI::Validator kDecimal(
    [](std::string& value) -> std::string {
        long long parsed = 0;
        if (!ParseWhole(value, LLONG_MIN, LLONG_MAX, &parsed)) return "not a whole number";
        value = std::to_string(parsed);
        return std::string();
    },
    "");

// Real numbers read by strtod, finite and not lost to underflow: CLI11's ranges let NaN
// through, and its conversion goes through long double, which can round a decimal differently.
// The value goes on to CLI11 written out exactly, in hexadecimal.
const CLI::Validator kFinite(
    [](std::string& value) -> std::string {
        double parsed = 0;
        if (!ParseReal(value, &parsed)) return "not a finite number";
        char exact[40];
        std::snprintf(exact, sizeof exact, "%a", parsed);
        value = exact;
        return std::string();
    },
    "");

const CLI::Validator kNotEmpty([](std::string& value) { return value.empty() ? "empty" : ""; }, "");

template <typename Field>
ValueRule WholeNumber(FieldOf<Field> field, long long low, long long high) {
    const std::string allowed = "a whole number in " + Span(low, high);
    return {allowed,
            [=](CLI::App& command, const std::string& name, RunOptions& options) {
                return command.add_option(name, field(options))
                    ->transform(MustBe(name, allowed, {kDecimal, CLI::Range(low, high)}));
            },
            [=](RunOptions defaults) { return std::to_string(field(defaults)); }};
}

// `bounds` is a CLI11 range with what it allows said in words.
ValueRule RealNumber(FieldOf<double> field, const std::string& allowed,
                     const CLI::Validator& bounds) {
    return {allowed,
            [=](CLI::App& command, const std::string& name, RunOptions& options) {
                return command.add_option(name, field(options))
                    ->transform(MustBe(name, allowed, {kFinite, bounds}));
            },
            [=](RunOptions defaults) { return Number(field(defaults)); }};
}

// One of a few words, each standing for a value of the field.
template <typename Field>
ValueRule Choice(FieldOf<Field> field, std::vector<std::pair<std::string, Field>> words) {
    std::string allowed;
    std::vector<std::string> names;
    for (size_t i = 0; i < words.size(); ++i) {
        allowed += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i].first;
        names.push_back(words[i].first);
    }
    return {
        allowed,
        [=](CLI::App& command, const std::string& name, RunOptions& options) {
            // IsMember first: CLI11's CheckedTransformer would also take the values the words
            // stand for.
            return command.add_option(name, field(options))
                ->transform(MustBe(name, allowed, {CLI::IsMember(names), CLI::Transformer(words)}));
        },
        [=](RunOptions defaults) {
            for (const auto& word : words)
                if (field(defaults) == word.second) return word.first;
            return std::string("?");
        }};
}

ValueRule Text(FieldOf<std::string> field, const std::string& allowed) {
    return {allowed,
            [=](CLI::App& command, const std::string& name, RunOptions& options) {
                return command.add_option(name, field(options))
                    ->check(MustBe(name, allowed, {kNotEmpty}));
            },
            [=](RunOptions defaults) { return field(defaults); }};
}

// A value of a record written as text ("box:3x5"), with its parser and its printer.
template <typename Field>
ValueRule Written(FieldOf<Field> field, const std::string& allowed,
                  bool (*parse)(const std::string&, Field*), std::string (*print)(const Field&)) {
    const CLI::Validator parses(
        [=](std::string& value) {
            Field scratch;
            return parse(value, &scratch) ? "" : "unreadable";
        },
        "");
    return {allowed,
            [=](CLI::App& command, const std::string& name, RunOptions& options) {
                RunOptions* bound = &options;
                return command
                    .add_option_function<std::string>(
                        name, [=](const std::string& value) { parse(value, &field(*bound)); })
                    ->check(MustBe(name, allowed, {parses}));
            },
            [=](RunOptions defaults) { return print(field(defaults)); }};
}

// A value of a record written as text, whose parser gives the reason it refuses a text
// ("row 2 has 2 weights, row 1 has 3"); the message is "bad value 'TEXT' for NAME: REASON",
// TEXT cut after 60 characters.
template <typename Field>
ValueRule Explained(FieldOf<Field> field, const std::string& allowed,
                    bool (*parse)(const std::string&, Field*, std::string*),
                    std::string (*print)(const Field&)) {
    return {allowed,
            [=](CLI::App& command, const std::string& name, RunOptions& options) {
                RunOptions* bound = &options;
                const CLI::Validator explained(
                    [=](std::string& value) -> std::string {
                        if (LooksLikeAnOption(value))
                            return "option " + name + " needs a value: " + allowed;
                        Field scratch;
                        std::string reason;
                        if (parse(value, &scratch, &reason)) return std::string();
                        // Rows of weights can be long: the line shows their start.
                        const std::string shown =
                            value.size() > 60 ? value.substr(0, 60) + "..." : value;
                        return "bad value '" + shown + "' for " + name + ": " + reason;
                    },
                    "");
                return command
                    .add_option_function<std::string>(name,
                                                      [=](const std::string& value) {
                                                          std::string unused;
                                                          parse(value, &field(*bound), &unused);
                                                      })
                    ->check(explained);
            },
            [=](RunOptions defaults) { return print(field(defaults)); }};
}

// A flag takes no value: CLI11 refuses --flag=VALUE for any VALUE but "true".
ValueRule Flag(FieldOf<bool> field) {
    return {"",
            [=](CLI::App& command, const std::string& name, RunOptions& options) {
                return command.add_flag(name, field(options))->disable_flag_override();
            },
            nullptr};
}

// The rule with another way of showing its default.
ValueRule Shown(ValueRule rule, std::function<std::string(RunOptions defaults)> shown) {
    rule.shown = std::move(shown);
    return rule;
}

constexpr double kMaximumWeightWidth = 1e6;
const std::pair<const char*, WeightShape> kWeightShapes[] = {{"gaussian", WeightShape::kGaussian},
                                                             {"triangle", WeightShape::kTriangle},
                                                             {"box", WeightShape::kBox}};

// "gaussian:SIGMA", "triangle:HALFWIDTH" or "box:HALFWIDTH", widths in 8-bit levels.
bool ParseWeights(const std::string& text, WeightTableShape* weights) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    double width = 0;
    if (!ParseReal(text.substr(colon + 1), &width) || width <= 0 || width > kMaximumWeightWidth)
        return false;
    for (const auto& [name, shape] : kWeightShapes)
        if (text.compare(0, colon, name) == 0 && colon == std::strlen(name)) {
            *weights = WeightTableShape{shape, width};
            return true;
        }
    return false;
}

// The inverse of ParseWeights, used for the default in the help text: a triangle of width 12.5 is
// shown as "triangle:12.5".
std::string WeightsText(const WeightTableShape& weights) {
    for (const auto& [name, shape] : kWeightShapes)
        if (shape == weights.shape) return std::string(name) + ":" + Number(weights.width);
    return "?";
}

// Takes the words from BorderModeName, so the option's spelling cannot drift from the names used
// there. The order of the list is the order of the words in the help text.
std::vector<std::pair<std::string, BorderMode>> BorderWords() {
    std::vector<std::pair<std::string, BorderMode>> words;
    for (BorderMode mode : {BorderMode::kReplicate, BorderMode::kMirror, BorderMode::kZero})
        words.emplace_back(BorderModeName(mode), mode);
    return words;
}

// ---------------------------------------------------------------------------------------------
// The options: what each means and the values it takes.

struct OptionEntry {
    const char* name;
    const char* valueName;  // nullptr: a flag
    const char* help;       // what it means, without its values or default
    ValueRule rule;
    // For defaults that depend on the picture or the machine and so have no fixed value to print.
    // When it is set, rule.shown is not called.
    const char* defaultNote = nullptr;  // said instead of the default value, where that is a rule
};

static_assert(kMaximumKernelFileBytes == size_t(8) << 20, "--kernel-file's help names 8 MiB");

const std::vector<OptionEntry>& OptionTable() {
    static const std::vector<OptionEntry> table = {
        {"--radius", "R",
         "the window reaches R samples beyond its centre on each side. Each channel is filtered "
         "as a plane with a margin of R samples around it: (width + 2R) x (height + 2R) samples "
         "must fit in the tool's limit of 2048 MiB per plane (one to four bytes a sample, by the "
         "routine), so a radius near the largest needs a picture far smaller",
         Shown(WholeNumber<int>(QUORVANE_FIELD(radius), 0, kMaximumMedianRadius),
               [](RunOptions o) { return std::to_string(EffectiveRadius(o)); })},
        {"--weights", "SHAPE:W",
         "the 16-bit smoothing's weight over the value difference d between the centre and a "
         "window sample, d counted in 8-bit levels (255 = full scale): gaussian:S weighs "
         "exp(-d^2 / (2 S^2)), triangle:W max(0, 1 - |d| / W), box:W 1 where |d| <= W, else 0",
         Written<WeightTableShape>(
             QUORVANE_FIELD(weights),
             "gaussian:S, triangle:W or box:W with a width above 0 and at most " +
                 Number(kMaximumWeightWidth),
             ParseWeights, WeightsText)},
        {"--float", nullptr, "the float histogram smoothing (slot 153) instead of the 16-bit one",
         Flag(QUORVANE_FIELD(floatSmoothing))},
        {"--threshold", "T",
         "the float smoothing's triangular weights reach to T * 2.5 / 255 (implies --float)",
         WholeNumber<int64_t>(QUORVANE_FIELD(threshold), 1, 1000000)},
        {"--kernel", "KERNEL",
         "box:W or box:WxH is a box of W x W or W x H samples (W columns, H rows), disc:D a disc "
         "of diameter D, all their weights 1; or the kernel's own rows of weights, split by ';' "
         "(quote them for the shell), the weights of a row by commas or spaces, every row as "
         "long. The kernel is laid on the picture as written (not flipped), its row H / 2 and "
         "column W / 2, rounded down, on the output sample (an odd kernel's centre)",
         Explained<KernelChoice>(QUORVANE_FIELD(kernel), kKernelChoiceAllowed, ParseKernelChoice,
                                 KernelChoiceText)},
        {"--kernel-file", "FILE",
         "the kernel's own weights from a text file: one row per line, weights 0..255 split by "
         "commas or spaces, every row as long; '#' starts a comment to the end of its line, and "
         "lines without weights are skipped. At most 8 MiB",
         Text(QUORVANE_FIELD(kernelFile), "a file name"), "none"},
        {"--divisor", "N",
         "what the weighted sum is divided by, rounded half up. A smaller divisor brightens: "
         "results past full scale clip to white (a 16-bit picture with --scale none keeps them, "
         "up to 65535), and a divisor with which a result could pass 65535 is refused, naming "
         "the smallest that does not. A kernel whose weights are all 0 needs one",
         WholeNumber<uint32_t>(QUORVANE_FIELD(divisor), 1, 4294967295ll), "the sum of the weights"},
        {"--iterations", "N", "time steps",
         WholeNumber<int>(QUORVANE_FIELD(iterations), 1, kMaximumIterations)},
        {"--time-step", "T", "the length of a step; above 0.25 the explicit step is unstable",
         RealNumber(QUORVANE_FIELD(timeStep),
                    "a number above 0 and at most " + Number(kMaximumTimeStep),
                    CLI::PositiveNumber & CLI::Range(0.0, kMaximumTimeStep))},
        {"--fidelity", "L", "the weight of the pull back towards the input",
         RealNumber(QUORVANE_FIELD(fidelity), "a number of 0 or more", CLI::NonNegativeNumber)},
        {"--coefficients", "KIND",
         "isotropic: cxx = cyy = 1, cxy = 0 (the heat equation); edge: coefficients that smooth "
         "along edges and not across, from the picture's structure tensor (gradients of the "
         "input, averaged by a Gaussian of --tensor-scale samples): the diffusivity across an "
         "edge is 1 / (1 + (|g| / C)^2) for a gradient magnitude |g| per sample, C = "
         "--edge-contrast, along it 1",
         Choice<DiffusionCoefficients>(QUORVANE_FIELD(coefficients),
                                       {{"isotropic", DiffusionCoefficients::kIsotropic},
                                        {"edge", DiffusionCoefficients::kEdge}})},
        {"--edge-contrast", "C", "C of --coefficients edge",
         RealNumber(QUORVANE_FIELD(edgeContrast), "a number above 0", CLI::PositiveNumber)},
        {"--tensor-scale", "S",
         "the structure tensor's Gaussian of --coefficients edge, in samples (0: none)",
         RealNumber(QUORVANE_FIELD(tensorScale), "a number in 0..50", CLI::Range(0.0, 50.0))},
        {"--out", "DIR", "the directory the demo writes to",
         Text(QUORVANE_FIELD(outputDirectory), "a directory name")},

        {"--border", "RULE",
         "what the margin around the picture holds, that the windows read beyond the edges: the "
         "nearest edge sample (replicate), the picture reflected about its edge sample (mirror: "
         "d c b | a b c d | c b a), or zeros",
         Choice<BorderMode>(QUORVANE_FIELD(border), BorderWords())},
        {"--threads", "N",
         "the picture's rows are cut into N disjoint bands filtered at the same time, each "
         "reading its margin rows from the picture itself. The diffusion runs its bands in "
         "lockstep: every band does one time step, and all wait for each other before the next "
         "(each step reads its neighbours' rows). The result is the same for every N. A filter "
         "command's PNG output is compressed on N threads too, at zlib levels 0 to 3",
         Shown(WholeNumber<int>(QUORVANE_FIELD(threads), 1, kMaximumThreads),
               [](RunOptions o) {
                   return o.command == Command::kDemo ? std::to_string(kDemoThreads)
                                                      : std::string(
                                                            "every CPU the process may run on");
               })},
        {"--alpha", "WHAT",
         "copy the alpha channel unchanged (keep) or filter it like a colour channel (filter)",
         Choice<bool>(QUORVANE_FIELD(filterAlpha), {{"keep", false}, {"filter", true}})},
        {"--depth", "D",
         "write the result with D-bit samples, where the output's format cannot hold the "
         "picture's own (16-bit or float into JPEG, float into PNG) or by choice. A float "
         "picture goes to an 8- or 16-bit routine only with --depth: its samples f as "
         "round(f * 32768) on the module's scale, clamped to 0..32768 (NaN giving 0)",
         Choice<int>(QUORVANE_FIELD(depth), {{"8", 8}, {"16", 16}}), "the picture's own"},
        {"--scale", "HOW",
         "how a 16-bit picture's samples reach the 16-bit routines' scale 0..32768: none passes "
         "them unchanged, so results are exact in the picture's own values, and takes pictures "
         "whose filtered samples are all at most 32768 (12-, 14- and 15-bit data; a larger one "
         "is refused, naming it); fit maps the full range, v to round(v * 32768 / 65535) and "
         "back by the inverse, each value coming back within 1. 8-bit and float pictures, and "
         "the float routines, are not affected",
         Choice<SixteenBitScale>(QUORVANE_FIELD(scale), {{"none", SixteenBitScale::kNone},
                                                         {"fit", SixteenBitScale::kFit}})},
        {"--compress", "METHOD", "the compression of a TIFF output",
         Choice<TiffCompression>(QUORVANE_FIELD(writing.compression),
                                 {{"none", TiffCompression::kNone},
                                  {"deflate", TiffCompression::kDeflate},
                                  {"lzw", TiffCompression::kLzw}})},
        {"--quality", "Q", "the quality of a JPEG output",
         WholeNumber<int>(QUORVANE_FIELD(writing.jpegQuality), 1, 100)},
        {"--png-level", "L",
         "zlib's compression level of a PNG output: 0 stores, 9 packs tightest and slowest; "
         "up to 3 with the Paeth filter, compressed in bands of a few MiB on the --threads "
         "threads; from 4 with the adaptive filters, on one thread; the default writes four to "
         "seven times faster than 6 for 20 to 40 per cent more bytes",
         WholeNumber<int>(QUORVANE_FIELD(writing.pngLevel), 0, 9)},
        {"--format", "FORMAT",
         "the format of the output written to standard output (OUTPUT -), which has no "
         "extension to tell it",
         Choice<PictureFormat>(QUORVANE_FIELD(outputFormat), {{"png", PictureFormat::kPng},
                                                              {"tiff", PictureFormat::kTiff},
                                                              {"jpeg", PictureFormat::kJpeg}}),
         "none: needed with OUTPUT -"},
        {"--time", nullptr,
         "print on standard error the wall time of the filtering (reading and writing the files "
         "apart), the million output samples per second of it (the diffusion's: per time "
         "step), the time spent inside the routine calls alone, summed over the bands and "
         "channels (with several threads more than the wall time), and the thread count",
         Flag(QUORVANE_FIELD(printTime))},
        {"--module", "PATH", "the module file to load",
         Text(QUORVANE_FIELD(modulePath), "a file name"),
         "libquorvane_routines.so beside this tool, else the one installed with it"},
    };
    return table;
}

const OptionEntry& EntryOf(const std::string& name) {
    for (const OptionEntry& entry : OptionTable())
        if (name == entry.name) return entry;
    throw std::logic_error("the grid of commands names an option with no entry: " + name);
}

// ---------------------------------------------------------------------------------------------
// The rules between the options of a command; each is its own error message and a note in the
// help. CLI11 checks the options that exclude each other; the rules on values, and on OUTPUT's
// format, are checked after parsing.

constexpr unsigned Bit(Command command) { return 1u << unsigned(command); }
constexpr unsigned kFilterCommands = Bit(Command::kMedian) | Bit(Command::kSmooth) |
                                     Bit(Command::kConvolve) | Bit(Command::kDiffuse);

struct Exclusion {
    Command command;
    const char* option;
    std::vector<const char*> excluded;
    std::string text;
};

const std::vector<Exclusion>& Exclusions() {
    static const std::vector<Exclusion> rules = {
        {Command::kSmooth,
         "--weights",
         {"--float", "--threshold"},
         "--weights belongs to the 16-bit smoothing, --float and --threshold to the float one"},
        {Command::kConvolve,
         "--kernel",
         {"--kernel-file"},
         "--kernel and --kernel-file each give the kernel: give one of them"},
    };
    return rules;
}

bool Given(const CLI::App& command, const char* option) {
    const CLI::Option* given = command.get_option_no_throw(option);
    return given != nullptr && given->count() > 0;
}

struct ValueRuleBetweenOptions {
    unsigned commands;
    std::string text;
    std::function<bool(const RunOptions& options, const CLI::App& command)> holds;
};

const std::vector<ValueRuleBetweenOptions>& RulesOnValues() {
    static const std::vector<ValueRuleBetweenOptions> rules = {
        {Bit(Command::kSmooth),
         "--radius of the float smoothing must lie in " + Span(0, kMaximumFloatSmoothRadius) +
             " (its histogram counts stay exact up to there)",
         [](const RunOptions& o, const CLI::App&) {
             return !(o.floatSmoothing && EffectiveRadius(o) > kMaximumFloatSmoothRadius);
         }},
        {Bit(Command::kDiffuse),
         "--time-step times --fidelity must not exceed 1 (the step would overshoot the data)",
         [](const RunOptions& o, const CLI::App&) { return o.timeStep * o.fidelity <= 1.0; }},
        {kFilterCommands, "--compress applies to TIFF output (.tif, .tiff or --format tiff) only",
         [](const RunOptions& o, const CLI::App& command) {
             return !Given(command, "--compress") || o.outputFormat == PictureFormat::kTiff;
         }},
        {kFilterCommands, "--quality applies to JPEG output (.jpg, .jpeg or --format jpeg) only",
         [](const RunOptions& o, const CLI::App& command) {
             return !Given(command, "--quality") || o.outputFormat == PictureFormat::kJpeg;
         }},
        {kFilterCommands, "--png-level applies to PNG output (.png or --format png) only",
         [](const RunOptions& o, const CLI::App& command) {
             return !Given(command, "--png-level") || o.outputFormat == PictureFormat::kPng;
         }},
    };
    return rules;
}

// The help's notes for one command (or, with kFilterCommands, for every filter command).
std::vector<std::string> Notes(unsigned commands) {
    std::vector<std::string> notes;
    for (const Exclusion& rule : Exclusions())
        if (Bit(rule.command) == commands) notes.push_back(rule.text);
    for (const ValueRuleBetweenOptions& rule : RulesOnValues())
        if (rule.commands == commands) notes.push_back(rule.text);
    return notes;
}

// ---------------------------------------------------------------------------------------------
// The help. CLI11 2.1 does not wrap long descriptions, so the formatter breaks them itself.

constexpr size_t kHelpWidth = 96;
constexpr size_t kLabelWidth = 18;  // an option's name and value, before its description
constexpr size_t kCommandIndent = 13;

// The pieces of text a line may be broken between: words, except that an operator standing
// alone (as in "v * 32768 / 65535") holds on to the words on either side.
std::vector<std::string> Unbreakable(const std::string& text) {
    auto isOperator = [](const std::string& word) {
        return !word.empty() && word.find_first_not_of("*/+-=<>|") == std::string::npos;
    };
    std::vector<std::string> pieces;
    bool glueNext = false;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        const bool glue = glueNext || (isOperator(word) && !pieces.empty());
        if (glue)
            pieces.back() += " " + word;
        else
            pieces.push_back(word);
        glueNext = isOperator(word);
    }
    return pieces;
}

// `text` from column `indent` to the end of its line, broken at spaces before kHelpWidth; the
// line so far reaches column `column` (it goes on below when that leaves no space before
// `indent`).
std::string Wrapped(const std::string& text, size_t indent, size_t column) {
    std::string out;
    if (column > 0 && column + 1 > indent)
        out += "\n" + std::string(indent, ' ');
    else
        out += std::string(indent - column, ' ');
    column = indent;
    bool lineEmpty = true;
    for (const std::string& piece : Unbreakable(text)) {
        if (!lineEmpty && column + 1 + piece.size() > kHelpWidth) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
            lineEmpty = true;
        }
        out += (lineEmpty ? "" : " ") + piece;
        column += piece.size() + (lineEmpty ? 0 : 1);
        lineEmpty = false;
    }
    return out + "\n";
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
    "fails unless --depth asks for the conversion, and JPEG holds no alpha. The colour profile, "
    "the orientation and the resolution go to the output (the samples stay as stored), and "
    "associated alpha stays labelled so in TIFF; a note on standard error says what the "
    "output's format cannot keep. Every page of a TIFF is filtered and written, in order, "
    "to a TIFF.",
    "Sample scales: the 16-bit routines take 0..32768. With --scale none (the default) a "
    "16-bit value goes there unchanged and its result comes back unchanged; every filtered "
    "sample must be at most 32768. With --scale fit a 16-bit value v goes to "
    "round(v * 32768 / 65535) and back by round(m * 65535 / 32768). An 8-bit value goes to "
    "round(v * 32768 / 255) and back by round(m * 255 / 32768). Module values above 32768 "
    "come back as full scale. 8-bit values survive the way there and back; the module's scale "
    "has 32769 levels for 65536, so with fit 16-bit values keep every other level. The float "
    "routines "
    "take v / 65535 (v / 255 for 8-bit pictures), and a result f comes back as "
    "round(f * 65535) (or 255), clamped, NaN giving 0. A float picture's samples go to the "
    "float routines as they are, neither scaled nor clamped (NaN and infinities included), "
    "and their results are written as they come. --depth converts with the same roundings: "
    "8 to 16 bits by v * 257, 16 to 8 bits by round(v * 255 / 65535).",
};

const char* const kOutputAndExitStatus =
    "INPUT - reads the picture from standard input, its format told by its first bytes; OUTPUT "
    "- writes it to standard output in the format --format names, once the whole file is "
    "encoded. The output is written to a temporary file beside OUTPUT and renamed into place; "
    "OUTPUT may not be the input file. Exit status: 0 on success, 1 when a file, the module or "
    "a routine fails, 2 for a bad command line (a kernel the convolution cannot take "
    "included).";

Command CommandOf(const CLI::App& command) {
    for (const CommandInfo& info : kCommands)
        if (command.get_name() == info.name) return info.command;
    return Command::kHelp;
}

class HelpFormatter : public CLI::Formatter {
  public:
    // The whole help from the tool itself or its help command, one command's from that command.
    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
        const CLI::App* tool = app;
        while (tool->get_parent() != nullptr) tool = tool->get_parent();
        const Command command = CommandOf(*app);
        return app == tool || command == Command::kHelp ? WholeHelp(*tool)
                                                        : CommandHelp(*app, command);
    }

  private:
    static std::string OptionLines(const CLI::Option& option, size_t indent) {
        std::string label = option.get_name();
        std::string text = option.get_description();
        if (!option.get_option_text().empty()) {
            label += " " + option.get_option_text();
            text += "; " + option.get_type_name() + " (default " + option.get_default_str() + ")";
        }
        return std::string(indent, ' ') + label +
               Wrapped(text, indent + kLabelWidth, indent + label.size());
    }

    static std::string NoteLines(unsigned commands, size_t indent) {
        std::string out;
        for (const std::string& note : Notes(commands))
            out += std::string(indent, ' ') +
                   "note:" + Wrapped(note, indent + kLabelWidth, indent + 5);
        return out;
    }

    // The command's options; for a filter command, without those every filter command takes.
    static std::string OwnOptionLines(const CLI::App& command, size_t indent) {
        std::string out;
        const bool filter = IsFilterCommand(CommandOf(command));
        for (const CLI::Option* option : command.get_options()) {
            if (option->get_positional() || option == command.get_help_ptr()) continue;
            if (filter && TakenByEveryFilterCommand(option->get_name())) continue;
            out += OptionLines(*option, indent);
        }
        return out;
    }

    static std::string CommonOptionLines(const CLI::App& filterCommand) {
        std::string out;
        for (const CLI::Option* option : filterCommand.get_options())
            if (TakenByEveryFilterCommand(option->get_name())) out += OptionLines(*option, 2);
        return out + NoteLines(kFilterCommands, 2);
    }

    static std::string WholeHelp(const CLI::App& tool) {
        std::string out =
            "usage: quorvane-run median|smooth|convolve|diffuse [options] INPUT OUTPUT\n"
            "       quorvane-run demo [--out DIR] [--threads N] [--module PATH]\n"
            "       quorvane-run --help           (every option, its default and its range)\n"
            "       quorvane-run COMMAND --help   (the options of one command)\n"
            "       quorvane-run --version\n";
        for (const char* paragraph : kIntroduction) out += "\n" + Wrapped(paragraph, 0, 0);
        out += "\nCommands:\n";
        for (const CommandInfo& info : kCommands) {
            if (info.command == Command::kHelp) continue;
            const CLI::App& command = *tool.get_subcommand(info.name);
            out += std::string("  ") + info.name +
                   Wrapped(info.description, kCommandIndent, 2 + std::strlen(info.name));
            out += OwnOptionLines(command, kCommandIndent) +
                   NoteLines(Bit(info.command), kCommandIndent);
        }
        out += "\nOptions of every filter command:\n" +
               CommonOptionLines(*tool.get_subcommand("median"));
        return out + "\n" + Wrapped(kOutputAndExitStatus, 0, 0);
    }

    static std::string CommandHelp(const CLI::App& command, Command which) {
        const CommandInfo& info = InfoOf(which);
        std::string out = std::string("usage: quorvane-run ") + info.name + " " + info.usage +
                          "\n\n" + Wrapped(info.description, 0, 0) + "\nOptions:\n" +
                          OwnOptionLines(command, 2) + NoteLines(Bit(which), 2);
        if (IsFilterCommand(which))
            out += "\nOptions of every filter command:\n" + CommonOptionLines(command);
        return out +
               "\nPictures, sample scales, exit status and the other commands: quorvane-run "
               "--help\n";
    }
};

// ---------------------------------------------------------------------------------------------
// The command line as CLI11 sees it: one subcommand per command, holding that command's options
// bound to `options`.

void BuildCommandLine(CLI::App& tool, RunOptions* options) {
    tool.formatter(std::make_shared<HelpFormatter>());
    tool.option_defaults()->multi_option_policy(
        CLI::MultiOptionPolicy::TakeLast);  // the last value counts
    tool.require_subcommand(1);
    // The tool's --help is the whole help; each command's, set below, its own.
    tool.set_help_flag();
    tool.set_help_all_flag("-h,--help", "the whole help");
    for (const CommandInfo& info : kCommands) {
        CLI::App* command = tool.add_subcommand(info.name, info.description);
        command->set_help_all_flag();
        command->set_help_flag("-h,--help", "this command's help");
        const Command which = info.command;
        command->preparse_callback([options, which](size_t) { options->command = which; });

        RunOptions defaults;
        defaults.command = which;
        for (const OptionColumns& row : kWhoTakesWhat) {
            if (!Takes(row, which)) continue;
            const OptionEntry& entry = EntryOf(row.option);
            CLI::Option* option =
                entry.rule.add(*command, entry.name, *options)->description(entry.help);
            if (entry.valueName != nullptr)
                option->option_text(entry.valueName)
                    ->type_name(entry.rule.allowed)
                    ->default_str(entry.defaultNote != nullptr ? entry.defaultNote
                                                               : entry.rule.shown(defaults));
        }
        for (const Exclusion& rule : Exclusions())
            if (rule.command == which)
                for (const char* excluded : rule.excluded)
                    command->get_option(rule.option)->excludes(excluded);
        if (IsFilterCommand(which)) {
            command->add_option("INPUT", options->input)->required();
            command->add_option("OUTPUT", options->output)->required();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// CLI11's errors in the tool's words. CLI11's errors carry a message only; where the tool's
// line names an option, the option is found again by the name CLI11's message starts with.

const CLI::App* SelectedCommand(const CLI::App& tool) {
    const std::vector<CLI::App*> selected = tool.get_subcommands();
    return selected.empty() ? nullptr : selected.front();
}

// The first word on the line that the command does not take.
std::string StrayWordError(const CLI::App& tool, const CLI::App& command) {
    const std::string word = command.remaining().front();
    if (word.empty() || word[0] != '-') return "unexpected argument " + word;
    const std::string name = word.substr(0, word.find('='));
    for (const CLI::App* other : tool.get_subcommands([](const CLI::App*) { return true; }))
        if (other->get_option_no_throw(name) != nullptr)
            return "option " + name + " does not apply to " + command.get_name();
    return "unknown option " + name;
}

// The option whose name a CLI11 message starts with ("--depth: 1 required ...", or for a flag
// "time was given a disallowed flag override", without its dashes).
const CLI::Option* OptionNamedBy(const CLI::App& command, const std::string& message) {
    std::string name = message.substr(0, message.find_first_of(" :"));
    if (name.rfind("-", 0) != 0) name = "--" + name;
    return command.get_option_no_throw(name);
}

std::string CommandLineError(const CLI::App& tool, const CLI::ParseError& failure) {
    const std::string message = failure.what();
    const CLI::App* command = SelectedCommand(tool);
    if (command == nullptr)
        return tool.remaining().empty() ? "no command given"
                                        : "unknown command " + tool.remaining().front();
    // A word the command does not take is told before what the line lacks.
    const bool lacking = dynamic_cast<const CLI::RequiredError*>(&failure) != nullptr ||
                         dynamic_cast<const CLI::ExcludesError*>(&failure) != nullptr ||
                         dynamic_cast<const CLI::ExtrasError*>(&failure) != nullptr;
    if (lacking && !command->remaining().empty()) return StrayWordError(tool, *command);
    if (dynamic_cast<const CLI::ValidationError*>(&failure) != nullptr)
        return message.substr(message.find(": ") + 2);  // MustBe's message names the option already
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&failure) != nullptr) {
        if (const CLI::Option* option = OptionNamedBy(*command, message))
            return option->get_option_text().empty()
                       ? "option " + option->get_name() + " takes no value"
                       : "option " + option->get_name() +
                             " needs a value: " + option->get_type_name();
    }
    if (dynamic_cast<const CLI::RequiredError*>(&failure) != nullptr)
        return "INPUT and OUTPUT are needed";
    if (dynamic_cast<const CLI::ExcludesError*>(&failure) != nullptr)
        for (const Exclusion& rule : Exclusions())
            if (rule.command == CommandOf(*command)) return rule.text;
    return OneLine(message.c_str());
}

// INPUT or OUTPUT "-": standard input, whose format its first bytes tell as a file's, or
// standard output, whose format --format names (a file's follows its extension). Neither may be
// a terminal: the tool would wait for a picture typed in, or print one.
bool SettleStandardStreams(const CLI::App& command, RunOptions* options, std::string* error) {
    const bool toStandardOutput = options->output == kStandardStream;
    if (options->input == kStandardStream && isatty(STDIN_FILENO)) {
        *error = "INPUT - reads standard input, which is a terminal: pipe a picture in or name a "
                 "file (./- is a file called -)";
        return false;
    }
    if (toStandardOutput && isatty(STDOUT_FILENO)) {
        *error = "OUTPUT - writes to standard output, which is a terminal: redirect it or name a "
                 "file (./- is a file called -)";
        return false;
    }
    if (toStandardOutput) {
        if (Given(command, "--format")) return true;
        *error = "OUTPUT - (standard output) needs --format png, tiff or jpeg";
        return false;
    }
    if (Given(command, "--format")) {
        *error = "--format applies to standard output (OUTPUT -) only: a file's format follows "
                 "its extension";
        return false;
    }
    if (FormatFromExtension(options->output, &options->outputFormat)) return true;
    *error = "OUTPUT " + options->output + " has no known extension: name it " + kKnownExtensions +
             " (or - with --format for standard output)";
    return false;
}

// What CLI11 does not check: --threshold choosing the float smoothing, the kernel file and the
// kernel's divisor, OUTPUT's format, and the rules on values.
bool Finish(const CLI::App& command, RunOptions* options, std::string* error) {
    if (Given(command, "--threshold")) options->floatSmoothing = true;
    if (options->command == Command::kConvolve) {
        if (!options->kernelFile.empty() &&
            !ReadKernelFile(options->kernelFile, &options->kernel, error))
            return false;
        if (!CheckKernelDivisor(options->kernel, options->divisor, error)) return false;
    }
    if (IsFilterCommand(options->command) && !SettleStandardStreams(command, options, error))
        return false;
    for (const ValueRuleBetweenOptions& rule : RulesOnValues())
        if ((rule.commands & Bit(options->command)) != 0 && !rule.holds(*options, command)) {
            *error = rule.text;
            return false;
        }
    return true;
}

}  // namespace

// A negative radius means that none was given; 0 cannot be the marker because it is a valid
// radius, a window of one sample. The default depends on the command, so options.command must be
// set before the call.
int EffectiveRadius(const RunOptions& options) {
    if (options.radius >= 0) return options.radius;
    return options.command == Command::kMedian ? kDefaultMedianRadius : kDefaultSmoothRadius;
}

// Here 0 can mean that no count was given, since --threads accepts only 1 and up. The demo uses a
// fixed count, and the other commands what AllCores() returns.
int ThreadsToUse(const RunOptions& options) {
    if (options.threads != 0) return options.threads;
    return options.command == Command::kDemo ? kDemoThreads : AllCores();
}

// Smoothing counts only with floatSmoothing set, which for --threshold alone happens in Finish, so
// the answer holds once ParseRunOptions has succeeded.
bool TakesFloatSamples(const RunOptions& options) {
    return options.command == Command::kDiffuse ||
           (options.command == Command::kSmooth && options.floatSmoothing);
}

bool ParseRunOptions(int argc, char** argv, RunOptions* options, std::string* error) {
    *options = RunOptions{};
    CLI::App tool("", "quorvane-run");
    BuildCommandLine(tool, options);
    try {
        tool.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {  // COMMAND --help
        options->helpTopic = options->command;
        options->command = Command::kHelp;
        return true;
    } catch (const CLI::CallForAllHelp&) {  // --help before any command
        if (!tool.remaining().empty()) {  // CLI11 answers --help before it looks at stray words
            *error = "unknown command " + tool.remaining().front();
            return false;
        }
        options->command = Command::kHelp;
        return true;
    } catch (const CLI::ParseError& failure) {
        *error = CommandLineError(tool, failure);
        return false;
    }
    return Finish(*SelectedCommand(tool), options, error);
}

void PrintHelp(Command topic) {
    RunOptions unused;
    CLI::App tool("", "quorvane-run");
    BuildCommandLine(tool, &unused);
    const CLI::App& about =
        topic == Command::kHelp ? tool : *tool.get_subcommand(InfoOf(topic).name);
    std::fputs(tool.get_formatter()->make_help(&about, "", CLI::AppFormatMode::Normal).c_str(),
               stdout);
}

void PrintHelpPointer(std::FILE* stream, Command command) {
    if (command == Command::kHelp)
        std::fprintf(stream, "Try 'quorvane-run --help' for the commands and their options.\n");
    else
        std::fprintf(stream, "Try 'quorvane-run %s --help' for its options.\n",
                     InfoOf(command).name);
}

}  // namespace quorvane_run
