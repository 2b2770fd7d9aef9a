// The command-line host's options and messages: every bad command line, file and module gives
// its one line and exit code and writes nothing, a routine the module does not install is
// reported, the demo, --time, and the help's commands, values and defaults.
#include "tests/support/tool_fixture.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "tools/run_options.h"

namespace {

using namespace tool_testing;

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
        EXPECT_EQ(run.errors.rfind("quorvane-run: ", 0), 0u) << shown << ": the error comes first\n"
                                                             << run.errors;
        const std::string pointer = run.errors.substr(run.errors.find('\n') + 1);
        EXPECT_EQ(pointer.rfind("Try 'quorvane-run ", 0), 0u)
            << shown << ": then where the help is\n"
            << run.errors;
        EXPECT_NE(pointer.find(" --help' "), std::string::npos) << shown << "\n" << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 2) << shown << "\n"
                                                                             << run.errors;
        EXPECT_FALSE(fs::exists(out)) << shown;
    }
}

// Each kind of bad command line in its own words: the first line says exactly what is wrong.
TEST_F(ToolTest, BadCommandLinesSayWhatIsWrong) {
    WritePicture("in.png", RandomPicture(8, 8, 1, 8, 8));
    const std::string in = File("in.png"), out = File("out.png");
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::string radius = "a whole number in 0..32767";
    const std::vector<Case> cases = {
        {{}, "no command given"},
        {{"sharpen", in, out}, "unknown command sharpen"},
        {{"sharpen", "--help"}, "unknown command sharpen"},
        {{"median", in}, "INPUT and OUTPUT are needed"},
        {{"median", in, out, "extra.png"}, "unexpected argument extra.png"},
        {{"median", "--colour", "red", in, out}, "unknown option --colour"},
        {{"median", "--divisor=3", in, out}, "option --divisor does not apply to median"},
        {{"demo", "--border", "zero"}, "option --border does not apply to demo"},
        {{"median", "--radius"}, "option --radius needs a value: " + radius},
        {{"median", "--radius", "--border", "zero", in, out}, "option --radius needs a value: " + radius},
        {{"demo", "--out"}, "option --out needs a value: a directory name"},
        {{"smooth", "--float=yes", in, out}, "option --float takes no value"},
        {{"median", "--radius", "32768", in, out}, "bad value '32768' for --radius: must be " + radius},
        {{"median", "--radius", "0x10", in, out}, "bad value '0x10' for --radius: must be " + radius},
        {{"median", "--radius", "true", in, out}, "bad value 'true' for --radius: must be " + radius},
        {{"median", "--border", "1", in, out},
         "bad value '1' for --border: must be replicate, mirror or zero"},
        {{"diffuse", "--time-step", "1e-400", in, out},
         "bad value '1e-400' for --time-step: must be a number above 0 and at most 0.25"},
        {{"diffuse", "--tensor-scale", "nan", in, out},
         "bad value 'nan' for --tensor-scale: must be a number in 0..50"},
        {{"convolve", "--kernel", "box:3x", in, out},
         "bad value 'box:3x' for --kernel: must be box:W, box:WxH or disc:D with sides in 1..1023, "
         "or up to 1023 rows of up to 1023 weights in 0..255 such as 1,2,1;2,4,2;1,2,1"},
        {{"smooth", "--threshold", "5", "--weights", "box:3", in, out},
         "--weights belongs to the 16-bit smoothing, --float and --threshold to the float one"},
        {{"smooth", "--threshold", "5", "--radius", "2048", in, out},
         "--radius of the float smoothing must lie in 0..2047 (its histogram counts stay exact up "
         "to there)"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.arguments) shown += a + " ";
        const ToolRun run = Run(c.arguments);
        EXPECT_EQ(run.exitCode, 2) << shown << "\n" << run.errors;
        EXPECT_EQ(run.errors.substr(0, run.errors.find('\n')), "quorvane-run: " + c.message) << shown;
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
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1)
            << "one line: " << run.errors;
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
        {{"median"}, "in8.png", 22},    {{"median"}, "in16.png", 71},
        {{"smooth"}, "in8.png", 154},   {{"smooth", "--float"}, "in16.png", 153},
        {{"convolve"}, "in8.png", 106}, {{"diffuse"}, "in16.png", 172},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(),
                         {"--module", QUORVANE_EMPTY_MODULE_PATH, File(c.input), File("out.png")});
        const ToolRun run = Run(FitScale(arguments));
        EXPECT_EQ(run.exitCode, 1) << run.errors;
        EXPECT_NE(run.errors.find("filter slot " + std::to_string(c.slot) + " ("),
                  std::string::npos)
            << run.errors;
        EXPECT_NE(run.errors.find("is not installed"), std::string::npos) << run.errors;
        EXPECT_FALSE(fs::exists(File("out.png"))) << run.errors;
    }
    const ToolRun demo =
        Run({"demo", "--module", QUORVANE_EMPTY_MODULE_PATH, "--out", File("demo")});
    ASSERT_EQ(demo.exitCode, 0) << demo.errors;
    const std::string table = ReadFile(File("stdout.txt"));
    for (const char* slot : {" 22 ", " 71 ", " 154 ", " 153 ", " 106 ", " 172 "})
        EXPECT_NE(table.find(slot), std::string::npos) << slot << "\n" << table;
    const std::string sheet = "contact_sheet.png\n";
    EXPECT_EQ(table.find(".png\n"), table.find(sheet) + sheet.size() - 5)
        << "only the sheet is listed\n"
        << table;
    EXPECT_TRUE(fs::exists(File("demo/input.png")));
    EXPECT_TRUE(fs::exists(File("demo/contact_sheet.png")));
}

TEST_F(ToolTest, HelpListsEveryCommand) {
    const ToolRun run = Run({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    const std::string help = ReadFile(File("stdout.txt"));
    for (const char* word : {"median", "smooth", "convolve", "diffuse", "demo", "--border",
                             "--threads", "round(v * 32768 / 65535)", "lockstep"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

// The demo writes the scene, a result per installed routine and the contact sheet, and lists
// every routine in its table.
TEST_F(ToolTest, DemoWritesItsPicturesAndTable) {
    const ToolRun run = Run({"demo", "--out", File("demo")});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string table = ReadFile(File("stdout.txt"));
    for (const char* routine : {"median8 r1", "median16 r5", "smooth16", "smoothfloat r15",
                                "convolve disc15", "diffuse edge"})
        EXPECT_NE(table.find(routine), std::string::npos) << routine;
    for (const char* file : {"input.png", "median8_r1.png", "contact_sheet.png"})
        EXPECT_TRUE(fs::exists(File("demo/" + std::string(file)))) << file;
    // Every row of the table between its heading and the contact sheet line names a result
    // that was written, or says that its routine is not installed.
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = table.find('\n', start)) != std::string::npos;
         start = end + 1)
        lines.push_back(table.substr(start, end - start));
    ASSERT_GE(lines.size(), 4u);
    for (size_t i = 2; i + 1 < lines.size(); ++i) {
        const size_t path = lines[i].find(File("demo"));
        if (lines[i].find("not installed") != std::string::npos) continue;
        ASSERT_NE(path, std::string::npos) << lines[i];
        EXPECT_TRUE(fs::exists(lines[i].substr(path))) << lines[i];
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
        {{"median", "in16.tif", "out.jpg"},
         1,
         "JPEG holds 8-bit samples, not 16-bit ones (--depth 8 converts"},
        {{"median", "--depth", "16", "in8.png", "out.jpg"},
         1,
         "JPEG holds 8-bit samples, not 16-bit ones"},
        {{"smooth", "--float", "float.tif", "out.png"},
         1,
         "PNG holds 8- or 16-bit samples, not float ones (--depth 8 or --depth 16 converts"},
        {{"diffuse", "float.tif", "out.jpg"}, 1, "JPEG holds 8-bit samples, not float ones"},
        {{"median", "float.tif", "out.tif"},
         1,
         "16-bit median takes 8- or 16-bit samples: a float picture needs --depth 16"},
        {{"smooth", "float.tif", "out.tif"},
         1,
         "range-weighted smoothing takes 8- or 16-bit samples"},
        {{"convolve", "float.tif", "out.tif"}, 1, "convolution takes 8- or 16-bit samples"},
        {{"median", "rgba.png", "out.jpg"}, 1, "JPEG holds gray or RGB, not RGBA"},
        {{"median", "--depth", "8", "rgba.png", "out.jpeg"}, 1, "JPEG holds gray or RGB, not RGBA"},
        {{"median", "four_bit.tif", "out.png"}, 1, "4-bit unsigned samples are not taken"},
        {{"median", "signed.tif", "out.png"}, 1, "16-bit signed samples are not taken"},
        {{"median", "in8.png", "out.bmp"},
         2,
         "OUTPUT " + File("out.bmp") + " has no known extension"},
        {{"median", "in8.png", "out"},
         2,
         "has no known extension: name it .png, .tif, .tiff, .jpg or .jpeg"},
        {{"median", "--compress", "lzw", "in8.png", "out.png"},
         2,
         "--compress applies to TIFF output"},
        {{"median", "--quality", "50", "in8.png", "out.tif"},
         2,
         "--quality applies to JPEG output"},
        {{"median", "in8.png", "-"},
         2,
         "OUTPUT - (standard output) needs --format png, tiff or jpeg"},
        {{"median", "--format", "png", "in8.png", "out.png"},
         2,
         "--format applies to standard output (OUTPUT -) only"},
        {{"median", "--format", "gif", "in8.png", "-"},
         2,
         "bad value 'gif' for --format: must be png, tiff or jpeg"},
        {{"median", "--png-level", "1", "in8.png", "out.tif"},
         2,
         "--png-level applies to PNG output"},
        {{"median", "--png-level", "10", "in8.png", "out.png"},
         2,
         "for --png-level: must be a whole number in 0..9"},
        {{"median", "--depth", "12", "in8.png", "out.png"},
         2,
         "bad value '12' for --depth: must be 8 or 16"},
        {{"median", "--quality", "101", "in8.png", "out.jpg"},
         2,
         "for --quality: must be a whole number in 1..100"},
        {{"median", "--compress", "zip", "in8.png", "out.tif"},
         2,
         "for --compress: must be none, deflate or lzw"},
        {{"median", "--time=yes", "in8.png", "out.png"}, 2, "option --time takes no value"},
        {{"median", "in8.png", "--depth"}, 2, "option --depth needs a value: 8 or 16"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        for (std::string& argument : arguments)
            if (argument[0] != '-' &&
                (argument.find('.') != std::string::npos || argument == "out"))
                argument = File(argument);
        std::string shown;
        for (const auto& a : c.arguments) shown += a + " ";
        const ToolRun run = Run(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << shown << "\n" << run.errors;
        const std::string first = run.errors.substr(0, run.errors.find('\n'));
        EXPECT_EQ(first.rfind("quorvane-run: ", 0), 0u) << shown << "\n" << run.errors;
        EXPECT_NE(first.find(c.message), std::string::npos) << shown << "\n" << run.errors;
        const size_t lines = size_t(std::count(run.errors.begin(), run.errors.end(), '\n'));
        if (c.exitCode == 1)
            EXPECT_EQ(lines, 1u) << shown << "\n" << run.errors;
        else
            EXPECT_EQ(run.errors.substr(first.size() + 1),
                      "Try 'quorvane-run median --help' for its options.\n")
                << shown;
        EXPECT_EQ(Files(), inputs) << shown << ": something was written";
    }
}

// --time: one line on standard error with the filtering's wall time, the routine's own time and
// the bands and channels it sums, the rate and the thread count; the result is the same as
// without it.
TEST_F(ToolTest, TimeReportsTheRoutineCalls) {
    WritePicture("in.png", RandomPicture(30, 20, 3, 16, 1201));
    const ToolRun plain =
        Run(FitScale({"median", "--threads", "2", File("in.png"), File("plain.png")}));
    const ToolRun timed =
        Run(FitScale({"median", "--time", "--threads", "2", File("in.png"), File("timed.png")}));
    if (plain.errors.find("not installed") != std::string::npos) GTEST_SKIP() << plain.errors;
    ASSERT_EQ(plain.exitCode, 0) << plain.errors;
    ASSERT_EQ(timed.exitCode, 0) << timed.errors;
    EXPECT_EQ(plain.errors, "");
    EXPECT_EQ(std::count(timed.errors.begin(), timed.errors.end(), '\n'), 1) << timed.errors;
    for (const char* part :
         {"16-bit median (filter slot 71): ", " ms filtering (wall time); ",
          " ms inside the routine calls, summed over 2 bands x 3 channels (6 calls); ",
          " Mpix/s; 2 threads\n"})
        EXPECT_NE(timed.errors.find(part), std::string::npos) << part << "\n" << timed.errors;
    EXPECT_EQ(ReadFile(File("plain.png")), ReadFile(File("timed.png")));
    EXPECT_EQ(ReadFile(File("stdout.txt")), "");
}

// The help text shows each option's values and default as the parser holds them.
TEST_F(ToolTest, HelpShowsTheValuesAndDefaultOfEachOption) {
    ASSERT_EQ(Run({"--help"}).exitCode, 0);
    std::string help;  // with every run of spaces and line breaks made one space
    for (const char c : ReadFile(File("stdout.txt")))
        if (!(std::isspace(static_cast<unsigned char>(c)) && !help.empty() && help.back() == ' '))
            help += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
    for (const char* text :
         {"--radius R the window reaches R samples beyond its centre on each side.",
          "must fit in the tool's limit of 2048 MiB per plane",
          "needs a picture far smaller; a whole number in 0..32767 (default 2)",
          "a whole number in 0..32767 (default 3)",
          "--quality Q the quality of a JPEG output; a whole number in 1..100 (default 92)",
          "--compress METHOD the compression of a TIFF output; none, deflate or lzw (default none)",
          "8 or 16 (default the picture's own)", "--time print on standard error",
          "a number above 0 and at most 0.25 (default 0.2)", "(default gaussian:12)",
          "(default box:3)", "replicate, mirror or zero (default replicate)",
          "a whole number in 1..1024 (default every CPU the process may run on)",
          "--png-level L zlib's compression level of a PNG output",
          "a whole number in 0..9 (default 2)", "a whole number in 1..1024 (default 1)",
          "--radius of the float smoothing must lie in 0..2047"})
        EXPECT_NE(help.find(text), std::string::npos) << text;
}

// COMMAND --help: that command's usage and options with its own defaults, the options every
// filter command takes, its notes, and nothing of the other commands; `help` is `--help`.
TEST_F(ToolTest, CommandHelpShowsThatCommandsOptionsOnly) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> shown, notShown;
    };
    const std::vector<Case> cases = {
        {{"median", "--help"},
         {"usage: quorvane-run median [options] INPUT OUTPUT", "--radius R", "(default 2)",
          "--border RULE", "--quality Q", "note: --quality applies to JPEG output"},
         {"--kernel", "--out", "Sample scales", "convolve"}},
        {{"smooth", "-h"},
         {"--weights SHAPE:W", "(default 3)", "note: --weights belongs to the 16-bit smoothing"},
         {"0..32767 (default 2)", "--iterations"}},
        {{"demo", "--help"},
         {"usage: quorvane-run demo [--out DIR]", "--out DIR", "a whole number in 1..1024 (default 1)"},
         {"--border", "every CPU", "--png-level", "Options of every filter command"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        ASSERT_EQ(Run(c.arguments).exitCode, 0);
        std::string help;  // with every run of spaces and line breaks made one space
        for (const char ch : ReadFile(File("stdout.txt")))
            if (!(std::isspace(static_cast<unsigned char>(ch)) && !help.empty() && help.back() == ' '))
                help += std::isspace(static_cast<unsigned char>(ch)) ? ' ' : ch;
        for (const std::string& text : c.shown) EXPECT_NE(help.find(text), std::string::npos) << text;
        for (const std::string& text : c.notShown)
            EXPECT_EQ(help.find(text), std::string::npos) << text;
    }
    ASSERT_EQ(Run({"--help"}).exitCode, 0);
    const std::string whole = ReadFile(File("stdout.txt"));
    ASSERT_EQ(Run({"help"}).exitCode, 0);
    EXPECT_EQ(ReadFile(File("stdout.txt")), whole);
}

// Values as they are written: whole numbers in base 10 (010 is ten), the last of a repeated
// option, a real number rounded once to the nearest double (this one lies just above a
// midpoint between two doubles, which a conversion through long double rounds down), and
// --threshold choosing the float smoothing.
TEST(ToolOptions, ValuesAreReadAsWritten) {
    const char* const kJustAboveAMidpoint = "0.1250000000000000138778936869328635428378";
    struct Case {
        std::vector<std::string> arguments;
        std::function<void(const quorvane_run::RunOptions&)> check;
    };
    const std::vector<Case> cases = {
        {{"median", "--radius", "010"}, [](const auto& o) { EXPECT_EQ(o.radius, 10); }},
        {{"median", "--radius", "4", "--radius=6"}, [](const auto& o) { EXPECT_EQ(o.radius, 6); }},
        {{"convolve", "--divisor", "4294967295"},
         [](const auto& o) { EXPECT_EQ(o.divisor, 4294967295u); }},
        {{"diffuse", "--time-step", kJustAboveAMidpoint},
         [&](const auto& o) { EXPECT_EQ(o.timeStep, std::strtod(kJustAboveAMidpoint, nullptr)); }},
        {{"smooth", "--threshold", "7"},
         [](const auto& o) {
             EXPECT_TRUE(o.floatSmoothing);
             EXPECT_EQ(o.threshold, 7);
         }},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = {"quorvane-run"};
        words.insert(words.end(), c.arguments.begin(), c.arguments.end());
        words.insert(words.end(), {"in.png", "out.png"});
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        quorvane_run::RunOptions options;
        std::string error;
        ASSERT_TRUE(quorvane_run::ParseRunOptions(int(argv.size()), argv.data(), &options, &error))
            << c.arguments[0] << ": " << error;
        c.check(options);
    }
}

}  // namespace
