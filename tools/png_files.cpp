#include "tools/png_files.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/picture_codecs.h"
#include "tools/picture_metadata.h"
#include "tools/png_image_data.h"
#include "tools/png_stream_decoding.h"

namespace quorvane_run {

namespace {

// libpng reports errors through a callback that must not return: it records the message and
// jumps back to the setjmp of the read or write in progress.
struct PngErrorState {
    std::jmp_buf jump;
    // Stays empty while libpng has reported nothing; EncodePng relies on that to choose between
    // this text and errno.
    char message[256] = "";
};

void OnPngError(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
    // Copied before the jump, since the text may live in a stack frame that the jump abandons.
    // Longer messages are cut to fit.
    std::snprintf(state->message, sizeof state->message, "%s", message);
    std::longjmp(state->jump, 1);
}

// Given to libpng because its default handler would print warnings to stderr.
void OnPngWarning(png_structp, png_const_charp) {}

// The file in memory, handed to libpng piece by piece; reading past its end is an error.
struct PngSource {
    const uint8_t* data;
    size_t size;
    size_t offset;
};

void ReadFromMemory(png_structp png, png_bytep destination, png_size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    // Compares with what is left instead of adding count to offset, a sum that could wrap. The
    // offset never passes size, so the subtraction cannot wrap either.
    if (count > source->size - source->offset) png_error(png, "the file ends too early");
    std::memcpy(destination, source->data + source->offset, count);
    source->offset += count;
}

// Asks libpng for 8-bit gray, gray + alpha, RGB or RGBA rows, or the same with 16-bit samples
// in PNG order (big-endian), whatever the file's own colour type.
void RequestPlainSamples(png_structp png, png_infop info) {
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    // Turns a transparent colour or palette transparency into a real alpha channel, so an RGB file
    // with this chunk comes out with 4 channels and a palette file with 4 instead of 3.
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    png_set_interlace_handling(png);
    // Has to follow all the requests above: from here on the channel count, bit depth and row size
    // that libpng reports describe the converted rows, and the caller sizes its buffer by them.
    png_read_update_info(png, info);
}

// The row filters libpng may choose among at a zlib level, chosen by measurement with
// kDefaultPngLevel. At the fast levels (1 to 3) Paeth alone packs within a few per cent of the
// adaptive choice among all five filters (which tries each on every row) in less time, and far
// tighter than sub, up or average alone on smooth pictures such as filtered results; from level
// 4, asked for size, the adaptive choice. Level 0 stores the rows unfiltered.
int RowFilters(int level) {
    return level == 0 ? PNG_FILTER_NONE : level <= 3 ? PNG_FILTER_PAETH : PNG_ALL_FILTERS;
}

// Deflate packs at most 1032 bytes into one: a file of n bytes decodes to no more than 1032 n.
constexpr double kDeflateMaximumRatio = 1032.0;

constexpr double kMetresPerInch = 0.0254;

png_uint_32 PixelsPerMetre(double dpi) {
    return png_uint_32(std::min(2147483647.0, std::floor(dpi / kMetresPerInch + 0.5)));
}

// pHYs counts whole pixels per metre, which a whole number of pixels per inch rarely is: 150
// dpi is stored as 5906, 150.0124 dpi. Where the nearest whole dpi gives the same count, the
// file was written from it, and the resolution is that whole number.
double PixelsPerInch(png_uint_32 perMetre) {
    const double dpi = perMetre * kMetresPerInch;
    const double whole = std::floor(dpi + 0.5);
    return whole > 0 && PixelsPerMetre(whole) == perMetre ? whole : dpi;
}

// The profile, resolution (pHYs in pixels per metre; a unitless aspect says no resolution) and
// EXIF of a file read to its end: eXIf may follow the samples.
void ReadMetadata(png_structp png, png_infop info, PictureMetadata* metadata) {
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileLength = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &profileLength) != 0 &&
        profile != nullptr)
        metadata->iccProfile.assign(profile, profile + profileLength);
    png_uint_32 xPerMetre = 0, yPerMetre = 0;
    int unit = PNG_RESOLUTION_UNKNOWN;
    if (png_get_pHYs(png, info, &xPerMetre, &yPerMetre, &unit) != 0 &&
        unit == PNG_RESOLUTION_METER && xPerMetre != 0 && yPerMetre != 0) {
        metadata->xDpi = PixelsPerInch(xPerMetre);
        metadata->yDpi = PixelsPerInch(yPerMetre);
    }
    png_uint_32 exifLength = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(png, info, &exifLength, &exif) != 0 && exif != nullptr) {
        metadata->exif.assign(exif, exif + exifLength);
        metadata->orientation = ExifOrientation(exif, exifLength);
    }
}

// Sets what of the metadata PNG holds: iCCP, pHYs and eXIf (see MetadataNotKept for the rest).
// A profile libpng finds malformed is left out rather than failing the write.
void WriteMetadata(png_structp png, png_infop info, const PictureMetadata& metadata,
                   const std::vector<uint8_t>& exif) {
    png_set_benign_errors(png, 1);
    if (!metadata.iccProfile.empty())
        png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE,
                     metadata.iccProfile.data(), png_uint_32(metadata.iccProfile.size()));
    if (metadata.xDpi > 0 && metadata.yDpi > 0) {
        png_set_pHYs(png, info, PixelsPerMetre(metadata.xDpi), PixelsPerMetre(metadata.yDpi),
                     PNG_RESOLUTION_METER);
    }
    if (!exif.empty())
        png_set_eXIf_1(png, info, png_uint_32(exif.size()), const_cast<png_bytep>(exif.data()));
}

// True for a file whose rows need none of libpng's conversions: not interlaced, 8- or 16-bit
// gray, gray + alpha, RGB or RGBA, without transparency entries.
bool StoresPlainRows(png_structp png, png_infop info) {
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    return png_get_interlace_type(png, info) == PNG_INTERLACE_NONE &&
           (bitDepth == 8 || bitDepth == 16) && colorType != PNG_COLOR_TYPE_PALETTE &&
           png_get_valid(png, info, PNG_INFO_tRNS) == 0;
}

// The part of the read that libpng may leave by longjmp: no object with a destructor lives
// here, and nothing changed after the setjmp is kept in a local (whose value the jump would
// lose): the samples and row pointers belong to the caller. A header is first held against the
// most the file's compressed bytes can give. When plainImageChunk is given and the file stores
// plain rows, the read stops there: the picture's size, kind and metadata so far are set, and
// *plainImageChunk is the offset of the first image data chunk, for DecodePlainPngRows
// (0 otherwise). Else the rows of a file that is not interlaced are kept as they arrive, so a
// file that announces more rows than it holds fails before its announced size is taken; an
// interlaced file needs all its rows at once.
bool ReadWithLibpng(PngSource* source, const DecodeLimits& limits, PngErrorState* state,
                    Picture* picture, std::vector<png_byte>* bytes, std::vector<png_bytep>* rows,
                    size_t* plainImageChunk) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, state, OnPngError, OnPngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::snprintf(state->message, sizeof state->message, "out of memory");
        return false;
    }
    if (setjmp(state->jump) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, source, ReadFromMemory);
    // PNG's own largest side; the tool's limit is on the pixel count, checked below.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info(png, info);
    const double storedRowBytes = std::floor(double(png_get_image_width(png, info)) *
                                             png_get_bit_depth(png, info) *
                                             png_get_channels(png, info) / 8.0);
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    // Both checks come before libpng takes its row buffers (png_read_update_info).
    const double width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    if (width * height > limits.maximumPixels) {
        char reason[sizeof state->message];
        std::snprintf(reason, sizeof reason, "%s", TooManyPixels(width, height, limits).c_str());
        png_error(png, reason);
    }
    if (storedRowBytes * height > kDeflateMaximumRatio * double(source->size))
        png_error(png, "the file is too short for the picture its header announces");
    // libpng has read the first image data chunk's length and type, no more.
    if (plainImageChunk != nullptr && StoresPlainRows(png, info) && source->offset >= 8 &&
        std::memcmp(source->data + source->offset - 4, "IDAT", 4) == 0) {
        picture->width = int(width);
        picture->height = int(height);
        picture->channels = png_get_channels(png, info);
        picture->depth = png_get_bit_depth(png, info);
        ReadMetadata(png, info, &picture->metadata);
        *plainImageChunk = source->offset - 8;
        png_destroy_read_struct(&png, &info, nullptr);
        return true;
    }
    RequestPlainSamples(png, info);
    picture->width = int(width);
    picture->height = int(height);
    picture->channels = png_get_channels(png, info);
    picture->depth = png_get_bit_depth(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    if (picture->depth != 8 && picture->depth != 16) png_error(png, "unsupported bit depth");
    PictureRowProgress().Start(picture->height);
    if (!interlaced) {
        for (int y = 0; y < picture->height; ++y) {
            bytes->resize(rowBytes * size_t(y + 1));  // grows geometrically
            png_read_row(png, bytes->data() + rowBytes * size_t(y), nullptr);
            ++PictureRowProgress().done;
        }
    } else {
        bytes->resize(rowBytes * size_t(picture->height));
        rows->resize(size_t(picture->height));
        for (int y = 0; y < picture->height; ++y)
            (*rows)[size_t(y)] = bytes->data() + rowBytes * size_t(y);
        png_read_image(png, rows->data());
    }
    png_read_end(png, info);
    ReadMetadata(png, info, &picture->metadata);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// IDAT chunks of at most this many bytes carry the compressed rows made in bands.
constexpr size_t kIdatChunkBytes = size_t(1) << 20;

// The part of the write that libpng may leave by longjmp (see ReadWithLibpng): the rows, either
// filtered and compressed by libpng from `bytes` or, when `imageData` holds the zlib stream made
// in bands, written as it is in IDAT chunks after the same header and metadata chunks.
bool WriteWithLibpng(std::FILE* file, PngErrorState* state, const Picture& picture, int level,
                     const std::vector<png_byte>& bytes,
                     const std::vector<std::vector<uint8_t>>& imageData,
                     const std::vector<uint8_t>& exif) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state, OnPngError, OnPngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, &info);
        std::snprintf(state->message, sizeof state->message, "out of memory");
        return false;
    }
    if (setjmp(state->jump) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    // libpng writes at most 1000000 rows or columns unless told otherwise; the header allows
    // 2^31 - 1, as the reader takes.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    static const int kColorTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                      PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
    png_init_io(png, file);
    png_set_compression_level(png, level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, RowFilters(level));
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), picture.depth,
                 kColorTypes[picture.channels - 1], PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    WriteMetadata(png, info, picture.metadata, exif);
    png_write_info(png, info);
    if (!imageData.empty()) {
        static const png_byte kIdat[] = "IDAT", kIend[] = "IEND";
        for (const std::vector<uint8_t>& piece : imageData)
            for (size_t offset = 0; offset < piece.size(); offset += kIdatChunkBytes)
                png_write_chunk(png, kIdat, piece.data() + offset,
                                std::min(kIdatChunkBytes, piece.size() - offset));
        png_write_chunk(png, kIend, nullptr, 0);
        png_destroy_write_struct(&png, &info);
        return true;
    }
    const size_t rowBytes = bytes.size() / size_t(picture.height);
    PictureRowProgress().Start(picture.height);
    for (int y = 0; y < picture.height; ++y) {
        png_write_row(png, const_cast<png_bytep>(bytes.data() + rowBytes * size_t(y)));
        ++PictureRowProgress().done;
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool DecodePng(const uint8_t* data, size_t size, const DecodeLimits& limits, Picture* picture,
               std::string* error) {
    PngSource source{data, size, 0};
    PngErrorState state;
    std::vector<png_byte> bytes;
    std::vector<png_bytep> rows;
    Picture read;
    size_t plainImageChunk = 0;
    bool readRows = ReadWithLibpng(&source, limits, &state, &read, &bytes, &rows, &plainImageChunk);
    if (readRows && plainImageChunk != 0) {
        if (DecodePlainPngRows(data, size, plainImageChunk, &read)) {
            *picture = std::move(read);
            return true;
        }
        // A plain file out of the ordinary: libpng reads it from the start.
        source = PngSource{data, size, 0};
        read = Picture{};
        readRows = ReadWithLibpng(&source, limits, &state, &read, &bytes, &rows, nullptr);
    }
    if (!readRows) {
        *error = OneLine(state.message);
        return false;
    }
    read.samples.resize(read.SampleCount());
    for (size_t i = 0; i < read.samples.size(); ++i)
        read.samples[i] = read.depth == 16 ? uint16_t((bytes[2 * i] << 8) | bytes[2 * i + 1])
                                           : bytes[i];
    *picture = std::move(read);
    return true;
}

bool EncodePng(int descriptor, const Picture& picture, int level, std::string* error,
               int threads) {
    std::vector<std::vector<uint8_t>> imageData;
    std::vector<png_byte> bytes;
    if (level <= kBandedPngMaximumLevel) {
        if (!CompressPngImageData(picture, level, threads, &imageData, error)) {
            close(descriptor);
            return false;
        }
    } else {
        bytes.resize(picture.samples.size() * size_t(picture.depth / 8));
        const size_t rowBytes = bytes.size() / size_t(picture.height);
        for (int y = 0; y < picture.height; ++y)
            PackPngRow(picture, y, bytes.data() + size_t(y) * rowBytes);
    }
    std::FILE* file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        *error = std::strerror(errno);
        close(descriptor);
        return false;
    }
    PngErrorState state;
    const std::vector<uint8_t> exif = ExifToWrite(picture.metadata, PictureFormat::kPng);
    bool written = WriteWithLibpng(file, &state, picture, level, bytes, imageData, exif);
    written = std::fflush(file) == 0 && written;
    const int savedErrno = errno;
    written = std::fclose(file) == 0 && written;
    if (!written) *error = state.message[0] != '\0' ? OneLine(state.message) : std::strerror(savedErrno);
    return written;
}

// Goes through the general reader, so a valid TIFF or JPEG is decoded first and then refused by
// its format; the caller's picture changes only on success.
bool ReadPng(const std::string& path, Picture* picture, std::string* error) {
    Picture read;
    PictureFormat format = PictureFormat::kPng;
    if (!ReadPicture(path, &read, error, &format)) return false;
    if (format != PictureFormat::kPng) {
        *error = path + " is not a PNG file";
        return false;
    }
    *picture = std::move(read);
    return true;
}

bool WritePngInPlace(const std::string& path, const Picture& picture, std::string* error) {
    return WritePictureInPlace(path, picture, PictureFormat::kPng, WriteSettings{}, error);
}

}  // namespace quorvane_run
