// `cmake --install` of the Linux build into a temporary prefix, the prefix then moved as a
// whole: the installed quorvane-run must find the installed module through the path relative
// to itself, give the median of a picture as the sort-based reference has it, and print the
// project's version. With the moved module taken away it must fail, which shows that it never
// reached back into the build folder.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/reference/median_reference.h"
#include "tests/support/planes.h"
#include "tools/picture.h"
#include "tools/png_files.h"

namespace {

namespace fs = std::filesystem;

struct CommandResult {
    int exitCode = -1;
    std::string output;  // standard output and standard error
};

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    size_t length = 0;
    while ((length = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, length);
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

quorvane_run::Picture RandomGrayPicture(int width, int height, uint64_t seed) {
    quorvane_run::Picture picture = quorvane_run::BlankPicture(width, height, 1, 8);
    testing_support::Random random(seed);
    for (uint16_t& sample : picture.samples) sample = uint16_t(random.Next() % 256);
    return picture;
}

// The tool's default border replicates the edge samples into the margin.
std::vector<uint8_t> ReplicatedMedian(const quorvane_run::Picture& picture, int radius) {
    auto sampleAt = [&](int y, int x) {
        return uint8_t(picture.at(std::clamp(y, 0, picture.height - 1),
                                  std::clamp(x, 0, picture.width - 1), 0));
    };
    return reference::MedianBySorting<uint8_t>(sampleAt, picture.height, picture.width, radius);
}

TEST(InstalledTool, FindsItsModuleAfterThePrefixMoves) {
    const fs::path work = QUORVANE_INSTALL_TEST_DIR;
    fs::remove_all(work);
    fs::create_directories(work);
    const fs::path staged = work / "staged", moved = work / "moved";

    const CommandResult install =
        RunCommand(Quoted(QUORVANE_CMAKE_COMMAND) + " --install " + Quoted(QUORVANE_BUILD_DIR) +
                   " --prefix " + Quoted(staged.string()));
    ASSERT_EQ(install.exitCode, 0) << install.output;
    fs::rename(staged, moved);

    const fs::path tool = moved / QUORVANE_TOOL_IN_PREFIX;
    const fs::path module = moved / QUORVANE_MODULE_IN_PREFIX;
    ASSERT_TRUE(fs::is_regular_file(tool)) << tool;
    ASSERT_TRUE(fs::is_regular_file(module)) << module;

    const CommandResult version = RunCommand(Quoted(tool.string()) + " --version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output, "quorvane-run " QUORVANE_PROJECT_VERSION "\n");

    // 8-bit gray, radius 3: the median's sorting tiles, with margins on every side.
    const quorvane_run::Picture input = RandomGrayPicture(37, 23, 0x1A57A11u);
    const fs::path inputFile = work / "input.png", outputFile = work / "median.png";
    std::string error;
    ASSERT_TRUE(quorvane_run::WritePngInPlace(inputFile.string(), input, &error)) << error;
    const std::string median = Quoted(tool.string()) + " median --radius 3 --threads 2 " +
                               Quoted(inputFile.string()) + " " + Quoted(outputFile.string());
    const CommandResult run = RunCommand(median);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    quorvane_run::Picture output;
    ASSERT_TRUE(quorvane_run::ReadPng(outputFile.string(), &output, &error)) << error;
    ASSERT_EQ(output.width, input.width);
    ASSERT_EQ(output.height, input.height);
    ASSERT_EQ(output.channels, 1);
    ASSERT_EQ(output.depth, 8);
    const std::vector<uint8_t> expected = ReplicatedMedian(input, 3);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), output.samples.begin()))
        << "the installed tool's median differs from the reference";

    fs::remove(module);
    fs::remove(outputFile);
    const CommandResult withoutModule = RunCommand(median);
    EXPECT_EQ(withoutModule.exitCode, 1) << withoutModule.output;
    EXPECT_NE(withoutModule.output.find("cannot open module"), std::string::npos)
        << withoutModule.output;
    EXPECT_FALSE(fs::exists(outputFile));
}

}  // namespace
