// The convolve command's own kernels: rows of weights inline and from a file against the
// convolution written out here, both forms giving the same file, and every kernel the routine
// cannot take refused with its line.
#include "tests/support/tool_fixture.h"

#include <algorithm>
#include <fstream>

#include "tools/convolution_kernels.h"

namespace {

using namespace tool_testing;

using Weights = std::vector<std::vector<int>>;

// The convolution by its definition: the kernel laid on the picture as written, its row kh / 2
// and column kw / 2 on the output sample, edges replicated, the sum divided by the divisor and
// rounded half up. 16-bit samples go in and come out unchanged (--scale none); 8-bit ones on
// the module's scale, a result past full scale coming back as 255.
Picture PlainConvolution(const Picture& input, const Weights& weights, uint64_t divisor) {
    Picture expected = input;
    const int kh = int(weights.size()), kw = int(weights[0].size());
    for (int channel = 0; channel < input.channels; ++channel)
        for (int y = 0; y < input.height; ++y)
            for (int x = 0; x < input.width; ++x) {
                uint64_t sum = 0;
                for (int k = 0; k < kh; ++k)
                    for (int m = 0; m < kw; ++m) {
                        const uint16_t sample =
                            input.at(std::clamp(y + k - kh / 2, 0, input.height - 1),
                                     std::clamp(x + m - kw / 2, 0, input.width - 1), channel);
                        sum += uint64_t(weights[size_t(k)][size_t(m)]) *
                               (input.depth == 16 ? sample : ToRoutine<uint16_t>(sample, 255));
                    }
                const auto result = uint16_t((sum + divisor / 2) / divisor);
                expected.at(y, x, channel) =
                    input.depth == 16 ? result : FromRoutine(result, 255);
            }
    return expected;
}

// A 3 x 3 binomial kernel inline on a 12-bit TIFF, and from a file an even-sized kernel whose
// anchor lies off its middle, with a divisor that brightens an 8-bit RGB picture past white.
TEST_F(ToolTest, OwnKernelsEqualTheConvolutionWrittenOut) {
    Picture twelveBit = RandomPicture(37, 23, 1, 16, 3001);
    for (uint16_t& sample : twelveBit.samples) sample &= 0x0FFF;
    WriteTiff(File("twelve.tif"), twelveBit, {});
    WritePicture("rgb.png", RandomPicture(29, 17, 3, 8, 3002));
    std::ofstream(File("uneven.txt")) << "3 0 0 7\n0 1 0 0\n";
    struct Case {
        std::vector<std::string> options;
        std::string input, output;
        Weights weights;
        uint64_t divisor;
    };
    const std::vector<Case> cases = {
        {{"--kernel", "1,2,1;2,4,2;1,2,1"},
         "twelve.tif",
         "binomial.tif",
         {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}},
         16},
        {{"--kernel-file", File("uneven.txt"), "--divisor", "6"},
         "rgb.png",
         "uneven.png",
         {{3, 0, 0, 7}, {0, 1, 0, 0}},
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> arguments = {"convolve"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), {File(c.input), File(c.output)});
        const ToolRun run = Run(arguments);
        if (run.errors.find("not installed") != std::string::npos) GTEST_SKIP() << run.errors;
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const bool tiff = c.input == "twelve.tif";
        const Picture input = tiff ? twelveBit : ReadPicture(c.input);
        const Picture output = tiff ? ReadTiff(File(c.output)).picture : ReadPicture(c.output);
        ExpectSameSamples(output, PlainConvolution(input, c.weights, c.divisor), c.output);
    }
}

// A kernel file with comments, blank lines, CRLF line ends and both separators gives the file
// the same rows give inline, byte for byte.
TEST_F(ToolTest, KernelFileAndInlineRowsGiveTheSameFile) {
    WritePicture("in.png", RandomPicture(21, 19, 2, 8, 3003));
    std::ofstream(File("binomial.txt"), std::ios::binary)
        << "# binomial, 3 x 3\r\n1 2 1\r\n\r\n  2, 4 ,2   # the middle row\n# done\n1,2,1";
    const ToolRun fromRows =
        Run({"convolve", "--kernel", "1 2 1; 2,4,2;1,2,1", File("in.png"), File("inline.png")});
    if (fromRows.errors.find("not installed") != std::string::npos) GTEST_SKIP() << fromRows.errors;
    ASSERT_EQ(fromRows.exitCode, 0) << fromRows.errors;
    const ToolRun file = Run({"convolve", "--kernel-file", File("binomial.txt"), File("in.png"),
                              File("from_file.png")});
    ASSERT_EQ(file.exitCode, 0) << file.errors;
    EXPECT_EQ(ReadFile(File("inline.png")), ReadFile(File("from_file.png")));
}

// Each kernel the routine cannot take, or the tool does not read: exit 2, the line saying
// what is wrong, the pointer to the help, no output.
TEST_F(ToolTest, KernelsOutsideTheRoutinesLimitsAreRefused) {
    WritePicture("in.png", RandomPicture(8, 8, 1, 8, 3004));
    std::string wideRow = "1", tallRows = "1";
    for (int i = 0; i < 1023; ++i) wideRow += ",1", tallRows += ";1";
    std::ofstream(File("comments.txt")) << "# nothing but a comment\n\n";
    std::ofstream(File("fraction.txt")) << "1 2 1\n# a comment\n2 1.5 2\n";
    std::ofstream(File("ragged.txt")) << "# binomial\n1 2 1\n\n2 4\n";
    std::ofstream(File("huge.txt")) << std::string(quorvane_run::kMaximumKernelFileBytes + 1, ' ');
    struct Case {
        std::vector<std::string> options;
        std::string message;
    };
    const std::string k = File("comments.txt"), f = File("fraction.txt"), r = File("ragged.txt"),
                      h = File("huge.txt"), missing = File("missing.txt");
    const std::vector<Case> cases = {
        {{"--kernel", "1,2;3"},
         "bad value '1,2;3' for --kernel: row 2 has 1 weight, row 1 has 2: every row needs as "
         "many"},
        {{"--kernel", "1,256"},
         "bad value '1,256' for --kernel: row 1 holds '256': weights are whole numbers in 0..255"},
        {{"--kernel", "1,,2"}, "bad value '1,,2' for --kernel: row 1 has a comma with no weight "
                               "before it"},
        {{"--kernel", "1,2,"}, "bad value '1,2,' for --kernel: row 1 ends with a comma"},
        {{"--kernel", "1,2;"}, "bad value '1,2;' for --kernel: row 2 has no weight"},
        {{"--kernel", wideRow},
         "bad value '" + wideRow.substr(0, 60) + "...' for --kernel: row 1 has more than 1023 "
         "weights, the most a kernel row takes"},
        {{"--kernel", tallRows},
         "bad value '" + tallRows.substr(0, 60) + "...' for --kernel: more than 1023 rows of "
         "weights, the most a kernel takes"},
        {{"--kernel", "0,0;0,0"},
         "the kernel's weights are all 0, so the sum of the weights cannot be its divisor (the "
         "routine would copy the picture): give --divisor"},
        {{"--kernel", "box:3", "--divisor", "4"},
         "--divisor 4 is too small for the kernel's weights, which sum to 9: a result could pass "
         "65535, the most a 16-bit sample holds; the divisor must be at least 5"},
        // An even sum: half of it is not enough, since (4 x 32768 + 1) / 2 passes 65535.
        {{"--kernel", "1,2,1", "--divisor", "2"},
         "--divisor 2 is too small for the kernel's weights, which sum to 4: a result could pass "
         "65535, the most a 16-bit sample holds; the divisor must be at least 3"},
        {{"--kernel-file", missing},
         "cannot open kernel file " + missing + ": No such file or directory"},
        {{"--kernel-file", k},
         "kernel file " + k + " holds no weights (one row of weights per line)"},
        {{"--kernel-file", f},
         "kernel file " + f + ": line 3 holds '1.5': weights are whole numbers in 0..255"},
        {{"--kernel-file", r},
         "kernel file " + r + ": line 4 has 2 weights, line 2 has 3: every row needs as many"},
        {{"--kernel-file", h},
         "kernel file " + h + " holds more than 8 MiB, far more than a kernel of 1023 x 1023 "
                              "weights takes"},
        {{"--kernel", "box:3", "--kernel-file", k},
         "--kernel and --kernel-file each give the kernel: give one of them"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"convolve"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), {File("in.png"), File("out.png")});
        const ToolRun run = Run(arguments);
        const std::string shown = c.options.front() + " " + c.options[1].substr(0, 40);
        EXPECT_EQ(run.exitCode, 2) << shown << "\n" << run.errors;
        const std::string first = run.errors.substr(0, run.errors.find('\n'));
        EXPECT_EQ(first, "quorvane-run: " + c.message) << shown;
        EXPECT_EQ(run.errors.substr(first.size() + 1),
                  "Try 'quorvane-run convolve --help' for its options.\n")
            << shown;
        EXPECT_FALSE(fs::exists(File("out.png"))) << shown;
    }
}

// The smallest divisor is the first with which the largest result, (sum x 32768 + d / 2) / d,
// stays within 16 bits: against a search one divisor at a time for small sums, and at the
// edge for the largest kernel's.
TEST(ConvolutionKernels, SmallestDivisorIsTheFirstThatKeepsResultsWithin16Bits) {
    auto largest = [](uint64_t sum, uint64_t d) { return (sum * 32768 + d / 2) / d; };
    for (uint64_t sum = 0; sum <= 700; ++sum) {
        uint64_t first = 1;
        while (largest(sum, first) > 65535) ++first;
        EXPECT_EQ(quorvane_run::SmallestDivisor(sum), first) << "weights summing to " << sum;
    }
    const uint64_t heaviest = 255ull * 1023 * 1023;
    const uint64_t smallest = quorvane_run::SmallestDivisor(heaviest);
    EXPECT_LE(largest(heaviest, smallest), 65535u);
    EXPECT_GT(largest(heaviest, smallest - 1), 65535u);
}

}  // namespace
