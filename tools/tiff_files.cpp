// TIFF through libtiff: read from memory, every layout libtiff decodes (strips or tiles, samples
// interleaved or in planes, any compression it has), written interleaved in strips.
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/picture_codecs.h"

namespace quorvane_run {

namespace {

// A block (strip or tile) larger than this is refused before anything is allocated for it.
constexpr uint64_t kMaximumBlockBytes = uint64_t(1) << 28;

// libtiff's messages for one file: the first error is kept as the reason, warnings dropped.
// Returning 1 keeps libtiff from calling its process-wide handlers as well.
struct TiffMessages {
    std::string error;
    int errorCount = 0;
};

int OnTiffError(TIFF*, void* user, const char*, const char* format, va_list arguments) {
    auto* messages = static_cast<TiffMessages*>(user);
    ++messages->errorCount;
    if (messages->error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        messages->error = OneLine(text);
    }
    return 1;
}

int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The per-file handlers, with libtiff's process-wide ones silenced for what reaches them
// without a file (nothing of libtiff's may reach standard error).
struct TiffOptions {
    TIFFOpenOptions* options;
    explicit TiffOptions(TiffMessages* messages) : options(TIFFOpenOptionsAlloc()) {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        TIFFOpenOptionsSetErrorHandlerExtR(options, OnTiffError, messages);
        TIFFOpenOptionsSetWarningHandlerExtR(options, OnTiffWarning, messages);
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(kMaximumBlockBytes));
    }
    ~TiffOptions() { TIFFOpenOptionsFree(options); }
    TiffOptions(const TiffOptions&) = delete;
    TiffOptions& operator=(const TiffOptions&) = delete;
};

struct TiffCloser {
    TIFF* tiff;
    ~TiffCloser() {
        if (tiff != nullptr) TIFFClose(tiff);
    }
};

// The file in memory, as libtiff's client procedures see it.
struct MemoryFile {
    const uint8_t* data;
    uint64_t size;
    uint64_t offset;
};

tmsize_t ReadMemory(thandle_t handle, void* buffer, tmsize_t count) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (count <= 0 || file->offset >= file->size) return 0;
    const uint64_t available = std::min<uint64_t>(uint64_t(count), file->size - file->offset);
    std::memcpy(buffer, file->data + file->offset, size_t(available));
    file->offset += available;
    return tmsize_t(available);
}

tmsize_t WriteMemory(thandle_t, void*, tmsize_t) { return 0; }

toff_t SeekMemory(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    // toff_t is unsigned: a step back arrives as its two's complement and wraps as intended.
    const uint64_t base = whence == SEEK_CUR ? file->offset : whence == SEEK_END ? file->size : 0;
    file->offset = base + offset;
    return file->offset;
}

int CloseMemory(thandle_t) { return 0; }
toff_t MemorySize(thandle_t handle) { return static_cast<MemoryFile*>(handle)->size; }

int MapMemory(thandle_t handle, void** base, toff_t* size) {
    auto* file = static_cast<MemoryFile*>(handle);
    *base = const_cast<uint8_t*>(file->data);
    *size = file->size;
    return 1;
}

void UnmapMemory(thandle_t, void*, toff_t) {}

// The layout of the first directory's samples, once checked.
struct TiffLayout {
    uint32_t width = 0, height = 0;
    int samplesPerPixel = 1;
    int depth = 8;           // 8, 16 or kFloatDepth
    bool whiteIsZero = false;
    bool planes = false;     // one plane per sample (PLANARCONFIG_SEPARATE)
};

bool CheckLayout(TIFF* tiff, const DecodeLimits& limits, TiffLayout* layout, std::string* problem) {
    uint16_t samplesPerPixel = 1, bitsPerSample = 1, sampleFormat = SAMPLEFORMAT_UINT;
    uint16_t planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE, photometric = 0;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout->width) ||
        !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout->height)) {
        *problem = "the picture's size is missing";
        return false;
    }
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = samplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;

    int colours = 0;
    switch (photometric) {
        case PHOTOMETRIC_MINISWHITE: layout->whiteIsZero = true; colours = 1; break;
        case PHOTOMETRIC_MINISBLACK: colours = 1; break;
        case PHOTOMETRIC_RGB: colours = 3; break;
        case PHOTOMETRIC_YCBCR:
            // JPEG-compressed YCbCr, as cameras and scanners write it: libtiff's JPEG codec
            // hands out RGB.
            if (compression == COMPRESSION_JPEG &&
                TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) == 1) {
                colours = 3;
                break;
            }
            [[fallthrough]];
        default:
            *problem = "colour model " + std::to_string(photometric) +
                       " (palette, CMYK, Lab or YCbCr) is not taken: the tool reads gray and RGB";
            return false;
    }
    if (samplesPerPixel < colours || samplesPerPixel > colours + 1) {
        *problem = std::to_string(samplesPerPixel) + " samples per pixel for " +
                   (colours == 1 ? "gray" : "RGB") + ": the tool takes at most one alpha channel";
        return false;
    }
    layout->samplesPerPixel = samplesPerPixel;
    const bool unsignedInteger = sampleFormat == SAMPLEFORMAT_UINT || sampleFormat == SAMPLEFORMAT_VOID;
    if (unsignedInteger && (bitsPerSample == 8 || bitsPerSample == 16)) {
        layout->depth = bitsPerSample;
    } else if (sampleFormat == SAMPLEFORMAT_IEEEFP && bitsPerSample == 32 && !layout->whiteIsZero) {
        layout->depth = kFloatDepth;
    } else {
        *problem = std::to_string(bitsPerSample) + "-bit " +
                   (sampleFormat == SAMPLEFORMAT_IEEEFP ? "float"
                    : sampleFormat == SAMPLEFORMAT_INT  ? "signed"
                    : unsignedInteger                   ? "unsigned"
                                                        : "complex") +
                   (layout->whiteIsZero ? " white-is-zero" : "") +
                   " samples are not taken: the tool reads 8- and 16-bit unsigned integers and "
                   "32-bit floats";
        return false;
    }
    if (layout->width == 0 || layout->height == 0) {
        *problem = "the picture is empty";
        return false;
    }
    if (double(layout->width) * double(layout->height) > limits.maximumPixels) {
        *problem = "the picture has more pixels than the tool takes";
        return false;
    }
    layout->planes = planar == PLANARCONFIG_SEPARATE && samplesPerPixel > 1;
    return true;
}

// The profile, orientation, resolution and alpha kind of the directory read.
void ReadMetadata(TIFF* tiff, const TiffLayout& layout, PictureMetadata* metadata) {
    uint32_t profileLength = 0;
    void* profile = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profileLength, &profile) == 1 && profile != nullptr)
        metadata->iccProfile.assign(static_cast<uint8_t*>(profile),
                                    static_cast<uint8_t*>(profile) + profileLength);
    uint16_t orientation = 0;
    if (TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation) == 1 && orientation >= 1 &&
        orientation <= 8)
        metadata->orientation = orientation;
    float x = 0, y = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    // RESUNIT_NONE states an aspect ratio only.
    if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x) == 1 &&
        TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y) == 1 && x > 0 && y > 0 &&
        std::isfinite(x) && std::isfinite(y) &&
        (unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER)) {
        const double perInch = unit == RESUNIT_INCH ? 1.0 : 2.54;
        metadata->xDpi = x * perInch;
        metadata->yDpi = y * perInch;
    }
    uint16_t extraCount = 0;
    uint16_t* extraKinds = nullptr;
    const bool hasAlpha = layout.samplesPerPixel == 2 || layout.samplesPerPixel == 4;
    if (hasAlpha && TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds) == 1 &&
        extraCount >= 1 && extraKinds != nullptr)
        metadata->associatedAlpha = extraKinds[0] == EXTRASAMPLE_ASSOCALPHA;
}

// The number of pages, walking the directories once before any sample is read, so that pages
// whose pixels together pass the tool's limit are refused before anything is allocated; the
// first directory is made current again. A directory that cannot be read fails, its number
// in *failedPage.
bool CountPages(TIFF* tiff, const DecodeLimits& limits, const TiffMessages& messages,
                int* pageCount, int* failedPage, std::string* problem) {
    double pixels = 0;
    *pageCount = 0;
    for (bool more = true; more;) {
        ++*pageCount;
        uint32_t width = 0, height = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        pixels += double(width) * double(height);
        if (pixels > limits.maximumPixels) {
            *problem = *pageCount == 1 ? "the picture has more pixels than the tool takes"
                                       : "its pages together have more pixels than the tool takes";
            return false;
        }
        // The end of the chain reads as 0 without an error; a next directory that is there and
        // broken, or a loop, with one.
        const int errorsBefore = messages.errorCount;
        more = TIFFReadDirectory(tiff) == 1;
        if (!more && (messages.errorCount != errorsBefore || !TIFFLastDirectory(tiff))) {
            *failedPage = *pageCount + 1;
            *problem = "its directory cannot be read";
            return false;
        }
    }
    if (TIFFSetDirectory(tiff, 0) == 1) return true;
    *problem = "its first directory cannot be read again";
    return false;
}

// Copies a decoded block of `rows` x `columns` pixels (of `blockWidth` per stored row) at
// (top, left) into the picture: all samples of a pixel, or the one of `plane`.
void CopyBlock(const TiffLayout& layout, const std::vector<uint8_t>& block, uint32_t blockWidth,
               uint32_t top, uint32_t left, uint32_t rows, uint32_t columns, int plane,
               Picture* picture) {
    const int perPixel = layout.planes ? 1 : layout.samplesPerPixel;
    const size_t sampleBytes = layout.depth == kFloatDepth ? 4 : size_t(layout.depth / 8);
    const uint16_t maximum = uint16_t(picture->MaximumValue());
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < columns; ++c)
            for (int k = 0; k < perPixel; ++k) {
                const uint8_t* from = block.data() +
                    ((size_t(r) * blockWidth + c) * size_t(perPixel) + size_t(k)) * sampleBytes;
                const size_t to = picture->Index(int(top + r), int(left + c), layout.planes ? plane : k);
                if (layout.depth == kFloatDepth) {
                    std::memcpy(&picture->floats[to], from, 4);
                    continue;
                }
                uint16_t value = *from;
                if (layout.depth == 16) std::memcpy(&value, from, 2);  // libtiff gives host order
                picture->samples[to] = layout.whiteIsZero ? uint16_t(maximum - value) : value;
            }
}

bool ReadSamples(TIFF* tiff, const TiffLayout& layout, Picture* picture, std::string* problem) {
    const int planeCount = layout.planes ? layout.samplesPerPixel : 1;
    const uint64_t pixelBytes = uint64_t(layout.planes ? 1 : layout.samplesPerPixel) *
                                (layout.depth == kFloatDepth ? 4 : uint64_t(layout.depth / 8));
    std::vector<uint8_t> block;
    if (TIFFIsTiled(tiff)) {
        uint32_t tileWidth = 0, tileHeight = 0;
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
        const uint64_t needed = uint64_t(tileWidth) * tileHeight * pixelBytes;
        const tmsize_t tileBytes = TIFFTileSize(tiff);
        if (tileWidth == 0 || tileHeight == 0 || needed > kMaximumBlockBytes || tileBytes <= 0 ||
            uint64_t(tileBytes) < needed) {
            *problem = "its tiles are malformed";
            return false;
        }
        block.resize(size_t(tileBytes));
        for (int plane = 0; plane < planeCount; ++plane)
            for (uint32_t top = 0; top < layout.height; top += tileHeight)
                for (uint32_t left = 0; left < layout.width; left += tileWidth) {
                    if (TIFFReadTile(tiff, block.data(), left, top, 0, uint16_t(plane)) < 0) {
                        *problem = "the tile at column " + std::to_string(left) + ", row " +
                                   std::to_string(top) + " cannot be decoded";
                        return false;
                    }
                    CopyBlock(layout, block, tileWidth, top, left,
                              std::min(tileHeight, layout.height - top),
                              std::min(tileWidth, layout.width - left), plane, picture);
                }
        return true;
    }
    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    if (rowsPerStrip == 0 || rowsPerStrip > layout.height) rowsPerStrip = layout.height;
    if (uint64_t(rowsPerStrip) * layout.width * pixelBytes > kMaximumBlockBytes)
        rowsPerStrip = uint32_t(std::max<uint64_t>(1, kMaximumBlockBytes / (uint64_t(layout.width) * pixelBytes)));
    for (int plane = 0; plane < planeCount; ++plane)
        for (uint32_t top = 0; top < layout.height; top += rowsPerStrip) {
            const uint32_t rows = std::min(rowsPerStrip, layout.height - top);
            const uint64_t needed = uint64_t(rows) * layout.width * pixelBytes;
            block.resize(size_t(needed));
            const uint32_t strip = TIFFComputeStrip(tiff, top, uint16_t(plane));
            const tmsize_t got = TIFFReadEncodedStrip(tiff, strip, block.data(), tmsize_t(needed));
            if (got < 0 || uint64_t(got) < needed) {
                *problem = "strip " + std::to_string(strip) + " cannot be decoded";
                return false;
            }
            CopyBlock(layout, block, layout.width, top, 0, rows, layout.width, plane, picture);
        }
    return true;
}

// The profile, orientation and resolution (in pixels per inch), where the picture states them.
void WriteMetadata(TIFF* tiff, const PictureMetadata& metadata) {
    if (!metadata.iccProfile.empty())
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, uint32_t(metadata.iccProfile.size()),
                     metadata.iccProfile.data());
    if (metadata.orientation != 0)
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, uint16_t(metadata.orientation));
    if (metadata.xDpi > 0 && metadata.yDpi > 0) {
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, float(metadata.xDpi));
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, float(metadata.yDpi));
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
    }
}

// The first page, or with allPages every page in order; pages together hold at most the tool's
// pixel limit. A page that cannot be read fails the whole file: none is dropped.
bool DecodeDirectories(const uint8_t* data, size_t size, const DecodeLimits& limits,
                       bool allPages, std::vector<Picture>* pages, std::string* error) {
    TiffMessages messages;
    TiffOptions options(&messages);
    MemoryFile file{data, size, 0};
    TiffCloser tiff{TIFFClientOpenExt("picture", "r", &file, ReadMemory, WriteMemory, SeekMemory,
                                      CloseMemory, MemorySize, MapMemory, UnmapMemory,
                                      options.options)};
    std::string problem;
    std::vector<Picture> read;
    int pageNumber = 1;  // of the page being read, from 1
    int pageCount = 1;
    bool good = tiff.tiff != nullptr &&
                CountPages(tiff.tiff, limits, messages, &pageCount, &pageNumber, &problem);
    if (good && !allPages && pageCount > 1) {
        problem =
            "the file holds " + std::to_string(pageCount) + " pages where one picture is read";
        good = false;
    }
    for (; good; ++pageNumber) {
        TiffLayout layout;
        good = CheckLayout(tiff.tiff, limits, &layout, &problem);
        if (good) {
            read.push_back(BlankPicture(int(layout.width), int(layout.height),
                                        layout.samplesPerPixel, layout.depth));
            ReadMetadata(tiff.tiff, layout, &read.back().metadata);
            good = ReadSamples(tiff.tiff, layout, &read.back(), &problem);
        }
        if (!good || pageNumber == pageCount) break;
        if (TIFFReadDirectory(tiff.tiff) != 1) {  // the next page's number follows
            problem = "its directory cannot be read";
            good = false;
        }
    }
    if (!good) {
        // libtiff's own reason says most; ours says where.
        const std::string page = pageNumber > 1 ? "page " + std::to_string(pageNumber) + ": " : "";
        *error = !messages.error.empty()
                     ? page + messages.error + (problem.empty() ? "" : " (" + problem + ")")
                 : !problem.empty() ? page + problem
                                    : "not a TIFF file libtiff can open";
        return false;
    }
    *pages = std::move(read);
    return true;
}

}  // namespace

bool DecodeTiff(const uint8_t* data, size_t size, const DecodeLimits& limits, Picture* picture,
                std::string* error) {
    std::vector<Picture> pages;
    if (!DecodeDirectories(data, size, limits, false, &pages, error)) return false;
    *picture = std::move(pages.front());
    return true;
}

bool DecodeTiffPages(const uint8_t* data, size_t size, const DecodeLimits& limits,
                     std::vector<Picture>* pages, std::string* error) {
    return DecodeDirectories(data, size, limits, true, pages, error);
}

namespace {

// One page's directory and samples; `page` counts from 0 of `pageCount`.
bool WritePage(TIFF* tiff, const Picture& picture, TiffCompression compression, size_t page,
               size_t pageCount) {
    const int sampleBytes = picture.IsFloat() ? 4 : picture.depth / 8;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(picture.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(picture.height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(picture.channels));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(sampleBytes * 8));
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, picture.IsFloat() ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, picture.channels <= 2 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (pageCount > 1) {
        TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_PAGE));
        TIFFSetField(tiff, TIFFTAG_PAGENUMBER, uint16_t(page), uint16_t(pageCount));
    }
    if (picture.HasAlpha()) {
        const uint16_t extra[1] = {picture.metadata.associatedAlpha
                                       ? uint16_t(EXTRASAMPLE_ASSOCALPHA)
                                       : uint16_t(EXTRASAMPLE_UNASSALPHA)};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
    }
    WriteMetadata(tiff, picture.metadata);
    switch (compression) {
        case TiffCompression::kNone: TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE); break;
        case TiffCompression::kDeflate: TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE); break;
        case TiffCompression::kLzw: TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW); break;
    }
    if (compression != TiffCompression::kNone)
        TIFFSetField(tiff, TIFFTAG_PREDICTOR, picture.IsFloat() ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));

    const size_t rowSamples = size_t(picture.width) * size_t(picture.channels);
    std::vector<uint8_t> row(rowSamples * size_t(sampleBytes));
    bool written = true;
    for (int y = 0; y < picture.height && written; ++y) {
        const size_t first = size_t(y) * rowSamples;
        for (size_t i = 0; i < rowSamples; ++i) {
            if (picture.IsFloat()) std::memcpy(&row[4 * i], &picture.floats[first + i], 4);
            else if (sampleBytes == 2) std::memcpy(&row[2 * i], &picture.samples[first + i], 2);
            else row[i] = uint8_t(picture.samples[first + i]);
        }
        written = TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) == 1;
    }
    return written && TIFFWriteDirectory(tiff) == 1;
}

}  // namespace

bool EncodeTiffPages(int descriptor, const std::string& name,
                     const std::vector<const Picture*>& pages, TiffCompression compression,
                     std::string* error) {
    TiffMessages messages;
    TiffOptions options(&messages);
    double bytes = 0;
    for (const Picture* page : pages)
        bytes += double(page->SampleCount()) * (page->IsFloat() ? 4 : page->depth / 8);
    // Classic TIFF addresses 4 GiB; beyond about half of it, big TIFF.
    TIFF* tiff = TIFFFdOpenExt(descriptor, name.c_str(), bytes > 2e9 ? "w8" : "w", options.options);
    if (tiff == nullptr) {
        close(descriptor);
        *error = messages.error.empty() ? "libtiff cannot create the file" : messages.error;
        return false;
    }
    TiffCloser closer{tiff};
    bool written = true;
    for (size_t page = 0; page < pages.size() && written; ++page)
        written = WritePage(tiff, *pages[page], compression, page, pages.size());
    closer.tiff = nullptr;
    TIFFClose(tiff);  // closes the descriptor too
    if (!written || !messages.error.empty()) {
        *error = messages.error.empty() ? "libtiff could not write the samples" : messages.error;
        return false;
    }
    return true;
}

bool EncodeTiff(int descriptor, const std::string& name, const Picture& picture,
                TiffCompression compression, std::string* error) {
    return EncodeTiffPages(descriptor, name, {&picture}, compression, error);
}

}  // namespace quorvane_run
