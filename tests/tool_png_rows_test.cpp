// PNG rows read without libpng: the vector unfilters against PNG's filters written out plainly,
// and whole files (every filter, every plain kind of pixel, the image data in one or many
// chunks) against both the rows they were made from and libpng's own reading; files out of the
// ordinary go to libpng, and the tool's outcome is then libpng's.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/planes.h"
#include "tools/picture_files.h"
#include "tools/picture_metadata.h"
#include "tools/png_row_filters.h"
#include "tools/png_stream_decoding.h"

namespace {

using quorvane_run::Picture;
using testing_support::Random;
using Bytes = std::vector<uint8_t>;

// PNG's five filters as its definition states them, byte by byte.
int Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

Bytes Filtered(int filter, const Bytes& row, const Bytes& above, size_t pixelBytes) {
    Bytes out(row.size());
    for (size_t i = 0; i < row.size(); ++i) {
        const int a = i >= pixelBytes ? row[i - pixelBytes] : 0;
        const int b = above[i];
        const int c = i >= pixelBytes ? above[i - pixelBytes] : 0;
        const int prediction = filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2
                             : filter == 4 ? Paeth(a, b, c) : 0;
        out[i] = uint8_t(row[i] - prediction);
    }
    return out;
}

Bytes RandomBytes(Random& random, size_t count, int spread) {
    Bytes bytes(count);
    int value = int(random.Next() % 256);
    for (uint8_t& byte : bytes) {  // runs of near values and jumps, as pictures and noise have
        const int step = int(random.Next() % uint64_t(2 * spread + 1)) - spread;
        value = random.Next() % 8 == 0 ? int(random.Next() % 256) : (value + step) & 255;
        byte = uint8_t(value);
    }
    return bytes;
}

// Each filter undone on rows of each pixel size, across the vector's pixel-by-pixel chain and
// the row's first pixel; nothing past the row is written; an undefined filter is refused.
TEST(PngRowFilters, UnfilteringUndoesEveryFilter) {
    Random random(7001);
    for (size_t pixelBytes : {1, 2, 3, 4, 6, 8}) {
        for (size_t pixels : {1, 2, 3, 17, 64}) {
            for (int filter = 0; filter <= 4; ++filter) {
                for (int spread : {2, 128}) {
                    SCOPED_TRACE(testing::Message() << pixelBytes << " bytes a pixel, " << pixels
                                                    << " pixels, filter " << filter);
                    const size_t rowBytes = pixelBytes * pixels;
                    const Bytes above = RandomBytes(random, rowBytes, spread);
                    const Bytes row = RandomBytes(random, rowBytes, spread);
                    Bytes work = Filtered(filter, row, above, pixelBytes);
                    Bytes aboveRead = above;
                    const Bytes guard =
                        RandomBytes(random, quorvane_run::kPngUnfilterReadsPast, 128);
                    work.insert(work.end(), guard.begin(), guard.end());
                    aboveRead.insert(aboveRead.end(), guard.begin(), guard.end());
                    ASSERT_TRUE(quorvane_run::UnfilterPngRow(
                        uint8_t(filter), work.data(), aboveRead.data(), rowBytes, pixelBytes));
                    EXPECT_EQ(Bytes(work.begin(), work.begin() + long(rowBytes)), row);
                    EXPECT_EQ(Bytes(work.begin() + long(rowBytes), work.end()), guard);
                }
            }
        }
    }
    Bytes row(6, 1), above(6 + quorvane_run::kPngUnfilterReadsPast, 0);
    row.resize(row.size() + quorvane_run::kPngUnfilterReadsPast);
    EXPECT_FALSE(quorvane_run::UnfilterPngRow(5, row.data(), above.data(), 6, 3));
}

// ---------------------------------------------------------------------------------------------
// Whole files.

void AppendBigEndian(std::string* bytes, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes->push_back(char((value >> shift) & 0xFF));
}

void AppendChunk(std::string* file, const char* type, const std::string& data,
                 bool brokenCrc = false) {
    AppendBigEndian(file, uint32_t(data.size()));
    const std::string typed = std::string(type, 4) + data;
    *file += typed;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()));
    AppendBigEndian(file, uint32_t(crc ^ (brokenCrc ? 1 : 0)));
}

std::string Deflated(const std::string& raw) {
    uLongf size = compressBound(uLong(raw.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size,
             reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    packed.resize(size);
    return packed;
}

struct PlainPng {
    int width = 0, height = 0, channels = 0, depth = 0;
    std::vector<Bytes> rows;  // as stored, 16-bit samples big-endian
    std::string stream;       // the zlib stream of the filtered rows
    size_t PixelBytes() const { return size_t(channels * depth / 8); }
};

// Rows of random bytes, each filtered by the next of PNG's five filters in turn.
PlainPng MakePlainPng(int width, int height, int channels, int depth, uint64_t seed) {
    PlainPng png{width, height, channels, depth, {}, {}};
    Random random(seed);
    std::string raw;
    Bytes above(size_t(width) * png.PixelBytes(), 0);
    for (int y = 0; y < height; ++y) {
        png.rows.push_back(RandomBytes(random, above.size(), 3));
        const int filter = y % 5;
        raw += char(filter);
        for (uint8_t byte : Filtered(filter, png.rows.back(), above, png.PixelBytes()))
            raw += char(byte);
        above = png.rows.back();
    }
    png.stream = Deflated(raw);
    return png;
}

struct FileShape {
    size_t idatBytes = 1 << 30;  // the image data cut into chunks of this many bytes
    std::string afterImage;      // chunks between the image data and the end chunk
    bool brokenIdatCrc = false;
    bool end = true;
};

std::string ColourTypeAndHeader(const PlainPng& png) {
    static const int kColorTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                      PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
    std::string header;
    AppendBigEndian(&header, uint32_t(png.width));
    AppendBigEndian(&header, uint32_t(png.height));
    header += char(png.depth), header += char(kColorTypes[png.channels - 1]);
    header += std::string(3, '\0');
    return header;
}

std::string FileOf(const PlainPng& png, const std::string& stream, const FileShape& shape) {
    std::string file = "\x89PNG\r\n\x1a\n";
    AppendChunk(&file, "IHDR", ColourTypeAndHeader(png));
    for (size_t at = 0; at < stream.size(); at += shape.idatBytes)
        AppendChunk(&file, "IDAT", stream.substr(at, shape.idatBytes),
                    shape.brokenIdatCrc && at == 0);
    file += shape.afterImage;
    if (shape.end) AppendChunk(&file, "IEND", "");
    return file;
}

size_t FirstImageChunk(const std::string& file) {
    return file.find("IDAT") - 4;
}

// libpng's own reading of a plain file: its stored rows, or false.
struct LibpngRead {
    std::jmp_buf jump;
    const std::string* file;
    size_t offset = 8;
};

bool ReadWithLibpngAlone(const std::string& file, std::vector<Bytes>* rows) {
    LibpngRead state;
    state.file = &file;
    png_structp png = png_create_read_struct(
        PNG_LIBPNG_VER_STRING, &state,
        [](png_structp p, png_const_charp) {
            std::longjmp(static_cast<LibpngRead*>(png_get_error_ptr(p))->jump, 1);
        },
        [](png_structp, png_const_charp) {});
    png_infop info = png_create_info_struct(png);
    if (setjmp(state.jump) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &state, [](png_structp p, png_bytep out, png_size_t count) {
        auto* read = static_cast<LibpngRead*>(png_get_io_ptr(p));
        if (count > read->file->size() - read->offset) png_error(p, "the file ends too early");
        std::memcpy(out, read->file->data() + read->offset, count);
        read->offset += count;
    });
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    rows->assign(png_get_image_height(png, info), Bytes(rowBytes));
    for (Bytes& row : *rows) png_read_row(png, row.data(), nullptr);
    png_read_end(png, info);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

std::vector<Bytes> StoredRows(const Picture& picture) {
    std::vector<Bytes> rows;
    const size_t count = size_t(picture.width) * size_t(picture.channels);
    for (int y = 0; y < picture.height; ++y) {
        Bytes row;
        for (size_t i = 0; i < count; ++i) {
            const uint16_t sample = picture.samples[size_t(y) * count + i];
            if (picture.depth == 16) row.push_back(uint8_t(sample >> 8));
            row.push_back(uint8_t(sample));
        }
        rows.push_back(row);
    }
    return rows;
}

Picture HeaderOnly(const PlainPng& png) {
    Picture picture;
    picture.width = png.width;
    picture.height = png.height;
    picture.channels = png.channels;
    picture.depth = png.depth;
    return picture;
}

bool DecodeWithTool(const std::string& file, Picture* picture, std::string* error) {
    return quorvane_run::DecodePicture(reinterpret_cast<const uint8_t*>(file.data()), file.size(),
                                       quorvane_run::DecodeLimits{}, picture, error);
}

// Every plain kind of pixel, rows of one pixel and rows long enough for the vector chains, the
// image data in one chunk and in chunks of 1 and 7 bytes: decoded here, the rows they were made
// from, as libpng reads them, and the tool's reading gives the same.
TEST(PlainPngRows, EqualTheRowsTheyWereMadeFromAndLibpng) {
    struct Kind {
        int channels, depth;
    };
    const Kind kinds[] = {{1, 8}, {2, 8}, {3, 8}, {4, 8}, {1, 16}, {2, 16}, {3, 16}, {4, 16}};
    for (const Kind& kind : kinds) {
        for (int width : {1, 2, 41}) {
            for (size_t idatBytes : {size_t(1) << 30, size_t(1), size_t(7)}) {
                SCOPED_TRACE(testing::Message() << kind.channels << " channels, " << kind.depth
                                                << " bits, width " << width << ", IDAT of "
                                                << idatBytes);
                const uint64_t seed = uint64_t(width * 100 + kind.channels * 10 + kind.depth);
                const PlainPng png = MakePlainPng(width, 11, kind.channels, kind.depth, seed);
                FileShape shape;
                shape.idatBytes = idatBytes;
                const std::string file = FileOf(png, png.stream, shape);
                Picture picture = HeaderOnly(png);
                ASSERT_TRUE(quorvane_run::DecodePlainPngRows(
                    reinterpret_cast<const uint8_t*>(file.data()), file.size(),
                    FirstImageChunk(file), &picture));
                EXPECT_EQ(StoredRows(picture), png.rows);
                std::vector<Bytes> libpngRows;
                ASSERT_TRUE(ReadWithLibpngAlone(file, &libpngRows));
                EXPECT_EQ(libpngRows, png.rows);
                Picture read;
                std::string error;
                ASSERT_TRUE(DecodeWithTool(file, &read, &error)) << error;
                EXPECT_EQ(StoredRows(read), png.rows);
            }
        }
    }
}

// Files out of the ordinary: where this path declines, libpng reads the file and the tool's
// outcome (the rows, or a failure) is libpng's; what it takes, libpng takes the same way.
TEST(PlainPngRows, FilesOutOfTheOrdinaryGetLibpngsOutcome) {
    const PlainPng png = MakePlainPng(29, 9, 3, 8, 7101);
    const PlainPng taller = MakePlainPng(29, 12, 3, 8, 7101);  // the same rows and 3 more
    std::string unfilterable = taller.stream;
    {
        // Row 1's filter byte set to 5, which PNG does not define.
        std::string raw(9 * (29 * 3 + 1), '\0');
        uLongf size = uLongf(raw.size());
        uncompress(reinterpret_cast<Bytef*>(raw.data()), &size,
                   reinterpret_cast<const Bytef*>(png.stream.data()), uLong(png.stream.size()));
        raw[29 * 3 + 1] = 5;
        unfilterable = Deflated(raw);
    }
    std::string exifChunk, unknownCritical, textChunk, brokenText;
    const std::vector<uint8_t> exif = quorvane_run::OrientationOnlyExif(6);
    AppendChunk(&exifChunk, "eXIf", std::string(exif.begin(), exif.end()));
    AppendChunk(&unknownCritical, "QUUX", "data");
    AppendChunk(&textChunk, "tEXt", std::string("Comment\0after the rows", 22));
    AppendChunk(&brokenText, "tEXt", std::string("Comment\0after the rows", 22), true);

    struct Case {
        const char* what;
        std::string stream;
        FileShape shape;
        bool taken;  // whether this path takes the file
    };
    const std::string trailing = png.stream + "trailing bytes";
    const std::string cut = png.stream.substr(0, png.stream.size() - 9);
    const Case cases[] = {
        {"plain", png.stream, {}, true},
        {"bytes after the zlib stream", trailing, {}, true},
        {"a text chunk after the rows", png.stream, {1 << 30, textChunk, false, true}, true},
        {"an image data checksum that fails", png.stream, {40, "", true, true}, false},
        {"a stream cut short", cut, {}, false},
        {"more rows than the header says", taller.stream, {}, false},
        {"an undefined filter", unfilterable, {}, false},
        {"EXIF after the rows", png.stream, {1 << 30, exifChunk, false, true}, false},
        {"an unknown critical chunk after the rows", png.stream,
         {1 << 30, unknownCritical, false, true}, false},
        {"a text chunk whose checksum fails", png.stream,
         {1 << 30, brokenText, false, true}, false},
        {"no end chunk", png.stream, {1 << 30, "", false, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = FileOf(png, c.stream, c.shape);
        Picture picture = HeaderOnly(png);
        EXPECT_EQ(quorvane_run::DecodePlainPngRows(reinterpret_cast<const uint8_t*>(file.data()),
                                                   file.size(), FirstImageChunk(file), &picture),
                  c.taken);
        if (!c.taken) {
            EXPECT_TRUE(picture.samples.empty());
        }
        std::vector<Bytes> libpngRows;
        const bool libpngReads = ReadWithLibpngAlone(file, &libpngRows);
        Picture read;
        std::string error;
        const bool toolReads = DecodeWithTool(file, &read, &error);
        ASSERT_EQ(toolReads, libpngReads) << error;
        if (toolReads) {
            EXPECT_EQ(StoredRows(read), libpngRows);
        }
        if (c.taken) {
            EXPECT_EQ(StoredRows(read), png.rows);
        }
        if (toolReads && c.shape.afterImage == exifChunk) {
            EXPECT_EQ(read.metadata.orientation, 6);
        }
    }
}

}  // namespace
