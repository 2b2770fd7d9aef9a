// The command-line host's limits and its conduct while it works: files whose headers announce
// more than they hold fail in memory bounded by the file, wide pictures up to the pixel limit
// are read and the limit is named, 1-bit TIFF reads as 0 and 255, a signal during the write
// leaves no partial file, the PNG level, and the default thread count from the CPUs the process
// may run on.
#include "tests/support/tool_fixture.h"

#include <fcntl.h>
#include <png.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

extern char** environ;

namespace {

using namespace tool_testing;

// Starts the tool with its output dropped and its errors into the file `errors`; the process id.
pid_t Spawn(const std::string& errors, const std::vector<std::string>& arguments) {
    std::vector<std::string> words = {QUORVANE_RUN_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs the tool to its end; *peakKilobytes receives its largest resident size.
ToolRun RunMeasured(const std::string& errors, const std::vector<std::string>& arguments,
                    long* peakKilobytes) {
    const pid_t pid = Spawn(errors, arguments);
    int status = 0;
    struct rusage usage = {};
    ToolRun run;
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.errors = ReadFile(errors);
    *peakKilobytes = usage.ru_maxrss;
    return run;
}

// ---------------------------------------------------------------------------------------------
// Files whose header announces a picture far larger than the file holds.

void AppendBigEndian(std::string* bytes, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes->push_back(char((value >> shift) & 0xFF));
}

void AppendChunk(std::string* file, const char* type, const std::string& data) {
    AppendBigEndian(file, uint32_t(data.size()));
    const std::string typed = std::string(type, 4) + data;
    *file += typed;
    AppendBigEndian(file, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                                         uInt(typed.size()))));
}

// A PNG whose header announces width x height but whose one IDAT chunk holds `rows` rows of
// zeros (each with its filter byte), compressed by zlib.
std::string ShortPng(uint32_t width, uint32_t height, int depth, int colorType, bool interlaced,
                     size_t rowBytes, int rows) {
    std::string header;
    AppendBigEndian(&header, width);
    AppendBigEndian(&header, height);
    header += char(depth), header += char(colorType), header += '\0', header += '\0';
    header += char(interlaced ? 1 : 0);
    const std::string raw(size_t(rows) * (rowBytes + 1), '\0');
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::string packed(packedSize, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
             reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    packed.resize(packedSize);
    std::string file = "\x89PNG\r\n\x1a\n";
    AppendChunk(&file, "IHDR", header);
    AppendChunk(&file, "IDAT", packed);
    AppendChunk(&file, "IEND", "");
    return file;
}

// A TIFF made by libtiff of width x height RGBA float samples, in strips of 64 rows or tiles of
// 256 x 256, of which only the first is written: the directory announces the rest. With
// wholePageFirst, a whole 4 x 4 gray page comes before it.
void WriteShortTiff(const std::string& path, uint32_t width, uint32_t height, bool tiled,
                    bool wholePageFirst = false) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    if (wholePageFirst) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(4));
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(4));
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_PAGE));
        const uint8_t row[4] = {1, 2, 3, 4};
        for (uint32_t y = 0; y < 4; ++y)
            EXPECT_EQ(TIFFWriteScanline(tiff, const_cast<uint8_t*>(row), y, 0), 1);
        EXPECT_EQ(TIFFWriteDirectory(tiff), 1);
    }
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(4));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(32));
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
    if (tiled) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, uint32_t(256));
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, uint32_t(256));
        std::vector<uint8_t> tile(size_t(TIFFTileSize(tiff)), 0);
        EXPECT_GE(TIFFWriteTile(tiff, tile.data(), 0, 0, 0, 0), 0);
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(64));
        std::vector<uint8_t> row(size_t(TIFFScanlineSize(tiff)), 0);
        EXPECT_EQ(TIFFWriteScanline(tiff, row.data(), 0, 0), 1);
    }
    EXPECT_EQ(TIFFWriteDirectory(tiff), 1);
    TIFFClose(tiff);
}

// Each file fails with one line, and the tool's memory stays far below what the header
// announces (hundreds of megabytes to gigabytes): the samples are taken as they arrive.
TEST_F(ToolTest, FilesAnnouncingMoreThanTheyHoldFailInBoundedMemory) {
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(File(name), std::ios::binary) << bytes;
    };
    // 16384 x 16384 RGBA, 16-bit: 2 GiB of samples.
    write("rgba16.png", ShortPng(16384, 16384, 16, PNG_COLOR_TYPE_RGB_ALPHA, false, 16384 * 8, 2));
    // One row of 200000000 RGBA pixels (1.6 GB), whose row buffers libpng would take at once.
    write("rgba16_one_row.png", ShortPng(200000000, 1, 16, PNG_COLOR_TYPE_RGB_ALPHA, false, 0, 0));
    write("rgba16_interlaced.png",
          ShortPng(16384, 16384, 16, PNG_COLOR_TYPE_RGB_ALPHA, true, 2048 * 8, 2));
    // 16384 x 16384 RGBA float: 4 GiB of samples.
    WriteShortTiff(File("rgba_float_strips.tif"), 16384, 16384, false);
    WriteShortTiff(File("rgba_float_tiles.tif"), 16384, 16384, true);
    // The same behind a whole first page (16000 x 16000, to stay within the pages' pixel limit).
    WriteShortTiff(File("second_page_strips.tif"), 16000, 16000, false, true);
    WriteShortTiff(File("second_page_tiles.tif"), 16000, 16000, true, true);
    // JPEGs whose frame announces 16000 x 16000 RGB (768 MB) over 64 x 48 of data: baseline,
    // and arithmetic-coded, whose scans read on as zeros at a marker without a warning, in one
    // scan and progressive (libjpeg would hold and write 768 MB of coefficients).
    auto writeLargeJpeg = [&](const char* name, bool progressive, bool arithmetic,
                              const char* frameMarker) {
        WriteJpeg(File("small.jpg"), RandomPicture(64, 48, 3, 8, 3001), 90, progressive,
                  arithmetic);
        std::string jpeg = ReadFile(File("small.jpg"));
        const size_t frame = jpeg.find(frameMarker);
        ASSERT_NE(frame, std::string::npos) << name;
        jpeg[frame + 5] = jpeg[frame + 7] = char(16000 >> 8);
        jpeg[frame + 6] = jpeg[frame + 8] = char(16000 & 0xFF);
        write(name, jpeg);
    };
    writeLargeJpeg("rgb_large.jpg", false, false, "\xff\xc0");
    writeLargeJpeg("rgb_large_arithmetic.jpg", false, true, "\xff\xc9");
    writeLargeJpeg("rgb_large_arithmetic_progressive.jpg", true, true, "\xff\xca");

    constexpr long kBoundKilobytes = 400 * 1024;
    for (const char* name :
         {"rgba16.png", "rgba16_one_row.png", "rgba16_interlaced.png", "rgba_float_strips.tif",
          "rgba_float_tiles.tif", "second_page_strips.tif", "second_page_tiles.tif",
          "rgb_large.jpg", "rgb_large_arithmetic.jpg", "rgb_large_arithmetic_progressive.jpg"}) {
        SCOPED_TRACE(name);
        long peak = 0;
        const ToolRun run =
            RunMeasured(File("stderr.txt"),
                        {"median", "--threads", "1", File(name), File("out.tif")}, &peak);
        EXPECT_EQ(run.exitCode, 1) << run.errors;
        EXPECT_EQ(run.errors.rfind("quorvane-run: cannot read " + File(name), 0), 0u) << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        if (std::string(name).rfind("second_page", 0) == 0) {
            EXPECT_NE(run.errors.find("page 2: "), std::string::npos) << run.errors;
        }
        EXPECT_LT(peak, kBoundKilobytes) << "kilobytes at the peak";
        EXPECT_FALSE(fs::exists(File("out.tif")));
    }
}

// TIFFs of one deflate-compressed tile as large as the picture: a 16384 x 16384 one (256 MiB
// decoded) whose stored bytes are too few for it, even at deflate's largest ratio, is refused
// before its buffer is taken; a flat 4096 x 4096 one that deflate packed near that ratio is read.
TEST_F(ToolTest, CompressedTileIsHeldAgainstWhatItsDataCanGive) {
    auto writeTile = [&](const std::string& name, uint32_t side,
                         const std::vector<uint8_t>& stored) {
        TIFF* tiff = TIFFOpen(File(name).c_str(), "w");
        ASSERT_NE(tiff, nullptr);
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, side);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, side);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, side);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, side);
        EXPECT_GE(TIFFWriteRawTile(tiff, 0, const_cast<uint8_t*>(stored.data()),
                                   tmsize_t(stored.size())), 0);
        EXPECT_EQ(TIFFWriteDirectory(tiff), 1);
        TIFFClose(tiff);
    };
    auto deflated = [](size_t zeros) {
        std::vector<uint8_t> raw(zeros, 0);
        uLongf size = compressBound(uLong(raw.size()));
        std::vector<uint8_t> packed(size);
        compress2(packed.data(), &size, raw.data(), uLong(raw.size()), 9);
        packed.resize(size);
        return packed;
    };
    writeTile("short.tif", 16384, deflated(4096));
    const std::vector<uint8_t> flat = deflated(size_t(4096) * 4096);
    EXPECT_GT(4096 * 4096 / flat.size(), 1000u);
    writeTile("flat.tif", 4096, flat);
    long peak = 0;
    const ToolRun refused = RunMeasured(
        File("stderr.txt"), {"median", "--radius", "0", File("short.tif"), File("out.tif")}, &peak);
    EXPECT_EQ(refused.exitCode, 1) << refused.errors;
    EXPECT_NE(refused.errors.find("the tile at column 0, row 0 lies beyond the end of the file "
                                  "or is cut short"),
              std::string::npos)
        << refused.errors;
    EXPECT_LT(peak, 128 * 1024) << "kilobytes at the peak";  // the tile alone is 256 MiB
    const ToolRun read = Run({"median", "--radius", "0", File("flat.tif"), File("out.png")});
    ASSERT_EQ(read.exitCode, 0) << read.errors;
    const Picture output = ReadPicture("out.png");
    EXPECT_EQ(output.width, 4096);
    EXPECT_TRUE(std::all_of(output.samples.begin(), output.samples.end(),
                            [](uint16_t sample) { return sample == 0; }));
}

// A JPEG of several scans is refused where its coefficients pass 1024 bytes per byte of file
// (and 16 MiB), a whole one is read: a flat 4096 x 4096 gray picture (32 MiB of coefficients)
// in a progressive Huffman-coded file, which spends at least a bit per block and scan, and in
// one scan with arithmetic coding, which needs no bound; progressive and arithmetic-coded, it
// fits in a few kilobytes and is refused, naming the coefficients.
TEST_F(ToolTest, MultiScanJpegMustFillItsCoefficients) {
    Picture flat = RandomPicture(4096, 4096, 1, 8, 3010);
    std::fill(flat.samples.begin(), flat.samples.end(), uint16_t(77));
    struct Case {
        const char* name;
        bool progressive, arithmetic, read;
    };
    const Case cases[] = {
        {"progressive.jpg", true, false, true},
        {"arithmetic.jpg", false, true, true},
        {"progressive_arithmetic.jpg", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteJpeg(File(c.name), flat, 90, c.progressive, c.arithmetic);
        const std::string bytes = ReadFile(File(c.name));
        Picture picture;
        std::string error;
        const bool read = quorvane_run::DecodePicture(
            reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), {}, &picture, &error);
        EXPECT_EQ(read, c.read) << error << " (" << bytes.size() << " bytes)";
        if (read) {
            EXPECT_EQ(picture.width, 4096);
            EXPECT_TRUE(std::all_of(picture.samples.begin(), picture.samples.end(),
                                    [](uint16_t sample) { return sample == 77; }));
        } else {
            EXPECT_NE(error.find("34 MB of coefficients"), std::string::npos) << error;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Sizes up to the pixel limit, and the limit named.

// PNG's header allows 2^31 - 1 per side: a picture wider than 65536 and one taller than libpng's
// default of 1000000 rows read and write, and one beyond the tool's pixel count is refused with
// the count and the limit.
TEST_F(ToolTest, WideAndTallPicturesReadAndThePixelLimitIsNamed) {
    const Picture wide = RandomPicture(70000, 50, 1, 8, 3101);
    WritePicture("wide.png", wide);
    const ToolRun run = Run({"median", "--radius", "0", File("wide.png"), File("out.png")});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ExpectSameSamples(ReadPicture("out.png"), wide, "70000 x 50 at radius 0");

    const Picture tall = RandomPicture(2, 1000003, 1, 8, 3102);
    WritePicture("tall.png", tall);
    const ToolRun tallRun = Run({"median", "--radius", "0", File("tall.png"), File("out.png")});
    ASSERT_EQ(tallRun.exitCode, 0) << tallRun.errors;
    ExpectSameSamples(ReadPicture("out.png"), tall, "2 x 1000003 at radius 0");

    std::ofstream(File("huge.png"), std::ios::binary)
        << ShortPng(20000, 20000, 8, PNG_COLOR_TYPE_GRAY, false, 20000, 1);
    const ToolRun huge = Run({"median", File("huge.png"), File("out.png")});
    EXPECT_EQ(huge.exitCode, 1);
    EXPECT_NE(huge.errors.find("20000 x 20000 is 400000000 pixels, more than the tool's limit of "
                               "268435456 pixels"),
              std::string::npos)
        << huge.errors;
}

// ---------------------------------------------------------------------------------------------
// 1-bit TIFF.

// A 1-bit gray TIFF (bits from the top of each byte, rows padded to whole bytes) reads as 8-bit
// 0 and 255, as a 1-bit PNG does; white-is-zero files the other way round. Strips and tiles.
TEST_F(ToolTest, OneBitTiffIsReadAsZeroAnd255) {
    const int width = 21, height = 19;  // rows end amid a byte; tiles overhang both edges
    auto bit = [](int y, int x) { return ((x * 7 + y * 3) % 5) < 2; };
    for (const bool tiled : {false, true})
        for (const uint16_t photometric : {PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_MINISWHITE}) {
            SCOPED_TRACE(std::string(tiled ? "tiles" : "strips") +
                         (photometric == PHOTOMETRIC_MINISWHITE ? ", white is zero" : ""));
            TIFF* tiff = TIFFOpen(File("bits.tif").c_str(), "w");
            ASSERT_NE(tiff, nullptr);
            TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(width));
            TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(height));
            TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
            TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
            TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
            TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
            const int side = tiled ? 16 : width;
            if (tiled) {
                TIFFSetField(tiff, TIFFTAG_TILEWIDTH, uint32_t(side));
                TIFFSetField(tiff, TIFFTAG_TILELENGTH, uint32_t(side));
            } else {
                TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(4));
            }
            const int blockRows = tiled ? side : 1;
            for (int top = 0; top < height; top += blockRows)
                for (int left = 0; left < width; left += side) {
                    std::vector<uint8_t> block(size_t(blockRows) * size_t((side + 7) / 8), 0);
                    for (int r = 0; r < blockRows; ++r)
                        for (int c = 0; c < side; ++c)
                            if (top + r < height && left + c < width && bit(top + r, left + c))
                                block[size_t(r) * size_t((side + 7) / 8) + size_t(c / 8)] |=
                                    uint8_t(0x80 >> (c % 8));
                    const bool written =
                        tiled ? TIFFWriteTile(tiff, block.data(), uint32_t(left), uint32_t(top), 0,
                                              0) >= 0
                              : TIFFWriteScanline(tiff, block.data(), uint32_t(top), 0) == 1;
                    ASSERT_TRUE(written);
                }
            ASSERT_EQ(TIFFWriteDirectory(tiff), 1);
            TIFFClose(tiff);

            const ToolRun run = Run({"median", "--radius", "0", File("bits.tif"), File("out.png")});
            ASSERT_EQ(run.exitCode, 0) << run.errors;
            const Picture output = ReadPicture("out.png");
            ASSERT_EQ(output.depth, 8);
            ASSERT_EQ(output.channels, 1);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const bool white = bit(y, x) == (photometric == PHOTOMETRIC_MINISBLACK);
                    ASSERT_EQ(output.at(y, x, 0), white ? 255 : 0)
                        << "row " << y << ", column " << x;
                }
        }
}

// ---------------------------------------------------------------------------------------------
// Writing.

// A signal that ends the tool while it writes (Ctrl-C, kill) removes the temporary file, and
// the process still ends by that signal.
TEST_F(ToolTest, SignalDuringTheWriteLeavesNoPartialFile) {
    // Random 16-bit samples at the tightest level: seconds of writing.
    WriteTiff(File("in.tif"), RandomPicture(3000, 2000, 3, 16, 3201), {});
    for (const int signalNumber : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signalNumber));
        const pid_t pid =
            Spawn(File("stderr.txt"),
                  FitScale({"median", "--radius", "0", "--png-level", "9", File("in.tif"),
                            File("out.png")}));
        ASSERT_GT(pid, 0);
        auto partialExists = [&] {
            for (const std::string& name : Files())
                if (name.find(".partial-") != std::string::npos) return true;
            return false;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!partialExists() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(partialExists()) << "the write never started";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(pid, signalNumber);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
        EXPECT_EQ(Files(), std::vector<std::string>{"in.tif"});
    }
}

// Every level writes the same samples (up to 3 compressed in bands, from 4 by libpng); level 0
// stores them, 9 packs tighter than the default.
TEST_F(ToolTest, PngLevelChangesTheSizeOnly) {
    const Picture input = RandomPicture(300, 200, 3, 8, 3301);
    Picture smooth = input;  // compressible: a gradient with a little noise
    for (int y = 0; y < smooth.height; ++y)
        for (int x = 0; x < smooth.width; ++x)
            for (int c = 0; c < 3; ++c) smooth.at(y, x, c) = uint16_t((x + y + c * 40) / 2 % 250 +
                                                                     input.at(y, x, c) % 3);
    WritePicture("in.png", smooth);
    std::vector<uintmax_t> sizes;
    for (const char* level : {"0", "default", "1", "3", "4", "5", "6", "7", "8", "9"}) {
        SCOPED_TRACE(level);
        std::vector<std::string> arguments = {"median", "--radius", "0"};
        if (std::string(level) != "default")
            arguments.insert(arguments.end(), {"--png-level", level});
        arguments.insert(arguments.end(), {File("in.png"), File("out.png")});
        const ToolRun run = Run(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        ExpectSameSamples(ReadPicture("out.png"), smooth, level);
        sizes.push_back(fs::file_size(File("out.png")));
    }
    EXPECT_GT(sizes[0], sizes[1]);
    EXPECT_GT(sizes[1], sizes.back());
}

// ---------------------------------------------------------------------------------------------
// Threads.

// With no --threads, the tool runs one thread per CPU the process may run on: pinned to one CPU,
// one thread.
TEST_F(ToolTest, DefaultThreadsFollowTheCpusTheProcessMayUse) {
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int first = 0;
    while (!CPU_ISSET(first, &allowed)) ++first;
    WritePicture("in.png", RandomPicture(40, 30, 1, 8, 3401));
    const std::string command = "taskset -c " + std::to_string(first) + " '" + QUORVANE_RUN_PATH +
                                "' median --time '" + File("in.png") + "' '" + File("out.png") +
                                "' 2> '" + File("stderr.txt") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(File("stderr.txt"));
    const std::string errors = ReadFile(File("stderr.txt"));
    EXPECT_NE(errors.find("; 1 thread\n"), std::string::npos) << errors;
}

}  // namespace
